// ZARVO2 Toss /B, run as the SysOp runs it once the areas that filled the
// bad-message board have been defined: what now has its area moves there
// (Hudson board, JAM base, or on to the links only) and out to the other
// links, without the lines the toss put in it; what still has none, and
// what its area refuses, stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/hudson_checker.h"
#include "support/jam_checker.h"
#include "support/packet_checker.h"
#include "support/toss_node.h"
#include "tools/lib/record_fixtures.h"

namespace {

constexpr int LATER_BOARD = 7;

class TossBadBoard : public TossNode {
protected:
    ProgramResult tossWithBadBoard() const {
        return runCaptured({ZARVO2_PATH, "toss", "/b"}, {{"ZARVO", dir_.path()}});
    }

    // Echomail from link A for each of the tags, tossed while no area has
    // them: all of it lands on the bad board, numbered from 1 in this order.
    void fillBadBoard(const std::vector<std::string>& tags) {
        PacketBuilder packet(PacketKind::Type2Plus, LINK_A, OURS);
        int serial = 0;
        for (const std::string& tag : tags) {
            char msgid[16];
            std::snprintf(msgid, sizeof msgid, "%08X", 0x100 + ++serial);
            packet.message(echo(tag, "Waiting for " + tag + " " + msgid, msgid));
        }
        dropPacket("0000BAD1.PKT", packet);
        ProgramResult result = toss();
        ASSERT_EQ(result.exitCode, 0) << result.output;
        ASSERT_EQ(liveOn(BAD_BOARD).size(), tags.size());
    }

    // The areas of the node and, added now, later.
    void defineAreas(std::vector<AreaRecord> later) {
        std::vector<AreaRecord> areas = readAreaFile();
        areas.insert(areas.end(), later.begin(), later.end());
        ASSERT_TRUE(writeAreaFile(areas));
    }

    std::vector<CheckedMessage> liveOn(int board) const {
        std::vector<CheckedMessage> live;
        for (const CheckedMessage& message : checkHudsonBase(layout_.messageBase()).messages)
            if (!message.deleted && message.board == board) live.push_back(message);
        return live;
    }

