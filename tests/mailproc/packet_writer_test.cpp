/*
 * Runs the outbound packet writer against a temporary outbound directory with a frozen clock, a
 * recording screen and injectable disk faults, and compares the resulting files byte by byte or
 * through an independent packet checker. A test registers links in the global node table, target
 * list and export mask, writes messages through them, then closes the handles so that held-back
 * bytes reach the disk. A commit has two steps: a checkpoint that may name an inbound packet, and
 * the deletion of that packet. Finishing the run, or recovering after a kill, keeps what was
 * committed and drops the rest. Finished packets go to a hook that copies their bytes and deletes
 * the files, so an empty outbound directory means nothing was left over.
 */
#include "mailproc/packet_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "mailproc/packet_format.h"
#include "mailproc/packet_reader.h"
#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "platform/names.h"
#include "platform/process.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/log.h"
#include "shared/packet_commit.h"
#include "shared/screen.h"
#include "shared/seenby_path.h"
#include "shared/services.h"
#include "shared/text_field.h"
#include "support/child_process.h"
#include "support/crashmail_node.h"
#include "support/log_capture.h"
#include "support/packet_checker.h"
#include "tools/lib/record_fixtures.h"
#include "support/record_layout.h"
#include "support/recording_sink.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Addresses read zone, net, node, point, so this is 2:280/1.0. It is the first configured address
// and the origin expected when a test selects no other.
constexpr NodeAddress MAIN{2, 280, 1, 0};
// Point 5 of the same node. SetUp pairs it with the net number 27001, which appears as the origin
// net in the Stone Age header test.
constexpr NodeAddress POINT_AKA{2, 280, 1, 5};

// A copy of one handed-on packet, taken before the hook deletes the file, so tests can look at
// bytes that are no longer on disk.
struct HandedOn {
    std::string name;
    std::string bytes;
    NodeAddress origin, destination;
};
// Filled in the order of the hand-on calls, which several tests check by index. SetUp empties it,
// also when a test calls SetUp itself for another round.
std::vector<HandedOn> handedOn;

// Stands in for the mailer side of hand-on: it stores the packet and removes the file, returning 0
// when the deletion worked and 1 otherwise. The name is what follows the last slash; without a
// slash, npos + 1 wraps to 0 and the whole path is taken.
int recordHandOn(std::string& path, const NodeAddress& origin, const NodeAddress& destination, NodeRecord&) {
    HandedOn packet{path.substr(path.rfind('/') + 1), {}, origin, destination};
    EXPECT_TRUE(platform::readWholeFile(path, packet.bytes));
    handedOn.push_back(packet);
    return deleteFile(path) == 0 ? 0 : 1;
}

// A packet that is still growing has no end mark on disk. Adding the two zero bytes gives what a
// finished packet holds, for the checker or for a comparison with handed-on bytes.
std::string terminated(const std::string& bytes) { return bytes + std::string(2, '\0'); }

// The name of the run's first packet: its first serial in hexadecimal.
std::string firstPacketName() {
    // Eight hexadecimal digits, ".TMP" and the closing zero need 13 bytes, so 16 are enough.
    char name[16];
    // Multiplying by 16 moves the start time one hexadecimal digit to the left, so the first name
    // has a 0 just before its extension.
    std::snprintf(name, sizeof name, "%08X.TMP", runStartTime() * 16);
    return name;
}

// Base fixture for the writer's global state. Some tests call TearDown and SetUp themselves
// between rounds, so both must work repeatedly on one object. The temporary directory belongs to
// the object and outlives such a round, which is why those tests delete the outbound files
// themselves.
class PacketWriter : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setClock(&clock);
        savedServices = services;
        services.openFile = zarvoOpenFile;
        screenSetSink(&screen);
        screenInit();
        config = ConfigRecord{};
        configDirectory = dir.path();
        // The aka argument of addTarget indexes this table from 0, while useAka in a node record
        // counts from 1: useAka 3 selects 1:100/1 at index 2.
        config.akas[0] = {MAIN, 0};
        config.akas[1] = {POINT_AKA, 27001};
        config.akas[2] = {{1, 100, 1, 0}, 0};
        outbound = dir.makeDir("outbound");
        setFieldText(config.outboundPath, outbound);
        setFieldText(config.inboundPath, dir.makeDir("inbound"));
        // The path has to fit a fixed-size configuration field. A shortened one would make the
        // writer and the tests look in different directories, so setup stops here.
        ASSERT_EQ(fieldText(config.outboundPath), outbound) << "temporary directory path too long";
        // Packet names come from these serials. Starting them afresh is what lets firstPacketName
        // predict the name of the first packet.
        resetMsgIdSerials();
        openLog("TOSS", 0);
        ASSERT_TRUE(allocateMessageBuffers(64));
        // Reserving up front keeps the push_back calls in addTarget from moving the records, so
        // references into the table stay valid as links are added.
        nodeTable.reserve(MAX_NODES);
        setPacketHandOn(recordHandOn);
        handedOn.clear();
        mask = ExportMask{};
        // Has to come before initPacketReader, so that a variable inherited from the developer's
        // environment doesn't change the headers. The TWIST test sets it and then initialises the
        // reader again.
        platform::unsetEnvironment("TWIST");
        initPacketReader();
    }
    // Handles are closed while their targets still exist, then the tables are emptied. Faults and
    // limits are lifted here as well, because a test that stops at a failed assertion never
    // reaches its own reset.
    void TearDown() override {
        freePacketReader();
        closeOutboundHandles();
        packetTargets.clear();
        nodeTable.clear();
        setPacketHandOn(nullptr);
        setReleaseFileHandle(nullptr);
        // -1 takes the limit on free space away; 0 in the next call switches the write fault off.
        platform::faults::limitFreeSpace(-1);
        platform::faults::failWriteAfter(0);
        platform::raiseOpenFileLimit();
        platform::unsetEnvironment("TWIST");
        releaseMessageBuffers();
        config = ConfigRecord{};
        screenSetSink(nullptr);
        services = savedServices;
        platform::setClock(nullptr);
    }

    // Adds a node, its packet target and its export code together. The three belong to one link,
    // so tests that rebuild their links clear all of them.
    PacketTarget& addTarget(NodeRecord node, int aka = 0, unsigned code = EXPORT_CODE_LINKED) {
        nodeTable.push_back(node);
        auto target = std::make_unique<PacketTarget>();
        initPacketTarget(*target, aka, node.address);
        // The mask goes by position in packetTargets. The size before the push is the index the
        // new target is about to get, so this line must stay ahead of the push_back.
        mask.setCode(packetTargets.size(), code);
        packetTargets.push_back(std::move(target));
        // The list holds pointers, so this reference stays valid when the list grows, until
        // packetTargets is cleared.
        return *packetTargets.back();
    }
    PacketTarget& addLink(const NodeAddress& address) { return addTarget(makeNodeRecord(address)); }

    // Refills the one global message buffer and returns it. Two results are therefore the same
    // object, and a later call overwrites the earlier message. A fresh fill per message is needed
    // because the writer edits the text in place.
    MessageBuffer& echo(const std::string& body = "Hello") {
        MessageBuffer& message = *currentMessage;
        message.clear();
        setFieldText(message.from, "Joe Sender");
        setFieldText(message.to, "All");
        setFieldText(message.subject, "Test subject");
        setFieldText(message.dateText, "06 May 24  11:22:33");
        // The numeric date agrees with the text above. DateTexts relies on that: it changes the
        // text alone and expects the date to be rebuilt from these numbers.
        message.year = 2024;
        message.month = 5;
        message.day = 6;
        message.hour = 11;
        message.minute = 22;
        message.second = 33;
        message.attribute = MSG_LOCAL;
        message.cost = 7;
        message.text.assign("AREA:TEST\r\x01MSGID: 2:280/5 1234abcd\r" + body + "\r--- x\r * Origin: o (2:280/5)\r");
        // SEEN-BY and PATH are kept apart from the text because they can differ per link: a link
        // gets either the full or the tiny list, and possibly an extra PATH line.
        message.seenBy.assign("SEEN-BY: 280/1 2 3\r");
        message.tinySeenBy.assign("SEEN-BY: 280/1\r");
        message.path.assign("\x01PATH: 280/5 280/1\r");
        return message;
    }
    // Appends the loop index to the body, so the first message reads "Hello0". Lengths stay equal
    // up to index 9; from 10 on a message is one byte longer. A failed assertion leaves this
    // helper but not the calling test.
    void writeEchos(int count, const std::string& body = "Hello") {
        for (int i = 0; i < count; ++i) ASSERT_EQ(writeEchoToLinks(echo(body + std::to_string(i)), false, mask), 0);
    }

    std::string bytesOf(const std::string& path) {
        std::string bytes;
        EXPECT_TRUE(platform::readWholeFile(path, bytes)) << path;
        return bytes;
    }
    std::vector<std::string> outboundFiles(std::string_view pattern = "*.*") {
        std::vector<std::string> names;
        for (const platform::DirEntry& entry : platform::findFiles(outbound, pattern)) names.push_back(entry.name);
        return names;
    }
    // Creates a placeholder inbound packet and returns its path. Its content is never parsed here;
    // what counts is whether the file exists, since its disappearance completes a commit.
    std::string inboundPacket(const std::string& name) {
        const std::string path = std::string(fieldText(config.inboundPath)) + name;
        dir.write("inbound/" + name, "packet");
        return path;
    }

    TempDir dir;
    // Ends with a path separator, so file names are appended to it directly.
    std::string outbound;
    // Frozen, so that header dates and packet names can be predicted. The header test expects
    // these numbers unchanged, with month 4 stored as 4 at offset 6.
    platform::FakeClock clock{platform::makeWallTime({.year = 2024, .month = 4, .day = 6, .hour = 12, .minute = 34, .second = 56})};
    ProgramServices savedServices;
    RecordingSink screen;
    LogCapture log;
    ExportMask mask;
};

