/*
 * Builds packets with PacketBuilder, writes them to a temporary directory and compares what the
 * reader makes of them with what went in. A test opens a packet with openInboundPacket, which
 * fills the global inboundPacketInfo, then calls readPackedMessage until it returns something
 * other than 0, and closes the packet. The globals config and testNodes steer the address and
 * password checks, so they have to be set before the opening. Header kinds, destinations,
 * passwords and dates are driven by tables; the tests towards the end deal with damaged, over-long
 * and truncated packets.
 */
#include "mailproc/packet_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "mailproc/packet_format.h"
#include "packet_reader_fixture.h"
#include "platform/clock.h"
#include "platform/names.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/message_buffer.h"
#include "tools/lib/packet_builder.h"

namespace {

class PacketReaderTest : public PacketReaderFixture {
protected:
    void SetUp() override {
        // The fixture's SetUp has to come first: it resets config and replaces testNodes, and
        // would wipe out the additions below.
        PacketReaderFixture::SetUp();
        config.akas[1] = AkaEntry{NodeAddress{1, 105, 42, 0}, 0};
        config.akas[2] = AkaEntry{NodeAddress{2, 280, 1, 5}, 27001};  // as a point of our own node
        config.mailOptions = MAIL_CHECK_PKT_DEST;
        // Two senders for the password cases: one whose record has a password that is not to be
        // enforced, and one whose record has none.
        testNodes.push_back(testNode({2, 280, 6, 0}, "OTHER", NODE_IGNORE_PASSWORD));
        testNodes.push_back(testNode({2, 280, 7, 0}, ""));
    }

    std::string write(const std::string& bytes, const std::string& name = "TEST.PKT") {
        dir.write(name, bytes);
        return dir.file(name);
    }

    // Opens the packet and reads every message; the results of each read.
    std::vector<PacketMessage> readAll(const std::string& bytes, int expectedOpen = PACKET_OK) {
        // The checks are EXPECT and not ASSERT because an ASSERT cannot be used in a function that
        // returns a value.
        std::vector<PacketMessage> read;
        EXPECT_EQ(openInboundPacket(write(bytes), 0), expectedOpen);
        if (expectedOpen != PACKET_OK) return read;
        while (readPackedMessage(message) == 0) read.push_back(seen());
        closeInboundPacket();
        return read;
    }

    // Copies the message out of the buffer, which the next read fills again; the strings of the
    // result stay valid after that.
    PacketMessage seen() const {
        PacketMessage m;
        m.originNode = message.origin.node;
        m.destinationNode = message.destination.node;
        m.originNet = message.origin.net;
        m.destinationNet = message.destination.net;
        m.attribute = message.attribute;
        m.cost = message.cost;
        m.date = fieldText(message.dateText);
        m.to = fieldText(message.to);
        m.from = fieldText(message.from);
        m.subject = fieldText(message.subject);
        m.text = message.text.view();
        return m;
    }

