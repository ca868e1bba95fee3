// Outbound bundles: names and day extensions, sequence characters, reuse
// within a run, busy flags and flow files of each mailer type, attach
// netmail, uncompressed delivery (under a fresh name when the packet's own is
// taken), routing via another system, the retry of packets that could not be
// handed on and the late announcement of bundles that could not be announced.
// A stub archiver appends each packet to a ZIP-signed file and notes which
// packet went into which bundle.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "mailproc/archivers.h"
#include "mailproc/bundles.h"
#include "mailproc/run_state.h"
#include "mailproc/run_tables.h"
#include "platform/names.h"
#include "platform/process.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/crc32.h"
#include "shared/files.h"
#include "shared/log.h"
#include "shared/message_buffer.h"
#include "shared/text_field.h"
#include "support/outbound_fixture.h"
#include "support/record_layout.h"

namespace {

using namespace std::string_literals;

// These tests drive the bundling step through the fixture's node, a directory tree with one
// configured downlink, and judge it by what stays on disk, in the log and in the run's bundle
// table. A test usually sets the configuration and the node table, hands over a packet with
// pack(), then compares the stub archiver's notes from packed() with an exact list. To play a
// later run within one process, it calls clearRunBundles() and leaves the disk as it is. The disk,
// the log and the stub's notes carry over between steps of a test, so loops either clear them or
// use a new node number.
class BundleTest : public OutboundFixture {
protected:
    // Only the bare names come back, so a count of announcements is the size of this list; a name
    // has to be joined to the netmail directory, as subjectOf() does, before it can be read.
    std::vector<std::string> netmails() const {
        std::vector<std::string> names;
        for (const platform::DirEntry& entry : platform::findFiles(node.layout().netmail(), "*.MSG", 0))
            names.push_back(entry.name);
        return names;
    }
    // The packets in the outbound, kept to be handed on.
    std::vector<std::string> packetsLeft() const {
        // The comparison is by exact suffix, so bundles, flow files, the announcement list and a
        // conference list's .$$$ are all dropped from the result.
        std::vector<std::string> names = outboundNames();
        std::erase_if(names, [](const std::string& name) { return !name.ends_with(".QQQ") && !name.ends_with(".PKT"); });
        return names;
    }
    // The subject of a stored netmail.
    std::string subjectOf(const std::string& name) const {
        // In a stored message the sender and the addressee take 36 bytes each, so the subject
        // field begins at byte 72 and is itself 72 bytes long. It is padded with NULs, hence the
        // cut at the first one. A file shorter than 72 bytes makes substr throw.
        std::string bytes = node.dir().read("netmail/" + name);
        std::string subject = bytes.substr(72, 72);
        return subject.substr(0, subject.find('\0'));
    }
};

// The ARCmail stem: net difference, then node difference, as four hex digits each. From 2:280/2 to
// 2:280/1 this gives 0000 and 0001, the 00000001 that most tests here expect.
std::string arcmailName(const NodeAddress& from, const NodeAddress& to) {
    char name[16];
    // The subtraction is done in int, so a negative difference has to be cut back to 16 bits: 1 -
    // 3 becomes FFFE. Without the cast %04X would print eight digits, and the name would no longer
    // have eight characters.
    std::snprintf(name, sizeof name, "%04X%04X", static_cast<std::uint16_t>(from.net - to.net),
                  static_cast<std::uint16_t>(from.node - to.node));
    return name;
}

// The stem used where the ARCmail form does not apply: the CRC-32 of an address written as text,
// in eight upper-case hex digits. Callers pass the text with the differences already worked out,
// so that the expected address can be read in the test.
std::string hashedName(const char* text) {
    char name[16];
    std::snprintf(name, sizeof name, "%08lX", static_cast<unsigned long>(crc32Upper(text)));
    return name;
}

// A packet file with a type 2+ header from origin to destination.
std::string packetWithHeader(const NodeAddress& origin, const NodeAddress& destination) {
    // All fields that are not set below stay zero. The header is 58 bytes long, which is why the
    // nine bytes "too short" in later tests fail as a header.
    std::string header(58, '\0');
    // Packet headers are little-endian, whatever the machine: net 280 is 0x0118 and goes out as
    // the bytes 18 01.
    auto put = [&](std::size_t offset, std::uint16_t value) {
        header[offset] = static_cast<char>(value & 0xFF);
        header[offset + 1] = static_cast<char>(value >> 8);
    };
    put(0, origin.node);
    put(2, destination.node);
    put(18, 2);
    put(20, origin.net);
    put(22, destination.net);
    put(46, origin.zone);
    put(48, destination.zone);
    put(50, origin.point);
    put(52, destination.point);
    // The two zero bytes end a packet that holds no messages. The s suffix matters: as a plain C
    // string the literal would count as empty, and nothing would be appended.
    return header + "\0\0"s;
}

// Checks when a bundle gets the name made of differences and when the hashed one. In the hashed
// text the node is the destination's minus 280, wrapped to 16 bits: 1 - 280 = -279, and 65536 -
// 279 = 65257. The point is the destination's plus 2, so the origin's point 9 in "from a point"
// leaves no trace in the name.
TEST_F(BundleTest, NamesBundlesByArcmailOrByHash) {
    struct Case {
        const char* what;
        NodeAddress from, to;
        std::uint16_t options;
        std::uint16_t capability;
        std::string name;
    };
    const Case cases[] = {
        {"same net", OWN, NODE, 0, CAPABILITY_TYPE_2PLUS, "00000001"},
        {"differences wrap", {2, 1, 1, 0}, {2, 3, 5, 0}, 0, CAPABILITY_TYPE_2PLUS, "FFFEFFFC"},
        // zone 2, net 280 + 0, node 1 - 280, point 5 + 2 (the main address's)
        {"a point", OWN, {2, 280, 1, 5}, 0, CAPABILITY_TYPE_2PLUS, hashedName("2:280/65257.7")},
        {"from a point", {2, 280, 2, 9}, NODE, 0, CAPABILITY_TYPE_2PLUS, hashedName("2:280/65257.2")},
        {"never ARCmail", OWN, NODE, MAIL_NEVER_ARCMAIL, CAPABILITY_TYPE_2PLUS, hashedName("2:280/65257.2")},
        {"other zone", OWN, {3, 280, 1, 0}, 0, CAPABILITY_TYPE_2PLUS, hashedName("3:280/65257.2")},
        {"other zone, out-of-zone", OWN, {3, 280, 1, 0}, MAIL_OUT_OF_ZONE, CAPABILITY_TYPE_2PLUS, "00000001"},
        {"other zone, Stone Age", OWN, {3, 280, 1, 0}, 0, CAPABILITY_STONE_AGE, "00000001"},
    };
    for (const Case& c : cases) {
        // Several cases expect the same stem, so each one starts without the run's bundles, the
        // stub's notes and the files of the case before. Otherwise the sequence character could
        // move on from 0, and the list compared below would hold more than one entry.
        clearRunBundles();
        std::filesystem::remove(node.dir().file("packed"));
        for (const std::string& name : outboundNames()) std::filesystem::remove(node.outbound() + name);
        config.mailOptions = c.options;
        NodeRecord record = zipNode(c.to);
        record.capability = c.capability;
        nodeTable = {record};
        ASSERT_EQ(pack("1.TMP", c.to, c.from), 0) << c.what << "\n" << testing::PrintToString(node.log.texts());
        EXPECT_EQ(packed(), std::vector<std::string>{c.name + ".MO0 1.PKT"}) << c.what;
    }
}

// The first of January 1995 was a Sunday, and month 0 is January, so day 3 is the Tuesday. Monday
// is left out here because the other tests expect its MO throughout.
TEST_F(BundleTest, TakesTheDayFromTheRunsStart) {
    const std::pair<int, const char*> days[] = {{1, "SU"}, {3, "TU"}, {4, "WE"}, {5, "TH"}, {6, "FR"}, {7, "SA"}};
    for (const auto& [day, code] : days) {
        clock = platform::FakeClock(platform::makeWallTime({.year = 1995, .month = 0, .day = day, .hour = 10}));
        // The log is opened again after the clock has moved, so that each pass stands for a run
        // begun on that day.
        openLog("TOSS", 0);
        clearRunBundles();
        ASSERT_EQ(pack(std::to_string(day) + ".TMP"), 0);
        // The stub's notes and the bundles of earlier days stay, so only the last note is
        // compared. The sequence character is 0 each time because the day code makes a new series
        // of names.
        EXPECT_EQ(packed().back(), "00000001."s + code + "0 " + std::to_string(day) + ".PKT");
    }
}

// Two packets for one link in one run: the first makes the bundle and its netmail, the second goes
// into the same bundle and is only logged as already going.
TEST_F(BundleTest, AnnouncesANewBundleOnceByAttachNetmail) {
    ASSERT_EQ(pack("1.TMP"), 0);
    ASSERT_EQ(pack("2.TMP"), 0);
    EXPECT_EQ(packed(), (std::vector<std::string>{"00000001.MO0 1.PKT", "00000001.MO0 2.PKT"}));
    ASSERT_EQ(netmails().size(), 1u);
    // The subject has to carry the bundle's full path, since that is how a file-attach netmail
    // names the file to send.
    EXPECT_EQ(subjectOf(netmails()[0]), node.outbound() + "00000001.MO0");
    EXPECT_EQ(node.log.count("Sending new mail from 2:280/2 to 2:280/1"), 1u);
    EXPECT_EQ(node.log.count("Mail bundle already going from 2:280/2 to 2:280/1"), 1u);
    EXPECT_EQ(outboundNames(), std::vector<std::string>{"00000001.MO0"});
    // The run's table holds one entry although two packets were handed over; this entry stands for
    // the bundle, not for the packet.
    ASSERT_EQ(runBundleTable.size(), 1u);
    EXPECT_EQ(runBundleTable[0].name, "00000001.MO0");
    // Making the bundle also stamps the node record with the current day, both as its last new
    // bundle and as its last reference.
    EXPECT_EQ(valueOf(findNode(NODE).newBundle), monday());
    EXPECT_EQ(valueOf(findNode(NODE).ref), monday());
}

// The bundles found on disk are neither in the run's table nor announced, so the packet moves on
// to the character after the highest one. Plain names stop at 9 and extended ones at Z, where the
// last bundle is added to instead. Plain naming also falls back to 9 when it finds a B, and the
// extended series goes from S straight to U.
TEST_F(BundleTest, ChoosesTheNextSequenceCharacter) {
    struct Case {
        const char* existing;  // sequence characters of non-empty bundles there
        bool extended;
        char next;
    };
    const Case cases[] = {
        {"", false, '0'},  {"0", false, '1'}, {"0123", false, '4'}, {"9", false, '9'}, {"B", false, '9'},
        {"", true, '0'},   {"8", true, '9'},  {"9", true, 'A'},     {"R", true, 'S'},  {"S", true, 'U'},
        {"Y", true, 'Z'},  {"Z", true, 'Z'},
    };
    std::uint16_t number = 10;
    for (const Case& c : cases) {
        // A new node for each case gives a new stem, so the bundles of earlier cases do not count:
        // node 11 gives 2 - 11 = -9, thus 0000FFF7.MO.
        const NodeAddress to{2, 280, ++number, 0};
        nodeTable = {zipNode(to)};
        const std::string stem = arcmailName(OWN, to) + ".MO";
        // One file is made for each character of the string, so "0123" stands for four bundles.
        // They must not be empty, because an empty one is treated differently, as the next test
        // shows.
        for (const char* s = c.existing; *s; ++s) node.dir().write("outbound/" + stem + *s, "PK\x03\x04 old");
        config.mailOptions = c.extended ? MAIL_EXT_BUNDLE_NAMES : 0;
        ASSERT_EQ(pack(std::to_string(number) + ".TMP", to), 0) << c.existing;
        EXPECT_EQ(packed().back(), stem + c.next + " " + std::to_string(number) + ".PKT") << c.existing;
        // The node's new-bundle date is set only where the series starts at 0; going on from an
        // earlier bundle leaves it at zero.
        EXPECT_EQ(findNode(to).newBundle != 0, c.next == '0') << c.existing;
    }
}

// Two sources decide the next name, the files on disk and the run's own table. The first half has
// an empty file as the last bundle, the second a table entry without a file.
TEST_F(BundleTest, AnEmptyLastBundleGoesAndTheRunsBundlesCount) {
    node.dir().write("outbound/00000001.MO9", "");
    ASSERT_EQ(pack("1.TMP"), 0);
    EXPECT_EQ(packed(), std::vector<std::string>{"00000001.MO9 1.PKT"});

    clearRunBundles();
    const NodeAddress other{2, 280, 7, 0};
    nodeTable.push_back(zipNode(other));
    enterRunBundle("00000001.MO4", OWN, other);  // a bundle of another pair with the same name
    config.mailOptions = MAIL_EXT_BUNDLE_NAMES;
    // With a filled MO9 still there, extended naming would go on to MOA, and the effect of the MO4
    // entry could not be seen. With it gone, MO5 can only come from the table, even though that
    // entry belongs to another link and no such file exists.
    std::filesystem::remove(node.outbound() + "00000001.MO9");
    ASSERT_EQ(pack("2.TMP"), 0);
    EXPECT_EQ(packed().back(), "00000001.MO5 2.PKT");
}

// The limit is compared with the bundle's size before the packet is added, not with the size it
// will have. At 1 KB the first packet leaves some 700 bytes, so the second still goes in and takes
// the bundle past 1400; only the third finds it full and starts MO1.
TEST_F(BundleTest, ABundleAtItsMaximumSizeIsNotReused) {
    config.maxBundleSizeKb = 1;
    const std::string data(700, 'x');
    for (const char* name : {"1.TMP", "2.TMP", "3.TMP"}) {
        std::string path = packet(name, data);
        ASSERT_EQ(packMailPacket(path, OWN, NODE, findNode(NODE)), 0) << testing::PrintToString(node.log.texts());
    }
    EXPECT_EQ(packed(), (std::vector<std::string>{"00000001.MO0 1.PKT", "00000001.MO0 2.PKT", "00000001.MO1 3.PKT"}));
    // Each of the two bundles needs an announcement of its own, although both go to the same link
    // in the same run.
    EXPECT_EQ(netmails().size(), 2u);
}

// The flow file is named after the destination's net and node in hex, with an extension for the
// flavour; the three direct kinds share dlo. For node 21 this is 01180015.flo, since 280 is 0x0118
// and 21 is 0x15. Two packets for each node show that the second adds no second line.
TEST_F(BundleTest, FlowFilesOfEachFlavourHoldTheBundlesPathOnce) {
    config.mailerType = MAILER_BINKLEY;
    const std::pair<std::uint16_t, const char*> flavours[] = {
        {ATTACH_NONE, "flo"}, {ATTACH_HOLD, "hlo"}, {ATTACH_CRASH, "clo"},
        {ATTACH_HOLD_DIRECT, "dlo"}, {ATTACH_CRASH_DIRECT, "dlo"}, {ATTACH_DIRECT, "dlo"}};
    std::uint16_t number = 20;
    for (const auto& [status, extension] : flavours) {
        const NodeAddress to{2, 280, ++number, 0};
        NodeRecord record = zipNode(to);
        record.attachStatus = status;
        nodeTable = {record};
        ASSERT_EQ(pack(std::to_string(number) + "a.TMP", to), 0);
        ASSERT_EQ(pack(std::to_string(number) + "b.TMP", to), 0);
        char flow[16];
        std::snprintf(flow, sizeof flow, "0118%04x.%s", number, extension);
        const std::string bundle = node.outbound() + arcmailName(OWN, to) + ".MO0";
        // The # before the path asks the mailer to truncate the file once it is sent. The whole
        // content is compared, so a repeated line would fail here.
        EXPECT_EQ(node.dir().read("outbound/"s + flow), "#" + bundle + "\r\n") << flow;
    }
    EXPECT_TRUE(netmails().empty());
}

TEST_F(BundleTest, AnExistingFlowFileAndAnOpenBundleAreUsedAgain) {
    config.mailerType = MAILER_BINKLEY;
    // The link's own flavour would give 01180001.flo. The file there has another flavour and an
    // upper-case extension, and must still be found and appended to, with its foreign line kept.
    node.dir().write("outbound/01180001.HLO", "^/some/file\r\n");
    ASSERT_EQ(pack("1.TMP"), 0);
    const std::string bundle = node.outbound() + "00000001.MO0";
    EXPECT_EQ(node.dir().read("outbound/01180001.HLO"), "^/some/file\r\n#" + bundle + "\r\n");

    // The next run finds the bundle still open and its line in the flow file.
    clearRunBundles();
    // The run's table is empty by now, so the only sign that the bundle is still waiting is its
    // line in the flow file. That is enough to add to it without a second line.
    ASSERT_EQ(pack("2.TMP"), 0);
    EXPECT_EQ(packed(), (std::vector<std::string>{"00000001.MO0 1.PKT", "00000001.MO0 2.PKT"}));
    EXPECT_EQ(node.dir().read("outbound/01180001.HLO"), "^/some/file\r\n#" + bundle + "\r\n");
    EXPECT_EQ(node.log.count("Mail bundle already going from 2:280/2 to 2:280/1"), 1u);

    // Sent already (the mailer marked the line): announced again.
    node.dir().write("outbound/01180001.HLO", "~" + bundle + "\r\n");
    clearRunBundles();
    ASSERT_EQ(pack("3.TMP"), 0);
    // A line marked with ~ no longer counts as an announcement. It stays as it is, and a new #
    // line follows it, even though the bundle has the same name as before.
    EXPECT_EQ(node.dir().read("outbound/01180001.HLO"), "~" + bundle + "\r\n#" + bundle + "\r\n");
}

// The packet is in the bundle once the archiver added it, even when the
// mailer cannot be told: the announcement failure is logged, the packet is
// not kept for a second go, and the next run announces the bundle.
TEST_F(BundleTest, ABundleThatCannotBeAnnouncedHoldsThePacketOnceAndIsAnnouncedLater) {
    // Each case blocks the announcement by putting the wrong kind of entry in its way, which fails
    // whatever rights the test runs with.
    struct Case {
        const char* what;
        std::uint16_t mailer;
        std::string blocked;  // a directory there in place of the flow file, or a file in place of a directory
        bool byFile;
        std::string logged;
    };
    // The layout's path ends in a slash. The case cuts it off, because it needs the name of the
    // directory itself in order to put a plain file there.
    const std::string netmail = node.layout().netmail();
    const Case cases[] = {
        {"flow file", MAILER_BINKLEY, node.outbound() + "01180001.flo", false,
         "Cannot write flow file " + node.outbound() + "01180001.flo: Is a directory"},
        {"attach netmail", MAILER_FRONTDOOR, netmail.substr(0, netmail.size() - 1), true,
         "Cannot write the file-attach netmail for " + node.outbound() + "00000001.MO0 in " + netmail},
    };
    const std::string bundle = node.outbound() + "00000001.MO0";
    for (const Case& c : cases) {
        config.mailerType = c.mailer;
        clearRunBundles();
        // The log lines are searched for with contains(), so those of the case before must go, or
        // they could satisfy this one.
        node.log.entries.clear();
        std::filesystem::remove(node.dir().file("packed"));
        std::filesystem::remove_all(c.blocked);
        // The directory helper takes paths relative to the node, so the node's own path is cut
        // from the front of the absolute one.
        if (c.byFile)
            node.dir().write(c.blocked.substr(node.dir().path().size()), "in the way");
        else
            std::filesystem::create_directory(c.blocked);
        // Success is reported although the announcement failed: the result tells whether the
        // packet was handed on, and it is in the bundle. A failure here would make the caller keep
        // the packet and bundle it twice.
        ASSERT_EQ(pack("1.TMP"), 0) << c.what;
        EXPECT_EQ(packetsLeft(), std::vector<std::string>{}) << c.what;
        // This list in the outbound carries the unannounced bundle over to the next run, so it has
        // to stay until an announcement succeeds.
        EXPECT_TRUE(platform::fileExists(node.outbound() + "ZARVOANN.LST")) << c.what;
        EXPECT_TRUE(node.log.contains(c.logged)) << c.what << "\n" << testing::PrintToString(node.log.texts());
        EXPECT_TRUE(node.log.contains("Mail bundle " + bundle + " not announced: the next run announces it"))
            << c.what;

        // The start of the next runs, while the way is still blocked and
        // once it is clear.
        clearRunBundles();
        // Announcing is tried while the way is still blocked, and the list must survive that. The
        // retry of packets is run as well, to show that it finds nothing to add a second time.
        announceLeftBundles();
        retryPackingPackets();
        EXPECT_TRUE(platform::fileExists(node.outbound() + "ZARVOANN.LST")) << c.what;
        std::filesystem::remove_all(c.blocked);
        // Removing the blocking file leaves no netmail directory, so it is made again. In the flow
        // file case it is there already, and create_directory then does nothing.
        std::filesystem::create_directory(netmail);
        clearRunBundles();
        announceLeftBundles();
        retryPackingPackets();
        // One call more than needed: once the bundle is announced and the list gone, another call
        // must not add a second line or netmail.
        announceLeftBundles();

        EXPECT_EQ(packed(), std::vector<std::string>{"00000001.MO0 1.PKT"}) << c.what;
        EXPECT_EQ(packetsLeft(), std::vector<std::string>{}) << c.what;
        EXPECT_FALSE(platform::fileExists(node.outbound() + "ZARVOANN.LST")) << c.what;
        if (c.mailer == MAILER_BINKLEY) {
            EXPECT_EQ(node.dir().read("outbound/01180001.flo"), "#" + bundle + "\r\n");
        } else {
            ASSERT_EQ(netmails().size(), 1u) << c.what;
            EXPECT_EQ(subjectOf(netmails()[0]), bundle);
        }
        // Both cases expect the name 00000001.MO0, so the bundle must not be left for the next
        // one, which would otherwise find it on disk.
        std::filesystem::remove(bundle);
        std::filesystem::remove(node.outbound() + "01180001.flo");
    }
}

// Flow file and bundle go together into the directory chosen for the destination. Point 5 of 280/1
// gets 01180001.pnt below the outbound, with a flow file named after the point. Zone 3 gets
// outbound.003 beside it, where 100/10 becomes 0064000a. In the hashed name 10 - 280 = -270 wraps
// to 65266.
TEST_F(BundleTest, PointsAndOtherZonesGetDirectoriesOfTheirOwnInLowerCase) {
    config.mailerType = MAILER_BINKLEY;
    const NodeAddress point{2, 280, 1, 5}, zone3{3, 100, 10, 0};
    nodeTable = {zipNode(point), zipNode(zone3)};
    ASSERT_EQ(pack("1.TMP", point), 0);
    ASSERT_EQ(pack("2.TMP", zone3), 0);
    const std::string pointDir = node.outbound() + "01180001.pnt/";
    const std::string pointBundle = pointDir + hashedName("2:280/65257.7") + ".MO0";
    EXPECT_EQ(node.dir().read("outbound/01180001.pnt/00000005.flo"), "#" + pointBundle + "\r\n");
    const std::string zoneDir = node.dir().path() + "outbound.003/";
    const std::string zoneBundle = zoneDir + hashedName("3:100/65266.2") + ".MO0";
    EXPECT_EQ(node.dir().read("outbound.003/0064000a.flo"), "#" + zoneBundle + "\r\n");
    EXPECT_TRUE(platform::fileExists(zoneBundle));
}

// Each mailer marks a busy link in its own way. The flag of another program must stop the bundling
// before the archiver runs, and the packet must wait under its .QQQ name.
TEST_F(BundleTest, AnotherProgramsBusyFlagKeepsThePacketForTheNextRun) {
    struct Case {
        std::uint16_t mailer;
        std::string directory;  // relative to the node
        std::string foreignFlag;
    };
    setFieldText(config.semaphorePath, node.dir().makeDir("semaphore"));
    char frontDoor[16];
    std::snprintf(frontDoor, sizeof frontDoor, "%08lX.`", static_cast<unsigned long>(crc32Upper("2:280/1")));
    char interMail[16];
    // InterMail's flag hashes the bytes of the address record, not its text. The shift drops the
    // last hex digit, which leaves seven: a CRC of 12345678 would give 1234567 and the flag
    // X123456.7IM.
    std::snprintf(interMail, sizeof interMail, "%07lX",
                  static_cast<unsigned long>(crc32UpperBuf(&NODE, sizeof NODE) >> 4));
    const std::string interMailFlag = "X"s + std::string(interMail, 6) + "." + interMail[6] + "IM";
    // The two flow-file mailers differ in the case of the extension on purpose: a flag counts in
    // either spelling.
    const Case cases[] = {
        {MAILER_FRONTDOOR, "semaphore/", frontDoor + "FD"s},
        {MAILER_INTERMAIL, "semaphore/", interMailFlag},
        {MAILER_BINKLEY, "outbound/", "01180001.BSY"},
        {MAILER_XENIA, "outbound/", "01180001.bsy"},
    };
    int number = 0;
    for (const Case& c : cases) {
        config.mailerType = c.mailer;
        node.dir().write(c.directory + c.foreignFlag, "");
        const std::string name = std::to_string(++number) + ".TMP";
        EXPECT_EQ(pack(name), 1) << c.foreignFlag;
        EXPECT_EQ(lastPath, node.outbound() + std::to_string(number) + ".QQQ");
        EXPECT_TRUE(platform::fileExists(lastPath)) << c.foreignFlag;
        // The flag goes before the next case, so that each refusal comes from the flag of the
        // mailer under test. The kept packets may stay, as each has its own number.
        std::filesystem::remove(node.dir().file(c.directory + c.foreignFlag));
    }
    // The log is not cleared between the cases, so the count covers the four mailers together.
    EXPECT_EQ(node.log.count("Node 2:280/1 is on line: cannot compress mail"), 4u);
    EXPECT_TRUE(packed().empty());
}

// A flag that is gone by the end cannot be seen from the test itself, so the archiver stub looks
// for it while it runs.
TEST_F(BundleTest, TheOwnBusyFlagExistsOnlyWhileTheBundleIsMade) {
    config.mailOptions = MAIL_BUSY_FLAGS;
    setFieldText(config.semaphorePath, node.dir().makeDir("semaphore"));
    char frontDoor[16];
    // The stem is the one a foreign FrontDoor flag has; only the last two characters, ZV instead
    // of FD, tell that the flag is our own. That is why the one left over below does not block the
    // link.
    std::snprintf(frontDoor, sizeof frontDoor, "%08lX.`ZV", static_cast<unsigned long>(crc32Upper("2:280/1")));
    const std::pair<std::uint16_t, std::string> flags[] = {{MAILER_BINKLEY, node.outbound() + "01180001.bsy"},
                                                           {MAILER_FRONTDOOR, node.dir().file("semaphore/") + frontDoor}};
    for (const auto& [mailer, flag] : flags) {
        config.mailerType = mailer;
        clearRunBundles();
        std::filesystem::remove(node.dir().file("seen"));
        // The script writes "held" only if the flag is there at that moment. Its last command
        // writes the ZIP signature to the bundle, so it ends with status 0 even where the flag is
        // missing, and the failure then shows in the comparison of "seen".
        stubs.make("packer", "[ -e '" + flag + "' ] && echo held > '" + node.dir().file("seen") + "'\nprintf 'PK\\003\\004' >> \"$1\"");
        node.dir().write("semaphore/"s + frontDoor, "left over");  // an own flag of an earlier run goes first
        ASSERT_EQ(pack(std::to_string(mailer) + ".TMP"), 0) << flag << "\n" << testing::PrintToString(node.log.texts());
        EXPECT_EQ(node.dir().read("seen"), "held\n") << flag;
        EXPECT_FALSE(platform::fileExists(flag)) << flag;
    }
}

// An uncompressed packet is moved to the link's directory under its .PKT name. The flow-file
// mailer and the busy flags are switched on so that the empty outbound also shows that no flow
// file and no flag stay behind.
TEST_F(BundleTest, PacketsForANodeWithoutCompressionGoToItsPacketDirectory) {
    NodeRecord& record = nodeTable[0];
    record.compression = NODE_COMPRESSION_NONE;
    const std::string pkts = node.dir().makeDir("pkts");
    setFieldText(record.pktPath, pkts);
    config.mailerType = MAILER_BINKLEY;
    config.mailOptions = MAIL_BUSY_FLAGS;
    ASSERT_EQ(pack("1.TMP"), 0);
    EXPECT_EQ(node.dir().read("pkts/1.PKT"), "packet data");
    EXPECT_TRUE(outboundNames().empty());
    EXPECT_TRUE(packed().empty());

    // Without the slash at its end the path is refused, even though a directory of that name
    // exists, and the packet is kept for the next run.
    setFieldText(record.pktPath, "pkts");  // not a directory path
    EXPECT_EQ(pack("2.TMP"), 1);
    EXPECT_EQ(lastPath, node.outbound() + "2.QQQ");
    EXPECT_EQ(outboundNames(), std::vector<std::string>{"2.QQQ"});
}

// A name taken in the packet directory (a packet of an earlier run that the
// link has not fetched yet) is never replaced, and does not keep the packet
// back: it takes a fresh name. A packet left over from a run before under a
// taken name goes the same way.
TEST_F(BundleTest, APacketWhoseNameIsTakenInThePacketDirectoryTakesAFreshOne) {
    NodeRecord& record = nodeTable[0];
    record.compression = NODE_COMPRESSION_NONE;
    const std::string pkts = node.dir().makeDir("pkts");
    setFieldText(record.pktPath, pkts);
    // The contents differ from those of the packets handed on below. That matters, because a file
    // with the same name and the same bytes is taken for the packet itself, as the next test
    // shows.
    node.dir().write("pkts/1.PKT", "earlier packet");
    node.dir().write("pkts/AAAA0001.PKT", "earlier packet");
    ASSERT_EQ(pack("1.TMP"), 0) << testing::PrintToString(node.log.texts());
    node.dir().write("outbound/AAAA0001.QQQ", packetWithHeader(OWN, NODE));
    retryPackingPackets();

    EXPECT_TRUE(outboundNames().empty());
    const std::vector<std::string> names = platform::directoryNames(pkts);
    ASSERT_EQ(names.size(), 4u) << testing::PrintToString(names);
    EXPECT_EQ(node.dir().read("pkts/1.PKT"), "earlier packet");
    EXPECT_EQ(node.dir().read("pkts/AAAA0001.PKT"), "earlier packet");
    // The fresh names are not foreseen, so whatever is not one of the two old files is compared by
    // content. After sorting the header comes first: its first byte is 2, the low byte of the
    // origin's node, which is below the letter p.
    std::vector<std::string> contents;
    for (const std::string& name : names)
        if (name != "1.PKT" && name != "AAAA0001.PKT") contents.push_back(node.dir().read("pkts/" + name));
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{packetWithHeader(OWN, NODE), "packet data"}));
}