// Checks the raw header by offset instead of through the project's own structure, so a shifted or
// resized field in that structure would show up.
TEST_F(PacketWriter, HeaderOfAType2PlusPacket) {
    NodeRecord node = makeNodeRecord({2, 280, 2, 3});
    setFieldText(node.packetPassword, "SECRET12");
    PacketTarget& target = addTarget(node, 1);
    ASSERT_EQ(createOutboundPacket(target), 0);
    closeOutboundHandles();

    EXPECT_EQ(target.packetName, outbound + firstPacketName());
    const std::vector<std::uint8_t> bytes = [&] {
        std::string raw = bytesOf(target.packetName);
        return std::vector<std::uint8_t>(raw.begin(), raw.end());
    }();
    // Just the header: no message follows and the end mark is not written yet. The assertion stops
    // the test before the offsets below could read past the end.
    ASSERT_EQ(bytes.size(), 58u);
    // Values are read with the low byte first. "SECR" is 53 45 43 52 in memory and so reads as
    // 0x52434553. The capability word 1 stands at offset 44 and again at offset 40 with its bytes
    // swapped, as 0x0100.
    const struct {
        std::size_t offset, width;
        std::uint32_t value;
    } fields[] = {
        {0, 2, 1},     {2, 2, 2},      {4, 2, 2024}, {6, 2, 4},  {8, 2, 6},       {10, 2, 12},     {12, 2, 34},
        {14, 2, 56},   {16, 2, 0},     {18, 2, 2},   {20, 2, 280}, {22, 2, 280},  {24, 1, 0xFE},   {25, 1, 1},
        {26, 4, 0x52434553 /* "SECR" */}, {30, 4, 0x32315445 /* "ET12" */},     {34, 2, 2},      {36, 2, 2},
        {38, 2, 0},    {40, 2, 0x0100}, {42, 1, 0},  {43, 1, 60}, {44, 2, 1},     {46, 2, 2},      {48, 2, 2},
        {50, 2, 5},    {52, 2, 3},     {54, 4, 0},
    };
    for (const auto& field : fields)
        EXPECT_EQ(bytesValue(bytes, field.offset, field.width), field.value) << "offset " << field.offset;
    // Creating the packet already stamps the node as sent to; no message or hand-on is needed.
    EXPECT_EQ(valueOf(nodeTable[0].lastSent), runStartTime());
}

// A Stone Age header carries no points, so both sides move into the net 27001 that belongs to the
// chosen address: 2:280/1.5 becomes 27001/5 and 2:280/1.7 becomes 27001/7. The point and
// capability fields stay zero.
TEST_F(PacketWriter, HeaderOfAStoneAgePacket) {
    NodeRecord point = makeNodeRecord({2, 280, 1, 7});
    point.capability = CAPABILITY_STONE_AGE;
    PacketTarget& target = addTarget(point, 1);
    ASSERT_EQ(createOutboundPacket(target), 0);
    closeOutboundHandles();
    // The end mark is not added here, because the checks look at the header alone.
    const CheckedPacket packet = checkPacket(bytesOf(target.packetName));
    EXPECT_EQ(valueOf(packet.header.originNet), 27001);
    EXPECT_EQ(valueOf(packet.header.originNode), 5);
    EXPECT_EQ(valueOf(packet.header.tail.type2plus.originPoint), 0);
    EXPECT_EQ(valueOf(packet.header.destinationNet), 27001);
    EXPECT_EQ(valueOf(packet.header.destinationNode), 7);
    EXPECT_EQ(valueOf(packet.header.tail.type2plus.destinationPoint), 0);
    EXPECT_EQ(valueOf(packet.header.tail.type2plus.capability), 0);
    EXPECT_EQ(valueOf(packet.header.tail.type2plus.capabilitySwapped), 0);
}

TEST_F(PacketWriter, TwistWritesFrontDoorsProductCode) {
    platform::setEnvironment("TWIST", "");
    // SetUp already ran this with the variable unset, so it has to run again for the change to
    // take effect.
    initPacketReader();
    PacketTarget& target = addLink({2, 280, 2, 0});
    ASSERT_EQ(createOutboundPacket(target), 0);
    closeOutboundHandles();
    const CheckedPacket packet = checkPacket(bytesOf(target.packetName));
    EXPECT_EQ(packet.header.productCode, TWIST_PRODUCT_CODE);
    EXPECT_EQ(packet.header.tail.type2plus.productCodeHigh, 0);
}

