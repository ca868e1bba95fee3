#include "mailproc/dupe_base.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/dupe_journal.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/crc32.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/message_buffer.h"
#include "shared/packet_commit.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr char DUPE_SIGNATURE[] = "Zarvo Dup File rev. 1.0\x1A";
// The largest size "Dup recs (x1024)" can hold.
constexpr std::uint32_t DUPE_MAX_SIZE = 0xFFFF;
constexpr std::string_view MSGID_TAG = "\x01MSGID: ";
constexpr std::string_view ORIGIN_TAG = " * Origin: ";

// An index into each bucket.
using BucketIndexes = std::array<std::uint32_t, DUPE_BUCKETS>;

struct DupeState {
    DupeFile header{};
    std::vector<std::uint32_t> table;
    // For each bucket, how many of its keys hash to each of its filter
    // slots (up to 255, which then stays): a slot at 0 tells at once that
    // a key is not in the bucket, without a search of it.
    std::vector<std::uint8_t> filter;
    unsigned filterBits = 0;  // a bucket has 1 << filterBits filter slots
    BucketIndexes next{};          // current next-write index of each bucket
    BucketIndexes committed{};     // as of the last commit
    BucketIndexes beforePacket{};  // before the last commit's inbound packet
    std::string inboundPacket;     // the inbound packet of the last commit
    bool loaded = false;

    std::uint32_t capacity() const { return header.size * 4; }  // keys per bucket
    std::uint32_t* bucket(std::uint32_t b) { return table.data() + std::size_t{b} * capacity(); }
};

DupeState state;

bool detectionOn() { return (config.mailOptions & MAIL_DUPE_DETECTION) != 0; }

std::string dupeFilePath() { return platform::resolveName(configDirectory, DUPE_FILE_NAME); }

std::uint64_t fileLengthFor(std::uint64_t size) { return size * 4096 + sizeof(DupeFile); }

DupeFile freshHeader(std::uint32_t size) {
    DupeFile header{};
    std::memcpy(header.signature, DUPE_SIGNATURE, sizeof DUPE_SIGNATURE - 1);
    header.bucketCount = DUPE_BUCKETS;
    header.bucketCountAgain = DUPE_BUCKETS;
    header.size = size;
    header.fileLength = static_cast<std::uint32_t>(fileLengthFor(size));
    return header;
}

void logDamaged(std::string_view what) {
    logEntry("Dup file damaged (" + std::string(what) + ")", LOG_ALWAYS, 0);
}

// Reads and checks the fixed part of an open ZARVO32.DUP. A file that fails
// the checks is logged and given up.
bool readValidHeader(int handle, DupeFile& header) {
    std::int64_t length = platform::fileLength(handle);
    if (length < static_cast<std::int64_t>(sizeof header) || !platform::readAt(handle, 0, &header, sizeof header)) {
        logDamaged("short header, starting a new one");
        return false;
    }
    bool sane = header.bucketCount == DUPE_BUCKETS && header.bucketCountAgain == DUPE_BUCKETS &&
                header.size >= 1 && header.size <= DUPE_MAX_SIZE && header.fileLength == fileLengthFor(header.size);
    if (!sane || static_cast<std::uint64_t>(length) != header.fileLength) {
        logDamaged("wrong size, starting a new one");
        return false;
    }
    return true;
}

// Fills the table from a valid file built with `old.size`: each bucket keeps
// its first min(old, new) slots. A bucket whose next index lies outside the
// new bucket starts again at slot 0.
bool readTable(int handle, const DupeFile& old) {
    const std::uint32_t oldCapacity = old.size * 4;
    const std::uint32_t kept = std::min(oldCapacity, state.capacity());
    bool indexesDamaged = false;
    for (std::uint32_t b = 0; b < DUPE_BUCKETS; ++b) {
        std::int64_t offset = static_cast<std::int64_t>(sizeof old) + std::int64_t{b} * oldCapacity * 4;
        if (!platform::readAt(handle, offset, state.bucket(b), std::size_t{kept} * 4)) {
            logDamaged("read error, starting a new one");
            return false;
        }
        std::uint32_t index = old.nextIndex[b];
        indexesDamaged = indexesDamaged || index >= oldCapacity;
        state.next[b] = index < state.capacity() ? index : 0;
    }
    if (indexesDamaged) logDamaged("bucket index out of range, set to 0");
    return true;
}

