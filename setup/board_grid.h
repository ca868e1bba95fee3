// The grid of Hudson board numbers 1 to 200 and "None" from which a board
// is chosen, with the boards already in use shown dark and passed over, and
// the special boards of the configuration (bad, duplicate and recovery
// messages) chosen through it.
#pragma once

#include <array>
#include <cstdint>

constexpr int HUDSON_BOARDS = 200;
// Entry b - 1 counts the uses of board b.
using BoardUseCounts = std::array<std::uint8_t, HUDSON_BOARDS>;

// The grid on `board` (0 = None); 1 with the chosen board stored, 0 after
// Esc with the board as it was. The board's own entry counts as free.
int pickHudsonBoard(std::uint16_t& board, BoardUseCounts counts);
// The index the cursor moves to from `index` (0-199 boards, 200 None) by
// Up (-1) or Down (+1), before used boards are passed over.
int gridRowStep(int index, int direction);

// Adds one use of the board when it is 1 to 200; a count stays at 255.
void countBoard(BoardUseCounts& counts, std::uint16_t board);
// Adds the netmail boards of the 32 AKAs.
void countNetmailBoards(BoardUseCounts& counts);
// Adds the Hudson boards and the board codes 1 to 200 of the areas of
// ZARVO.AR; none when it cannot be read.
void countAreaBoards(BoardUseCounts& counts);
// Adds the bad, duplicate and recovery boards of the configuration, except
// the one at `except` (a board in the configuration record, or nullptr).
void countSpecialBoards(BoardUseCounts& counts, const void* except);

// A special board of the configuration, a 16-bit board number in it: the
// boards of the areas, the netmail boards and the other special boards are
// taken. A CallData operation.
int pickSpecialBoard(void* board);