// Occupies the name the writer would use first. The writer has to move on to another name and
// leave the existing file as it was.
TEST_F(PacketWriter, NewPacketsNeverReplaceAFile) {
    const std::string taken = firstPacketName();
    dir.write("outbound/" + taken, "someone else's");
    PacketTarget& target = addLink({2, 280, 2, 0});
    ASSERT_EQ(createOutboundPacket(target), 0);
    EXPECT_NE(target.packetName, outbound + taken);
    EXPECT_EQ(dir.read("outbound/" + taken), "someone else's");
}

// Sends one message to three links that differ in their SEEN-BY list and in the address we use
// towards them, then compares each field of the three packets.
TEST_F(PacketWriter, EchomailFieldByField) {
    PacketTarget& node = addLink({2, 280, 2, 0});
    NodeRecord tinyNode = makeNodeRecord({2, 280, 3, 0});
    tinyNode.flags |= NODE_TINY_SEENBY;
    PacketTarget& tiny = addTarget(tinyNode);
    NodeRecord otherAka = makeNodeRecord({1, 100, 2, 0});
    // Overrides the aka index 0 that addTarget passes: the message leaves as 100/1 although the
    // target was set up with the main address.
    otherAka.useAka = 3;
    PacketTarget& viaAka = addTarget(otherAka);
    writeEchos(1);
    closeOutboundHandles();

    const std::string text = "AREA:TEST\r\x01MSGID: 2:280/5 1234abcd\rHello0\r--- x\r * Origin: o (2:280/5)\r";
    const struct {
        PacketTarget& target;
        std::string expectedText;
        std::uint16_t originNet, originNode;
    } cases[] = {
        {node, text + "SEEN-BY: 280/1 2 3\r\x01PATH: 280/5 280/1\r", 280, 1},
        {tiny, text + "SEEN-BY: 280/1\r\x01PATH: 280/5 280/1\r", 280, 1},
        {viaAka, text + "SEEN-BY: 280/1 2 3\r\x01PATH: 280/5 280/1\r\x01PATH: 100/1\r", 100, 1},
    };
    for (const auto& c : cases) {
        // The packet is closed but not finished, so its end mark is still missing.
        const CheckedPacket packet = checkPacket(terminated(bytesOf(c.target.packetName)));
        ASSERT_EQ(packet.error, "");
        ASSERT_EQ(packet.messages.size(), 1u);
        const CheckedPacketMessage& message = packet.messages[0];
        EXPECT_EQ(valueOf(message.head.originNet), c.originNet);
        EXPECT_EQ(valueOf(message.head.originNode), c.originNode);
        EXPECT_EQ(valueOf(message.head.destinationNet), c.target.addressed.net);
        EXPECT_EQ(valueOf(message.head.destinationNode), c.target.addressed.node);
        EXPECT_EQ(valueOf(message.head.attribute), MSG_LOCAL);
        EXPECT_EQ(valueOf(message.head.cost), 7);
        EXPECT_EQ(message.date, "06 May 24  11:22:33");
        EXPECT_EQ(message.to, "All");
        EXPECT_EQ(message.from, "Joe Sender");
        EXPECT_EQ(message.subject, "Test subject");
        EXPECT_EQ(message.text, c.expectedText);
        EXPECT_EQ(c.target.messagesWritten, 1);
    }
    // The message text keeps no SEEN-BY or PATH of any target.
    EXPECT_EQ(currentMessage->text.view(), text);
}

// Our inbound reader takes back what the writer wrote.
TEST_F(PacketWriter, TheInboundReaderReadsOurPacket) {
    NodeRecord point = makeNodeRecord({2, 280, 2, 3});
    setFieldText(point.packetPassword, "PW");
    addTarget(point);
    writeEchos(2);
    closeOutboundHandles();
    // With no inbound packet named, the checkpoint counts as complete at once, and finishing hands
    // on both messages.
    ASSERT_EQ(checkpointOutboundPackets(), 0);
    ASSERT_EQ(finishOutboundPackets(), 0);
    ASSERT_EQ(handedOn.size(), 1u);
    dir.write("inbound/00000001.PKT", handedOn[0].bytes);
    config.maxMessageSizeKb = 64;
    // TearDown doesn't undo this setting, so the test resets it at its end.
    setPacketNodeLookup(findNode);

    ASSERT_EQ(openInboundPacket(dir.file("inbound/00000001.PKT"), 1), PACKET_OK);
    EXPECT_EQ(inboundPacketInfo.origin, MAIN);
    EXPECT_EQ(inboundPacketInfo.destination, (NodeAddress{2, 280, 2, 3}));
    EXPECT_EQ(inboundPacketInfo.typeWord, CAPABILITY_2PLUS);
    EXPECT_EQ(inboundPacketInfo.productCode, OWN_PRODUCT_CODE);
    EXPECT_EQ(inboundPacketInfo.revisionMajor, 1);
    EXPECT_EQ(inboundPacketInfo.revisionMinor, 60);
    EXPECT_EQ(inboundPacketInfo.passwordState, PASSWORD_UNCHECKED);
    // A separate buffer, so nothing the writer left in currentMessage can pass for text that was
    // read back.
    MessageBuffer message(64 * 1024);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(readPackedMessage(message), 0);
        EXPECT_EQ(fieldText(message.from), "Joe Sender");
        EXPECT_EQ(fieldText(message.to), "All");
        EXPECT_EQ(fieldText(message.subject), "Test subject");
        EXPECT_EQ(fieldText(message.dateText), "06 May 24  11:22:33");
        EXPECT_EQ(message.year, 2024);
        EXPECT_EQ(message.second, 33);
        EXPECT_EQ(message.attribute, MSG_LOCAL);
        EXPECT_EQ(message.cost, 7);
        // The reader leaves SEEN-BY and PATH in the message text, in the place where the writer
        // appended them.
        EXPECT_EQ(message.text.view(), "AREA:TEST\r\x01MSGID: 2:280/5 1234abcd\rHello" + std::to_string(i) +
                                           "\r--- x\r * Origin: o (2:280/5)\rSEEN-BY: 280/1 2 3\r\x01PATH: 280/5 280/1\r");
    }
    // Both messages have been read, so the next read meets the end mark and reports that with a
    // nonzero result.
    EXPECT_NE(readPackedMessage(message), 0);
    closeInboundPacket();
    setPacketNodeLookup(nullptr);
}

