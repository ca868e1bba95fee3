// What the area form, its pickers and the Area Manager share while an area
// is edited: the area in the edit buffer and the numbers already taken.
#pragma once

#include <bitset>
#include <cstdint>

#include "shared/area_record.h"

// The area the area form edits in place; the Area Manager, the netmail
// boards and the area defaults fill it before the form and take it back.
extern AreaRecord areaEditBuffer;

// Bit n - 1 set when number n is taken as a Hudson board (1 to 200) or as a
// board code (1 to 4096): one number space for both. The Area Manager fills
// it when it starts; the board pickers of the area form keep it up to date.
constexpr int BOARD_NUMBERS = 4096;
extern std::bitset<BOARD_NUMBERS> usedNumberMap;

// The Hudson board the current area had when the Area Manager showed it:
// the board picker counts it as free, so an area may keep its board.
extern std::uint16_t loadedAreaBoard;

// Set by the Area Manager while a new or copied area is edited: its JAM
// base has no files yet to offer for deletion.
extern bool newAreaEditing;
