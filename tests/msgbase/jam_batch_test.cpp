// Messages for several JAM bases appended together: each base gets its
// messages in the order they came, numbered on from what it held, with its
// lengths before the change handed out first; a refusal or a failed write
// leaves the base as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "jam_test_fixture.h"
#include "msgbase/jam_batch.h"
#include "platform/faults.h"
#include "platform/file.h"

namespace {

// Messages are queued with add() and written by append(), which also records what the batch
// announces before changing a base. Both the batch and the record of groups last for the whole
// test, so bases may stay open from one append to the next.
class JamBatchTest : public JamTest {
protected:
    // The fixture's one message buffer is filled anew on every call, so the batch has to hold its
    // own copy by the time add() returns.
    void add(const std::string& basePath, const std::string& subject) {
        TestMessage source;
        source.subject = subject;
        source.text = "\x01MSGID: 1:2/3 " + subject + "\rText of " + subject + "\r";
        fillMessage(*message, source);
        batch.add(basePath, *message);
    }

    // Appends, keeping what was handed out before each group changed.
    bool append(bool allow = true) {
        // The callback's answer decides whether the group is written: false stops it before its
        // bases change.
        return batch.append([&](const std::vector<JamBaseNote>& notes) {
            groups.push_back(notes);
            return allow;
        });
    }

    std::string subjectAt(const std::string& basePath, std::size_t position) const {
        return stored(basePath, position).subfield(JAM_SUBJECT);
    }

    JamBatch batch;
    std::vector<std::vector<JamBaseNote>> groups;
};

TEST_F(JamBatchTest, EachBaseGetsItsMessagesInOrderNumberedOn) {
    writeMany(base("old"), 2);
    jamCloseBaseNow();
    const JamBaseHeader oldBefore = baseHeader(base("old"));
    const std::vector<std::string> oldFiles = snapshot(base("old"));
    // The two bases take turns, so the batch has to sort the messages by base and still keep the
    // order within each.
    for (int i = 1; i <= 3; ++i) {
        add(base("old"), "old " + std::to_string(i));
        add(base("new"), "new " + std::to_string(i));
    }
    EXPECT_GT(batch.bytes(), 0u);

    ASSERT_TRUE(append());

    EXPECT_TRUE(batch.empty());
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].size(), 2u);
    EXPECT_EQ(groups[0][0].basePath, base("old"));
    EXPECT_EQ(groups[0][0].lengths,
              (JamBaseLengths{static_cast<std::int64_t>(oldFiles[0].size()), static_cast<std::int64_t>(oldFiles[1].size()),
                              static_cast<std::int64_t>(oldFiles[2].size()), 1}));
    EXPECT_EQ(groups[0][1].basePath, base("new"));
    // A base that did not exist is created with its header before the note is handed out, so the
    // noted lengths are already those of an empty base and not zeros throughout.
    EXPECT_EQ(groups[0][1].lengths, (JamBaseLengths{sizeof(JamBaseHeader), 0, 0, 1}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(subjectAt(base("old"), 2 + i), "old " + std::to_string(i + 1));
        EXPECT_EQ(stored(base("old"), 2 + i).header.messageNumber, 3u + i);
        EXPECT_EQ(stored(base("old"), 2 + i).text, "Text of old " + std::to_string(i + 1) + "\r");
        EXPECT_EQ(subjectAt(base("new"), i), "new " + std::to_string(i + 1));
        EXPECT_EQ(stored(base("new"), i).header.messageNumber, 1u + i);
    }
    EXPECT_EQ(baseHeader(base("old")).activeMsgs, 5u);
    // The counter goes up once for the whole append, not once for each of the three messages.
    EXPECT_EQ(baseHeader(base("old")).modCounter, oldBefore.modCounter + 1);
    EXPECT_EQ(baseHeader(base("new")).activeMsgs, 3u);
    EXPECT_EQ(baseHeader(base("new")).modCounter, 1u);
    expectConsistent(base("old"));
    expectConsistent(base("new"));
}

