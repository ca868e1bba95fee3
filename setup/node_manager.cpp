#include "setup/node_manager.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/record_file.h"
#include "shared/text_field.h"
#include "setup/config_files.h"
#include "setup/file_set.h"
#include "setup/key_line.h"
#include "setup/node_form.h"
#include "setup/node_links.h"
#include "setup/node_pickers.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace {

constexpr const char* NODE_FILE = "ZARVO.NOD";

struct NodeTable {
    std::vector<NodeRecord> nodes;
    // Records after the first MAX_NODES of the file, which no program
    // uses; written back after the table as they were.
    std::vector<NodeRecord> beyond;
    // Nodes deleted since the last save: their links leave the export
    // lists when the table is saved.
    std::vector<NodeAddress> deleted;
    int current = 0;
    bool changed = false;
    bool oldFile = false;  // read from the headerless file of an older release
    // When ZARVO.NOD was made, which a save keeps; 0 for a file without
    // a header.
    std::uint32_t created = 0;
};

bool addressBelow(const NodeAddress& a, const NodeAddress& b) {
    return std::tie(a.zone, a.net, a.node, a.point) < std::tie(b.zone, b.net, b.node, b.point);
}

// The first place whose address is not below `address`.
int sortedPlace(const std::vector<NodeRecord>& nodes, const NodeAddress& address) {
    return static_cast<int>(std::partition_point(nodes.begin(), nodes.end(), [&](const NodeRecord& n) {
                                return addressBelow(n.address, address);
                            }) - nodes.begin());
}

std::string nodeFilePath() { return platform::resolveName(configDirectory, NODE_FILE); }

// The file of an older release has no header: whole 128-byte records from
// its start. A file with the header of this release that the record layer
// refused is damaged, not old.
bool isOldNodeFile(const std::string& contents) {
    return !contents.empty() && contents.size() % sizeof(OldNodeRecord) == 0 && contents.compare(0, 5, "Zarvo") != 0;
}

// False when the file is neither current nor old, or too long.
bool loadOldNodes(NodeTable& table) {
    std::string contents;
    if (!platform::readWholeFile(nodeFilePath(), contents) || !isOldNodeFile(contents)) {
        showMessage("Can't open ZARVO.NOD");
        return false;
    }
    const std::size_t count = contents.size() / sizeof(OldNodeRecord);
    if (count > MAX_NODES) {
        showMessage("Too many nodes in file");
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        OldNodeRecord old;
        std::memcpy(&old, contents.data() + i * sizeof old, sizeof old);
        table.nodes.push_back(convertOldNodeRecord(old));
    }
    table.oldFile = true;
    table.changed = true;
    return true;
}

// False when the nodes cannot be loaded (the user was told). A file that
// ends inside its records is refused whole: a save would lose the rest.
bool loadNodes(NodeTable& table) {
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (openRecordFile(RECORD_FILE_NODES, header, buffer) != 1)
        return !reportUncountedRecords(RECORD_FILE_NODES, "ZARVO.NOD") && loadOldNodes(table);
    table.created = header->created;
    bool complete = true;
    for (int i = 0; i < header->recordCount; ++i) {
        complete = readRecord(RECORD_FILE_NODES, i) == 1;
        if (!complete) break;
        NodeRecord node;
        std::memcpy(&node, buffer, sizeof node);
        terminateNodeTexts(node);
        (table.nodes.size() < MAX_NODES ? table.nodes : table.beyond).push_back(node);
    }
    closeRecordFile(RECORD_FILE_NODES);
    if (!complete) {
        showMessage("Can't read ZARVO.NOD");
        return false;
    }
    if (!table.beyond.empty()) showMessage("Only the first 1024 nodes of ZARVO.NOD can be edited");
    return true;
}

void writePreviousReleaseCopy(const ConfigFileHeader& header, const std::vector<NodeRecord>& nodes) {
    const std::string directory = old102CopyDirectory();
    if (directory.empty()) return;
    const ConfigFileHeader copyHeader = previousReleaseHeader(header, nodes.size(), PREVIOUS_RELEASE_NODE_SIZE);
    std::string contents(reinterpret_cast<const char*>(&copyHeader), sizeof copyHeader);
    for (const NodeRecord& node : nodes) {
        const auto record = previousReleaseNodeRecord(node);
        contents.append(reinterpret_cast<const char*>(record.data()), record.size());
    }
    const std::string path = platform::resolveName(directory, NODE_FILE);
    if (!platform::writeFileAtomically(path, contents.data(), contents.size(), platform::MODE_PRIVATE))
        showMessage("Can't write to " + path);
}

// The records of the table as ZARVO.NOD stores them, in order.
std::vector<NodeRecord> storedNodes(const NodeTable& table) {
    std::vector<NodeRecord> records = table.nodes;
    records.insert(records.end(), table.beyond.begin(), table.beyond.end());
    return records;
}

