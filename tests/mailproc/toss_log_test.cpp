// What ZARVO2 Toss writes into its log about each packet: the kind of
// header it carries, and the name under which a refused packet was set
// aside for the SysOp.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "shared/node_record.h"
#include "shared/text_field.h"
#include "support/toss_node.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Runs the tosser on prepared inbound packets and compares the lines it leaves in zarvo.log with
// expected text. One test drops a packet of each header kind and reads the line after its
// "Processing" entry. The other has packets refused for their address, password or header, and
// checks the logged rename against the file really found in the inbound. Both go through the
// TossNode fixture: configure, write packets, toss, then read the log back.
constexpr const char* ARROW = "══►";

// The log line that follows the "Processing" line of a packet.
std::string lineAfterProcessing(const std::string& log, const std::string& packet) {
    // The first match counts, so a packet should be named only once in the log that is passed in.
    const std::size_t processing = log.find("Processing " + packet);
    if (processing == std::string::npos) return {};
    const std::size_t start = log.find('\n', processing);
    if (start == std::string::npos) return {};
    // With line ends at 20 and 50 this takes the 29 characters from 21 to 49. If the last line has
    // no line end, the count becomes huge and substr stops at the end of the log.
    return log.substr(start + 1, log.find('\n', start + 1) - start - 1);
}

TEST_F(TossNode, EachPacketTypeIsNamedInTheLog) {
    struct Case {
        const char* packet;
        PacketKind kind;
        const char* type;  // as the line after "Processing" gives it
    };
    const Case cases[] = {
        {"00000001.PKT", PacketKind::Type2, ", Type 2.0, "},
        {"00000002.PKT", PacketKind::Type2Plus, " 1.00, Type 2+, "},
        {"00000003.PKT", PacketKind::Type22, ", Type 2.2, "},
    };
    for (const Case& c : cases)
        dropPacket(c.packet, PacketBuilder(c.kind, LINK_A, OURS).message(netmailToSysop(c.packet)));
    ASSERT_EQ(toss().exitCode, 0);
    const std::string log = dir_.read("zarvo.log");
    for (const Case& c : cases) {
        const std::string line = lineAfterProcessing(log, c.packet);
        EXPECT_TRUE(contains(line, c.type)) << c.packet << ": " << line;
    }
}

// The lines of a log that say what became of a refused packet.
std::vector<std::string> renameLines(const std::string& log) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only lines closed by a line end are looked at; an unfinished tail is ignored.
    for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = log.substr(start, end - start);
        // The leading space still matches both outcomes, "is renamed to .DST" and "could not be
        // renamed".
        if (contains(line, " renamed")) lines.push_back(line);
    }
    return lines;
}

// Names that a refused packet may be set aside under, as quarantinePacket
// tries them: the extension itself, then its last character a digit, then
// its last two.
std::vector<std::string> setAsideNames(const std::string& base, const std::string& extension) {
    std::vector<std::string> names{base + "." + extension};
    for (char digit = '0'; digit <= '9'; ++digit) names.push_back(base + "." + extension.substr(0, 2) + digit);
    // Two digits with a leading zero: for DST, n = 7 gives D07 and n = 42 gives D42. With the
    // plain extension and DS0 to DS9 that makes 111 names.
    for (int n = 0; n <= 99; ++n)
        names.push_back(base + "." + extension.substr(0, 1) + char('0' + n / 10) + char('0' + n % 10));
    return names;
}

TEST_F(TossNode, ARefusedPacketIsLoggedUnderTheNameItWasGiven) {
    NodeRecord guarded = makeNodeRecord(LINK_B);
    setFieldText(guarded.packetPassword, "SECRET");
    ASSERT_TRUE(writeNodeFile({makeNodeRecord(LINK_A), guarded}));

    const std::string notForUs = PacketBuilder(PacketKind::Type2Plus, LINK_A, NodeAddress{2, 280, 99, 0})
                                     .message(echo("HUDSON.AREA", "Not for us", "00000001"))
                                     .bytes();
    const std::string wrongPassword = PacketBuilder(PacketKind::Type2Plus, LINK_B, OURS)
                                          .password("GUESSED")
                                          .message(echo("HUDSON.AREA", "Who am I", "00000002"))
                                          .bytes();
    // 40 bytes end inside the 58-byte header of a type 2 packet. The bytes come from the packet
    // for another node, yet the damage is what must be reported.
    const std::string damaged = notForUs.substr(0, 40);
    const std::string notForUsText = std::string("Packet is addressed to another node ") + ARROW;
    const std::string wrongPasswordText = std::string("Packet password security violation ") + ARROW;
    const std::string damagedText = std::string("Packet has a damaged header ") + ARROW;

    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> taken;  // names in the inbound already
        const char* given;               // the packet's name afterwards
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"notforus", notForUs, {}, "notforus.DST", notForUsText + " packet is renamed to .DST"},
        {"notforus", notForUs, {"notforus.DST"}, "notforus.DS0", notForUsText + " packet is renamed to .DS0"},
        {"notforus", notForUs, setAsideNames("notforus", "DST"), "notforus.PKT",
         notForUsText + " packet could not be renamed"},
        {"password", wrongPassword, {"password.SEC"}, "password.SE0", wrongPasswordText + " packet is renamed to .SE0"},
        {"damaged", damaged, {}, "damaged.ERR", damagedText + " packet is renamed to .ERR"},
        {"damaged", damaged, {"damaged.ERR"}, "damaged.ER0", damagedText + " packet is renamed to .ER0"},
    };
    for (const Case& c : cases) {
        // Case names repeat, so the number of taken names tells the runs apart in a failure
        // message.
        SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.taken.size()) + " names taken");
        // A packet that could not be renamed stays as .PKT and would be refused again in the next
        // case; an old log would add its rename lines to the count below.
        std::filesystem::remove_all(layout_.inbound());
        std::filesystem::create_directory(layout_.inbound());
        std::filesystem::remove(dir_.file("zarvo.log"));
        for (const std::string& name : c.taken) dir_.write("inbound/" + name, "set aside before");
        dir_.write(std::string("inbound/") + c.name + ".PKT", c.bytes);

        // Refusing a packet is no failure of the run, even when no free name is left for it.
        ASSERT_EQ(toss().exitCode, 0);
        // Comparing the contents shows that the packet itself lies under this name, not one of the
        // "set aside before" files.
        EXPECT_EQ(dir_.read(std::string("inbound/") + c.given), c.bytes);
        const std::string log = dir_.read("zarvo.log");
        const std::vector<std::string> lines = renameLines(log);
        ASSERT_EQ(lines.size(), 1u) << log;
        EXPECT_TRUE(lines[0].ends_with(c.logged)) << log;
    }
}

}  // namespace
