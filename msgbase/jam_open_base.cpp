/*
 * Keeps a JAM base open between appends and adds batches of messages to it. openFiles opens the
 * four files, lock takes byte 0 and makes sure that files and header are current, and unlock
 * raises ModCounter before letting go. JamPendingMessages collects messages in memory with offsets
 * relative to the batch; appendTo turns these into file offsets and writes the batch behind the
 * lengths taken by measure. If a write fails, restore cuts the files back to those lengths. Others
 * may append once the lock is gone, so measuring and appending belong under one lock.
 */
#include "msgbase/jam_open_base.h"

#include <algorithm>
#include <cstring>

#include "msgbase/jam_files.h"
#include "msgbase/jam_lock.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/crc32.h"
#include "shared/files.h"
#include "shared/log.h"
#include "shared/services.h"
#include "shared/text_field.h"

JamLocking jamLocking = JamLocking::Untried;

namespace {

constexpr std::int64_t BASE_HEADER_SIZE = sizeof(JamBaseHeader);
constexpr std::int64_t INDEX_RECORD_SIZE = sizeof(JamIndexRecord);
constexpr int REOPEN_TRIES = 3;

void logText(const std::string& text) { logEntry(text, LOG_ALWAYS, 0); }

bool fitsBelowLargestOffset(std::int64_t length, std::size_t added) {
    return length + static_cast<std::int64_t>(added) <= JAM_LARGEST_OFFSET;
}

}  // namespace

// --- The open base. ---

std::int64_t JamOpenBase::length(std::size_t file) const { return platform::fileLength(handle(file)); }

// The header file is closed last because its handle carries the lock. path and createMissing are
// left alone, as reopen needs them.
void JamOpenBase::close() {
    for (std::size_t file : {JDX, JDT, JLR, JHR}) {
        if (handles[file] >= 0) platform::closeFile(handles[file]);
        handles[file] = -1;
    }
    open = false;
    locked = false;
}

// A base is created whole or not at all: when one of its files cannot be
// opened, the files this call created go again, so that no half base is left
// that later opens would refuse; once they are open, an empty header file
// gets its header at once.
bool JamOpenBase::openFiles(const std::string& basePath, bool createMissingFiles) {
    close();
    if (!jamFinishInterruptedSwap(basePath, jamLocking)) {
        logText("JAM base " + basePath + " is being rebuilt by another program");
        return false;
    }
    // A base whose creation stopped halfway is completed even when the caller did not ask for
    // missing files.
    const bool create = createMissingFiles || jamCreationStopped(basePath);
    unsigned flags = platform::OPEN_READWRITE | platform::DENY_NONE | (create ? platform::OPEN_CREATE : 0);
    std::vector<std::string> created;
    for (std::size_t file = 0; file < JAM_EXTENSIONS.size(); ++file) {
        names[file] = jamFileName(basePath, JAM_EXTENSIONS[file]);
        // Asked before the open, which may create the file. Afterwards a new file could not be
        // told from an old one, and the cleanup below would delete files that hold messages.
        const bool existed = platform::fileExists(names[file]);
        handles[file] = openFileForJam(names[file], flags, platform::MODE_SHARED);
        if (handles[file] >= 0 && !existed) created.push_back(names[file]);
        if (handles[file] < 0 || !platform::fileIdentity(handles[file], identities[file])) {
            close();
            for (const std::string& name : created) platform::removeFile(name);
            return false;
        }
    }
    // Set before the header is dealt with, since lock and reopen use path and createMissing.
    path = basePath;
    createMissing = createMissingFiles;
    nextIndexPosition = 1;
    if (!(length(JHR) == 0 ? writeNewHeader() : readHeader(false))) {
        close();
        return false;
    }
    open = true;
    return true;
}

// Under the base's lock, as every writer of the header holds it.
bool JamOpenBase::writeNewHeader() {
    // lock itself writes the header, through readHeader(true). releaseLock is used in place of
    // unlock so that ModCounter is not raised.
    if (!lock()) return false;
    releaseLock();
    return true;
}

bool JamOpenBase::filesStillCurrent() const {
    for (std::size_t file = 0; file < JAM_EXTENSIONS.size(); ++file)
        if (!platform::sameFile(identities[file], names[file])) return false;
    return true;
}

