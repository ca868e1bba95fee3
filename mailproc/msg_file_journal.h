// The temporary message files of an inbound packet (N.ZVL) get their N.MSG
// names at the packet's commit, which is complete only when the packet is
// deleted; a few (in-transit file attaches with wildcards) are written under
// their final names at once. So that a packet tossed again after a kill does
// not leave its netmail twice, every final name is noted with the packet
// before a file gets it, in ZARVOMSG.LEN in the configuration directory; the
// notes go when the packet has been deleted. The next run's start deletes
// the noted files again while the packet still exists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr const char* MSG_FILE_JOURNAL_NAME = "ZARVOMSG.LEN";

// The toss (or the commit) of inboundPacket (its tag, shared/packet_commit.h)
// begins: notes of another packet are forgotten. An empty name notes nothing
// from now on.
void startMsgFileJournal(std::string_view inboundPacket);
// Notes the paths (nothing when no packet's commit is running). false when
// they cannot be noted: the files must then not get those names.
bool noteMsgFiles(const std::vector<std::string>& paths);
// A noted path that another program took: it is not ours, and the notes
// say so at once.
void unnoteMsgFile(const std::string& path);
// The packet is deleted: the notes go.
void endMsgFileJournal();
// At the start of a run, and at the end of a toss: deletes the files noted
// for a packet that is still there, and drops the notes.
void recoverMsgFileJournal();
