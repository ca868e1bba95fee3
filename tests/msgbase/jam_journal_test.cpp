// The JAM journal of an inbound packet: the messages a packet put into a JAM
// base go again at the next start unless the packet's commit completed,
// which is when the packet was deleted.
#include <gtest/gtest.h>

#include <vector>

#include "msgbase/jam_journal.h"
#include "msgbase/jam_test_fixture.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/packet_commit.h"
#include "support/log_capture.h"

namespace {

class JamJournal : public JamTest {
protected:
    void SetUp() override {
        JamTest::SetUp();
        configDirectory = dir.path();
        dir.write("PACKET.PKT", "x");
        writeMany(base(), 2);
    }
    std::uint64_t messages() const { return dir.read("test.jdx").size() / 8; }
    // A packet with one message for the base, committed up to the deletion
    // of the packet, then a kill before the notes go.
    void tossAndCommit() {
        tossOne();
        ASSERT_TRUE(commitJamJournal(packet));
    }
    void tossOne() {
        JamBatch batch;
        fillMessage(*message, TestMessage{});
        batch.add(base(), *message);
        ASSERT_TRUE(batch.append(noteJamBasesBeforeWrite));
    }
    const std::string packet = dir.file("PACKET.PKT");
};

TEST_F(JamJournal, APacketStillThereLosesItsMessagesAtTheNextStart) {
    tossAndCommit();
    ASSERT_EQ(messages(), 3u);
    recoverJamJournal();
    EXPECT_EQ(messages(), 2u);
    EXPECT_TRUE(checkJamBase(base()).empty());
    EXPECT_FALSE(platform::fileExists(dir.file(JAM_JOURNAL_NAME)));
}

TEST_F(JamJournal, EveryBatchOfAPacketGoesBackToTheLengthsBeforeItsFirst) {
    tossOne();
    tossOne();
    ASSERT_TRUE(commitJamJournal(packet));
    ASSERT_EQ(messages(), 4u);
    recoverJamJournal();
    EXPECT_EQ(messages(), 2u);
    EXPECT_TRUE(checkJamBase(base()).empty());
}

TEST_F(JamJournal, ADeletedPacketKeepsItsMessages) {
    tossAndCommit();
    ASSERT_TRUE(platform::removeFile(packet));
    recoverJamJournal();
    EXPECT_EQ(messages(), 3u);
    EXPECT_FALSE(platform::fileExists(dir.file(JAM_JOURNAL_NAME)));
}

TEST_F(JamJournal, APacketNotCommittedLosesItsMessages) {
    tossOne();
    ASSERT_TRUE(platform::removeFile(packet));  // whatever became of the packet
    recoverJamJournal();
    EXPECT_EQ(messages(), 2u);
}

// The notes of a begun unit name it from their first write: its deletion
// alone completes its commit, and while it is there its messages go.
TEST_F(JamJournal, TheNotesOfABegunUnitNameItFromTheirFirstWrite) {
    for (bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "still there");
        dir.write("PACKET.PKT", "x");
        beginJamJournal(inboundPacketTag(packet));
        tossOne();
        ASSERT_EQ(messages(), 3u);
        if (deleted) {
            ASSERT_TRUE(platform::removeFile(packet));
        }
        recoverJamJournal();
        EXPECT_EQ(messages(), deleted ? 3u : 2u);
        EXPECT_TRUE(checkJamBase(base()).empty());
        EXPECT_FALSE(platform::fileExists(dir.file(JAM_JOURNAL_NAME)));
        beginJamJournal({});
    }
}

// Between two packets the journal holds no notes: a kill there cuts
// nothing back, not even when the next packet has the last one's name, and
// the end of the toss takes the journal away.
TEST_F(JamJournal, BetweenPacketsNothingIsCutBackAndTheEndOfTheTossLeavesNoJournal) {
    for (bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed between packets" : "toss ended");
        dir.write("PACKET.PKT", "x");
        const std::uint64_t before = messages();
        tossAndCommit();
        ASSERT_TRUE(platform::removeFile(packet));
        endJamJournal();
        dir.write("PACKET.PKT", "x");  // the next packet, under the same name
        if (killed) {
            recoverJamJournal();
            EXPECT_EQ(messages(), before + 1);
            EXPECT_TRUE(checkJamBase(base()).empty());
        } else {
            closeJamJournal();
        }
        EXPECT_FALSE(platform::fileExists(dir.file(JAM_JOURNAL_NAME)));
    }
}

// Another program appends to the base after the packet's messages (or
// between two appends of the packet): the recovery cuts back only an append
// that nothing follows, keeps the rest, and says so.
TEST_F(JamJournal, MessagesAnotherProgramWroteAfterThoseOfThePacketAreKept) {
    struct Case {
        const char* name;
        std::vector<bool> appends;  // true: the packet's, false: another program's
        std::uint64_t left;
    };
    const Case cases[] = {
        {"theirs after ours", {true, false}, 4},
        {"ours, theirs, ours", {true, false, true}, 4},
        {"ours twice, theirs", {true, true, false}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"}) platform::removeFile(base() + extension);
        writeMany(base(), 2);
        for (bool ours : c.appends) {
            if (ours) {
                tossOne();
            } else {
                jamCloseBaseNow();
                ASSERT_TRUE(write(base(), TestMessage{}));
                jamCloseBaseNow();
            }
        }
        ASSERT_TRUE(commitJamJournal(packet));
        recoverJamJournal();
        EXPECT_EQ(messages(), c.left);
        EXPECT_TRUE(checkJamBase(base()).empty());
        EXPECT_TRUE(log.contains("holds messages another program wrote after those of an unfinished unit of work"));
        EXPECT_FALSE(platform::fileExists(dir.file(JAM_JOURNAL_NAME)));
    }
}

}  // namespace
