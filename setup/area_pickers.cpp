/*
 * Lets the user choose an area's board, board code, export list and SEEN-BY AKAs, or an AKA's
 * netmail board, and changes one node's links in many areas at once. The area pickers edit
 * areaEditBuffer in place or write through `data`, and their result tells whether something
 * changed. usedNumberMap is shared by Hudson boards and board codes, so the pickers for these free
 * the old number before the choice and then mark whichever number the area ends up with. The
 * export and AKA lists share ListView for cursor and scrolling, while the global operations ask
 * for nodes and groups first and then pass a callback to changeAreasInGroups.
 */
#include "setup/area_pickers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "shared/area_record.h"
#include "shared/config.h"
#include "setup/area_edit.h"
#include "setup/board_grid.h"
#include "setup/key_line.h"
#include "setup/open_areas.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/field_editor.h"
#include "setup/ui/field_types.h"
#include "setup/ui/group_pickers.h"
#include "setup/ui/menu.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace {

// The fields arrive as untyped pointers, so the bytes are copied out; `data` needs no particular
// alignment, only two readable bytes.
std::uint16_t loadNumber(const void* data) {
    std::uint16_t number;
    std::memcpy(&number, data, sizeof number);
    return number;
}

void storeNumber(void* data, std::uint16_t number) { std::memcpy(data, &number, sizeof number); }

bool isHudsonBoard(unsigned board) { return board >= 1 && board <= HUDSON_BOARDS; }

// Number n lives in bit n - 1. Numbers outside the map are ignored, so callers may pass 0 for None
// without a check of their own.
void markNumber(unsigned number, bool used) {
    if (number >= 1 && number <= BOARD_NUMBERS) usedNumberMap.set(number - 1, used);
}

// A board code the area gives up: its number is free again, unless the area
// holds it as its Hudson board.
void releaseBoardCode(const AreaRecord& area) {
    if (area.boardCode != area.hudsonBoard) markNumber(area.boardCode, false);
}

// The boards an area may not take: the numbers in use (but `ownBoard`), the
// netmail boards and the special boards.
BoardUseCounts areaBoardCounts(unsigned ownBoard) {
    // Numbers above 200 in the map cannot be Hudson boards and play no part here. With `ownBoard`
    // 0 no number is left out, since the loop starts at 1.
    BoardUseCounts counts{};
    for (unsigned number = 1; number <= HUDSON_BOARDS; ++number)
        if (usedNumberMap.test(number - 1) && number != ownBoard) countBoard(counts, static_cast<std::uint16_t>(number));
    countNetmailBoards(counts);
    countSpecialBoards(counts, nullptr);
    return counts;
}

// After a board was chosen: a Hudson area has no JAM base, and a board code
// stays only with a JAM base, no Hudson board and a number above the boards.
void applyBoardCodeRule(AreaRecord& area) {
    // The base is cleared before `keep` is worked out. An area with a JAM base and code 350 that
    // is given board 12 loses the base, so 350 is freed and its code becomes 0; with None chosen
    // instead, it keeps both.
    if (isHudsonBoard(area.hudsonBoard)) area.jamBase[0] = '\0';
    const bool keep = area.hudsonBoard == 0 && area.boardCode > HUDSON_BOARDS && area.jamBase[0] != '\0';
    if (keep) return;
    // The number has to be freed while the area still holds it: once boardCode is 0, nothing tells
    // which bit to clear and the number would stay taken.
    releaseBoardCode(area);
    area.boardCode = 0;
}

// The cursor of a list shown `rows` entries at a time.
struct ListView {
    int count;
    int rows;
    // `top` is the index of the first entry shown and `current` the index of the cursor's entry,
    // both counted in the list and not in screen rows.
    int top = 0;
    int current = 0;

