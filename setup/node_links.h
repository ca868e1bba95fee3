// The export lists of ZARVO.AR as the Node Manager changes them: a deleted
// node leaves every list, saved with ZARVO.NOD, and the area link lists
// link a node to areas or unlink it, each change written to ZARVO.AR at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/address.h"

// ZARVO.AR with the nodes taken out of every export list, whole, into
// `areaFile` (empty when no list held them), for the Node Manager to save
// with ZARVO.NOD; the number of areas changed, or -1 when ZARVO.AR cannot
// be read.
int removeNodesFromExportLists(const std::vector<NodeAddress>& nodes, std::string& areaFile);

// Links the node to the areas at these record indexes (at its sorted place,
// flags 0) and unlinks it from the others given. An area whose export list
// is full keeps its list, and the user is told. False when ZARVO.AR cannot
// be opened.
bool changeNodeLinks(const NodeAddress& node, const std::vector<int>& link, const std::vector<int>& unlink);

// An area in the node's area link lists: its tag and highest group as
// shown, where it started (LINK_WAS_ACTIVE, or LINK_WAS_OTHER for an area
// the node was not linked to; an entry keeps it when it moves between the
// lists) and its record index in ZARVO.AR.
struct AreaLink {
    std::string text;
    std::uint16_t mark;
    int areaIndex;
};
constexpr std::uint16_t LINK_WAS_ACTIVE = 0;
constexpr std::uint16_t LINK_WAS_OTHER = 0x8000;
constexpr int MAX_AREA_LINKS = 8000;

// The areas whose export list holds the node (active) and the other areas
// that share a group with it, of the first MAX_AREA_LINKS areas. False when
// ZARVO.AR cannot be opened.
bool readAreaLinks(const NodeAddress& node, std::uint32_t groups, std::vector<AreaLink>& active,
                   std::vector<AreaLink>& other);
// Writes what the user moved between the lists: entries moved into the
// active list are linked, entries moved out of it unlinked.
bool storeAreaLinks(const NodeAddress& node, const std::vector<AreaLink>& active, const std::vector<AreaLink>& other);
