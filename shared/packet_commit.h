// An inbound packet is committed when it is deleted. Each store that commits
// with it notes the packet by a tag: its path, and what tells this file from
// a later one under the same name (device, inode, size, modification and
// change times), so that a packet arriving under the name of one deleted
// before a stop is not taken for it.
#pragma once

#include <string>
#include <string_view>

// The tag of the packet at path, which exists; the bare path when it cannot
// be looked at.
std::string inboundPacketTag(const std::string& path);
// Whether the packet the tag names is still there, the same file: its commit
// did not complete. A bare path (a tag without the file's marks) asks only
// whether a file of that name exists.
bool inboundPacketLeft(std::string_view tag);
