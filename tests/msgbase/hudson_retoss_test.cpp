// The walk of the bad board for Toss /B, driven by a routing of the test's
// own: it meets only the messages there when it begins, holds the base's
// lock while it routes them, stops when another program asks for the base,
// and the unit of each message moved is done exactly when its bad-board
// copy is marked deleted.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "hudson_test_base.h"
#include "msgbase/hudson_reader.h"
#include "msgbase/hudson_retoss.h"
#include "platform/locks.h"
#include "shared/packet_commit.h"

namespace {

using HudsonRetossTest = HudsonTest;

// What the test makes of each message, by subject.
enum class Action { Keep, Move, MoveBackOntoTheBoard, MoveAndAskForTheBase };

class TestRouting : public RetossRouting {
public:
    TestRouting(HudsonWriter& writer, const std::string& lockPath) : writer_(writer), lockPath_(lockPath) {}

    RetossOutcome route(MessageBuffer& message, const RetossedMessage& copy) override {
        const std::string subject(fieldText(message.subject));
        met.push_back(subject);
        lockedByWalk.push_back(lockHeldElsewhere());
        const Action action = actions.count(subject) ? actions.at(subject) : Action::Move;
        if (action == Action::Keep) return RETOSS_KEPT;
        if (action == Action::MoveBackOntoTheBoard && writeHudsonMessage(writer_, message, BAD_BOARD, 1) != 0)
            return RETOSS_STOP;
        leftBeforeCommit.push_back(inboundPacketLeft(copy.unitTag));
        countRetossedMessageGone(writer_, copy);
        if (flushHudsonBuffers(writer_) != 0 || commitHudsonBase(writer_, copy.unitTag) != 0 ||
            !deleteRetossedMessage(writer_, copy))
            return RETOSS_STOP;
        leftAfterCommit.push_back(inboundPacketLeft(copy.unitTag));
        if (action == Action::MoveAndAskForTheBase) {
            HudsonBase bbs;
            touchUnlockRequest(bbs);
        }
        return RETOSS_MOVED;
    }

    std::map<std::string, Action> actions;
    std::vector<std::string> met;
    std::vector<bool> lockedByWalk, leftBeforeCommit, leftAfterCommit;

private:
    // Whether the lock byte is taken, seen from another open file
    // description, as another program would see it.
    bool lockHeldElsewhere() const {
        const int handle = platform::openFile(lockPath_, platform::OPEN_READWRITE, platform::MODE_SHARED);
        const bool busy = platform::tryLockRange(handle, HUDSON_LOCK_OFFSET, 1) == platform::LockResult::Busy;
        platform::closeFile(handle);
        return busy;
    }

    HudsonWriter& writer_;
    std::string lockPath_;
};

class RetossWalk : public HudsonRetossTest {
protected:
    // "Bad 1" to "Bad <count>" on the bad board, a message of board 1 between
    // the first two.
    void fillBadBoard(int count) {
        tossCommitted(1, "Bad", 1, BAD_BOARD);
        tossCommitted(1, "Other", 1, 1);
        HudsonWriter writer;
        openHudsonForToss(writer, 1);
        for (int i = 2; i <= count; ++i) {
            const std::string subject = "Bad " + std::to_string(i);
            ASSERT_EQ(writeHudsonMessage(writer, fill(subject, "AREA:LATER\r" + subject + "\r"), BAD_BOARD, 1), 0);
        }
        ASSERT_EQ(commitHudsonBase(writer), 0);
        closeHudsonForToss(writer);
    }

    void walk(TestRouting& routing, HudsonWriter& writer) {
        retossBadBoard(writer, *message, routing);
        closeHudsonForToss(writer);
    }

