// Shared by the files of the platform layer: records the error of a failed
// call for lastError().
#pragma once

namespace platform {
void setLastErrno(int errnoValue);
}
