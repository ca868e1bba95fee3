/*
 * Shows the Hudson boards and None as a grid and lets the user choose one that is not in use.
 * Callers build a BoardUseCounts with the count functions, each adding the uses from one source,
 * and hand it to pickHudsonBoard, which works on its own copy. Any count other than 0 makes a
 * board dark and unreachable by the cursor. The Grid helpers turn a key into the next free cell,
 * and only Enter or an accepted typed number stores the result.
 */
#include "setup/board_grid.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/record_file.h"
#include "setup/key_line.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/field_editor.h"
#include "setup/ui/field_types.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace {

// Grid positions start at 0: index b - 1 is board b and index 200 is None. The counts have no
// entry for None, so it must not be looked up there.
constexpr int NONE = HUDSON_BOARDS;
constexpr int GRID_COLUMNS = 17;
constexpr int DARK_GREY = 8;
constexpr int WHITE = 15;

struct Grid {
    BoardUseCounts counts;

    // None never counts as used. That keeps the read inside the array and guarantees that the do
    // loops below find a cell to stop on.
    bool used(int index) const { return index < NONE && counts[index] != 0; }
    int firstFree() const {
        for (int index = 0; index < NONE; ++index)
            if (!used(index)) return index;
        return NONE;
    }
    int nextFreeFrom(int index) const {
        for (; index < NONE; ++index)
            if (!used(index)) return index;
        return NONE;
    }
    // Left and right run through the boards and None in a ring.
    int sideways(int index, int direction) const {
        // Adding NONE + 1 keeps the sum from going negative: left from index 0 gives (0 - 1 + 201)
        // % 201 = 200, which is None.
        do index = (index + direction + NONE + 1) % (NONE + 1);
        while (used(index));
        return index;
    }
    int vertical(int index, int direction) const {
        do index = gridRowStep(index, direction);
        while (used(index));
        return index;
    }
};

int cellX(int index) { return (index % GRID_COLUMNS) * 4 + 7; }
int cellY(int index) { return index / GRID_COLUMNS + 9; }

void drawCell(const Grid& grid, int index, bool selected) {
    char text[8];
    if (index == NONE) std::snprintf(text, sizeof text, "None");
    else std::snprintf(text, sizeof text, "%3u", static_cast<unsigned>(index + 1));
    if (selected) {
        putString(text, cellX(index), cellY(index), colourSet.barForeground, colourSet.barBackground, 143);
        return;
    }
    const bool dark = grid.used(index);
    putString(text, cellX(index), cellY(index), dark ? DARK_GREY : WHITE, colourSet.windowBackground, dark ? 7 : 15);
}

// The board typed after a digit: the index to go to, and whether it is taken
// at once; -1 after Esc.
int typedBoard(const Grid& grid, int digit, bool& take) {
    if (openWindow("", 35, 12, 55, 14) != 0) return -1;
    putString("Board number", 37, 13, colourSet.label, colourSet.windowBackground, 7);
    char text[4] = {static_cast<char>(digit), '\0'};
    const int key = editTextField(text, sizeof text, 51, 13, FIELD_NUMBER | FIELD_KEEP_TEXT);
    closeWindow();
    if (key != KEY_ENTER) return -1;
    const int board = std::atoi(text);
    // A board in use is not taken at once: with 12 in use and 13 free, typing 12 moves the cursor
    // to 13 and waits for Enter.
    take = board < 1 || board > HUDSON_BOARDS || !grid.used(board - 1);
    if (board < 1 || board > HUDSON_BOARDS) return NONE;
    return grid.nextFreeFrom(board - 1);
}

}  // namespace

int gridRowStep(int index, int direction) {
    int next = index + direction * GRID_COLUMNS;
    // The last row has only 14 cells, so columns 14 to 16 end one row earlier and need their own
    // offset. Up from the top of a column goes to the bottom of the column to its left: index 1
    // gives -16 + 203 = 187, and index 15 gives -2 + 186 = 184. Down reverses this, so repeated
    // steps pass through all 201 cells.
    if (direction < 0 && next < 0) return next >= -2 ? next + 186 : next + 203;
    if (direction > 0 && next > NONE) return next <= 202 ? next - 186 : next - 203;
    return next;
}

void countBoard(BoardUseCounts& counts, std::uint16_t board) {
    // A count stops at its largest value rather than wrapping round to free.
    if (board >= 1 && board <= HUDSON_BOARDS && counts[board - 1] != UINT8_MAX) ++counts[board - 1];
}