    // The messages forwarded to a link, over all outgoing packets.
    std::vector<CheckedPacketMessage> forwardedTo(const NodeAddress& link) const {
        std::vector<CheckedPacketMessage> messages;
        for (const std::string& path : outboundPackets()) {
            std::string bytes;
            EXPECT_TRUE(platform::readWholeFile(path, bytes));
            CheckedPacket packet = checkPacket(bytes);
            EXPECT_TRUE(packet.error.empty()) << packet.error;
            if (packet.header.destinationNode != link.node) continue;
            messages.insert(messages.end(), packet.messages.begin(), packet.messages.end());
        }
        return messages;
    }
};

AreaRecord laterArea(const std::string& tag, std::initializer_list<NodeAddress> links) {
    return makeAreaRecord(tag, links);
}

TEST_F(TossBadBoard, MailWhoseAreaNowExistsMovesThereAndOnToTheLinksTheRestStays) {
    fillBadBoard({"LATER.HUDSON", "STILL.UNKNOWN", "LATER.JAM", "LATER.PASS", "LATER.SECURE"});
    const std::string laterJam = dir_.file("jam/later");
    AreaRecord hudson = laterArea("LATER.HUDSON", {LINK_A, LINK_B});
    hudson.hudsonBoard = LATER_BOARD;
    AreaRecord jam = laterArea("LATER.JAM", {LINK_A, LINK_B});
    setFieldText(jam.jamBase, laterJam);
    AreaRecord pass = laterArea("LATER.PASS", {LINK_A, LINK_B});
    // Only link B may write here: link A's message is refused again.
    AreaRecord secure = laterArea("LATER.SECURE", {LINK_B});
    secure.hudsonBoard = LATER_BOARD + 1;
    secure.options |= AREA_SECURITY;
    defineAreas({hudson, jam, pass, secure});

    ProgramResult result = tossWithBadBoard();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "Tossing messages from bad message board...")) << result.output;
    EXPECT_TRUE(contains(result.output, "Moving message #1 to Hudson area LATER.HUDSON")) << result.output;
    EXPECT_TRUE(contains(result.output, "Moving message #3 to JAM area LATER.JAM")) << result.output;
    EXPECT_TRUE(contains(result.output, "Deleting message #4 for pass through area LATER.PASS")) << result.output;
    EXPECT_TRUE(contains(result.output, "Security violation for area LATER.SECURE")) << result.output;

    const HudsonCheck base = checkHudsonBase(layout_.messageBase());
    EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
    std::vector<std::string> stayed;
    for (const CheckedMessage& message : liveOn(BAD_BOARD)) stayed.push_back(message.subject);
    EXPECT_EQ(stayed, (std::vector<std::string>{"About STILL.UNKNOWN", "About LATER.SECURE"}));
    EXPECT_TRUE(liveOn(LATER_BOARD + 1).empty());

    // Stored without its AREA line and without what the toss noted in it.
    const std::vector<CheckedMessage> moved = liveOn(LATER_BOARD);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(contains(moved[0].text, "Waiting for LATER.HUDSON")) << moved[0].text;
    for (const char* line : {"AREA:", "ZARVO SRC", "ZARVO DEST"})
        EXPECT_FALSE(contains(moved[0].text, line)) << moved[0].text;

    EXPECT_TRUE(checkJamBase(laterJam).empty());
    std::string jamText;
    ASSERT_TRUE(platform::readWholeFile(laterJam + ".jdt", jamText));
    EXPECT_TRUE(contains(jamText, "Waiting for LATER.JAM")) << jamText;
    EXPECT_FALSE(contains(jamText, "ZARVO")) << jamText;
    std::string jamIndex;
    ASSERT_TRUE(platform::readWholeFile(laterJam + ".jdx", jamIndex));
    EXPECT_EQ(jamIndex.size(), 8u);

    // Link B gets the three, with link A as the sender in SEEN-BY and PATH;
    // link A, whose packet brought them, gets nothing back.
    EXPECT_TRUE(forwardedTo(LINK_A).empty());
    std::vector<std::string> subjects;
    for (const CheckedPacketMessage& message : forwardedTo(LINK_B)) {
        subjects.push_back(message.subject);
        EXPECT_TRUE(contains(message.text, "SEEN-BY: 280/1 5 6\r")) << message.text;
        EXPECT_TRUE(contains(message.text, "\x01PATH: 280/5 1\r")) << message.text;
        EXPECT_FALSE(contains(message.text, "ZARVO")) << message.text;
    }
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(subjects, (std::vector<std::string>{"About LATER.HUDSON", "About LATER.JAM", "About LATER.PASS"}));

    // A second Toss /B finds nothing more to move.
    ProgramResult again = tossWithBadBoard();
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_FALSE(contains(again.output, "Moving message")) << again.output;
    EXPECT_EQ(liveOn(BAD_BOARD).size(), 2u);
    EXPECT_EQ(forwardedTo(LINK_B).size(), 3u);
}

// The highest number stays the highest ever given, even when its message
// left the board: the next message stored gets a number of its own.
TEST_F(TossBadBoard, NumbersOfMessagesTakenOffTheBoardAreNotGivenAgain) {
    fillBadBoard({"STILL.UNKNOWN", "LATER.JAM"});
    AreaRecord jam = laterArea("LATER.JAM", {LINK_A, LINK_B});
    setFieldText(jam.jamBase, dir_.file("jam/later"));
    defineAreas({jam});
    ProgramResult result = tossWithBadBoard();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(checkHudsonBase(layout_.messageBase()).highMsg, 2);

    PacketBuilder packet(PacketKind::Type2Plus, LINK_A, OURS);
    packet.message(echo("HUDSON.AREA", "After the re-toss", "00000777"));
    dropPacket("00000002.PKT", packet);
    ASSERT_EQ(toss().exitCode, 0);
    const HudsonCheck base = checkHudsonBase(layout_.messageBase());
    EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
    const std::vector<CheckedMessage> stored = liveOn(HUDSON_BOARD);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].number, 3);
}

