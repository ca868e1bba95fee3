#include "platform/faults.h"

namespace platform::faults {

namespace {
int writesUntilFailure = 0;
int lockErrno = 0;
}

void failWriteAfter(int n) { writesUntilFailure = n; }

bool writeShouldFail() {
    if (writesUntilFailure <= 0) return false;
    return --writesUntilFailure == 0;
}

void refuseLocks(int errnoValue) { lockErrno = errnoValue; }

int lockRefusal() { return lockErrno; }

}  // namespace platform::faults
