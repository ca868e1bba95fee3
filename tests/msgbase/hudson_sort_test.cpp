// The sort of the Hudson base and its reply chains, checked with the
// independent checker of the tests: numbers ascend in file order, MSGIDX and
// MSGTOIDX agree with MSGHDR, the chains link each board's messages of one
// subject, and a failure or a kill leaves the old base or the new one.
#include <csignal>
#include <functional>

#include "hudson_test_base.h"
#include "msgbase/hudson_sort.h"
#include "platform/names.h"
#include "support/child_process.h"

namespace {

constexpr std::uint16_t SORT_AND_LINK = MB_SORT_NEW | MB_SORT_USE_SUBJECT | MB_UPDATE_REPLY_CHAINS;
const std::vector<std::string> SORTED_FILES = {"MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"};

struct Posted {
    std::uint16_t board;
    std::string subject;
    int day;  // of March 1996, at 12:00
};

class HudsonSortTest : public HudsonTest {
protected:
    // One unit of messages, committed.
    void post(const std::vector<Posted>& messages) {
        HudsonWriter writer;
        openHudsonForToss(writer, 0);
        for (const Posted& posted : messages) {
            MessageBuffer& m = fill(posted.subject, posted.subject + "\r");
            m.day = static_cast<std::uint16_t>(posted.day);
            m.hour = 12;
            ASSERT_EQ(writeHudsonMessage(writer, m, posted.board, 1), 0);
        }
        ASSERT_EQ(commitHudsonBase(writer), 0);
        closeHudsonForToss(writer);
    }
    std::uint32_t headerCount() const { return static_cast<std::uint32_t>(bytesOf("MSGHDR.BBS").size() / 187); }
    void sort(std::uint32_t firstHeader, std::uint16_t options = SORT_AND_LINK) {
        config.msgBaseOptions = options;
        HudsonBase base;
        sortAndLinkHudson(base, firstHeader, 0);
    }
    // Board and subject of every message in file order.
    std::vector<std::pair<int, std::string>> fileOrder() const {
        std::vector<std::pair<int, std::string>> order;
        for (const CheckedMessage& m : check().messages) order.emplace_back(m.board, m.subject);
        return order;
    }
    std::vector<int> numbers() const {
        std::vector<int> result;
        for (const CheckedMessage& m : check().messages) result.push_back(m.number);
        return result;
    }
    std::vector<std::string> snapshot() const {
        std::vector<std::string> files;
        for (const std::string& name : SORTED_FILES) files.push_back(bytesOf(name));
        return files;
    }
    void restore(const std::vector<std::string>& files) const {
        for (std::size_t i = 0; i < files.size(); ++i) dir.write(SORTED_FILES[i], files[i]);
    }
    bool leftovers() const {
        return !platform::findFiles(dir.path(), "*.!!!").empty() || platform::fileExists(dir.file("ZVSWAP.BBS"));
    }
    // Changes one header and its index entries as a BBS would.
    void editHeader(std::uint32_t index, const std::function<void(HudsonMsgHeader&)>& change) const {
        std::string headers = bytesOf("MSGHDR.BBS");
        HudsonMsgHeader header = headerAt(headers, index);
        change(header);
        headers.replace(index * sizeof header, sizeof header, reinterpret_cast<const char*>(&header), sizeof header);
        dir.write("MSGHDR.BBS", headers);
    }
    void markDeleted(std::uint32_t index) const {
        std::uint8_t board = 0;
        editHeader(index, [&](HudsonMsgHeader& header) {
            header.msgAttr |= HMSG_DELETED;
            board = header.board;
        });
        std::string idx = bytesOf("MSGIDX.BBS");
        idx[index * 3] = idx[index * 3 + 1] = '\xFF';
        dir.write("MSGIDX.BBS", idx);
        std::string to = bytesOf("MSGTOIDX.BBS");
        HudsonMsgToIndex entry{};
        setPascalText(entry.whoTo, HUDSON_DELETED_TO);
        to.replace(index * 36, 36, entry.whoTo, 36);
        dir.write("MSGTOIDX.BBS", to);
        HudsonMsgInfo info = infoOf(bytesOf("MSGINFO.BBS"));
        --info.totalActive;
        --info.activeMsgs[board - 1];
        dir.write("MSGINFO.BBS", std::string(reinterpret_cast<const char*>(&info), sizeof info));
    }
    void expectSoundAndLinked() const {
        HudsonCheck base = check();
        EXPECT_SOUND(base);
        for (const std::string& problem : replyChainProblems(base)) ADD_FAILURE() << problem;
    }
};

// The example of board 5 holding A, B, C and D, where A, C and D share a
// subject key: A 0/C, C A/D, D C/0, B 0/0; the reply prefix and the letter
// case do not matter.
TEST_F(HudsonSortTest, ChainsLinkTheMessagesOfABoardWithOneSubject) {
    post({{5, "Alpha", 1}, {5, "Beta", 2}, {5, "Re: Alpha", 3}, {5, "ALPHA", 4}, {6, "Alpha", 5}});
    sort(0, MB_UPDATE_REPLY_CHAINS);
    HudsonCheck base = check();
    ASSERT_EQ(base.messages.size(), 5u);
    auto links = [&](int n) { return std::pair(base.messages[n].prevReply, base.messages[n].nextReply); };
    EXPECT_EQ(links(0), std::pair(0, 3));
    EXPECT_EQ(links(1), std::pair(0, 0));
    EXPECT_EQ(links(2), std::pair(1, 4));
    EXPECT_EQ(links(3), std::pair(3, 0));
    EXPECT_EQ(links(4), std::pair(0, 0));  // another board
    expectSoundAndLinked();
    EXPECT_TRUE(logged("Reply chains have been updated"));
    EXPECT_FALSE(leftovers());
}

// New messages after old ones: the old keep their place and number, the new
// are ordered by board and date, the numbers still ascend, and the chains
// run across old and new.
TEST_F(HudsonSortTest, NewMessagesAreSortedAfterTheOldOnes) {
    post({{2, "Weather", 1}, {1, "Cars", 2}, {2, "Boats", 3}});
    std::uint32_t first = headerCount();
    post({{2, "Re: Weather", 9}, {1, "Trains", 4}, {3, "Planes", 2}, {1, "Cars", 8}, {2, "Boats", 5},
          {1, "Re: Cars", 6}, {2, "Apples", 7}});
    sort(first, MB_SORT_NEW | MB_UPDATE_REPLY_CHAINS);
    std::vector<std::pair<int, std::string>> expected = {
        {2, "Weather"},  {1, "Cars"},  {2, "Boats"},  {1, "Trains"},      {1, "Re: Cars"},
        {1, "Cars"},     {2, "Boats"}, {2, "Apples"}, {2, "Re: Weather"}, {3, "Planes"}};
    EXPECT_EQ(fileOrder(), expected);
    EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    expectSoundAndLinked();
    EXPECT_TRUE(logged("New messages have been sorted"));
    EXPECT_FALSE(leftovers());
}

// By subject: within a board the messages of one subject (digits and reply
// prefixes aside) stand together, by date; which subject comes first is the
// order of their keys.
TEST_F(HudsonSortTest, WithSubjectTheMessagesOfOneSubjectStandTogether) {
    post({{1, "Alpha 5", 5}, {1, "Bravo 1", 1}, {1, "Alpha 3", 3}, {1, "Bravo 4", 4}, {1, "Re: Alpha 2", 2}});
    sort(0);
    std::vector<std::string> subjects;
    for (const auto& [board, subject] : fileOrder()) subjects.push_back(subject);
    std::vector<std::string> alpha = {"Re: Alpha 2", "Alpha 3", "Alpha 5"}, bravo = {"Bravo 1", "Bravo 4"};
    std::vector<std::string> alphaFirst = alpha, bravoFirst = bravo;
    alphaFirst.insert(alphaFirst.end(), bravo.begin(), bravo.end());
    bravoFirst.insert(bravoFirst.end(), alpha.begin(), alpha.end());
    EXPECT_TRUE(subjects == alphaFirst || subjects == bravoFirst) << testing::PrintToString(subjects);
    expectSoundAndLinked();
}

TEST_F(HudsonSortTest, WithoutSubjectTheNewMessagesGoByBoardAndDate) {
    post({{1, "Zebra", 3}, {2, "Apple", 1}, {1, "Apple", 5}, {1, "Mango", 1}});
    sort(0, MB_SORT_NEW);
    std::vector<std::pair<int, std::string>> expected = {{1, "Mango"}, {1, "Zebra"}, {1, "Apple"}, {2, "Apple"}};
    EXPECT_EQ(fileOrder(), expected);
    EXPECT_SOUND(check());
    for (const CheckedMessage& m : check().messages) EXPECT_EQ(m.prevReply + m.nextReply, 0);
    EXPECT_FALSE(logged("Reply chains have been updated"));
}

// Subjects that differ only in their digits share a key; with one board and
// one date they keep the order they had.
TEST_F(HudsonSortTest, MessagesThatCompareEqualKeepTheirOrder) {
    post({{1, "Same 3", 4}, {1, "Same 1", 4}, {1, "Same 2", 4}});
    sort(0);
    std::vector<std::pair<int, std::string>> expected = {{1, "Same 3"}, {1, "Same 1"}, {1, "Same 2"}};
    EXPECT_EQ(fileOrder(), expected);
    expectSoundAndLinked();
}

// The last old messages were purged: HighMsg is above the last old number,
// and the new messages were numbered above HighMsg. They keep numbers above
// it, so no number is given twice.
TEST_F(HudsonSortTest, NewMessagesNeverGetNumbersAlreadyGiven) {
    post({{1, "One", 1}, {1, "Two", 2}, {1, "Three", 3}, {1, "Four", 4}, {1, "Five", 5}});
    for (const auto& [name, size] : {std::pair("MSGHDR.BBS", 187), {"MSGIDX.BBS", 3}, {"MSGTOIDX.BBS", 36}})
        dir.write(name, bytesOf(name).substr(0, 3 * size));
    HudsonMsgInfo info = infoOf(bytesOf("MSGINFO.BBS"));
    info.totalActive = info.activeMsgs[0] = 3;
    dir.write("MSGINFO.BBS", std::string(reinterpret_cast<const char*>(&info), sizeof info));
    post({{1, "Zulu", 9}, {1, "Yankee", 8}, {1, "Xray", 7}});
    sort(3);
    EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3, 6, 7, 8}));
    EXPECT_EQ(fileOrder()[3].second, "Xray");
    EXPECT_EQ(check().highMsg, 8);
    expectSoundAndLinked();
}