// The header as the file holds it; an empty header file holds a new base,
// whose header is written with writeNew.
bool JamOpenBase::readHeader(bool writeNew) {
    std::int64_t headerLength = length(JHR);
    if (headerLength < 0) return false;
    if (headerLength == 0) {
        header = newJamBaseHeader();
        return !writeNew || platform::writeAt(handle(JHR), 0, &header, sizeof header);
    }
    // Read into a local first, so that a damaged file leaves header as it was. When the file is
    // shorter than a header, the missing bytes stay zero.
    JamBaseHeader read{};
    const std::size_t size = static_cast<std::size_t>(std::min(headerLength, BASE_HEADER_SIZE));
    if (!platform::readAt(handle(JHR), 0, &read, size)) return false;
    if (jamBaseHeaderDamaged(read, headerLength)) {
        logDamagedJamHeader(path);
        return false;
    }
    header = read;
    return true;
}

bool JamOpenBase::reopen() {
    const std::string basePath = path;
    return openFiles(basePath, createMissing);
}

void JamOpenBase::releaseLock() {
    if (locked) jamReleaseLock(handle(JHR));
    locked = false;
}

// On true, header is fresh from the file. The handles may by then belong to newly opened files, so
// lengths taken before the call are out of date. With Unlocked the same checks run and locked
// stays false.
bool JamOpenBase::lock() {
    for (int attempt = 0; attempt < REOPEN_TRIES; ++attempt) {
        switch (jamAcquireLock(handle(JHR), jamLocking)) {
            case JamLockResult::Held: locked = true; break;
            case JamLockResult::Unlocked: locked = false; break;
            case JamLockResult::Busy: logText("JAM base " + path + " is locked by another program"); return false;
            case JamLockResult::Refused: return false;
            case JamLockResult::Error:
                logText("Can't lock JAM base " + path + ": " + platform::lastErrorText());
                return false;
        }
        if (filesStillCurrent()) {
            if (readHeader(true)) return true;
            releaseLock();
            return false;
        }
        // Another program rebuilt the base since it was opened: its files
        // are the ones under the names now.
        releaseLock();
        if (!reopen()) return false;
    }
    logText("Can't lock JAM base " + path + ": its files keep being replaced");
    return false;
}

// Counts up from the header in the file, not from the member, and lets the lock go even when the
// update fails; header then keeps its former value.
bool JamOpenBase::unlock() {
    JamBaseHeader current{};
    bool ok = platform::readAt(handle(JHR), 0, &current, sizeof current);
    if (ok) {
        ++current.modCounter;
        ok = platform::writeAt(handle(JHR), 0, &current, sizeof current);
        if (ok) header = current;
    }
    releaseLock();
    return ok;
}

bool JamOpenBase::measure(JamBaseLengths& lengths) const {
    lengths.headerFile = length(JHR);
    lengths.textFile = length(JDT);
    lengths.indexFile = length(JDX);
    lengths.baseMsgNum = header.baseMsgNum;
    return lengths.headerFile >= 0 && lengths.textFile >= 0 && lengths.indexFile >= 0;
}

// Cuts the index first, so that no record is left pointing at headers or texts already cut off.
// The old base header is put back too, unless the file was shorter than one before the append.
bool JamOpenBase::restore(const JamBaseLengths& lengths, const JamBaseHeader& before) {
    bool ok = platform::setFileLength(handle(JDX), lengths.indexFile) &&
              platform::setFileLength(handle(JHR), lengths.headerFile) &&
              platform::setFileLength(handle(JDT), lengths.textFile);
    if (ok && lengths.headerFile >= BASE_HEADER_SIZE) {
        ok = platform::writeAt(handle(JHR), 0, &before, sizeof before);
        if (ok) header = before;
    }
    if (!ok) logText("Can't cut back JAM base " + path + ": " + platform::lastErrorText());
    return ok;
}

// --- Messages appended together. ---

