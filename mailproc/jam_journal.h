// JAM bases take each message at once, outside the commit of an inbound
// packet. So that a packet that is not committed leaves nothing behind in
// them, the toss notes the lengths of every JAM base before the packet's
// first message goes into it, in ZARVOJAM.LEN in the configuration directory.
// The packet's commit drops the notes; a packet left uncommitted cuts every
// base noted back to its lengths (the next run's start does it after a
// crash), and the packet is tossed again.
#pragma once

#include <string>

constexpr const char* JAM_JOURNAL_NAME = "ZARVOJAM.LEN";

// Before a message of the current inbound packet goes into the base: notes
// its lengths the first time. false when they cannot be noted (the message
// must then not be written).
bool noteJamBaseBeforeWrite(const std::string& basePath);
// The packet is committed: its JAM messages stay.
void commitJamJournal();
// After a packet that was not committed, and at the start of a run: cuts
// back what an uncommitted packet left.
void recoverJamJournal();
