// Binary conference lists: the bytes of a list sent in a bundle, when lists
// are due, lists received from uplinks replacing the stored one, and the
// refusal of lists that are not whole.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mailproc/conference_lists.h"
#include "mailproc/run_tables.h"
#include "platform/names.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/outbound_fixture.h"
#include "support/record_layout.h"
#include "tools/lib/record_fixtures.h"

namespace {

using namespace std::string_literals;

const NodeAddress UPLINK{2, 280, 5, 0};

// An entry: its length field, flags, a second flags word of 0, then texts.
std::string entryWithLength(std::uint16_t length, std::uint8_t flags, const std::string& texts) {
    // The length goes in low byte first, and the seven zeros bring the fixed part to 10 bytes. The
    // length is the caller's to choose, so a test can claim more or fewer bytes than the entry
    // really has.
    return std::string{static_cast<char>(length & 0xFF), static_cast<char>(length >> 8), static_cast<char>(flags),
                       0, 0, 0, 0, 0, 0, 0} +
           texts;
}

std::string entryBytes(std::uint8_t flags, const std::string& texts) {
    // The length counts the fixed part too: "ECHO1\0First\0\0" is 13 bytes of text, so its entry
    // says 23.
    return entryWithLength(static_cast<std::uint16_t>(10 + texts.size()), flags, texts);
}

// A list with the given origin text and raw entry bytes.
std::string listBytes(const std::string& origin, const std::string& entries, const char* signature = "BCL") {
    BclFile header{};
    // The + 1 copies the terminating NUL as well, so a three-letter signature fills four bytes.
    std::memcpy(header.signature, signature, std::strlen(signature) + 1);
    setFieldText(header.origin, origin);
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + entries;
}

// The s suffix keeps the NULs inside the texts; a plain literal turned into a string would end at
// the first one. The entries are 23 and 27 bytes long.
const std::string TWO_ENTRIES = entryBytes(8, "ECHO1\0First\0\0"s) + entryBytes(8, "ECHO2\0Second\0Bob\0"s);

// Each test starts with uplink 3 at 2:280/5, its areas file of the BCL type and a whole two-entry
// list stored as OLD.BCL. Tests change that slot or the files around it and look at what is left.
class ConferenceListTest : public OutboundFixture {
protected:
    void SetUp() override {
        OutboundFixture::SetUp();
        UplinkRecord& uplink = config.uplinks[3];
        uplink.address = UPLINK;
        uplink.areasFileType = UPLINK_LIST_BCL;
        setFieldText(uplink.areasFileName, "OLD.BCL");
        node.dir().write("OLD.BCL", listBytes("2:280/5", TWO_ENTRIES));
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT skips its own close, so the list is closed here
        // before the base fixture is taken down.
        closeBclFile();
        OutboundFixture::TearDown();
    }