// A stop after a packet reached the packet directory, but before the
// outbound lost it and its journal forgot it, leaves the packet in both
// places: the next run finds the very packet there under its own name and
// drops the one in the outbound instead of handing it on a second time.
TEST_F(BundleTest, APacketThatReachedThePacketDirectoryBeforeAStopIsNotHandedOnTwice) {
    NodeRecord& record = nodeTable[0];
    record.compression = NODE_COMPRESSION_NONE;
    const std::string pkts = node.dir().makeDir("pkts");
    setFieldText(record.pktPath, pkts);
    const std::string packet = packetWithHeader(OWN, NODE);
    // The same bytes under the same name in both places are what makes the packet count as
    // delivered already.
    node.dir().write("pkts/AAAA0002.PKT", packet);
    node.dir().write("outbound/AAAA0002.QQQ", packet);
    retryPackingPackets();

    // Both sides are checked: the outbound is empty, and the directory holds no second copy under
    // a fresh name.
    EXPECT_TRUE(outboundNames().empty());
    EXPECT_EQ(platform::directoryNames(pkts), std::vector<std::string>{"AAAA0002.PKT"});
    EXPECT_EQ(node.dir().read("pkts/AAAA0002.PKT"), packet);
}

// Every packet that cannot be handed on is kept for the next run, and the
// log says why.
TEST_F(BundleTest, APacketThatCannotBeHandedOnIsLoggedWithTheReason) {
    struct Case {
        const char* what;
        std::string pktPath;
        std::string logged;
    };
    // The two reasons arise at different steps. The first path is refused for its form before a
    // file name is added to it; the second is well formed, and the message carries the system's
    // own error for the full target name.
    const Case cases[] = {
        {"not a directory path", "pkts", "to PKT path pkts: not a directory path"},
        {"no such directory", node.dir().file("missing/"),
         "to " + node.dir().file("missing/") + "1.PKT: No such file or directory"},
    };
    nodeTable[0].compression = NODE_COMPRESSION_NONE;
    for (const Case& c : cases) {
        node.log.entries.clear();
        setFieldText(nodeTable[0].pktPath, c.pktPath);
        EXPECT_EQ(pack("1.TMP"), 1) << c.what;
        EXPECT_EQ(lastPath, node.outbound() + "1.QQQ") << c.what;
        EXPECT_EQ(node.log.count("Cannot move " + node.outbound() + "1.TMP " + c.logged), 1u)
            << c.what << "\n" << testing::PrintToString(node.log.texts());
        // The kept packet is removed so that its failure name is free when the next case uses the
        // same packet name.
        std::filesystem::remove(lastPath);
    }

    // The third reason belongs to the retry, which has to read the destination from the packet's
    // header and finds only nine bytes.
    node.log.entries.clear();
    node.dir().write("outbound/AAAA0001.QQQ", "too short");
    retryPackingPackets();
    EXPECT_TRUE(node.log.contains("Cannot read the packet header of " + node.outbound() + "AAAA0001.QQQ"));
}

