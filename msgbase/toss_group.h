// Toss's unit of work: a group of inbound packets, tossed one after another
// and committed together, so that what they wrote is synced once for all of
// them. What the group writes is noted by every store with the tag of a
// group file, ZARVOTOS.TOK in the configuration directory, as Scan notes its
// batch. At the commit the stores commit, the tags of the group's packets
// are written to ZARVOTOS.LST with the group's tag and synced, and the group
// file is deleted: that is the commit point. Only then are the packets
// deleted, and the list last.
//
// After a stop, once every store has gone back to its last commit or kept
// it: while the group file is there, the group did not commit, and its
// packets are tossed again (the stores went back; a group file copied
// elsewhere since, which no store knows for the one noted, has them keep
// what they wrote, and the duplicate keys catch the second toss). Once it is
// gone, the packets that the list names are deleted, each while it is still
// the file tossed. Both files go, the list first.
// The group's tag is the stores' unit (shared/packet_commit.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr const char* TOSS_GROUP_NAME = "ZARVOTOS.TOK";
constexpr const char* TOSS_GROUP_LIST_NAME = "ZARVOTOS.LST";

std::string tossGroupPath();
std::string tossGroupListPath();

// What the list holds of the packet at path: the path and what tells the
// file from a later one under that name (device, inode, size, modification
// and birth times). A mailer may deliver a new packet of the same size and
// whole-second modification time on the inode of one deleted: its birth
// time tells it apart. Not the change time: a SysOp who lets a packet that
// could not be deleted go (chmod, chattr) changes that, and it is still the
// packet tossed.
std::string tossGroupEntry(const std::string& packetPath);
// The list of a group about to commit: its tag and its packets' entries.
// Not synced: the commit syncs it with the rest. false when it could not be
// written (logged).
bool writeTossGroupList(std::string_view group, const std::vector<std::string>& packets);
// After the commit point: deletes the listed packets that are still the
// files tossed, syncs their directories and deletes the list. false when a
// packet or the list could not be deleted (logged; the list stays, and no
// toss may begin while it does).
bool deleteTossGroupPackets(const std::vector<std::string>& packets);
// Whether a stopped group left its file or its list: a new group may not
// begin until finishStoppedTossGroup has taken them.
bool tossGroupLeft();
// At the start of a run, once every store has settled on the stopped
// group: deletes the packets of a group that committed, then the list and
// the group file, and logs which it found. false when something could not
// be deleted (logged).
bool finishStoppedTossGroup();