std::uint32_t slotAfter(std::uint32_t slot) { return slot + 1 == state.capacity() ? 0 : slot + 1; }

constexpr std::uint8_t FILTER_FULL = 0xFF;

std::uint8_t& filterCount(std::uint32_t b, std::uint32_t key) {
    const std::uint32_t slot = (key * 0x9E3779B1u) >> (32 - state.filterBits);
    return state.filter[(std::size_t{b} << state.filterBits) + slot];
}

void countInFilter(std::uint32_t b, std::uint32_t key) {
    std::uint8_t& count = filterCount(b, key);
    if (count != FILTER_FULL) ++count;
}

void uncountInFilter(std::uint32_t b, std::uint32_t key) {
    std::uint8_t& count = filterCount(b, key);
    if (count != FILTER_FULL) --count;
}

// Four or more filter slots for each key of a bucket, up to 64 KB a bucket.
void sizeFilter() {
    constexpr unsigned MOST_FILTER_BITS = 16;
    state.filterBits = 1;
    while (state.filterBits < MOST_FILTER_BITS && (1u << state.filterBits) < 4 * state.capacity()) ++state.filterBits;
    state.filter.assign(std::size_t{DUPE_BUCKETS} << state.filterBits, 0);
}

// Counts every key of the table.
void countFilter() {
    std::fill(state.filter.begin(), state.filter.end(), 0);
    for (std::uint32_t b = 0; b < DUPE_BUCKETS; ++b)
        for (std::uint32_t slot = 0; slot < state.capacity(); ++slot) countInFilter(b, state.bucket(b)[slot]);
}

bool bucketHolds(std::uint32_t b, std::uint32_t key) {
    return filterCount(b, key) != 0 && findDword(state.bucket(b), key, state.capacity());
}

// Stores a key at the bucket's next write index and advances it.
void insertKey(std::uint32_t b, std::uint32_t key) {
    std::uint32_t& slot = state.bucket(b)[state.next[b]];
    uncountInFilter(b, slot);
    slot = key;
    countInFilter(b, key);
    state.next[b] = slotAfter(state.next[b]);
}

// Inserts the keys of the journal that the table lacks, in the order they
// were committed, except those of a unit of work that is not done (an
// inbound packet still there is tossed again). Entries naming no bucket are
// passed over.
void replayJournal() {
    readCommittedDupeKeys([](std::uint32_t bucket, std::uint32_t key) {
        if (bucket < DUPE_BUCKETS && !bucketHolds(bucket, key)) insertKey(bucket, key);
    });
}

// The keys inserted from the indexes from up to those to, as journal entries.
std::vector<std::uint32_t> entriesBetween(const BucketIndexes& from, const BucketIndexes& to) {
    std::vector<std::uint32_t> entries;
    for (std::uint32_t b = 0; b < DUPE_BUCKETS; ++b) {
        for (std::uint32_t slot = from[b]; slot != to[b]; slot = slotAfter(slot)) {
            entries.push_back(b);
            entries.push_back(state.bucket(b)[slot]);
        }
    }
    return entries;
}

// Appends the keys between the indexes as one commit of inboundPacket.
void journalKeys(const BucketIndexes& from, const BucketIndexes& to, std::string_view inboundPacket) {
    const std::vector<std::uint32_t> entries = entriesBetween(from, to);
    if (!entries.empty() && !appendDupeJournal(entries, inboundPacket)) logEntry("Can't write to dup file", LOG_ALWAYS, 0);
}

void startEmpty() {
    std::fill(state.table.begin(), state.table.end(), 0);
    state.next.fill(0);
}