TEST_F(BundleTest, ANodeWithoutCompressionOrPacketDirectoryGetsTheDefaultMethod) {
    nodeTable[0].compression = NODE_COMPRESSION_NONE;
    config.defaultCompression = ARCHIVE_ZIP;
    ASSERT_EQ(pack("1.TMP"), 0);
    // The default method is written into the node's record in memory, not only used for this
    // packet.
    EXPECT_EQ(valueOf(findNode(NODE).compression), ARCHIVE_ZIP);
    EXPECT_EQ(packed(), std::vector<std::string>{"00000001.MO0 1.PKT"});
}

// Name, archive method and flow file flavour are all taken from the via system. Its node 3 gives 2
// - 3 = -1, so the stem is 0000FFFF, and its crash status gives the clo extension.
TEST_F(BundleTest, MailForANodeRoutedViaAnotherGoesIntoTheViaSystemsBundle) {
    config.mailerType = MAILER_BINKLEY;
    const NodeAddress via{2, 280, 3, 0};
    NodeRecord routed = zipNode(NODE);
    routed.viaSystem = via;
    routed.compression = ARCHIVE_ARJ;  // not used: the via system's method counts
    NodeRecord hub = zipNode(via);
    hub.attachStatus = ATTACH_CRASH;
    nodeTable = {routed, hub};
    ASSERT_EQ(pack("1.TMP"), 0) << testing::PrintToString(node.log.texts());
    EXPECT_EQ(packed(), std::vector<std::string>{arcmailName(OWN, via) + ".MO0 1.PKT"});
    EXPECT_EQ(node.dir().read("outbound/01180003.clo"), "#" + node.outbound() + arcmailName(OWN, via) + ".MO0\r\n");
}