    std::vector<std::string> liveOnBadBoard() const {
        std::vector<std::string> live;
        for (const CheckedMessage& m : check().messages)
            if (m.board == BAD_BOARD && !m.deleted) live.push_back(m.subject);
        return live;
    }
};

TEST_F(RetossWalk, MeetsOnlyWhatWasThereHoldingTheLockAndStopsWhenAskedForTheBase) {
    setSharing(true);
    fillBadBoard(5);
    HudsonWriter writer;
    openHudsonForToss(writer, 1);
    TestRouting routing(writer, dir.file("MSGINFO.BBS"));
    routing.actions = {{"Bad 1", Action::MoveBackOntoTheBoard},
                       {"Bad 2", Action::Keep},
                       {"Bad 4", Action::MoveAndAskForTheBase}};
    walk(routing, writer);

    EXPECT_EQ(routing.met, (std::vector<std::string>{"Bad 1", "Bad 2", "Bad 3", "Bad 4"}));
    EXPECT_EQ(routing.lockedByWalk, (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(routing.leftBeforeCommit, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(routing.leftAfterCommit, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(logged(
        "Message base asked for by another program: the bad board's other messages wait for the next toss"));
    const HudsonCheck base = check();
    EXPECT_SOUND(base);
    EXPECT_EQ(liveOnBadBoard(), (std::vector<std::string>{"Bad 2", "Bad 5", "Bad 1"}));
    EXPECT_EQ(base.highMsg, 7);  // the copy written back is the seventh message
    EXPECT_EQ(base.lowMsg, 2);   // "Bad 1" left the board, "Other" is the lowest now
}

TEST_F(RetossWalk, ACopyDeletedByAStoppedRetossGetsItsIndexEntriesAndIsPassedOver) {
    fillBadBoard(2);
    // A stop right after the commit point of "Bad 1": its header says
    // deleted, its index entries do not yet.
    std::string headers = bytesOf("MSGHDR.BBS");
    headers[offsetof(HudsonMsgHeader, msgAttr)] |= HMSG_DELETED;
    dir.write("MSGHDR.BBS", headers);
    HudsonMsgInfo info = infoOf(bytesOf("MSGINFO.BBS"));
    --info.totalActive;
    --info.activeMsgs[BAD_BOARD - 1];
    info.lowMsg = 2;
    dir.write("MSGINFO.BBS", std::string(reinterpret_cast<const char*>(&info), sizeof info));

    HudsonWriter writer;
    openHudsonForToss(writer, 1);
    TestRouting routing(writer, dir.file("MSGINFO.BBS"));
    routing.actions = {{"Bad 2", Action::Keep}};
    walk(routing, writer);
    EXPECT_EQ(routing.met, (std::vector<std::string>{"Bad 2"}));
    const std::string index = bytesOf("MSGIDX.BBS");
    HudsonMsgIndex first{};
    std::memcpy(&first, index.data(), sizeof first);
    EXPECT_EQ(first.msgNum, -1);
    EXPECT_EQ(bytesOf("MSGTOIDX.BBS").substr(0, 12), std::string("\x0B") + "* Deleted *");
    EXPECT_SOUND(check());
}

// The routing of a walk that only notes the copies it is given.
class NotingRouting : public RetossRouting {
public:
    RetossOutcome route(MessageBuffer&, const RetossedMessage& copy) override {
        copies.push_back(copy);
        return RETOSS_KEPT;
    }
    std::vector<RetossedMessage> copies;
};

TEST_F(RetossWalk, AUnitIsLeftWhateverABbsChangesUntilItsCopyIsMarkedDeleted) {
    fillBadBoard(1);
    HudsonWriter writer;
    openHudsonForToss(writer, 1);
    NotingRouting routing;
    retossBadBoard(writer, *message, routing);
    ASSERT_EQ(routing.copies.size(), 1u);
    const RetossedMessage copy = routing.copies[0];
    EXPECT_TRUE(inboundPacketLeft(copy.unitTag));
    // A BBS user reads it and replies.
    HudsonMsgHeader header = headerAt(bytesOf("MSGHDR.BBS"), 0);
    header.timesRead = 3;
    header.nextReply = 9;
    header.msgAttr |= HMSG_RECEIVED;
    std::string headers = bytesOf("MSGHDR.BBS");
    std::memcpy(headers.data(), &header, sizeof header);
    dir.write("MSGHDR.BBS", headers);
    EXPECT_TRUE(inboundPacketLeft(copy.unitTag));
    EXPECT_TRUE(deleteRetossedMessage(writer, copy));
    EXPECT_FALSE(inboundPacketLeft(copy.unitTag));
    closeHudsonForToss(writer);
    // Its file gone, it is not left either.
    std::remove(dir.file("MSGHDR.BBS").c_str());
    EXPECT_FALSE(inboundPacketLeft(copy.unitTag));
}

}  // namespace
