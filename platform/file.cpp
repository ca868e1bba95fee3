#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/faults.h"
#include "platform/last_error.h"
#include "platform/names.h"

namespace platform {

namespace {

thread_local int savedErrno = 0;
// Whether the last failed call was a write to an open file not told yet, and
// that file.
thread_local bool writeFailed = false;
thread_local std::string failedWriteFile;

int fail(int errnoValue) {
    savedErrno = errnoValue;
    writeFailed = false;
    return -1;
}

// A write, size change or sync of the file open on handle failed.
int failWrite(int handle, int errnoValue) {
    fail(errnoValue);
    writeFailed = true;
    failedWriteFile = handlePath(handle);
    return -1;
}

int toOpenFlags(unsigned flags) {
    int result = 0;
    switch (flags & OPEN_READWRITE) {
        case OPEN_WRITE: result = O_WRONLY; break;
        case OPEN_READWRITE: result = O_RDWR; break;
        default: result = O_RDONLY; break;
    }
    if (flags & OPEN_CREATE) result |= O_CREAT;
    if (flags & OPEN_TRUNCATE) result |= O_TRUNC;
    if (flags & OPEN_EXCLUSIVE) result |= O_EXCL;
    if (flags & OPEN_APPEND) result |= O_APPEND;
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
        case ENOSPC: case EDQUOT: case EFBIG: return ErrorKind::NoSpace;
        case ENOTDIR: return ErrorKind::NotDirectory;
        case EAGAIN: case EBUSY: return ErrorKind::Busy;
        default: return ErrorKind::Other;
    }
}

int lastErrno() { return savedErrno; }
std::string lastErrorText() { return errorText(savedErrno); }
std::string errorText(int errnoValue) { return std::strerror(errnoValue); }

std::string takeWriteFailure() {
    if (!writeFailed) return {};
    writeFailed = false;
    return failedWriteFile.empty() ? lastErrorText() : failedWriteFile + ": " + lastErrorText();
}

void setLastErrno(int errnoValue) {
    savedErrno = errnoValue;
    writeFailed = false;
}

std::string handlePath(int handle) {
    const std::string link = "/proc/self/fd/" + std::to_string(handle);
    char target[4096];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return {};
    return std::string(target, static_cast<std::size_t>(length));
}

int openFile(const std::string& path, unsigned flags, unsigned mode) {
    int handle = ::open(path.c_str(), toOpenFlags(flags), mode);
    if (handle < 0) return fail(errno);
    savedErrno = 0;
    return handle;
}

int closeFile(int handle) {
    if (::close(handle) != 0) return fail(errno);
    return 0;
}

int duplicateHandle(int handle) {
    int copy = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return fail(errno);
    return copy;
}

long readFile(int handle, void* buffer, std::size_t count) {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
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
    if (const int failure = faults::writeFailure(handle)) return failWrite(handle, failure);
    const auto* in = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(handle, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWrite(handle, errno);
        }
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
        if (n == 0) return fail(0), false;  // short: the file ends first
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAt(int handle, std::int64_t offset, const void* buffer, std::size_t count) {
    if (offset < 0) return fail(EINVAL), false;
    if (const int failure = faults::writeFailure(handle)) return failWrite(handle, failure), false;
    const auto* in = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::pwrite(handle, in + done, count - done, offset + static_cast<std::int64_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWrite(handle, errno), false;
        }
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
    if (const int failure = faults::writeFailure(handle)) return failWrite(handle, failure), false;
    if (::ftruncate(handle, length) != 0) return failWrite(handle, errno), false;
    return true;
}

bool syncFile(int handle) {
    if (::fsync(handle) != 0) return failWrite(handle, errno), false;
    return true;
}

bool syncFileData(int handle) {
    if (::fdatasync(handle) != 0) return failWrite(handle, errno), false;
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
        if (ok) contents.resize(static_cast<std::size_t>(got));
    }
    int keep = savedErrno;
    ::close(handle);
    savedErrno = keep;
    return ok;
}

bool writeFileAtomically(const std::string& path, const void* data, std::size_t count, unsigned mode) {
    return writeFileAtomically(path, {FilePiece{data, count}}, mode);
}

bool writeFileAtomically(const std::string& named, std::initializer_list<FilePiece> pieces, unsigned mode) {
    const std::string path = linkedPath(named);
    std::string temp = path + ".tmp~";
    int handle = openFile(temp, OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE, mode);
    if (handle < 0) return false;
    bool ok = true;
    for (const FilePiece& piece : pieces) ok = ok && writeFile(handle, piece.data, piece.count) >= 0;
    ok = ok && syncFile(handle);
    int keep = savedErrno;
    if (::close(handle) != 0 && ok) {
        ok = false;
        keep = errno;
    }
    if (ok && !replaceFile(temp, path, mode)) {
        ok = false;
        keep = savedErrno;
    }
    if (!ok) ::unlink(temp.c_str());
    savedErrno = ok ? 0 : keep;
    return ok;
}

namespace {

constexpr std::size_t JOURNAL_PAGE = 4096;

std::string joined(std::initializer_list<FilePiece> pieces) {
    std::string text;
    for (const FilePiece& piece : pieces) text.append(static_cast<const char*>(piece.data), piece.count);
    return text;
}

// Whether the open file still has a name: one removed or replaced by
// another program is written again under its name.
bool stillNamed(int handle) {
    struct stat st {};
    return ::fstat(handle, &st) == 0 && st.st_nlink > 0;
}

}  // namespace

bool JournalFile::write(const std::string& path, std::initializer_list<FilePiece> text, unsigned mode) {
    std::string page = joined(text);
    if (page.size() > JOURNAL_PAGE) {
        close();
        return writeFileAtomically(path, page.data(), page.size(), mode);
    }
    page.resize(JOURNAL_PAGE, '\n');
    if (keeps(path)) return writeAt(handle_, 0, page.data(), page.size()) && syncFileData(handle_);
    close();
    if (!writeFileAtomically(path, page.data(), page.size(), mode)) return false;
    // Without a handle, the next text replaces the file again.
    handle_ = openFile(path, OPEN_WRITE);
    path_ = path;
    savedErrno = 0;
    return true;
}

bool JournalFile::clear(const std::string& path) {
    if (!keeps(path)) return remove(path);
    const std::string page(JOURNAL_PAGE, '\n');
    return writeAt(handle_, 0, page.data(), page.size());
}

bool JournalFile::remove(const std::string& path) {
    close();
    return removeFile(path);
}

bool JournalFile::keeps(const std::string& path) const {
    return handle_ >= 0 && path == path_ && stillNamed(handle_);
}

void JournalFile::close() {
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
    path_.clear();
}

void raiseOpenFileLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

bool setOpenFileLimit(unsigned long limit) {
    struct rlimit current {};
    if (::getrlimit(RLIMIT_NOFILE, &current) != 0) return fail(errno), false;
    current.rlim_cur = std::min<rlim_t>(limit, current.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &current) != 0) return fail(errno), false;
    return true;
}

}  // namespace platform