// Three failures in turn: the archiver ends with an error, the method number is unknown, and the
// method has no command. Each returns 1 and leaves the packet as .QQQ, where the retry at the next
// start looks for it.
TEST_F(BundleTest, FailuresLeaveThePacketUnderItsFailureName) {
    stubs.make("packer", "exit 1");
    EXPECT_EQ(pack("1.TMP"), 1);
    EXPECT_EQ(lastPath, node.outbound() + "1.QQQ");
    EXPECT_TRUE(node.log.contains("Archiving utility for ZIP method reported errorlevel 1"));

    nodeTable[0].compression = 12;
    EXPECT_EQ(pack("2.TMP"), 1);
    EXPECT_TRUE(node.log.contains("Unknown archiving utility listed for node 2:280/1"));

    nodeTable[0].compression = ARCHIVE_ARJ;
    setFieldText(config.compressLines[ARCHIVE_ARJ].command, "");
    EXPECT_EQ(pack("3.TMP"), 1);
    EXPECT_TRUE(node.log.contains("Archive compression program for ARJ method not found"));

    // A conference list keeps its own failure name.
    EXPECT_EQ(pack("0000ABCD.$$$"), 1);
    EXPECT_EQ(lastPath, node.outbound() + "0000ABCD.$$$");
    // The stub that failed also left no bundle: the outbound holds the four kept files and nothing
    // else.
    EXPECT_EQ(outboundNames(), (std::vector<std::string>{"0000ABCD.$$$", "1.QQQ", "2.QQQ", "3.QQQ"}));
}

