// The temporary message files of an inbound packet (N.ZVL) get their N.MSG
// names at the packet's commit, which is complete only when the packet is
// deleted; a few (in-transit file attaches with wildcards) get theirs at
// once, also from a temporary file. So that a packet tossed again after a
// kill does not leave its netmail twice, every final name is noted with the
// packet, together with the device, inode and modification time of the file
// that is to get it, before the file gets it, in ZARVOMSG.LEN in the configuration directory;
// the notes go when the packet has been deleted. The next run's start (of
// any program holding the run lock) deletes the noted files again while the
// packet still exists: a name only while it is still the very file noted,
// unchanged, so that a message another program wrote under it since is kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/names.h"

constexpr const char* MSG_FILE_JOURNAL_NAME = "ZARVOMSG.LEN";

// A final name and the file that is to get it: its identity and its
// modification time (platform::DirEntry), which a file made later under a
// freed inode does not share.
struct MsgFileNote {
    std::string path;
    platform::FileIdentity file;
    std::int64_t modifiedNs = 0;
};
// The note of path for the file entry describes.
MsgFileNote msgFileNote(std::string path, const platform::DirEntry& entry);

// The toss (or the commit) of inboundPacket (its tag, shared/packet_commit.h)
// begins: notes of another packet are forgotten. An empty name notes nothing
// from now on.
void startMsgFileJournal(std::string_view inboundPacket);
// Notes the names with their files (nothing when no packet's commit is
// running). false when they cannot be noted: the files must then not get
// those names.
bool noteMsgFiles(const std::vector<MsgFileNote>& notes);
// A noted path that another program took: it is not ours, and the notes
// say so at once.
void unnoteMsgFile(const std::string& path);
// The unit is committed: the notes go.
void endMsgFileJournal();
// At the start of a run, and at the end of a toss: deletes the files noted
// for a packet that is still there, and drops the notes. false when a file
// could not be deleted: the notes stay for the next start.
bool recoverMsgFileJournal();
