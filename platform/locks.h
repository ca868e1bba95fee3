// The run lock that keeps the three programs apart, and the byte-range locks
// of the message bases. No lock call ever waits: callers retry.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class LockResult {
    Held,         // we hold it now
    Busy,         // another process holds it
    Unsupported,  // this file system has no locking
    Error,        // anything else; lastError() tells
};

// Whole-file lock held for the run (flock), released when the handle closes.
// Once held, the file names its holder (the program's file name and process
// number), for lockHolder; the note is a courtesy and its failure no error.
LockResult tryLockWholeFile(int handle);
// Who holds the run lock file at path, as "KELPIN2 (process 1234)"; empty
// when the file names no process that is still running.
std::string lockHolder(const std::string& path);

// The run lock file at path, opened (made when missing) and locked whole
// without waiting; its handle is in `handle` while the verdict is Held, else
// -1. A holder removes the file as it lets go, so a file locked after its
// holder let go may no longer be the one at the path: then the one now there
// is tried, and two processes never hold the lock at once.
LockResult tryTakeRunLock(const std::string& path, int& handle);
// Lets go of the run lock held through handle and sets it to -1: the file is
// removed while still held, then closed, so that a process that waited on it
// finds it gone and tries the file made anew.
void releaseRunLock(int& handle, const std::string& path);

// Exclusive byte-range lock of an open file description (F_OFD_SETLK), so it
// survives the closing of other handles of the same file in this process.
LockResult tryLockRange(int handle, std::int64_t offset, std::int64_t length);
bool unlockRange(int handle, std::int64_t offset, std::int64_t length);

}  // namespace platform
