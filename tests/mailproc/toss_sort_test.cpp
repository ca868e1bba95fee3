// ZARVO2 Toss into a Hudson base that already holds messages, with "Sort new
// messages", "Use subject" and "Update reply chains" on, message-base sharing
// off and on: the new messages follow the old ones sorted by board, subject
// and date, the numbers ascend, MSGIDX and MSGTOIDX agree with MSGHDR, and
// the reply chains link each board's messages of one subject. Killed at any
// change of a file and run again, the toss leaves the base sorted or as it
// was before the sort, never a mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "shared/config.h"
#include "shared/text_field.h"
#include "support/hudson_checker.h"
#include "support/kill_points.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/record_fixtures.h"

namespace {

const NodeAddress OURS{2, 280, 1, 0};
const NodeAddress LINK{2, 280, 5, 0};
constexpr std::uint16_t SORT_OPTIONS = MB_SORT_NEW | MB_SORT_USE_SUBJECT | MB_UPDATE_REPLY_CHAINS;

struct Echo {
    const char* area;
    const char* subject;  // a word, then the day of the message
};

const char* const AREAS[] = {"FIRST.AREA", "SECOND.AREA", "THIRD.AREA"};
constexpr int BOARDS[] = {1, 7, 12};

const std::vector<Echo> OLD_MAIL = {
    {"SECOND.AREA", "Kettle 4"}, {"FIRST.AREA", "Garden 2"}, {"FIRST.AREA", "Kettle 3"},
    {"THIRD.AREA", "Garden 5"},  {"FIRST.AREA", "Re: Garden 6"}};
const std::vector<Echo> NEW_MAIL = {
    {"FIRST.AREA", "Re: Kettle 9"},  {"THIRD.AREA", "Weather 8"},   {"FIRST.AREA", "Garden 7"},
    {"SECOND.AREA", "Re: Kettle 8"}, {"FIRST.AREA", "Weather 11"},  {"FIRST.AREA", "Re: Garden 8"},
    {"SECOND.AREA", "Bicycle 9"},    {"FIRST.AREA", "Re: Weather 10"}, {"THIRD.AREA", "Re: Garden 9"},
    {"FIRST.AREA", "Kettle 12"}};

// A node whose Hudson areas only the one link feeds.
class SortNode {
public:
    explicit SortNode(std::uint16_t options) {
        ConfigRecord record = writeConfig(options);
        config = record;
        config.maxExports = 64;
        configDirectory = dir_.path();
        EXPECT_TRUE(writeNodeFile({makeNodeRecord(LINK)}));
        std::vector<AreaRecord> areas;
        for (int i = 0; i < 3; ++i) {
            areas.push_back(makeAreaRecord(AREAS[i], {LINK}));
            areas.back().hudsonBoard = static_cast<std::uint16_t>(BOARDS[i]);
        }
        EXPECT_TRUE(writeAreaFile(areas));
    }

    void drop(const std::string& name, const std::vector<Echo>& mail, int serial) const {
        PacketBuilder packet(PacketKind::Type2Plus, LINK, OURS);
        for (const Echo& echo : mail) {
            PacketMessage message;
            std::string subject = echo.subject;
            int day = std::stoi(subject.substr(subject.rfind(' ') + 1));
            message.subject = subject;
            message.date = (day < 10 ? "0" : "") + std::to_string(day) + " Mar 96  10:00:00";
            message.text = std::string("AREA:") + echo.area + "\r\x01MSGID: 2:280/5 " + std::to_string(10000 + serial++) +
                           "\r" + subject + "\r--- test\r * Origin: test (2:280/5)\rSEEN-BY: 280/5\r\x01PATH: 280/5\r";
            packet.message(message);
        }
        dir_.write("inbound/" + name, packet.bytes());
    }
    ProgramResult toss(int killAtChange = 0) const { return runZarvo2(dir_.path(), {"toss"}, killAtChange); }
    // Nothing is logged but the errors: each log line is a change of a file,
    // and the kill test goes through them all.
    ConfigRecord writeConfig(std::uint16_t options) const {
        ConfigRecord record = makeNodeConfig(layout_, OURS);
        record.badBoard = 3;
        record.dupBoard = 4;
        record.logMask = 0;
        record.msgBaseOptions = options;
        EXPECT_TRUE(writeNode(layout_, record));
        return record;
    }
    HudsonCheck base() const { return checkHudsonBase(layout_.messageBase()); }