// Five bases more than can be held at once make two groups, a full one and one of 5. The second
// round goes back to the same bases, which must give the same grouping and put its message at
// position 1.
TEST_F(JamBatchTest, ManyBasesGoInGroups) {
    const std::size_t bases = JAM_BATCH_BASES_HELD + 5;
    for (int round = 1; round <= 2; ++round) {
        groups.clear();
        for (std::size_t i = 0; i < bases; ++i) add(base("area" + std::to_string(i)), "round " + std::to_string(round));
        ASSERT_TRUE(append());
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(groups[0].size(), JAM_BATCH_BASES_HELD);
        EXPECT_EQ(groups[1].size(), 5u);
    }
    batch.closeBases();
    for (std::size_t i = 0; i < bases; ++i) {
        const std::string path = base("area" + std::to_string(i));
        EXPECT_EQ(baseHeader(path).activeMsgs, 2u);
        EXPECT_EQ(subjectAt(path, 1), "round 2");
        expectConsistent(path);
    }
}

TEST_F(JamBatchTest, BasesKeptOpenMakeRoomWhenHandlesRunOut) {
    // Counts the handles in use now, so that the limit leaves the same room whatever the test
    // program already has open. Fifteen bases of four files would need 60 handles, so bases of
    // earlier rounds have to be closed on the way.
    const auto open = std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                    std::filesystem::directory_iterator());
    ASSERT_TRUE(platform::setOpenFileLimit(static_cast<unsigned long>(open) + 30));  // room for seven bases
    bool appended = true;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 5; ++i) add(base("round" + std::to_string(round) + "base" + std::to_string(i)), "one");
        // append() stands first in the expression so that it runs in every round, even after an
        // earlier one failed.
        appended = append() && appended;
    }
    // The limit is raised again before the checks, since they have to open files themselves.
    platform::raiseOpenFileLimit();
    EXPECT_TRUE(appended);
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(baseHeader(base("round" + std::to_string(round) + "base" + std::to_string(i))).activeMsgs, 1u);
}

TEST_F(JamBatchTest, ABaseRebuiltBetweenAppendsIsFollowed) {
    add(base(), "one");
    ASSERT_TRUE(append());
    // Another program rebuilds the base under the same names while the
    // batch keeps it open.
    for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"}) {
        // The copy has equal contents and lengths but is another file, so the batch must notice
        // the replacement by identity; otherwise "two" would go into the files that lost their
        // names.
        std::filesystem::copy_file(base() + extension, base() + extension + ".new");
        std::filesystem::rename(base() + extension + ".new", base() + extension);
    }
    add(base(), "two");
    ASSERT_TRUE(append());
    EXPECT_EQ(baseHeader(base()).activeMsgs, 2u);
    EXPECT_EQ(subjectAt(base(), 1), "two");
    expectConsistent(base());
}

TEST_F(JamBatchTest, RefusedNoteWritesNothing) {
    writeMany(base("old"), 1);
    jamCloseBaseNow();
    const std::vector<std::string> before = snapshot(base("old"));
    add(base("old"), "one");
    EXPECT_FALSE(append(false));
    // A refused batch is emptied all the same: its messages are not kept for another try.
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(snapshot(base("old")), before);
}

// The bases are written one after the other, so a failure in the second does not undo the first,
// which keeps its new message. In the second base the text had already been written when the
// header write failed; it is cut off again, and neither of the two messages stays.
TEST_F(JamBatchTest, FailedWriteLeavesThatBaseAsItWas) {
    writeMany(base("first"), 1);
    writeMany(base("second"), 1);
    jamCloseBaseNow();
    const std::vector<std::string> second = snapshot(base("second"));
    add(base("first"), "one");
    add(base("second"), "two");
    add(base("second"), "three");
    // The first base takes four writes (text, headers, index, count) and
    // its new ModCounter comes at the end: the second base's header write fails.
    platform::faults::failWriteAfter(6);
    EXPECT_FALSE(append());
    platform::faults::failWriteAfter(0);
    EXPECT_EQ(baseHeader(base("first")).activeMsgs, 2u);
    EXPECT_EQ(snapshot(base("second")), second);
    expectConsistent(base("first"));
    expectConsistent(base("second"));
}

}  // namespace
