// MUDREY2 Maint, Delete, Undelete and Move on a Hudson base written as a BBS
// writes it, checked afterwards with the independent Hudson checker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "maint/hudson_base.h"
#include "maint/maint_node.h"
#include "platform/names.h"
#include "shared/text_field.h"
#include "support/hudson_checker.h"
#include "support/jam_checker.h"
#include "support/news_server.h"
#include "support/toss_node.h"
#include "tools/lib/packet_builder.h"

namespace {

// Runs the maintenance program on Hudson and JAM message bases built for each test, then judges it
// by exit code, log and the bytes left on disk. A test usually writes the area list, posts
// messages, damages chosen header fields by offset and runs a command; separate checkers then read
// the result. Fixture members carry the node from SetUp into the test body, while table tests
// build a node per case or restore the files between cases. The order of names in this array
// matters, because snapshots and backups are matched to it by index.
const char* const BASE_FILES[] = {"MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS", "MSGINFO.BBS"};

// Three boards: AREA.ONE keeps at most four messages, AREA.TWO purges after
// 30 days, AREA.THREE keeps everything. The base holds a deleted message, an
// old one, one with a date that does not parse, one whose header claims more
// text than there is and one whose text is another's.
class MaintBase : public ::testing::Test {
protected:
    // The thirteen posts get the numbers 1 to 13 at header indexes 0 to 12, so a patch of message
    // n names index n - 1. The expected numbers, reply links, last-read values and block counts in
    // the tests all follow from this order: an added or moved post changes them.
    void SetUp() override {
        AreaRecord one = hudsonArea("AREA.ONE", 1);
        one.maxMessages = 4;
        AreaRecord two = hudsonArea("AREA.TWO", 2);
        two.daysOld = 30;
        AreaRecord three = hudsonArea("AREA.THREE", 3);
        // A fatal failure in SetUp keeps the test body from running, so no test works on a node
        // that was not laid out.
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
        // A text block holds 255 characters, so 600 take 255 + 255 + 90. With one block for each
        // of the other twelve messages the text file has 15 blocks.
        post(2, "Fresh", today, BBS_LOCAL, std::string(600, 'x'));  // #8, three blocks
        post(2, "Odd date", "xx-yy-zz");                  // #9, kept: the time is the run's
        post(2, "Too long", today);                       // #10, claims 300 blocks
        post(3, "First", today);                          // #11
        post(3, "Second", today);                         // #12, its text is #11's
        post(3, "Re: First", today);                      // #13
        // Offset 10 of a 187-byte header is the block count and index 9 is message #10. The whole
        // base has 15 blocks, so a claim of 300 runs past the end wherever the text starts.
        patchHeader(base_, 9, 10, 300);
        // Offset 8 is the first text block. Copying the value of index 10 into index 11 makes #11
        // and #12 share a block, and the block written for #12 is left with no header pointing to
        // it.
        patchHeader(base_, 11, 8, u16At(readBytes(base_ + "MSGHDR.BBS"), 10 * 187 + 8));
        // One row per user, one column per board. 5 and 13 name messages that are kept; 7, 12, 2
        // and 10 name ones that vanish, so both the plain mapping and the step down to a lower
        // message are tried.
        writeLastRead(base_, {{5, 7, 12}, {2, 10, 13}});
        // Two user records of 158 bytes, zero except for the 16-bit last-read number at offset
        // 130. The first user stands on #6, which is kept, the second on #12, which is not.
        std::string users(2 * 158, '\0');
        putU16At(users, 130, 6);
        putU16At(users, 158 + 130, 12);
        writeBytes(base_ + "USERS.BBS", users);
        // Taken last, after the patches, so the snapshots hold the damaged base exactly as the
        // program finds it.
        for (const char* name : BASE_FILES) original_.push_back(readBytes(base_ + name));
    }

