// Shared by the files of the platform layer: records the error of a failed
// call for lastError(), and names the file open on a handle.
#pragma once

#include <string>

namespace platform {
void setLastErrno(int errnoValue);
// The path of the file open on handle, as the system names it; empty when it
// cannot tell.
std::string handlePath(int handle);
}