// Inside the bundle the list has the extension BCL where a mail packet would have PKT; the stem is
// kept.
TEST_F(BundleTest, AConferenceListTravelsAsABclFile) {
    ASSERT_EQ(pack("0000ABCD.$$$"), 0);
    EXPECT_EQ(packed(), std::vector<std::string>{"00000001.MO0 0000ABCD.BCL"});
}

// One good packet among three that must stay: one without a full header, one that may only be
// read, and a conference list. The list is given a valid header, so that its name alone explains
// why it is passed over.
TEST_F(BundleTest, PacketsLeftOverAreRetriedAtTheStartOfTheNextRun) {
    node.dir().write("outbound/AAAA0001.QQQ", packetWithHeader(OWN, NODE));
    node.dir().write("outbound/AAAA0002.QQQ", "too short");
    node.dir().write("outbound/AAAA0003.QQQ", packetWithHeader(OWN, NODE));
    std::filesystem::permissions(node.outbound() + "AAAA0003.QQQ", std::filesystem::perms::owner_read);
    node.dir().write("outbound/AAAA0004.$$$", packetWithHeader(OWN, NODE));
    retryPackingPackets();
    // The line stands for the whole pass and is logged once, although three .QQQ files are there.
    EXPECT_EQ(node.log.count("Retrying to compress outgoing mailpacket(s)"), 1u);
    EXPECT_EQ(packed(), std::vector<std::string>{"00000001.MO0 AAAA0001.PKT"});
    EXPECT_EQ(outboundNames(),
              (std::vector<std::string>{"00000001.MO0", "AAAA0002.QQQ", "AAAA0003.QQQ", "AAAA0004.$$$"}));
}