TEST_F(HudsonSortTest, DeletedMessagesAreInNoChain) {
    post({{1, "Topic", 1}, {1, "Topic", 2}, {1, "Topic", 3}, {1, "Re: Topic", 4}});
    markDeleted(1);
    sort(0);
    // A deleted message has neither subject key nor date: it goes first.
    HudsonCheck base = check();
    ASSERT_EQ(base.messages.size(), 4u);
    EXPECT_TRUE(base.messages[0].deleted);
    EXPECT_EQ(base.messages[0].prevReply + base.messages[0].nextReply, 0);
    EXPECT_EQ(bytesOf("MSGIDX.BBS").substr(0, 2), "\xFF\xFF");
    EXPECT_EQ(base.messages[1].nextReply, base.messages[2].number);
    EXPECT_EQ(base.messages[3].subject, "Re: Topic");
    expectSoundAndLinked();
}

TEST_F(HudsonSortTest, AReceivedMessageIsIndexedAsReceived) {
    post({{NETMAIL_BOARD, "Private", 1}});
    editHeader(0, [](HudsonMsgHeader& header) { header.msgAttr |= HMSG_RECEIVED; });
    sort(0);
    HudsonMsgToIndex entry{};
    std::memcpy(entry.whoTo, bytesOf("MSGTOIDX.BBS").data(), sizeof entry.whoTo);
    EXPECT_EQ(pascalText(entry.whoTo), HUDSON_RECEIVED_TO);
    EXPECT_SOUND(check());
}

