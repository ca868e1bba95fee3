// ZARVO2 Toss /B killed at many points and run again: whatever the point,
// the end is that of a Toss /B never interrupted. Two links' echomail for
// areas nobody had defined lies on the bad board, link B's repeating some of
// link A's; once the areas exist, each message reaches its Hudson board, its
// JAM base or only the links, and the other link, exactly once, a repeat
// goes to the duplicate board, and the duplicate database holds each key
// once: the same packets tossed again are all duplicates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/text_field.h"
#include "support/hudson_checker.h"
#include "support/jam_checker.h"
#include "support/kill_points.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/record_fixtures.h"

namespace {

const NodeAddress OURS{2, 280, 1, 0};
const NodeAddress LINK_A{2, 280, 5, 0};
const NodeAddress LINK_B{2, 280, 6, 0};
constexpr int BAD_BOARD = 3, DUP_BOARD = 4, BOARD_ONE = 5, BOARD_TWO = 6;
constexpr int MESSAGES_PER_LINK = 20;
constexpr int REPEAT_EVERY = 4;  // link B repeats every fourth of link A's
// Killed runs: spread over the whole re-toss, and at every change around
// the commit of two messages (one to a Hudson board, one to the JAM base);
// every so many are killed again in their recovery run, and followed by a
// toss of the same packets once more.
constexpr int UNIFORM_KILL_POINTS = 12;
constexpr int COMMIT_WINDOW_BEFORE = 12;
constexpr int COMMIT_WINDOW_AFTER = 3;
constexpr int DOUBLE_KILL_EVERY = 4;
constexpr int SECOND_TOSS_EVERY = 7;

// The areas, in the order the messages cycle through them; the last stays
// unknown.
const char* const AREAS[] = {"LATER.ONE", "LATER.JAM", "LATER.TWO", "LATER.PASS", "STILL.UNKNOWN"};
constexpr int AREA_COUNT = 5;

PacketMessage echomail(const NodeAddress& from, int number) {
    const bool repeat = from.node == LINK_B.node && number % REPEAT_EVERY == 0;
    const NodeAddress& author = repeat ? LINK_A : from;
    char serial[16];
    std::snprintf(serial, sizeof serial, "%04X%04X", static_cast<unsigned>(author.node), static_cast<unsigned>(number));
    const std::string area = AREAS[number % AREA_COUNT];
    PacketMessage message;
    message.originNode = from.node;
    message.destinationNode = OURS.node;
    message.subject = "Message " + std::string(serial);
    message.text = "AREA:" + area + "\r\x01MSGID: 2:280/" + std::to_string(author.node) + " " + serial + "\r" +
                   "Text of " + serial + " in " + area + ", " + std::string(60 + number * 37 % 500, 'x') +
                   "\r--- test\r * Origin: test (2:280/" + std::to_string(author.node) + ")\rSEEN-BY: 280/" +
                   std::to_string(from.node) + "\r\x01PATH: 280/" + std::to_string(from.node) + "\r";
    return message;
}

struct InboundPacket {
    std::string name;
    std::string bytes;
};

const std::vector<InboundPacket>& inboundPackets() {
    static const std::vector<InboundPacket> packets = [] {
        std::vector<InboundPacket> built;
        for (const NodeAddress& link : {LINK_A, LINK_B}) {
            PacketBuilder builder(PacketKind::Type2Plus, link, OURS);
            for (int i = 0; i < MESSAGES_PER_LINK; ++i) builder.message(echomail(link, i));
            built.push_back({"0000BAD" + std::to_string(link.node) + ".PKT", builder.bytes()});
        }
        return built;
    }();
    return packets;
}

// What a re-toss leaves that must not depend on where it was interrupted.
struct EndState {
    std::vector<std::string> hudson;    // board, subject and text of each live message
    std::vector<std::string> outbound;  // destination, subject and text of each forwarded message
    std::uint64_t jamMessages = 0;
    std::uint64_t jamTextBytes = 0;
    std::vector<std::string> problems;