    // Clamps the index to the list, then scrolls just far enough to show it: with 9 rows and top
    // 0, moving to entry 9 gives top 1. Callers can therefore pass current - 1 or current + 1
    // unchecked. An empty list gives 0, because std::clamp needs an upper bound that is not below
    // the lower one.
    void moveTo(int index) {
        current = std::clamp(index, 0, std::max(count - 1, 0));
        if (current < top) top = current;
        if (current >= top + rows) top = current - rows + 1;
    }
    void showFirst() { top = current = 0; }
    // A page is one entry less than the rows; near either end a page goes
    // to the first or the last entry.
    void pageUp() {
        // Top and cursor move by the same amount, so the cursor keeps its row on the screen. With
        // 9 rows, top 10 and current 12 become 2 and 4, while from top 7 the page goes to the
        // first entry.
        if (top < rows - 1) return showFirst();
        top -= rows - 1;
        current -= rows - 1;
    }
    void pageDown() {
        if (count - top < 2 * (rows - 1)) return showLast();
        top += rows - 1;
        current += rows - 1;
    }
    void showLast() {
        // 20 entries in 9 rows give current 19 and top 11, so the last row is filled; a list
        // shorter than the window keeps top at 0.
        current = std::max(count - 1, 0);
        top = std::max(count - rows, 0);
    }
};

// The board codes of the spinner: the free numbers 1 to 4096 and None (0).
constexpr int NO_CODE = -1;

// None (0) does not count as free here, so the searches below treat it separately. The range test
// comes first because 0 or a negative code would index before the first bit.
bool codeFree(int code) { return code >= 1 && code <= MAX_BOARD_CODE && !usedNumberMap.test(code - 1); }

// The next free code above `code`, NO_CODE when there is none.
int freeCodeAbove(int code) {
    // Starting from None finds the lowest free code. Starting from NO_CODE would do the same, so a
    // caller that has run out must stop by itself.
    for (int next = code + 1; next <= MAX_BOARD_CODE; ++next)
        if (codeFree(next)) return next;
    return NO_CODE;
}

// The next free code below `code`, None (0) below the lowest, then NO_CODE.
int freeCodeBelow(int code) {
    for (int next = code - 1; next >= 1; --next)
        if (codeFree(next)) return next;
    // None is a real choice and comes once, below the lowest free code; from None itself there is
    // nothing further down.
    return code > 0 ? 0 : NO_CODE;
}

// NO_CODE leaves the four blanks in place, which wipe the code drawn there before.
void drawCodeCell(int code, int y, bool current) {
    char text[8] = "    ";
    if (code == 0) std::snprintf(text, sizeof text, "None");
    else if (code != NO_CODE) std::snprintf(text, sizeof text, "%4d", code);
    putString(text, 39, y, current ? colourSet.value : colourSet.label, colourSet.windowBackground, current ? 112 : 7);
}

// Higher codes stand below the current one on the screen and lower codes above it, three each way,
// which matches Down moving to a higher code in spinBoardCode.
void drawCodeSpinner(int code) {
    drawCodeCell(code, 15, true);
    for (int row = 1, above = code, below = code; row <= 3; ++row) {
        // A search that has run out must stay out, or freeCodeAbove would start again at the
        // lowest code. With only 1, 2 and 5 free and 2 current, the rows below show 5 and two
        // blanks, and the rows above show 1, None and a blank.
        above = above == NO_CODE ? NO_CODE : freeCodeAbove(above);
        below = below == NO_CODE ? NO_CODE : freeCodeBelow(below);
        drawCodeCell(above, 15 + row, false);
        drawCodeCell(below, 15 - row, false);
    }
}

// The code typed after a digit: the code to go to and whether it is taken at
// once; NO_CODE after Esc.
int typedBoardCode(Key digit, int current, bool& take) {
    if (openWindow("", 35, 12, 54, 14) != 0) return NO_CODE;
    putString("Board code", 37, 13, colourSet.label, colourSet.windowBackground, 7);
    // The digit that opened the box becomes its first character; the buffer holds four digits and
    // the terminator, enough for 4096.
    char text[5] = {static_cast<char>(digit), '\0'};
    const int key = editTextField(text, sizeof text, 49, 13, FIELD_NUMBER | FIELD_KEEP_TEXT);
    closeWindow();
    if (key != KEY_ENTER) return NO_CODE;
    const int typed = std::atoi(text);
    // `take` is not set here, so the caller's false stands: the spinner moves to None and waits
    // for a key.
    if (typed > MAX_BOARD_CODE) return 0;
    take = typed == 0 || codeFree(typed);
    if (take) return typed;
    // A code in use is not taken; the spinner goes to the next free one above and waits. With 300
    // and 301 in use, typing 300 leads to 302. When nothing above is free, the spinner stays where
    // it was.
    const int above = freeCodeAbove(typed);
    return above == NO_CODE ? current : above;
}