// A header without a sort cache (a subject of more than 56 characters) is
// ordered by the date in the header; a date that cannot be read is logged
// and puts the message first in its board.
TEST_F(HudsonSortTest, HeadersWithoutCacheAreOrderedByTheirOwnDate) {
    std::string longSubject(60, 'L');
    post({{1, "Short", 3}, {1, longSubject, 1}, {1, longSubject + "x", 2}});
    editHeader(2, [](HudsonMsgHeader& header) { setPascalText(header.postDate, "xx-yy-zz"); });
    sort(0, MB_SORT_NEW);
    std::vector<std::pair<int, std::string>> expected = {
        {1, longSubject + "x"}, {1, longSubject}, {1, "Short"}};
    EXPECT_EQ(fileOrder(), expected);
    EXPECT_TRUE(logged("Bad date in message base: message #3 in board #1"));
}

TEST_F(HudsonSortTest, NothingNewLeavesTheBaseAsItIs) {
    post({{1, "Zebra", 2}, {1, "Apple", 1}});
    std::vector<std::string> before = snapshot();
    sort(headerCount());
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(shown("There are no new messages to sort and/or link."));
}

// Too little space for the rebuilt files: with the chains on, only they are
// updated, and the sort stays off for the rest of the run.
TEST_F(HudsonSortTest, TooLittleSpaceLinksOnly) {
    for (bool chains : {true, false}) {
        SCOPED_TRACE(chains ? "chains on" : "chains off");
        for (const char* name : {"MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS", "MSGINFO.BBS"})
            platform::removeFile(dir.file(name));
        post({{1, "Zebra", 2}, {1, "Zebra", 1}});
        std::vector<std::string> before = snapshot();
        platform::faults::limitFreeSpace(100);
        sort(0, chains ? SORT_AND_LINK : MB_SORT_NEW);
        platform::faults::limitFreeSpace(-1);
        EXPECT_TRUE(logged("Not enough free diskspace to sort new messages"));
        EXPECT_EQ(fileOrder()[0].second, "Zebra");
        EXPECT_EQ(numbers(), (std::vector<int>{1, 2}));
        if (chains) {
            EXPECT_EQ(config.msgBaseOptions & MB_SORT_NEW, 0);
            expectSoundAndLinked();
            EXPECT_EQ(check().messages[0].nextReply, 2);
        } else {
            EXPECT_EQ(snapshot(), before);
        }
        EXPECT_FALSE(leftovers());
    }
}