// All cases end in the same 19 characters. The first keeps its own text; the others are rebuilt
// from the numeric fields, for instance because "06 May 2024  11:22:33" has 21 characters and the
// packed date field takes 19 plus a zero.
TEST_F(PacketWriter, DateTexts) {
    const struct {
        const char* name;
        std::uint16_t nodeFlags;
        const char* dateText;
        const char* written;
    } cases[] = {
        {"own text", 0, "06 May 24  11:22:33", "06 May 24  11:22:33"},
        {"reformat", NODE_REFORMAT_DATE, "Mon 6 May 24 11:22", "06 May 24  11:22:33"},
        {"empty", 0, "", "06 May 24  11:22:33"},
        {"longer than FTS-0001 allows", 0, "06 May 2024  11:22:33", "06 May 24  11:22:33"},
    };
    for (const auto& c : cases) {
        // Targets, nodes and mask are cleared together, so that the link of the next case gets
        // index 0 in each of them.
        packetTargets.clear();
        nodeTable.clear();
        mask = ExportMask{};
        NodeRecord node = makeNodeRecord({2, 280, 2, 0});
        node.flags |= c.nodeFlags;
        PacketTarget& target = addTarget(node);
        MessageBuffer& message = echo();
        setFieldText(message.dateText, c.dateText);
        ASSERT_EQ(writeEchoToLinks(message, false, mask), 0) << c.name;
        closeOutboundHandles();
        const CheckedPacket packet = checkPacket(terminated(bytesOf(target.packetName)));
        ASSERT_EQ(packet.messages.size(), 1u) << c.name;
        EXPECT_EQ(packet.messages[0].date, c.written) << c.name;
    }
}

// Sends three echo messages, to "All", to "PAT PASSIVE" and to a blank name, and counts what each
// link received.
TEST_F(PacketWriter, WhoReceivesEchomail) {
    NodeRecord passive = makeNodeRecord({2, 280, 2, 0});
    passive.flags &= ~NODE_ACTIVE;
    setFieldText(passive.sysopName, "Pat Passive");
    NodeRecord passiveWithoutName = makeNodeRecord({2, 280, 6, 0});
    passiveWithoutName.flags &= ~NODE_ACTIVE;
    PacketTarget& toPassive = addTarget(passive);
    PacketTarget& readOnly = addTarget(makeNodeRecord({2, 280, 3, 0}), 0, EXPORT_CODE_READ_ONLY);
    PacketTarget& writeOnly = addTarget(makeNodeRecord({2, 280, 4, 0}), 0, EXPORT_CODE_WRITE_ONLY);
    PacketTarget& notLinked = addTarget(makeNodeRecord({2, 280, 5, 0}), 0, EXPORT_CODE_NONE);
    PacketTarget& nameless = addTarget(passiveWithoutName);

    writeEchos(1);
    MessageBuffer& toSysop = echo();
    setFieldText(toSysop.to, "PAT PASSIVE");
    ASSERT_EQ(writeEchoToLinks(toSysop, false, mask), 0);
    MessageBuffer& toNobody = echo();
    setFieldText(toNobody.to, "");
    ASSERT_EQ(writeEchoToLinks(toNobody, false, mask), 0);

    // An inactive link still gets mail addressed to its sysop. The match ignores case: "PAT
    // PASSIVE" finds "Pat Passive".
    EXPECT_EQ(toPassive.messagesWritten, 1);
    // The export codes are seen from the link's side: a read-only link receives all three
    // messages, a write-only link receives none.
    EXPECT_EQ(readOnly.messagesWritten, 3);
    EXPECT_EQ(writeOnly.messagesWritten, 0);
    EXPECT_EQ(notLinked.messagesWritten, 0);
    EXPECT_EQ(nameless.messagesWritten, 0);
    // The packet is begun with the first message for a link, so a link that receives nothing
    // leaves no file behind.
    EXPECT_TRUE(writeOnly.packetName.empty());
}

TEST_F(PacketWriter, NetmailKludgesAndLineEnds) {
    PacketTarget& target = addLink({2, 280, 2, 0});
    MessageBuffer& message = echo();
    // The literal is split before FMPT because F is a hexadecimal digit and would otherwise be
    // read as part of the \x01 escape.
    message.text.assign("AREA:TEST\r\x01INTL 2:280/1 2:280/5\r\x01" "FMPT 3\r\x01TOPT 4\r\x01TOPT 5\rHi\r\n\r\n");
    config.mailOptions = MAIL_REMOVE_NET_KLUDGES;
    ASSERT_EQ(writeEchoToLinks(message, false, mask), 0);
    // INTL, FMPT and the first TOPT are gone, while the second TOPT stays. The line feeds are
    // dropped and the empty last line is cut, so "Hi\r\n\r\n" becomes "Hi\r". The change is made
    // in the buffer itself.
    EXPECT_EQ(message.text.view(), "AREA:TEST\r\x01TOPT 5\rHi\r");
    message.text.assign("AREA:TEST\rNo line end");
    ASSERT_EQ(writeEchoToLinks(message, false, mask), 0);
    // A text without a final line end gets one; otherwise the SEEN-BY line would run on from the
    // last line of text.
    EXPECT_EQ(message.text.view(), "AREA:TEST\rNo line end\r");
    closeOutboundHandles();
    const CheckedPacket packet = checkPacket(terminated(bytesOf(target.packetName)));
    ASSERT_EQ(packet.messages.size(), 2u);
    EXPECT_TRUE(packet.messages[0].text.starts_with("AREA:TEST\r\x01TOPT 5\rHi\rSEEN-BY"));
    EXPECT_TRUE(packet.messages[1].text.starts_with("AREA:TEST\rNo line end\rSEEN-BY"));
}

// A maximum packet size, and how many messages go to the packet between
// closings of its handle (0: it stays open).
struct SplitCase {
    std::uint16_t maxKb;
    std::size_t closeEvery;
};

class PacketSplit : public PacketWriter, public ::testing::WithParamInterface<SplitCase> {};

// Below what the writer holds back, past it (the packet written in parts
// while it grows), and with the packet opened again at its end now and then.
INSTANTIATE_TEST_SUITE_P(Limits, PacketSplit,
                         ::testing::Values(SplitCase{1, 0}, SplitCase{40, 0}, SplitCase{40, 7}, SplitCase{40, 150}));

