#include "setup/node_manager.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "shared/config.h"
#include "shared/record_file.h"
#include "setup/key_line.h"
#include "setup/node_form.h"
#include "setup/node_links.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace {

struct NodeTable {
    std::vector<NodeRecord> nodes;
    int current = 0;
    bool changed = false;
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

// False when ZARVO.NOD cannot be opened.
bool loadNodes(NodeTable& table) {
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (openRecordFile(RECORD_FILE_NODES, header, buffer) != 1) return false;
    const int count = std::min<int>(header->recordCount, MAX_NODES);
    for (int i = 0; i < count; ++i) {
        if (readRecord(RECORD_FILE_NODES, i) != 1) continue;
        NodeRecord node;
        std::memcpy(&node, buffer, sizeof node);
        node.sysopName[sizeof node.sysopName - 1] = '\0';
        node.areaMgrPassword[sizeof node.areaMgrPassword - 1] = '\0';
        node.packetPassword[sizeof node.packetPassword - 1] = '\0';
        table.nodes.push_back(node);
    }
    closeRecordFile(RECORD_FILE_NODES);
    return true;
}

bool saveNodes(const NodeTable& table) {
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (openRecordFile(RECORD_FILE_NODES, header, buffer) != 1) {
        showMessage("Can't write to Zarvo.NOD");
        return false;
    }
    bool written = setRecordCount(RECORD_FILE_NODES, static_cast<std::uint16_t>(table.nodes.size())) == 1;
    for (std::size_t i = 0; written && i < table.nodes.size(); ++i) {
        std::memcpy(buffer, &table.nodes[i], sizeof(NodeRecord));
        written = writeRecord(RECORD_FILE_NODES, static_cast<int>(i)) == 1;
    }
    written = closeRecordFile(RECORD_FILE_NODES) == 1 && written;
    if (!written) showMessage("Can't write to Zarvo.NOD");
    return written;
}

void drawNodeKeys(bool any, bool full) {
    drawKeyLine({{"F1 ", 0, true}, {"Edit  ", 3, false}, {"Ins ", 64, true}, {"Del      ", 68, true},
                 {"\x1B \x1A", 77, true}});
    if (!any)
        for (int x : {0, 3, 68, 77}) setAttributeAt(x, SCREEN_ROWS - 1, cellAttribute(6, 0, 7));
    if (full) setAttributeAt(64, SCREEN_ROWS - 1, cellAttribute(6, 0, 7));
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
// is to be stored.
bool editUntilValid(NodeTable& table, NodeRecord& node, int editedIndex, bool adding) {
    for (;;) {
        auto form = createNodeForm(node, false);
        if (runMenu(*form, NODE_FORM_X, NODE_FORM_Y, nullptr, false) == 0) return false;
        table.changed = true;
        const std::string fault = nodeFault(table, node, editedIndex, adding);
        if (fault.empty()) return true;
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

void insertNode(NodeTable& table) {
    if (table.nodes.size() >= MAX_NODES) return;
    NodeRecord node{};
    node.flags = NODE_ACTIVE;
    node.capability = CAPABILITY_TYPE_2PLUS;
    node.compression = static_cast<std::uint8_t>(config.defaultCompression);
    if (editUntilValid(table, node, -1, true)) place(table, node);
}

void deleteCurrent(NodeTable& table) {
    if (askYesNo("Delete this entry (also in export lists in the AreaMgr) ?", 'Y') != 'Y') return;
    table.changed = true;
    removeNodeFromExportLists(table.nodes[table.current].address);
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
void drawNodeScreen(const NodeTable& table, NodeRecord& shown) {
    const bool any = !table.nodes.empty();
    shown = any ? table.nodes[table.current] : NodeRecord{};
    auto form = createNodeForm(shown, false);
    drawMenu(*form, NODE_FORM_X, NODE_FORM_Y, false);
    if (any)
        drawCounter(table);
    else
        putString("**** Empty ****", 17, 6, colourSet.value, colourSet.windowBackground, 15);
    drawNodeKeys(any, table.nodes.size() >= MAX_NODES);
}

// The list screen until the user leaves; whether to save.
bool browseNodes(NodeTable& table) {
    NodeRecord shown{};
    for (;;) {
        drawNodeScreen(table, shown);
        const Key key = readKey();
        const int last = static_cast<int>(table.nodes.size()) - 1;
        if (key == KEY_ESC || key == KEY_F7 || key == KEY_F10) {
            const Leave leave = key == KEY_ESC ? askToLeave(table) : Leave::Save;
            if (leave != Leave::Stay) return leave == Leave::Save;
            continue;
        }
        if (key == KEY_INS) insertNode(table);
        if (last < 0) continue;
        switch (key) {
        case KEY_ENTER:
        case KEY_F1: editCurrent(table); break;
        case KEY_DEL: deleteCurrent(table); break;
        case KEY_HOME:
        case KEY_CTRL_PGUP: table.current = 0; break;
        case KEY_END:
        case KEY_CTRL_PGDN: table.current = last; break;
        case KEY_LEFT: table.current = std::max(0, table.current - 1); break;
        case KEY_RIGHT: table.current = std::min(last, table.current + 1); break;
        }
    }
}

}  // namespace

bool runNodeManager() {
    NodeTable table;
    if (!loadNodes(table)) {
        showMessage("Can't open Zarvo.NOD");
        return false;
    }
    NodeRecord empty{};
    auto form = createNodeForm(empty, false);
    if (displayMenu(*form, NODE_FORM_X, NODE_FORM_Y) != 0) return false;
    const bool saved = browseNodes(table) && saveNodes(table);
    closeWindow();
    return saved;
}
