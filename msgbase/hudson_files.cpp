/*
 * Finds, opens and locks the files of a Hudson message base and keeps its counters right while
 * other programs change them too. A HudsonBase carries three copies of the counters: as last seen
 * on disk, as committed, and as being worked on. readMsgInfo fills them, and writeMsgInfo merges
 * the committed changes into what the file holds by then. lockHudsonBase and unlockHudsonBase
 * enclose an update and share the lock handle and the note whether the byte is held. The helpers
 * for scan lists and last-read records work without that state.
 */
#include "msgbase/hudson_files.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/locks.h"
#include "platform/names.h"
#include "platform/process.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/log.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

// Tried every 100 ms, this allows roughly 150 attempts.
constexpr std::int64_t LOCK_WAIT_MS = 15000;
// Between two tries for a lock that another program holds.
constexpr unsigned LOCK_RETRY_MS = 100;
constexpr std::string_view UNLOCK_REQUEST = "MBUNLOCK.NOW";
constexpr std::size_t HEADERS_PER_READ = 104;

// Worked out as int and then clamped, so a counter stops at its limits instead of wrapping: 3 less
// 5 is 0, and 65535 plus 1 stays 65535.
std::uint16_t addCount(std::uint16_t value, int change) {
    return static_cast<std::uint16_t>(std::clamp(int(value) + change, 0, 0xFFFF));
}

// LowMsg of two sides that both changed it: the lower of those in use.
std::uint16_t lowerInUse(std::uint16_t a, std::uint16_t b) {
    // 0 means that no message is in use, so it must not win as the lower number: 0 and 40 give 40,
    // 7 and 40 give 7.
    if (a == 0) return b;
    if (b == 0) return a;
    return std::min(a, b);
}

// highMsg is raised before the test for deleted messages, so a deleted message still holds the top
// number, while it counts neither for lowMsg nor for the totals. Boards run from 1, the array from
// 0. An active message 12 in board 3 adds one to activeMsgs[2].
void countHeader(HudsonMsgInfo& info, const HudsonMsgHeader& header) {
    if (header.msgNum <= 0) return;
    auto number = static_cast<std::uint16_t>(header.msgNum);
    info.highMsg = std::max(info.highMsg, number);
    if ((header.msgAttr & HMSG_DELETED) || header.board < 1 || header.board > HUDSON_BOARDS) return;
    info.lowMsg = lowerInUse(info.lowMsg, number);
    info.totalActive = addCount(info.totalActive, 1);
    info.activeMsgs[header.board - 1] = addCount(info.activeMsgs[header.board - 1], 1);
}

// The directory stamp of MBUNLOCK.NOW, 0 when it is absent.
std::int64_t unlockRequestStamp() {
    platform::DirEntry entry;
    if (!platform::statEntry(hudsonPath(UNLOCK_REQUEST), entry)) return 0;
    if (entry.attributes & (platform::ATTR_DIRECTORY | platform::ATTR_SYSTEM)) return 0;
    return entry.mtimeNs;
}

// Errorlevel 0 lets the run go on; the caller learns of the failure from the 1.
int lockFailed(HudsonBase& base) {
    logEntry("Can't lock the message base for update", LOG_ALWAYS, 0);
    base.lockHandle.close();
    return 1;
}

// Tries again while another program holds the byte, for at most 15 seconds.
platform::LockResult waitForLock(HudsonBase& base) {
    // The request file is touched once before the wait, as a sign to a program that holds the
    // base.
    screenPrint("Retrying to lock the message base\n\n");
    touchUnlockRequest(base);
    std::int64_t start = platform::monotonicMs();
    platform::LockResult result = platform::LockResult::Busy;
    // Any result other than Busy ends the loop, an error included. Busy is returned only when the
    // time is up.
    while (result == platform::LockResult::Busy && platform::monotonicMs() - start < LOCK_WAIT_MS) {
        platform::sleepMs(LOCK_RETRY_MS);
        result = platform::tryLockRange(base.lockHandle.get(), HUDSON_LOCK_OFFSET, 1);
    }
    return result;
}

}  // namespace

// The cache lies inside the header's own bytes. It is copied with memcpy because nothing
// guarantees alignment at that offset.
void storeSortCache(HudsonMsgHeader& header, HudsonSortCache cache) {
    cache.check = cache.subjectKey ^ cache.messageTime ^ cache.arrivalTime ^ HUDSON_SORT_CACHE_CONSTANT;
    std::memcpy(reinterpret_cast<char*>(&header) + HUDSON_SORT_CACHE_OFFSET, &cache, sizeof cache);
}