    // The size of this buffer sets readerTextLimit, and the test of over-long texts relies on 100
    // KB not fitting.
    MessageBuffer message{64 * 1024};
};

void expectSameMessage(const PacketMessage& got, const PacketMessage& want) {
    EXPECT_EQ(got.originNode, want.originNode);
    EXPECT_EQ(got.destinationNode, want.destinationNode);
    EXPECT_EQ(got.originNet, want.originNet);
    EXPECT_EQ(got.destinationNet, want.destinationNet);
    EXPECT_EQ(got.attribute, want.attribute);
    EXPECT_EQ(got.cost, want.cost);
    EXPECT_EQ(got.date, want.date);
    EXPECT_EQ(got.to, want.to);
    EXPECT_EQ(got.from, want.from);
    EXPECT_EQ(got.subject, want.subject);
    EXPECT_EQ(got.text, want.text);
}

// The serial number goes into both subject and text, so a lost, repeated or swapped message shows
// up in the comparison. The date stays at the builder's default.
PacketMessage sampleMessage(std::uint16_t serial) {
    PacketMessage m;
    m.originNode = 5;
    m.destinationNode = 1;
    m.originNet = 280;
    m.destinationNet = 280;
    m.attribute = MSG_PRIVATE | MSG_LOCAL;
    m.cost = 7;
    m.to = "Ann Addressee";
    m.from = "Joe Sender";
    m.subject = "Subject " + std::to_string(serial);
    m.text = "AREA:TEST\r\x01MSGID: 2:280/5 " + std::to_string(serial) + "\rLine one\rLine two\r";
    return m;
}

// The expected addresses are separate from those given to the builder because a header may carry
// less than the full address.
struct TypeCase {
    const char* name;
    PacketKind kind;
    NodeAddress origin;
    NodeAddress destination;
    std::uint16_t typeWord;
    NodeAddress expectedOrigin;
    NodeAddress expectedDestination;
};

// A plain type 2 header yields no zone, so 2:280/5 comes back with zone 0; the other two kinds
// return zone and point as written.
const TypeCase TYPE_CASES[] = {
    {"type2", PacketKind::Type2, {2, 280, 5, 0}, {2, 280, 1, 0}, 0, {0, 280, 5, 0}, {0, 280, 1, 0}},
    {"type2plus", PacketKind::Type2Plus, {2, 280, 5, 0}, {2, 280, 1, 0}, 1, {2, 280, 5, 0}, {2, 280, 1, 0}},
    {"type2plus_points", PacketKind::Type2Plus, {2, 280, 5, 3}, {2, 280, 1, 4}, 1, {2, 280, 5, 3}, {2, 280, 1, 4}},
    {"type22", PacketKind::Type22, {2, 280, 5, 3}, {2, 280, 1, 0}, 0xFFFF, {2, 280, 5, 3}, {2, 280, 1, 0}},
};

class PacketTypeTest : public PacketReaderTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(PacketTypeTest, ReadsHeaderAndMessagesFieldByField) {
    const TypeCase& c = GetParam();
    // Two cases send from the point 2:280/5.3, and the node lookup tells a point from its node.
    // For type 2 the zone is 0, so the lookup goes by net, node and point.
    testNodes.push_back(testNode({2, 280, 5, 3}, "SECRET"));
    const PacketMessage first = sampleMessage(1), second = sampleMessage(2);
    PacketBuilder packet(c.kind, c.origin, c.destination);
    // Lower case on purpose: the records hold SECRET, and the match must not depend on case.
    packet.password("secret").message(first).message(second);
    // The low byte is given first, then the high byte: 0x34 and 0x12 are read back as 0x1234.
    if (c.kind == PacketKind::Type2Plus) packet.product(0x34, 0x12).revision(2, 57);

    std::vector<PacketMessage> read = readAll(packet.bytes());
    ASSERT_EQ(read.size(), 2u);
    expectSameMessage(read[0], first);
    expectSameMessage(read[1], second);
    // readAll reads into the shared buffer, so these are the date fields of the last message,
    // still there after the final read that found no more.
    EXPECT_EQ(message.year, 1996);
    EXPECT_EQ(message.month, 1);
    EXPECT_EQ(message.day, 7);
    EXPECT_EQ(message.hour, 10);

