#include "platform/faults.h"

#include <csignal>
#include <cstdlib>

#include "platform/process.h"

namespace platform::faults {

namespace {
int writesUntilFailure = 0;
int changesUntilKill = 0;
long long freeSpaceLimit = -1;
int lockErrno = 0;
bool marksRepeat = false;
}

void armFromEnvironment() {
    if (auto value = getEnvironment("ZARVO_TEST_KILL_AT_CHANGE")) killAtChange(std::atoi(value->c_str()));
    if (auto value = getEnvironment("ZARVO_TEST_FAIL_WRITE")) failWriteAfter(std::atoi(value->c_str()));
    if (auto value = getEnvironment("ZARVO_TEST_FREE_SPACE")) limitFreeSpace(std::atoll(value->c_str()));
    repeatFileMarks(getEnvironment("ZARVO_TEST_REPEAT_FILE_MARKS").has_value());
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
