// Shared by the files of the platform layer: records the error of a failed
// call for lastError(), and names the file open on a handle.
#pragma once

#include <string>

namespace platform {
void setLastErrno(int errnoValue);
// The path of the file open on handle, as the system names it; empty when it
// cannot tell.
std::string handlePath(int handle);
// A write, size change or sync of the file at path failed (takeWriteFailure).
void setWriteFailure(const std::string& path, int errnoValue);
}

// The bookkeeping of platform/written_files.h, kept by the calls that open,
// write, sync, close, name and remove files.
namespace platform::written {
// A handle opened for writing on path; creating says whether the call may
// have made the file.
void opened(int handle, const std::string& path, bool creating);
void duplicated(int handle, int copy);
void wrote(int handle);
void synced(int handle);
void closed(int handle);
// An entry made, or removed, under path.
void entryMade(const std::string& path);
void removed(const std::string& path);
void renamed(const std::string& oldPath, const std::string& newPath);
}  // namespace platform::written