TEST_P(PacketSplit, SplitsAtTheMaximumSize) {
    config.maxPktSizeKb = GetParam().maxKb;
    // A kilobyte counts as 1000 bytes here, not 1024.
    const std::size_t limit = std::size_t{GetParam().maxKb} * 1000;
    PacketTarget& target = addLink({2, 280, 2, 0});
    std::size_t written = 0;
    // The loop normally ends when the packet moves to the finished list. The second condition ends
    // it if that never happens, as each message adds at least one byte.
    while (target.finished.empty() && written < limit) {
        writeEchos(1);  // every message of the same size
        ++written;
        // The test for 0 comes first because the remainder by 0 is undefined.
        if (GetParam().closeEvery != 0 && written % GetParam().closeEvery == 0) {
            ASSERT_TRUE(closeOutboundHandles());
        }
    }
    ASSERT_EQ(target.finished.size(), 1u);
    EXPECT_TRUE(target.packetName.empty());
    const std::string full = bytesOf(target.finished[0].path);
    const CheckedPacket packet = checkPacket(full);
    EXPECT_TRUE(packet.terminated);
    ASSERT_EQ(packet.messages.size(), written);  // the message that crossed the limit stays
    // A full packet has its end mark already; the two zero bytes don't count towards the limit.
    const std::size_t content = full.size() - 2;
    // Equal messages let their size be derived from the file: the 58-byte header is taken off and
    // the rest divided. The next line checks that the division is exact.
    const std::size_t messageSize = (content - 58) / written;
    ASSERT_EQ((content - 58) % written, 0u);
    // The packet closes after the first message that reaches the limit. With 172-byte messages and
    // a limit of 1000, five give 918 bytes and the sixth gives 1090, so six are kept.
    EXPECT_GE(content, limit);
    EXPECT_LT(content - messageSize, limit);

    writeEchos(1, "Next");
    EXPECT_FALSE(target.packetName.empty());
    ASSERT_EQ(checkpointOutboundPackets(), 0);
    // The checkpoint renames a full packet from its temporary name, so its path must be read from
    // the target again afterwards.
    EXPECT_TRUE(target.finished[0].path.ends_with(".QQQ"));
    ASSERT_EQ(finishOutboundPackets(), 0);
    ASSERT_EQ(handedOn.size(), 2u);
    // The full packet is handed on first and unchanged; the one still open gets its end mark when
    // the run finishes.
    EXPECT_EQ(handedOn[0].bytes, full);
    EXPECT_EQ(checkPacket(handedOn[1].bytes).messages.size(), 1u);
    EXPECT_TRUE(checkPacket(handedOn[1].bytes).terminated);
    EXPECT_TRUE(outboundFiles().empty());
}

// Two links; an inbound packet is committed, then a second one fails half
// way, after the first link's packet has filled up.
class RollBack : public PacketWriter {
protected:
    void SetUp() override {
        PacketWriter::SetUp();
        // Four messages of 187 bytes make 806 bytes with the header, below the 2000 allowed. The
        // second batch then fills the packet with its seventh message, at 2122 bytes.
        config.maxPktSizeKb = 2;
        first = &addLink({2, 280, 2, 0});
        second = &addLink({2, 280, 3, 0});
        writeEchos(4, "First inbound packet");
        closeOutboundHandles();
        ASSERT_EQ(checkpointOutboundPackets(inboundPacket("00000001.PKT")), 0);
        // Deleting the inbound packet completes the commit. Left in place, it would make the
        // commit count as not done.
        deleteFile(std::string(fieldText(config.inboundPath)) + "00000001.PKT");
        // Read before more mail is added, so these are the committed bytes, still without an end
        // mark.
        committed = {bytesOf(first->packetName), bytesOf(second->packetName)};
        // Switches the second link off by its index for twelve messages, so the first link's
        // packet fills up while the second stays small. One message then goes to both.
        mask.setCode(1, EXPORT_CODE_NONE);
        writeEchos(12, "Second inbound packet");
        mask.setCode(1, EXPORT_CODE_LINKED);
        writeEchos(1, "Second inbound packet");
        // Confirms the situation the tests need: committed mail sits at the start of a packet that
        // has since filled up, and a newer packet is already open.
        ASSERT_EQ(first->finished.size(), 1u);
        ASSERT_FALSE(first->packetName.empty());
        closeOutboundHandles();
    }

    PacketTarget* first = nullptr;
    PacketTarget* second = nullptr;
    std::vector<std::string> committed;
};

TEST_F(RollBack, FailedInboundPacketLeavesTheCommittedBytes) {
    // There is no checkpoint for the second inbound packet, so finishing cuts the full packet back
    // to its committed bytes and removes the one begun after it.
    ASSERT_EQ(finishOutboundPackets(), 0);
    ASSERT_EQ(handedOn.size(), 2u);  // the full packet keeps what was committed before it filled
    EXPECT_EQ(handedOn[0].bytes, terminated(committed[0]));
    EXPECT_EQ(handedOn[0].destination, (NodeAddress{2, 280, 2, 0}));
    EXPECT_EQ(handedOn[1].bytes, terminated(committed[1]));
    EXPECT_EQ(handedOn[1].destination, (NodeAddress{2, 280, 3, 0}));
    EXPECT_TRUE(outboundFiles().empty());
    // messagesWritten counts the rolled-back mail too, 4 + 12 + 1 = 17, while messagesSent counts
    // the 4 that were handed on.
    EXPECT_EQ(first->messagesSent, 4);
    EXPECT_EQ(first->messagesWritten, 17);
}

TEST_F(RollBack, CommitThatDidNotCompleteIsRolledBack) {
    // The commit point was reached, but the inbound packet is still there.
    ASSERT_EQ(checkpointOutboundPackets(inboundPacket("00000002.PKT")), 0);
    // Finishing looks whether the named inbound packet still exists. It does, so the result equals
    // that of a run without the second checkpoint.
    ASSERT_EQ(finishOutboundPackets(), 0);
    ASSERT_EQ(handedOn.size(), 2u);
    EXPECT_EQ(handedOn[0].bytes, terminated(committed[0]));
    EXPECT_EQ(handedOn[1].bytes, terminated(committed[1]));
    EXPECT_TRUE(outboundFiles().empty());
}

TEST_F(RollBack, CompletedCommitHandsOnEverything) {
    ASSERT_EQ(checkpointOutboundPackets(), 0);
    const std::string full = bytesOf(first->finished[0].path);
    const std::string current = bytesOf(first->packetName);
    ASSERT_EQ(finishOutboundPackets(), 0);
    // The first link's full packet and its open one, then the second link's: 17 messages over the
    // first two and 4 + 1 in the third.
    ASSERT_EQ(handedOn.size(), 3u);
    EXPECT_EQ(handedOn[0].bytes, full);
    EXPECT_EQ(handedOn[1].bytes, terminated(current));
    EXPECT_EQ(checkPacket(handedOn[0].bytes).messages.size() + checkPacket(handedOn[1].bytes).messages.size(), 17u);
    EXPECT_EQ(checkPacket(handedOn[2].bytes).messages.size(), 5u);
    EXPECT_EQ(first->messagesSent, 17);
}

