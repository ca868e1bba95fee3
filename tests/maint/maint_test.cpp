// MUDREY2 Maint, Delete, Undelete and Move on a Hudson base written as a BBS
// writes it, checked afterwards with the independent Hudson checker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maint/hudson_base.h"
#include "maint/maint_node.h"
#include "platform/names.h"
#include "shared/text_field.h"
#include "support/hudson_checker.h"

namespace {

const char* const BASE_FILES[] = {"MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS", "MSGINFO.BBS"};

// Three boards: AREA.ONE keeps at most four messages, AREA.TWO purges after
// 30 days, AREA.THREE keeps everything. The base holds a deleted message, an
// old one, one with a date that does not parse, one whose header claims more
// text than there is and one whose text is another's.
class MaintBase : public ::testing::Test {
protected:
    void SetUp() override {
        AreaRecord one = hudsonArea("AREA.ONE", 1);
        one.maxMessages = 4;
        AreaRecord two = hudsonArea("AREA.TWO", 2);
        two.daysOld = 30;
        AreaRecord three = hudsonArea("AREA.THREE", 3);
        ASSERT_TRUE(node_.write({one, two, three}));
        base_ = node_.base();
        const std::string today = todayDate();
        post(1, "Topic A", today);                        // #1, purged: five live messages, four kept
        post(1, "Topic B", today, BBS_LOCAL | BBS_DELETED);  // #2, already deleted
        post(1, "Re: Topic A", today);                    // #3
        post(1, "Topic C", today);                        // #4
        post(1, "Re: Re: Topic A", today);                // #5
        post(1, "Topic B", today);                        // #6
        post(2, "Old news", "03-21-96");                  // #7, purged: old
        post(2, "Fresh", today, BBS_LOCAL, std::string(600, 'x'));  // #8, three blocks
        post(2, "Odd date", "xx-yy-zz");                  // #9, kept: the time is the run's
        post(2, "Too long", today);                       // #10, claims 300 blocks
        post(3, "First", today);                          // #11
        post(3, "Second", today);                         // #12, its text is #11's
        post(3, "Re: First", today);                      // #13
        patchHeader(base_, 9, 10, 300);
        patchHeader(base_, 11, 8, u16At(readBytes(base_ + "MSGHDR.BBS"), 10 * 187 + 8));
        writeLastRead(base_, {{5, 7, 12}, {2, 10, 13}});
        std::string users(2 * 158, '\0');
        putU16At(users, 130, 6);
        putU16At(users, 158 + 130, 12);
        writeBytes(base_ + "USERS.BBS", users);
        for (const char* name : BASE_FILES) original_.push_back(readBytes(base_ + name));
    }

    void post(int board, const std::string& subject, const std::string& date, int attributes = BBS_LOCAL,
              const std::string& text = "Some text\r") {
        BbsMessage message;
        message.board = board;
        message.subject = subject;
        message.date = date;
        message.msgAttr = attributes;
        message.text = text;
        postToHudson(base_, message);
    }