    int onBoard(int board) const {
        const std::string prefix = std::to_string(board) + "|";
        return static_cast<int>(
            std::count_if(hudson.begin(), hudson.end(), [&](const std::string& m) { return m.starts_with(prefix); }));
    }
};

std::uint64_t sizeOf(const std::string& path) {
    return platform::fileExists(path) ? std::filesystem::file_size(path) : 0;
}

class TossBadBoardCrash : public ::testing::TestWithParam<bool> {
protected:
    // A node whose bad board holds both links' packets, tossed while none
    // of their areas existed, and whose areas have been defined since.
    static void makeNode(const TempDir& dir) {
        NodeLayout layout{dir.path()};
        ConfigRecord record = makeNodeConfig(layout, OURS);
        record.badBoard = BAD_BOARD;
        record.dupBoard = DUP_BOARD;
        if (GetParam()) record.msgBaseOptions |= MB_SHARING;
        // No line for the links' method (ARC): what is forwarded to them
        // stays in the outbound as plain packets (*.QQQ).
        setFieldText(record.compressLines[ARCHIVE_ARC].command, "");
        ASSERT_TRUE(writeNode(layout, record));
        config = record;
        configDirectory = dir.path();
        ASSERT_TRUE(writeNodeFile({makeNodeRecord(LINK_A), makeNodeRecord(LINK_B)}));
        ASSERT_TRUE(writeAreaFile({makeAreaRecord("ELSEWHERE", {LINK_A})}));
        dropPackets(dir);
        ProgramResult first = run(dir, {"toss"});
        ASSERT_EQ(first.exitCode, 0) << first.output;

        AreaRecord one = makeAreaRecord(AREAS[0], {LINK_A, LINK_B});
        one.hudsonBoard = BOARD_ONE;
        AreaRecord jam = makeAreaRecord(AREAS[1], {LINK_A, LINK_B});
        setFieldText(jam.jamBase, dir.makeDir("jam") + "later");
        AreaRecord two = makeAreaRecord(AREAS[2], {LINK_A, LINK_B});
        two.hudsonBoard = BOARD_TWO;
        AreaRecord pass = makeAreaRecord(AREAS[3], {LINK_A, LINK_B});
        ASSERT_TRUE(writeAreaFile({one, jam, two, pass}));
    }

    static void dropPackets(const TempDir& dir) {
        for (const InboundPacket& packet : inboundPackets()) dir.write("inbound/" + packet.name, packet.bytes);
    }

    static ProgramResult run(const TempDir& dir, std::vector<std::string> arguments, int killAtChange = 0) {
        return runZarvo2(dir.path(), std::move(arguments), killAtChange);
    }

    static ProgramResult retoss(const TempDir& dir, int killAtChange = 0) {
        return run(dir, {"toss", "/b"}, killAtChange);
    }
    static KilledRun killedRetoss() { return {makeNode, retoss}; }

    static EndState endState(const TempDir& dir) {
        NodeLayout layout{dir.path()};
        EndState state;
        const HudsonCheck base = checkHudsonBase(layout.messageBase());
        for (const std::string& problem : base.problems) state.problems.push_back("Hudson: " + problem);
        for (const CheckedMessage& message : base.messages)
            if (!message.deleted)
                state.hudson.push_back(std::to_string(message.board) + "|" + message.subject + "|" + message.text);
        const std::string jamBase = dir.path() + "jam/later";
        for (const std::string& problem : checkJamBase(jamBase)) state.problems.push_back("JAM: " + problem);
        state.jamMessages = sizeOf(jamBase + ".jdx") / 8;
        state.jamTextBytes = sizeOf(jamBase + ".jdt");
        addPacketMessages(filesWithExtension(layout.outbound(), ".QQQ"), state.outbound, state.problems);
        for (const std::string& path : filesWithExtension(layout.outbound(), ".TMP"))
            state.problems.push_back("left: " + path);
        std::sort(state.hudson.begin(), state.hudson.end());
        std::sort(state.outbound.begin(), state.outbound.end());
        return state;
    }

    static void expectSameEnd(const EndState& end, const EndState& reference, const std::string& where) {
        EXPECT_TRUE(end.problems.empty()) << where << ": " << end.problems.front();
        EXPECT_EQ(end.hudson.size(), reference.hudson.size()) << where;
        EXPECT_TRUE(end.hudson == reference.hudson) << where << ": Hudson base differs";
        EXPECT_EQ(end.outbound.size(), reference.outbound.size()) << where;
        EXPECT_TRUE(end.outbound == reference.outbound) << where << ": forwarded mail differs";
        EXPECT_EQ(end.jamMessages, reference.jamMessages) << where;
        EXPECT_EQ(end.jamTextBytes, reference.jamTextBytes) << where;
    }

