// ZARVO2 Pack as a SysOp runs it: netmail written on the node waits in the
// netmail directory, the Pack Manager's rules (ZARVO.PCK, the "Pack netm."
// nodes, or a rule on the command line) route it, and the packets go to the
// systems' packet directories. What went out is read back from the packets;
// what stayed is read from the message files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "mailproc/netmail_dir.h"
#include "mailproc/pack_manager.h"
#include "platform/file.h"
#include "shared/config_record.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/log.h"
#include "shared/text_field.h"
#include "support/netmail_fixture.h"
#include "support/packet_checker.h"
#include "support/kill_points.h"
#include "support/run_program.h"
#include "support/stub_programs.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/record_fixtures.h"

namespace {

const NodeAddress OURS{2, 280, 1, 0};
const NodeAddress NODE_B{2, 280, 2, 0};
const NodeAddress POINT_OF_B{2, 280, 2, 5};
const NodeAddress HOST_281{2, 281, 0, 0};
const NodeAddress OUR_POINT{2, 280, 1, 9};  // "Pack netm.": gets its mail directly
const NodeAddress OTHER_POINT{2, 280, 1, 4};

// The Pack Manager's rules, in file order.
const std::vector<std::string> RULES = {
    "2:280/# VIA 2:280/2 EXCEPT 2:280/3",
    "2:281/* via host",
    "1:* VIA 2:280/2 /C",
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Waiting {
    std::uint32_t number;
    StoredMessage message;
};

class PackRun : public ::testing::Test {
protected:
    void SetUp() override {
        layout_.root = dir_.makeDir("node");
        record_ = makeNodeConfig(layout_, OURS);
        record_.akas[1].address = {1, 100, 1, 0};
        record_.logMask = 0xFFFF;
        ASSERT_TRUE(writeNode(layout_, record_));
        config = record_;
        configDirectory = layout_.root;
        std::vector<NodeRecord> nodes;
        for (const NodeAddress& address : {NODE_B, HOST_281, OUR_POINT}) {
            NodeRecord node = makeNodeRecord(address);
            node.compression = NODE_COMPRESSION_NONE;
            setFieldText(node.pktPath, packetDirectory(address));
            if (address == OUR_POINT) node.flags |= NODE_PACK_NETMAIL;
            nodes.push_back(node);
        }
        ASSERT_TRUE(writeNodeFile(nodes));
    }

    std::string packetDirectory(const NodeAddress& address) const {
        return dir_.makeDir("pkt-" + std::to_string(address.net) + "-" + std::to_string(address.node) + "-" +
                            std::to_string(address.point));
    }

    void writeRules(const std::vector<std::string>& lines) const { dir_.write("node/ZARVO.PCK", packRuleFile(lines)); }

    void writeWaiting(const std::vector<Waiting>& messages) const {
        for (const Waiting& waiting : messages)
            dir_.write("node/netmail/" + std::to_string(waiting.number) + ".MSG",
                       NetmailFixture::storedBytes(waiting.message));
    }

    ProgramResult pack(const std::vector<std::string>& arguments = {}, int killAtChange = 0) const {
        std::vector<std::string> argv = {"pack"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runZarvo2(layout_.root, argv, killAtChange);
    }

    // Every message in the packets that reached a system, by subject.
    std::map<std::string, std::vector<CheckedPacketMessage>> sentTo(const NodeAddress& system) const {
        return sentTo(system, system);
    }
    // The same from the packet directory of a system whose packets are
    // addressed to it otherwise (a point on a fakenet).
    std::map<std::string, std::vector<CheckedPacketMessage>> sentTo(const NodeAddress& system,
                                                                   const NodeAddress& address) const {
        std::map<std::string, std::vector<CheckedPacketMessage>> sent;
        const std::string directory = packetDirectory(system);
        for (const platform::DirEntry& file : platform::findFiles(directory, "*.PKT")) {
            const CheckedPacket packet = checkPacket(NetmailFixture::read(directory + file.name));
            EXPECT_TRUE(packet.error.empty()) << packet.error;
            EXPECT_TRUE(packet.terminated);
            EXPECT_EQ(packet.header.destinationNode, address.node);
            EXPECT_EQ(packet.header.destinationNet, address.net);
            for (const CheckedPacketMessage& message : packet.messages) sent[message.subject].push_back(message);
        }
        return sent;
    }

    // The attribute word of N.MSG in the netmail directory; -1 when it is gone.
    int attributeOf(std::uint32_t number) const {
        return NetmailFixture::attributeOf(layout_.netmail() + std::to_string(number) + ".MSG");
    }

    std::string log() const { return NetmailFixture::read(layout_.logFile()); }

    TempDir dir_;
    NodeLayout layout_;
    ConfigRecord record_;
};

constexpr std::uint16_t LOCAL = MSG_LOCAL | MSG_PRIVATE;
constexpr std::uint16_t KILL = MSG_KILL_SENT;

// The netmail of one day on the node, and where the rules send it.
const std::vector<Waiting> DAY = {
    {1, outgoingNetmail(OURS, NODE_B, LOCAL | KILL, "To B")},
    {2, outgoingNetmail(OURS, POINT_OF_B, LOCAL, "To the point of B")},
    {3, outgoingNetmail(OURS, {2, 280, 5, 0}, LOCAL | KILL, "To 280/5")},
    {4, outgoingNetmail(OURS, {2, 281, 7, 0}, LOCAL, "To 281/7")},
    {5, outgoingNetmail(OURS, {2, 280, 3, 0}, LOCAL, "To 280/3")},  // excepted, and no later rule takes it
    {6, outgoingNetmail({1, 100, 1, 0}, {1, 2, 3, 0}, LOCAL | MSG_CRASH, "Crash to zone 1")},
    {7, outgoingNetmail(OTHER_POINT, NODE_B, LOCAL, "From our point")},
    {8, outgoingNetmail(OURS, OUR_POINT, LOCAL | KILL, "To our point")},
    {9, outgoingNetmail(OURS, NODE_B, LOCAL | MSG_HOLD, "On hold")},
    {10, outgoingNetmail(OURS, {2, 280, 4, 0}, MSG_PRIVATE, "Neither local nor in transit")},
    {11, outgoingNetmail(OURS, {1, 100, 1, 0}, LOCAL, "To our own AKA")},
    {12, outgoingNetmail(OURS, {2, 280, 6, 0}, LOCAL | MSG_FILE_ATTACH, "/tmp/file.zip")},
};

TEST_F(PackRun, RoutesByPackNetmNodesAndTheRulesIntoPackets) {
    writeRules(RULES);
    writeWaiting(DAY);

    const ProgramResult result = pack();
    ASSERT_EQ(result.exitCode, 0) << result.output << log();

    const auto atB = sentTo(NODE_B);
    std::vector<std::string> subjects;
    for (const auto& [subject, copies] : atB) {
        subjects.push_back(subject);
        EXPECT_EQ(copies.size(), 1u) << subject;
    }
    EXPECT_EQ(subjects, (std::vector<std::string>{"Crash to zone 1", "From our point", "To 280/5", "To B",
                                                  "To the point of B"}));
    const auto atHost = sentTo(HOST_281);
    ASSERT_EQ(atHost.size(), 1u);
    EXPECT_EQ(atHost.begin()->first, "To 281/7");
    const auto atPoint = sentTo(OUR_POINT);
    ASSERT_EQ(atPoint.size(), 1u);
    EXPECT_EQ(atPoint.begin()->first, "To our point");

    // Packed as they were written, with the attributes a packet keeps and a
    // Via line of the AKA they left by.
    const CheckedPacketMessage& toPoint = atB.at("To the point of B")[0];
    EXPECT_EQ(toPoint.head.attribute, MSG_PRIVATE);
    EXPECT_EQ(toPoint.head.destinationNode, 2);
    EXPECT_TRUE(contains(toPoint.text, "\x01INTL 2:280/2 2:280/1\r")) << toPoint.text;
    EXPECT_TRUE(contains(toPoint.text, "\x01TOPT 5\r")) << toPoint.text;
    EXPECT_TRUE(contains(toPoint.text, "The text of To the point of B.\rIts second line.\r\x01Via 2:280/1 @")) << toPoint.text;
    const CheckedPacketMessage& fromPoint = atB.at("From our point")[0];
    EXPECT_TRUE(contains(fromPoint.text, "\x01" "FMPT 4\r")) << fromPoint.text;
    const CheckedPacketMessage& zone1 = atB.at("Crash to zone 1")[0];
    EXPECT_TRUE(contains(zone1.text, "\x01Via 1:100/1 @")) << zone1.text;

    // Killed when sent, marked sent otherwise; what stayed is untouched.
    for (std::uint32_t killed : {1u, 3u, 8u}) EXPECT_EQ(attributeOf(killed), -1) << killed;
    for (std::uint32_t sent : {2u, 4u, 6u, 7u})
        EXPECT_EQ(attributeOf(sent), DAY[sent - 1].message.attribute | MSG_SENT) << sent;
    for (std::uint32_t stayed : {5u, 9u, 10u, 11u, 12u})
        EXPECT_EQ(attributeOf(stayed), DAY[stayed - 1].message.attribute) << stayed;

    const std::string logged = log();
    EXPECT_TRUE(contains(logged, "Message #1 : 2:280/1 ══► 2:280/2\n")) << logged;
    EXPECT_TRUE(contains(logged, "Message #2 : 2:280/1 ══► 2:280/2.5 via 2:280/2\n")) << logged;
    EXPECT_TRUE(contains(logged, "Message #4 : 2:280/1 ══► 2:281/7 via 2:281/0\n")) << logged;
    EXPECT_TRUE(contains(logged, "Netmail: 7,")) << logged;
    EXPECT_FALSE(contains(logged, "not packed")) << logged;  // the mailer may send what stayed

    // Nothing goes twice.
    ASSERT_EQ(pack().exitCode, 0);
    EXPECT_EQ(sentTo(NODE_B).size(), atB.size());
    for (const auto& [subject, copies] : sentTo(NODE_B)) EXPECT_EQ(copies.size(), 1u) << subject;
}

void expectLoggedOnce(const std::string& logged, std::span<const char* const> lines) {
    for (const char* line : lines) {
        const std::size_t first = logged.find(line);
        EXPECT_NE(first, std::string::npos) << line << logged;
        EXPECT_EQ(logged.find(line, first + 1), std::string::npos) << line;
    }
}

StoredMessage flagged(const NodeAddress& to, const std::string& flags, const std::string& subject) {
    StoredMessage message = outgoingNetmail(OURS, to, LOCAL, subject);
    message.text = "\x01" "FLAGS " + flags + "\r" + message.text;
    return message;
}

// Direct mail goes to its own destination whatever route the rule names;
// what the "^AFLAGS " line or our own point keeps here is logged once.
TEST_F(PackRun, DirectMailGoesStraightAndWhatStaysIsLogged) {
    const NodeAddress node5{2, 280, 5, 0};
    NodeRecord direct = makeNodeRecord(node5);
    direct.compression = NODE_COMPRESSION_NONE;
    setFieldText(direct.pktPath, packetDirectory(node5));
    NodeRecord b = makeNodeRecord(NODE_B);
    b.compression = NODE_COMPRESSION_NONE;
    setFieldText(b.pktPath, packetDirectory(NODE_B));
    ASSERT_TRUE(writeNodeFile({b, direct}));
    writeRules({"2:280/* VIA 2:280/2"});
    writeWaiting({
        {1, flagged(node5, "DIR", "Direct to 280/5")},
        {3, outgoingNetmail(OURS, node5, LOCAL, "Routed to 280/5")},
        {4, flagged(NODE_B, "FRQ", "FILES.ZIP")},
        {5, flagged(NODE_B, "LOK", "Locked")},
        {6, flagged(NODE_B, "IMM", "Immediate")},
        {7, outgoingNetmail(OURS, OTHER_POINT, LOCAL, "To our point by another route")},
        {8, flagged(NODE_B, "KFS DIR", "Direct to B")},
    });

    const ProgramResult result = pack();
    ASSERT_EQ(result.exitCode, 0) << result.output << log();
    const auto at5 = sentTo(node5);
    ASSERT_EQ(at5.size(), 1u) << log();
    EXPECT_EQ(at5.begin()->first, "Direct to 280/5");
    const auto atB = sentTo(NODE_B);
    std::vector<std::string> subjects;
    for (const auto& [subject, copies] : atB) subjects.push_back(subject);
    EXPECT_EQ(subjects, (std::vector<std::string>{"Direct to B", "Routed to 280/5"}));
    EXPECT_TRUE(contains(atB.at("Direct to B")[0].text, "\x01" "FLAGS KFS DIR\r"));
    for (std::uint32_t sent : {1u, 3u, 8u}) EXPECT_EQ(attributeOf(sent), LOCAL | MSG_SENT) << sent;

    const std::string logged = log();
    for (std::uint32_t stayed : {4u, 5u, 6u, 7u}) EXPECT_EQ(attributeOf(stayed), LOCAL) << stayed;
    const char* const stayedLines[] = {
        "Netmail message #4 to 2:280/2 not packed: a file request (FLAGS FRQ)\n",
        "Netmail message #5 to 2:280/2 not packed: locked (FLAGS LOK)\n",
        "Netmail message #6 to 2:280/2 not packed: immediate mail (FLAGS IMM)\n",
        "Netmail message #7 to 2:280/1.4 not packed: a point of ours gets its mail only by its own route\n",
    };
    expectLoggedOnce(logged, stayedLines);
}

// A Binkley-style mailer sends nothing from the netmail directory: what no
// rule routes, and a file attach or request that no rule ever routes, is
// logged with the reason, once.
TEST_F(PackRun, WithABinkleyStyleMailerWhatNoRuleRoutesIsLogged) {
    record_.mailerType = MAILER_BINKLEY;
    ASSERT_TRUE(writeNode(layout_, record_));
    writeRules(RULES);
    writeWaiting(DAY);
    writeWaiting({
        {13, outgoingNetmail(OURS, {1, 2, 3, 0}, LOCAL | MSG_HOLD | MSG_CRASH, "Crash on hold")},
        {14, outgoingNetmail(OURS, NODE_B, LOCAL | MSG_FILE_REQUEST, "FILES")},
        {15, outgoingNetmail(OURS, NODE_B, LOCAL | MSG_FILE_ATTACH | MSG_SENT, "/tmp/sent.zip")},
    });

    const ProgramResult result = pack();
    ASSERT_EQ(result.exitCode, 0) << result.output << log();
    EXPECT_EQ(sentTo(NODE_B).size(), 5u) << log();
    const std::string logged = log();
    const char* const stayedLines[] = {
        "Netmail message #5 to 2:280/3 not packed: no rule routes it\n",
        "Netmail message #9 to 2:280/2 not packed: on hold, and no rule taking it has /H\n",
        "Netmail message #13 to 1:2/3 not packed: on hold, and no rule taking it has /H\n",
        "Netmail message #12 to 2:280/6 not packed: a file attach, which waits for a mailer that reads the netmail "
        "directory\n",
        "Netmail message #14 to 2:280/2 not packed: a file request, which waits for a mailer that reads the netmail "
        "directory\n",
    };
    expectLoggedOnce(logged, stayedLines);
    for (const char* number : {"#10 ", "#11 ", "#15 "})  // what it is shows in any reader
        EXPECT_FALSE(contains(logged, std::string("Netmail message ") + number)) << number;

    // With the log categories of a new configuration, "Pack routing" off,
    // the next run still names the file transfers that can never leave,
    // and only them.
    ConfigRecord fresh;
    initNewConfigRecord(fresh);
    record_.logMask = fresh.logMask;
    ASSERT_TRUE(writeNode(layout_, record_));
    ASSERT_TRUE(platform::removeFile(layout_.logFile()));
    ASSERT_EQ(pack().exitCode, 0) << log();
    const std::string again = log();
    expectLoggedOnce(again, std::span(stayedLines).subspan(3));
    for (const char* number : {"#5 ", "#9 ", "#13 "})
        EXPECT_FALSE(contains(again, std::string("Netmail message ") + number)) << number;
}

// Sent messages kept in the netmail directory never stand in the way of new
// ones, however many there are: here more than one run packs, and the new
// ones come last by name as by number.
TEST_F(PackRun, NewNetmailAboveManyKeptSentMessagesIsPacked) {
    std::vector<Waiting> waiting;
    for (std::uint32_t number = 1; number <= 1500; ++number)
        waiting.push_back({number, outgoingNetmail(OURS, NODE_B, LOCAL | MSG_SENT, "Sent " + std::to_string(number))});
    for (std::uint32_t number = 9001; number <= 9010; ++number)
        waiting.push_back({number, outgoingNetmail(OURS, NODE_B, LOCAL, "New " + std::to_string(number))});
    writeWaiting(waiting);

    const ProgramResult result = pack({"2:280/2"});
    ASSERT_EQ(result.exitCode, 0) << result.output << log();
    const auto atB = sentTo(NODE_B);
    EXPECT_EQ(atB.size(), 10u) << log();
    for (std::uint32_t number = 9001; number <= 9010; ++number) {
        EXPECT_EQ(atB.count("New " + std::to_string(number)), 1u) << number;
        EXPECT_EQ(attributeOf(number), LOCAL | MSG_SENT) << number;
    }
    EXPECT_FALSE(contains(log(), "More than")) << log();
}

// A bundle that cannot be made (the archiver ends with errorlevel 14, as zip
// does when the disk is full): the packet, which holds the message, waits in
// the outbound, the log names the archiver's errorlevel and the bundle, and
// Pack ends with errorlevel 1. The next Pack, whose archiver works, bundles
// the packet and ends with 0.
TEST_F(PackRun, ABundleThatCannotBeMadeEndsWithErrorlevelOneAndGoesNextRun) {
    if (findProgram("zip").empty() || findProgram("unzip").empty()) GTEST_SKIP() << "zip or unzip is not installed";
    StubPrograms stubs(dir_.makeDir("bin"));
    stubs.make("zipfails", "exit 14");
    NodeRecord b = makeNodeRecord(NODE_B);
    b.compression = ARCHIVE_ZIP;
    ASSERT_TRUE(writeNodeFile({b}));
    record_.mailerType = MAILER_BINKLEY;
    setFieldText(record_.compressLines[ARCHIVE_ZIP].command, "zipfails -j -q %a %f");
    ASSERT_TRUE(writeNode(layout_, record_));
    writeWaiting({{1, outgoingNetmail(OURS, NODE_B, LOCAL | KILL, "To B")}});

    const ProgramResult failed = pack({"2:280/2"});
    EXPECT_EQ(failed.exitCode, 1) << failed.output << log();
    const std::vector<std::string> waiting = filesWithExtension(layout_.outbound(), ".QQQ");
    ASSERT_EQ(waiting.size(), 1u) << log();
    const std::string logged = log();
    EXPECT_TRUE(contains(logged, "Archiving utility for ZIP method reported errorlevel 14\n")) << logged;
    const std::string packet = waiting[0].substr(0, waiting[0].size() - 3) + "PKT";
    EXPECT_TRUE(contains(logged, "Cannot compress " + packet + " into bundle " + layout_.outbound())) << logged;
    EXPECT_TRUE(contains(logged, "  Close PKT write error\n")) << logged;
    EXPECT_TRUE(logged.ends_with("  Exiting with errorlevel 1\n")) << logged;
    EXPECT_EQ(attributeOf(1), -1);  // it is in the packet, which is kept

    setFieldText(record_.compressLines[ARCHIVE_ZIP].command, "zip -j -q %a %f");
    ASSERT_TRUE(writeNode(layout_, record_));
    const ProgramResult again = pack();
    ASSERT_EQ(again.exitCode, 0) << again.output << log();
    EXPECT_TRUE(filesWithExtension(layout_.outbound(), ".QQQ").empty());
    const std::string flow = dir_.read("node/outbound/01180002.flo");
    ASSERT_TRUE(flow.starts_with("#") && flow.ends_with("\r\n")) << flow;
    const std::string bundle = flow.substr(1, flow.size() - 3);
    const std::string unpacked = dir_.makeDir("unpacked");
    ASSERT_EQ(runCaptured({findProgram("unzip"), "-qq", bundle, "-d", unpacked}).exitCode, 0) << bundle;
    std::vector<std::string> subjects;
    for (const platform::DirEntry& file : platform::findFiles(unpacked, "*.PKT"))
        for (const CheckedPacketMessage& message : checkPacket(NetmailFixture::read(unpacked + file.name)).messages)
            subjects.push_back(message.subject);
    EXPECT_EQ(subjects, std::vector<std::string>{"To B"});
}

// More routed messages than one run packs: the lowest numbers go, the log
// says how many wait, and the next run sends them.
TEST_F(PackRun, WhatOneRunCannotPackIsLoggedAndGoesNextRun) {
    const std::uint32_t count = MAX_PACK_ENTRIES + 6;
    std::vector<Waiting> waiting;
    for (std::uint32_t number = 1; number <= count; ++number)
        waiting.push_back({number, outgoingNetmail(OURS, NODE_B, LOCAL | KILL, "New " + std::to_string(number))});
    writeWaiting(waiting);

    const ProgramResult first = pack({"2:280/2"});
    ASSERT_EQ(first.exitCode, 0) << first.output << log();
    EXPECT_EQ(sentTo(NODE_B).size(), MAX_PACK_ENTRIES);
    EXPECT_TRUE(contains(log(), "More than 1024 netmail messages to pack: 6 left for the next run\n")) << log();
    for (std::uint32_t number = MAX_PACK_ENTRIES + 1; number <= count; ++number)
        EXPECT_EQ(attributeOf(number), LOCAL | KILL) << number;

    const ProgramResult second = pack({"2:280/2"});
    ASSERT_EQ(second.exitCode, 0) << second.output << log();
    EXPECT_EQ(sentTo(NODE_B).size(), count);
    for (std::uint32_t number = 1; number <= count; ++number) EXPECT_EQ(attributeOf(number), -1) << number;
}

// With personal copies of sent netmail configured, what the SysOp sent and
// what names a topic is copied to the personal-mail directory, marked as
// local netmail; the packet carries the message as it was.
TEST_F(PackRun, CopiesTheSysOpsNetmailToThePersonalMailDirectory) {
    record_.mailOptions |= MAIL_INCLUDE_NETMAIL;
    record_.msgBaseOptions |= MB_INCLUDE_SENT;
    const std::string personal = dir_.makeDir("personal");
    setFieldText(record_.personalMailPath, personal);
    setFieldText(record_.topic1, "URGENT");
    ASSERT_TRUE(writeNode(layout_, record_));
    StoredMessage bySysop = outgoingNetmail(OURS, NODE_B, LOCAL | KILL, "From the SysOp");
    StoredMessage onTopic = outgoingNetmail(OURS, NODE_B, LOCAL | KILL, "An urgent matter");
    onTopic.from = "Other Person";
    StoredMessage other = outgoingNetmail(OURS, NODE_B, LOCAL | KILL, "Nothing personal");
    other.from = "Other Person";
    writeWaiting({{1, bySysop}, {2, onTopic}, {3, other}});

    const ProgramResult result = pack({"2:280/2"});
    ASSERT_EQ(result.exitCode, 0) << result.output << log();
    EXPECT_EQ(sentTo(NODE_B).size(), 3u);
    for (const auto& [subject, copies] : sentTo(NODE_B)) EXPECT_FALSE(contains(copies[0].text, "AREA:")) << subject;
    std::vector<std::string> copied;
    for (const platform::DirEntry& file : platform::findFiles(personal, "*.MSG")) {
        const std::string bytes = NetmailFixture::read(personal + file.name);
        const StoredMessageHeader header = NetmailFixture::headerOf(bytes);
        copied.emplace_back(fieldText(header.subject));
        EXPECT_TRUE(NetmailFixture::textOf(bytes).starts_with("AREA: Netmail  SOURCE: Local\r\x01INTL ")) << bytes;
    }
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"An urgent matter", "From the SysOp"}));
    EXPECT_TRUE(contains(log(), "Netmail: 3,  Personal: 2,")) << log();
}