// The cache is filled even when the check fails, so its values may be used only after true. A
// change to just one of the three fields always breaks the XOR.
bool readSortCache(const HudsonMsgHeader& header, HudsonSortCache& cache) {
    std::memcpy(&cache, reinterpret_cast<const char*>(&header) + HUDSON_SORT_CACHE_OFFSET, sizeof cache);
    return cache.check == (cache.subjectKey ^ cache.messageTime ^ cache.arrivalTime ^ HUDSON_SORT_CACHE_CONSTANT);
}

bool sameMsgInfo(const HudsonMsgInfo& a, const HudsonMsgInfo& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A three-way merge: start is the state both sides began from. Counts are merged as differences,
// so neither side's work is lost: start 10, ours 12 and theirs 15 give 17.
HudsonMsgInfo mergeInfoChanges(const HudsonMsgInfo& start, const HudsonMsgInfo& ours, const HudsonMsgInfo& theirs) {
    HudsonMsgInfo result = theirs;
    // The top number never drops below theirs: start 50, ours 40 and theirs 50 give 50.
    if (ours.highMsg != start.highMsg) result.highMsg = std::max(ours.highMsg, theirs.highMsg);
    // When only our side changed the lowest number, ours is taken even if it is higher, as after
    // the first messages were deleted.
    if (ours.lowMsg != start.lowMsg)
        result.lowMsg = theirs.lowMsg == start.lowMsg ? ours.lowMsg : lowerInUse(ours.lowMsg, theirs.lowMsg);
    result.totalActive = addCount(theirs.totalActive, int(ours.totalActive) - int(start.totalActive));
    for (int b = 0; b < HUDSON_BOARDS; ++b)
        result.activeMsgs[b] = addCount(theirs.activeMsgs[b], int(ours.activeMsgs[b]) - int(start.activeMsgs[b]));
    return result;
}

// The other object gives up its handle, so it is closed only once. Without the self test, a move
// onto itself would close the handle it is to keep.
HudsonFile& HudsonFile::operator=(HudsonFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

// Setting -1 makes a second close harmless, which unlockHudsonBase relies on after a failed lock.
void HudsonFile::close() {
    if (handle_ >= 0) closeFile(handle_);
    handle_ = -1;
}

bool hudsonSharing() { return (config.msgBaseOptions & MB_SHARING) != 0; }

std::string hudsonDirectory() { return makePath("", fieldText(config.messageBasePath), ""); }

std::string hudsonPath(std::string_view fileName) { return platform::resolveName(hudsonDirectory(), fileName); }

// With sharing on, MSGHDR becomes MSGHDR.ZVL for realBase 0 and MSGHDR.BBS otherwise. With sharing
// off it is .BBS in both cases.
std::string hudsonFileName(std::string_view name, int realBase) {
    std::string fileName(name);
    fileName += hudsonSharing() && realBase == 0 ? ".ZVL" : ".BBS";
    return hudsonPath(fileName);
}

// Looks at the .BBS files whether sharing is on or not. One file out of the five is enough for the
// base to count as present.
bool hudsonBaseAbsent() {
    constexpr std::string_view BASE_FILES[] = {"MSGHDR", "MSGIDX", "MSGTOIDX", "MSGTXT", "MSGINFO"};
    return std::none_of(std::begin(BASE_FILES), std::end(BASE_FILES),
                        [](std::string_view name) { return platform::fileExists(hudsonFileName(name, 1)); });
}

// Creates a missing file. A test with hudsonBaseAbsent must therefore come before lockHudsonBase
// or readMsgInfo, which may create MSGINFO.BBS.
int openHudsonFile(const std::string& path) {
    return openFile(path, platform::OPEN_READWRITE | platform::OPEN_CREATE | platform::DENY_NONE,
                    platform::MODE_SHARED);
}

// A failed read may have filled part of the record, so it is reset to zeros.
bool readInfoAt(int handle, HudsonMsgInfo& info) {
    if (platform::readAt(handle, 0, &info, sizeof info)) return true;
    info = HudsonMsgInfo{};
    return false;
}

bool writeInfoAt(int handle, const HudsonMsgInfo& info) { return platform::writeAt(handle, 0, &info, sizeof info); }

// Marks one header as deleted in both indexes. Entries that already hold the mark are not written
// again, so the call can be repeated after an interruption. The name goes first; if that write
// fails, the number is left alone.
bool writeDeletedIndexEntries(int indexFile, int toIndexFile, std::int64_t headerIndex) {
    HudsonMsgToIndex deletedTo{};
    setPascalText(deletedTo.whoTo, HUDSON_DELETED_TO);
    // The length byte of the Pascal string plus its text. The rest of the name field is neither
    // compared nor changed.
    const std::size_t toBytes = 1 + HUDSON_DELETED_TO.size();
    const std::int64_t toAt = headerIndex * std::int64_t{sizeof(HudsonMsgToIndex)};
    HudsonMsgToIndex to{};
    const bool toInStep = platform::readAt(toIndexFile, toAt, to.whoTo, toBytes) &&
                          std::memcmp(to.whoTo, deletedTo.whoTo, toBytes) == 0;
    if (!toInStep && !platform::writeAt(toIndexFile, toAt, deletedTo.whoTo, toBytes)) return false;
    const std::int16_t deletedNumber = -1;
    const std::int64_t indexAt = headerIndex * std::int64_t{sizeof(HudsonMsgIndex)};
    std::int16_t number = 0;
    const bool indexInStep = platform::readAt(indexFile, indexAt, &number, sizeof number) && number == deletedNumber;
    return indexInStep || platform::writeAt(indexFile, indexAt, &deletedNumber, sizeof deletedNumber);
}

// A header file that is missing or cannot be opened gives all zeros, just as an empty one does.
HudsonMsgInfo countersFromHeaders(const std::string& headerPath) {
    HudsonMsgInfo info{};
    if (!platform::fileExists(headerPath)) return info;
    HudsonFile file(openFile(headerPath, platform::OPEN_READ | platform::DENY_NONE, platform::MODE_SHARED));
    if (!file) return info;
    std::vector<HudsonMsgHeader> headers(HEADERS_PER_READ);
    long got = 0;
    while ((got = platform::readFile(file.get(), headers.data(), headers.size() * sizeof(HudsonMsgHeader))) > 0) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(HudsonMsgHeader); ++i)
            countHeader(info, headers[i]);
    }
    return info;
}

