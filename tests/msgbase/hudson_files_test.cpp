/*
 * Checks the file layer of the Hudson message base in a test directory: file names, the counters
 * in MSGINFO.BBS, the sort cache inside a message header, the base lock and the scan lists. The
 * counters are read into a HudsonBase, and on writing, its changes are merged with what the file
 * holds by then. The lock is one byte range of MSGINFO.BBS, taken only with sharing on; a program
 * that wants it touches MBUNLOCK.NOW, and the holder notices the changed time stamp. Lock waits
 * run on a fake clock, so a wait of fifteen seconds costs the tests no real time.
 */
#include <cstring>

#include "hudson_test_base.h"
#include "platform/locks.h"
#include "platform/names.h"
#include "platform/process.h"

namespace {

using HudsonFilesTest = HudsonTest;

// A missing file gives 0. Nanoseconds are compared because two touches can fall within the same
// second.
std::int64_t stampOf(const std::string& path) {
    platform::DirEntry entry;
    return platform::statEntry(path, entry) ? entry.mtimeNs : 0;
}

TEST_F(HudsonFilesTest, FileNamesFollowSharingAndBase) {
    EXPECT_EQ(hudsonFileName("MSGHDR", 0), dir.file("MSGHDR.BBS"));
    EXPECT_EQ(hudsonFileName("MSGHDR", 1), dir.file("MSGHDR.BBS"));
    setSharing(true);
    EXPECT_EQ(hudsonFileName("MSGHDR", 0), dir.file("MSGHDR.ZVL"));
    // With sharing on, the second argument picks the file: 0 gives the .ZVL name and 1 the .BBS
    // name. With sharing off both give .BBS.
    EXPECT_EQ(hudsonFileName("MSGINFO", 1), dir.file("MSGINFO.BBS"));
}

TEST_F(HudsonFilesTest, FileNamesFindExistingFilesWithoutRegardToCase) {
    dir.write("msghdr.bbs", "");
    EXPECT_EQ(hudsonFileName("MSGHDR", 1), dir.file("msghdr.bbs"));
}

TEST_F(HudsonFilesTest, ShortMsgInfoOfAnEmptyBaseReadsAsZero) {
    // The filler is not zero, so counters taken from a partly read record would show up in the
    // comparison.
    dir.write("MSGINFO.BBS", std::string(300, '\x07'));
    HudsonBase base;
    readMsgInfo(base, 1);
    EXPECT_TRUE(sameMsgInfo(base.info, HudsonMsgInfo{}));
    EXPECT_TRUE(sameMsgInfo(base.infoCommitted, HudsonMsgInfo{}));
}

TEST_F(HudsonFilesTest, MissingMsgInfoOfABaseWithMessagesIsRebuiltFromTheHeaders) {
    // Two messages go to board 3 and one to board 7. The counters are indexed from 0, so they are
    // expected in activeMsgs[2] and activeMsgs[6], with 3 as the total and the highest number.
    tossCommitted(1, "a", 2, 3);
    tossCommitted(1, "b", 1, 7);
    std::remove(dir.file("MSGINFO.BBS").c_str());
    HudsonBase base;
    readMsgInfo(base, 1);
    EXPECT_TRUE(logged("Message base counters missing or damaged, rebuilt from the headers"));
    EXPECT_EQ(base.info.lowMsg, 1);
    EXPECT_EQ(base.info.highMsg, 3);
    EXPECT_EQ(base.info.totalActive, 3);
    EXPECT_EQ(base.info.activeMsgs[2], 2);
    EXPECT_EQ(base.info.activeMsgs[6], 1);
}

TEST_F(HudsonFilesTest, WriteMsgInfoKeepsWhatAnotherProgramChangedMeanwhile) {
    HudsonBase base;
    readMsgInfo(base, 1);
    // The changes are put into infoCommitted, not info, because that is the side writeMsgInfo
    // stores.
    base.infoCommitted.highMsg = 5;
    base.infoCommitted.lowMsg = 1;
    base.infoCommitted.totalActive = 5;
    base.infoCommitted.activeMsgs[0] = 5;
    // Meanwhile a BBS posted two messages to board 2.
    HudsonMsgInfo theirs{};
    theirs.lowMsg = 1;
    theirs.highMsg = 2;
    theirs.totalActive = 2;
    theirs.activeMsgs[1] = 2;
    dir.write("MSGINFO.BBS", std::string(reinterpret_cast<const char*>(&theirs), sizeof theirs));
    // The base started from zero, so both sides' counts are additions: 5 of ours and 2 of theirs
    // make 7 in total. The highest number is not summed; 5 stands against 2 and the larger stays.
    writeMsgInfo(base, 1);
    HudsonMsgInfo stored{};
    std::memcpy(&stored, bytesOf("MSGINFO.BBS").data(), sizeof stored);
    EXPECT_EQ(stored.highMsg, 5);
    EXPECT_EQ(stored.lowMsg, 1);
    EXPECT_EQ(stored.totalActive, 7);
    EXPECT_EQ(stored.activeMsgs[0], 5);
    EXPECT_EQ(stored.activeMsgs[1], 2);
    EXPECT_TRUE(sameMsgInfo(base.infoCommitted, stored));
}

TEST_F(HudsonFilesTest, SortCacheIsTrustedOnlyWhenItsCheckHolds) {
    HudsonMsgHeader header{};
    storeSortCache(header, {0x11111111, 0x22222222, 0x33333333, 0});
    HudsonSortCache cache{};
    ASSERT_TRUE(readSortCache(header, cache));
    EXPECT_EQ(cache.subjectKey, 0x11111111u);
    EXPECT_EQ(cache.arrivalTime, 0x33333333u);
    // The cache lies within the header, from byte 171 on, where a long subject's text can also
    // reach. That is why a stored check has to tell the two apart.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&header) + 171, &cache, 4), 0);
    header.subject[60] ^= 1;  // a long subject's text in the cache bytes
    EXPECT_FALSE(readSortCache(header, cache));
}

TEST_F(HudsonFilesTest, SharingOffLocksNothingAndSeesNoRequests) {
    HudsonBase base;
    // Locking succeeds and creates MSGINFO.BBS even with sharing off, but takes no lock byte.
    ASSERT_EQ(lockHudsonBase(base), 0);
    EXPECT_TRUE(platform::fileExists(dir.file("MSGINFO.BBS")));
    EXPECT_FALSE(base.lockByteHeld);
    touchUnlockRequest(base);
    EXPECT_FALSE(platform::fileExists(dir.file("MBUNLOCK.NOW")));
    dir.write("MBUNLOCK.NOW", "");
    EXPECT_EQ(unlockRequestSeen(base), 0);
    unlockHudsonBase(base);
}

TEST_F(HudsonFilesTest, UnlockRequestsAreSeenOncePerChange) {
    setSharing(true);
    HudsonBase base;
    ASSERT_EQ(lockHudsonBase(base), 0);
    EXPECT_TRUE(base.lockByteHeld);
    EXPECT_EQ(unlockRequestSeen(base), 0);
    // A second HudsonBase plays the other program, so the request doesn't pass through the lock
    // holder's own record of the last stamp.
    HudsonBase bbs;
    touchUnlockRequest(bbs);
    EXPECT_EQ(unlockRequestSeen(base), 1);
    EXPECT_EQ(unlockRequestSeen(base), 0);
    touchUnlockRequest(bbs);  // at once again: the stamp still changes
    EXPECT_EQ(unlockRequestSeen(base), 1);
    // Removing the file is no request, but it sets the remembered stamp back to 0, so a file
    // created anew counts as a change again.
    std::remove(dir.file("MBUNLOCK.NOW").c_str());
    EXPECT_EQ(unlockRequestSeen(base), 0);
    EXPECT_EQ(base.unlockStamp, 0);
    touchUnlockRequest(bbs);
    EXPECT_EQ(unlockRequestSeen(base), 1);
    unlockHudsonBase(base);
}

// Another program holding the lock byte: a second open file description of
// MSGINFO.BBS conflicts even within this process.
class HeldLock {
public:
    explicit HeldLock(const std::string& path)
        : handle_(platform::openFile(path, platform::OPEN_READWRITE | platform::OPEN_CREATE, platform::MODE_SHARED)) {
        result_ = platform::tryLockRange(handle_, HUDSON_LOCK_OFFSET, 1);
    }
    ~HeldLock() { release(); }
    bool held() const { return result_ == platform::LockResult::Held; }
    // Closing the handle gives up the lock. Setting it to -1 makes further calls harmless, which
    // is needed because both ReleasingClock and the destructor call this.
    void release() {
        if (handle_ >= 0) platform::closeFile(handle_);
        handle_ = -1;
    }

private:
    int handle_;
    platform::LockResult result_;
};

TEST_F(HudsonFilesTest, LockHeldElsewhereAsksForItAndGivesUpAfterFifteenSeconds) {
    setSharing(true);
    dir.write("MBUNLOCK.NOW", "");
    // An old time is set so that the request made while waiting must visibly change the stamp.
    platform::setFileTime(dir.file("MBUNLOCK.NOW"), 800000000);
    std::int64_t oldStamp = stampOf(dir.file("MBUNLOCK.NOW"));
    HeldLock other(dir.file("MSGINFO.BBS"));
    ASSERT_TRUE(other.held());
    HudsonBase base;
    EXPECT_EQ(lockHudsonBase(base), 1);
    EXPECT_TRUE(shown("Retrying to lock the message base"));
    EXPECT_NE(stampOf(dir.file("MBUNLOCK.NOW")), oldStamp);
    EXPECT_TRUE(logged("Can't lock the message base for update"));
    // The fake clock moves when the code sleeps, so these bounds say that the retries go on for
    // the full 15 seconds and stop less than a second later.
    EXPECT_GE(clock.monotonicMs(), 15000);
    EXPECT_LT(clock.monotonicMs(), 16000);
    EXPECT_FALSE(base.lockHandle);
}

// A clock whose sleeps let the other holder go after a while.
class ReleasingClock : public platform::FakeClock {
public:
    ReleasingClock(HeldLock& lock, std::int64_t afterMs) : FakeClock(820000000), lock_(lock), afterMs_(afterMs) {}
    // The time is advanced first, so the lock is already free at the retry that follows the sleep
    // reaching afterMs_.
    void sleepMs(unsigned ms) override {
        FakeClock::sleepMs(ms);
        if (monotonicMs() >= afterMs_) lock_.release();
    }

private:
    HeldLock& lock_;
    std::int64_t afterMs_;
};

TEST_F(HudsonFilesTest, LockLetGoWithinTheWaitIsTaken) {
    setSharing(true);
    HeldLock other(dir.file("MSGINFO.BBS"));
    ReleasingClock releasing(other, 3000);
    platform::setClock(&releasing);
    HudsonBase base;
    EXPECT_EQ(lockHudsonBase(base), 0);
    EXPECT_TRUE(base.lockByteHeld);
    EXPECT_TRUE(platform::fileExists(dir.file("MBUNLOCK.NOW")));
    // The other holder lets go at 3000 ms, so the lock must be retried at least about once a
    // second to be taken before 4000.
    EXPECT_LT(releasing.monotonicMs(), 4000);
    unlockHudsonBase(base);
}

// Classic POSIX record locks are lost when the process closes any handle of the file. The lock
// here must not be of that kind, since readMsgInfo opens and closes MSGINFO.BBS while it is held.
TEST_F(HudsonFilesTest, LockSurvivesTheClosingOfOtherHandlesOfTheFile) {
    setSharing(true);
    HudsonBase base;
    ASSERT_EQ(lockHudsonBase(base), 0);
    readMsgInfo(base, 1);  // opens and closes MSGINFO.BBS on its own
    int other = platform::openFile(dir.file("MSGINFO.BBS"), platform::OPEN_READWRITE);
    EXPECT_EQ(platform::tryLockRange(other, HUDSON_LOCK_OFFSET, 1), platform::LockResult::Busy);
    platform::closeFile(other);
    unlockHudsonBase(base);
    HeldLock after(dir.file("MSGINFO.BBS"));
    EXPECT_TRUE(after.held());
}

TEST_F(HudsonFilesTest, ScanListsLiveInQuickOrTheMessageBaseDirectory) {
    ASSERT_TRUE(appendToScanList(ECHOMAIL_SCAN_LIST, 7));
    ASSERT_TRUE(appendToScanList(ECHOMAIL_SCAN_LIST, 300));
    // Entries are 16-bit, low byte first: 300 is 0x012C, stored as 2C 01. The explicit length of 4
    // is needed because the second byte is zero and would end a plain literal.
    EXPECT_EQ(bytesOf("ECHOMAIL.BBS"), std::string("\x07\x00\x2C\x01", 4));
    std::vector<std::uint16_t> entries;
    ASSERT_TRUE(readScanList(ECHOMAIL_SCAN_LIST, entries));
    EXPECT_EQ(entries, (std::vector<std::uint16_t>{7, 300}));
    EXPECT_FALSE(readScanList(NETMAIL_SCAN_LIST, entries));

    std::string quick = dir.makeDir("quick");
    platform::setEnvironment("QUICK", quick);
    ASSERT_TRUE(appendToScanList(NETMAIL_SCAN_LIST, 2));
    // The environment belongs to the whole process, so the variable is cleared right after the
    // append, before later tests look for their lists.
    platform::setEnvironment("QUICK", "");
    EXPECT_TRUE(platform::fileExists(quick + "NETMAIL.BBS"));
    EXPECT_FALSE(platform::fileExists(dir.file("NETMAIL.BBS")));
}

// A file too short for an entry still reads successfully, as an empty list, unlike a missing file,
// which gives false. Of three bytes the first two make the entry 7 and the odd one is dropped.
TEST_F(HudsonFilesTest, ScanListsShorterThanAnEntryReadAsEmpty) {
    const struct {
        std::string bytes;
        std::vector<std::uint16_t> entries;
    } cases[] = {{"", {}}, {"\x07", {}}, {std::string("\x07\x00\x2C", 3), {7}}};
    for (const auto& c : cases) {
        dir.write("ECHOMAIL.BBS", c.bytes);
        std::vector<std::uint16_t> entries;
        ASSERT_TRUE(readScanList(ECHOMAIL_SCAN_LIST, entries)) << c.bytes.size();
        EXPECT_EQ(entries, c.entries) << c.bytes.size();
    }
}

TEST(HudsonInfoChanges, CountsAddAndNumbersTakeTheChangedSide) {
    HudsonMsgInfo start{}, ours{}, theirs{};
    start.lowMsg = ours.lowMsg = theirs.lowMsg = 10;
    start.highMsg = theirs.highMsg = 20;
    ours.highMsg = 25;
    start.totalActive = 11;
    ours.totalActive = 16;
    theirs.totalActive = 10;
    start.activeMsgs[4] = 11;
    ours.activeMsgs[4] = 16;
    theirs.activeMsgs[4] = 10;
    // Counts add both sides' changes to the start: from 11, ours gained 5 and theirs lost 1, which
    // gives 15. Only ours moved highMsg, so its 25 is taken.
    HudsonMsgInfo merged = mergeInfoChanges(start, ours, theirs);
    EXPECT_EQ(merged.lowMsg, 10);
    EXPECT_EQ(merged.highMsg, 25);
    EXPECT_EQ(merged.totalActive, 15);
    EXPECT_EQ(merged.activeMsgs[4], 15);
    theirs.highMsg = 30;
    theirs.lowMsg = 12;
    // Now both sides have moved highMsg, to 25 and 30, and the larger wins. Only theirs moved
    // lowMsg, so 12 replaces 10.
    merged = mergeInfoChanges(start, ours, theirs);
    EXPECT_EQ(merged.highMsg, 30);
    EXPECT_EQ(merged.lowMsg, 12);
}

}  // namespace
