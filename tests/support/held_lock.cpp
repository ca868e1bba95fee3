/*
 * Keeps a file handle only if the lock on it was obtained; letting go twice does no harm.
 */
#include "support/held_lock.h"

#include "platform/file.h"
#include "platform/locks.h"

HeldLock::HeldLock(const std::string& path)
    : handle_(platform::openFile(path, platform::OPEN_WRITE | platform::OPEN_CREATE)) {
    if (handle_ >= 0 && platform::tryLockWholeFile(handle_) != platform::LockResult::Held) letGo();
}

void HeldLock::letGo() {
    if (handle_ >= 0) platform::closeFile(handle_);
    handle_ = -1;
}
