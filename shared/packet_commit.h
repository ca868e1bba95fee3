// A unit of work (a toss's group of inbound packets, a Scan batch) is
// committed when the file that stands for it is deleted. Each store that
// commits with it notes the unit by a tag: the file's path, and what tells
// this file from a later one under the same name (device, inode, size,
// modification and birth times), so that a file made again under the name
// of one deleted before a stop is not taken for it. Not the change time: a
// SysOp's chmod, chown or hard link moves it, and the file is the same.
//
// A unit of work may also be one record of a file rather than a file: a
// message taken off the bad-message board is done once its header is marked
// deleted. Its tag names the file, the record's place and the bits of the
// record that change at the commit, as they were before it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The tag of the packet at path, which exists; the bare path when it cannot
// be looked at.
std::string inboundPacketTag(const std::string& path);
// The tag of a unit that is the record at offset of the file at path: it is
// left while the record's bits that mask selects equal those of bytes (both
// of the same length).
std::string recordUnitTag(const std::string& path, std::int64_t offset, std::string_view bytes,
                          std::string_view mask);
// The path of the file a tag names.
std::string unitFilePath(std::string_view tag);
// Makes the file at path, which stands for a unit of work while it is there
// (a toss's group, a Scan batch), and returns its tag once the file is on
// disk: a store may note the tag on disk at once, and a note naming a file
// that a power cut took back would read as a commit. Empty when the file
// could not be made or synced (logged).
std::string makeUnitFile(const std::string& path);
// Whether the packet the tag names is still there, the same file: its commit
// did not complete. A bare path (a tag without the file's marks) asks only
// whether a file of that name exists. For a record's tag: whether the record
// is still as it was.
bool inboundPacketLeft(std::string_view tag);
// The file and the offset of the record that a unit's tag names; false for
// the tag of a file.
bool unitRecord(std::string_view tag, std::string& path, std::int64_t& offset);
// Whether a unit of work that begins under the tag unit repeats the tag that
// a store's last commit names (a file that arrived under the name and the
// marks of the one committed before it). The store must then record that
// commit again naming no unit before the new one writes anything: a
// recovery would take the new unit for the committed one.
bool repeatsCommittedTag(std::string_view committed, std::string_view unit);