// A point of ours whose software knows no 2+ packets gets its netmail as a
// node of our fakenet, without the TOPT line.
TEST_F(PackRun, APointWithoutTwoPlusPacketsGetsItsNetmailOnTheFakenet) {
    record_.akas[0].fakenet = 27001;
    ASSERT_TRUE(writeNode(layout_, record_));
    config = record_;
    NodeRecord point = makeNodeRecord(OUR_POINT);
    point.compression = NODE_COMPRESSION_NONE;
    point.capability = CAPABILITY_STONE_AGE;
    point.flags |= NODE_PACK_NETMAIL;
    setFieldText(point.pktPath, packetDirectory(OUR_POINT));
    ASSERT_TRUE(writeNodeFile({point}));
    writeWaiting({{8, outgoingNetmail(OURS, OUR_POINT, LOCAL, "To our point")}});

    const ProgramResult result = pack();
    ASSERT_EQ(result.exitCode, 0) << result.output << log();
    const auto atPoint = sentTo(OUR_POINT, {2, 27001, 9, 0});
    ASSERT_EQ(atPoint.size(), 1u) << log();
    const CheckedPacketMessage& message = atPoint.begin()->second[0];
    EXPECT_EQ(message.head.destinationNet, 27001);
    EXPECT_EQ(message.head.destinationNode, 9);
    EXPECT_FALSE(contains(message.text, "TOPT")) << message.text;
    EXPECT_EQ(attributeOf(8), LOCAL | MSG_SENT);
}