// Runs the spinner from `code`; the key that ended it (Enter or Esc).
Key spinBoardCode(int& code) {
    // `code` follows the cursor, so after Esc it holds the last position shown; the caller must
    // look at the returned key before using it.
    for (;;) {
        drawCodeSpinner(code);
        const Key key = readKey();
        int steps = 1;
        switch (key) {
        case KEY_ENTER: case KEY_ESC: return key;
        // A page is seven steps through the free codes, not a distance of seven numbers. Each step
        // is tested before it is made, so the loop stops at the last code or at None and `code`
        // does not become NO_CODE.
        case KEY_PGUP: steps = 7; [[fallthrough]];
        case KEY_UP:
            for (; steps > 0 && freeCodeBelow(code) != NO_CODE; --steps) code = freeCodeBelow(code);
            break;
        case KEY_PGDN: steps = 7; [[fallthrough]];
        case KEY_DOWN:
            for (; steps > 0 && freeCodeAbove(code) != NO_CODE; --steps) code = freeCodeAbove(code);
            break;
        case KEY_HOME: case KEY_CTRL_PGUP: code = 0; break;
        // Searching down from one past the largest code finds the highest free one, or None when
        // all are taken.
        case KEY_END: case KEY_CTRL_PGDN: code = freeCodeBelow(MAX_BOARD_CODE + 1); break;
        default:
            if (key >= '0' && key <= '9') {
                bool take = false;
                const int typed = typedBoardCode(key, code, take);
                if (typed == NO_CODE) break;
                code = typed;
                // A typed code that is free, or 0, ends the spinner as if Enter had been pressed
                // on it.
                if (take) return KEY_ENTER;
            }
        }
    }
}

void drawExportKeys() {
    drawKeyLine({{"Page Up   ", 0, true},
                 {"Page Down   ", 10, true},
                 {"Ins ", 22, true},
                 {"Insert   ", 26, false},
                 {"Del ", 35, true},
                 {"Delete   ", 39, false},
                 {"Home ", 48, true},
                 {"First   ", 53, false},
                 {"End ", 61, true},
                 {"Last   ", 65, false},
                 {" \x18   \x19  ", 72, true}});
}

struct FlagText {
    const char* text;
    int colour;
};

// One word is shown even when several flags are set, and the order of the tests decides which: a
// link both locked and read-only shows "lock".
FlagText flagText(std::uint16_t flags) {
    if (flags & EXPORT_LOCKED) return {"lock", 4};
    if (flags & EXPORT_READ_ONLY) return {"r/o", 14};
    if (flags & EXPORT_WRITE_ONLY) return {"w/o", 10};
    return {"", 10};
}

constexpr int EXPORT_ROWS = 9;

// The keys of the flags, on the bottom frame of the list: the key line
// below is full with the moves, Ins and Del.
void drawFlagKeys() {
    putString(" L lock  R r/o  W w/o ", 45, 18, colourSet.titleForeground, colourSet.windowBackground, 15);
}

void drawExportList(const AreaRecord& area, const ListView& view) {
    for (int row = 0; row < EXPORT_ROWS; ++row) {
        const int index = view.top + row;
        const int y = 9 + row;
        // Rows past the end are blanked, so that the last entry does not stay on the screen after
        // a deletion has shortened the list.
        if (index >= view.count) {
            fillScreenRect(' ', 41, y, 70, y, colourSet.value, colourSet.windowBackground, 7);
            continue;
        }
        const ExportEntry& entry = area.exports[index];
        const bool current = index == view.current;
        putTextPadded(" " + formatNodeAddress(entry.address), ' ', 25, 41, y,
                      current ? colourSet.barForeground : colourSet.value,
                      current ? colourSet.barBackground : colourSet.windowBackground, current ? 112 : 7);
        const FlagText flag = flagText(entry.flags);
        putTextPadded(flag.text, ' ', 5, 66, y, flag.colour, colourSet.windowBackground, 135);
    }
    // This has to follow the rows, whose blanking would wipe it.
    if (view.count == 0) putString("Empty", 52, 13, colourSet.value, colourSet.windowBackground, 7);
}

