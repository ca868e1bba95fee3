// The pickers the area form calls: the Hudson board and the board code of
// the area in the edit buffer, the netmail board of an AKA, the export list
// (the systems the area is linked with) and the AKAs added to SEEN-BYs, and
// the global insert, delete and replace of a node in the export lists of
// the areas of chosen groups. A picker returns 1 when it changed something.
#pragma once

#include <cstdint>

// The "Board" item of an area: the grid over usedNumberMap, the netmail and
// the special boards; data is areaEditBuffer.hudsonBoard.
int pickAreaBoard(void* board);
// The lowest Hudson board that a new area may take: in no use in
// usedNumberMap, not a netmail board nor a special board; 0 when all are
// taken.
std::uint16_t lowestFreeAreaBoard();
// The board code of areaEditBuffer, for areas without a Hudson board; data
// is areaEditBuffer.boardCode.
int pickBoardCode(void* code);
// A netmail board of the configuration (a 16-bit board number): the boards
// of ZARVO.AR and the special boards are taken, and the other netmail boards
// when the configuration checks them for duplicates.
int pickNetmailBoard(void* board);

// The export list of areaEditBuffer; 1 when it changed.
int editExportList();
// The SEEN-BY AKA set (32 bits, bit n = AKA n) that data points to.
int pickOtherAkas(void* akaSet);
// The global-change form's "Export" item: insert, delete or replace one node
// in the export lists of the areas of chosen groups of the open ZARVO.AR.
int runExportSubmenu();