    // The defaults describe an area that a node in GROUP_A is sent; a test names only what should
    // make an area differ.
    static AreaRecord area(const char* tag, const char* comment, std::uint16_t options = AREA_ACTIVE,
                           std::uint32_t groups = GROUP_A, std::uint16_t writeLevel = 0) {
        AreaRecord record = makeAreaRecord(tag);
        setFieldText(record.comment, comment);
        record.options = options;
        record.groups = groups;
        record.writeLevel = writeLevel;
        return record;
    }
    // The list inside the one bundle the stub archiver made.
    std::string sentList() const {
        std::vector<std::string> bundles = outboundNames();
        EXPECT_EQ(bundles.size(), 1u);
        // The list starts after the bundle's first four bytes. An ASSERT can't be used in a
        // function that returns a value, so a missing bundle gives an empty string instead of an
        // access to bundles[0].
        return bundles.empty() ? "" : node.dir().read("outbound/" + bundles[0]).substr(4);
    }
    std::string storedListName() const { return std::string(fieldText(config.uplinks[3].areasFileName)); }
};

TEST_F(ConferenceListTest, SendsTheAreasTheNodeMaySeeWithTheirBytes) {
    ASSERT_TRUE(writeAreaFile({area("A.B", "X"), area("LOCAL", "no", AREA_ACTIVE | AREA_LOCAL),
                               area("PRIVATE", "P", AREA_ACTIVE | AREA_PRIVATE, GROUP_A, 100),
                               area("PASSIVE", "no", 0), area("OTHER.GROUP", "no", AREA_ACTIVE, 0x2)}));
    NodeRecord& record = nodeTable[0];
    record.groups = GROUP_A;
    // PRIVATE needs level 100 and the node has 50, yet the area is listed: its flags are 11 where
    // A.B has 8. LOCAL, PASSIVE and OTHER.GROUP are left out altogether.
    record.writeLevel = 50;
    ASSERT_EQ(writeBclFile(OWN, NODE, record), 1) << testing::PrintToString(node.log.texts());
    EXPECT_EQ(packed().size(), 1u);
    EXPECT_TRUE(packed()[0].ends_with(".BCL")) << packed()[0];

    // The header is spelled out by offset rather than built from BclFile, so a change to the
    // struct's layout shows up as a difference. Bytes not set here must be zero.
    std::string header(350, '\0');
    header.replace(0, 3, "BCL");
    header.replace(4, 5, "Zarvo");
    header.replace(35, 7, "2:280/2");
    const std::uint32_t created = monday();
    std::memcpy(&header[86], &created, 4);
    header[90] = 1;
    const std::string expected = header + entryBytes(8, "A.B\0X\0\0"s) + entryBytes(11, "PRIVATE\0P\0\0"s);
    EXPECT_EQ(sentList(), expected);
}

TEST_F(ConferenceListTest, SendsListsWhoseIntervalHasPassed) {
    ASSERT_TRUE(writeAreaFile({area("A.B", "X")}));
    const std::uint32_t start = monday();
    NodeRecord early = zipNode({2, 280, 10, 0}), due = zipNode({2, 280, 11, 0}), never = zipNode({2, 280, 12, 0});
    early.autoBclDays = due.autoBclDays = 7;
    // One hour short of the seven days, so this list must wait; the next node is one second past
    // them.
    early.lastBcl = start - (6 * 86400 + 23 * 3600);
    due.lastBcl = start - (7 * 86400 + 1);
    // This node is given no interval here, so a lastBcl of 0 must not make it look long overdue.
    never.lastBcl = 0;
    nodeTable = {early, due, never};
    // The result tells of lists received, not sent: it is 0 although one list goes out.
    EXPECT_EQ(processBclFiles(), 0);
    ASSERT_EQ(packed().size(), 1u);
    // The name holds the net and node differences as 16-bit numbers: 280 - 280 is 0000, and 2 - 11
    // is -9, or FFF7.
    EXPECT_TRUE(packed()[0].starts_with("0000FFF7.MO0 ")) << packed()[0];  // 2:280/2 to 2:280/11
    EXPECT_EQ(valueOf(nodeTable[0].lastBcl), valueOf(early.lastBcl));
    EXPECT_EQ(valueOf(nodeTable[1].lastBcl), start);
    EXPECT_EQ(valueOf(nodeTable[2].lastBcl), 0u);
}

TEST_F(ConferenceListTest, AListNotHandedOnIsNotCountedAsSent) {
    ASSERT_TRUE(writeAreaFile({area("A.B", "X")}));
    stubs.make("packer", "exit 1");
    nodeTable[0].autoBclDays = 1;
    sendDueBclFiles();
    // Had the time been stored, the node would wait a whole interval for a list it never got.
    EXPECT_EQ(valueOf(nodeTable[0].lastBcl), 0u);
    EXPECT_TRUE(outboundNames().empty());
}

TEST_F(ConferenceListTest, AListFromTheUplinkReplacesTheStoredOne) {
    const std::string before = node.dir().read("ZARVO.CFG");
    node.dir().write("inbound/NEW.BCL", listBytes("2:280/5@fidonet", TWO_ENTRIES));
    EXPECT_EQ(processBclFiles(), 1);
    const std::string name = storedListName();
    EXPECT_NE(name, "OLD.BCL");
    EXPECT_TRUE(platform::wildcardMatch("????????.BCL", name)) << name;
    EXPECT_EQ(node.dir().read(name), listBytes("2:280/5@fidonet", TWO_ENTRIES));
    EXPECT_FALSE(platform::fileExists(node.dir().file("OLD.BCL")));
    EXPECT_FALSE(platform::fileExists(node.inbound() + "NEW.BCL"));
    EXPECT_TRUE(node.log.contains("New BCL file received from uplink 2:280/5"));

    // ZARVO.CFG names the list after the run; nothing else in it changes but
    // the serial floor.
    writeBackConfig();
    const std::string after = node.dir().read("ZARVO.CFG");
    // 34 is where areasFileName lies within an uplink record, written as a number to pin the
    // layout on disk.
    const std::size_t field = offsetof(ConfigRecord, uplinks) + 3 * sizeof(UplinkRecord) + 34;
    EXPECT_EQ(after.substr(field, name.size() + 1), name + '\0');
    // The two ranges that may change are copied back from the old file, so the comparison catches
    // a change in any other byte.
    std::string rest = after;
    for (auto [offset, size] : {std::pair{CONFIG_UPLINKS_OFFSET, CONFIG_UPLINKS_SIZE},
                                std::pair{CONFIG_SERIAL_FLOOR_OFFSET, sizeof config.runSerialFloor}})
        rest.replace(offset, size, before.substr(offset, size));
    EXPECT_EQ(rest, before);
}

TEST_F(ConferenceListTest, ListsThatAreNotWholeOrNotFromAnUplinkStay) {
    // The cut leaves the header, the whole first entry and 12 of the second's 27 bytes, so a check
    // of the first entry alone would accept it.
    const std::string truncated = listBytes("2:280/5", TWO_ENTRIES).substr(0, 350 + 23 + 12);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"truncated", truncated},
        {"entry length below the fixed part", listBytes("2:280/5", entryWithLength(5, 8, "A\0B\0\0"s))},
        {"entry longer than the file", listBytes("2:280/5", entryWithLength(60000, 8, "A\0B\0\0"s))},
        {"tag without its NUL", listBytes("2:280/5", entryWithLength(13, 8, "ABC"s))},
        {"bad signature", listBytes("2:280/5", TWO_ENTRIES, "BCX")},
        {"origin without a node", listBytes("2:280", TWO_ENTRIES)},
        {"short header", listBytes("2:280/5", "").substr(0, 349)},
        {"not an uplink", listBytes("2:280/6", TWO_ENTRIES)},
    };
    for (const Case& c : cases) {
        node.dir().write("inbound/LIST.BCL", c.bytes);
        EXPECT_EQ(receiveBclFile("LIST.BCL"), 0) << c.what;
        EXPECT_EQ(node.dir().read("inbound/LIST.BCL"), c.bytes) << c.what;
        EXPECT_EQ(storedListName(), "OLD.BCL") << c.what;
        EXPECT_EQ(node.dir().read("OLD.BCL"), listBytes("2:280/5", TWO_ENTRIES)) << c.what;
    }
    // Eight lists were refused but the message appears four times: not every refusal is reported
    // as damage.
    EXPECT_EQ(node.log.count("Damaged BCL file " + node.inbound() + "LIST.BCL"), 4u);

    // The same list from the same node is whole, but an uplink whose areas file is of another type
    // must not have it replaced.
    config.uplinks[3].areasFileType = UPLINK_LIST_NAME_DESCRIPTION;
    node.dir().write("inbound/LIST.BCL", listBytes("2:280/5", TWO_ENTRIES));
    EXPECT_EQ(processBclFiles(), 0);
    EXPECT_TRUE(platform::fileExists(node.inbound() + "LIST.BCL"));
}

