/*
 * Holds the area editor's shared state, empty until an editor fills it.
 */
#include "setup/area_edit.h"

AreaRecord areaEditBuffer{};
std::bitset<BOARD_NUMBERS> usedNumberMap;
std::uint16_t loadedAreaBoard = 0;
bool newAreaEditing = false;
