#include "platform/faults.h"

#include <csignal>

namespace platform::faults {

namespace {
int writesUntilFailure = 0;
int changesUntilKill = 0;
long long freeSpaceLimit = -1;
int lockErrno = 0;
bool marksRepeat = false;
}

void failWriteAfter(int n) { writesUntilFailure = n; }

void killAtChange(int n) { changesUntilKill = n; }

void beforeChange() {
    if (changesUntilKill > 0 && --changesUntilKill == 0) std::raise(SIGKILL);
}

bool writeShouldFail() {
    beforeChange();
    if (writesUntilFailure <= 0) return false;
    return --writesUntilFailure == 0;
}

void limitFreeSpace(long long bytes) { freeSpaceLimit = bytes; }

long long reportedFreeSpace(long long actual) {
    return freeSpaceLimit >= 0 && freeSpaceLimit < actual ? freeSpaceLimit : actual;
}

void refuseLocks(int errnoValue) { lockErrno = errnoValue; }

int lockRefusal() { return lockErrno; }

void repeatFileMarks(bool on) { marksRepeat = on; }

bool fileMarksRepeat() { return marksRepeat; }

}  // namespace platform::faults