// What the start of the next run makes of the packets a killed run left.
TEST_F(RollBack, RecoveryAfterAKill) {
    // The third count is the 8 committed first, 4 for each link, plus 13 for the first link and 1
    // for the second from the second inbound packet.
    struct Case {
        const char* name;
        bool secondCommitPoint;
        bool inboundDeleted;
        std::size_t committedMessages;  // of both links together
    } cases[] = {
        {"killed before the second commit point", false, false, 8},
        {"killed before the inbound packet was deleted", true, false, 8},
        {"killed after the inbound packet was deleted", true, true, 8 + 13 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp, so a round starts by undoing it. It ends in the
        // set-up state that the framework's own TearDown expects.
        TearDown();
        for (const std::string& name : outboundFiles()) deleteFile(outbound + name);
        SetUp();
        if (c.secondCommitPoint) {
            const std::string inbound = inboundPacket("00000002.PKT");
            ASSERT_EQ(checkpointOutboundPackets(inbound), 0);
            if (c.inboundDeleted) deleteFile(inbound);
        }
        addLink({2, 280, 9, 0});  // a packet begun after the last commit point
        // Goes to all three links, so uncommitted mail lies both in a new packet and behind
        // committed mail in older ones. Recovery must drop it in each case.
        writeEchos(1, "Third inbound packet");
        closeOutboundHandles();
        // Forgets the state in memory while the files stay, so recovery has nothing but the
        // directory and the journal to work from.
        packetTargets.clear();  // killed

        recoverOutboundPackets();
        EXPECT_TRUE(outboundFiles("*.TMP").empty());
        EXPECT_FALSE(platform::fileExists(outbound + OUTBOUND_JOURNAL_NAME));
        std::size_t messages = 0;
        std::vector<std::string> packets;
        for (const std::string& name : outboundFiles("*.QQQ")) {
            const CheckedPacket packet = checkPacket(bytesOf(outbound + name));
            EXPECT_EQ(packet.error, "") << name;
            messages += packet.messages.size();
            packets.push_back(bytesOf(outbound + name));
        }
        EXPECT_EQ(messages, c.committedMessages);
        if (!c.inboundDeleted) {
            // Sorted, because the order in which the directory lists the packets is not part of
            // what is checked.
            std::sort(packets.begin(), packets.end());
            std::vector<std::string> expected{terminated(committed[0]), terminated(committed[1])};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(packets, expected);
        }
    }
}

// A packet under the very tag of the last commit point (one that arrived
// under the name and the marks of the packet committed there) gets the
// journal written again naming none first: a kill or a stop while it is
// under way keeps what the committed packet brought.
TEST_F(PacketWriter, APacketUnderTheTagOfTheLastCommitPointNeverUndoesIt) {
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "stopped");
        TearDown();
        for (const std::string& name : outboundFiles()) deleteFile(outbound + name);
        SetUp();
        addLink({2, 280, 2, 0});
        writeEchos(2, "First inbound packet");
        // The tag is taken while the file exists. The file is never deleted in this test, so its
        // presence alone would make the first commit look incomplete.
        const std::string tag = inboundPacketTag(inboundPacket("00000001.PKT"));
        ASSERT_EQ(checkpointOutboundPackets(tag), 0);
        // The packet still there with the committed one's tag stands for a
        // new packet that repeats its name and marks.
        ASSERT_EQ(beginOutboundUnit(tag), 0);
        writeEchos(1, "Second inbound packet");
        closeOutboundHandles();
        std::vector<std::string> packets;
        if (killed) {
            packetTargets.clear();
            recoverOutboundPackets();
            for (const std::string& name : outboundFiles("*.QQQ")) packets.push_back(bytesOf(outbound + name));
        } else {
            ASSERT_EQ(finishOutboundPackets(), 0);
            for (const HandedOn& packet : handedOn) packets.push_back(packet.bytes);
        }
        ASSERT_EQ(packets.size(), 1u);
        // The two committed messages remain and the third is dropped, whether the run was killed
        // or ended normally.
        EXPECT_EQ(checkPacket(packets[0]).messages.size(), 2u);
    }
}

// With little space left, a checkpoint hands on the packets it has just committed instead of
// waiting for the end of the run. The target must then be ready to begin a new packet.
TEST_F(PacketWriter, FreeingUpDiskSpace) {
    PacketTarget& target = addLink({2, 280, 2, 0});
    writeEchos(2);
    closeOutboundHandles();
    platform::faults::limitFreeSpace(100);
    ASSERT_EQ(checkpointOutboundPackets(), 0);
    EXPECT_NE(std::find(screen.finished.begin(), screen.finished.end(), "Freeing up diskspace..."),
              screen.finished.end());
    ASSERT_EQ(handedOn.size(), 1u);
    EXPECT_EQ(checkPacket(handedOn[0].bytes).messages.size(), 2u);
    EXPECT_EQ(target.messagesSent, 2);
    EXPECT_TRUE(target.packetName.empty());

    platform::faults::limitFreeSpace(-1);
    writeEchos(1, "After");
    EXPECT_FALSE(target.packetName.empty());
    ASSERT_EQ(checkpointOutboundPackets(), 0);
    ASSERT_EQ(finishOutboundPackets(), 0);
    ASSERT_EQ(handedOn.size(), 2u);
    EXPECT_EQ(checkPacket(handedOn[1].bytes).messages.size(), 1u);
}

TEST_F(PacketWriter, FailedWriteStopsTheEchomail) {
    addLink({2, 280, 2, 0});
    writeEchos(1);
    // Set after one good message, so that the failure hits a packet already under way.
    platform::faults::failWriteAfter(1);
    // Larger than what is held back: written at once.
    EXPECT_EQ(writeEchoToLinks(echo(std::string(20000, 'x')), false, mask), 1);
    EXPECT_NE(std::find(screen.finished.begin(), screen.finished.end(), "Cannot write to PKT file."),
              screen.finished.end());
}

TEST_F(PacketWriter, HeldBackMailThatCannotBeWrittenFailsTheCommit) {
    PacketTarget& target = addLink({2, 280, 2, 0});
    const std::string first = inboundPacket("00000001.PKT");
    writeEchos(1);
    ASSERT_EQ(checkpointOutboundPackets(first), 0);
    const std::string committed = bytesOf(target.packetName);
    writeEchos(2);
    platform::faults::failWriteAfter(1);
    // The two small messages were held back until now, so the failure appears at closing, not in
    // the write calls that accepted them.
    EXPECT_FALSE(closeOutboundHandles());
    platform::faults::failWriteAfter(0);
    EXPECT_TRUE(log.contains("ERROR: Cannot write to PKT file"));
    // Writing works again by now, but the lost messages can't be brought back. The failure must
    // still be remembered, or an inbound packet would be deleted whose mail never reached the
    // disk.
    EXPECT_EQ(checkpointOutboundPackets(inboundPacket("00000002.PKT")), 1);

    // Completes the first commit. Without this, finishing would roll back its message too.
    ASSERT_TRUE(platform::removeFile(first));
    ASSERT_EQ(finishOutboundPackets(), 0);
    ASSERT_EQ(handedOn.size(), 1u);
    EXPECT_EQ(handedOn[0].bytes, terminated(committed));
}

// Fills the buffer passed in and returns it, so that the call can stand inside a write call. INTL
// names the destination before the origin.
MessageBuffer& netmail(MessageBuffer& message, const std::string& body) {
    message.clear();
    setFieldText(message.from, "Joe Sysop");
    setFieldText(message.to, "Pat Point");
    setFieldText(message.subject, "Netmail");
    setFieldText(message.dateText, "06 May 24  11:22:33");
    message.origin = {2, 280, 1, 0};
    message.destination = {2, 280, 2, 0};
    message.attribute = MSG_PRIVATE;
    message.text.assign("\x01INTL 2:280/2 2:280/1\r" + body + "\r");
    return message;
}

