#include "msgbase/dupe_journal.h"

#include <cstring>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/log.h"
#include "shared/packet_commit.h"
#include "shared/services.h"

namespace {

// A journal entry: the bucket and the key stored in it, little-endian u32 each.
constexpr std::size_t ENTRY_SIZE = 8;
// The entry that begins the keys of one commit: in place of the bucket, then
// the length of the tag of the unit committed (0 for none), the tag
// following, padded with NULs to whole entries.
constexpr std::uint32_t COMMIT_MARK = 0xFFFFFFFF;

std::size_t paddedLength(std::size_t length) { return (length + ENTRY_SIZE - 1) / ENTRY_SIZE * ENTRY_SIZE; }

std::string commitBytes(const std::vector<std::uint32_t>& entries, std::string_view unit) {
    const std::uint32_t mark[2] = {COMMIT_MARK, static_cast<std::uint32_t>(unit.size())};
    std::string bytes(reinterpret_cast<const char*>(mark), sizeof mark);
    bytes.append(unit).resize(sizeof mark + paddedLength(unit.size()), '\0');
    bytes.append(reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(std::uint32_t));
    return bytes;
}

// Walks the journal's text: unit(tag) at the start of each commit, key(bucket,
// key) for each of its keys.
void walkJournal(const std::string& journal, const std::function<void(std::string_view tag)>& unit,
                 const std::function<void(std::uint32_t bucket, std::uint32_t key)>& key) {
    for (std::size_t at = 0; at + ENTRY_SIZE <= journal.size(); at += ENTRY_SIZE) {
        std::uint32_t entry[2];
        std::memcpy(entry, journal.data() + at, sizeof entry);
        if (entry[0] == COMMIT_MARK) {
            unit(std::string_view(journal).substr(at + ENTRY_SIZE, entry[1]));
            at += paddedLength(entry[1]);
        } else {
            key(entry[0], entry[1]);
        }
    }
}

// The committed keys of the journal's text (see readCommittedDupeKeys).
void takeCommittedKeys(const std::string& journal,
                       const std::function<void(std::uint32_t bucket, std::uint32_t key)>& take) {
    bool unitLeft = false;
    walkJournal(
        journal, [&unitLeft](std::string_view tag) { unitLeft = inboundPacketLeft(tag); },
        [&](std::uint32_t bucket, std::uint32_t key) {
            if (!unitLeft) take(bucket, key);
        });
}

}  // namespace

std::string dupeJournalPath() { return platform::resolveName(configDirectory, DUPE_JOURNAL_NAME); }

bool appendDupeJournal(const std::vector<std::uint32_t>& entries, std::string_view unit) {
    const std::string bytes = commitBytes(entries, unit);
    const unsigned flags = platform::OPEN_WRITE | platform::OPEN_CREATE | platform::OPEN_APPEND | platform::DENY_NONE;
    int handle = openFile(dupeJournalPath(), flags, platform::MODE_SHARED);
    if (handle < 0) return false;
    bool ok = platform::writeFile(handle, bytes.data(), bytes.size()) >= 0;
    if (ok && !(config.msgBaseOptions & MB_QUICK_TOSS)) ok = platform::syncFile(handle);
    return closeFile(handle) == 0 && ok;
}

void readCommittedDupeKeys(const std::function<void(std::uint32_t bucket, std::uint32_t key)>& take) {
    std::string journal;
    if (platform::readWholeFile(dupeJournalPath(), journal)) takeCommittedKeys(journal, take);
}

bool settleDupeJournal() {
    std::string journal;
    if (!platform::readWholeFile(dupeJournalPath(), journal)) return true;
    bool namesUnit = false;
    walkJournal(
        journal, [&namesUnit](std::string_view tag) { namesUnit = namesUnit || !tag.empty(); },
        [](std::uint32_t, std::uint32_t) {});
    if (!namesUnit) return true;
    std::vector<std::uint32_t> entries;
    takeCommittedKeys(journal, [&entries](std::uint32_t bucket, std::uint32_t key) {
        entries.push_back(bucket);
        entries.push_back(key);
    });
    const std::string bytes = commitBytes(entries, {});
    if (platform::writeFileAtomically(dupeJournalPath(), bytes.data(), bytes.size())) return true;
    logEntry("Can't write to dup file", LOG_ALWAYS, 0);
    return false;
}