// An empty outbound must not even give the line that announces a retry.
TEST_F(BundleTest, NothingToRetryLogsNothing) {
    retryPackingPackets();
    EXPECT_TRUE(node.log.entries.empty());
}

// Runs the real program in place of the stub. Its -j option stores the packets without their
// directories, so unzip puts them straight into the scratch directory; the second call has to add
// to the archive, not replace it.
TEST_F(BundleTest, ZipMakesARealBundle) {
    if (platform::findProgram("zip").empty() || platform::findProgram("unzip").empty())
        GTEST_SKIP() << "zip is not installed";
    setFieldText(config.compressLines[ARCHIVE_ZIP].command, "zip -j -q %a %f");
    ASSERT_EQ(pack("0000ABCD.TMP"), 0) << testing::PrintToString(node.log.texts());
    ASSERT_EQ(pack("0000ABCE.TMP"), 0) << testing::PrintToString(node.log.texts());
    const std::string scratch = node.dir().makeDir("unpacked");
    ASSERT_EQ(platform::runProgram({"unzip", "-qq", node.outbound() + "00000001.MO0", "-d", scratch}), 0);
    EXPECT_EQ(platform::directoryNames(scratch), (std::vector<std::string>{"0000ABCD.PKT", "0000ABCE.PKT"}));
    EXPECT_EQ(node.dir().read("unpacked/0000ABCD.PKT"), "packet data");
}