// ZARVO.NOD as the table is to be stored; the headerless file of an older
// release becomes a current one.
std::string nodeFileImage(const NodeTable& table) {
    std::vector<std::string> records;
    for (const NodeRecord& node : storedNodes(table))
        records.emplace_back(reinterpret_cast<const char*>(&node), sizeof node);
    return recordFileImage(RECORD_FILE_NODES, table.oldFile ? platform::wallNow() : table.created, records);
}

bool listed(const NodeTable& table, const NodeAddress& address) {
    const std::vector<NodeRecord> records = storedNodes(table);
    return std::any_of(records.begin(), records.end(), [&](const NodeRecord& n) { return n.address == address; });
}

// ZARVO.AR with the links of the nodes deleted and not added again taken
// out of the export lists, into `areaFile` (empty when none had links);
// false, shown, when ZARVO.AR could not be read.
bool unlinkDeletedNodes(const NodeTable& table, std::string& areaFile) {
    std::vector<NodeAddress> gone;
    for (const NodeAddress& address : table.deleted)
        if (!listed(table, address)) gone.push_back(address);
    areaFile.clear();
    if (gone.empty() || removeNodesFromExportLists(gone, areaFile) >= 0) return true;
    showMessage("Can't read ZARVO.AR");
    return false;
}

// ZARVO.NOD and the export lists the deleted nodes leave are saved as a
// whole or not at all; the export lists go in place first, so that a stop
// between the two files leaves a node that no area links to, never a link
// to a node that is gone.
bool saveNodes(NodeTable& table) {
    std::string areaFile;
    if (!unlinkDeletedNodes(table, areaFile)) return false;
    const std::string nodeFile = nodeFileImage(table);
    FileSet files;
    const RecordFileInfo& areas = recordFileInfo[RECORD_FILE_AREAS];
    if ((!areaFile.empty() && !files.add(areas.fileName, areaFile, areas.createMode)) ||
        !files.add(NODE_FILE, nodeFile, recordFileInfo[RECORD_FILE_NODES].createMode) || !files.replaceAll())
        return false;
    ConfigFileHeader header{};
    std::memcpy(&header, nodeFile.data(), sizeof header);
    table.created = header.created;
    table.deleted.clear();
    table.oldFile = false;
    writePreviousReleaseCopy(header, table.nodes);
    return true;
}

// The key bar; with no nodes all but Ins and F8 are greyed, with a full
// table Ins and F6.
void drawNodeKeys(bool any, bool full) {
    struct BarKey {
        const char* name;
        int column;
        const char* label;
        bool greyed;
    };
    const BarKey keys[] = {
        {"F1 ", 0, "Edit  ", !any},          {"F2 ", 9, "Search  ", !any},
        {"F3 ", 20, "Global  ", !any},       {"F5 ", 31, "Browse  ", !any},
        {"F6 ", 42, "Copy  ", !any || full}, {"F8 ", 51, "Areas     ", false},
        {"Ins ", 64, "", full},              {"Del      ", 68, "", !any},
        {"\x1B \x1A", 77, "", !any},
    };
    drawKeyLine({});
    for (const BarKey& key : keys) {
        const int labelColumn = key.column + static_cast<int>(std::strlen(key.name));
        // A greyed F6 stays bright on a monochrome screen.
        const std::uint8_t nameMono = key.greyed && !(full && key.column == 42) ? 7 : 15;
        putString(key.name, key.column, SCREEN_ROWS - 1, key.greyed ? 6 : 14, 0, nameMono);
        putString(key.label, labelColumn, SCREEN_ROWS - 1, key.greyed ? 5 : 13, 0, 7);
    }
}

void drawCounter(const NodeTable& table) {
    drawRecordCounter(table.current, static_cast<int>(table.nodes.size()), 72);
}

// The question of the first check the edited node fails, else empty.
std::string nodeFault(const NodeTable& table, const NodeRecord& node, int editedIndex, bool adding) {
    if (node.pktPath[0] == '\0' && node.compression == NODE_COMPRESSION_NONE)
        return "Either PKT path or Archiver has to be specified. Discard changes ?";
    const char* discard = adding ? "Discard current record ?" : "Discard changes ?";
    if (node.address.zone == 0) return std::string("Node number is not defined. ") + discard;
    for (int i = 0; i < static_cast<int>(table.nodes.size()); ++i)
        if (i != editedIndex && table.nodes[i].address == node.address)
            return std::string("Node is already in list. ") + discard;
    return "";
}

// Runs the form on `node` until it passes the checks; false when nothing
// is to be stored. Only a node stored changes the table.
bool editUntilValid(NodeTable& table, NodeRecord& node, int editedIndex, bool adding) {
    for (;;) {
        if (runNodeForm(NODE_MODE_EDIT, node, table.nodes) == 0) return false;
        const std::string fault = nodeFault(table, node, editedIndex, adding);
        if (fault.empty()) {
            table.changed = true;
            return true;
        }
        if (askYesNo(fault, 'N') == 'Y') return false;
    }
}

void place(NodeTable& table, const NodeRecord& node) {
    const int at = sortedPlace(table.nodes, node.address);
    table.nodes.insert(table.nodes.begin() + at, node);
    table.current = at;
}