void countNetmailBoards(BoardUseCounts& counts) {
    for (int aka = 0; aka < MAX_AKAS; ++aka) countBoard(counts, config.netmailBoards[aka]);
}

void countAreaBoards(BoardUseCounts& counts) {
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (!openRecordFile(RECORD_FILE_AREAS, header, buffer)) return;
    for (int index = 0; index < header->recordCount; ++index) {
        // A failed read ends the count, but the boards counted so far stay in.
        if (!readRecord(RECORD_FILE_AREAS, index)) break;
        AreaRecord area;
        std::memcpy(&area, buffer, sizeof area);
        countBoard(counts, area.hudsonBoard);
        // An area whose code equals its board adds two uses, which does no harm because only zero
        // or not zero matters. Codes above 200 are dropped by countBoard.
        countBoard(counts, area.boardCode);
    }
    closeRecordFile(RECORD_FILE_AREAS);
}

void countSpecialBoards(BoardUseCounts& counts, const void* except) {
    const auto* record = reinterpret_cast<const std::uint8_t*>(&config);
    for (std::size_t offset : {offsetof(ConfigRecord, recoveryBoard), offsetof(ConfigRecord, badBoard),
                               offsetof(ConfigRecord, dupBoard)}) {
        // The exception is made by address, not by number, so another special board with the same
        // number is still counted.
        if (record + offset == except) continue;
        std::uint16_t special;
        std::memcpy(&special, record + offset, sizeof special);
        countBoard(counts, special);
    }
}

int pickHudsonBoard(std::uint16_t& board, BoardUseCounts counts) {
    Grid grid{counts};
    // The starting board is cleared whatever its count, so that the cursor can stand on it and
    // return to it.
    if (board >= 1 && board <= HUDSON_BOARDS) grid.counts[board - 1] = 0;
    if (openWindow(" Available boardnumbers ", 4, 7, 76, 21) != 0) return 0;
    for (int index = 0; index <= NONE; ++index) drawCell(grid, index, false);
    putString(" None: messages are not imported into the message base ", 10, 21, colourSet.titleForeground,
              colourSet.windowBackground, 15);
    const KeptKeyLine keptKeyLine;
    drawKeyLine({{"Enter ", 0, true}, {"Take  ", 6, false}, {"Esc ", 12, true}, {"Back  ", 16, false},
                 {"0-9 ", 22, true}, {"Type a number  ", 26, false}, {"Home ", 41, true}, {"First free  ", 46, false},
                 {"End ", 58, true}, {"None  ", 62, false}, {"\x18\x19\x1B\x1A", 68, true}});
    int current = board == 0 ? NONE : board <= HUDSON_BOARDS ? board - 1 : 0;
    if (grid.used(current)) current = grid.nextFreeFrom(0);
    Key key = 0;
    while (key != KEY_ENTER && key != KEY_ESC) {
        drawCell(grid, current, true);
        key = readKey();
        // The cell is redrawn as unselected before the key moves the cursor, or the bar would stay
        // behind on the old cell.
        drawCell(grid, current, false);
        switch (key) {
        case KEY_LEFT: current = grid.sideways(current, -1); break;
        case KEY_RIGHT: current = grid.sideways(current, 1); break;
        case KEY_UP: current = grid.vertical(current, -1); break;
        case KEY_DOWN: current = grid.vertical(current, 1); break;
        case KEY_HOME: current = grid.firstFree(); break;
        case KEY_END: case KEY_CTRL_PGDN: current = NONE; break;
        default:
            if (key >= '0' && key <= '9') {
                bool take = false;
                const int typed = typedBoard(grid, key, take);
                if (typed < 0) break;
                current = typed;
                // Replacing the digit with Enter ends the loop and makes the code below store the
                // board.
                if (take) key = KEY_ENTER;
            }
        }
    }
    closeWindow();
    if (key == KEY_ESC) return 0;
    board = current == NONE ? 0 : static_cast<std::uint16_t>(current + 1);
    return 1;
}

int pickSpecialBoard(void* data) {
    std::uint16_t board;
    std::memcpy(&board, data, sizeof board);
    if (board > HUDSON_BOARDS) board = 0;
    BoardUseCounts counts{};
    showWorking();
    countAreaBoards(counts);
    countNetmailBoards(counts);
    // `data` also names the field to leave out, so it has to point into the configuration record
    // itself for the address to match.
    countSpecialBoards(counts, data);
    const int chosen = pickHudsonBoard(board, counts);
    std::memcpy(data, &board, sizeof board);
    return chosen;
}
