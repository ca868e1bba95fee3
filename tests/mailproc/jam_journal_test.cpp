// The JAM journal of an inbound packet: the messages a packet put into a JAM
// base go again at the next start unless the packet's commit completed,
// which is when the packet was deleted.
#include <gtest/gtest.h>

#include "mailproc/jam_journal.h"
#include "msgbase/jam_test_fixture.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/packet_commit.h"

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

}  // namespace
