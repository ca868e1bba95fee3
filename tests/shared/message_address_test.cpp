/*
 * Checks how a netmail's addresses move between point form and fakenet form, and how zones are
 * read from its control lines. The fixture resets the shared config and gives each test a message
 * with 4096 bytes of text; a test sets origin, destination and text, calls one conversion and
 * compares all it may have changed. The conversions depend on the AKAs set up here, so the
 * expected addresses follow from those two entries. Small buffers of 8 and 16 bytes drive the
 * paths where a line cannot be added.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/config.h"
#include "shared/message_address.h"
#include "support/log_capture.h"

namespace {

class MessageAddress : public ::testing::Test {
protected:
    // The config outlives a test, so it is rebuilt whole before the AKAs are set. AKA 0 has
    // fakenet net 27001; AKA 1 has 0, which means it has none.
    void SetUp() override {
        config = ConfigRecord{};
        config.akas[0] = {{2, 280, 1, 0}, 27001};
        config.akas[1] = {{2, 280, 2, 0}, 0};
    }
    MessageBuffer message{4096};
};

TEST_F(MessageAddress, FakenetOriginBecomesAPointWithItsFmptLine) {
    message.origin = {2, 27001, 7, 0};
    message.destination = {2, 280, 1, 0};
    ASSERT_TRUE(message.text.assign("Hello\r"));
    EXPECT_TRUE(convertFakenetToPoints(message));
    EXPECT_EQ(message.origin, (NodeAddress{2, 280, 1, 7}));
    // The literal is split after \x01 because F is a hex digit: written as one, "\x01F" would be
    // read as a single escape.
    EXPECT_EQ(message.text.view(), "\x01" "FMPT 7\rHello\r");
}

// A point whose FMPT or TOPT line does not fit loses its point when the
// message is stored: the log says so.
TEST_F(MessageAddress, APointLineWithoutRoomIsLogged) {
    LogCapture log;
    MessageBuffer full(16);
    full.origin = {2, 27001, 3, 0};
    full.destination = {2, 27001, 7, 0};
    // 15 characters and the closing zero fill the 16 bytes, so not even one more character fits.
    ASSERT_TRUE(full.text.assign("Fifteen chars\r\r"));
    EXPECT_FALSE(convertFakenetToPoints(full));
    // The address is converted although its line was refused; text that has no room is left whole,
    // not cut.
    EXPECT_EQ(full.destination, (NodeAddress{2, 280, 1, 7}));
    EXPECT_EQ(full.text.view(), "Fifteen chars\r\r");
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"No room for the FMPT line of a netmail from 2:280/1.3",
                                                     "No room for the TOPT line of a netmail to 2:280/1.7"}));
}

TEST_F(MessageAddress, PointsBecomeFakenetNodesAndLoseTheirLines) {
    message.origin = {2, 280, 1, 0};
    message.destination = {2, 280, 2, 0};
    ASSERT_TRUE(message.text.assign("\x01" "FMPT 7\r\x01" "TOPT 3\rHi\r"));
    convertPointsToFakenet(message);
    EXPECT_EQ(message.origin, (NodeAddress{2, 27001, 7, 0}));
    // AKA 2:280/2 has no fakenet: the destination stays a point, its line stays.
    EXPECT_EQ(message.destination, (NodeAddress{2, 280, 2, 3}));
    EXPECT_EQ(message.text.view(), "\x01" "TOPT 3\rHi\r");
}

TEST_F(MessageAddress, ZonesComeFromMsgidAndIntl) {
    struct Case {
        const char* text;
        NodeAddress origin, destination;
        std::uint16_t originZone, destinationZone;
    };
    // An INTL line counts for the destination only if its net and node agree: 3:999/1 does not
    // name 280/1, so zone 3 is ignored and 2 results. A MSGID zone serves both ends when no INTL
    // is there, and a garbled MSGID counts as none.
    const Case cases[] = {
        {"\x01MSGID: 1:105/42 12345678\rHi\r", {0, 105, 42, 0}, {0, 280, 1, 0}, 1, 1},
        {"\x01INTL 2:280/1 1:105/42\rHi\r", {0, 105, 42, 0}, {0, 280, 1, 0}, 1, 2},
        {"\x01INTL 3:999/1 1:105/42\rHi\r", {0, 105, 42, 0}, {0, 280, 1, 0}, 1, 2},
        {"Hi\r", {0, 105, 42, 0}, {0, 280, 1, 0}, 2, 2},
        {"\x01MSGID: garbage\r\x01INTL 4:280/1\r", {0, 105, 42, 0}, {0, 280, 1, 0}, 2, 4},
    };
    for (const Case& c : cases) {
        message.origin = c.origin;
        message.destination = c.destination;
        ASSERT_TRUE(message.text.assign(c.text));
        resolveNetmailZones(message);
        EXPECT_EQ(message.origin.zone, c.originZone) << c.text;
        EXPECT_EQ(message.destination.zone, c.destinationZone) << c.text;
    }
}

TEST_F(MessageAddress, IntlLineIsAddedOnceAndOnlyWhenItFits) {
    message.origin = {1, 105, 42, 0};
    message.destination = {2, 280, 1, 0};
    ASSERT_TRUE(message.text.assign("Hi\r"));
    EXPECT_TRUE(addIntlKludge(message));
    // The second call finds the line already there and still reports success.
    EXPECT_TRUE(addIntlKludge(message));
    EXPECT_EQ(message.text.view(), "\x01INTL 2:280/1 1:105/42\rHi\r");

    MessageBuffer full(8);
    ASSERT_TRUE(full.text.assign("1234567"));
    EXPECT_FALSE(addIntlKludge(full));
    EXPECT_EQ(full.text.view(), "1234567");
}

TEST_F(MessageAddress, KludgeAddressIsReadOrLeftZero) {
    const char* text = "AREA:X\r\x01ZARVO SRC: 2:280/1.5\r\x01ZARVO DEST: junk\r";
    EXPECT_EQ(parseKludgeAddress(text, "\x01ZARVO SRC: "), (NodeAddress{2, 280, 1, 5}));
    // An address that cannot be parsed gives the same zero address as a missing line, so a caller
    // cannot tell the two apart.
    EXPECT_EQ(parseKludgeAddress(text, "\x01ZARVO DEST: "), NodeAddress{});
    EXPECT_EQ(parseKludgeAddress(text, "\x01NONE: "), NodeAddress{});
}

}  // namespace