    // The same packets tossed once more: what has an area now is a
    // duplicate, the rest goes to the bad board again.
    static void expectOnlyDuplicatesOnSecondToss(const TempDir& dir, const EndState& before, const std::string& where) {
        dropPackets(dir);
        ProgramResult result = run(dir, {"toss"});
        ASSERT_EQ(result.exitCode, 0) << where << result.output;
        const EndState after = endState(dir);
        EXPECT_EQ(after.onBoard(BAD_BOARD), 2 * before.onBoard(BAD_BOARD)) << where;
        EXPECT_EQ(after.onBoard(DUP_BOARD), before.onBoard(DUP_BOARD) + 2 * MESSAGES_PER_LINK - before.onBoard(BAD_BOARD))
            << where;
        for (int board : {BOARD_ONE, BOARD_TWO}) EXPECT_EQ(after.onBoard(board), before.onBoard(board)) << where;
        EXPECT_EQ(after.jamMessages, before.jamMessages) << where;
        EXPECT_TRUE(after.outbound == before.outbound) << where;
    }

    // Whether the message numbered so is still a live one of the bad board.
    static bool stillOnBadBoard(const TempDir& dir, int number) {
        for (const CheckedMessage& message : checkHudsonBase(NodeLayout{dir.path()}.messageBase()).messages)
            if (message.number == number) return message.board == BAD_BOARD && !message.deleted;
        return false;
    }
};

TEST_P(TossBadBoardCrash, AKilledRetossEndsAsOneNeverInterrupted) {
    TempDir referenceDir;
    makeNode(referenceDir);
    ASSERT_FALSE(HasFailure());
    const EndState before = endState(referenceDir);
    ASSERT_EQ(before.onBoard(BAD_BOARD), 2 * MESSAGES_PER_LINK);
    ProgramResult clean = retoss(referenceDir);
    ASSERT_EQ(clean.exitCode, 0) << clean.output;
    const EndState reference = endState(referenceDir);
    ASSERT_TRUE(reference.problems.empty()) << reference.problems.front();
    // Every area got its mail and link B its copies; the repeats are on the
    // duplicate board, the unknown area's mail is still on the bad board.
    ASSERT_GT(reference.onBoard(BOARD_ONE), 0);
    ASSERT_GT(reference.onBoard(BOARD_TWO), 0);
    ASSERT_GT(reference.onBoard(DUP_BOARD), 0);
    ASSERT_EQ(reference.onBoard(BAD_BOARD), 2 * MESSAGES_PER_LINK / AREA_COUNT);
    ASSERT_GT(reference.jamMessages, 0u);
    ASSERT_GT(reference.outbound.size(), 0u);
    expectOnlyDuplicatesOnSecondToss(referenceDir, reference, "uninterrupted");

    const int total = changesOfWholeRun(killedRetoss(), 1 << 16);
    std::mt19937 random(20261217);
    std::vector<int> killPoints = spreadKillPoints(total, UNIFORM_KILL_POINTS, random);
    // The commit points of link A's eighth message (for the second Hudson
    // board) and of link B's second (for the JAM base): the marks of their
    // bad-board copies, numbered in the order the first toss stored them.
    for (int number : {8, MESSAGES_PER_LINK + 2}) {
        const int commit = lastChangeWhere(
            [&](int killAt) {
                TempDir dir;
                makeNode(dir);
                retoss(dir, killAt);
                return stillOnBadBoard(dir, number);
            },
            1, total);
        for (int killAt = commit - COMMIT_WINDOW_BEFORE; killAt <= commit + COMMIT_WINDOW_AFTER; ++killAt)
            killPoints.push_back(killAt);
    }

    expectEveryKillRecovers(killedRetoss(), killPoints, total, {DOUBLE_KILL_EVERY, 100}, random,
                            [&](const TempDir& dir, std::size_t point, const std::string& where) {
                                const EndState end = endState(dir);
                                expectSameEnd(end, reference, where);
                                if (point % SECOND_TOSS_EVERY == 0) expectOnlyDuplicatesOnSecondToss(dir, end, where);
                            });
}

INSTANTIATE_TEST_SUITE_P(Sharing, TossBadBoardCrash, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WorkingCopy" : "RealBaseOnly";
                         });

}  // namespace