    const InboundPacketInfo& info = inboundPacketInfo;
    EXPECT_EQ(info.origin, c.expectedOrigin);
    EXPECT_EQ(info.destination, c.expectedDestination);
    EXPECT_EQ(info.typeWord, c.typeWord);
    EXPECT_EQ(info.destinationAka, 0);
    EXPECT_EQ(info.passwordState, PASSWORD_MATCHED);
    // The packet has about 290 bytes, and (290 + 512) / 1024 is 0: a small packet counts as 1 KB,
    // not as none.
    EXPECT_EQ(info.sizeKb, 1);
    if (c.kind == PacketKind::Type2Plus) {
        EXPECT_EQ(info.productCode, 0x1234);
        EXPECT_EQ(info.revisionMajor, 2);
        EXPECT_EQ(info.revisionMinor, 57);
    } else {
        EXPECT_EQ(info.productCode, 0xFE);
    }
    EXPECT_TRUE(log.entries.empty()) << testing::PrintToString(log.texts());
}

INSTANTIATE_TEST_SUITE_P(Types, PacketTypeTest, ::testing::ValuesIn(TYPE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PacketReaderTest, FileStampAndSizeOfThePacket) {
    // 58 bytes of header, 2000 of filling and 2 of end marker make the 2060 bytes used below.
    std::string path = write(PacketBuilder(PacketKind::Type2Plus, LINK, OWN).password("SECRET").raw(std::string(2000, 'x')).bytes());
    // The month counts from 0 here but from 1 in the packet's information, so 4 becomes 5. The odd
    // second 15 comes back as 14, because the time is kept in steps of two seconds.
    const std::uint32_t stamp = platform::makeWallTime({.year = 2001, .month = 4, .day = 9, .hour = 13, .minute = 14, .second = 15});
    ASSERT_TRUE(platform::setFileTime(path, stamp));
    ASSERT_EQ(openInboundPacket(path, 0), PACKET_OK);
    const InboundPacketInfo& info = inboundPacketInfo;
    EXPECT_EQ(info.sizeKb, 2);  // (2060 + 512) / 1024
    EXPECT_EQ(info.year, 2001);
    EXPECT_EQ(info.month, 5);
    EXPECT_EQ(info.day, 9);
    EXPECT_EQ(info.hour, 13);
    EXPECT_EQ(info.minute, 14);
    EXPECT_EQ(info.second, 14);
    // The filling contains no message marker, so the reader runs through it to the end and reports
    // that there is no message.
    EXPECT_EQ(readPackedMessage(message), 1);
}

TEST_F(PacketReaderTest, SenderNodeGetsItsLastReceivedTime) {
    // The lookup returns a reference into testNodes, so what the reader writes to the sender's
    // record can be seen here. The old value must be replaced although the packet contains no
    // message.
    testNodes[0].lastReceived = 12345;
    ASSERT_EQ(readAll(PacketBuilder(PacketKind::Type2Plus, LINK, OWN).password("SECRET").bytes()).size(), 0u);
    EXPECT_EQ(testNodes[0].lastReceived, runStartTime());
}

TEST_F(PacketReaderTest, HeaderOnlyPacketIsValidAndEmpty) {
    // header() gives the 58 bytes without the end marker; the end of the file has to serve as the
    // end of the packet.
    std::string header = PacketBuilder(PacketKind::Type2Plus, LINK, OWN).password("SECRET").header();
    EXPECT_TRUE(readAll(header).empty());
}

TEST_F(PacketReaderTest, PacketShorterThanItsHeaderBecomesErr) {
    std::string header = PacketBuilder(PacketKind::Type2Plus, LINK, OWN).header();
    // 57 bytes are one short of a header, the longest file that still counts as bad. The content
    // must survive the renaming unchanged.
    std::string path = write(header.substr(0, 57), "0000ABCD.PKT");
    EXPECT_EQ(openInboundPacket(path, 0), PACKET_BAD);
    EXPECT_FALSE(platform::fileExists(path));
    EXPECT_EQ(dir.read("0000ABCD.ERR"), header.substr(0, 57));
}

TEST_F(PacketReaderTest, MissingPacketIsNotRenamed) {
    // The result is the same as for a damaged packet, but there is no file to set aside, so no
    // .ERR may appear.
    EXPECT_EQ(openInboundPacket(dir.file("NOTHERE.PKT"), 0), PACKET_BAD);
    EXPECT_FALSE(platform::fileExists(dir.file("NOTHERE.ERR")));
}

// When the name is taken, the last letter of the extension gives way to a digit that counts up:
// ERR and ER0 exist here, so the packet becomes ER1.
TEST_F(PacketReaderTest, QuarantineNeverReplacesAnEarlierFile) {
    dir.write("0000ABCD.ERR", "first");
    dir.write("0000ABCD.ER0", "second");
    std::string path = write("short", "0000ABCD.PKT");
    EXPECT_EQ(openInboundPacket(path, 0), PACKET_BAD);
    EXPECT_EQ(dir.read("0000ABCD.ERR"), "first");
    EXPECT_EQ(dir.read("0000ABCD.ER0"), "second");
    EXPECT_EQ(dir.read("0000ABCD.ER1"), "short");
}

TEST_F(PacketReaderTest, PacketForAnotherNodeBecomesDst) {
    std::string path = write(PacketBuilder(PacketKind::Type2Plus, LINK, {2, 280, 9, 0}).password("SECRET").bytes(),
                             "0000ABCD.PKT");
    EXPECT_EQ(openInboundPacket(path, 0), PACKET_NOT_FOR_US);
    EXPECT_TRUE(platform::fileExists(dir.file("0000ABCD.DST")));
    EXPECT_FALSE(platform::fileExists(path));
}

TEST_F(PacketReaderTest, DestinationUncheckedWithoutTheOptionOrOnTheLocalPass) {
    const std::string bytes = PacketBuilder(PacketKind::Type2Plus, LINK, {2, 280, 9, 0}).password("SECRET").bytes();
    // Each opening lifts the check in one way: first by the local pass with the option still set,
    // then by clearing the option with an ordinary pass. The destination 2:280/9 is none of our
    // AKAs, and destinationAka falls back to 0.
    EXPECT_EQ(openInboundPacket(write(bytes), 1), PACKET_OK);
    EXPECT_EQ(inboundPacketInfo.destinationAka, 0);
    config.mailOptions = 0;
    EXPECT_EQ(openInboundPacket(write(bytes), 0), PACKET_OK);
}

// aka is the index of the entry in config.akas that must be chosen, afterConversion the
// destination once a fakenet address has been turned into a point address. Both count only when
// result is PACKET_OK.
struct DestinationCase {
    const char* name;
    PacketKind kind;
    NodeAddress destination;
    int result;
    std::uint16_t aka;
    NodeAddress afterConversion;
};

// AKA 2 is 2:280/1.5 with fakenet 27001, so 2:27001/5 means that point and becomes 2:280/1.5,
// while 2:27001/6 fits no AKA. Written directly, 2:280/1.5 is taken by AKA 0, since the point does
// not prevent a match and AKA 0 comes first. A wrong zone is refused except in type 2, whose
// header yields zone 0.
const DestinationCase DESTINATION_CASES[] = {
    {"second_aka", PacketKind::Type2Plus, {1, 105, 42, 0}, PACKET_OK, 1, {1, 105, 42, 0}},
    {"point_of_own_node", PacketKind::Type2Plus, {2, 280, 1, 5}, PACKET_OK, 0, {2, 280, 1, 5}},
    {"fakenet_of_own_point_2plus", PacketKind::Type2Plus, {2, 27001, 5, 0}, PACKET_OK, 2, {2, 280, 1, 5}},
    {"fakenet_of_own_point_type2", PacketKind::Type2, {0, 27001, 5, 0}, PACKET_OK, 2, {2, 280, 1, 5}},
    {"fakenet_of_other_point", PacketKind::Type2Plus, {2, 27001, 6, 0}, PACKET_NOT_FOR_US, 0, {}},
    {"other_zone_2plus", PacketKind::Type2Plus, {3, 280, 1, 0}, PACKET_NOT_FOR_US, 0, {}},
    {"other_zone_type2", PacketKind::Type2, {3, 280, 1, 0}, PACKET_OK, 0, {0, 280, 1, 0}},
    {"point_22", PacketKind::Type22, {2, 280, 1, 5}, PACKET_OK, 0, {2, 280, 1, 5}},
    {"other_zone_22", PacketKind::Type22, {3, 280, 1, 0}, PACKET_NOT_FOR_US, 0, {}},
};

class PacketDestinationTest : public PacketReaderTest, public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(PacketDestinationTest, MatchesOwnAkas) {
    const DestinationCase& c = GetParam();
    EXPECT_EQ(openInboundPacket(write(PacketBuilder(c.kind, LINK, c.destination).password("SECRET").bytes()), 0),
              c.result);
    if (c.result != PACKET_OK) return;
    EXPECT_EQ(inboundPacketInfo.destinationAka, c.aka);
    EXPECT_EQ(inboundPacketInfo.destination, c.afterConversion);
}

INSTANTIATE_TEST_SUITE_P(Destinations, PacketDestinationTest, ::testing::ValuesIn(DESTINATION_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// sent is the password in the packet, state the expected passwordState, and logged the single
// expected log line, or nullptr when nothing may be logged.
struct PasswordCase {
    const char* name;
    NodeAddress origin;
    const char* sent;
    int localPass;
    int result;
    std::uint16_t state;
    const char* logged;
};

// A refused password leaves the state at PASSWORD_UNCHECKED, or at PASSWORD_NONE if none was sent.
// The sender 1:280/5 passes without one: its zone is not 0 and differs from that of 2:280/5, so
// the lookup gives the default record. A password that the record does not ask for is logged but
// accepted. Log lines show the password in upper case, so "guess" appears as GUESS.
const PasswordCase PASSWORD_CASES[] = {
    {"matching", {2, 280, 5, 0}, "SECRET", 0, PACKET_OK, PASSWORD_MATCHED, nullptr},
    {"lower_case_matches", {2, 280, 5, 0}, "secret", 0, PACKET_OK, PASSWORD_MATCHED, nullptr},
    {"wrong", {2, 280, 5, 0}, "guess", 0, PACKET_PASSWORD, PASSWORD_UNCHECKED,
     "Wrong packet password \"GUESS\" from node 2:280/5"},
    {"missing", {2, 280, 5, 0}, "", 0, PACKET_PASSWORD, PASSWORD_NONE, "Wrong packet password \"\" from node 2:280/5"},
    {"same_node_other_zone", {1, 280, 5, 0}, "", 0, PACKET_OK, PASSWORD_NONE, nullptr},
    {"ignored", {2, 280, 6, 0}, "anything", 0, PACKET_OK, PASSWORD_UNCHECKED, nullptr},
    {"local_pass", {2, 280, 5, 0}, "guess", 1, PACKET_OK, PASSWORD_UNCHECKED, nullptr},
    {"unexpected", {2, 280, 7, 0}, "surprise", 0, PACKET_OK, PASSWORD_UNCHECKED,
     "Unexpected packet password \"SURPRISE\" from node 2:280/7"},
    {"eight_characters", {2, 280, 8, 0}, "ABCDEFGH", 0, PACKET_OK, PASSWORD_MATCHED, nullptr},
};

class PacketPasswordTest : public PacketReaderTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PacketPasswordTest, ChecksThePasswordOfTheSender) {
    const PasswordCase& c = GetParam();
    // Eight characters fill the password field of the packet header completely, leaving no room
    // for a closing NUL, so the comparison must stop at the field's length.
    testNodes.push_back(testNode({2, 280, 8, 0}, "ABCDEFGH"));
    std::string path = write(PacketBuilder(PacketKind::Type2Plus, c.origin, OWN).password(c.sent).bytes(), "0000ABCD.PKT");
    EXPECT_EQ(openInboundPacket(path, c.localPass), c.result);
    EXPECT_EQ(inboundPacketInfo.passwordState, c.state);
    // Only a refused password may move the packet to .SEC; in the accepted cases no such file may
    // appear.
    EXPECT_EQ(platform::fileExists(dir.file("0000ABCD.SEC")), c.result == PACKET_PASSWORD);
    if (c.logged) {
        ASSERT_EQ(log.entries.size(), 1u) << testing::PrintToString(log.texts());
        EXPECT_EQ(log.entries[0].text, c.logged);
        // The line about an unexpected password has a level of its own because the packet is still
        // accepted; a refusal is logged at LOG_ALWAYS.
        EXPECT_EQ(log.entries[0].level, c.result == PACKET_OK ? LOG_UNEXPECTED_PWD : LOG_ALWAYS);
    } else {
        EXPECT_TRUE(log.entries.empty()) << testing::PrintToString(log.texts());
    }
    // The log may quote what the sender supplied, but not the password we hold for the node.
    for (const LogCapture::Entry& entry : log.entries) EXPECT_EQ(entry.text.find("SECRET"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Passwords, PacketPasswordTest, ::testing::ValuesIn(PASSWORD_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PacketReaderTest, ForcedTwoPlusProductWithoutCapabilityWord) {
    // FrontDoor: type 2+ offsets without a valid capability word; zones only
    // at the older place.
    PacketBuilder packet(PacketKind::Type2, {2, 280, 5, 0}, OWN);
    // Without the swapped copy at 40 the word at 44 does not count, and typeWord stays 0. The
    // product code 0x0C alone must then select the 2+ layout; read as plain type 2, the addresses
    // would come out with zone 0.
    packet.password("SECRET").product(0x0C).wordAt(44, 0x0001);  // no byte-swapped copy at 40
    ASSERT_EQ(openInboundPacket(write(packet.bytes()), 0), PACKET_OK);
    EXPECT_EQ(inboundPacketInfo.typeWord, 0);
    EXPECT_EQ(inboundPacketInfo.productCode, 0x0C);
    EXPECT_EQ(inboundPacketInfo.origin, (NodeAddress{2, 280, 5, 0}));
    EXPECT_EQ(inboundPacketInfo.destination, OWN);
    EXPECT_EQ(productName(inboundPacketInfo.productCode), "FrontDoor");
}

TEST_F(PacketReaderTest, PointOriginWithAuxNet) {
    testNodes.push_back(testNode({2, 280, 5, 3}, "PT"));
    PacketBuilder packet(PacketKind::Type2Plus, {2, 280, 5, 3}, OWN);
    // A packet from a point may have 0xFFFF in the origin net at offset 20 and the real net at
    // offset 38. The reader has to put 280 back, or the origin would be 2:65535/5.3.
    packet.password("PT").wordAt(20, 0xFFFF).wordAt(38, 280);
    ASSERT_EQ(openInboundPacket(write(packet.bytes()), 0), PACKET_OK);
    EXPECT_EQ(inboundPacketInfo.origin, (NodeAddress{2, 280, 5, 3}));
}

TEST_F(PacketReaderTest, ProductNames) {
    EXPECT_EQ(productName(0x1A), "D'Bridge");
    EXPECT_EQ(productName(0x3F), "TosScan");
    EXPECT_EQ(productName(0x45), "XRS");
    // A code without a known name is shown as at least four upper-case hexadecimal digits.
    EXPECT_EQ(productName(0xFE), "Program id 00FE");
    EXPECT_EQ(productName(0x120C), "Program id 120C");
}

// length is the expected return value of readPacketDateText; at -1 the remaining fields are not
// compared.
struct DateCase {
    const char* text;
    int length;  // -1: garbage
    std::uint16_t year, month, day, hour, minute, second;
};

// The length leaves out the four characters of a weekday: "Thu 07 Jan 00 10:00" has 19 and gives
// 15. Years below 1900 are counted from 1900, with 00 meaning 2000, so 150 becomes 2050; outside
// 1980 to 2099 the result is 1980. A bad day or month becomes 1, a bad hour or minute 0, each on
// its own: "32-13-96 25:61:00" keeps its year 1996. Numbers too long for an integer must be
// treated as bad values as well.
const DateCase DATE_CASES[] = {
    {"07 Jan 00  10:00:00", 19, 2000, 1, 7, 10, 0, 0},
    {"Thu 07 Jan 00 10:00", 15, 2000, 1, 7, 10, 0, 0},
    {"Thu  7 Dec 95 23:59:58", 18, 1995, 12, 7, 23, 59, 58},
    {"32-13-96 25:61:00", 17, 1996, 1, 1, 0, 0, 0},
    {"07 jan 150 10:00:00", 19, 2050, 1, 7, 10, 0, 0},
    {"07 Jan 1979 10:00:00", 20, 1980, 1, 7, 10, 0, 0},
    {"07 Jan 2150 10:00:00", 20, 1980, 1, 7, 10, 0, 0},
    {"07 Sep 99  10:00:00", 19, 1999, 9, 7, 10, 0, 0},
    {"07 Xyz 99  10:00:00", 19, 1999, 1, 7, 10, 0, 0},
    {"no date at all here", 15, 1980, 1, 1, 0, 0, 0},
    {"07 Jan 00 10:0", -1, 0, 0, 0, 0, 0, 0},
    {"9999999999999999999", 19, 1980, 1, 1, 0, 0, 0},
    {"99999999999999999999-07-96 10:00:00", 35, 1996, 7, 1, 10, 0, 0},
};

TEST_F(PacketReaderTest, DateTextsAreReadAndRepaired) {
    for (const DateCase& c : DATE_CASES) {
        // Cleared each time, so that a field the reader failed to set cannot pass with the value
        // of the case before.
        message.clear();
        EXPECT_EQ(readPacketDateText(c.text, message), c.length) << c.text;
        if (c.length < 0) continue;
        EXPECT_EQ(message.year, c.year) << c.text;
        EXPECT_EQ(message.month, c.month) << c.text;
        EXPECT_EQ(message.day, c.day) << c.text;
        EXPECT_EQ(message.hour, c.hour) << c.text;
        EXPECT_EQ(message.minute, c.minute) << c.text;
        EXPECT_EQ(message.second, c.second) << c.text;
    }
    // Only the two texts without any usable part are reported on the screen; dates with single bad
    // fields are repaired silently.
    ASSERT_EQ(screen.finished.size(), 2u);
    EXPECT_EQ(screen.finished[0], " Error in date: no date at all here");
    EXPECT_EQ(screen.finished[1], " Error in date: 9999999999999999999");
}

// Dates in the usual form and around it: each must come out of the reader
// exactly as the general scanner reads it (length and every field).
std::vector<std::string> datesAroundTheUsualForm() {
    using namespace std::string_literals;
    // The first entries have the usual 19-character form, the later ones mostly depart from it in
    // a single place: a blank more or less, another separator, a sign, a letter among the digits.
    // The s suffix keeps NUL characters inside a string, where a plain literal would end at the
    // first one.
    std::vector<std::string> dates = {
        "07 Jan 96  10:00:00", "31 Dec 99  23:59:59", "00 Feb 00  00:00:00", "99 Mar 79  99:99:99",
        "32 Apr 80  24:60:60", "01 apr 80  12:34:56", "15 mAY 01  01:02:03", "07 Jan 1996 10:00:00",
        " 7 Jan 96  10:00:00", "7 Jan 96  10:00:00", "07 Jan 96 10:00:00", "07 Jan 96   10:00:00",
        "07  Jan 96 10:00:00", "07 Jan 96  10:00", "07 Jan 96  10:00:0", "07 Jan 96  10:0",
        "Thu 07 Jan 96 10:00", "Mon  7 Jan 96 10:00", "mon 07 jan 96 10:00", "07 Jan 1996  10:00",
        "07 Xyz 96  10:00:00", "07 NFE 96  10:00:00", "07 Ja  96  10:00:00", "07 JanX96  10:00:00",
        "07 Jan 96  10-00-00", "07-01-96 10:00:00", "07\tJan 96  10:00:00", "07 Jan 96 \t10:00:00",
        "+7 Jan 96  10:00:00", "07 Jan -6  10:00:00", "ab Jan 96  10:00:00", "07 Jan 96  1a:00:00",
        "07 Jan 9:  10:00:00", "07 Jan 96  10:/0:00", "07 Jan 96  10:00:00 ", "07 Jan 96  10:00:00Z",
        "07 Jan 96", "", "07 Jan 96\0 10:00:00"s,
        "07 J\0n 96  10:00:00"s, "07 Jan 96  10:00:\0\0"s, "\0\0 Jan 96  10:00:00"s};
    for (const char* month : {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}) {
        // Each month is tried as usual, in capitals, and as a wrong name with the right first
        // letter, in case only that letter is looked at.
        for (std::string name : {std::string(month), upperCase(month), std::string(1, month[0]) + "XX"}) {
            dates.push_back("28 " + name + " 04  18:30:45");
            // Setting bit 0x20 turns a capital into its small letter: JAN becomes JaN and JXX
            // becomes JxX, while Jan stays as it is.
            name[1] = static_cast<char>(name[1] | 0x20);
            dates.push_back("01 " + name + " 81  00:00:01");
        }
    }
    return dates;
}

// The six fields in one tuple let a single comparison cover them all.
auto dateFields(const MessageBuffer& m) { return std::tuple(m.year, m.month, m.day, m.hour, m.minute, m.second); }

TEST_F(PacketReaderTest, UsualDatesReadAsTheScannerReadsThem) {
    MessageBuffer scanned{1024};
    for (const std::string& date : datesAroundTheUsualForm()) {
        message.clear();
        // Both buffers start out equal; otherwise a text that leaves fields unset would be
        // compared on leftovers of the previous date.
        scanned.clear();
        const std::string shown = "\"" + date + "\"";
        EXPECT_EQ(readPacketDateText(date, message), scanPacketDateText(date, scanned)) << shown;
        EXPECT_EQ(dateFields(message), dateFields(scanned)) << shown;
    }
}

TEST_F(PacketReaderTest, PaddingByteAfterAShortDateIsSkipped) {
    PacketMessage shortDate = sampleMessage(1);
    shortDate.date = "Thu 07 Jan 00 10:00";
    std::string bytes = PacketBuilder(PacketKind::Type2Plus, LINK, OWN).password("SECRET").bytes();
    std::string body = packedMessage(shortDate);
    // A packed message starts with 14 bytes of fixed fields, then the date of 19 characters and
    // its NUL, so the padding lands at offset 34, where the addressee would begin. If it were not
    // skipped, it would become the first character of that name.
    body.insert(14 + shortDate.date.size() + 1, 1, '\x1F');  // padding after the date's NUL
    // Offset 58 is the end of the header, so the message goes in front of the packet's end marker.
    bytes.insert(58, body);
    std::vector<PacketMessage> read = readAll(bytes);
    ASSERT_EQ(read.size(), 1u);
    expectSameMessage(read[0], shortDate);
}

TEST_F(PacketReaderTest, DamagedMessagesAreSkippedOneLogLineEach) {
    PacketMessage brokenDate = sampleMessage(2);
    brokenDate.date = "07 Jan 00 10:0";  // 14 characters: too short for a date
    PacketMessage longName = sampleMessage(4);
    // Forty characters do not fit the addressee field, and the reader treats the whole message as
    // damaged instead of shortening the name.
    longName.to = std::string(40, 'N');
    std::string bytes = PacketBuilder(PacketKind::Type2Plus, LINK, OWN)
                            .password("SECRET")
                            .message(sampleMessage(1))
                            .raw(std::string("\x02\x00", 2))  // two stray bytes that look like a marker
                            .message(sampleMessage(3))
                            .message(brokenDate)
                            .raw("garbage without a marker")
                            .message(sampleMessage(5))
                            .message(longName)
                            .message(sampleMessage(6))
                            .bytes();
    std::vector<PacketMessage> read = readAll(bytes);
    ASSERT_EQ(read.size(), 4u);
    for (std::size_t i = 0; i < read.size(); ++i) expectSameMessage(read[i], sampleMessage(std::vector{1, 3, 5, 6}[i]));
    // There are four pieces of damage but three lines: the message with the broken date and the
    // garbage right behind it form one run, the stray marker and the over-long name one each.
    EXPECT_EQ(log.count("Skipping garbage in PKT file..."), 3u) << testing::PrintToString(log.texts());
    for (const LogCapture::Entry& entry : log.entries) EXPECT_EQ(entry.level, LOG_ALWAYS);
}

TEST_F(PacketReaderTest, ResynchronisationAcrossTheReadWindow) {
    // A message broken off inside its date, so that the failed attempt reads
    // the marker of the good message after it, at offsets around the end of
    // the first read window: the good message is never lost.
    const std::string broken = packedMessage(sampleMessage(8)).substr(0, 14) + "abc";
    const std::string header = PacketBuilder(PacketKind::Type2Plus, LINK, OWN).password("SECRET").header();
    // Moves the broken message in steps of 7 bytes from 120 before the end of the window to just
    // under 120 after it, so that the window ends inside the broken message, inside the good one
    // and outside both.
    for (std::size_t at = PACKET_READ_BUFFER_SIZE - 120; at < PACKET_READ_BUFFER_SIZE + 120; at += 7) {
        PacketMessage filler = sampleMessage(1);
        filler.text.clear();
        // With the text empty, the packed size is what the other fields need; the rest up to the
        // wanted offset is filled with text. The assertion on find below confirms that the broken
        // message starts there.
        filler.text = std::string(at - header.size() - packedMessage(filler).size(), 'f');
        std::string bytes = header + packedMessage(filler) + broken + packedMessage(sampleMessage(9));
        ASSERT_EQ(bytes.find(broken), at);
        log.entries.clear();
        std::vector<PacketMessage> read = readAll(bytes);
        // The filler and message 9 are the two expected messages. No end marker was appended, so
        // the packet ends with the file.
        ASSERT_EQ(read.size(), 2u) << at;
        expectSameMessage(read[1], sampleMessage(9));
        EXPECT_EQ(log.count("Skipping garbage in PKT file..."), 1u) << at;
    }
}

TEST_F(PacketReaderTest, OverLongTextIsCutAndTheNextMessageRead) {
    // The lines that must survive the cutting. The tear line "--- " placed before them in the
    // second case is not among them and may be lost.
    const std::string control = " * Origin: Far away (2:280/5)\rSEEN-BY: 280/1 5\r\x01PATH: 280/5\r";
    const std::string line = "A line of text that is repeated very many times.\r";
    struct Case {
        const char* name;
        std::string text;
        std::string expectedEnd;
    };
    const Case cases[] = {
        {"without control lines", std::string(100 * 1024, 'x'), ""},
        {"with control lines", "AREA:TEST\r" + [&] {
             std::string body;
             while (body.size() < 100 * 1024) body += line;
             return body;
         }() + "--- \r" + control, control},
    };
    for (const Case& c : cases) {
        PacketMessage huge = sampleMessage(1);
        huge.text = c.text;
        std::string bytes = PacketBuilder(PacketKind::Type2Plus, LINK, OWN)
                                .password("SECRET")
                                .message(huge)
                                .message(sampleMessage(2))
                                .bytes();
        std::vector<PacketMessage> read = readAll(bytes);
        ASSERT_EQ(read.size(), 2u) << c.name;
        const std::string& text = read[0].text;
        ASSERT_LT(text.size(), message.readerTextLimit()) << c.name;
        if (c.expectedEnd.empty()) {
            // With no control lines to rescue, the text is simply its first readerTextLimit() - 1
            // characters.
            EXPECT_EQ(text, c.text.substr(0, message.readerTextLimit() - 1)) << c.name;
        } else {
            // The beginning up to a whole line, then the control lines.
            ASSERT_GT(text.size(), c.expectedEnd.size());
            const std::string head = text.substr(0, text.size() - c.expectedEnd.size());
            EXPECT_EQ(text.substr(head.size()), c.expectedEnd) << c.name;
            EXPECT_EQ(head, c.text.substr(0, head.size())) << c.name;
            EXPECT_EQ(head.back(), '\r') << c.name;
            // A line has 49 characters with its CR, and only whole lines stay in front of the
            // control lines, so at most 48 characters of room may go unused. The bound fails if
            // the reader drops a line that would still have fitted.
            EXPECT_GT(head.size(), message.readerTextLimit() - line.size() - c.expectedEnd.size() - 1) << c.name;
        }
        // The part that was cut off must still be consumed from the packet, or reading would go on
        // in the middle of the long text.
        expectSameMessage(read[1], sampleMessage(2));
    }
    EXPECT_TRUE(log.entries.empty()) << testing::PrintToString(log.texts());
}

TEST_F(PacketReaderTest, TruncatedPacketEndsItsLastMessage) {
    std::string bytes =
        PacketBuilder(PacketKind::Type2Plus, LINK, OWN).password("SECRET").message(sampleMessage(1)).unterminated();
    std::string whole = bytes;
    bytes.resize(bytes.size() - 12);  // inside the text
    std::vector<PacketMessage> read = readAll(bytes);
    ASSERT_EQ(read.size(), 1u);
    // Of the 12 bytes removed one is the NUL that ends the text, so the text itself loses 11
    // characters.
    EXPECT_EQ(read[0].text, sampleMessage(1).text.substr(0, sampleMessage(1).text.size() - 11));

    // 58 bytes of header, 14 of fixed message fields and 20 for the date with its NUL leave two
    // characters of the addressee, "An". The fields after it are missing from the file and must
    // come out empty.
    whole.resize(58 + 14 + 20 + 2);  // inside the addressee
    read = readAll(whole);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].to, "An");
    EXPECT_EQ(read[0].text, "");
}

TEST_F(PacketReaderTest, NextOpenForgetsThePreviousPacket) {
    ASSERT_EQ(openInboundPacket(write(PacketBuilder(PacketKind::Type2Plus, LINK, OWN).password("SECRET").bytes()), 0),
              PACKET_OK);
    // The first packet is still open here, so the opening itself has to drop it. Even a failed one
    // must clear inboundPacketInfo, or the refused packet would seem to come from 2:280/5.
    EXPECT_EQ(openInboundPacket(write("tiny", "NEXT.PKT"), 0), PACKET_BAD);
    EXPECT_EQ(inboundPacketInfo.origin, NodeAddress{});
}

}  // namespace
