/*
 * Lays out a node in a temporary directory, feeds it packets and runs the toss program over it.
 * SetUp writes the configuration, node and area files; a test then makes messages with echo() or
 * netmailToSysop(), hands them over in a packet to dropPacket() and calls toss(). The results are
 * read back from the message base and the outbound. A later change to nodeConfig_ reaches the
 * configuration file only through saveConfig(), which has to run before toss().
 */
#include "support/toss_node.h"

#include <algorithm>
#include <filesystem>

#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/text_field.h"
#include "support/hudson_checker.h"
#include "tools/lib/record_fixtures.h"

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void TossNode::SetUp() {
    layout_.root = dir_.path();
    nodeConfig_ = makeNodeConfig(layout_, OURS);
    nodeConfig_.badBoard = BAD_BOARD;
    nodeConfig_.dupBoard = DUP_BOARD;
    nodeConfig_.logMask = 0xFFFF;
    setFieldText(nodeConfig_.tossSummaryFile, dir_.file("summary.log"));
    setFieldText(nodeConfig_.tossedAreasList, dir_.file("tossed.lst"));
    // No line for the links' method (ARC): what is forwarded to them stays
    // in the outbound as plain packets (*.QQQ), where the tests read it.
    setFieldText(nodeConfig_.compressLines[ARCHIVE_ARC].command, "");
    // A fatal failure in SetUp keeps the test body from running on a half-made node.
    ASSERT_TRUE(writeNode(layout_, nodeConfig_));
    jamBase_ = dir_.makeDir("jam") + "jamarea";

    // The node and area files, written as the configuration program does.
    config = nodeConfig_;
    // Set in config alone: nodeConfig_, which saveConfig() writes, keeps its own value.
    config.maxExports = 64;
    configDirectory = dir_.path();
    ASSERT_TRUE(writeNodeFile({makeNodeRecord(LINK_A), makeNodeRecord(LINK_B)}));
    AreaRecord hudson = makeAreaRecord("HUDSON.AREA", {LINK_A, LINK_B});
    hudson.hudsonBoard = HUDSON_BOARD;
    AreaRecord jam = makeAreaRecord("JAM.AREA", {LINK_A, LINK_B});
    setFieldText(jam.jamBase, jamBase_);
    // Neither a board nor a JAM base is set here, which is what makes the area pass-through.
    AreaRecord pass = makeAreaRecord("PASS.AREA", {LINK_A, LINK_B});
    // Areas that only link A feeds: nothing goes on, SEEN-BYs are kept as
    // hidden lines in one and dropped in the other.
    AreaRecord keep = makeAreaRecord("KEEP.SEENBY", {LINK_A});
    keep.hudsonBoard = KEEP_BOARD;
    keep.options |= AREA_IMPORT_SEENBY;
    AreaRecord drop = makeAreaRecord("DROP.SEENBY", {LINK_A});
    drop.hudsonBoard = DROP_BOARD;
    ASSERT_TRUE(writeAreaFile({drop, hudson, jam, keep, pass}));
}

PacketMessage TossNode::echo(const std::string& area, const std::string& body, const std::string& msgid) {
    PacketMessage message;
    message.originNode = LINK_A.node;
    message.destinationNode = OURS.node;
    message.subject = "About " + area;
    // Lines end in a carriage return and control lines start with byte 1. The address is spelled
    // out in the text, so it must be changed together with LINK_A.
    message.text = "AREA:" + area + "\r\x01MSGID: 2:280/5 " + msgid + "\r" + body +
                   "\r--- test\r * Origin: test (2:280/5)\rSEEN-BY: 280/5\r\x01PATH: 280/5\r";
    return message;
}

PacketMessage TossNode::netmailToSysop(const std::string& body) {
    PacketMessage netmail;
    netmail.originNode = LINK_A.node;
    netmail.destinationNode = OURS.node;
    netmail.to = "SysOp";
    netmail.subject = "Hello";
    // INTL gives the destination first, then the origin: OURS is 2:280/1 and LINK_A is 2:280/5.
    netmail.text = "\x01INTL 2:280/1 2:280/5\r" + body + "\r";
    return netmail;
}

void TossNode::saveConfig() { ASSERT_TRUE(writeNode(layout_, nodeConfig_)); }

ProgramResult TossNode::toss(std::vector<std::pair<std::string, std::string>> environment) const {
    environment.emplace_back("ZARVO", dir_.path());
    return runCaptured({ZARVO2_PATH, "toss"}, environment);
}

void TossNode::dropPacket(const std::string& name, const PacketBuilder& packet) {
    // TempDir::write makes no directories, so inbound has to exist by now.
    dir_.write("inbound/" + name, packet.bytes());
}

void TossNode::expectOneMessageOnEachBoard() const {
    HudsonCheck base = checkHudsonBase(layout_.messageBase());
    EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
    // Fatal, so that a short vector is not indexed below. Boards count from 1: BAD_BOARD, 3, is at
    // index 2.
    ASSERT_EQ(base.activeMsgs.size(), 200u);
    EXPECT_EQ(base.activeMsgs[HUDSON_BOARD - 1], 1);
    EXPECT_EQ(base.activeMsgs[BAD_BOARD - 1], 1);
    EXPECT_EQ(base.activeMsgs[DUP_BOARD - 1], 1);
}

std::vector<std::string> TossNode::outboundPackets() const {
    std::vector<std::string> packets;
    for (const auto& entry : std::filesystem::directory_iterator(layout_.outbound()))
        if (entry.is_regular_file() && (entry.path().extension() == ".QQQ" || entry.path().extension() == ".qqq"))
            packets.push_back(entry.path().string());
    // directory_iterator promises no order, so sorting is what lets a test compare the list.
    std::sort(packets.begin(), packets.end());
    return packets;
}