TEST_F(PackRun, ARuleOnTheCommandLineReplacesNodesAndRules) {
    writeRules(RULES);
    writeWaiting(DAY);
    const ProgramResult result = pack({"2:280/3", "2:281/7", "VIA", "2:280/2", "/C"});
    ASSERT_EQ(result.exitCode, 0) << result.output << log();
    const auto atB = sentTo(NODE_B);
    std::vector<std::string> subjects;
    for (const auto& [subject, copies] : atB) subjects.push_back(subject);
    EXPECT_EQ(subjects, (std::vector<std::string>{"From our point", "To 280/3", "To 281/7", "To B",
                                                  "To the point of B"}));  // the VIA system takes its own
    EXPECT_TRUE(sentTo(OUR_POINT).empty());
    EXPECT_EQ(attributeOf(8), LOCAL | KILL);
}

TEST_F(PackRun, CommandLineRuleIsBounded) {
    writeWaiting(DAY);
    std::vector<std::string> arguments;
    for (int i = 0; i < 40; ++i) arguments.push_back("2:280/" + std::to_string(1000 + i));
    const ProgramResult result = pack(arguments);
    EXPECT_EQ(result.exitCode, 4) << result.output;
    EXPECT_TRUE(contains(log(), "Bad entry in Pack Manager")) << log();
    EXPECT_EQ(attributeOf(1), LOCAL | KILL);
}

