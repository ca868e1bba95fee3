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

// The path of an entry whose file is still the one the entry names.
std::string pathStillTossed(std::string_view entry) {
    std::string path = unitFilePath(entry);
    return path.size() < entry.size() && inboundPacketLeft(entry) ? path : std::string();
}

}  // namespace

std::string tossGroupPath() { return platform::resolveName(configDirectory, TOSS_GROUP_NAME); }

std::string tossGroupListPath() { return platform::resolveName(configDirectory, TOSS_GROUP_LIST_NAME); }

std::string tossGroupEntry(const std::string& packetPath) { return inboundPacketTag(packetPath); }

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
    const std::string groupFile = tossGroupPath(), list = tossGroupListPath();
    // The group file goes at the commit point: while it is there the group
    // did not commit, whatever its marks say now (a chmod, a chown or a new
    // link moves its change time, a copy all of them). Only a list of this
    // group file, which is gone, tells of a commit.
    if (unitFilePath(group) == groupFile && !platform::fileExists(groupFile)) {
        logEntry("A stopped toss committed its group: its packets left are deleted", LOG_ALWAYS, 0);
        return deleteTossGroupPackets(packets);
    }
    logEntry("A stopped toss did not commit its group: its packets are tossed again", LOG_ALWAYS, 0);
    // The list goes first, and on disk: left alone, it would read as a commit.
    return deleteIfThere(list) && makeWritesDurable() && deleteIfThere(groupFile);
}
