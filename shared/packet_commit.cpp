#include "shared/packet_commit.h"

#include "platform/names.h"

namespace {

// Between the path and the file's marks; no packet path holds it.
constexpr char MARKS = '\x01';

std::string marksOf(const platform::DirEntry& entry) {
    return std::to_string(entry.device) + ':' + std::to_string(entry.inode) + ':' + std::to_string(entry.size) + ':' +
           std::to_string(entry.mtimeNs) + ':' + std::to_string(entry.ctimeNs);
}

}  // namespace

std::string inboundPacketTag(const std::string& path) {
    platform::DirEntry entry;
    if (!platform::statEntry(path, entry)) return path;
    return path + MARKS + marksOf(entry);
}

bool inboundPacketLeft(std::string_view tag) {
    if (tag.empty()) return false;
    const std::size_t marks = tag.rfind(MARKS);
    const std::string path(tag.substr(0, marks));
    if (marks == std::string_view::npos) return platform::fileExists(path);
    platform::DirEntry entry;
    return platform::statEntry(path, entry) && marksOf(entry) == tag.substr(marks + 1);
}
