/*
 * Shows the groups in a window of fixed layout and turns letter keys into bits of a 32-bit set, A
 * being bit 0. The plain list leaves its window open, and the single pick builds on it and closes
 * it; the set picker redraws after each change and hands its result to editGroupMask. A caller's
 * set is written through its reference, and Esc leaves it alone.
 */
#include "setup/ui/group_pickers.h"

#include <string_view>

#include "exchange/group_texts.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "setup/ui/keys.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace {

constexpr int GROUPS = 26;
constexpr int DARK_GREY = 8;
constexpr int WHITE = 15;
constexpr std::string_view GROUP_SET_HELP =
    "Select groups (letter = on/off, Ins or + = all, Del or - = none, Enter = done)";

// Two columns of 13: A to M on the left, N to Z on the right. N is group 13, so it lands at column
// 47 and, as 13 % 13 is 0, back on row 8.
int groupColumn(int group) { return group < 13 ? 17 : 47; }
int groupRow(int group) { return 8 + group % 13; }

std::string_view groupName(int group) { return fieldText(config.groupNames[group]); }

// The window " Groups " with what the keys do on the help line.
int openGroupsWindow(std::string_view help) {
    // The result is openWindow's own, where 0 means open, the reverse of what showGroupNames
    // returns.
    showHelpLine(help);
    return openWindow(" Groups ", 15, 7, 76, 21);
}

// The group of a letter key (either case), -1 for any other key.
int groupOfKey(Key key) {
    if (key >= 'a' && key <= 'z') return key - 'a';
    if (key >= 'A' && key <= 'Z') return key - 'A';
    return -1;
}

void drawGroupSet(std::uint32_t set) {
    // All cells are painted again in either state, so a group switched off needs no erasing first.
    for (int group = 0; group < GROUPS; ++group) {
        const bool chosen = set & (1u << group);
        const int x = groupColumn(group), y = groupRow(group);
        const char letter = static_cast<char>('A' + group);
        putCell(static_cast<std::uint8_t>(letter), x, y, chosen ? WHITE : colourSet.inactiveFrame,
                colourSet.windowBackground, chosen ? 15 : 7);
        putString(groupName(group), x + 2, y, chosen ? WHITE : DARK_GREY, colourSet.windowBackground, chosen ? 15 : 7);
    }
}

}  // namespace

int showGroupNames(std::string_view help) {
    if (openGroupsWindow(help) != 0) return 0;
    for (int group = 0; group < GROUPS; ++group) {
        const int x = groupColumn(group), y = groupRow(group);
        putCell(static_cast<std::uint8_t>('A' + group), x, y, colourSet.label, colourSet.windowBackground, 7);
        putString(groupName(group), x + 2, y, colourSet.value, colourSet.windowBackground, 7);
    }
    return 1;
}

int pickOneGroup(std::uint32_t& groupSet) {
    if (!showGroupNames("Select group (press its letter)")) return 0;
    int chosen = 0;
    for (;;) {
        const Key key = readKey();
        if (key == KEY_ESC) break;
        // Extended keys are sorted out before the letter test, and keys that mean nothing here
        // just wait for the next one.
        const int group = isExtendedKey(key) ? -1 : groupOfKey(key);
        if (group >= 0) {
            // The old set is replaced, not added to: C gives 1 << 2, which is 4.
            groupSet = 1u << group;
            chosen = 1;
            break;
        }
    }
    closeWindow();
    return chosen;
}

std::int64_t pickGroupSet(std::uint32_t startSet) {
    if (openGroupsWindow(GROUP_SET_HELP) != 0) return 0;
    // Bits outside the groups are dropped, since no key could switch them off one by one.
    std::uint32_t set = startSet & ALL_GROUPS;
    // The wider signed type leaves -1 free for Esc, because 0 is a valid choice of no groups.
    std::int64_t result = -1;
    for (;;) {
        drawGroupSet(set);
        const Key key = readKey();
        if (key == KEY_ESC) break;
        if (key == KEY_ENTER) {
            result = set;
            break;
        }
        if (key == '+' || key == KEY_INS) set = ALL_GROUPS;
        else if (key == '-' || key == KEY_DEL) set = 0;
        else if (const int group = isExtendedKey(key) ? -1 : groupOfKey(key); group >= 0) set ^= 1u << group;
    }
    closeWindow();
    return result;
}

int editGroupMask(std::uint32_t& groupSet) {
    const std::int64_t chosen = pickGroupSet(groupSet);
    if (chosen < 0) return 0;
    // The cast loses nothing, as a result that is not negative came from a 32-bit set.
    groupSet = static_cast<std::uint32_t>(chosen);
    return 1;
}