// A write that fails anywhere in the sort leaves the old base, untouched and
// without temporary files; once no write fails, the new base is complete.
TEST_F(HudsonSortTest, AFailedWriteLeavesTheOldBase) {
    post({{2, "Weather", 1}, {1, "Cars", 2}});
    post({{2, "Re: Weather", 9}, {1, "Trains", 4}, {3, "Planes", 2}, {1, "Cars", 8}});
    std::vector<std::string> before = snapshot();
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE("failing write " + std::to_string(failAt));
        loggedLines.clear();
        platform::faults::failWriteAfter(failAt);
        sort(2, MB_SORT_NEW | MB_UPDATE_REPLY_CHAINS);
        bool failed = logged("Can't create sorted/linked message files");
        platform::faults::failWriteAfter(0);
        EXPECT_FALSE(leftovers());
        if (!failed) break;
        EXPECT_EQ(snapshot(), before);
        ASSERT_LT(failAt, 50);
    }
    expectSoundAndLinked();
    EXPECT_EQ(fileOrder()[2], std::pair(1, std::string("Trains")));
}

// Killed at any change of a file, the sort leaves, once the next user of the
// base has recovered it, exactly the old base or exactly the sorted one.
TEST_F(HudsonSortTest, AKillAtAnyChangeLeavesTheOldOrTheSortedBase) {
    post({{2, "Weather", 1}, {1, "Cars", 2}});
    post({{2, "Re: Weather", 9}, {1, "Trains", 4}, {3, "Planes", 2}, {1, "Cars", 8}});
    std::vector<std::string> before = snapshot();
    sort(2);
    std::vector<std::string> after = snapshot();
    ASSERT_NE(after, before);
    bool sawOld = false, sawNew = false;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE("kill at change " + std::to_string(killAt));
        restore(before);
        int ended = runInChild([&] {
            platform::faults::killAtChange(killAt);
            sort(2);
        });
        HudsonBase base;
        ASSERT_EQ(recoverHudsonBase(base, 0), 0);
        std::vector<std::string> now = snapshot();
        EXPECT_TRUE(now == before || now == after);
        sawOld = sawOld || now == before;
        sawNew = sawNew || now == after;
        EXPECT_FALSE(platform::fileExists(dir.file("ZVSWAP.BBS")));
        if (ended == 0) break;
        ASSERT_EQ(ended, -SIGKILL);
        ASSERT_LT(killAt, 50);
    }
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
}

// The maintenance program's form works on the real base whatever the
// sharing, with its own texts.
TEST_F(HudsonSortTest, TheMaintenanceFormSortsTheRealBase) {
    post({{1, "Zebra", 2}, {1, "Apple", 1}});
    setSharing(true);
    config.msgBaseOptions |= MB_SORT_NEW | MB_UPDATE_REPLY_CHAINS;
    maintSortAndLinkHudson(0, 0);
    std::vector<std::pair<int, std::string>> expected = {{1, "Apple"}, {1, "Zebra"}};
    EXPECT_EQ(fileOrder(), expected);
    EXPECT_TRUE(logged("Messages have been sorted"));
    EXPECT_FALSE(platform::fileExists(dir.file("MSGHDR.ZVL")));
    maintSortAndLinkHudson(2, 0);
    EXPECT_TRUE(shown("There are no messages to sort."));
}

// With sharing on, the mail processor sorts the working copy the run wrote.
TEST_F(HudsonSortTest, WithSharingTheWorkingCopyIsSorted) {
    post({{1, "Kept", 1}});
    setSharing(true);
    post({{1, "Zebra", 2}, {1, "Apple", 1}});
    std::string real = bytesOf("MSGHDR.BBS");
    sort(0, MB_SORT_NEW | MB_SHARING);
    EXPECT_EQ(bytesOf("MSGHDR.BBS"), real);
    HudsonCheck working = check("ZVL");
    EXPECT_SOUND(working);
    ASSERT_EQ(working.messages.size(), 2u);
    EXPECT_EQ(working.messages[0].subject, "Apple");
}

}  // namespace
