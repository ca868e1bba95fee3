// JAM bases take a packet's messages before its commit. So that a packet
// that is not committed leaves nothing behind in them, the toss notes, before
// each append of the packet's messages to a base, the lengths of the base
// before the append and those the append will leave, in ZARVOJAM.LEN in the
// configuration directory. The packet's commit names the packet in the
// notes, which go when the packet has been deleted. The next run's start (of
// any program holding the run lock) cuts every base still noted back, the
// last append first, unless the packet named was deleted (its commit is
// complete); the packet is then tossed again. An append that another
// program's messages follow is not cut back: the base keeps them all, and
// the log says so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "msgbase/jam_batch.h"

constexpr const char* JAM_JOURNAL_NAME = "ZARVOJAM.LEN";

// A unit of work (an inbound packet, a message off the bad board; its tag,
// shared/packet_commit.h) begins: the notes name it from their first write,
// so that its commit needs no write of its own.
void beginJamJournal(std::string_view unit);
// Before messages of the current inbound packet go into the bases: notes
// their lengths before and after the append, with one write of the journal.
// false when they cannot be noted (the messages must then not be written).
bool noteJamBasesBeforeWrite(const std::vector<JamBaseNote>& bases);
// The packet's commit: its JAM messages stay once inboundPacket (its tag,
// shared/packet_commit.h) is deleted.
// false when the journal cannot be written (the packet must then stay).
bool commitJamJournal(std::string_view inboundPacket);
// The unit is committed: the notes go. false (logged) when the journal
// could not be cleared; its notes then stay.
bool endJamJournal();
// The end of a toss: the journal goes unless it holds notes.
void closeJamJournal();
// At the start of a run, and at the end of a toss: cuts back what a packet
// whose commit did not complete left, and drops the notes. Notes that are
// not whole (a torn or damaged journal) cut nothing back, and are logged.
void recoverJamJournal();
