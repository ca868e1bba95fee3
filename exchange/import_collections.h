// The collections the converters fill from another program's files before
// anything is written: the areas of a new ZARVO.AR, kept in tag order with
// every tag once, and the nodes of a new ZARVO.NOD, kept in address order
// with every address once. Conflicts are put to the user on the way; the
// whole file is written at the end under a temporary name and renamed into
// place, so an abort, a limit or a failed write leaves the old file as it was.
#pragma once

#include <bitset>
#include <memory>
#include <string>
#include <vector>

#include "exchange/dialogs.h"
#include "shared/area_record.h"
#include "shared/node_record.h"

// Zone, net, node and point compared in that order as unsigned numbers.
bool addressGreater(const NodeAddress& a, const NodeAddress& b);

// A tag that can name an area: 1 to 50 printable ASCII characters without
// blanks and without the path characters '/' and '\'.
bool isUsableTag(std::string_view tag);

class AreaImport {
public:
    explicit AreaImport(Dialogs& dialogs) : dialogs_(dialogs) {}

    // Looks for ZARVO.AR; when there is one, asks whether to add to it (its
    // areas are loaded first) or to overwrite it. False: the converter ends.
    bool prepare();
    bool full() const { return areas_.size() >= MAX_AREAS; }
    // Counts the Hudson board of an area about to be inserted. A board
    // outside 1..200 makes the area pass-through. A board used twice asks
    // whether to clear it; false when the user aborts (everything released).
    bool checkBoard(AreaRecord& area);
    // Counts the boards of the areas already collected (those Add loaded).
    void countCollectedBoards();
    // Puts the area at its place with its tag upper-cased. A repeated tag
    // asks whether to skip it; false when the user aborts.
    bool insert(const AreaRecord& area);
    // A tag of the source longer than an area record holds, cut to `stored`:
    // write() names it.
    void noteCutTag(std::string_view stored) { cutTags_.emplace_back(stored); }
    // Writes ZARVO.AR and tells how many areas it holds, and which tags
    // were cut.
    void write();
    void release() { areas_.clear(); }

    std::size_t count() const { return areas_.size(); }
    AreaRecord& area(std::size_t index) { return *areas_[index]; }
    const AreaRecord& area(std::size_t index) const { return *areas_[index]; }

private:
    void showCutTags();

    Dialogs& dialogs_;
    std::vector<std::unique_ptr<AreaRecord>> areas_;
    std::bitset<MAX_HUDSON_BOARD> usedBoards_;
    bool skipAll_ = false;
    bool clearAll_ = false;
    unsigned boardsOutOfRange_ = 0;
    std::vector<std::string> cutTags_;
};

class NodeImport {
public:
    explicit NodeImport(Dialogs& dialogs) : dialogs_(dialogs) {}

    // As AreaImport::prepare for ZARVO.NOD.
    bool prepare();
    bool full() const { return nodes_.size() >= MAX_NODES; }
    // Puts the node at its place. A node without a zone and a node whose
    // address is already collected are left out and counted.
    void insert(const NodeRecord& node);
    // Writes ZARVO.NOD and tells how many nodes it holds.
    void write();
    void release() { nodes_.clear(); }

    std::size_t count() const { return nodes_.size(); }
    const NodeRecord& node(std::size_t index) const { return nodes_[index]; }

private:
    Dialogs& dialogs_;
    std::vector<NodeRecord> nodes_;
    unsigned repeated_ = 0;
    unsigned withoutZone_ = 0;
};