    MaintNode node_;
    std::string base_;
    std::vector<std::string> original_;
};

TEST_F(MaintBase, PurgeRenumberPackKeepsASoundBaseWithBackups) {
    ProgramResult result = node_.run({"Maint", "/D", "/N", "/P", "/B"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const HudsonCheck check = checkHudsonBase(base_);
    ASSERT_TRUE(check.problems.empty()) << describeProblems(check);

    struct Kept {
        int number, board;
        const char* subject;
    };
    const Kept expected[] = {{1, 1, "Re: Topic A"}, {2, 1, "Topic C"}, {3, 1, "Re: Re: Topic A"}, {4, 1, "Topic B"},
                             {5, 2, "Fresh"},       {6, 2, "Odd date"}, {7, 3, "First"},          {8, 3, "Re: First"}};
    ASSERT_EQ(check.messages.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(check.messages[i].number, expected[i].number) << i;
        EXPECT_EQ(check.messages[i].board, expected[i].board) << i;
        EXPECT_EQ(check.messages[i].subject, expected[i].subject) << i;
        EXPECT_FALSE(check.messages[i].deleted) << i;
    }
    EXPECT_EQ(check.messages[4].text, std::string(600, 'x'));
    EXPECT_EQ(check.lowMsg, 1);
    EXPECT_EQ(check.highMsg, 8);
    EXPECT_EQ(check.totalActive, 8);
    EXPECT_EQ(check.activeMsgs[0], 4);
    EXPECT_EQ(check.activeMsgs[1], 2);
    EXPECT_EQ(check.activeMsgs[2], 2);
    EXPECT_EQ(check.textBlocks, 10u);

    // Each message points back to the nearest older one of its board with
    // the same subject, without the reply prefixes, and that one forward.
    const std::pair<unsigned, unsigned> links[] = {{0, 3}, {0, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 8}, {7, 0}};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(replyLinks(base_, i), links[i]) << i;

    // Old numbers map to the new number of the nearest lower message kept.
    const unsigned lastRead[2][3] = {{3, 4, 7}, {0, 6, 8}};
    for (int user = 0; user < 2; ++user)
        for (int board = 1; board <= 3; ++board)
            EXPECT_EQ(lastReadValue(base_, user, board), lastRead[user][board - 1]) << user << " " << board;
    const std::string users = readBytes(base_ + "USERS.BBS");
    EXPECT_EQ(u16At(users, 130), 4u);
    EXPECT_EQ(u16At(users, 158 + 130), 7u);

    for (std::size_t i = 0; i < std::size(BASE_FILES); ++i) {
        std::string backup = std::string(BASE_FILES[i]).replace(std::string(BASE_FILES[i]).find(".BBS"), 4, ".BAK");
        EXPECT_EQ(readBytes(base_ + backup), original_[i]) << backup;
    }
    for (const char* work : {"MSGHDR.$$$", "MSGTXT.$$$", "LASTREAD.$$$", "USERS.$$$", "ZVSWAP.BBS"})
        EXPECT_FALSE(platform::fileExists(base_ + work)) << work;

    const std::string log = node_.log();
    for (const char* line : {"Zarvo/2 1.60 - MAINT /B /D /N /P\n", "Bad date in message base: message #9 in board #2\n",
                             "Already del.: 1 msgs\n", "Crosslinked : 1 msgs (fixed)\n", "Deleted     : 2 msgs\n",
                             "Space saved (Hudson) : 2410 bytes\n", "Active:"})
        EXPECT_TRUE(includes(log, line)) << line << "\n" << log;
}

TEST_F(MaintBase, WithoutPackDeletedMessagesStayMarkedAndIndexedAsDeleted) {
    ProgramResult result = node_.run({"Maint", "/D"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string headers = readBytes(base_ + "MSGHDR.BBS");
    const std::string index = readBytes(base_ + "MSGIDX.BBS");
    const std::string toIndex = readBytes(base_ + "MSGTOIDX.BBS");
    ASSERT_EQ(headers.size(), 13u * 187);
    for (int i : {0, 1, 6, 9, 11}) {
        EXPECT_TRUE(headers[std::size_t(i) * 187 + 24] & 0x01) << i;
        EXPECT_EQ(u16At(index, std::size_t(i) * 3), 0xFFFFu) << i;
        EXPECT_EQ(toIndex.substr(std::size_t(i) * 36, 12), "\x0B* Deleted *") << i;
    }
    EXPECT_FALSE(platform::fileExists(base_ + "MSGHDR.BAK"));
    EXPECT_EQ(readBytes(base_ + "MSGTXT.BBS"), original_[3]);
}

// The files a Maint /D /N /P run rewrites.
const char* const REWRITTEN_FILES[] = {"MSGHDR.BBS",  "MSGIDX.BBS",   "MSGTOIDX.BBS", "MSGTXT.BBS",
                                       "MSGINFO.BBS", "LASTREAD.BBS", "USERS.BBS"};

// A run that fails or is killed leaves the old base or the new one, never a
// mix: every write of a Maint /D /N /P run fails in turn (as on a full disk),
// and the run is killed before each of its changes of a file in turn and
// then the next program starts.
class MaintFaults : public MaintBase {
protected:
    std::vector<std::string> files() const {
        std::vector<std::string> contents;
        for (const char* name : REWRITTEN_FILES) contents.push_back(readBytes(base_ + name));
        return contents;
    }
    void restore(const std::vector<std::string>& contents) const {
        for (const platform::DirEntry& entry : platform::findFiles(base_, "*.*", 0))
            platform::removeFile(base_ + entry.name);
        for (std::size_t i = 0; i < contents.size(); ++i) writeBytes(base_ + REWRITTEN_FILES[i], contents[i]);
    }
    bool noWorkFilesLeft() const {
        return platform::findFiles(base_, "*.$$$", 0).empty() && !platform::fileExists(base_ + "ZVSWAP.BBS");
    }
    ProgramResult maint(const std::string& fault, int n) const {
        return node_.run({"Maint", "/D", "/N", "/P"}, {{fault, std::to_string(n)}});
    }
};

TEST_F(MaintFaults, AFailedWriteLeavesTheOldBaseAndExitCodeOne) {
    const std::vector<std::string> before = files();
    ASSERT_EQ(node_.run({"Maint", "/D", "/N", "/P"}).exitCode, 0);
    const std::vector<std::string> after = files();
    // A failed write of a log line loses the line only.
    int failures = 0;
    for (int n = 1; n <= 40; ++n) {
        restore(before);
        ProgramResult result = maint("ZARVO_TEST_FAIL_WRITE", n);
        if (result.exitCode == 0) {
            EXPECT_EQ(files(), after) << "write " << n;
        } else {
            ++failures;
            EXPECT_EQ(result.exitCode, 1) << "write " << n << "\n" << result.output;
            EXPECT_EQ(files(), before) << "write " << n << "\n" << result.output;
        }
        EXPECT_TRUE(noWorkFilesLeft()) << "write " << n;
    }
    EXPECT_GE(failures, 7);
}

TEST_F(MaintFaults, AKilledRunLeavesTheOldBaseOrTheNewOne) {
    const std::vector<std::string> before = files();
    ASSERT_EQ(node_.run({"Maint", "/D", "/N", "/P"}).exitCode, 0);
    const std::vector<std::string> after = files();
    int killed = 0, sawNew = 0;
    for (int change = 1;; ++change) {
        restore(before);
        ProgramResult result = maint("ZARVO_TEST_KILL_AT_CHANGE", change);
        if (result.exitCode == 0) {
            EXPECT_EQ(files(), after);
            break;
        }
        ++killed;
        // The next program to start finishes what the killed one began.
        ASSERT_EQ(node_.run({"about"}).exitCode, 0);
        const std::vector<std::string> now = files();
        EXPECT_TRUE(now == before || now == after) << "killed before change " << change;
        if (now == after) ++sawNew;
        EXPECT_TRUE(noWorkFilesLeft() || now == before) << "killed before change " << change;
        const HudsonCheck check = checkHudsonBase(base_);
        EXPECT_TRUE(check.problems.empty() || now == before) << describeProblems(check);
    }
    EXPECT_GE(killed, 20);
    EXPECT_GE(sawNew, 1);
}

}  // namespace