void editCurrent(NodeTable& table) {
    NodeRecord node = table.nodes[table.current];
    if (!editUntilValid(table, node, table.current, false)) return;
    table.nodes.erase(table.nodes.begin() + table.current);
    place(table, node);
}

// Ins and F6: a new node from `node`, placed by its address.
void addNode(NodeTable& table, NodeRecord node) {
    if (table.nodes.size() >= MAX_NODES) return;
    if (editUntilValid(table, node, -1, true)) place(table, node);
}

void copyCurrent(NodeTable& table) {
    NodeRecord copy = table.nodes[table.current];
    clearNodeTimes(copy);
    addNode(table, copy);
}

void searchNode(NodeTable& table) {
    const NodeAddress wanted = askNodeAddress(" Search node ", 37, 12, 0);
    if (wanted.zone == 0) return;
    const auto found = std::find_if(table.nodes.begin(), table.nodes.end(),
                                    [&](const NodeRecord& node) { return node.address == wanted; });
    if (found == table.nodes.end())
        showMessage("Node was not found");
    else
        table.current = static_cast<int>(found - table.nodes.begin());
}

void changeGlobally(NodeTable& table) {
    NodeRecord values{};
    if (runNodeForm(NODE_MODE_GLOBAL, values, table.nodes) != 0) table.changed = true;
}

// The areas of the current node; what the user moves is written to
// ZARVO.AR at once and is not part of what leaving saves.
void editLinksOfCurrent(const NodeTable& table) {
    const NodeRecord& node = table.nodes[table.current];
    std::vector<AreaLink> active, other;
    if (!readAreaLinks(node.address, node.groups, active, other)) return;
    editAreaLinks(active, &other);
    storeAreaLinks(node.address, active, other);
}

void deleteCurrent(NodeTable& table) {
    if (askYesNo("Delete this entry (also in export lists in the AreaMgr) ?", 'Y') != 'Y') return;
    table.changed = true;
    table.deleted.push_back(table.nodes[table.current].address);
    table.nodes.erase(table.nodes.begin() + table.current);
    if (table.current == static_cast<int>(table.nodes.size()) && table.current > 0) --table.current;
}

enum class Leave { Stay, Save, Discard };

Leave askToLeave(const NodeTable& table) {
    if (!table.changed) return Leave::Discard;
    switch (askYesNo("Save changes in node setup ?", 'Y')) {
    case 'Y': return Leave::Save;
    case 'N': return Leave::Discard;
    }
    return Leave::Stay;
}

// Shows the current node (or the empty form) in the open form window.
void drawNodeScreen(NodeTable& table) {
    const bool any = !table.nodes.empty();
    NodeRecord shown = any ? table.nodes[table.current] : NodeRecord{};
    runNodeForm(NODE_MODE_REDRAW, shown, table.nodes);
    if (any)
        drawCounter(table);
    else
        putString("**** Empty ****", 17, 6, colourSet.value, colourSet.windowBackground, 15);
    drawNodeKeys(any, table.nodes.size() >= MAX_NODES);
}

// The keys that need a current node.
void actOnCurrent(NodeTable& table, Key key) {
    const int last = static_cast<int>(table.nodes.size()) - 1;
    switch (key) {
    case KEY_CTRL_F:
    case KEY_ALT_F:
    case KEY_F5:
    case KEY_F9:
        if (const int chosen = pickNode(table.nodes, table.current); chosen >= 0) table.current = chosen;
        break;
    case KEY_ENTER:
    case KEY_F1: editCurrent(table); break;
    case KEY_F2: searchNode(table); break;
    case KEY_F3: changeGlobally(table); break;
    case KEY_F6: copyCurrent(table); break;
    case KEY_F8: editLinksOfCurrent(table); break;
    case KEY_DEL: deleteCurrent(table); break;
    case KEY_HOME:
    case KEY_CTRL_PGUP: table.current = 0; break;
    case KEY_END:
    case KEY_CTRL_PGDN: table.current = last; break;
    case KEY_LEFT: table.current = std::max(0, table.current - 1); break;
    case KEY_RIGHT: table.current = std::min(last, table.current + 1); break;
    }
}

// The list screen until the user leaves, saved or not; a failed save
// stays in the list.
bool browseNodes(NodeTable& table) {
    for (;;) {
        drawNodeScreen(table);
        const Key key = readKey();
        if (key == KEY_ESC || key == KEY_F7 || key == KEY_F10) {
            const Leave leave = key == KEY_ESC ? askToLeave(table) : Leave::Save;
            if (leave == Leave::Discard) return false;
            if (leave == Leave::Save && saveNodes(table)) return true;
            continue;
        }
        if (key == KEY_INS)
            addNode(table, defaultNodeRecord(config.defaultCompression));
        else if (!table.nodes.empty())
            actOnCurrent(table, key);
    }
}

}  // namespace

bool runNodeManager() {
    NodeTable table;
    if (!loadNodes(table)) return false;
    NodeRecord empty{};
    if (runNodeForm(NODE_MODE_SHOW, empty, table.nodes) != 0) return false;
    const bool saved = browseNodes(table);
    closeWindow();
    return saved;
}
