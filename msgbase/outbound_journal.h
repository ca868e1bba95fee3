// The journal of the outgoing packets, ZARVOPKT.LEN in the outbound
// directory: the safe length of every packet at the last two commit points
// and the unit of work (its tag, shared/packet_commit.h) whose commit the
// last one was, complete only once that unit is done. The mail processor
// writes it at each commit point and finishes the packets from it at its
// next start. It is read here too so that any program holding the run lock
// can settle the unit the journal names before it changes what the unit's
// tag is judged by (a rewrite of the Hudson base moves the bad-board header
// a re-tossed message is).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/file.h"

constexpr const char* OUTBOUND_JOURNAL_NAME = "ZARVOPKT.LEN";

// The safe lengths of one packet at the last two commit points, without
// its terminator.
struct PacketSafeLengths {
    std::uint32_t safeLength = 0;
    std::uint32_t previousSafeLength = 0;
};

struct OutboundJournal {
    std::string unit;  // the unit of the last commit point; empty for none
    std::string note;  // what a netmail commit leaves to do after it
    std::map<std::string, PacketSafeLengths> packets;  // by packet path
    bool damaged = false;  // the file is there but holds no whole text
    bool torn = false;     // its last write did not complete

    bool empty() const { return packets.empty() && note.empty(); }
};

std::string outboundJournalPath();
// The journal a run left; lines that do not parse are passed over. Empty
// when there is none, or when it is damaged (and said so).
OutboundJournal readOutboundJournal();
// The journal's text as written.
std::string outboundJournalText(const OutboundJournal& journal);
// The unit the journal names is judged now: once it is done, its commit
// point stays; while it is not, every packet goes back to the commit point
// before. The journal is written again naming no unit. false when it could
// not be written (logged).
bool settleOutboundJournal();
// Writes the journal (platform::JournalFile); false when it could not be
// written (logged).
bool writeOutboundJournal(platform::JournalFile& file, const OutboundJournal& journal);