// Ins in the export list: 1 when a node was inserted (and made current).
int insertIntoExportList(AreaRecord& area, ListView& view) {
    if (static_cast<unsigned>(view.count) >= exportSlotCount(config.maxExports)) {
        showMessage("Export list is full");
        return 0;
    }
    const NodeAddress node = askNodeAddress("Insert node", 37, 12, area.originAka);
    // Zone 0 stands for no node given, here and in the global operations.
    if (node.zone == 0) return 0;
    if (findExport(area, node, config.maxExports) >= 0) {
        showMessage("Nodenumber is already in list");
        return 0;
    }
    if (insertExportNode(area, node, config.maxExports) != 1) return 0;
    // The count goes up first because moveTo clamps to it: in a list of 4, a node inserted at
    // index 4 would otherwise leave the cursor on 3. The index is looked up because
    // insertExportNode only tells whether the insert worked.
    ++view.count;
    view.moveTo(findExport(area, node, config.maxExports));
    return 1;
}

// Del in the export list: 1 when the current node was removed.
int deleteFromExportList(AreaRecord& area, ListView& view) {
    if (view.count == 0 || askYesNo("Delete this node ?", 'Y') != 'Y') return 0;
    if (deleteExportNode(area, area.exports[view.current].address, config.maxExports) != 1) return 0;
    // Moving to the same index again pulls the cursor back when the last entry went: with 5
    // entries and the cursor on 4, the count becomes 4 and the cursor 3.
    --view.count;
    view.moveTo(view.current);
    return 1;
}

// The flag a key toggles on an export entry, 0 for other keys.
std::uint16_t flagOfKey(Key key) {
    switch (key) {
    case 'L': case 'l': return EXPORT_LOCKED;
    case 'R': case 'r': return EXPORT_READ_ONLY;
    case 'W': case 'w': return EXPORT_WRITE_ONLY;
    default: return 0;
    }
}

constexpr int AKA_ROWS = 16;

void drawAkaRows(std::uint32_t set, const ListView& view) {
    for (int row = 0; row < AKA_ROWS; ++row) {
        const int aka = view.top + row;
        const int y = 5 + row;
        char label[16];
        if (aka == 0) std::snprintf(label, sizeof label, " Main   : ");
        else std::snprintf(label, sizeof label, " AKA %2d : ", aka);
        std::string text = label;
        // An undefined AKA shows its label without an address, but its bit can still be toggled.
        if (isAkaDefined(aka)) text += formatNodeAddress(akaEntry(aka).address);
        const bool current = aka == view.current;
        putTextPadded(text, ' ', 34, 34, y, current ? colourSet.barForeground : colourSet.label,
                      current ? colourSet.barBackground : colourSet.windowBackground, current ? 112 : 7);
        // The unsigned 1u lets the shift reach bit 31 without signed overflow.
        const bool marked = set & (1u << aka);
        putCell(marked ? 0xFE : ' ', 69, y, colourSet.value, colourSet.windowBackground, marked ? 15 : 7);
    }
}

// The groups of a global operation; nothing after Esc.
std::optional<std::uint32_t> askGroups() {
    // The 64-bit result keeps a set with all 32 bits on apart from the negative value that means
    // Esc.
    const std::int64_t groups = pickGroupSet(0);
    if (groups < 0) return std::nullopt;
    return static_cast<std::uint32_t>(groups);
}

int reportChanged(const AreasChanged& result) {
    showChangedCount(result.changed, result.selected);
    return static_cast<int>(result.changed);
}

int globalInsertNode() {
    const NodeAddress node = askNodeAddress(" Insert Node ", 30, 15, 0);
    if (node.zone == 0) return 0;
    const std::optional<std::uint32_t> groups = askGroups();
    if (!groups) return 0;
    unsigned full = 0;
    const AreasChanged result = changeAreasInGroups(*groups, [&](AreaRecord& area) {
        if (insertExportNode(area, node, config.maxExports) == 1) return true;
        // An insert that fails may mean that the node is already linked. Only an area that still
        // lacks the node is counted as full, so existing links do not appear in the message.
        if (findExport(area, node, config.maxExports) < 0) ++full;
        return false;
    });
    const int changed = reportChanged(result);
    if (full != 0) {
        char text[80];
        std::snprintf(text, sizeof text, "Export list full in %u areas: the node was not inserted there", full);
        showMessage(text);
    }
    return changed;
}

