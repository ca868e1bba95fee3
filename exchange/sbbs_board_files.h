// The board files of SuperBBS (BOARDS.BBS, and the AKA of each board in a
// block of its CONFIG.BBS), QuickBBS (MSGCFG.DAT) and TAG (MBOARDS.DAT).
// BOARDS.BBS and MSGCFG.DAT hold 200 slots and never list JAM areas;
// MBOARDS.DAT lists the directories and boards, then the Hudson areas in the
// name order.
#pragma once

#include <vector>

class AreaFile;
struct BoardSlots;

void writeBoardsBbs(AreaFile& areas, const BoardSlots& slots);
void writeMsgCfgDat(AreaFile& areas, const BoardSlots& slots);
void writeMboardsDat(AreaFile& areas, const std::vector<unsigned>& nameOrder);
