// The JAM lock against the other JAM programs on Linux, which take a classic
// POSIX fcntl lock on byte 0 of the .jhr. The peer is a child process that
// takes exactly that lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "jam_test_fixture.h"
#include "msgbase/jam_lock.h"
#include "msgbase/jam_batch.h"
#include "msgbase/jam_maint.h"

namespace {

// Classic lock on byte 0: 0 refused (held by another), 1 granted, 2 error.
int classicLock(int handle) {
    // The empty braces zero the fields that are not set below, l_pid among them.
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    // F_SETLK returns at once instead of waiting. For a lock held elsewhere POSIX allows either
    // EAGAIN or EACCES, so both count as refused.
    if (::fcntl(handle, F_SETLK, &range) == 0) return 1;
    return errno == EAGAIN || errno == EACCES ? 0 : 2;
}

// What a peer gets when it tries the lock once, in a process of its own.
int peerTryLock(const std::string& jhr) {
    // Classic locks belong to the process. A try from the test process itself would not meet that
    // process's own classic locks, and closing the extra handle would drop them.
    pid_t pid = ::fork();
    if (pid == 0) {
        int handle = ::open(jhr.c_str(), O_RDWR);
        ::_exit(handle < 0 ? 3 : classicLock(handle));
    }
    // The child's exit ends its lock, so a granted try leaves nothing behind. Exit code 3 means
    // the .jhr could not be opened; 0 to 2 come from classicLock.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A peer process holding the classic lock until the object goes.
class PeerLock {
public:
    // Two pipes link test and peer: the child reports over ready with one byte, and the closing of
    // release tells it to go.
    explicit PeerLock(const std::string& jhr) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            int handle = ::open(jhr.c_str(), O_RDWR);
            // The byte is sent on failure too, so the parent's read ends either way.
            char result = handle >= 0 && classicLock(handle) == 1 ? 'L' : 'E';
            if (::write(ready[1], &result, 1) != 1) ::_exit(1);
            char ignored;
            // Blocks until the parent closes its end, then reads 0 bytes. The child closed its own
            // copy of that end above; with it open this read would not end.
            while (::read(release[0], &ignored, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char result = 0;
        // Waits for the child's report, so the lock is in place when the constructor returns. A
        // child that died without reporting gives 0 bytes and held_ stays false.
        held_ = ::read(ready[0], &result, 1) == 1 && result == 'L';
        ::close(ready[0]);
    }
    ~PeerLock() {
        // Close before the wait: the child leaves when this end closes, so the other order would
        // hang.
        if (release_ >= 0) ::close(release_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    // A copy would close the same handle and wait for the same child a second time.
    PeerLock(const PeerLock&) = delete;
    PeerLock& operator=(const PeerLock&) = delete;

    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

using JamLockTest = JamTest;

TEST_F(JamLockTest, WriterWaitsItsTimeForAPeerAndLeavesTheBase) {
    writeMany(base(), 2);
    jamCloseBaseNow();
    std::vector<std::string> before = snapshot(base());
    {
        PeerLock peer(base() + ".jhr");
        ASSERT_TRUE(peer.held());
        std::int64_t start = platform::monotonicMs();
        EXPECT_FALSE(write(base(), TestMessage{}));
        std::int64_t waited = platform::monotonicMs() - start;
        // The lower bound shows that the writer kept trying for its full time; the second on top
        // allows for a slow machine.
        EXPECT_GE(waited, JAM_LOCK_WAIT_MS);
        EXPECT_LT(waited, JAM_LOCK_WAIT_MS + 1000);
        EXPECT_EQ(snapshot(base()), before);
        EXPECT_TRUE(log.contains("JAM base " + base() + " is locked by another program"));
    }
    // The destructor has waited for the peer's exit, so the lock is free here and the message
    // refused before goes in: 2 + 1 = 3.
    EXPECT_TRUE(write(base(), TestMessage{}));
    EXPECT_EQ(baseHeader(base()).activeMsgs, 3u);
}

// One held base stops the whole group: the base nobody holds stays unchanged as well.
TEST_F(JamLockTest, BatchWaitsItsTimeForAPeerAndWritesNothingOfItsGroup) {
    writeMany(base("free"), 1);
    writeMany(base("held"), 1);
    jamCloseBaseNow();
    const std::vector<std::string> free = snapshot(base("free"));
    const std::vector<std::string> held = snapshot(base("held"));
    JamBatch batch;
    for (const char* name : {"free", "held"}) {
        fillMessage(*message, TestMessage{});
        batch.add(base(name), *message);
    }
    PeerLock peer(base("held") + ".jhr");
    ASSERT_TRUE(peer.held());
    bool noted = false;
    // The callback would agree to the write, so noted staying false shows that append gave up
    // before it asked for the notes.
    EXPECT_FALSE(batch.append([&](const std::vector<JamBaseNote>&) { return noted = true; }));
    EXPECT_FALSE(noted);
    EXPECT_EQ(snapshot(base("free")), free);
    EXPECT_EQ(snapshot(base("held")), held);
    EXPECT_TRUE(log.contains("JAM base " + base("held") + " is locked by another program"));
    // The lock on the free base has not outlived the failed append.
    EXPECT_EQ(peerTryLock(base("free") + ".jhr"), 1);
}

TEST_F(JamLockTest, OurLockKeepsPeersOut) {
    writeMany(base(), 1);
    const JamBaseHeader* header = nullptr;
    ASSERT_TRUE(jamOpenBase(base(), header));
    ASSERT_TRUE(jamLockBase());
    EXPECT_EQ(peerTryLock(base() + ".jhr"), 0);
    ASSERT_TRUE(jamUnlockBase());
    EXPECT_EQ(peerTryLock(base() + ".jhr"), 1);
}

// Nothing is written between lock and unlock, yet the counter goes up by one.
TEST_F(JamLockTest, UnlockRaisesModCounter) {
    writeMany(base(), 1);
    std::uint32_t before = baseHeader(base()).modCounter;
    const JamBaseHeader* header = nullptr;
    ASSERT_TRUE(jamOpenBase(base(), header));
    ASSERT_TRUE(jamLockBase());
    ASSERT_TRUE(jamUnlockBase());
    EXPECT_EQ(baseHeader(base()).modCounter, before + 1);
}

TEST_F(JamLockTest, MaintenanceLeavesABaseAPeerHolds) {
    writeMany(base(), 3);
    jamCloseBaseNow();
    std::vector<std::string> before = snapshot(base());
    PeerLock peer(base() + ".jhr");
    ASSERT_TRUE(peer.held());
    AreaRecord area = jamArea("LOCKED", base());
    std::uint32_t saved = 0;
    EXPECT_EQ(jamMaint(area, 0, "Sysop", saved), 1);
    EXPECT_EQ(snapshot(base()), before);
    EXPECT_TRUE(log.contains("JAM area LOCKED was not found or was locked"));
    // No new header file exists, so the rebuild left none behind.
    EXPECT_FALSE(std::filesystem::exists(base() + ".$hr"));
}

// Asked by the rebuild whenever it moves on to its next stage; a peer tries
// the lock while the rebuilt files are still being written.
std::string probedBase;
// probePeer is handed just an int, so the path and the results pass through these two variables.
std::vector<int> peerResults;
void probePeer(int) {
    // Calls made before the new header file exists are skipped; they would say nothing about the
    // rebuild.
    if (std::filesystem::exists(probedBase + ".$hr")) peerResults.push_back(peerTryLock(probedBase + ".jhr"));
}

TEST_F(JamLockTest, MaintenanceKeepsPeersOutWhileItRebuilds) {
    writeMany(base(), 3);
    jamCloseBaseNow();
    probedBase = base();
    peerResults.clear();
    ProgramServices saved = services;
    services.yieldTimeSlice = probePeer;
    AreaRecord area = jamArea("BUSY", base());
    std::uint32_t bytesSaved = 0;
    int result = jamMaint(area, 0, "Sysop", bytesSaved);
    // Put back before the checks, since a failing ASSERT leaves the test at once.
    services = saved;
    EXPECT_EQ(result, 0);
    // Without a single probe the loop below would pass without having tested anything.
    ASSERT_FALSE(peerResults.empty());
    for (int peer : peerResults) EXPECT_EQ(peer, 0);
    EXPECT_EQ(peerTryLock(base() + ".jhr"), 1);
}

TEST_F(JamLockTest, CutBackWaitsForAPeer) {
    writeMany(base(), 2);
    // The lengths with two messages are the mark to cut back to; the third message comes after it.
    const JamBaseLengths lengths = lengthsOf(base());
    writeMany(base(), 1);
    jamCloseBaseNow();
    std::vector<std::string> before = snapshot(base());
    {
        PeerLock peer(base() + ".jhr");
        ASSERT_TRUE(peer.held());
        EXPECT_EQ(jamCutBackBase(base(), lengths), JamCutBack::Failed);
        EXPECT_EQ(snapshot(base()), before);
    }
    // The same call succeeds once the peer has gone, so the failed try did no lasting harm.
    EXPECT_EQ(jamCutBackBase(base(), lengths), JamCutBack::Done);
}

}  // namespace