int globalDeleteNode() {
    const NodeAddress node = askNodeAddress(" Delete Node ", 30, 15, 0);
    if (node.zone == 0) return 0;
    const std::optional<std::uint32_t> groups = askGroups();
    if (!groups) return 0;
    // The callback returns false for an area that does not hold the node, since nothing was
    // deleted there.
    return reportChanged(changeAreasInGroups(
        *groups, [&](AreaRecord& area) { return deleteExportNode(area, node, config.maxExports) == 1; }));
}

// The new node takes the old one's place with its flags, so that a read-only
// or locked link stays one.
int globalReplaceNode() {
    const NodeAddress oldNode = askNodeAddress(" Old Node ", 30, 15, 0);
    if (oldNode.zone == 0) return 0;
    const NodeAddress newNode = askNodeAddress(" New Node ", 30, 15, 0);
    if (newNode.zone == 0) return 0;
    const std::optional<std::uint32_t> groups = askGroups();
    if (!groups) return 0;
    return reportChanged(changeAreasInGroups(*groups, [&](AreaRecord& area) {
        const int at = findExport(area, oldNode, config.maxExports);
        if (at < 0) return false;
        // The flags are read first, because the deletion removes the entry they belong to.
        // Deleting before inserting also frees a slot, so a full list can still take the new node.
        const std::uint16_t flags = area.exports[at].flags;
        deleteExportNode(area, oldNode, config.maxExports);
        // If the new node was already linked, the insert adds nothing: that link keeps its own
        // flags, the old one is gone, and the area still counts as changed. The index is looked up
        // again because the new node need not land at `at`.
        if (insertExportNode(area, newNode, config.maxExports) == 1)
            area.exports[findExport(area, newNode, config.maxExports)].flags = flags;
        return true;
    }));
}

}  // namespace

int pickAreaBoard(void* data) {
    std::uint16_t board = loadNumber(data);
    if (board > HUDSON_BOARDS) board = 0;
    // The board in loadedAreaBoard is left out by number, so its mark in the map does not keep it
    // from being chosen again.
    const BoardUseCounts counts = areaBoardCounts(loadedAreaBoard);
    // Changing from 5 to 9 frees 5 here and marks 9 after the grid; after Esc `board` is still 5,
    // so the same call puts its mark back.
    markNumber(board, false);
    const int chosen = pickHudsonBoard(board, counts);
    markNumber(board, true);
    // The board must be stored before applyBoardCodeRule runs, since the rule reads hudsonBoard
    // from the buffer that `data` points into.
    storeNumber(data, board);
    if (chosen) applyBoardCodeRule(areaEditBuffer);
    return chosen;
}

std::uint16_t lowestFreeAreaBoard() {
    // Netmail and special boards rule a number out even when no area uses it: with areas on 1 and
    // 2 and a netmail board on 3, the answer is 4.
    const BoardUseCounts counts = areaBoardCounts(0);
    for (unsigned board = 1; board <= HUDSON_BOARDS; ++board)
        if (counts[board - 1] == 0) return static_cast<std::uint16_t>(board);
    return 0;
}

int pickBoardCode(void* data) {
    AreaRecord& area = areaEditBuffer;
    const char* refusal = isHudsonBoard(area.hudsonBoard) ? "Board codes can only be used for non-Hudson areas"
                          : area.jamBase[0] == '\0'      ? "Board codes cannot be used for pass-through areas"
                                                         : nullptr;
    if (refusal) {
        storeNumber(data, 0);
        showMessage(refusal);
        return 0;
    }
    const int old = loadNumber(data);
    // The area's own code is freed during the choice so that the spinner can show it and return to
    // it. The exits below without a choice mark it again, or another area could be offered a
    // number that this one still holds.
    markNumber(old, false);
    int code = old > MAX_BOARD_CODE ? 0 : old;
    if (openWindow("Board", 37, 11, 44, 19) != 0) {
        markNumber(old, true);
        return 0;
    }
    const Key key = spinBoardCode(code);
    closeWindow();
    if (key != KEY_ENTER) {
        markNumber(old, true);
        return 0;
    }
    // Going from 350 to 360 marks 360 and leaves 350 free; with None nothing is marked.
    markNumber(code, true);
    storeNumber(data, static_cast<std::uint16_t>(code));
    return 1;
}