// onDisk keeps what the file really held, zeros if it was unreadable, while counters may hold the
// rebuilt values. That difference makes the next writeMsgInfo store them: onDisk 0, rebuilt 120
// and a file still at 0 give 120.
void readCountersAt(int handle, int realBase, HudsonMsgInfo& onDisk, HudsonMsgInfo& counters) {
    bool whole = handle >= 0 && readInfoAt(handle, onDisk);
    if (!whole) onDisk = HudsonMsgInfo{};
    counters = onDisk;
    if (whole) return;
    HudsonMsgInfo rebuilt = countersFromHeaders(hudsonFileName("MSGHDR", realBase));
    // No header has a usable number, as in a new base, so zeros are right and nothing is logged.
    if (rebuilt.highMsg == 0) return;
    logEntry("Message base counters missing or damaged, rebuilt from the headers", LOG_ALWAYS, 0);
    counters = rebuilt;
}

void readMsgInfo(HudsonBase& base, int realBase) {
    HudsonFile file(openHudsonFile(hudsonFileName("MSGINFO", realBase)));
    readCountersAt(file.get(), realBase, base.infoOnDisk, base.info);
    base.infoCommitted = base.info;
}

void writeMsgInfo(HudsonBase& base, int realBase) {
    HudsonFile file(openHudsonFile(hudsonFileName("MSGINFO", realBase)));
    HudsonMsgInfo now{};
    bool ok = static_cast<bool>(file);
    if (ok) {
        readInfoAt(file.get(), now);
        // Only committed changes reach the file. With 10 seen on disk, 12 committed, 13 in work
        // and 15 in the file now, 17 is stored and the working count becomes 18.
        HudsonMsgInfo stored = mergeInfoChanges(base.infoOnDisk, base.infoCommitted, now);
        ok = writeInfoAt(file.get(), stored) && platform::syncFile(file.get());
        // The copies in memory move on only after the write and the sync succeeded; otherwise they
        // still describe the old state.
        if (ok) {
            base.info = mergeInfoChanges(base.infoCommitted, base.info, stored);
            base.infoCommitted = stored;
            base.infoOnDisk = stored;
        }
    }
    if (!ok) logEntry("Can't open file MsgInfo.BBS for output", LOG_ALWAYS, 1);
}