std::string_view restOfText(const MessageBuffer& message, const char* from) {
    std::string_view text = message.text.view();
    return text.substr(static_cast<std::size_t>(from - text.data()));
}

std::string_view lineAt(std::string_view text) { return text.substr(0, findLineEnd(text)); }

// Reads an unsigned decimal number as "%hu" would: blanks first, then an
// optional sign and at least one digit.
bool scanNumber(std::string_view& text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\v' || text[at] == '\f')) ++at;
    if (at == text.size()) return false;
    if (text[at] == '+' || text[at] == '-') ++at;
    std::size_t digits = at;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == at) return false;
    text.remove_prefix(digits);
    return true;
}

bool scanLiteral(std::string_view& text, char literal) {
    if (text.empty() || text.front() != literal) return false;
    text.remove_prefix(1);
    return true;
}

// true when the text begins with zone:net/node.
bool readsAsAddress(std::string_view text) {
    return scanNumber(text) && scanLiteral(text, ':') && scanNumber(text) && scanLiteral(text, '/') &&
           scanNumber(text);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = asciiUpper(c);
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

std::uint32_t firstByte(const char* field, unsigned shift) {
    return std::uint32_t{static_cast<unsigned char>(field[0])} << shift;
}

struct MessageKey {
    std::uint32_t key = 0;
    std::uint32_t address = 0;
};

// Key and address of a message's MSGID line (the text after its tag).
MessageKey msgidKey(const MessageBuffer& message, std::string_view msgid) {
    MessageKey result;
    const std::string_view line = lineAt(msgid);
    if (!readsAsAddress(line)) {
        result.key = crc32UpperUntil(msgid, '\n');
        result.address = crc32UpperUntil(msgid, ' ');
        return result;
    }
    result.address = crc32UpperUntil(msgid, ' ');
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return result;
    std::string_view rest = msgid.substr(blank + 1);
    std::uint32_t serial = 0;
    std::size_t digits = 0;
    for (; digits < rest.size() && hexDigit(rest[digits]) >= 0; ++digits)
        serial = serial << 4 | static_cast<std::uint32_t>(hexDigit(rest[digits]));
    result.key = serial ^ firstByte(message.from, 24) ^ firstByte(message.to, 16) ^ firstByte(message.subject, 8);
    rest.remove_prefix(digits);
    if (!rest.empty() && static_cast<unsigned char>(rest.front()) > ' ') result.key ^= crc32UpperUntil(rest, '\n');
    return result;
}

// The address CRC of the origin line: the text from its last '(' up to ')'.
std::uint32_t originAddress(const MessageBuffer& message) {
    const char* origin = findLine(message.text.c_str(), ORIGIN_TAG);
    if (!origin) return 0;
    const char* open = findLastCharBefore(origin, '\r', '(');
    return open ? crc32UpperUntil(restOfText(message, open), ')') : 0;
}

MessageKey messageKey(const MessageBuffer& message) {
    MessageKey result;
    if (!(config.mailOptions & MAIL_IGNORE_MSGID)) {
        if (const char* line = findLine(message.text.c_str(), MSGID_TAG))
            result = msgidKey(message, restOfText(message, line + MSGID_TAG.size()));
    }
    if (result.address == 0) result.address = originAddress(message);
    if (result.key == 0) {
        result.key = crc32Upper(fieldText(message.from)) ^ crc32Upper(fieldText(message.to)) ^
                     crc32Upper(fieldText(message.subject)) ^ std::uint32_t{message.year} << 20 ^
                     std::uint32_t{message.month} << 16 ^ std::uint32_t{message.day} << 11 ^
                     std::uint32_t{message.hour} << 6 ^ message.minute;
    }
    return result;
}

// The handle of the duplicate database to read, or -1. A first run has
// none: the run starts an empty one and saves it at its end.
int openDupeFile() {
    const std::string path = dupeFilePath();
    if (!platform::fileExists(path)) {
        logEntry("Creating new duplicate database " + path, LOG_ALWAYS, 0);
        return -1;
    }
    return openFile(path, platform::OPEN_READ | platform::DENY_NONE, platform::MODE_SHARED);
}

}  // namespace

