#include "platform/locks.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/faults.h"
#include "platform/file.h"
#include "platform/last_error.h"
#include "platform/names.h"

namespace platform {

namespace {

LockResult classify(int errnoValue) {
    setLastErrno(errnoValue);
    switch (errnoValue) {
        case EAGAIN: case EACCES: return LockResult::Busy;
        case ENOLCK: case EINVAL: case EOPNOTSUPP: return LockResult::Unsupported;
        default: return LockResult::Error;
    }
}

bool setRange(int handle, short type, std::int64_t offset, std::int64_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = offset;
    range.l_len = length;
    range.l_pid = 0;
    return ::fcntl(handle, F_OFD_SETLK, &range) == 0;
}

// The lock file's note of its holder: written with the plain system calls,
// since it is no change of the data that the fault seams count.
void noteHolder(int handle) {
    const std::string exe = executablePath();
    const std::string note = exe.substr(exe.rfind('/') + 1) + " " + std::to_string(::getpid()) + "\n";
    if (::ftruncate(handle, 0) == 0) (void)!::pwrite(handle, note.data(), note.size(), 0);
}

// How often a run lock file that was removed right after it was locked is
// tried again at once before the lock counts as busy.
constexpr int RUN_LOCK_ATTEMPTS = 5;

}  // namespace

LockResult tryLockWholeFile(int handle) {
    if (::flock(handle, LOCK_EX | LOCK_NB) == 0) {
        noteHolder(handle);
        return LockResult::Held;
    }
    return classify(errno);
}

std::string lockHolder(const std::string& path) {
    std::string note;
    if (!readWholeFile(path, note) || note.size() > 300) return {};
    const std::size_t blank = note.rfind(' ');
    if (blank == std::string::npos || blank == 0) return {};
    const char* digits = note.c_str() + blank + 1;
    char* end = nullptr;
    const long process = std::strtol(digits, &end, 10);
    if (end == digits || (*end != '\n' && *end != '\0') || process <= 0) return {};
    if (::kill(static_cast<pid_t>(process), 0) != 0 && errno != EPERM) return {};
    std::string name = note.substr(0, blank);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return name + " (process " + std::to_string(process) + ")";
}

LockResult tryTakeRunLock(const std::string& path, int& handle) {
    for (int attempt = 0; attempt < RUN_LOCK_ATTEMPTS; ++attempt) {
        handle = openFile(path, OPEN_WRITE | OPEN_CREATE);
        if (handle < 0) return LockResult::Error;
        const LockResult result = tryLockWholeFile(handle);
        if (result == LockResult::Held && sameFile(handle, path)) return result;
        ::close(handle);
        handle = -1;
        if (result != LockResult::Held) return result;
    }
    return LockResult::Busy;
}

void releaseRunLock(int& handle, const std::string& path) {
    if (handle < 0) return;
    // Removed with the plain system call, as the holder's note is written:
    // the lock file is no data that the fault seams count.
    if (sameFile(handle, path)) ::unlink(path.c_str());
    ::close(handle);
    handle = -1;
}

LockResult tryLockRange(int handle, std::int64_t offset, std::int64_t length) {
    if (int refusal = faults::lockRefusal()) return classify(refusal);
    if (setRange(handle, F_WRLCK, offset, length)) return LockResult::Held;
    return classify(errno);
}

bool unlockRange(int handle, std::int64_t offset, std::int64_t length) {
    if (setRange(handle, F_UNLCK, offset, length)) return true;
    setLastErrno(errno);
    return false;
}

}  // namespace platform