void JamPendingMessages::add(MessageBuffer& message, bool isLocal) {
    JamMessageHeader header;
    jamBuildHeader(header, message, isLocal);
    jamMessageToSubfields(subfields_, header, message);
    const std::string_view text = message.text.view();
    // Relative to the batch, as the file's length is not known until write. After a first text of
    // 200 bytes, the second gets offset 200.
    header.txtOffset = static_cast<std::uint32_t>(texts_.size());
    header.txtLen = static_cast<std::uint32_t>(text.size());
    // Comes before the appends, while headers_.size() is still the place where this header will
    // start.
    entries_.push_back({headers_.size(), crc32Lower(fieldText(message.to))});
    headers_.append(reinterpret_cast<const char*>(&header), sizeof header);
    headers_.append(subfields_.data(), subfields_.size());
    texts_.append(text);
}

JamBaseLengths JamPendingMessages::lengthsAfter(const JamBaseLengths& before) const {
    JamBaseLengths after = before;
    after.headerFile += static_cast<std::int64_t>(headers_.size());
    after.textFile += static_cast<std::int64_t>(texts_.size());
    after.indexFile += static_cast<std::int64_t>(entries_.size() * INDEX_RECORD_SIZE);
    return after;
}

// The headers get their numbers and text offsets, the index records point
// at them; then every part is written at the end of its file.
bool JamPendingMessages::write(JamOpenBase& base, const JamBaseLengths& before, std::uint32_t firstNumber) {
    // Changes headers_ in place, so a batch can be written just once. With 1000 bytes in the text
    // file, a batch offset of 200 becomes 1200; with 5000 bytes in the header file, headerAt 300
    // gives an index record pointing at 5300.
    std::vector<JamIndexRecord> index;
    index.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        JamMessageHeader header;
        char* at = headers_.data() + entries_[i].headerAt;
        std::memcpy(&header, at, sizeof header);
        header.messageNumber = firstNumber + static_cast<std::uint32_t>(i);
        header.txtOffset += static_cast<std::uint32_t>(before.textFile);
        std::memcpy(at, &header, sizeof header);
        index.push_back({entries_[i].userCrc, static_cast<std::uint32_t>(before.headerFile + entries_[i].headerAt)});
    }
    JamBaseHeader counted{};
    // The index follows the texts and headers, so that a record appears after what it points at.
    // The base header is counted up last, from a fresh read.
    if (!platform::writeAt(base.handle(JDT), before.textFile, texts_.data(), texts_.size()) ||
        !platform::writeAt(base.handle(JHR), before.headerFile, headers_.data(), headers_.size()) ||
        !platform::writeAt(base.handle(JDX), before.indexFile, index.data(), index.size() * sizeof index[0]) ||
        !platform::readAt(base.handle(JHR), 0, &counted, sizeof counted)) {
        logWriteFailure();
        return false;
    }
    counted.activeMsgs += static_cast<std::uint32_t>(entries_.size());
    ++counted.modCounter;
    if (!platform::writeAt(base.handle(JHR), 0, &counted, sizeof counted)) {
        logWriteFailure();
        return false;
    }
    base.header = counted;
    return true;
}

void JamPendingMessages::clear() {
    headers_.clear();
    texts_.clear();
    entries_.clear();
}

// A partial index record would put new records out of step with the message numbers, so such a
// base is refused. With baseMsgNum 1 and 80 bytes of 8-byte records, 10 places are taken and
// firstNumber becomes 11. On false it is not set.
bool JamPendingMessages::fitAfter(const JamOpenBase& base, const JamBaseLengths& before,
                                  std::uint32_t& firstNumber) const {
    if (before.indexFile % INDEX_RECORD_SIZE != 0 || !fitsBelowLargestOffset(before.textFile, texts_.size()) ||
        !fitsBelowLargestOffset(before.headerFile, headers_.size()))
        return false;
    firstNumber = base.header.baseMsgNum + static_cast<std::uint32_t>(before.indexFile / INDEX_RECORD_SIZE);
    return true;
}

// Empties the batch whether or not it was stored, so a caller cannot try again with it. If the
// batch does not fit, nothing was written and there is nothing to restore.
bool JamPendingMessages::appendTo(JamOpenBase& base, const JamBaseLengths& before, std::uint32_t& firstNumber) {
    const JamBaseHeader headerBefore = base.header;
    const bool fits = fitAfter(base, before, firstNumber);
    const bool stored = fits && write(base, before, firstNumber);
    clear();
    // Nothing changed for readers: the caller lets go without a new ModCounter.
    if (fits && !stored) base.restore(before, headerBefore);
    return stored;
}
