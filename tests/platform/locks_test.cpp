// The run lock between the programs: taken without waiting, let go with its
// file removed, and never held by two at once however takers and holders
// interleave.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/locks.h"
#include "platform/names.h"
#include "support/temp_dir.h"

namespace {

TEST(RunLock, IsHeldByOneAndItsFileGoesWhenItIsLetGo) {
    TempDir dir;
    const std::string path = dir.file("ZARVO.LOC");
    int first = -1, second = -1;
    ASSERT_EQ(platform::tryTakeRunLock(path, first), platform::LockResult::Held);
    EXPECT_EQ(platform::tryTakeRunLock(path, second), platform::LockResult::Busy);
    EXPECT_EQ(second, -1);
    platform::releaseRunLock(first, path);
    EXPECT_EQ(first, -1);
    EXPECT_FALSE(platform::fileExists(path));
    ASSERT_EQ(platform::tryTakeRunLock(path, second), platform::LockResult::Held);
    platform::releaseRunLock(second, path);
    EXPECT_FALSE(platform::fileExists(path));
}

// Takers (threads here, each with its own open file as a program has) take
// the lock, check that nobody else is inside and let it go, as fast as they
// can. A taker that opened the file just before its holder removed it locks
// the removed file once the holder lets go, while the next taker makes and
// locks a new one: only the check that the file locked is still the one at
// the path keeps the first out.
TEST(RunLock, TwoNeverHoldItAtOnceWhileEachHolderRemovesItsFile) {
    TempDir dir;
    const std::string path = dir.file("ZARVO.LOC");
    constexpr int TAKERS = 4;
    constexpr int TURNS = 200;
    std::atomic<int> inside = 0, overlaps = 0, errors = 0;
    std::vector<std::thread> takers;
    for (int t = 0; t < TAKERS; ++t) {
        takers.emplace_back([&] {
            for (int turn = 0; turn < TURNS && errors == 0;) {
                int handle = -1;
                const platform::LockResult result = platform::tryTakeRunLock(path, handle);
                if (result == platform::LockResult::Busy) continue;
                if (result != platform::LockResult::Held) {
                    ++errors;
                    break;
                }
                if (inside.fetch_add(1) != 0) ++overlaps;
                std::this_thread::yield();
                inside.fetch_sub(1);
                platform::releaseRunLock(handle, path);
                ++turn;
            }
        });
    }
    for (std::thread& taker : takers) taker.join();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(overlaps, 0);
    EXPECT_FALSE(platform::fileExists(path));
}

// A holder lets go of a file that is no longer at the path (a SysOp removed
// it by hand, and another program made and took a new one): the new file
// stays.
TEST(RunLock, LettingGoRemovesOnlyTheFileThatWasHeld) {
    TempDir dir;
    const std::string path = dir.file("ZARVO.LOC");
    int first = -1, second = -1;
    ASSERT_EQ(platform::tryTakeRunLock(path, first), platform::LockResult::Held);
    ASSERT_TRUE(platform::removeFile(path));
    ASSERT_EQ(platform::tryTakeRunLock(path, second), platform::LockResult::Held);
    platform::releaseRunLock(first, path);
    EXPECT_TRUE(platform::fileExists(path));
    int third = -1;
    EXPECT_EQ(platform::tryTakeRunLock(path, third), platform::LockResult::Busy);
    platform::releaseRunLock(second, path);
    EXPECT_FALSE(platform::fileExists(path));
}

}  // namespace