// With the duplicate board the bad board itself, a duplicate met there is
// where it belongs: it stays with its number, Toss /B after Toss /B, as does
// one that a packet brings later.
TEST_F(TossBadBoard, ADuplicateOnABadBoardThatIsAlsoTheDuplicateBoardStaysWhereItIs) {
    nodeConfig_.dupBoard = BAD_BOARD;
    saveConfig();
    // The same message twice, and another.
    PacketBuilder packet(PacketKind::Type2Plus, LINK_A, OURS);
    packet.message(echo("LATER.HUDSON", "Sent twice", "00000101"))
        .message(echo("LATER.HUDSON", "Sent twice", "00000101"))
        .message(echo("LATER.HUDSON", "Sent once", "00000102"));
    dropPacket("0000BAD1.PKT", packet);
    ASSERT_EQ(toss().exitCode, 0);
    ASSERT_EQ(liveOn(BAD_BOARD).size(), 3u);
    AreaRecord hudson = laterArea("LATER.HUDSON", {LINK_A, LINK_B});
    hudson.hudsonBoard = LATER_BOARD;
    defineAreas({hudson});

    // The bad board's messages by number and text after a Toss /B; the two
    // moved ones are numbered 4 and 5, and no number is given after highMsg.
    const auto tossAndExpectKept = [this](const std::vector<std::pair<int, std::string>>& kept, int highMsg) {
        ProgramResult result = tossWithBadBoard();
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const HudsonCheck base = checkHudsonBase(layout_.messageBase());
        EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
        std::vector<std::pair<int, std::string>> stayed;
        for (const CheckedMessage& message : liveOn(BAD_BOARD))
            stayed.emplace_back(message.number, contains(message.text, "Sent twice") ? "Sent twice" : "Sent once");
        EXPECT_EQ(stayed, kept);
        EXPECT_EQ(base.highMsg, highMsg);
        std::vector<int> moved;
        for (const CheckedMessage& message : liveOn(LATER_BOARD)) moved.push_back(message.number);
        EXPECT_EQ(moved, (std::vector<int>{4, 5}));
        EXPECT_EQ(forwardedTo(LINK_B).size(), 2u);
    };
    tossAndExpectKept({{2, "Sent twice"}}, 5);

    dropPacket("0000BAD2.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                   .message(echo("LATER.HUDSON", "Sent once", "00000102")));
    ASSERT_EQ(toss().exitCode, 0);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("Toss /B after the duplicate came, run " + std::to_string(run));
        tossAndExpectKept({{2, "Sent twice"}, {6, "Sent once"}}, 6);
    }
}

// A duplicate whose copy cannot be stored on the duplicate board (the base
// has given its last number) is no duplicate moved: the run stops with the
// message still on the bad board, and what was moved before it stays moved.
TEST_F(TossBadBoard, ADuplicateThatCannotBeStoredStaysOnTheBadBoard) {
    PacketBuilder packet(PacketKind::Type2Plus, LINK_A, OURS);
    packet.message(echo("LATER.JAM", "Sent twice", "00000101")).message(echo("LATER.JAM", "Sent twice", "00000101"));
    dropPacket("0000BAD1.PKT", packet);
    ASSERT_EQ(toss().exitCode, 0);
    const std::string laterJam = dir_.file("jam/later");
    AreaRecord jam = laterArea("LATER.JAM", {LINK_A, LINK_B});
    setFieldText(jam.jamBase, laterJam);
    defineAreas({jam});
    const std::string infoPath = layout_.messageBase() + "MSGINFO.BBS";
    std::string info;
    ASSERT_TRUE(platform::readWholeFile(infoPath, info));
    info[2] = '\xFF';  // HighMsg 32767
    info[3] = '\x7F';
    dir_.write("msgbase/MSGINFO.BBS", info);

    ProgramResult result = tossWithBadBoard();
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_TRUE(contains(result.output, "Highest allowed message number has been reached")) << result.output;
    const std::vector<CheckedMessage> stayed = liveOn(BAD_BOARD);
    ASSERT_EQ(stayed.size(), 1u);
    EXPECT_EQ(stayed[0].number, 2);
    EXPECT_TRUE(liveOn(DUP_BOARD).empty());
    std::string jamIndex;
    ASSERT_TRUE(platform::readWholeFile(laterJam + ".jdx", jamIndex));
    EXPECT_EQ(jamIndex.size(), 8u);
    EXPECT_EQ(forwardedTo(LINK_B).size(), 1u);
}

}  // namespace
