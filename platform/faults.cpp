#include "platform/faults.h"

namespace platform::faults {

namespace {
int writesUntilFailure = 0;
long long freeSpaceLimit = -1;
}

void failWriteAfter(int n) { writesUntilFailure = n; }

bool writeShouldFail() {
    if (writesUntilFailure <= 0) return false;
    return --writesUntilFailure == 0;
}

void limitFreeSpace(long long bytes) { freeSpaceLimit = bytes; }

long long reportedFreeSpace(long long actual) {
    return freeSpaceLimit >= 0 && freeSpaceLimit < actual ? freeSpaceLimit : actual;
}

}  // namespace platform::faults