int pickNetmailBoard(void* data) {
    std::uint16_t board = loadNumber(data);
    if (board > HUDSON_BOARDS) board = 0;
    BoardUseCounts counts{};
    showWorking();
    // These counts come from the stored areas, not from usedNumberMap. The AKA's own board may be
    // counted as well, but pickHudsonBoard clears the entry of the board it starts on.
    countAreaBoards(counts);
    if (config.msgBaseOptions & MB_CHECK_DUPE_NET_BOARDS) countNetmailBoards(counts);
    countSpecialBoards(counts, nullptr);
    const int chosen = pickHudsonBoard(board, counts);
    storeNumber(data, board);
    return chosen;
}

int editExportList() {
    AreaRecord& area = areaEditBuffer;
    drawExportKeys();
    ListView view{static_cast<int>(exportCount(area, config.maxExports)), EXPORT_ROWS};
    if (openWindow(" Nodes ", 40, 8, 71, 18) != 0) return 0;
    drawFlagKeys();
    int changed = 0;
    for (;;) {
        drawExportList(area, view);
        const Key key = readKey();
        if (key == KEY_ESC) break;
        // Flag keys need an entry under the cursor, so an empty list ignores them. A flag toggled
        // twice still reports a change.
        if (const std::uint16_t flag = flagOfKey(key); flag != 0) {
            if (view.count == 0) continue;
            toggleExportFlag(area.exports[view.current], flag);
            changed = 1;
            continue;
        }
        switch (key) {
        case KEY_UP: view.moveTo(view.current - 1); break;
        case KEY_DOWN: view.moveTo(view.current + 1); break;
        case KEY_PGUP: view.pageUp(); break;
        case KEY_PGDN: view.pageDown(); break;
        case KEY_HOME: view.showFirst(); break;
        case KEY_END: case KEY_CTRL_PGDN: view.showLast(); break;
        // Or-ing keeps an earlier change on record when a later Ins or Del is cancelled and
        // returns 0.
        case KEY_INS: changed |= insertIntoExportList(area, view); break;
        case KEY_DEL: changed |= deleteFromExportList(area, view); break;
        default: break;
        }
    }
    closeWindow();
    return changed;
}

int pickOtherAkas(void* data) {
    std::uint32_t set;
    std::memcpy(&set, data, sizeof set);
    if (openWindow(" Other AKAs ", 33, 4, 71, 21) != 0) return 0;
    ListView view{MAX_AKAS, AKA_ROWS};
    int changed = 0;
    for (Key key = 0; key != KEY_ESC;) {
        drawAkaRows(set, view);
        key = readKey();
        switch (key) {
        case KEY_ENTER:
            // Toggles go into a local copy that is stored on leaving. Esc is the only way out and
            // keeps them, so there is no cancel.
            set ^= 1u << view.current;
            changed = 1;
            break;
        case KEY_UP: view.moveTo(view.current - 1); break;
        case KEY_DOWN: view.moveTo(view.current + 1); break;
        case KEY_HOME: view.showFirst(); break;
        case KEY_END: case KEY_CTRL_PGDN: view.showLast(); break;
        default: break;
        }
    }
    closeWindow();
    std::memcpy(data, &set, sizeof set);
    return changed;
}

int runExportSubmenu() {
    const std::unique_ptr<Menu> menu = createMenu(" Export ");
    addMenuItem(*menu, FIELD_DISPLAY_ONLY, nullptr, 0, nullptr, 0, 0, nullptr);
    // The operations are passed as untyped pointers, so the compiler will not notice if one of
    // them stops being a function without parameters that returns int.
    addMenuItem(*menu, FIELD_CALL, "Insert node", 0, reinterpret_cast<void*>(globalInsertNode), 0, 0,
                "Insert a node in connected systems list");
    addMenuItem(*menu, FIELD_CALL, "Delete node", 0, reinterpret_cast<void*>(globalDeleteNode), 0, 0,
                "Remove a node from connected systems list");
    addMenuItem(*menu, FIELD_CALL, "Replace node", 0, reinterpret_cast<void*>(globalReplaceNode), 0, 0,
                "Replace a node from connected systems list");
    return runMenu(*menu, 16, 14, nullptr, false);
}