    // The caller picks no number: it follows from the order of the calls. Date and subject are
    // passed as text, so a test can post a date that does not parse.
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

// #1, #2, #7, #10 and #12 go and eight messages stay. Renumbering closes the gaps, so everything
// that refers to a message by number (reply links, LASTREAD.BBS, USERS.BBS) has to move with it,
// and each of these is checked here.
TEST_F(MaintBase, PurgeRenumberPackKeepsASoundBaseWithBackups) {
    ProgramResult result = node_.run({"Maint", "/D", "/N", "/P", "/B"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const HudsonCheck check = checkHudsonBase(base_);
    ASSERT_TRUE(check.problems.empty()) << describeProblems(check);

    struct Kept {
        int number, board;
        const char* subject;
    };
    // In the old numbering these are #3, #4, #5, #6, #8, #9, #11 and #13. They keep their order;
    // only the numbers close up.
    const Kept expected[] = {{1, 1, "Re: Topic A"}, {2, 1, "Topic C"}, {3, 1, "Re: Re: Topic A"}, {4, 1, "Topic B"},
                             {5, 2, "Fresh"},       {6, 2, "Odd date"}, {7, 3, "First"},          {8, 3, "Re: First"}};
    // Fatal, because the loop and the text check after it index check.messages up to the expected
    // size.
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
    // Three blocks for "Fresh" and one for each of the seven others. The five that went from the
    // original 15 are one per removed message, including the block of #12 that no header pointed
    // to.
    EXPECT_EQ(check.textBlocks, 10u);

    // Each message points back to the nearest older one of its board with
    // the same subject, without the reply prefixes, and that one forward.
    const std::pair<unsigned, unsigned> links[] = {{0, 3}, {0, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 8}, {7, 0}};
    // Each pair is the older message, then the newer one, with 0 for none. Message 3 "Re: Re:
    // Topic A" points back to 1 "Re: Topic A", which points forward to 3; the original "Topic A"
    // was purged, so 1 has nothing older. Messages 7 and 8 are linked the same way.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(replyLinks(base_, i), links[i]) << i;

    // Old numbers map to the new number of the nearest lower message kept.
    const unsigned lastRead[2][3] = {{3, 4, 7}, {0, 6, 8}};
    // For the first user 5 becomes 3, 7 falls back to #6 and becomes 4, and 12 falls back to #11
    // and becomes 7. The second user's 2 on board 1 has no kept message at or below it and becomes
    // 0. The search ignores boards: 7 belongs to board 2 but lands on a message of board 1.
    for (int user = 0; user < 2; ++user)
        for (int board = 1; board <= 3; ++board)
            EXPECT_EQ(lastReadValue(base_, user, board), lastRead[user][board - 1]) << user << " " << board;
    // The same mapping applies to the user file: 6 becomes 4, and 12 falls back to #11, now 7.
    const std::string users = readBytes(base_ + "USERS.BBS");
    EXPECT_EQ(u16At(users, 130), 4u);
    EXPECT_EQ(u16At(users, 158 + 130), 7u);

    // The backups must hold the state before the run, damage included, byte for byte. BASE_FILES
    // and original_ are walked with the same index.
    for (std::size_t i = 0; i < std::size(BASE_FILES); ++i) {
        std::string backup = std::string(BASE_FILES[i]).replace(std::string(BASE_FILES[i]).find(".BBS"), 4, ".BAK");
        EXPECT_EQ(readBytes(base_ + backup), original_[i]) << backup;
    }
    // A successful run leaves none of its work files behind.
    for (const char* work : {"MSGHDR.$$$", "MSGTXT.$$$", "LASTREAD.$$$", "USERS.$$$", "ZVSWAP.BBS"})
        EXPECT_FALSE(platform::fileExists(base_ + work)) << work;

    // The bytes saved are those of five removed messages: 187 for the header, 3 and 36 for the two
    // index entries and 256 for the text block make 482 each, and 5 x 482 = 2410. The switches
    // appear in alphabetical order although the command line gave /B last.
    const std::string log = node_.log();
    for (const char* line : {"Zarvo/2 1.60 - MAINT /B /D /N /P\n", "Bad date in message base: message #9 in board #2\n",
                             "Already del.: 1 msgs\n", "Crosslinked : 1 msgs (fixed)\n", "Deleted     : 2 msgs\n",
                             "Space saved (Hudson) : 2410 bytes\n", "Active:"})
        EXPECT_TRUE(includes(log, line)) << line << "\n" << log;
}

// Without /P nothing moves: all 13 headers stay at their old positions, and a message is deleted
// by its attribute bit together with a marker in each index. A reader that looks only at an index
// must still see the message as gone.
TEST_F(MaintBase, WithoutPackDeletedMessagesStayMarkedAndIndexedAsDeleted) {
    ProgramResult result = node_.run({"Maint", "/D"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string headers = readBytes(base_ + "MSGHDR.BBS");
    const std::string index = readBytes(base_ + "MSGIDX.BBS");
    const std::string toIndex = readBytes(base_ + "MSGTOIDX.BBS");
    ASSERT_EQ(headers.size(), 13u * 187);
    // Indexes of #1, #2, #7, #10 and #12: the purged ones, the one deleted before the run, the one
    // with too many blocks and the crosslinked one all end up marked alike.
    for (int i : {0, 1, 6, 9, 11}) {
        // The attribute byte sits at offset 24 of the header, with bit 0 as the deleted flag.
        EXPECT_TRUE(headers[std::size_t(i) * 187 + 24] & 0x01) << i;
        // An index entry is three bytes, a 16-bit message number and the board. 0xFFFF in place of
        // the number marks the entry as deleted.
        EXPECT_EQ(u16At(index, std::size_t(i) * 3), 0xFFFFu) << i;
        // Entries here are 36 bytes and start with a length byte: 0x0B counts the 11 characters of
        // "* Deleted *", so 12 bytes are compared.
        EXPECT_EQ(toIndex.substr(std::size_t(i) * 36, 12), "\x0B* Deleted *") << i;
    }
    // No /B was given, so there is no backup; and as texts are only dropped when packing, the text
    // file must equal the snapshot at index 3.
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
    // The contents come in the order of REWRITTEN_FILES, which restore relies on, and two results
    // can be compared as a whole to tell the old base from the new one.
    std::vector<std::string> files() const {
        std::vector<std::string> contents;
        for (const char* name : REWRITTEN_FILES) contents.push_back(readBytes(base_ + name));
        return contents;
    }
    // Clears the whole directory before writing, so work files or backups of the previous round
    // cannot influence the next one. The argument must come from files(), since contents are
    // matched to names by position.
    void restore(const std::vector<std::string>& contents) const {
        for (const platform::DirEntry& entry : platform::findFiles(base_, "*.*", 0))
            platform::removeFile(base_ + entry.name);
        for (std::size_t i = 0; i < contents.size(); ++i) writeBytes(base_ + REWRITTEN_FILES[i], contents[i]);
    }
    // Looks for the work files by pattern and for ZVSWAP.BBS by name, because that one has the
    // extension of a regular base file.
    bool noWorkFilesLeft() const {
        return platform::findFiles(base_, "*.$$$", 0).empty() && !platform::fileExists(base_ + "ZVSWAP.BBS");
    }
    // Passes the fault as an environment variable whose value n says which write fails or before
    // which change the run is killed. It applies to this one run only; later calls of node_.run
    // start without it.
    ProgramResult maint(const std::string& fault, int n) const {
        return node_.run({"Maint", "/D", "/N", "/P"}, {{fault, std::to_string(n)}});
    }
};

// One undisturbed run gives the reference for the new base. Each following round starts from the
// same old files, so every outcome can be compared byte for byte with one of the two snapshots.
TEST_F(MaintFaults, AFailedWriteLeavesTheOldBaseAndExitCodeOne) {
    const std::vector<std::string> before = files();
    ASSERT_EQ(node_.run({"Maint", "/D", "/N", "/P"}).exitCode, 0);
    const std::vector<std::string> after = files();
    // A failed write of a log line loses the line only.
    int failures = 0;
    // The count may go past the last write of the run; such rounds meet no failure, end with 0 and
    // must simply produce the new base again.
    for (int n = 1; n <= 40; ++n) {
        restore(before);
        ProgramResult result = maint("ZARVO_TEST_FAIL_WRITE", n);
        // The exit code decides which base is required: 0 promises the complete new one, anything
        // else must be 1 with the old one untouched. A failed log write counts as the first kind.
        if (result.exitCode == 0) {
            EXPECT_EQ(files(), after) << "write " << n;
        } else {
            ++failures;
            EXPECT_EQ(result.exitCode, 1) << "write " << n << "\n" << result.output;
            EXPECT_EQ(files(), before) << "write " << n << "\n" << result.output;
        }
        // Checked in both branches: a run that gives up has to clear away its work files as well
        // as one that succeeds.
        EXPECT_TRUE(noWorkFilesLeft()) << "write " << n;
    }
    // One failing write for each of the seven rewritten files is the least to expect. Without this
    // bound the test would also pass if the fault never took effect.
    EXPECT_GE(failures, 7);
}

// Unlike a failed write, a kill gives the program no chance to tidy up, so the base is judged only
// after the next program has started and dealt with what it found.
TEST_F(MaintFaults, AKilledRunLeavesTheOldBaseOrTheNewOne) {
    const std::vector<std::string> before = files();
    ASSERT_EQ(node_.run({"Maint", "/D", "/N", "/P"}).exitCode, 0);
    const std::vector<std::string> after = files();
    int killed = 0, sawNew = 0;
    // There is no upper limit: the loop ends with the first round that exits with 0, when the
    // number lies beyond the last change and the run completes undisturbed.
    for (int change = 1;; ++change) {
        restore(before);
        ProgramResult result = maint("ZARVO_TEST_KILL_AT_CHANGE", change);
        if (result.exitCode == 0) {
            EXPECT_EQ(files(), after);
            break;
        }
        ++killed;
        // The next run to start finishes what the killed one began.
        ASSERT_EQ(node_.run({"stat"}).exitCode, 0);
        // Read after the stat run, not straight after the kill: in between, the files on disk may
        // be partly replaced.
        const std::vector<std::string> now = files();
        EXPECT_TRUE(now == before || now == after) << "killed before change " << change;
        // Some kills must come late enough for the next start to bring the new base into place;
        // the counter shows that this path was taken at all.
        if (now == after) ++sawNew;
        // Work files may remain only beside the old base, where the killed run had not yet got far
        // enough to commit. Once the new base is in place they must be gone.
        EXPECT_TRUE(noWorkFilesLeft() || now == before) << "killed before change " << change;
        // The old base carries the damage made in SetUp, so the checker may complain about it; the
        // new one has to pass without a problem.
        const HudsonCheck check = checkHudsonBase(base_);
        EXPECT_TRUE(check.problems.empty() || now == before) << describeProblems(check);
    }
    // Keeps the test from passing on a run that was hardly ever killed.
    EXPECT_GE(killed, 20);
    EXPECT_GE(sawNew, 1);
}

}  // namespace

namespace {

// Stat on ten headers, four of them deleted and two of the rest local.
TEST(MudreyStat, CountsSharesAndSizes) {
    MaintNode node;
    ASSERT_TRUE(node.write());
    for (int i = 0; i < 10; ++i) {
        BbsMessage message;
        // Indexes 0 to 3 are deleted, 4 and 5 local, and 6 to 9 have no attribute set and count as
        // inbound.
        message.msgAttr = i < 4 ? BBS_DELETED : i < 6 ? BBS_LOCAL : 0;
        postToHudson(node.base(), message);
    }
    // Offset 0 is the message number. With 1 changed to 5 and 10 to 80, the lowest number, 2, is
    // in the second header, so the range has to come from a look at all headers and not from the
    // first one.
    patchHeader(node.base(), 0, 0, 5);
    patchHeader(node.base(), 9, 0, 80);
    ProgramResult result = node.run({"stat"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string log = node.log();
    // Shares are cut, not rounded: 4 of 6 active is 66% and 2 of 6 is 33%, both relative to the
    // active messages. The size is ten messages of 187 + 3 + 36 + 256 = 482 bytes plus 406 for
    // MSGINFO.BBS, which gives 5226.
    for (const char* line :
         {"Zarvo/2 1.60 - STAT\n", "Messages are numbered from 2 to 80\n", "Total messages :    10\n",
          "* Deleted      :     4  ( 40%)\n", "* Active       :     6  ( 60%)\n", "  - Inbound    :     4  ( 66%)\n",
          "  - Local      :     2  ( 33%)\n", "MSGTXT records :    10\n", "* Used         :     6  ( 60%)\n",
          "* Not used     :     4  ( 40%)\n", "Message base   :      5226 bytes\n", "bytes free on message base drive\n"})
        EXPECT_TRUE(includes(log, line)) << line << "\n" << log;
    EXPECT_FALSE(includes(log, "Active:")) << "Stat writes no active-time line";
}

TEST(MudreyStat, AnEmptyBaseAndHeadersClaimingMoreTextThanThereIs) {
    MaintNode node;
    ASSERT_TRUE(node.write());
    ASSERT_EQ(node.run({"S"}).exitCode, 0);
    // With no messages the total that the shares are divided by is zero, and they must print as
    // 0%. The 406 bytes are MSGINFO.BBS alone, as the other files are empty.
    for (const char* line : {"Messages are numbered from 0 to 0\n", "Total messages :     0\n",
                             "* Deleted      :     0  (  0%)\n", "Message base   :       406 bytes\n"})
        EXPECT_TRUE(includes(node.log(), line)) << line << "\n" << node.log();

    postToHudson(node.base(), BbsMessage{});
    // Offset 10 is the block count, so the only message now claims five blocks where one was
    // written. Subtracting the used blocks from those present would give 1 - 5, and the report
    // must show 0, not a negative number.
    patchHeader(node.base(), 0, 10, 5);
    ASSERT_EQ(node.run({"stat"}).exitCode, 0);
    EXPECT_TRUE(includes(node.log(), "* Not used     :     0  (  0%)\n")) << node.log();
}

TEST(MudreyStat, AMissingTextFileEndsWithExitCodeOne) {
    MaintNode node;
    ASSERT_TRUE(node.write());
    // The headers are still there, so this is not an empty base: a text file that cannot be
    // measured ends the run.
    platform::removeFile(node.base() + "MSGTXT.BBS");
    ProgramResult result = node.run({"stat"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(includes(result.output, "File status request error\n")) << result.output;
}

}  // namespace

namespace {

// Sort leaves the messages up to the highest last-read value of all users
// in place, a deleted one among them included, and sorts the rest by board.
TEST(MudreySort, SortsOnlyWhatNoUserHasRead) {
    MaintNode node;
    ASSERT_TRUE(node.write());
    const std::string base = node.base();
    // The single message of board 1 comes last, so any sorting that reaches it is visible as a
    // change of position.
    const int boards[] = {2, 2, 2, 2, 1};
    for (int i = 0; i < 5; ++i) {
        BbsMessage message;
        message.board = boards[i];
        message.subject = "Subject " + std::to_string(i);
        message.date = todayDate();
        message.msgAttr = i == 1 ? BBS_LOCAL | BBS_DELETED : BBS_LOCAL;
        postToHudson(base, message);
    }
    // Posting a message with the deleted attribute does not mark its index entry, so it is done by
    // hand. Entries are three bytes long, which puts the number of the second message at offset 3.
    std::string index = readBytes(base + "MSGIDX.BBS");
    putU16At(index, 3, 0xFFFF);
    writeBytes(base + "MSGIDX.BBS", index);
    // MSGINFO.BBS holds the count of active messages at offset 4 and from offset 6 on a 16-bit
    // count for each board. Four live messages remain, one on board 1 and three on board 2.
    std::string info = readBytes(base + "MSGINFO.BBS");
    putU16At(info, 4, 4);  // the BBS counted the deleted message
    putU16At(info, 6, 1);
    putU16At(info, 8, 3);
    writeBytes(base + "MSGINFO.BBS", info);
    // The two users stand at 1 and 3 on board 2. The higher one decides, so messages 1 to 3 stay
    // and only 4 and 5 may be exchanged.
    writeLastRead(base, {{0, 1, 0}, {0, 3, 0}});

    ProgramResult result = node.run({"sort"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const HudsonCheck check = checkHudsonBase(base);
    EXPECT_TRUE(check.problems.empty()) << describeProblems(check);
    ASSERT_EQ(check.messages.size(), 5u);
    // The subjects show that the first three are the same messages as before, not merely numbers 1
    // to 3 handed out again; the deleted one at index 1 is among them.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(check.messages[i].number, i + 1) << i;
        EXPECT_EQ(check.messages[i].subject, "Subject " + std::to_string(i)) << i;
    }
    // Of the two sorted messages the one of board 1 now comes first. Before the run it was the
    // last in the base.
    EXPECT_EQ(check.messages[3].board, 1);
    EXPECT_EQ(check.messages[4].board, 2);
    EXPECT_TRUE(includes(node.log(), "Zarvo/2 1.60 - SORT\n"));
    EXPECT_TRUE(includes(node.log(), "Active:"));

    // Continues on the base just sorted. The last-read values no longer hold anything back, so the
    // message of board 1 moves from index 3 to the front.
    ASSERT_EQ(node.run({"sort", "/A"}).exitCode, 0);
    EXPECT_TRUE(includes(node.log(), "Zarvo/2 1.60 - SORT /A\n"));
    EXPECT_EQ(checkHudsonBase(base).messages[0].board, 1) << "/A sorts from the first header";
}

}  // namespace

namespace {

// Maint hands the JAM areas to JAM maintenance: only those named, the purge
// by the area's limits passed on; jamnntpd serves the maintained base.
TEST(MudreyJamAreas, MaintainedByJamMaintenanceAndServedAfterwards) {
    if (NewsServer::program().empty()) GTEST_SKIP() << "jamnntpd is not installed";
    MaintNode node;
    const std::string jamPath = node.dir().makeDir("jam") + "news";
    AreaRecord jam = makeAreaRecord("JAM.NEWS");
    setFieldText(jam.jamBase, jamPath);
    jam.daysOld = 30;
    // Set beforehand so that its absence after the run shows that Maint cleared the flag and wrote
    // the area file back.
    jam.runFlags = AREA_RUN_NEW_MAIL;
    AreaRecord other = makeAreaRecord("JAM.OTHER");
    // Only a path is stored and no base is created there, so a header file at this place after the
    // run could only come from Maint touching an area it was not asked for.
    setFieldText(other.jamBase, node.dir().file("jam/other"));
    other.daysOld = 30;
    ASSERT_TRUE(node.write({jam, other}));

    ASSERT_TRUE(writeJamMessagesOfTwoAges(jamPath));

    // The tag is given in lower case and must still match JAM.NEWS. The unknown tag is logged but
    // does not stop the run or change its exit code.
    ProgramResult result = node.run({"Maint", "jam.news", "NO.SUCH", "/D", "/H"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(includes(result.output, "Processing JAM areas...\n")) << result.output;
    EXPECT_TRUE(includes(node.log(), "NO.SUCH is not a JAM area or does not exist\n")) << node.log();
    EXPECT_TRUE(includes(node.log(), "Space saved (JAM) : ")) << node.log();
    EXPECT_FALSE(platform::fileExists(node.dir().file("jam/other.jhr"))) << "an area not named is left alone";
    EXPECT_EQ(readAreaFile()[0].runFlags & AREA_RUN_NEW_MAIL, 0);

    NewsServer server;
    ASSERT_TRUE(server.start(node.dir().makeDir("news"), {{"TEST", jamPath}})) << server.error();
    std::string status;
    ASSERT_TRUE(server.command("GROUP TEST", status));
    // The reply gives the count, the first and the last article: two are left, numbered 1 and 2,
    // so the base was renumbered as well as purged.
    EXPECT_EQ(status.substr(0, status.find(" TEST")), "211 2 1 2");
    for (int n = 1; n <= 2; ++n) {
        std::vector<std::string> article;
        ASSERT_TRUE(server.command("ARTICLE " + std::to_string(n), status, &article));
        // Of the four messages the odd ones are old and purged. Article 1 is therefore "Message 2"
        // and article 2 is "Message 4".
        EXPECT_EQ(articleHeader(article, "Subject"), "Message " + std::to_string(2 * n));
    }
    server.stop();
}

// A JAM area whose maintenance fails (an index record points past the end
// of its header file) is logged and left as it was; the areas after it are
// maintained all the same, and the run ends with exit code 1, so that the
// nightly batch stops there. Delete of such an area ends the same way.
TEST(MudreyJamAreas, AFailedMaintenanceEndsWithExitCodeOneAfterTheOtherAreas) {
    struct Case {
        std::vector<std::string> arguments;
        bool othersMaintained;
    };
    // Maint covers both areas, so the sound one must lose its old messages. Delete names only the
    // damaged one, so the sound one must keep all four.
    const Case cases[] = {{{"Maint", "/J", "/D"}, true}, {{"Delete", "JAM.DAMAGED"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        MaintNode node;
        const std::string damaged = node.dir().makeDir("jam") + "damaged";
        const std::string sound = node.dir().file("jam/sound");
        std::vector<AreaRecord> areas;
        for (const auto& [tag, path] : {std::pair{"JAM.DAMAGED", damaged}, std::pair{"JAM.SOUND", sound}}) {
            areas.push_back(makeAreaRecord(tag));
            setFieldText(areas.back().jamBase, path);
            areas.back().daysOld = 30;
        }
        // Fatal, like the two writes after it: without both bases in place the comparison of
        // damaged and sound would mean nothing.
        ASSERT_TRUE(node.write(areas));
        ASSERT_TRUE(writeJamMessagesOfTwoAges(damaged));
        ASSERT_TRUE(writeJamMessagesOfTwoAges(sound));
        std::string index = readBytes(damaged + ".jdx");
        const JamIndexRecord pastTheEnd{1, 0x7FFFFFF0};
        // Overwrites the second index record, leaving the first valid, so the maintenance has
        // already started on the area when it meets an offset far beyond the end of the header
        // file.
        std::memcpy(index.data() + sizeof pastTheEnd, &pastTheEnd, sizeof pastTheEnd);
        writeBytes(damaged + ".jdx", index);
        const std::string headers = readBytes(damaged + ".jhr");

        ProgramResult result = node.run(c.arguments);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        for (const char* line : {"JAMmaint: Can't read old header\n",
                                 "Disk problems during JAM base maintenance, area JAM.DAMAGED\n",
                                 "Exiting with errorlevel 1\n"})
            EXPECT_TRUE(includes(node.log(), line)) << line << node.log();
        // The index is compared with its damaged form: the failed maintenance neither repairs nor
        // replaces it.
        EXPECT_EQ(readBytes(damaged + ".jdx"), index);
        EXPECT_EQ(readBytes(damaged + ".jhr"), headers);
        EXPECT_TRUE(checkJamBase(sound).empty());
        // Two of the four messages are older than the 30-day limit. Two left means the area was
        // maintained after the failure, four that it was not touched.
        EXPECT_EQ(jamLiveSubjects(sound).size(), c.othersMaintained ? 2u : 4u) << "the old ones purged";
    }
}

// A JAM base whose header a power cut damaged takes no mail: the toss
// writes nothing into it, tosses the other areas, and puts the base's mail
// on the bad board, naming the base and what rebuilds it. Maint /J rebuilds
// the header from the messages behind it, so that readers find the old
// messages again, and Toss /B then moves the waiting mail into the base.
struct HeaderDamage {
    const char* name;
    // With npos the whole file is kept and only the base header is lost. A value below the size of
    // the base header also cuts off all message headers, so nothing can be recovered.
    std::size_t keep;  // bytes of the header file left, its base header zeroed
    std::vector<std::string> oldMessages;
};

// Found by the test framework through the argument's namespace; failure messages then show the
// name of the damage, not the raw bytes of the struct.
void PrintTo(const HeaderDamage& damage, std::ostream* out) { *out << damage.name; }

class DamagedJamHeader : public TossNode, public ::testing::WithParamInterface<HeaderDamage> {
protected:
    // The program path becomes the first argument. The environment points both programs at the
    // same node directory, so a toss and a Maint work on the same configuration and bases.
    ProgramResult run(const std::string& program, std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), program);
        return runCaptured(arguments, {{"ZARVO", dir_.path()}});
    }

    // The bytes of the JAM area's four files.
    std::vector<std::string> jamFiles() const {
        std::vector<std::string> files;
        for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"}) files.push_back(readBytes(jamBase_ + extension));
        return files;
    }

    // Reads through the checker, not the program under test, and skips deleted messages, so a
    // message that has been moved away no longer counts.
    std::vector<std::string> onBoard(int board) const {
        std::vector<std::string> texts;
        for (const CheckedMessage& message : checkHudsonBase(layout_.messageBase()).messages)
            if (!message.deleted && message.board == board) texts.push_back(message.text);
        return texts;
    }

    // The bodies of the articles jamnntpd serves from the base, in order.
    std::vector<std::string> servedBodies(const std::string& workDirectory) {
        NewsServer server;
        EXPECT_TRUE(server.start(dir_.makeDir(workDirectory), {{"TEST", jamBase_}})) << server.error();
        std::string status;
        EXPECT_TRUE(server.command("GROUP TEST", status));
        std::vector<std::string> bodies;
        // The reply begins with a three-digit code and a space, so the count starts at position 4.
        // The loop takes it as the last article number too, which holds for a base numbered from 1
        // without gaps.
        const int count = std::atoi(status.substr(4).c_str());
        for (int n = 1; n <= count; ++n) {
            std::vector<std::string> article;
            EXPECT_TRUE(server.command("ARTICLE " + std::to_string(n), status, &article));
            const std::vector<std::string> body = articleBody(article);
            // Only the first line of the body is compared; an article without a body counts as an
            // empty string, so it still shows up as a difference.
            bodies.push_back(body.empty() ? "" : body.front());
        }
        server.stop();
        return bodies;
    }
};

// Follows one base through four states: tossed into normally, damaged and left alone, rebuilt, and
// filled with the mail that had to wait. Each step needs the files of the one before.
TEST_P(DamagedJamHeader, MailWaitsOnTheBadBoardUntilMaintRebuildsTheHeader) {
    if (NewsServer::program().empty()) GTEST_SKIP() << "jamnntpd is not installed";
    const HeaderDamage& c = GetParam();
    PacketBuilder first(PacketKind::Type2Plus, LINK_A, OURS);
    first.message(echo("JAM.AREA", "First", "00000001")).message(echo("JAM.AREA", "Second", "00000002"));
    dropPacket("00000001.PKT", first);
    const ProgramResult tossed = toss();
    ASSERT_EQ(tossed.exitCode, 0) << tossed.output;
    std::string jhr = dir_.read("jam/jamarea.jhr");
    // The replacement has the same length as the base header, so the message headers behind it
    // keep their offsets. The cut comes afterwards and depends on the parameter.
    jhr.replace(0, sizeof(JamBaseHeader), std::string(sizeof(JamBaseHeader), '\0'));
    dir_.write("jam/jamarea.jhr", jhr.substr(0, c.keep));
    // Taken after the damage and before the second toss, so any write into the base by that toss
    // shows up as a difference.
    const std::vector<std::string> damaged = jamFiles();

    PacketBuilder second(PacketKind::Type2Plus, LINK_A, OURS);
    // One message is for the damaged area and one for a Hudson area in the same packet, to show
    // that the damage holds up only the mail that belongs to it.
    second.message(echo("JAM.AREA", "Third", "00000003")).message(echo("HUDSON.AREA", "Hudson", "00000004"));
    dropPacket("00000002.PKT", second);
    ProgramResult result = toss();
    // The toss counts as successful although a base could not be used, because no mail was lost:
    // the message is on the bad board.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::string log = dir_.read("zarvo.log");
    EXPECT_TRUE(includes(log, "JAM base " + jamBase_ + " has a damaged header: run MUDREY2 Maint /J to rebuild it\n"))
        << log;
    EXPECT_EQ(jamFiles(), damaged) << "nothing is written into the damaged base";
    ASSERT_EQ(onBoard(HUDSON_BOARD).size(), 1u);
    EXPECT_TRUE(includes(onBoard(HUDSON_BOARD)[0], "Hudson"));
    ASSERT_EQ(onBoard(BAD_BOARD).size(), 1u);
    EXPECT_TRUE(includes(onBoard(BAD_BOARD)[0], "Third"));
    // The packet is used up. From here on the bad board has the only copy of "Third", so the later
    // move must not lose it.
    EXPECT_FALSE(platform::fileExists(layout_.inbound() + "00000002.PKT"));

    result = run(MUDREY2_PATH, {"Maint", "/J"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    log = dir_.read("zarvo.log");
    EXPECT_TRUE(includes(log, "JAM base " + jamBase_ +
                                  " of area JAM.AREA had a damaged header: rebuilt from its messages\n"))
        << log;
    // Compared with an empty list, so a failure prints the problems found.
    EXPECT_EQ(checkJamBase(jamBase_), std::vector<std::string>{});
    EXPECT_EQ(servedBodies("rebuilt"), c.oldMessages);

    // No new packet was dropped, so the only source of mail for this toss is the bad board.
    result = run(ZARVO2_PATH, {"toss", "/b"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(onBoard(BAD_BOARD).empty());
    EXPECT_EQ(checkJamBase(jamBase_), std::vector<std::string>{});
    // The waiting message goes behind those recovered. In the case that lost all of its headers it
    // is the only one.
    std::vector<std::string> all = c.oldMessages;
    all.push_back("Third");
    EXPECT_EQ(servedBodies("tossed"), all);
}

// 500 bytes are less than the base header's 1024, so the second case leaves no message header and
// expects no old messages. The first keeps both, and expects both back.
const HeaderDamage HEADER_DAMAGES[] = {{"BaseHeaderZeroed", std::string::npos, {"First", "Second"}},
                                       {"CutTo500Bytes", 500, {}}};
INSTANTIATE_TEST_SUITE_P(Maint, DamagedJamHeader, ::testing::ValuesIn(HEADER_DAMAGES),
                         [](const ::testing::TestParamInfo<HeaderDamage>& info) { return info.param.name; });

// A node whose areas are all JAM has no BBS, so no LASTREAD.BBS or
// USERS.BBS, or empty ones: no user has read anything. The nightly Maint
// maintains its JAM areas, and Sort and Undelete run on its empty Hudson
// base; the files stay as they were.
TEST(MudreyJamOnlyNode, NightlyCommandsRunWithoutUsers) {
    for (const bool emptyFiles : {false, true}) {
        SCOPED_TRACE(emptyFiles ? "empty LASTREAD.BBS and USERS.BBS" : "no LASTREAD.BBS or USERS.BBS");
        MaintNode node;
        const std::string jamPath = node.dir().makeDir("jam") + "news";
        AreaRecord jam = makeAreaRecord("JAM.NEWS");
        setFieldText(jam.jamBase, jamPath);
        jam.daysOld = 30;
        ASSERT_TRUE(node.write({jam}));
        const std::string base = node.base();
        // Laying out the node creates LASTREAD.BBS, so it has to be removed before the two cases
        // can differ.
        platform::removeFile(base + "LASTREAD.BBS");
        if (emptyFiles) {
            writeBytes(base + "LASTREAD.BBS", "");
            writeBytes(base + "USERS.BBS", "");
        }
        ASSERT_TRUE(writeJamMessagesOfTwoAges(jamPath));
        // The number counts from 0, so 3 is "Message 4". With 1 and 3 purged for age, only
        // "Message 2" is left.
        ASSERT_TRUE(markJamMessageDeleted(jamPath, 3));

        // The commands run one after another on the same node, so each one also has to cope with
        // what the one before it left.
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"Maint", "/D", "/N", "/P", "/B"}, {"Sort"}, {"Undelete", "1"}}) {
            ProgramResult result = node.run(command);
            EXPECT_EQ(result.exitCode, 0) << command[0] << result.output;
        }
        EXPECT_TRUE(includes(node.log(), "Space saved (JAM) : ")) << node.log();
        EXPECT_TRUE(checkJamBase(jamPath).empty());
        EXPECT_EQ(jamLiveSubjects(jamPath), std::vector<std::string>{"Message 2"}) << "old and deleted ones gone";
        for (const char* name : {"LASTREAD.BBS", "USERS.BBS"}) {
            // A missing file must not be created and an empty one must not be removed or filled;
            // the existence check is needed because both read as an empty string.
            EXPECT_EQ(platform::fileExists(base + name), emptyFiles) << name;
            EXPECT_EQ(readBytes(base + name), "") << name;
        }
    }
}

// A node before its first toss: the JAM area JAM.NEWS, purged after 30 days,
// with writeJamMessagesOfTwoAges in it, and the other areas; no Hudson file
// and no LASTREAD.BBS in the message-base directory. The JAM base's path,
// empty when the node could not be laid out.
std::string layOutNodeBeforeFirstToss(MaintNode& node, std::vector<AreaRecord> areas = {}) {
    const std::string jamPath = node.dir().makeDir("jam") + "news";
    AreaRecord jam = makeAreaRecord("JAM.NEWS");
    setFieldText(jam.jamBase, jamPath);
    jam.daysOld = 30;
    // The JAM area goes to the front, so its position in the area list does not depend on what the
    // caller adds.
    areas.insert(areas.begin(), jam);
    if (!node.write(areas)) return "";
    // Each removal has to succeed, which also shows that the node had created the file. An empty
    // path tells the caller of a failure, as the function cannot assert by itself.
    for (const char* name : BASE_FILES)
        if (!platform::removeFile(node.base() + name)) return "";
    if (!platform::removeFile(node.base() + "LASTREAD.BBS") || !writeJamMessagesOfTwoAges(jamPath)) return "";
    return jamPath;
}

// Before its first toss a node has no Hudson files at all: an empty base.
// The nightly commands, Stat, Undelete and Export read it as one and create
// none of its files; the JAM areas are maintained as ever. A Post into a
// board creates the base, as a toss does.
TEST(MudreyJamOnlyNode, ABaseWithoutFilesIsEmptyAndStaysUncreated) {
    MaintNode node;
    const std::string jamPath = layOutNodeBeforeFirstToss(node, {hudsonArea("AREA.ONE", 1)});
    ASSERT_FALSE(jamPath.empty());
    ASSERT_TRUE(markJamMessageDeleted(jamPath, 3));
    const std::string base = node.base();
    const std::string exported = node.dir().file("board1.txt");

    struct Case {
        std::vector<std::string> arguments;
        const char* logLine;
    };
    const Case cases[] = {
        {{"Maint", "/D", "/N", "/P", "/B"}, "Deleted     : 0 msgs\n"},
        {{"Sort"}, "Zarvo/2 1.60 - SORT\n"},
        {{"Stat"}, "Total messages :     0\n"},
        {{"Undelete", "AREA.ONE"}, "Undeleted   : 0 msgs\n"},
        {{"Export", "1", exported}, "Exporting messages in board 1 to file "},
    };
    // All cases share the node, and the directory is examined after each one, so a failure names
    // the command that created the file. The prefixes also cover the program's own ZV files and
    // backups of the base.
    for (const Case& c : cases) {
        ProgramResult result = node.run(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << c.arguments[0] << result.output;
        EXPECT_TRUE(includes(node.log(), c.logLine)) << c.logLine << node.log();
        for (const std::string& name : platform::directoryNames(base))
            EXPECT_FALSE(name.starts_with("MSG") || name.starts_with("ZV") || name.starts_with("LASTREAD"))
                << c.arguments[0] << " created " << name;
    }
    EXPECT_TRUE(includes(node.log(), "Space saved (JAM) : ")) << node.log();
    EXPECT_TRUE(checkJamBase(jamPath).empty());
    EXPECT_EQ(jamLiveSubjects(jamPath), std::vector<std::string>{"Message 2"}) << "old and deleted ones gone";
    // An empty board exports nothing; the contents are compared and not the existence of the file.
    EXPECT_EQ(readBytes(exported), "");

    // Posted only after the loop, because this is the one command here that is allowed to create
    // the base.
    node.dir().write("text.txt", "Hello\r");
    ProgramResult posted = node.run({"Post", node.dir().file("text.txt"), "AREA.ONE"});
    ASSERT_EQ(posted.exitCode, 0) << posted.output;
    const HudsonCheck check = checkHudsonBase(base);
    EXPECT_TRUE(check.problems.empty()) << describeProblems(check);
    EXPECT_EQ(check.messages.size(), 1u);
}

// The mailer's nightly batch on such a node, before any toss: every program
// ends with exit code 0 and the JAM area is maintained. (The bad-board toss
// of the batch writes the Hudson base before Maint looks at it.)
TEST(MudreyJamOnlyNode, TheNightlyBatchRunsBeforeTheFirstToss) {
    MaintNode node;
    const std::string jamPath = layOutNodeBeforeFirstToss(node);
    ASSERT_FALSE(jamPath.empty());
    // The script calls the programs by name, so their build directory is put in front of the
    // search path. The rest of the path is kept for the tools the script needs, with /bin as the
    // fallback when none is set.
    const char* path = std::getenv("PATH");
    const std::string programs = std::filesystem::path(MUDREY2_PATH).parent_path().string();
    ProgramResult result = runCaptured({std::string(SOURCE_DIR) + "/tools/zarvo-cycle.sh", "nightly"},
                                       {{"ZARVO", node.dir().path()}, {"PATH", programs + ":" + (path ? path : "/bin")}});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(checkJamBase(jamPath).empty());
    // No message was marked deleted in this base, so "Message 4" is still there and only the two
    // old ones are gone.
    EXPECT_EQ(jamLiveSubjects(jamPath), (std::vector<std::string>{"Message 2", "Message 4"})) << "the old ones gone";
    for (const char* line : {"Zarvo/2 1.60 - MAINT /B /D /N /P\n", "Space saved (JAM) : ", "Zarvo/2 1.60 - SORT\n",
                             "Zarvo/2 1.60 - PACK\n"})
        EXPECT_TRUE(includes(node.log(), line)) << line << node.log();
}

// A base that has some of its files but not all is damaged: the commands
// end with exit code 1 naming what is missing, and create nothing.
TEST(MudreyHudsonBase, AMissingFileOfABaseEndsTheRun) {
    struct Case {
        const char* missing;
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {"MSGTXT.BBS", {"Maint", "/D", "/N", "/P", "/B"}, "File status request error\n"},
        {"MSGHDR.BBS", {"Maint"}, "Can't open MsgHdr.BBS for update\n"},
        {"MSGIDX.BBS", {"Sort"}, "Can't open MsgIdx.BBS\n"},
        {"MSGHDR.BBS", {"Stat"}, "Can't open MsgHdr.BBS for reading\n"},
    };
    for (const Case& c : cases) {
        MaintNode node;
        ASSERT_TRUE(node.write({hudsonArea("AREA.ONE", 1)}));
        // One file is taken away from a base that is otherwise complete; with all of them missing
        // the same commands would see an empty base and end with 0.
        ASSERT_TRUE(platform::removeFile(node.base() + c.missing));
        ProgramResult result = node.run(c.arguments);
        EXPECT_EQ(result.exitCode, 1) << c.message << result.output;
        EXPECT_TRUE(includes(result.output, c.message)) << c.message << result.output;
        // A run that fails must not leave a new empty file behind, or the next run would take the
        // base for complete.
        EXPECT_FALSE(platform::fileExists(node.base() + c.missing)) << c.message;
    }
}

// LASTREAD.BBS with bytes but not one whole record is damaged: Maint and
// Sort refuse it, naming the file, and leave the base as it was.
TEST(MudreyLastRead, ADamagedFileEndsTheRunWithExitCodeOne) {
    MaintNode node;
    ASSERT_TRUE(node.write({hudsonArea("AREA.ONE", 1)}));
    const std::string base = node.base();
    for (int i = 0; i < 2; ++i) {
        BbsMessage message;
        message.board = 1;
        message.date = todayDate();
        // One deleted message gives Maint /P something to drop. If it went ahead in spite of the
        // damaged file, the header file would change and the comparison below would fail.
        message.msgAttr = i == 0 ? BBS_LOCAL | BBS_DELETED : BBS_LOCAL;
        postToHudson(base, message);
    }
    // A record has a 16-bit value for each of 200 boards, 400 bytes, so 200 bytes are half of one.
    writeBytes(base + "LASTREAD.BBS", std::string(200, '\x01'));
    const std::string headers = readBytes(base + "MSGHDR.BBS");
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"Maint", "/D", "/N", "/P", "/B"}, {"Sort"}}) {
        ProgramResult result = node.run(command);
        EXPECT_EQ(result.exitCode, 1) << command[0] << result.output;
        EXPECT_TRUE(includes(result.output, "Can't read file " + base + "LASTREAD.BBS\n")) << result.output;
        EXPECT_EQ(readBytes(base + "MSGHDR.BBS"), headers) << command[0];
    }
}

}  // namespace

namespace {

// Delete, Undelete and Move on a base of two boards: board arguments as
// numbers and tags, the JAM refusals with exit code 1000 (232 on Linux), a
// move of a board onto itself, missing arguments.
class BoardCommands : public ::testing::Test {
protected:
    void SetUp() override {
        AreaRecord jam = makeAreaRecord("JAM.AREA");
        setFieldText(jam.jamBase, node_.dir().makeDir("jam") + "area");
        // The configuration has to be changed before write(), which is what puts the node on disk.
        node_.config().recoveryBoard = 201;  // no recovery board: "#rec" is an ordinary tag
        ASSERT_TRUE(node_.write({hudsonArea("AREA.ONE", 1), hudsonArea("AREA.TWO", 2), jam}));
        for (int i = 0; i < 4; ++i) {
            BbsMessage message;
            // The boards alternate 1, 2, 1, 2. With index 2 deleted, board 1 has one live and one
            // deleted message and board 2 has two live ones.
            message.board = i % 2 + 1;
            message.date = todayDate();
            message.msgAttr = i == 2 ? BBS_LOCAL | BBS_DELETED : BBS_LOCAL_ECHOMAIL;
            postToHudson(node_.base(), message);
        }
        // Three live messages in all, one of them on board 1. The count of board 2 at offset 8 is
        // already right and stays.
        std::string info = readBytes(node_.base() + "MSGINFO.BBS");
        putU16At(info, 4, 3);  // the BBS counted the deleted message
        putU16At(info, 6, 1);
        writeBytes(node_.base() + "MSGINFO.BBS", info);
    }

    MaintNode node_;
};

TEST_F(BoardCommands, ChangeOneBoardAndLeaveASoundBase) {
    struct Case {
        std::vector<std::string> arguments;
        const char* logLine;
        std::vector<int> boards;   // of the four headers afterwards
        std::vector<bool> deleted;
    };
    const Case cases[] = {
        {{"Delete", "2"}, "Deleting all messages in Hudson board 2\n", {1, 2, 1, 2}, {false, true, true, true}},
        {{"D", "area.two"}, "Deleted     : 2 msgs\n", {1, 2, 1, 2}, {false, true, true, true}},
        {{"Undelete", "AREA.ONE"}, "Undeleting all deleted messages in board 1\n", {1, 2, 1, 2},
         {false, false, false, false}},
        {{"Undelete", "2"}, "Undeleted   : 0 msgs\n", {1, 2, 1, 2}, {false, false, true, false}},
        {{"Move", "1", "AREA.TWO"}, "Moving all messages in board 1 to board 2\n", {2, 2, 2, 2},
         {false, false, true, false}},
    };
    for (const Case& c : cases) {
        MaintNode& node = node_;
        // Saved in each round before the command, so the next case starts from the same headers
        // and counts.
        const std::vector<std::string> before = {readBytes(node.base() + "MSGHDR.BBS"),
                                                 readBytes(node.base() + "MSGINFO.BBS")};
        ProgramResult result = node.run(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << c.logLine << result.output;
        EXPECT_TRUE(includes(node.log(), c.logLine)) << c.logLine << node.log();
        const HudsonCheck check = checkHudsonBase(node.base());
        EXPECT_TRUE(check.problems.empty()) << c.logLine << describeProblems(check);
        ASSERT_EQ(check.messages.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(check.messages[i].board, c.boards[i]) << c.logLine << i;
            EXPECT_EQ(check.messages[i].deleted, c.deleted[i]) << c.logLine << i;
        }
        if (c.arguments[0] == "Move") {
            // Clearing the unsent flag on a move keeps echomail from going out a second time under
            // the new board. The message at index 1 was on the target board all along and must
            // keep its flag.
            EXPECT_EQ(check.messages[0].msgAttr & BBS_ECHO_UNSENT, 0) << "moved mail is not sent again";
            EXPECT_NE(check.messages[1].msgAttr & BBS_ECHO_UNSENT, 0) << "mail of the other board is";
        }
        writeBytes(node.base() + "MSGHDR.BBS", before[0]);
        writeBytes(node.base() + "MSGINFO.BBS", before[1]);
        // The indexes are not restored but emptied or removed, so the next case cannot pass on
        // entries left by an earlier one: its command has to write them from the headers.
        for (const char* name : {"MSGIDX.BBS", "MSGTOIDX.BBS"}) platform::removeFile(node.base() + name);
        writeBytes(node.base() + "MSGIDX.BBS", std::string());
    }
}

TEST_F(BoardCommands, RefusalsAndNothingToDo) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* line;
    };
    // The program's code 1000 does not fit the eight bits of an exit status and arrives as 1000 -
    // 3 x 256 = 232; the log has the full number. A missing argument only prints the usage and
    // ends with 0.
    const Case cases[] = {
        {{"Undelete", "JAM.AREA"}, 232, "This function does not yet support the JAM base\n"},
        {{"Move", "1", "JAM.AREA"}, 232, "This function does not yet support the JAM base\n"},
        {{"Move", "2", "area.two"}, 0, "Nothing to do!\n"},
        {{"Delete", "#rec"}, 4, "No recovery board defined in Kelpin for #rec\n"},
        {{"Delete", "NO.AREA"}, 4, "Bad or missing area tag: NO.AREA is not in the area list\n"},
        {{"Delete"}, 0, "    MUDREY2 Delete <board>\n"},
        {{"Move", "1"}, 0, "    MUDREY2 Move <old board> <new board>\n"},
    };
    const std::string headers = readBytes(node_.base() + "MSGHDR.BBS");
    for (const Case& c : cases) {
        ProgramResult result = node_.run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.line << result.output;
        EXPECT_TRUE(includes(result.output, c.line)) << c.line << result.output;
        // Checked after each case, so a command that changed headers before refusing would be
        // named.
        EXPECT_EQ(readBytes(node_.base() + "MSGHDR.BBS"), headers) << c.line;
    }
    EXPECT_TRUE(includes(node_.log(), "Exiting with errorlevel 1000\n")) << node_.log();
}

}  // namespace

namespace {

// The repairs and choices of Maint's switches, each on a small base of its
// own: what the log says and what the base holds afterwards.
struct SwitchCase {
    const char* name;
    std::vector<std::string> arguments;
    // A plain function pointer, so the lambdas in the table cannot capture anything: whatever they
    // need comes in through the node.
    void (*prepare)(MaintNode& node);
    int exitCode;
    std::vector<const char*> logLines;
    void (*check)(MaintNode& node);
};

void postPlain(MaintNode& node, int board, const std::string& subject, const std::string& date, int attributes,
               const std::string& text = "Text\r") {
    BbsMessage message;
    message.board = board;
    message.subject = subject;
    message.date = date;
    message.msgAttr = attributes;
    message.text = text;
    postToHudson(node.base(), message);
}

// Reports problems without stopping and returns the result in any case, so a test still shows its
// own comparisons on a base that is not sound.
HudsonCheck soundBase(MaintNode& node) {
    HudsonCheck check = checkHudsonBase(node.base());
    EXPECT_TRUE(check.problems.empty()) << describeProblems(check);
    return check;
}

const SwitchCase SWITCH_CASES[] = {
    {"/X deletes a message of board 0 and one with a bad date",
     {"Maint", "/X", "/P"},
     [](MaintNode& node) {
         // Offset 26 of the header is the board. The posts go to board 1 and the second is then
         // set to 0. A date that does not parse is kept by a plain purge, as the MaintBase tests
         // expect; /X is what deletes it.
         postPlain(node, 1, "Good", todayDate(), BBS_LOCAL);
         postPlain(node, 1, "No board", todayDate(), BBS_LOCAL);
         postPlain(node, 1, "Bad date", "1x-99-zz", BBS_LOCAL);
         patchHeader(node.base(), 1, 26, 0);
     },
     0, {"Bad board # : 1 msgs (fixed)\n", "Bad dates   : 1 msgs (fixed)\n"},
     [](MaintNode& node) {
         HudsonCheck check = soundBase(node);
         ASSERT_EQ(check.messages.size(), 1u);
         EXPECT_EQ(check.messages[0].subject, "Good");
     }},
    {"/C without a recovery board deletes the messages of undefined boards",
     {"Maint", "/C"},
     [](MaintNode& node) {
         // Board 1 is the only one in the area list, so board 7 is undefined. Without /P the
         // message stays at index 1 and is only marked.
         postPlain(node, 1, "Kept", todayDate(), BBS_LOCAL);
         postPlain(node, 7, "Nowhere", todayDate(), BBS_LOCAL);
     },
     0, {"Recov'd/del : 1 msgs\n"},
     [](MaintNode& node) { EXPECT_TRUE(soundBase(node).messages[1].deleted); }},
    {"/C moves the messages of undefined boards to the recovery board",
     {"Maint", "/C"},
     [](MaintNode& node) {
         node.config().recoveryBoard = 5;
         // The area list is written again because the recovery board was changed after the first
         // write. The rescued message is echomail, to show that it loses its unsent flag like one
         // moved by Move.
         ASSERT_TRUE(node.write({hudsonArea("AREA.ONE", 1)}));
         postPlain(node, 7, "Nowhere", todayDate(), BBS_LOCAL_ECHOMAIL);
     },
     0, {"Recovered   : 1 msgs\n"},
     [](MaintNode& node) {
         HudsonCheck check = soundBase(node);
         EXPECT_EQ(check.messages[0].board, 5);
         EXPECT_FALSE(check.messages[0].deleted);
         EXPECT_EQ(check.messages[0].msgAttr & BBS_ECHO_UNSENT, 0);
     }},
    {"/T ends a text at its first short block",
     {"Maint", "/T", "/P"},
     [](MaintNode& node) {
         // 600 characters fill blocks of 255, 255 and 90. The first byte of a block is its length;
         // set to 100 it makes the first block short, so the text ends there and /P drops the two
         // blocks behind it.
         postPlain(node, 1, "Long", todayDate(), BBS_LOCAL, std::string(600, 'y'));
         std::string text = readBytes(node.base() + "MSGTXT.BBS");
         text[0] = static_cast<char>(100);
         writeBytes(node.base() + "MSGTXT.BBS", text);
     },
     0, {"Bad txt len : 1 msgs (fixed)\n"},
     [](MaintNode& node) {
         HudsonCheck check = soundBase(node);
         EXPECT_EQ(check.textBlocks, 1u);
         EXPECT_EQ(check.messages[0].text, std::string(100, 'y'));
     }},
    {"/R removes the reply prefixes of subjects",
     {"Maint", "/R"},
     [](MaintNode& node) { postPlain(node, 1, "Re: Re:  hello", todayDate(), BBS_LOCAL); },
     0, {},
     [](MaintNode& node) { EXPECT_EQ(soundBase(node).messages[0].subject, "hello"); }},
    {"/U undeletes every deleted message",
     {"Maint", "/U"},
     [](MaintNode& node) {
         // The counts are set to zero to match a base without live messages. Undeleting has to
         // raise them again, or the soundness check fails.
         postPlain(node, 1, "Gone", todayDate(), BBS_LOCAL | BBS_DELETED);
         std::string info = readBytes(node.base() + "MSGINFO.BBS");
         putU16At(info, 4, 0);
         putU16At(info, 6, 0);
         writeBytes(node.base() + "MSGINFO.BBS", info);
     },
     0, {"Undeleted   : 1 msgs\n"},
     [](MaintNode& node) { EXPECT_FALSE(soundBase(node).messages[0].deleted); }},
    {"Keep SysOp spares what the SysOp has not read and the last message read",
     {"Maint", "/D", "/P"},
     [](MaintNode& node) {
         AreaRecord area = hudsonArea("AREA.ONE", 1);
         area.options |= AREA_KEEP_SYSOP;
         area.daysOld = 30;
         ASSERT_TRUE(node.write({area}));
         // All three are older than 30 days. The first user's last-read value is 2, so message 1
         // is deleted, 2 is spared as the last one read and 3 as unread.
         for (const char* subject : {"Read", "Last read", "Unread"}) postPlain(node, 1, subject, "03-21-96", BBS_LOCAL);
         writeLastRead(node.base(), {{2}});
     },
     0, {"Deleted     : 1 msgs\n"},
     [](MaintNode& node) {
         HudsonCheck check = soundBase(node);
         ASSERT_EQ(check.messages.size(), 2u);
         EXPECT_EQ(check.messages[0].subject, "Last read");
     }},
    {"AutoRenumber from the configured number on",
     {"Maint"},
     [](MaintNode& node) {
         node.config().autoRenumber = 3;
         ASSERT_TRUE(node.write({hudsonArea("AREA.ONE", 1)}));
         for (int i = 0; i < 3; ++i) postPlain(node, 1, "Message", todayDate(), BBS_LOCAL);
         // Gives the first message the number 5, above the configured 3. No /N is passed, so a
         // return to 1 can only come from the automatic renumbering.
         patchHeader(node.base(), 0, 0, 5);
     },
     0, {"Message base AutoRenumbering activated\n"},
     [](MaintNode& node) { EXPECT_EQ(soundBase(node).messages[0].number, 1); }},
    {"USERS.BBS of RemoteAccess 2 is renumbered",
     {"Maint", "/N", "/P"},
     [](MaintNode& node) {
         node.config().bbsProgram = 4;
         ASSERT_TRUE(node.write({hudsonArea("AREA.ONE", 1)}));
         for (int i = 0; i < 3; ++i) postPlain(node, 1, "Message", todayDate(), i == 0 ? BBS_DELETED : BBS_LOCAL);
         // Two records of 1016 bytes with the last-read number at offset 452. Message 1 is deleted
         // and packed away, so 3 becomes 2 and 2 becomes 1. The second user also has a 7 in the
         // following word, which must not disturb the mapping and has to come back as zero.
         std::string users(2032, '\0');
         putU16At(users, 452, 3);
         putU16At(users, 1016 + 452, 2);
         users[1016 + 454] = 7;
         writeBytes(node.base() + "USERS.BBS", users);
     },
     0, {},
     [](MaintNode& node) {
         const std::string users = readBytes(node.base() + "USERS.BBS");
         EXPECT_EQ(u16At(users, 452), 2u);
         EXPECT_EQ(u16At(users, 1016 + 452), 1u);
         EXPECT_EQ(u16At(users, 1016 + 454), 0u);
     }},
    {"USERS.BBS of a length that does not fit the BBS program is left alone",
     {"Maint", "/N"},
     [](MaintNode& node) {
         node.config().bbsProgram = 4;
         ASSERT_TRUE(node.write({hudsonArea("AREA.ONE", 1)}));
         postPlain(node, 1, "Message", todayDate(), BBS_LOCAL);
         // 2000 is no multiple of 1016, so the file cannot consist of whole records. The filler
         // would show any value changed at any offset; the run itself still ends with 0.
         writeBytes(node.base() + "USERS.BBS", std::string(2000, '\x05'));
     },
     0, {"Incorrect USERS.BBS version, check BBS program settings!\n"},
     [](MaintNode& node) { EXPECT_EQ(readBytes(node.base() + "USERS.BBS"), std::string(2000, '\x05')); }},
};

TEST(MaintSwitches, RepairAndChoices) {
    for (const SwitchCase& c : SWITCH_CASES) {
        SCOPED_TRACE(c.name);
        MaintNode node;
        // The plain setup with one board on which most cases build. It has to come before prepare,
        // which may write the node again with other settings.
        ASSERT_TRUE(node.write({hudsonArea("AREA.ONE", 1)}));
        c.prepare(node);
        ProgramResult result = node.run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        for (const char* line : c.logLines) EXPECT_TRUE(includes(node.log(), line)) << line << node.log();
        c.check(node);
    }
}

// Packing needs room for the work files: without it the run ends with exit
// code 1 and the base as it was, unless /O lets it write in place.
TEST(MaintSwitches, PackingOnAFullDisk) {
    MaintNode node;
    ASSERT_TRUE(node.write({hudsonArea("AREA.ONE", 1)}));
    for (int i = 0; i < 3; ++i) postPlain(node, 1, "Message", todayDate(), i == 1 ? BBS_DELETED : BBS_LOCAL);
    const std::string headers = readBytes(node.base() + "MSGHDR.BBS");
    // The two messages to keep take 2 x 482 = 964 bytes by themselves, so the simulated 500 bytes
    // cannot hold a packed copy beside the old base.
    ProgramResult result = node.run({"Maint", "/P"}, {{"ZARVO_TEST_FREE_SPACE", "500"}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(includes(node.log(), "Not enough disk space available to pack the message base\n")) << node.log();
    EXPECT_EQ(readBytes(node.base() + "MSGHDR.BBS"), headers);

    // Runs on the same base the refused run left, with the same lack of space. It works only
    // because /O gives up the separate copy, and with it the protection against an interruption,
    // as the log warns.
    result = node.run({"Maint", "/P", "/O"}, {{"ZARVO_TEST_FREE_SPACE", "500"}});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(includes(node.log(), "Overwriting existing message base files. DO NOT INTERRUPT!\n")) << node.log();
    EXPECT_EQ(soundBase(node).messages.size(), 2u);
}

}  // namespace

namespace {

// More headers than the maps of the analysis hold: refused before anything
// is decided.
TEST(MaintLimits, ABaseTooLargeForTheMapsIsRefused) {
    MaintNode node;
    ASSERT_TRUE(node.write({hudsonArea("AREA.ONE", 1)}));
    // 65537 headers are one more than 16-bit positions can tell apart. The zeroed records need no
    // texts or index entries, because the size alone has to stop the run.
    writeBytes(node.base() + "MSGHDR.BBS", std::string(65537u * 187, '\0'));
    ProgramResult result = node.run({"Maint", "/P"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(includes(node.log(), "Message base too large\n")) << node.log();
    // Compares the length only: a pack that had gone ahead would have rewritten the file with
    // another number of headers.
    EXPECT_EQ(readBytes(node.base() + "MSGHDR.BBS").size(), 65537u * 187);
}

}  // namespace
