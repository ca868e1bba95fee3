/*
 * Runs the list windows in which the user picks a node or moves areas between a node's active and
 * non-active lists. Each window loops over drawing the rows, reading a key and offering it to
 * moveListBar before looking at it itself. The area window calls itself for the non-active list
 * and moves the entry chosen there. Only the caller's vectors change here; storing the result is
 * left to the caller.
 */
#include "setup/node_pickers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "shared/text_field.h"
#include "setup/key_line.h"
#include "setup/list_bar.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace {

constexpr int PICKER_BACKGROUND = 3;
constexpr int PICKER_FRAME = 1;

// The pickers' window colours while they are open.
struct PickerColours {
    // Saving has to come before the two assignments, or the destructor would bring back the
    // picker's own colours.
    PickerColours() {
        saveColourSet();
        colourSet.windowBackground = PICKER_BACKGROUND;
        colourSet.activeFrame = PICKER_FRAME;
    }
    // Restores on every way out, also when the window cannot be opened.
    ~PickerColours() { restoreColourSet(); }
    PickerColours(const PickerColours&) = delete;
    PickerColours& operator=(const PickerColours&) = delete;
};

std::string nodeLine(const NodeRecord& node) {
    const NodeAddress& a = node.address;
    char text[96];
    const std::string name(fieldText(node.sysopName));
    // The point is written only when it is not 0: 2:280/1 without one, 2:280/1.5 for point 5.
    if (a.point != 0)
        std::snprintf(text, sizeof text, " %35s  %u:%u/%u.%u", name.c_str(), a.zone, a.net, a.node, a.point);
    else
        std::snprintf(text, sizeof text, " %35s  %u:%u/%u", name.c_str(), a.zone, a.net, a.node);
    return text;
}

// The next entry after the current one whose tag starts with the
// character, round to the first; the current one when none does.
int nextWithLetter(const std::vector<AreaLink>& list, int current, char letter) {
    const int count = static_cast<int>(list.size());
    // The steps end on the current entry itself: with 5 entries and current 3 the order is 4, 0,
    // 1, 2, 3. An empty list skips the loop, and with it the division by zero.
    for (int step = 1; step <= count; ++step) {
        const int at = (current + step) % count;
        if (list[at].text.size() > 1 && list[at].text[1] == letter) return at;
    }
    return current;
}

// Moves entry `from` of `source` into `target` before the first entry whose
// text is not below it.
void moveEntry(std::vector<AreaLink>& source, int from, std::vector<AreaLink>& target) {
    // A copy, because the erase destroys or overwrites the element; it carries the mark and area
    // index along, which storeAreaLinks needs.
    const AreaLink entry = source[from];
    source.erase(source.begin() + from);
    const auto place = std::find_if(target.begin(), target.end(), [&](const AreaLink& e) { return e.text >= entry.text; });
    target.insert(place, entry);
}

// In the active list Ins and Del move areas between the lists; the
// non-active list is a picker of the area to connect.
void drawAreaLinkKeys(bool activeList) {
    if (activeList)
        drawKeyLine({{"Ins ", 0, true}, {"Connect  ", 4, false}, {"Del ", 13, true}, {"Disconnect  ", 17, false},
                     {"A-Z ", 29, true}, {"Go to tag  ", 33, false}, {"Esc ", 44, true}, {"Done", 48, false},
                     {"\x18 \x19", 77, true}});
    else
        drawKeyLine({{"Enter ", 0, true}, {"Connect  ", 6, false}, {"A-Z ", 15, true}, {"Go to tag  ", 19, false},
                     {"Esc ", 30, true}, {"Cancel", 34, false}, {"\x18 \x19", 77, true}});
}

}  // namespace

// Returns the index of the chosen node, or -1 after Esc or when the window cannot be opened.
int pickNode(const std::vector<NodeRecord>& nodes, int start) {
    PickerColours colours;
    const KeptKeyLine keptKeyLine;
    drawKeyLine({{"Enter ", 0, true}, {"Go to this node  ", 6, false}, {"Esc ", 23, true},
                 {"Back to the Node Manager", 27, false}, {"\x18 \x19", 77, true}});
    constexpr int ROWS = 13;
    ListBar bar = listBarAt(static_cast<int>(nodes.size()), start, ROWS, 6);
    if (openWindow(" Nodes ", 10, 7, 73, 21) != 0) return -1;
    int chosen = -1;
    for (;;) {
        drawListRows(bar, 11, 8, 62, [&](int i) { return nodeLine(nodes[i]); });
        if (nodes.empty()) putString("Empty", 38, 10, colourSet.value, colourSet.windowBackground, 15);
        const Key key = readKey();
        if (moveListBar(bar, key)) continue;
        if (key == KEY_ESC) break;
        // Enter does nothing in an empty list, so there only Esc leaves.
        if (key == KEY_ENTER && !nodes.empty()) {
            chosen = bar.current;
            break;
        }
    }
    closeWindow();
    return chosen;
}

// With `other` given this is the active list, where Ins and Del move entries; with null it is a
// plain picker over `list`. Moves take effect in both vectors at once, and Esc does not undo them.
// The result is the entry chosen with Enter, else -1.
int editAreaLinks(std::vector<AreaLink>& list, std::vector<AreaLink>* other) {
    std::optional<PickerColours> colours;
    // The nested picker passes null and runs in the colours its caller has already set.
    if (other) colours.emplace();
    constexpr int ROWS = 12;
    ListBar bar{static_cast<int>(list.size()), 0, 0, ROWS};
    if (openWindow(other ? " Active areas " : " Non-active areas ", 18, 8, 73, 21) != 0) return -1;
    int chosen = -1;
    for (;;) {
        // Ins and Del change the list's length, so the bar is fitted again before rows are drawn
        // from it.
        fitListBar(bar, static_cast<int>(list.size()));
        drawListRows(bar, 19, 9, 54, [&](int i) { return list[i].text; });
        drawAreaLinkKeys(other != nullptr);
        const Key key = readKey();
        if (moveListBar(bar, key)) continue;
        if (key == KEY_ESC) break;
        if (key == KEY_ENTER) {
            if (!list.empty()) chosen = bar.current;
            break;
        }
        if (key == KEY_INS && other) {
            // Null keeps the nesting at two windows, as Ins acts only where `other` is set.
            const int taken = editAreaLinks(*other, nullptr);
            if (taken >= 0 && taken < static_cast<int>(other->size())) moveEntry(*other, taken, list);
        } else if (key == KEY_DEL && other && !list.empty()) {
            moveEntry(list, bar.current, *other);
        } else if (key >= 33 && key <= 255 && !list.empty()) {
            bar.current = nextWithLetter(list, bar.current, static_cast<char>(std::toupper(key)));
        }
    }
    closeWindow();
    return chosen;
}
