#include "setup/node_global.h"

#include <cstring>

#include "shared/config.h"
#include "setup/node_form.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/field_editor.h"
#include "setup/ui/field_types.h"
#include "setup/ui/keys.h"
#include "setup/ui/window.h"

namespace {

constexpr int MASK_SIZE = 23;

bool anyMarked(const Menu& form) {
    for (int i = 0; i < form.count; ++i)
        if (form.items[i].marked) return true;
    return false;
}

// The mask the user gives, or false after Esc.
bool askNodeMask(char (&mask)[MASK_SIZE]) {
    for (;;) {
        showHelpLine("Allowed wildcards are * (at the end only) and ?");
        if (openWindow(" Node number mask ", 10, 12, 35, 14) != 0) return false;
        const int key = editTextField(mask, MASK_SIZE, 12, 13, FIELD_TEXT);
        closeWindow();
        if (key == KEY_ESC) return false;
        if (nodeMaskValid(mask)) return true;
        showMessage("Illegal node number mask");
    }
}

// The marked items over `node`, which was `before`, with the rules of the
// items copied; a node left with neither a packet path nor a method gets
// the default method.
void applyToNode(Menu& form, NodeRecord& node, const NodeRecord& before, const NodeRecord& templateNode) {
    applyGlobalChange(form, reinterpret_cast<std::uint8_t*>(&node), reinterpret_cast<const std::uint8_t*>(&templateNode));
    for (int i = 0; i < form.count; ++i) {
        const auto rule = form.items[i].marked ? nodeRuleOf(node, form.items[i]) : std::nullopt;
        if (!rule) continue;
        if (*rule == NodeRule::ActiveSwitched && !((before.flags ^ node.flags) & NODE_ACTIVE)) continue;
        keepNodeRules(node, *rule);
    }
    if (node.pktPath[0] == '\0' && node.compression == NODE_COMPRESSION_NONE)
        node.compression = static_cast<std::uint8_t>(config.defaultCompression);
}

}  // namespace

bool nodeMaskValid(std::string_view mask) {
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const char c = mask[i];
        if (c == '*' && i + 1 == mask.size()) continue;
        if (!(c >= '0' && c <= '9') && c != '?' && c != ':' && c != '/' && c != '.') return false;
    }
    return true;
}

bool nodeMaskMatches(std::string_view mask, const NodeAddress& address) {
    const std::string text = formatNodeAddress(address);
    std::size_t i = 0;
    for (; i < mask.size(); ++i) {
        if (mask[i] == '*') return true;
        if (i >= text.size() || (mask[i] != '?' && mask[i] != text[i])) return false;
    }
    return i == text.size();
}

unsigned changeNodesGlobally(Menu& form, NodeRecord& editBuffer, std::vector<NodeRecord>& nodes) {
    if (!anyMarked(form)) return 0;
    char mask[MASK_SIZE] = {};
    if (!askNodeMask(mask)) return 0;
    // The form's items point into the edit buffer, so each node is changed
    // there, from a copy of the values the user gave.
    const NodeRecord values = editBuffer;
    unsigned changed = 0, selected = 0;
    for (NodeRecord& node : nodes) {
        if (!nodeMaskMatches(mask, node.address)) continue;
        ++selected;
        editBuffer = node;
        applyToNode(form, editBuffer, node, values);
        if (std::memcmp(&editBuffer, &node, sizeof node) != 0) ++changed;
        node = editBuffer;
    }
    editBuffer = values;
    showChangedCount(changed, selected);
    return changed;
}
