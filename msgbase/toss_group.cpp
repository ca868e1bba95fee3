#include "msgbase/toss_group.h"

#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/log.h"
#include "shared/packet_commit.h"
#include "shared/services.h"

namespace {

// The list: the group's tag, then each packet's entry, each ended by a NUL
// (no path holds one).
constexpr char END = '\0';
// Between an entry's path and its marks; the last one of the entry.
constexpr char MARKS = '\x01';

// The entries of the list, and the group's tag.
std::vector<std::string> readTossGroupList(std::string& group) {
    std::string text;
    std::vector<std::string> entries;
    if (!platform::readWholeFile(tossGroupListPath(), text)) return entries;
    for (std::size_t at = 0, end; (end = text.find(END, at)) != std::string::npos; at = end + 1)
        entries.push_back(text.substr(at, end - at));
    if (entries.empty()) return entries;
    group = entries.front();
    entries.erase(entries.begin());
    return entries;
}

std::string marksOf(const std::string& path) {
    platform::DirEntry entry;
    std::int64_t made = 0;
    if (!platform::statEntry(path, entry) || !platform::birthTimeNs(path, made)) return {};
    return std::to_string(entry.device) + ':' + std::to_string(entry.inode) + ':' + std::to_string(entry.size) + ':' +
           std::to_string(entry.mtimeNs) + ':' + std::to_string(made);
}

// The path of an entry whose file is still the one the entry names.
std::string pathStillTossed(std::string_view entry) {
    const std::size_t marks = entry.rfind(MARKS);
    if (marks == std::string_view::npos) return {};
    std::string path(entry.substr(0, marks));
    return !path.empty() && marksOf(path) == entry.substr(marks + 1) ? path : std::string();
}

}  // namespace

std::string tossGroupPath() { return platform::resolveName(configDirectory, TOSS_GROUP_NAME); }

std::string tossGroupListPath() { return platform::resolveName(configDirectory, TOSS_GROUP_LIST_NAME); }

std::string tossGroupEntry(const std::string& packetPath) { return packetPath + MARKS + marksOf(packetPath); }

bool writeTossGroupList(std::string_view group, const std::vector<std::string>& packets) {
    std::string text(group);
    text += END;
    for (const std::string& packet : packets) text.append(packet) += END;
    const std::string path = tossGroupListPath();
    const int handle = platform::openFile(
        path, platform::OPEN_WRITE | platform::OPEN_CREATE | platform::OPEN_TRUNCATE, platform::MODE_SHARED);
    bool written = handle >= 0 && platform::writeAt(handle, 0, text.data(), text.size());
    if (handle >= 0 && platform::closeFile(handle) != 0) written = false;
    if (written) return true;
    logWriteFailure();
    logEntry("ERROR: Cannot write to file " + path, LOG_ALWAYS, 0);
    return false;
}

bool deleteTossGroupPackets(const std::vector<std::string>& packets) {
    bool deleted = true;
    for (const std::string& entry : packets)
        if (const std::string path = pathStillTossed(entry); !path.empty() && !deleteIfThere(path)) deleted = false;
    // The list goes only once the packets' deletion is on disk: until then
    // a power cut could bring one back to be tossed again.
    return deleted && makeWritesDurable() && deleteIfThere(tossGroupListPath());
}

bool tossGroupLeft() {
    return platform::fileExists(tossGroupPath()) || platform::fileExists(tossGroupListPath());
}

bool finishStoppedTossGroup() {
    std::string group;
    const std::vector<std::string> packets = readTossGroupList(group);
    // A list whose group file is still there belongs to a group that did
    // not commit: its packets are tossed again.
    const bool committed = unitFilePath(group) == tossGroupPath() && !inboundPacketLeft(group);
    if (committed && !deleteTossGroupPackets(packets)) return false;
    return deleteIfThere(tossGroupListPath()) && deleteIfThere(tossGroupPath());
}
