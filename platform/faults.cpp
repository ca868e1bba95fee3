/*
 * Holds process-wide settings that make chosen file operations fail, tear or kill the process. The
 * arming functions, called directly or from the environment, only store a setting; the query
 * functions read it as an operation is about to run. Some queries change state: countdowns drop
 * with each call that counts, and the no-space seam disarms itself once used, so a query must be
 * made once per operation.
 */
#include "platform/faults.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/last_error.h"
#include "platform/process.h"

namespace platform::faults {

namespace {
int writesUntilFailure = 0;
std::string noSpaceSuffix;
int changesUntilKill = 0;
// Off is -1 because 0 is a usable limit, a full disk.
long long freeSpaceLimit = -1;
int lockErrno = 0;
bool marksRepeat = false;
std::string tearSuffix;
int writesUntilTear = 0;
long tearBytes = 0;
long long groupBytes = 0;
}

void armFromEnvironment() {
    // Text that is no number reads as 0, which leaves this countdown off.
    if (auto value = getEnvironment("ZARVO_TEST_KILL_AT_CHANGE")) killAtChange(std::atoi(value->c_str()));
    if (auto value = getEnvironment("ZARVO_TEST_FAIL_WRITE")) failWriteAfter(std::atoi(value->c_str()));
    if (auto value = getEnvironment("ZARVO_TEST_NO_SPACE_FOR")) noSpaceFor(*value);
    if (auto value = getEnvironment("ZARVO_TEST_FREE_SPACE")) limitFreeSpace(std::atoll(value->c_str()));
    repeatFileMarks(getEnvironment("ZARVO_TEST_REPEAT_FILE_MARKS").has_value());
    if (auto value = getEnvironment("ZARVO_TEST_GROUP_BYTES")) setPacketGroupBytes(std::atoll(value->c_str()));
    if (auto value = getEnvironment("ZARVO_TEST_TEAR_WRITE")) {
        // suffix:count:bytes
        const std::size_t bytesAt = value->rfind(':');
        // Split from the right, so the suffix may hold colons: "a:b:2:10" gives suffix "a:b",
        // count 2, bytes 10.
        const std::size_t countAt = value->rfind(':', bytesAt - 1);
        if (bytesAt != std::string::npos && countAt != std::string::npos)
            tearWrite(value->substr(0, countAt), std::atoi(value->c_str() + countAt + 1),
                      std::atol(value->c_str() + bytesAt + 1));
    }
}

void failWriteAfter(int n) { writesUntilFailure = n; }

void killAtChange(int n) { changesUntilKill = n; }

void beforeChange() {
    // Armed with 3, two calls pass and the third kills; the test for > 0 keeps a disarmed 0 from
    // counting down.
    if (changesUntilKill > 0 && --changesUntilKill == 0) std::raise(SIGKILL);
}

void noSpaceFor(std::string suffix) { noSpaceSuffix = std::move(suffix); }

namespace {

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    // The size test must come first: std::equal walks back through text for as long as suffix
    // lasts.
    return text.size() >= suffix.size() &&
           std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

int writeFailure(int handle) {
    // Counted even when this write is then made to fail.
    beforeChange();
    if (writesUntilFailure > 0 && --writesUntilFailure == 0) return EIO;
    if (noSpaceSuffix.empty() || !endsWithIgnoringCase(handlePath(handle), noSpaceSuffix)) return 0;
    noSpaceSuffix.clear();
    return ENOSPC;
}

void tearWrite(std::string suffix, int count, long bytes) {
    tearSuffix = std::move(suffix);
    writesUntilTear = count;
    tearBytes = bytes;
}

long tornLength(int handle, std::size_t count) {
    // The count drops only for matching paths, as it is tested last: with 2, the first match
    // returns -1 and the second is torn.
    if (tearSuffix.empty() || !endsWithIgnoringCase(handlePath(handle), tearSuffix) || --writesUntilTear > 0)
        return -1;
    return std::min(tearBytes, static_cast<long>(count));
}

void dieNow() { std::raise(SIGKILL); }

void limitFreeSpace(long long bytes) { freeSpaceLimit = bytes; }

long long reportedFreeSpace(long long actual) {
    return freeSpaceLimit >= 0 && freeSpaceLimit < actual ? freeSpaceLimit : actual;
}

void refuseLocks(int errnoValue) { lockErrno = errnoValue; }

int lockRefusal() { return lockErrno; }

void repeatFileMarks(bool on) { marksRepeat = on; }

bool fileMarksRepeat() { return marksRepeat; }

void setPacketGroupBytes(long long bytes) { groupBytes = bytes; }

long long packetGroupBytes(long long own) { return groupBytes > 0 ? groupBytes : own; }

}  // namespace platform::faults