// Returns 0 when the caller may go on and 1 when it may not. A 0 does not prove that the byte is
// held: without sharing, or where range locks are unsupported, the work goes on unlocked, and
// lockByteHeld tells the difference.
int lockHudsonBase(HudsonBase& base, HudsonLockUse use) {
    base.lockByteHeld = false;
    base.lockHandle = HudsonFile(openHudsonFile(hudsonPath("MSGINFO.BBS")));
    if (!base.lockHandle) {
        logEntry("Can't open file MsgInfo.BBS for output", LOG_ALWAYS, 0);
        return 1;
    }
    if (!hudsonSharing() && use == HudsonLockUse::WhenSharing) return 0;
    // Called for its side effect: it notes the current stamp, so only requests made from now on
    // count as new.
    unlockRequestSeen(base);
    platform::LockResult result = platform::tryLockRange(base.lockHandle.get(), HUDSON_LOCK_OFFSET, 1);
    if (result == platform::LockResult::Busy) result = waitForLock(base);
    switch (result) {
        case platform::LockResult::Held: base.lockByteHeld = true; return 0;
        case platform::LockResult::Unsupported: return 0;  // no byte-range locks here: go on unlocked
        case platform::LockResult::Busy:
        case platform::LockResult::Error: break;
    }
    return lockFailed(base);
}

// The byte is released while the handle is still open, and only if it was really taken.
void unlockHudsonBase(HudsonBase& base) {
    if (base.lockByteHeld) platform::unlockRange(base.lockHandle.get(), HUDSON_LOCK_OFFSET, 1);
    base.lockByteHeld = false;
    base.lockHandle.close();
}

// Reports each new stamp once: with 100 remembered and 200 on disk it returns 1, and 0 on the next
// call. A request file that has gone is no request.
int unlockRequestSeen(HudsonBase& base) {
    if (!hudsonSharing()) return 0;
    std::int64_t stamp = unlockRequestStamp();
    int seen = stamp != 0 && stamp != base.unlockStamp ? 1 : 0;
    base.unlockStamp = stamp;
    return seen;
}

void touchUnlockRequest(HudsonBase& base) {
    if (!hudsonSharing()) return;
    platform::touchFile(hudsonPath(UNLOCK_REQUEST), platform::MODE_SHARED);
    // Remembers the stamp of our own touch, which would otherwise look like a request from another
    // program.
    unlockRequestSeen(base);
}

std::string scanListDirectory() {
    std::string quick = platform::getEnvironment("QUICK").value_or("");
    return quick.empty() ? hudsonDirectory() : makePath("", quick, "");
}

std::string scanListPath(std::string_view listName) { return platform::resolveName(scanListDirectory(), listName); }

// An odd byte at the end is dropped: 7 bytes give 3 entries.
std::vector<std::uint16_t> scanListEntries(std::string_view contents) {
    std::vector<std::uint16_t> headerIndexes(contents.size() / sizeof(std::uint16_t));
    if (!headerIndexes.empty())
        std::memcpy(headerIndexes.data(), contents.data(), headerIndexes.size() * sizeof(std::uint16_t));
    return headerIndexes;
}

// A missing list and an unreadable one both return false with headerIndexes empty.
bool readScanList(std::string_view listName, std::vector<std::uint16_t>& headerIndexes) {
    headerIndexes.clear();
    std::string path = scanListPath(listName);
    if (!platform::fileExists(path)) return false;
    std::string contents;
    if (!platform::readWholeFile(path, contents)) return false;
    headerIndexes = scanListEntries(contents);
    return true;
}

bool appendToScanList(std::string_view listName, std::uint16_t headerIndex) {
    HudsonFile file(openFile(scanListPath(listName),
                             platform::OPEN_WRITE | platform::OPEN_APPEND | platform::OPEN_CREATE | platform::DENY_WRITE,
                             platform::MODE_SHARED));
    return file && platform::writeFile(file.get(), &headerIndex, sizeof headerIndex) >= 0;
}

// No file, or an empty one, means no users and is a success. Content shorter than one record is a
// failure, while a cut record after whole ones is passed over.
bool readHudsonLastRead(const std::string& path, std::vector<HudsonLastRead>& records) {
    records.clear();
    if (!platform::fileExists(path)) return true;
    std::string contents;
    if (!platform::readWholeFile(path, contents)) return false;
    if (!contents.empty() && contents.size() < sizeof(HudsonLastRead)) return false;
    records.resize(contents.size() / sizeof(HudsonLastRead));
    if (!records.empty()) std::memcpy(records.data(), contents.data(), records.size() * sizeof(HudsonLastRead));
    return true;
}
