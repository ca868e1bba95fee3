#include "shared/packet_commit.h"

#include <charconv>
#include <utility>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/files.h"
#include "shared/log.h"
#include "shared/services.h"

namespace {

// Between the path and the file's marks; no packet path holds it.
constexpr char MARKS = '\x01';
// Between the path and a record's place and bits.
constexpr char RECORD = '\x02';
constexpr char HEX_DIGITS[] = "0123456789abcdef";

// The marks of the file at path; false when it cannot be looked at. Not its
// change time: a chmod, a chown or a new hard link moves that, and the file
// is still the one noted. But whether it is read-only: a file that could not
// be deleted is given up by making it read-only (Import's netmail), which
// must end its unit as its deletion would.
bool marksOf(const std::string& path, std::string& marks) {
    platform::DirEntry entry;
    std::int64_t made = 0;
    if (!platform::statEntry(path, entry) || !platform::birthTimeNs(path, made)) return false;
    marks = std::to_string(entry.device) + ':' + std::to_string(entry.inode) + ':' + std::to_string(entry.size) + ':' +
            std::to_string(entry.mtimeNs) + ':' + std::to_string(made) +
            ((entry.attributes & platform::ATTR_READONLY) ? ":r" : ":w");
    return true;
}

std::string hexOf(std::string_view bytes) {
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += HEX_DIGITS[byte >> 4];
        hex += HEX_DIGITS[byte & 0xF];
    }
    return hex;
}

bool bytesOfHex(std::string_view hex, std::string& bytes) {
    if (hex.size() % 2 != 0) return false;
    bytes.clear();
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(hex.data() + at, hex.data() + at + 2, value, 16);
        if (error != std::errc() || end != hex.data() + at + 2) return false;
        bytes += static_cast<char>(value);
    }
    return true;
}

// A record's tag: the path, then "offset:bits:mask", the bits and the mask
// in hexadecimal.
struct RecordPlace {
    std::string path;
    std::int64_t offset = 0;
    std::string bits, mask;
};

bool readRecordTag(std::string_view tag, RecordPlace& record) {
    const std::size_t separator = tag.rfind(RECORD);
    if (separator == std::string_view::npos) return false;
    record.path = std::string(tag.substr(0, separator));
    const std::string_view place = tag.substr(separator + 1);
    const auto [end, error] = std::from_chars(place.data(), place.data() + place.size(), record.offset);
    const std::string_view rest = place.substr(static_cast<std::size_t>(end - place.data()));
    const std::size_t colon = rest.find(':', 1);
    return error == std::errc() && !rest.empty() && rest[0] == ':' && colon != std::string_view::npos &&
           bytesOfHex(rest.substr(1, colon - 1), record.bits) && bytesOfHex(rest.substr(colon + 1), record.mask) &&
           record.bits.size() == record.mask.size();
}

// A record that cannot be read is not left: the file that held it changed.
bool recordLeft(std::string_view tag) {
    RecordPlace place;
    if (!readRecordTag(tag, place)) return false;
    const int handle = platform::openFile(place.path, platform::OPEN_READ);
    if (handle < 0) return false;
    std::string record(place.bits.size(), '\0');
    const bool read = platform::readAt(handle, place.offset, record.data(), record.size());
    platform::closeFile(handle);
    if (!read) return false;
    for (std::size_t i = 0; i < record.size(); ++i)
        if ((record[i] & place.mask[i]) != place.bits[i]) return false;
    return true;
}

}  // namespace

std::string recordUnitTag(const std::string& path, std::int64_t offset, std::string_view bytes,
                          std::string_view mask) {
    std::string bits(bytes.substr(0, mask.size()));
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<char>(bits[i] & mask[i]);
    return path + RECORD + std::to_string(offset) + ':' + hexOf(bits) + ':' + hexOf(mask.substr(0, bits.size()));
}

std::string inboundPacketTag(const std::string& path) {
    std::string marks;
    return marksOf(path, marks) ? path + MARKS + marks : path;
}

std::string unitFilePath(std::string_view tag) { return std::string(tag.substr(0, tag.rfind(MARKS))); }

std::string makeUnitFile(const std::string& path) {
    if (!platform::touchFile(path, platform::MODE_SHARED)) {
        logEntry("Can't create " + path + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
        return {};
    }
    if (makeWritesDurable()) return inboundPacketTag(path);
    deleteFile(path);
    return {};
}

bool inboundPacketLeft(std::string_view tag) {
    if (tag.empty()) return false;
    if (tag.find(RECORD) != std::string_view::npos) return recordLeft(tag);
    const std::size_t marks = tag.rfind(MARKS);
    const std::string path = unitFilePath(tag);
    if (marks == std::string_view::npos) return platform::fileExists(path);
    std::string now;
    return marksOf(path, now) && now == tag.substr(marks + 1);
}

bool unitRecord(std::string_view tag, std::string& path, std::int64_t& offset) {
    RecordPlace place;
    if (!readRecordTag(tag, place)) return false;
    path = std::move(place.path);
    offset = place.offset;
    return true;
}

bool repeatsCommittedTag(std::string_view committed, std::string_view unit) {
    return !unit.empty() && committed == unit;
}
