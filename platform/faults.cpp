#include "platform/faults.h"

namespace platform::faults {

namespace {
int writesUntilFailure = 0;
}

void failWriteAfter(int n) { writesUntilFailure = n; }

bool writeShouldFail() {
    if (writesUntilFailure <= 0) return false;
    return --writesUntilFailure == 0;
}

}  // namespace platform::faults
