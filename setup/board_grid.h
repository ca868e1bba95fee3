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

// A special board of the configuration, a 16-bit board number in it: the
// boards of the areas, the netmail boards and the other special boards are
// taken. A CallData operation.
int pickSpecialBoard(void* board);