void loadDupeBase() {
    if (!detectionOn()) return;
    const std::uint32_t size = std::max<std::uint32_t>(config.dupRecords, DUPE_MIN_SIZE);
    int handle = openDupeFile();
    DupeFile old{};
    const bool valid = handle >= 0 && readValidHeader(handle, old);

    state.header = freshHeader(size);
    try {
        state.table.assign(std::size_t{size} * 1024, 0);
        sizeFilter();
    } catch (const std::bad_alloc&) {
        if (handle >= 0) closeFile(handle);
        state.table = {};
        state.filter = {};
        config.mailOptions &= static_cast<std::uint16_t>(~MAIL_DUPE_DETECTION);
        logEntry("Can't allocate dupbuffer space", LOG_ALWAYS, 2);
        return;
    }
    state.next.fill(0);
    if (valid && !readTable(handle, old)) startEmpty();
    if (handle >= 0) closeFile(handle);
    countFilter();
    replayJournal();
    state.committed = state.beforePacket = state.next;
    state.inboundPacket.clear();
    state.loaded = true;
}

int isDuplicate(const MessageBuffer& message, std::uint32_t areaTagCrc) {
    if (!state.loaded || !detectionOn()) return 0;
    const MessageKey key = messageKey(message);
    const std::uint32_t b = key.key & 0xFF;
    const std::uint32_t final = key.key ^ key.address ^ areaTagCrc;
    if (bucketHolds(b, final)) return 1;
    insertKey(b, final);
    return 0;
}

void commitDupes(std::string_view inboundPacket) {
    if (!state.loaded) return;
    journalKeys(state.committed, state.next, inboundPacket);
    state.beforePacket = state.committed;
    state.inboundPacket = inboundPacket;
    state.committed = state.next;
}

void beginDupeUnit(std::string_view unit) {
    if (!state.loaded || !repeatsCommittedTag(state.inboundPacket, unit)) return;
    journalKeys(state.beforePacket, state.committed, {});
    state.beforePacket = state.committed;
    state.inboundPacket.clear();
}

void saveDupeBase() {
    if (!state.loaded) return;
    state.loaded = false;
    // The keys of an inbound packet that was not deleted go with the others.
    if (inboundPacketLeft(state.inboundPacket)) state.committed = state.beforePacket;
    const std::uint32_t capacity = state.capacity();
    for (std::uint32_t b = 0; b < DUPE_BUCKETS; ++b) {
        const std::uint32_t c = state.committed[b], d = state.next[b];
        std::uint32_t* slots = state.bucket(b);
        if (c < d) {
            std::fill(slots + c, slots + d, 0);
        } else if (c > d) {
            std::fill(slots, slots + d, 0);
            std::fill(slots + c, slots + capacity, 0);
        }
        state.header.nextIndex[b] = c;
    }
    state.next = state.committed;
    bool written = platform::writeFileAtomically(
        dupeFilePath(),
        {{&state.header, sizeof state.header}, {state.table.data(), state.table.size() * sizeof(std::uint32_t)}},
        platform::MODE_SHARED);
    state.table = {};
    state.filter = {};
    if (written)
        platform::removeFile(dupeJournalPath());
    else
        logEntry("Can't write to dup file", LOG_ALWAYS, 0);
}

bool findDword(const std::uint32_t* array, std::uint32_t value, std::size_t count) {
    // Whole blocks are compared without a way out in between, which the
    // compiler does many keys at a time: each message searches a full bucket.
    constexpr std::size_t BLOCK = 64;
    std::size_t at = 0;
    for (; at + BLOCK <= count; at += BLOCK) {
        bool found = false;
        for (std::size_t i = 0; i < BLOCK; ++i) found |= array[at + i] == value;
        if (found) return true;
    }
    return std::find(array + at, array + count, value) != array + count;
}