TEST_F(PacketWriter, NetmailIsCommittedMessageByMessage) {
    PacketTarget target;
    nodeTable.push_back(makeNodeRecord({2, 280, 2, 0}));
    initPacketTarget(target, -1, {2, 280, 2, 0});
    ASSERT_EQ(writeNetmailToPacket(netmail(*currentMessage, "One"), target), 0);
    // The handle is closed after the message, and the length to fall back to already covers the
    // whole file. Netmail needs no checkpoint: a message is committed once it is written.
    EXPECT_LT(target.handle, 0);
    EXPECT_EQ(target.safeLength, bytesOf(target.packetName).size());
    ASSERT_EQ(writeNetmailToPacket(netmail(*currentMessage, "Two"), target), 0);
    platform::faults::failWriteAfter(1);
    EXPECT_EQ(writeNetmailToPacket(netmail(*currentMessage, "Three"), target), 1);
    EXPECT_TRUE(log.contains("ERROR: Cannot write to PKT file"));
    // Finishing cuts the file back to the end of the second message, so nothing of the third
    // reaches the link.
    ASSERT_EQ(finishNetmailPacket(target), 0);

    ASSERT_EQ(handedOn.size(), 1u);
    const CheckedPacket packet = checkPacket(handedOn[0].bytes);
    EXPECT_EQ(packet.error, "");
    ASSERT_EQ(packet.messages.size(), 2u);
    EXPECT_EQ(packet.messages[1].text, "\x01INTL 2:280/2 2:280/1\rTwo\r");
    EXPECT_EQ(packet.messages[1].to, "Pat Point");
    EXPECT_EQ(valueOf(packet.messages[1].head.originNode), 1);
    EXPECT_EQ(valueOf(packet.messages[1].head.destinationNode), 2);
    EXPECT_EQ(valueOf(packet.messages[1].head.attribute), MSG_PRIVATE);
    EXPECT_TRUE(outboundFiles().empty());
}

// A packet with a header and no message is deleted without being handed on.
TEST_F(PacketWriter, NetmailPacketNeverWrittenIsDeleted) {
    PacketTarget target;
    nodeTable.push_back(makeNodeRecord({2, 280, 2, 0}));
    initPacketTarget(target, -1, {2, 280, 2, 0});
    ASSERT_EQ(createOutboundPacket(target), 0);
    ASSERT_EQ(finishNetmailPacket(target), 0);
    EXPECT_TRUE(handedOn.empty());
    EXPECT_TRUE(outboundFiles().empty());
}

TEST_F(PacketWriter, LastNetmailFillsThePacket) {
    config.maxPktSizeKb = 1;
    PacketTarget target;
    nodeTable.push_back(makeNodeRecord({2, 280, 2, 0}));
    initPacketTarget(target, -1, {2, 280, 2, 0});
    // With header and packed fields this makes 544 bytes, below the limit of 1000. The next
    // message brings it to 1230 and fills the packet.
    ASSERT_EQ(writeNetmailToPacket(netmail(*currentMessage, std::string(400, 'a')), target), 0);
    ASSERT_EQ(writeNetmailToPacket(netmail(*currentMessage, std::string(600, 'b')), target), 0);
    EXPECT_TRUE(target.packetName.empty());
    // No packet is open any more, but the full one still waits in the finished list and has to be
    // handed on from there.
    ASSERT_EQ(finishNetmailPacket(target), 0);
    ASSERT_EQ(handedOn.size(), 1u);
    const CheckedPacket packet = checkPacket(handedOn[0].bytes);
    EXPECT_TRUE(packet.terminated);
    EXPECT_EQ(packet.messages.size(), 2u);
    EXPECT_TRUE(outboundFiles().empty());
}

TEST_F(PacketWriter, ReleaseClosesTheTargetWithFewestMessages) {
    for (std::uint16_t i = 2; i <= 5; ++i) addLink({2, 280, i, 0});
    writeEchos(1);
    // Holds back the second message from the first link, so that it alone has the lowest count.
    mask.setCode(0, EXPORT_CODE_NONE);
    writeEchos(1);
    // Written: 1, 2, 2, 2; the first has the fewest.
    EXPECT_EQ(releaseFileHandle(), 0);
    EXPECT_LT(packetTargets[0]->handle, 0);
    // Among equals, the last in table order.
    EXPECT_EQ(releaseFileHandle(), 0);
    EXPECT_LT(packetTargets[3]->handle, 0);
    EXPECT_GE(packetTargets[2]->handle, 0);
    // These two are the targets with a handle still open. With counts of 32767 and more neither is
    // picked, and the call reports that it released nothing.
    packetTargets[1]->messagesWritten = 32767;
    packetTargets[2]->messagesWritten = 40000;
    EXPECT_EQ(releaseFileHandle(), 1);
}

// Writes to 200 links with at most 64 files open, so the writer must close some handles and later
// reopen those packets at their end without losing messages.
TEST_F(PacketWriter, ManyTargetsUnderALowFileLimit) {
    for (std::uint16_t i = 1; i <= 200; ++i) addLink({2, 300, i, 0});
    ASSERT_TRUE(platform::setOpenFileLimit(64));
    for (int i = 0; i < 3; ++i) {
        const int result = writeEchoToLinks(echo("Low limit"), false, mask);
        // Leaves the loop quietly; the count of 3 messages per target below is what reports it.
        if (result != 0) break;
    }
    const auto open = std::count_if(packetTargets.begin(), packetTargets.end(), [](auto& t) { return t->handle >= 0; });
    EXPECT_LT(open, 64);  // handles were given back
    closeOutboundHandles();
    platform::raiseOpenFileLimit();  // for reading the packets back
    for (const auto& target : packetTargets) {
        EXPECT_EQ(target->messagesWritten, 3);
        EXPECT_EQ(checkPacket(terminated(bytesOf(target->packetName))).messages.size(), 3u);
    }
    EXPECT_FALSE(log.contains("ERROR: Not enough file handles available"));
}

}  // namespace