TEST_F(ConferenceListTest, ReadsAnUplinksStoredListEntryByEntry) {
    ASSERT_EQ(openUplinkBcl(config.uplinks[3]), 1);
    std::string_view tag, description;
    ASSERT_EQ(readBclEntry(tag, description), 1);
    EXPECT_EQ(tag, "ECHO1");
    EXPECT_EQ(description, "First");
    ASSERT_EQ(readBclEntry(tag, description), 1);
    EXPECT_EQ(tag, "ECHO2");
    EXPECT_EQ(description, "Second");
    EXPECT_EQ(readBclEntry(tag, description), 0);
    closeBclFile();

    node.dir().write("OLD.BCL", listBytes("2:280/5", entryBytes(8, "ECHO1\0First\0\0"s) + entryWithLength(4, 8, "")));
    ASSERT_EQ(openUplinkBcl(config.uplinks[3]), 1);
    EXPECT_EQ(readBclEntry(tag, description), 1);
    // Damage gives the same 0 as the end of the list, here for a length of 4, below the fixed 10.
    // Only the log tells the two apart, and the sound entry before it is still read.
    EXPECT_EQ(readBclEntry(tag, description), 0);
    EXPECT_TRUE(node.log.contains("Damaged BCL file " + node.dir().file("OLD.BCL")));

    // Three bytes can't hold the 350-byte header, so the open itself fails.
    node.dir().write("OLD.BCL", "BCL");
    EXPECT_EQ(openUplinkBcl(config.uplinks[3]), 0);
}

}  // namespace
