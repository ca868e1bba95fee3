// Fault seams for tests: make the Nth write from now fail, as a full disk or
// an I/O error would. Costs a test or two per write when unused.
#pragma once

#include <string>

namespace platform::faults {

// Arms the seams that a test asks for through the environment of a program:
// ZARVO_TEST_KILL_AT_CHANGE=N (killAtChange), ZARVO_TEST_FAIL_WRITE=N
// (failWriteAfter), ZARVO_TEST_NO_SPACE_FOR=suffix (noSpaceFor),
// ZARVO_TEST_FREE_SPACE=N (limitFreeSpace), ZARVO_TEST_REPEAT_FILE_MARKS
// (repeatFileMarks), ZARVO_TEST_TEAR_WRITE=suffix:count:bytes (tearWrite)
// and ZARVO_TEST_GROUP_BYTES=N (setPacketGroupBytes).
void armFromEnvironment();

// The write that is the `n`th from now (1 = the next one) fails with an I/O
// error; 0 disarms.
void failWriteAfter(int n);
// The next write to a file whose path ends with `suffix` (case ignored)
// fails with "No space left on device", as on a disk that filled up just
// then; the writes after it work again. An empty suffix disarms.
void noSpaceFor(std::string suffix);
// The change of a file that is the `n`th from now (1 = the next one; writes,
// size changes, renames and removals count) kills the process before it is
// made, as a crash or a power cut would; 0 disarms. For tests that run the
// code under test in a child process.
void killAtChange(int n);
// Called by every rename and removal of the platform layer.
void beforeChange();
// Called by every write and size change of the platform layer, with the
// handle of the file: the errno value this one must fail with, or 0.
int writeFailure(int handle);

// The count-th write from now to a file whose path ends with suffix (case
// ignored) puts only its first `bytes` bytes in the file, and the process is
// killed: a power cut that tore the write. An empty suffix disarms.
void tearWrite(std::string suffix, int count, long bytes);
// Called by every write of the platform layer, with its handle and size:
// how many of its bytes to write before dieNow, or -1 for all of them.
long tornLength(int handle, std::size_t count);
void dieNow();

// Free space queries report at most `bytes` from now; -1 disarms.
void limitFreeSpace(long long bytes);
// The free space to report for a file system that has `actual` bytes free.
long long reportedFreeSpace(long long actual);
// Every byte-range lock request fails with this errno value, as on a file
// system without locking (ENOLCK) or with an I/O error; 0 disarms.
void refuseLocks(int errnoValue);
// Called by every byte-range lock request: the errno to fail with, or 0.
int lockRefusal();

// Files looked at are told apart by their name and size only (their inode
// numbers and times read as 0), as on a file system that gives a file made
// again at once the inode and the times of the one deleted before it; false
// disarms.
void repeatFileMarks(bool on);
// Whether files are told apart by their name and size only.
bool fileMarksRepeat();

// A toss commits its inbound packets in groups of `bytes` from now (1: each
// packet on its own); 0 disarms.
void setPacketGroupBytes(long long bytes);
// The bytes of packets that close a group: `own` unless a test set them.
long long packetGroupBytes(long long own);

}  // namespace platform::faults