namespace {

// The SEEN-BY or PATH entries of a text as "net/node", in order.
std::vector<std::string> entriesOf(bool isPath, std::string_view lines) {
    // The extraction takes a pointer to writable text, so it works on a copy.
    std::string text(lines);
    SeenByList list(10000);
    extractSeenByOrPath(isPath, text.data(), list);
    std::vector<std::string> entries;
    for (const SeenByEntry& entry : list) entries.push_back(std::to_string(entry.net) + "/" + std::to_string(entry.node));
    return entries;
}

// crashmail, a tosser of its own, takes a type 2+ packet of ours into its
// message area with every SEEN-BY and PATH line.
TEST_F(PacketWriter, CrashmailTossesOurPacket) {
    if (findProgram("crashmail").empty()) GTEST_SKIP() << "crashmail is not installed";

    NodeRecord peer = makeNodeRecord({2, 280, 2, 0});
    setFieldText(peer.packetPassword, "PW");
    PacketTarget& target = addTarget(peer);
    // The entries span two lines and three nets. The second line has to name net 280 again, which
    // checks that entries are carried across a line break.
    const std::string firstSeenBy =
        "SEEN-BY: 100/1 280/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24\r"
        "SEEN-BY: 280/25 26 27 28 29 30 300/1\r";
    MessageBuffer& first = echo("First message");
    first.seenBy.assign(firstSeenBy);
    first.path.assign("\x01PATH: 100/1 280/1\r");
    ASSERT_EQ(writeEchoToLinks(first, false, mask), 0);
    ASSERT_EQ(writeEchoToLinks(echo("Second message"), false, mask), 0);
    closeOutboundHandles();
    ASSERT_EQ(checkpointOutboundPackets(), 0);
    ASSERT_EQ(finishOutboundPackets(), 0);
    ASSERT_EQ(handedOn.size(), 1u);
    EXPECT_EQ(target.messagesSent, 2);

    const std::string root = dir.makeDir("cm");
    // The mirror image of our side: its own address is our link's, its link is our main address,
    // and both share the password.
    CrashmailSetup setup;
    setup.aka = "2:280/2";
    setup.link = "2:280/1";
    setup.linkPassword = "PW";
    setup.areas = {"TEST"};
    const CrashmailNode peerNode(root, setup);
    dir.write("cm/in/00000001.pkt", handedOn[0].bytes);
    const ProgramResult result = peerNode.toss();
    const std::string logText = peerNode.log();
    ASSERT_EQ(result.exitCode, 0) << result.output << logText;

    // A packet or message that crashmail refused would end up here.
    EXPECT_TRUE(storedMessages(root + "bad/").empty()) << logText;
    const std::map<std::string, std::string> stored = storedMessages(peerNode.area("TEST"));
    ASSERT_EQ(stored.size(), 2u) << result.output << logText;
    std::vector<std::string> texts;
    for (const auto& [name, text] : stored) texts.push_back(text);
    // The stored files follow no order the test relies on; sorting puts the first message ahead,
    // as the two checks below confirm.
    std::sort(texts.begin(), texts.end());
    EXPECT_NE(texts[0].find("First message\r"), std::string::npos);
    EXPECT_NE(texts[1].find("Second message\r"), std::string::npos);
    // crashmail wraps SEEN-BY lines its own way and adds itself to the PATH;
    // every entry we sent is there, in its order.
    const std::vector<std::string> firstPath = {"100/1", "280/1", "280/2"};
    const std::vector<std::string> secondPath = {"280/5", "280/1", "280/2"};
    EXPECT_EQ(entriesOf(false, texts[0]), entriesOf(false, firstSeenBy));
    EXPECT_EQ(entriesOf(true, texts[0]), firstPath);
    EXPECT_EQ(entriesOf(false, texts[1]), entriesOf(false, "SEEN-BY: 280/1 2 3\r"));
    EXPECT_EQ(entriesOf(true, texts[1]), secondPath);
}

}  // namespace

namespace {

// Three messages from each of three inbound packets give nine per link, enough for a packet to
// fill up and a second one to begin.
constexpr int UNITS = 3;
constexpr int MESSAGES_PER_UNIT = 3;

std::string unitPacket(int unit) { return "UNIT" + std::to_string(unit) + ".PKT"; }

}  // namespace

// Whenever the run is killed, the next start leaves every message of a
// committed inbound packet in the outbound packets exactly once, and none of
// an inbound packet that is still there.
TEST_F(PacketWriter, AKillAtAnyChangeLeavesExactlyTheCommittedMail) {
    // A message here takes 182 bytes, so a link's packet fills with its sixth, at 1150 bytes. That
    // is the last one of unit 2, so the kills also fall around the change to a new packet.
    config.maxPktSizeKb = 1;
    setPacketHandOn(nullptr);  // finished packets stay as *.QQQ
    addLink({2, 280, 2, 0});
    addLink({2, 280, 3, 0});
    const std::string inbound(fieldText(config.inboundPath));
    // A toss of the inbound packets to both links, each committed by a
    // commit point and the deletion of the inbound packet, then the end of the run.
    const auto toss = [&] {
        for (int unit = 1; unit <= UNITS; ++unit) {
            for (int message = 1; message <= MESSAGES_PER_UNIT; ++message)
                if (writeEchoToLinks(echo("unit " + std::to_string(unit) + " message " + std::to_string(message)),
                                     false, mask) != 0)
                    return;
            // Must come before the checkpoint, so that held-back messages are on disk when the
            // commit point covers them.
            closeOutboundHandles();
            if (checkpointOutboundPackets(inbound + unitPacket(unit)) != 0) return;
            deleteFile(inbound + unitPacket(unit));
        }
        finishOutboundPackets();
    };
    // Repeats the whole run, killed one change later each time, until a run gets to its end
    // without being killed.
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE("kill at change " + std::to_string(killAt));
        for (const std::string& name : outboundFiles()) deleteFile(outbound + name);
        // Earlier rounds may have deleted some of these, so all are created again.
        for (int unit = 1; unit <= UNITS; ++unit) inboundPacket(unitPacket(unit));
        resetMsgIdSerials();
        // The child works on its own copy of memory, so the links in this process stay unused for
        // the next round. What passes between the two is the files on disk.
        const int ended = runInChild([&] {
            platform::faults::killAtChange(killAt);
            toss();
        });
        recoverOutboundPackets();

        EXPECT_TRUE(outboundFiles("*.TMP").empty());
        EXPECT_FALSE(platform::fileExists(outbound + OUTBOUND_JOURNAL_NAME));
        std::map<std::string, int> copies;
        for (const std::string& name : outboundFiles("*.QQQ")) {
            const CheckedPacket packet = checkPacket(bytesOf(outbound + name));
            ASSERT_EQ(packet.error, "") << name;
            for (const CheckedPacketMessage& message : packet.messages) {
                // Builds a key such as "2: unit 1 message 3" from the destination node and the
                // body up to its line end. Counting by key shows lost and doubled messages alike.
                const std::size_t start = message.text.find("unit ");
                ++copies[std::to_string(message.head.destinationNode) + ": " +
                         message.text.substr(start, message.text.find('\r', start) - start)];
            }
        }
        for (int unit = 1; unit <= UNITS; ++unit) {
            // The absence of the inbound packet is the sole measure of a commit, whatever point
            // the child had reached.
            const bool committed = !platform::fileExists(inbound + unitPacket(unit));
            for (int message = 1; message <= MESSAGES_PER_UNIT; ++message)
                for (int node : {2, 3}) {
                    const std::string key = std::to_string(node) + ": unit " + std::to_string(unit) + " message " +
                                            std::to_string(message);
                    // Looking up a missing key gives 0, so a lost message shows as 0 where 1 is
                    // expected, and a doubled one as 2.
                    EXPECT_EQ(copies[key], committed ? 1 : 0) << key;
                }
        }
        // Placed after the checks, so that the complete run is checked as well.
        if (ended == 0) break;
        // Any other ending, such as a crash of the child, would not be the kill this test is
        // about.
        ASSERT_EQ(ended, -SIGKILL);
        // Keeps the loop from running on if the child never reaches its end.
        ASSERT_LT(killAt, 300);
    }
}
