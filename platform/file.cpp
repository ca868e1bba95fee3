/*
 * Wraps the POSIX file calls so that failures leave their errno in this thread's saved state,
 * where lastError and its relatives read it. Handles pass through openFile, the read, write and
 * sync calls, and closeFile, which also report to the written:: functions what was opened,
 * changed, synced and closed. Writes and size changes first ask the fault seams whether to fail.
 * On top of these calls stand the atomic replacement of a whole file and JournalFile, which
 * alternates between two checksummed slots; readJournalFile finds the newest whole slot after a
 * stop.
 */
#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/faults.h"
#include "platform/last_error.h"
#include "platform/names.h"

namespace platform {

namespace {

// A copy of errno, because cleanup calls made after a failure may overwrite errno itself.
thread_local int savedErrno = 0;
// Whether the last failed call was a write to an open file not told yet, and
// that file.
thread_local bool writeFailed = false;
// Meaningful only while writeFailed is true; it is not cleared with it.
thread_local std::string failedWriteFile;

// Any failure recorded here drops an untold write failure. The -1 lets callers return the result
// directly; those returning bool write "fail(...), false".
int fail(int errnoValue) {
    savedErrno = errnoValue;
    writeFailed = false;
    return -1;
}

// A write, size change or sync of the file open on handle failed.
int failWrite(int handle, int errnoValue) {
    // The path is looked up from the handle now, while it is still open; a closed handle has no
    // path to find.
    setWriteFailure(handlePath(handle), errnoValue);
    return -1;
}

// Closes a handle of this file's own whose outcome does not matter.
void closeQuietly(int handle) {
    written::closed(handle);
    ::close(handle);
}

// A write that a test tears as a power cut would: its first bytes go in (at
// offset, or at the handle's position for -1), and the process dies.
void tearIfArmed(int handle, std::int64_t offset, const void* buffer, std::size_t count) {
    // A length of 0 still kills the process, with nothing written; only a negative one means no
    // tear.
    const long torn = faults::tornLength(handle, count);
    if (torn < 0) return;
    const auto part = static_cast<std::size_t>(torn);
    (void)!(offset < 0 ? ::write(handle, buffer, part) : ::pwrite(handle, buffer, part, offset));
    faults::dieNow();
}

int toOpenFlags(unsigned flags) {
    int result = 0;
    // The access flags are two bits read as one value, not separate switches: OPEN_READWRITE is
    // OPEN_READ | OPEN_WRITE.
    switch (flags & OPEN_READWRITE) {
        case OPEN_WRITE: result = O_WRONLY; break;
        case OPEN_READWRITE: result = O_RDWR; break;
        default: result = O_RDONLY; break;
    }
    if (flags & OPEN_CREATE) result |= O_CREAT;
    if (flags & OPEN_TRUNCATE) result |= O_TRUNC;
    if (flags & OPEN_EXCLUSIVE) result |= O_EXCL;
    if (flags & OPEN_APPEND) result |= O_APPEND;
    // O_NOFOLLOW makes a symbolic link in the last path component fail. O_NONBLOCK keeps the open
    // of a pipe from waiting for its other end; kindRefused then turns away what is not a regular
    // file.
    if (flags & OPEN_PLAIN_FILE) result |= O_NOFOLLOW | O_NONBLOCK;
    // Programs started by this one do not inherit the handle.
    return result | O_CLOEXEC;
}

}  // namespace

ErrorKind lastError() {
    switch (savedErrno) {
        case 0: return ErrorKind::None;
        case ENOENT: return ErrorKind::NotFound;
        case EEXIST: case ENOTEMPTY: return ErrorKind::Exists;
        case EACCES: case EPERM: case EROFS: return ErrorKind::Access;
        case EMFILE: case ENFILE: return ErrorKind::TooManyFiles;
        case EXDEV: return ErrorKind::CrossDevice;
        // A spent quota and a file over the size limit count as a full disk.
        case ENOSPC: case EDQUOT: case EFBIG: return ErrorKind::NoSpace;
        case ENOTDIR: return ErrorKind::NotDirectory;
        case EAGAIN: case EBUSY: return ErrorKind::Busy;
        default: return ErrorKind::Other;
    }
}

int lastErrno() { return savedErrno; }
void clearLastError() {
    savedErrno = 0;
    writeFailed = false;
}
std::string lastErrorText() { return errorText(savedErrno); }
std::string errorText(int errnoValue) { return std::strerror(errnoValue); }

std::string takeWriteFailure() {
    // Clearing the flag is what makes each failure told once; savedErrno stays, so the text can
    // still be built below.
    if (!writeFailed) return {};
    writeFailed = false;
    return failedWriteFile.empty() ? lastErrorText() : failedWriteFile + ": " + lastErrorText();
}

void setWriteFailure(const std::string& path, int errnoValue) {
    // fail comes first because it clears writeFailed, which is then set again.
    fail(errnoValue);
    writeFailed = true;
    failedWriteFile = path;
}

void setLastErrno(int errnoValue) {
    savedErrno = errnoValue;
    writeFailed = false;
}

std::string handlePath(int handle) {
    const std::string link = "/proc/self/fd/" + std::to_string(handle);
    char target[4096];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    // readlink cuts a long target without an error and adds no terminator, so a result that fills
    // the buffer may be incomplete and gives an empty path. For a removed file Linux adds "
    // (deleted)" to the target, so a suffix test on the name no longer matches.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return {};
    return std::string(target, static_cast<std::size_t>(length));
}

namespace {

// Opens as flags ask, telling whether the file was made: a file that may be
// created is first opened as it is, so that only a new one has a directory
// entry to sync.
int openTellingMade(const std::string& path, unsigned flags, unsigned mode, bool& made) {
    // An exclusive create either makes the file or fails, so one open settles it.
    made = (flags & OPEN_CREATE) && (flags & OPEN_EXCLUSIVE);
    if (!(flags & OPEN_CREATE) || made) return ::open(path.c_str(), toOpenFlags(flags), mode);
    const int handle = ::open(path.c_str(), toOpenFlags(flags & ~OPEN_CREATE), mode);
    if (handle >= 0 || errno != ENOENT) return handle;
    // If another program makes the file between the two opens, made is still true although this
    // call only opened it.
    made = true;
    return ::open(path.c_str(), toOpenFlags(flags), mode);
}

// 0 when the file open on handle is of the kind flags ask for, else why not.
int kindRefused(int handle, unsigned flags) {
    // Checked on the open handle rather than the path, so the file examined is the one that will
    // be used.
    struct stat st {};
    if (!(flags & OPEN_PLAIN_FILE)) return 0;
    if (::fstat(handle, &st) != 0) return errno;
    return S_ISREG(st.st_mode) ? 0 : EINVAL;
}

}  // namespace

int openFile(const std::string& path, unsigned flags, unsigned mode) {
    bool made = false;
    int handle = openTellingMade(path, flags, mode, made);
    if (handle < 0) return fail(errno);
    if (const int refused = kindRefused(handle, flags)) {
        closeQuietly(handle);
        return fail(refused);
    }
    if (flags & OPEN_READWRITE) written::opened(handle, path, made);
    savedErrno = 0;
    return handle;
}

int closeFile(int handle) {
    // Told before the close, because the system may give the same number to another file as soon
    // as it is free.
    written::closed(handle);
    if (::close(handle) != 0) return fail(errno);
    return 0;
}

int duplicateHandle(int handle) {
    // The copy shares the file position with the original. A plain dup would lose the
    // close-on-exec flag.
    int copy = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return fail(errno);
    written::duplicated(handle, copy);
    return copy;
}

long readFile(int handle, void* buffer, std::size_t count) {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    // One read may return less than asked, so it goes on until count bytes or the end of the file.
    // An error after some bytes still returns -1, and those bytes stay in buffer.
    while (done < count) {
        ssize_t n = ::read(handle, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

long writeFile(int handle, const void* buffer, std::size_t count) {
    // An injected failure returns before the file is reported as written, since nothing was
    // changed.
    if (const int failure = faults::writeFailure(handle)) return failWrite(handle, failure);
    // Reported before the first byte goes out, so a write that fails halfway has been reported
    // too.
    written::wrote(handle);
    tearIfArmed(handle, -1, buffer, count);
    const auto* in = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(handle, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWrite(handle, errno);
        }
        // A write that takes no bytes would otherwise loop forever; it is recorded as lack of
        // space.
        if (n == 0) return failWrite(handle, ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool readAt(int handle, std::int64_t offset, void* buffer, std::size_t count) {
    if (offset < 0) return fail(EINVAL), false;
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(handle, out + done, count - done, offset + static_cast<std::int64_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno), false;
        }
        // Error 0 makes lastError() None, which tells a file that is too short from a failed read.
        if (n == 0) return fail(0), false;  // short: the file ends first
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAt(int handle, std::int64_t offset, const void* buffer, std::size_t count) {
    if (offset < 0) return fail(EINVAL), false;
    if (const int failure = faults::writeFailure(handle)) return failWrite(handle, failure), false;
    written::wrote(handle);
    tearIfArmed(handle, offset, buffer, count);
    const auto* in = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::pwrite(handle, in + done, count - done, offset + static_cast<std::int64_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWrite(handle, errno), false;
        }
        // As in writeFile, no progress ends the loop. Bytes already written stay in the file.
        if (n == 0) return failWrite(handle, ENOSPC), false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::int64_t seekFile(int handle, std::int64_t offset, Whence whence) {
    int how = whence == Whence::Start ? SEEK_SET : whence == Whence::Current ? SEEK_CUR : SEEK_END;
    off_t result = ::lseek(handle, offset, how);
    if (result < 0) return fail(errno);
    return result;
}

std::int64_t fileLength(int handle) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return fail(errno);
    return st.st_size;
}

bool setFileLength(int handle, std::int64_t length) {
    // A size change uses up the same fault countdowns as a write.
    if (const int failure = faults::writeFailure(handle)) return failWrite(handle, failure), false;
    written::wrote(handle);
    if (::ftruncate(handle, length) != 0) return failWrite(handle, errno), false;
    return true;
}

bool syncFile(int handle) {
    if (::fsync(handle) != 0) return failWrite(handle, errno), false;
    written::synced(handle);
    return true;
}

bool syncFileData(int handle) {
    if (::fdatasync(handle) != 0) return failWrite(handle, errno), false;
    written::synced(handle);
    return true;
}

bool readWholeFile(const std::string& path, std::string& contents) {
    int handle = openFile(path, OPEN_READ);
    if (handle < 0) return false;
    std::int64_t length = fileLength(handle);
    bool ok = length >= 0;
    if (ok) {
        contents.resize(static_cast<std::size_t>(length));
        long got = readFile(handle, contents.data(), contents.size());
        ok = got >= 0;
        // The file may have shrunk since its length was taken, so contents is cut to what was
        // read.
        if (ok) contents.resize(static_cast<std::size_t>(got));
    }
    // The outcome of the read is put back after the close, so callers see why the read failed.
    int keep = savedErrno;
    closeQuietly(handle);
    savedErrno = keep;
    return ok;
}

bool writeFileAtomically(const std::string& path, const void* data, std::size_t count, unsigned mode) {
    return writeFileAtomically(path, {FilePiece{data, count}}, mode);
}

bool writeFileAtomically(const std::string& named, std::initializer_list<FilePiece> pieces, unsigned mode) {
    // The work file stands beside the file the link leads to, so the rename stays in one directory
    // and the link itself is not replaced.
    const std::string path = linkedPath(named);
    std::string temp = path + ATOMIC_WORK_SUFFIX;
    int handle = openFile(temp, OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE, mode);
    if (handle < 0) return false;
    bool ok = true;
    for (const FilePiece& piece : pieces) ok = ok && writeFile(handle, piece.data, piece.count) >= 0;
    // Synced before the rename; otherwise a power cut could leave the new name on a file whose
    // data never reached the disk.
    ok = ok && syncFile(handle);
    int keep = savedErrno;
    written::closed(handle);
    // A failed close counts only when all went well so far, so that the first error is the one
    // kept.
    if (::close(handle) != 0 && ok) {
        ok = false;
        keep = errno;
    }
    if (ok && !replaceFile(temp, path, mode)) {
        ok = false;
        keep = savedErrno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
    } else if (!syncDirectoryOf(path)) {
        // The new file is in place, but a power cut could still undo that.
        ok = false;
        keep = savedErrno;
    }
    savedErrno = ok ? 0 : keep;
    return ok;
}

namespace {

constexpr std::size_t JOURNAL_PAGE = 4096;
// A slot: this mark, the sequence number (8 bytes), the text's length (4)
// and the checksum of those two and the text (8), all little-endian, then
// the text.
constexpr char SLOT_MARK[] = {'Z', 'J', '1', '\n'};
// 24 bytes: the mark at 0, the sequence at 4, the length at 12, the checksum at 16, and the text
// from 24. readSlot uses these offsets as plain numbers, so a change here must be made there too.
constexpr std::size_t SLOT_HEADER = sizeof SLOT_MARK + 8 + 4 + 8;

std::string joined(std::initializer_list<FilePiece> pieces) {
    std::string text;
    for (const FilePiece& piece : pieces) text.append(static_cast<const char*>(piece.data), piece.count);
    return text;
}

void putNumber(std::string& out, std::uint64_t value, int bytes) {
    // Lowest byte first: 300 in 4 bytes gives 2C 01 00 00. numberAt reads it back from the highest
    // byte down.
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t numberAt(std::string_view bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// FNV-1a, 64 bits: a torn slot keeps the new header over old text.
std::uint64_t checksum(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3ULL;
    return hash;
}

std::string slotBytes(std::uint64_t sequence, std::string_view text) {
    // The checksum covers the sequence and length as well as the text, so damage to either is
    // noticed.
    std::string counted;
    putNumber(counted, sequence, 8);
    putNumber(counted, text.size(), 4);
    counted += text;
    std::string slot(SLOT_MARK, sizeof SLOT_MARK);
    slot.append(counted, 0, 12);
    putNumber(slot, checksum(counted), 8);
    return slot.append(text);
}

// The sequence number of the whole slot in bytes, with its text; 0 when the
// slot is not whole.
std::uint64_t readSlot(std::string_view bytes, std::string& text) {
    // This size test also keeps the subtraction below from wrapping around.
    if (bytes.size() < SLOT_HEADER || bytes.substr(0, sizeof SLOT_MARK) != std::string_view(SLOT_MARK, 4)) return 0;
    const std::uint64_t length = numberAt(bytes, 12, 4);
    if (length > bytes.size() - SLOT_HEADER) return 0;
    std::string counted(bytes.substr(4, 12));
    counted += bytes.substr(SLOT_HEADER, length);
    if (checksum(counted) != numberAt(bytes, 16, 8)) return 0;
    text = counted.substr(12);
    return numberAt(bytes, 4, 8);
}

std::size_t slotSizeFor(std::size_t textSize) {
    // Rounds up to whole pages: a text of 4072 bytes fills one page of 4096 with its header, and
    // one of 4073 takes 8192.
    return (SLOT_HEADER + textSize + JOURNAL_PAGE - 1) / JOURNAL_PAGE * JOURNAL_PAGE;
}

// Whether the open file still has a name: one removed or replaced by
// another program is written again under its name.
bool stillNamed(int handle) {
    struct stat st {};
    return ::fstat(handle, &st) == 0 && st.st_nlink > 0;
}

}  // namespace

bool JournalFile::write(const std::string& path, std::initializer_list<FilePiece> text, unsigned mode) {
    const std::string whole = joined(text);
    // After a replace, slotSize_ is a multiple of the page size, so the text has room to grow
    // before the file must be made again.
    if (!keeps(path) || SLOT_HEADER + whole.size() > slotSize_) return replace(path, whole, mode);
    // The slot with the last synced text is not touched. After a replace, the first write goes to
    // slot 1 with sequence 2, the next to slot 0 with 3.
    const std::size_t other = 1 - syncedSlot_;
    if (!writeSlot(other, whole) || !syncFileData(handle_)) return false;
    // Moved only after the sync. If the write or sync fails, the next try goes to the same slot
    // and the last synced text survives.
    syncedSlot_ = other;
    return true;
}

bool JournalFile::writeSlot(std::size_t slot, const std::string& text) {
    // The number goes up even if the write fails, so a later write to the slot is still the
    // newest.
    const std::string bytes = slotBytes(++sequence_, text);
    return writeAt(handle_, static_cast<std::int64_t>(slot * slotSize_), bytes.data(), bytes.size());
}

bool JournalFile::replace(const std::string& path, const std::string& text, unsigned mode) {
    // From here until the reopen there is no handle, so after a failure the next write replaces
    // the file again.
    close();
    const std::size_t slotSize = slotSizeFor(text.size());
    std::string contents(2 * slotSize, '\0');
    // Both slots hold the text: a slot that is not whole tells of a write
    // that did not complete.
    const std::string slot = slotBytes(1, text);
    contents.replace(0, slot.size(), slot);
    contents.replace(slotSize, slot.size(), slot);
    if (!writeFileAtomically(path, contents.data(), contents.size(), mode)) return false;
    // Without a handle, the next text replaces the file again.
    handle_ = openFile(path, OPEN_WRITE);
    path_ = path;
    // Numbering can restart because both slots were made anew with 1; they hold the same text, so
    // either may count as the synced one.
    sequence_ = 1;
    syncedSlot_ = 0;
    slotSize_ = slotSize;
    savedErrno = 0;
    return true;
}

bool JournalFile::clear(const std::string& path) {
    if (!keeps(path)) return remove(path);
    // An empty text is a whole slot with a higher sequence, so a reader takes it over the older
    // text. syncedSlot_ stays, so the next write reuses this slot and spares the synced one.
    return writeSlot(1 - syncedSlot_, {});
}

bool JournalFile::remove(const std::string& path) {
    close();
    return removeFile(path);
}

bool JournalFile::keeps(const std::string& path) const {
    // The link count catches a file deleted or renamed over while open: writes would still
    // succeed, but nobody could find them by path.
    return handle_ >= 0 && path == path_ && stillNamed(handle_);
}

void JournalFile::close() {
    if (handle_ >= 0) closeQuietly(handle_);
    handle_ = -1;
    path_.clear();
}

JournalState readJournalFile(const std::string& path, std::string& text) {
    std::string contents;
    if (!readWholeFile(path, contents)) return lastError() == ErrorKind::NotFound ? JournalState::Missing
                                                                                   : JournalState::Damaged;
    const std::size_t slotSize = contents.size() / 2;
    std::uint64_t newest = 0;
    int whole = 0;
    // The slots are equal halves, so an odd size cannot be a journal and ends as Damaged. So does
    // an empty file, whose halves are too short for a header.
    if (contents.size() % 2 == 0)
        for (std::size_t at : {std::size_t{0}, slotSize}) {
            std::string slotText;
            const std::uint64_t sequence = readSlot(std::string_view(contents).substr(at, slotSize), slotText);
            // Real sequences start at 1, which leaves 0 free to mean a slot that is not whole.
            if (sequence == 0) continue;
            ++whole;
            // Equal numbers, as after a replace, keep the first slot; both hold the same text.
            // With no whole slot, text is left as the caller passed it.
            if (sequence > newest) {
                newest = sequence;
                text = std::move(slotText);
            }
        }
    return whole == 2 ? JournalState::Whole : whole == 1 ? JournalState::Torn : JournalState::Damaged;
}

void raiseOpenFileLimit() {
    struct rlimit limit {};
    // Only the soft limit moves, which needs no privilege; a refusal is ignored and the old limit
    // stays.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

bool setOpenFileLimit(unsigned long limit) {
    struct rlimit current {};
    if (::getrlimit(RLIMIT_NOFILE, &current) != 0) return fail(errno), false;
    // A request above the hard limit is cut down to it rather than refused, so true does not mean
    // that the full number was granted.
    current.rlim_cur = std::min<rlim_t>(limit, current.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &current) != 0) return fail(errno), false;
    return true;
}

}  // namespace platform