    // The old mail tossed and sorted, then the new mail waiting in the inbound.
    void prepare() const {
        drop("00000001.PKT", OLD_MAIL, 0);
        ProgramResult first = toss();
        EXPECT_EQ(first.exitCode, 0) << first.output;
        drop("00000002.PKT", NEW_MAIL, 100);
    }

private:
    TempDir dir_;
    NodeLayout layout_{dir_.path()};
};

using Entry = std::tuple<std::string, int, int, int, int>;  // subject, board, number, prev, next

std::vector<Entry> entries(const HudsonCheck& base, bool withLinks = true) {
    std::vector<Entry> result;
    for (const CheckedMessage& m : base.messages)
        result.emplace_back(m.subject, m.board, m.number, withLinks ? m.prevReply : 0, withLinks ? m.nextReply : 0);
    return result;
}

std::vector<Entry> withoutLinks(std::vector<Entry> list) {
    for (Entry& entry : list) std::get<3>(entry) = std::get<4>(entry) = 0;
    return list;
}

// "Re: Kettle 9" -> ("Kettle", 9).
std::pair<std::string, int> topicAndDay(std::string subject) {
    if (subject.starts_with("Re: ")) subject.erase(0, 4);
    std::size_t blank = subject.rfind(' ');
    return {subject.substr(0, blank), std::stoi(subject.substr(blank + 1))};
}

// Each board's new messages stand together in board order; within a board
// each topic's messages stand together, by date.
void expectSortedAfter(const HudsonCheck& base, std::size_t first) {
    int board = 0;
    std::string topic;
    int day = 0;
    std::vector<std::pair<int, std::string>> seen;
    for (std::size_t n = first; n < base.messages.size(); ++n) {
        const CheckedMessage& m = base.messages[n];
        auto [thisTopic, thisDay] = topicAndDay(m.subject);
        SCOPED_TRACE("message " + std::to_string(n) + " " + m.subject);
        EXPECT_GE(m.board, board);
        if (m.board == board && thisTopic == topic) {
            EXPECT_GE(thisDay, day);
        } else {
            EXPECT_TRUE(std::find(seen.begin(), seen.end(), std::pair(m.board, thisTopic)) == seen.end());
            seen.emplace_back(m.board, thisTopic);
        }
        board = m.board;
        topic = thisTopic;
        day = thisDay;
    }
}

class TossSort : public ::testing::TestWithParam<bool> {
protected:
    std::uint16_t options(std::uint16_t sortOptions) const {
        return static_cast<std::uint16_t>(sortOptions | (GetParam() ? MB_SHARING : 0));
    }
};

INSTANTIATE_TEST_SUITE_P(Sharing, TossSort, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

TEST_P(TossSort, TheNewMessagesAreSortedAndLinkedAfterTheOldOnes) {
    SortNode node(options(SORT_OPTIONS));
    node.prepare();
    std::vector<Entry> old = entries(node.base(), false);
    ProgramResult result = node.toss();
    ASSERT_EQ(result.exitCode, 0) << result.output;

    HudsonCheck base = node.base();
    EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
    for (const std::string& problem : replyChainProblems(base)) ADD_FAILURE() << problem;
    ASSERT_EQ(base.messages.size(), OLD_MAIL.size() + NEW_MAIL.size());
    std::vector<Entry> now = entries(base, false);
    EXPECT_EQ(std::vector<Entry>(now.begin(), now.begin() + old.size()), old);
    expectSortedAfter(base, OLD_MAIL.size());
    EXPECT_EQ(base.highMsg, base.messages.back().number);
    // A reply in the new mail is chained to its topic in the old.
    for (const CheckedMessage& m : base.messages) {
        if (m.subject != "Re: Kettle 9") continue;
        EXPECT_NE(m.prevReply, 0);
    }
}

// Linking alone, without the sort: the chains of the whole base, the order
// as tossed.
TEST_P(TossSort, LinkingAloneKeepsTheOrder) {
    SortNode node(options(MB_UPDATE_REPLY_CHAINS));
    node.prepare();
    ASSERT_EQ(node.toss().exitCode, 0);
    HudsonCheck base = node.base();
    EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
    for (const std::string& problem : replyChainProblems(base)) ADD_FAILURE() << problem;
    ASSERT_EQ(base.messages.size(), OLD_MAIL.size() + NEW_MAIL.size());
    for (std::size_t i = 0; i < NEW_MAIL.size(); ++i)
        EXPECT_EQ(base.messages[OLD_MAIL.size() + i].subject, NEW_MAIL[i].subject);
}

// Killed at every change of a file in turn, from the start of the toss of the
// new mail to its end, and run again: the base is sound and holds every
// message once, either sorted as an uninterrupted toss leaves it or as the
// toss left it before the sort.
TEST_P(TossSort, AKillAnywhereLeavesTheSortedBaseOrTheOneBeforeTheSort) {
    std::vector<Entry> sorted, unsorted;
    {
        SortNode node(options(SORT_OPTIONS));
        node.prepare();
        ASSERT_EQ(node.toss().exitCode, 0);
        sorted = entries(node.base());
    }
    {
        SortNode node(options(SORT_OPTIONS));
        node.prepare();
        node.writeConfig(options(0));
        ASSERT_EQ(node.toss().exitCode, 0);
        unsorted = entries(node.base());
    }
    ASSERT_NE(sorted, unsorted);
    bool sawSorted = false, sawUnsorted = false;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE("kill at change " + std::to_string(killAt));
        SortNode node(options(SORT_OPTIONS));
        node.prepare();
        ProgramResult killed = node.toss(killAt);
        ProgramResult again = node.toss();
        ASSERT_EQ(again.exitCode, 0) << again.output;
        HudsonCheck base = node.base();
        EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
        std::vector<Entry> now = entries(base);
        // With sharing on, the working copy may have been sorted and merged
        // before the real base was relinked.
        bool sortedButNotLinked = GetParam() && entries(base, false) == withoutLinks(sorted);
        EXPECT_TRUE(now == sorted || now == unsorted || sortedButNotLinked);
        sawSorted = sawSorted || now == sorted;
        sawUnsorted = sawUnsorted || now == unsorted;
        if (killed.exitCode == 0) break;
        ASSERT_LT(killAt, 200);
    }
    EXPECT_TRUE(sawSorted);
    EXPECT_TRUE(sawUnsorted);
}

}  // namespace
