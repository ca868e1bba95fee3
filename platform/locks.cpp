#include "platform/locks.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

#include "platform/faults.h"
#include "platform/last_error.h"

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

}  // namespace

LockResult tryLockWholeFile(int handle) {
    if (::flock(handle, LOCK_EX | LOCK_NB) == 0) return LockResult::Held;
    return classify(errno);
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
