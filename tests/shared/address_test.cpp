/*
 * Checks how node addresses are written as text and read back, and how they are matched with the
 * own addresses in the global configuration. The lookups take no table as an argument, so their
 * tests use a fixture that swaps in an empty configuration and puts the old one back. Functions
 * that change an address in place also report success by their result, so those tests look at
 * both, and at the address staying as it was after a refusal. Where rules compete, tables of cases
 * show which one wins.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared/address.h"
#include "shared/config.h"

namespace {

NodeAddress address(std::uint16_t zone, std::uint16_t net, std::uint16_t node, std::uint16_t point = 0) {
    return NodeAddress{zone, net, node, point};
}

// The short form drops a zero zone and a zero point, the full form only the zone. A net or node of
// zero is still written, as in "1:0/0".
TEST(FormatNodeAddress, LeavesOutZoneAndPointWhenZero) {
    struct Case {
        NodeAddress address;
        const char* text;
        const char* full;
    };
    const Case cases[] = {
        {address(2, 280, 1), "2:280/1", "2:280/1.0"},
        {address(2, 280, 1, 5), "2:280/1.5", "2:280/1.5"},
        {address(0, 280, 1, 3), "280/1.3", "280/1.3"},
        {address(0, 280, 1), "280/1", "280/1.0"},
        {address(1, 0, 0), "1:0/0", "1:0/0.0"},
        {address(65535, 65535, 65535, 65535), "65535:65535/65535.65535", "65535:65535/65535.65535"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatNodeAddress(c.address), c.text);
        EXPECT_EQ(formatNodeAddressFull(c.address), c.full);
    }
}

// Reading at the start of a text (kludge lines, command words) and reading a
// whole text (a typed or configured address) differ only in what may follow.
TEST(ReadNodeAddress, AcceptsOnlyCompleteNumbersInRange) {
    // Long enough to overflow an integer of any usual size, so the reader has to notice the range
    // instead of letting the value wrap round to something valid.
    const std::string longDigits(1000, '9');
    struct Case {
        std::string text;
        std::size_t length;  // 0 = refused
        NodeAddress address;
        bool wholeText;      // accepted by parseNodeAddressText
    };
    // The length counts the blanks in front but not those behind: " \t2:280/1 " gives 2 + 7 = 9. A
    // dot without digits is left unread and the address before it stands, while a point above
    // 65535 refuses the whole address.
    const Case cases[] = {
        {"2:280/1", 7, address(2, 280, 1), true},
        {"2:280/1.5", 9, address(2, 280, 1, 5), true},
        {"2:280/1.0", 9, address(2, 280, 1), true},
        {"0:280/1", 7, address(0, 280, 1), true},
        {"00002:0280/01", 13, address(2, 280, 1), true},               // leading zeros are harmless
        {"65535:65535/65535.65535", 23, address(65535, 65535, 65535, 65535), true},
        {" \t2:280/1 ", 9, address(2, 280, 1), true},                  // blanks around it
        {"1:105/42 1a2b3c4d", 8, address(1, 105, 42), false},          // an MSGID serial follows
        {"1:2/3@fidonet", 5, address(1, 2, 3), false},                 // a domain follows
        {"1:2/3.x", 5, address(1, 2, 3), false},                       // a dot without a point number
        {"1:2/3.", 5, address(1, 2, 3), false},
        {"1:2/3\r", 5, address(1, 2, 3), false},
        {"1:2", 0, {}, false},                                         // fewer than three numbers
        {"1:2/", 0, {}, false},
        {"1:/2", 0, {}, false},
        {"280/1", 0, {}, false},                                       // the zone is required
        {"", 0, {}, false},
        {"   ", 0, {}, false},
        {"99999:1/1", 0, {}, false},                                   // above 65535
        {"1:65536/1", 0, {}, false},
        {"1:1/1.65536", 0, {}, false},                                 // a point above 65535 too
        {"1:1/" + longDigits, 0, {}, false},
        {longDigits + ":1/1", 0, {}, false},
        {"1:1/1." + longDigits, 0, {}, false},
        {"-1:2/3", 0, {}, false},                                      // no signs
        {"+1:2/3", 0, {}, false},
        {"1 :2/3", 0, {}, false},                                      // no blanks inside
        {"1: 2/3", 0, {}, false},
        {"x1:2/3", 0, {}, false},
    };
    for (const Case& c : cases) {
        // Starts from an address that occurs in none of the cases, so a refused text that still
        // wrote part of its numbers is found out.
        NodeAddress read = address(9, 9, 9, 9);
        EXPECT_EQ(readNodeAddress(c.text, read), c.length) << c.text;
        EXPECT_EQ(read, c.length ? c.address : address(9, 9, 9, 9)) << c.text;
        // The whole-text reader allows blanks at the end but nothing else, not even a carriage
        // return.
        const std::optional<NodeAddress> whole = parseNodeAddressText(c.text);
        EXPECT_EQ(whole.has_value(), c.wholeText) << c.text;
        if (whole) {
            EXPECT_EQ(*whole, c.address) << c.text;
        }
    }
}

// The view ends in the middle of a number or before the point. Characters that follow in memory
// must not be read: five characters give node 3, although the buffer goes on with a 4.
TEST(ReadNodeAddress, StopsAtTheEndOfTheGivenText) {
    const char buffer[] = "1:2/34.56";
    NodeAddress read;
    EXPECT_EQ(readNodeAddress(std::string_view(buffer, 5), read), 5u);
    EXPECT_EQ(read, address(1, 2, 3));
    // Seven characters end with the dot. It has no digits after it within the view, so only six
    // count as read.
    EXPECT_EQ(readNodeAddress(std::string_view(buffer, 7), read), 6u);
    EXPECT_EQ(read, address(1, 2, 34));
    EXPECT_EQ(readNodeAddress(std::string_view(buffer, 3), read), 0u);
}

TEST(ParseNodeAddressText, ReadsBackWhatTheFormatsWrite) {
    const NodeAddress addresses[] = {address(2, 280, 1), address(2, 280, 1, 7), address(1, 0, 0),
                                     address(65535, 65535, 65535, 65535), address(3, 633, 100, 1)};
    for (const NodeAddress& a : addresses) {
        EXPECT_EQ(parseNodeAddressText(formatNodeAddress(a)), a) << formatNodeAddress(a);
        // The full form writes ".0" for a node, which must read back as point 0 and so as the same
        // address.
        EXPECT_EQ(parseNodeAddressText(formatNodeAddressFull(a)), a) << formatNodeAddressFull(a);
    }
    // Without a zone an address is "no address"; its text is for showing only.
    EXPECT_FALSE(parseNodeAddressText(formatNodeAddress(address(0, 280, 1, 3))));
}

// Tests of the own address table work on the run's configuration.
class OwnAddresses : public ::testing::Test {
protected:
    void SetUp() override {
        // The whole configuration is copied, so a test may change other fields as well, such as
        // the reserved bytes.
        saved_ = config;
        config = ConfigRecord{};
    }
    void TearDown() override { config = saved_; }

    static void setAka(int index, NodeAddress a, std::uint16_t fakenet = 0) {
        config.akas[index].address = a;
        config.akas[index].fakenet = fakenet;
    }

private:
    ConfigRecord saved_;
};

// Zone, net, node and point are two bytes each, and all of them have to match. Slot 2 is left
// empty on purpose.
TEST_F(OwnAddresses, FindAkaComparesAllEightBytes) {
    setAka(0, address(2, 280, 1));
    setAka(1, address(2, 280, 1, 5));
    setAka(3, address(5, 280, 2));
    EXPECT_EQ(findAka(address(2, 280, 1)), 0);
    EXPECT_EQ(findAka(address(2, 280, 1, 5)), 1);
    EXPECT_EQ(findAka(address(2, 280, 1, 6)), -1);
    // An empty slot equals the zero address, so looking for that address yields a place for a new
    // entry.
    EXPECT_EQ(findAka(NodeAddress{}), 2);  // the first free slot
    EXPECT_EQ(findAkaIgnoringZone(address(7, 280, 2)), 3);
    EXPECT_EQ(findAkaIgnoringZone(address(7, 280, 2, 1)), -1);
    EXPECT_EQ(findAkaIgnoringZone(address(0, 0, 0)), -1);  // free slots are not own addresses
}

TEST_F(OwnAddresses, PointsOfOwnNodes) {
    setAka(0, address(2, 280, 1));
    setAka(1, address(2, 280, 9, 3));
    // Zone, net and node must equal those of an own address that has no point, and the point asked
    // about must not be zero.
    EXPECT_TRUE(isPointOfOwnAka(address(2, 280, 1, 7)));
    EXPECT_FALSE(isPointOfOwnAka(address(2, 280, 1)));
    EXPECT_FALSE(isPointOfOwnAka(address(1, 280, 1, 7)));
    EXPECT_FALSE(isPointOfOwnAka(address(2, 280, 9, 4)));  // that AKA is a point itself
    // An undefined slot with stray net/node bytes owns nothing.
    config.akas[5].address.net = 7;
    EXPECT_FALSE(isPointOfOwnAka(address(0, 7, 0, 1)));
}

// The closest match wins over the order of the table: 2:280/2.5 takes entry 3, though entry 0
// already shares its net. Among equally close matches the first one wins, so 3:100/100 takes entry
// 1 and not 2.
TEST_F(OwnAddresses, SelectAkaWidensFromNodeToNetToZone) {
    setAka(0, address(2, 280, 1));
    setAka(1, address(3, 640, 5));
    setAka(2, address(3, 633, 7));
    setAka(3, address(2, 280, 2));
    struct Case {
        NodeAddress address;
        // Counts from 1, with 0 for no preference: 4 means entry 3. A value that leads to an empty
        // entry or outside the table is ignored and the normal search decides.
        int preferredPlusOne;
        int aka;
    };
    const Case cases[] = {
        {address(2, 280, 2, 5), 0, 3},    // zone:net/node
        {address(3, 633, 100), 0, 2},     // zone:net
        {address(3, 100, 100), 0, 1},     // zone
        {address(4, 1, 1), 0, 0},         // nothing: the main address
        {address(3, 633, 100), 1, 0},     // the node's "Use AKA"
        {address(3, 633, 100), 4, 3},
        {address(3, 633, 100), 5, 2},     // an undefined AKA is not used
        {address(3, 633, 100), 33, 2},    // beyond the table
        {address(3, 633, 100), -1, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(selectAka(c.address, c.preferredPlusOne), c.aka)
            << formatNodeAddress(c.address) << " preferred " << c.preferredPlusOne;
}

TEST_F(OwnAddresses, SelectAkaPicksTheZoneMatchOverTheMainAddress) {
    setAka(0, address(2, 280, 1), 27001);
    setAka(1, address(3, 640, 5));
    EXPECT_EQ(selectAka(address(3, 633, 100), 0), 1);
    // A valid preference is taken even when another entry has the matching zone.
    EXPECT_EQ(selectAka(address(3, 633, 100), 1), 0);
}

// The table has 32 entries, 0 to 31. An index outside must give an undefined, zeroed entry instead
// of reading the memory next to it.
TEST_F(OwnAddresses, IndexBeyondTheTableIsUndefined) {
    setAka(31, address(2, 280, 31));
    // Stray bytes after the table must not make a 33rd AKA.
    config.reserved46C0[0] = 2;
    config.reserved46C0[2] = 1;
    EXPECT_TRUE(isAkaDefined(31));
    EXPECT_FALSE(isAkaDefined(32));
    EXPECT_FALSE(isAkaDefined(-1));
    EXPECT_EQ(akaEntry(32).address, NodeAddress{});
    EXPECT_EQ(akaEntry(32).fakenet, 0);
    // A preference of 33 means entry 32. If the stray bytes counted as an address, it would be
    // chosen; the zone match at 31 has to win.
    EXPECT_EQ(selectAka(address(2, 1, 1), 33), 31);
}

// A point becomes a node in the private net of its own address, and back: 2:280/1.7 turns into
// 2:27001/7. The result is the index of the entry used, or -1 with the address unchanged.
TEST_F(OwnAddresses, FakenetConversionsBothWays) {
    setAka(0, address(2, 280, 1), 27001);
    setAka(1, address(2, 280, 2));

    NodeAddress a = address(1, 280, 1, 7);  // the zone is not compared
    EXPECT_EQ(pointToFakenet(a), 0);
    // The zone is taken from the own address, which is how the 1 became a 2.
    EXPECT_EQ(a, address(2, 27001, 7));
    EXPECT_EQ(fakenetToPoint(a), 0);
    EXPECT_EQ(a, address(2, 280, 1, 7));

    NodeAddress noFakenet = address(2, 280, 2, 5);
    // The matching entry has no fakenet, so there is no net to move the point to.
    EXPECT_EQ(pointToFakenet(noFakenet), -1);
    EXPECT_EQ(noFakenet, address(2, 280, 2, 5));

    NodeAddress node = address(2, 280, 1);
    EXPECT_EQ(pointToFakenet(node), -1);
    // An address that already has a point can't be a fakenet node, since the node number is what
    // becomes the point.
    NodeAddress point = address(2, 27001, 7, 1);
    EXPECT_EQ(fakenetToPoint(point), -1);
    EXPECT_EQ(point, address(2, 27001, 7, 1));
}

// A fakenet of 0 must not be compared as a number, or net 0 would match every entry without one,
// and an unresolved address would turn into a point of the main address.
TEST_F(OwnAddresses, FakenetZeroMeansNone) {
    setAka(0, address(2, 280, 1));
    NodeAddress unresolved{};
    EXPECT_EQ(fakenetToPoint(unresolved), -1);
    EXPECT_EQ(unresolved, NodeAddress{});
    NodeAddress netZero = address(2, 0, 5);
    EXPECT_EQ(fakenetToPoint(netZero), -1);
    EXPECT_EQ(netZero, address(2, 0, 5));
}

TEST_F(OwnAddresses, FakenetOfAnUndefinedAkaIsIgnored) {
    // The zone stays zero, which makes the entry undefined. The net, node and fakenet left in it
    // must not match in either direction.
    config.akas[4].fakenet = 27004;
    config.akas[4].address.net = 280;
    config.akas[4].address.node = 4;
    NodeAddress fake = address(2, 27004, 7);
    EXPECT_EQ(fakenetToPoint(fake), -1);
    NodeAddress point = address(2, 280, 4, 7);
    EXPECT_EQ(pointToFakenet(point), -1);
}

// Works out the two zones separately. INTL gives a zone if its net and node match that side;
// otherwise the MSGID's zone is used if it isn't zero, and then the main address's. With MSGID
// 3:105/42 and INTL "2:280/9 1:105/42", the origin gets 1 from INTL, while the destination doesn't
// match and gets 3.
TEST_F(OwnAddresses, NetmailZonesFromMsgIdAndIntl) {
    setAka(0, address(2, 280, 1));
    struct Case {
        const char* msgId;
        // The destination stands first and the origin second. An unreadable first word doesn't
        // keep the second from being used.
        const char* intl;
        std::uint16_t originZone;
        std::uint16_t destinationZone;
    };
    // The message goes from 105/42 to 280/1.
    const Case cases[] = {
        {"", "", 2, 2},                                       // the main address's zone
        {"1:105/42 1a2b3c4d\r", "", 1, 1},
        {"1:105/42.3@fidonet 1a2b3c4d", "", 1, 1},
        {"0:105/42 1a2b3c4d", "", 2, 2},                      // zone 0 tells nothing
        {"<1234@example.org> 1a2b", "", 2, 2},
        {"", "2:280/1 1:105/42\r", 1, 2},
        {"3:105/42 1", "2:280/1 1:105/42", 1, 2},             // INTL decides over MSGID
        {"3:105/42 1", "2:280/9 1:105/42", 1, 3},             // not our destination's net/node
        {"", "2:280/1 1:105/43", 2, 2},
        {"", "0:280/1 0:105/42", 2, 2},
        {"", "2:280/1\r1:105/42", 2, 2},                      // the origin is not on the next line
        {"", "garbage 1:105/42", 1, 2},
        {"", "2:280/1", 2, 2},
    };
    for (const Case& c : cases) {
        // Made anew for each case, because the call fills the zones in place.
        NodeAddress origin = address(0, 105, 42);
        NodeAddress destination = address(0, 280, 1);
        setNetmailZones(origin, destination, c.msgId, c.intl);
        EXPECT_EQ(origin, address(c.originZone, 105, 42)) << c.msgId << " | " << c.intl;
        EXPECT_EQ(destination, address(c.destinationZone, 280, 1)) << c.msgId << " | " << c.intl;
    }
}

// The line starts with the control byte 1 and ends with a carriage return. The points 5 and 3 are
// left out, and the destination is the first argument as well as the first address written.
TEST(IntlKludge, DestinationFirstWithoutPoints) {
    EXPECT_EQ(intlKludge(address(2, 280, 1, 5), address(1, 105, 42, 3)), "\x01INTL 2:280/1 1:105/42\r");
    EXPECT_EQ(intlKludge(address(65535, 65535, 65535), address(65535, 65535, 65535)),
              "\x01INTL 65535:65535/65535 65535:65535/65535\r");
}

}  // namespace
