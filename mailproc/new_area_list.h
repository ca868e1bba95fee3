// ZARVO.BDE: the conference tags that a toss met without a defined area, for
// the configuration program and the maintenance program to offer as new
// areas. A plain array of entries without a header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared/address.h"

constexpr const char* NEW_AREA_FILE_NAME = "Zarvo.BDE";
constexpr std::size_t MAX_NEW_AREAS = 50;
constexpr std::size_t MAX_AREA_TAG = 50;

#pragma pack(push, 1)
struct NewAreaEntry {
    char tag[MAX_AREA_TAG + 1];  // NUL-terminated
    NodeAddress origin;          // the sender of the packet that carried it
    std::uint16_t destinationAka;
};
#pragma pack(pop)
static_assert(sizeof(NewAreaEntry) == 61);
static_assert(offsetof(NewAreaEntry, origin) == 51);
static_assert(offsetof(NewAreaEntry, destinationAka) == 59);

struct NewAreaList {
    NewAreaEntry entries[MAX_NEW_AREAS];
    std::uint16_t count;
};

extern NewAreaList newAreaList;

// A tag that can stand for an area: printable, without blanks, path
// characters or wildcards, not starting with a dot.
bool isUsableAreaTag(std::string_view tag);

// Reads ZARVO.BDE from the configuration directory (a missing or short file
// gives no entries).
void readNewAreaList();
// Writes the list when it holds entries; an empty list leaves the file alone.
void writeNewAreaList();
// Records a tag unless the list is full, holds it already (case ignored) or
// the tag is not usable; true when it was recorded.
bool addNewArea(std::string_view tag, const NodeAddress& origin, std::uint16_t destinationAka);
