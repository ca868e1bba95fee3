// The board files of RemoteAccess and EleBBS (MESSAGES.RA, with the index
// MESSAGES.RDX for RemoteAccess 2.50 and EleBBS) and of ProBoard
// (MESSAGES.PB): one record per board slot, netmail boards first, then the
// special boards, then the areas; the 224-byte and ProBoard records go on
// with the JAM areas that have no slot.
#pragma once

class AreaFile;
struct BoardSlots;

void writeMessagesRa(AreaFile& areas, const BoardSlots& slots);
void writeMessagesPb(AreaFile& areas, const BoardSlots& slots);