// A line that fills all its 64 bytes ends there: the next line is a rule
// of its own.
TEST_F(PackRun, ALineWithoutItsNulEndsAtItsSize) {
    std::string full = "2:281/* VIA HOST";
    full.resize(PACK_RULE_SIZE, ' ');
    writeRules({full, "2:280/5"});
    writeWaiting(DAY);
    const ProgramResult result = pack();
    ASSERT_EQ(result.exitCode, 0) << result.output << log();
    EXPECT_EQ(sentTo(HOST_281).size(), 1u);
    EXPECT_EQ(attributeOf(3), -1);  // 2:280/5, routed directly by the second line
}

TEST_F(PackRun, BadRulesAndAShortRuleFileEndTheRun) {
    struct Case {
        std::string rules;  // the whole file
        int exitCode;
        const char* text;
    };
    const Case cases[] = {
        {packRuleFile({"* VIA 2:280/02"}), 4, "Bad VIA node"},
        {packRuleFile({"280/1"}), 4, "Bad entry in Pack Manager"},
        {packRuleFile({"2:280/*5"}), 4, "Asterisk only allowed as last character of node number"},
        {std::string(100, '\0'), 1, "Can't read Zarvo.PCK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dir_.write("node/ZARVO.PCK", c.rules);
        writeWaiting(DAY);
        const ProgramResult result = pack();
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_TRUE(contains(log(), c.text)) << log();
        EXPECT_EQ(attributeOf(1), LOCAL | KILL);
        EXPECT_TRUE(sentTo(NODE_B).empty());
    }
}

// Killed at every change a Pack makes, then run again to its end: every
// message went out exactly once, and each is killed or marked sent.
TEST_F(PackRun, KilledAnywhereAndRunAgainSendsEachMessageOnce) {
    writeRules(RULES);
    int completedAt = 0;
    for (int killAt = 1; completedAt == 0; ++killAt) {
        SCOPED_TRACE("killed at change " + std::to_string(killAt));
        for (const char* directory : {"pkt-280-2-0", "pkt-281-0-0", "pkt-280-1-9"})
            for (const platform::DirEntry& file : platform::findFiles(dir_.path() + directory + "/", "*"))
                std::remove((dir_.path() + directory + "/" + file.name).c_str());
        for (const platform::DirEntry& file : platform::findFiles(layout_.netmail(), "*"))
            std::remove((layout_.netmail() + file.name).c_str());
        writeWaiting(DAY);
        const ProgramResult killed = pack({}, killAt);
        if (killed.exitCode != -1) {
            ASSERT_EQ(killed.exitCode, 0) << killed.output;
            completedAt = killAt;
        }
        const ProgramResult again = pack();
        ASSERT_EQ(again.exitCode, 0) << again.output << log();
        std::size_t total = 0;
        for (const NodeAddress& system : {NODE_B, HOST_281, OUR_POINT})
            for (const auto& [subject, copies] : sentTo(system)) {
                EXPECT_EQ(copies.size(), 1u) << subject;
                total += copies.size();
            }
        EXPECT_EQ(total, 7u);
        for (std::uint32_t killedFile : {1u, 3u, 8u}) EXPECT_EQ(attributeOf(killedFile), -1) << killedFile;
        for (std::uint32_t sent : {2u, 4u, 6u, 7u})
            EXPECT_EQ(attributeOf(sent), DAY[sent - 1].message.attribute | MSG_SENT) << sent;
        if (HasFailure()) break;
    }
    EXPECT_GT(completedAt, 10);
}

}  // namespace