// A new configuration's lines of the methods that Debian has programs for:
// the bundle its compression line makes, its decompression line unpacks.
TEST_F(BundleTest, ANewConfigurationsLinesMakeBundlesItUnpacks) {
    // A skip inside the loop leaves the test at once, so one missing program skips all three
    // methods.
    for (const char* program : {"zip", "unzip", "arj", "arc"})
        if (platform::findProgram(program).empty()) GTEST_SKIP() << program << " is not installed";
    setDefaultArchiverLines(config);
    for (std::uint8_t method : {ARCHIVE_ZIP, ARCHIVE_ARJ, ARCHIVE_ARC}) {
        SCOPED_TRACE(std::string(archiveMethodLabel(method)));
        clearRunBundles();
        NodeRecord record = zipNode(NODE);
        record.compression = method;
        nodeTable = {record};
        ASSERT_EQ(pack("0000ABCD.TMP"), 0) << testing::PrintToString(node.log.texts());
        const std::string bundle = node.inbound() + "00000001.MO0";
        // The bundle is moved to the inbound, as if a link had sent it. This also empties the
        // outbound, so the next method's bundle is named MO0 again.
        ASSERT_EQ(renameFile(node.outbound() + "00000001.MO0", bundle), 0);
        platform::DirEntry entry;
        ASSERT_TRUE(platform::statEntry(bundle, entry));
        unpackBundle(bundle, entry);
        const std::string unpacked = platform::resolveName(node.inbound(), "0000ABCD.PKT");
        EXPECT_EQ(node.dir().read(unpacked.substr(node.dir().path().size())), "packet data")
            << testing::PrintToString(node.log.texts());
        // Each method unpacks a file with the same name and content. Left in place, it would let
        // the next method pass without having unpacked anything.
        std::filesystem::remove(unpacked);
    }
}

// The bundle has to end with the rights of an ordinary new file, whatever rights the archiver gave
// it, so that a mailer under another account can read it where the umask permits.
TEST_F(BundleTest, ArcMakesABundleTheMailerCanRead) {
    if (platform::findProgram("arc").empty()) GTEST_SKIP() << "arc is not installed";
    nodeTable[0].compression = ARCHIVE_ARC;
    setFieldText(config.compressLines[ARCHIVE_ARC].command, "arc a %a %f");
    ASSERT_EQ(pack("0000ABCD.TMP"), 0) << testing::PrintToString(node.log.texts());
    const auto permissions = std::filesystem::status(node.outbound() + "00000001.MO0").permissions();
    // The umask can only be read by setting it, so it is set to 0 for a moment and put back on the
    // next line. With a umask of 022 the expected rights are 0644.
    const auto umask = static_cast<std::filesystem::perms>(::umask(0));
    ::umask(static_cast<mode_t>(umask));
    EXPECT_EQ(permissions & std::filesystem::perms::all, std::filesystem::perms(0666) & ~umask);
}

}  // namespace
