// Fault seams for tests: make the Nth write from now fail, as a full disk or
// an I/O error would. Costs one counter test per write when unused.
#pragma once

namespace platform::faults {

// The write that is the `n`th from now (1 = the next one) fails; 0 disarms.
void failWriteAfter(int n);
// Called by every write of the platform layer: true when this write must fail.
bool writeShouldFail();

// Free space queries report at most `bytes` from now; -1 disarms.
void limitFreeSpace(long long bytes);
// The free space to report for a file system that has `actual` bytes free.
long long reportedFreeSpace(long long actual);

}  // namespace platform::faults
