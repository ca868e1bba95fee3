// The area manager with a real peer: a link that runs CrashMail II writes
// its AreaFix request with crashwrite, ZARVO2 Toss answers it, ZARVO2 Pack
// sends the reply, and the link's crashmail tosses the reply and the
// rescanned echomail; an uplink that runs crashmail gets the areas asked
// for on a link's behalf, and its AreaFix obeys them. Skipped when
// crashmail is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/text_field.h"
#include "support/area_mgr_node.h"
#include "support/crashmail_node.h"
#include "support/netmail_fixture.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/record_fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr NodeAddress A{2, 280, 5, 0};  // link A, which runs crashmail
constexpr NodeAddress B{2, 280, 6, 0};
constexpr int STORED_PER_AREA = 4;
constexpr int RESCANNED = 2;

class AreaMgrPeers : public AreaMgrNode {
protected:
    // Echomail from link B, which is also forwarded to A (and dropped here).
    void storeEchomailFromB() {
        PacketBuilder packet(PacketKind::Type2Plus, B, OURS);
        for (const char* tag : {"HUDSON.AREA", "JAM.AREA"})
            for (int n = 1; n <= STORED_PER_AREA; ++n) {
                PacketMessage message;
                message.originNode = B.node;
                message.destinationNode = OURS.node;
                message.subject = std::string(tag) + " " + std::to_string(n);
                message.text = "AREA:" + std::string(tag) + "\r\x01MSGID: 2:280/6 " + std::to_string(1000 + n) +
                               (tag[0] == 'H' ? "1" : "2") + "\rMessage " + std::to_string(n) +
                               "\r--- test\r * Origin: test (2:280/6)\rSEEN-BY: 280/6\r\x01PATH: 280/6\r";
                packet.message(message);
            }
        dropPacket("00000001.PKT", packet.password("PKTB"));
        ASSERT_EQ(toss().exitCode, 0);
        for (const std::string& path : outboundPackets()) fs::remove(path);
    }
};

TEST_F(AreaMgrPeers, ALinkRunningCrashmailManagesItsAreas) {
    const std::string crashwrite = findProgram("crashwrite");
    if (crashwrite.empty() || findProgram("crashmail").empty()) GTEST_SKIP() << "crashmail is not installed";
    // Link A's mail stays in the outbound as plain packets (no ARC line).
    nodes_[0].compression = ARCHIVE_ARC;
    AreaRecord dropped = makeAreaRecord("DROP.AREA", {A});
    dropped.options |= AREA_AREAFIX;
    areas_.insert(areas_.begin() + 1, dropped);
    resetFiles();
    storeEchomailFromB();

    dir_.write("request.txt", "+PASS.AREA\n-RO.AREA\n-DROP.AREA\n+NEW.AREA\n=HUDSON.AREA,R=2\n=JAM.AREA,R=2\n");
    std::vector<std::string> argv = {crashwrite, "DIR", layout_.inbound(), "FROMNAME", "Ann Link", "FROMADDR",
                                     "2:280/5", "TONAME", "AreaFix", "TOADDR", "2:280/1", "SUBJECT", "secret",
                                     "TEXT", dir_.file("request.txt"), "PKTFROMADDR", "2:280/5", "PKTTOADDR",
                                     "2:280/1"};
    const ProgramResult written = runCaptured(argv);
    ASSERT_EQ(written.exitCode, 0) << written.output;
    const ProgramResult tossed = toss();
    ASSERT_EQ(tossed.exitCode, 0) << tossed.output;

    // ZARVO.AR: connected, disconnected, a read-only link kept, a new area.
    EXPECT_NE(link("PASS.AREA", A), nullptr);
    EXPECT_EQ(link("DROP.AREA", A), nullptr);
    ASSERT_NE(link("RO.AREA", A), nullptr);
    EXPECT_NE(link("NEW.AREA", A), nullptr);
    EXPECT_NE(link("NEW.AREA", UPLINK), nullptr);

    const std::vector<Reply> netmail = netmails();
    const Reply* report = nullptr;
    bool uplinkAsked = false;
    for (const Reply& reply : netmail) {
        if (reply.subject == "Zarvo AreaMgr status report") report = &reply;
        uplinkAsked |= reply.subject == "UPPWD" && reply.body == "NEW.AREA\r---\r";
    }
    EXPECT_TRUE(uplinkAsked);
    ASSERT_NE(report, nullptr);
    const std::string expectedReport =
        "Zarvo AreaMgr status report for 2:280/5 on 2:280/1\r"
        "\rResult of requested mutations:\r" +
        resultLine("DROP.AREA", " removed") + resultLine("HUDSON.AREA", " rescan requested") +
        resultLine("JAM.AREA", " rescan requested") +
        resultLine("NEW.AREA", " requested") + resultLine("PASS.AREA", " added") +
        resultLine("RO.AREA", " not allowed") +
        "\rYou are connected to 5 areas.\r"
        "Node status : ACTIVE\r"
        "Notify      : OFF\r"
        "Compression : \r"
        "- available : ZIP\r"
        "\rUse %HELP in a message to Zarvo for more information.\r\r"
        "Questions? Write to Sam.\r"
        "Rescanned 2 messages in area HUDSON.AREA\r"
        "Rescanned 2 messages in area JAM.AREA\r"
        // Every area the request connected is rescanned with the others.
        "Can't rescan pass-through area PASS.AREA\r";
    EXPECT_EQ(report->body, expectedReport);

    // Pack sends the reply to the link; the request to the uplink waits. The
    // link's packet stays plain (no ARC line), which Pack's errorlevel says.
    const ProgramResult packed = runPack("2:280/5");
    ASSERT_EQ(packed.exitCode, 1) << packed.output;
    bool uplinkWaits = false;
    for (const Reply& left : netmails()) {
        EXPECT_FALSE(left.subject == report->subject && (left.header.attribute & MSG_SENT) == 0) << "reply not sent";
        uplinkWaits |= left.subject == "UPPWD" && (left.header.attribute & MSG_SENT) == 0;
    }
    EXPECT_TRUE(uplinkWaits);

    // The reply and the rescanned echomail reach the link.
    CrashmailSetup setup;
    setup.aka = "2:280/5";
    setup.link = "2:280/1";
    setup.areas = {"HUDSON.AREA", "JAM.AREA"};
    const CrashmailNode linkA(dir_.makeDir("cm"), setup);
    const std::vector<std::string> packets = outboundPackets();
    ASSERT_FALSE(packets.empty());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        std::string sent;
        ASSERT_TRUE(platform::readWholeFile(packets[i], sent));
        dir_.write("cm/in/0000001" + std::to_string(i) + ".pkt", sent);
    }
    const ProgramResult crashmail = linkA.toss();
    ASSERT_EQ(crashmail.exitCode, 0) << crashmail.output << linkA.log();

    const auto received = storedMessages(dir_.path() + "cm/netmail/");
    ASSERT_EQ(received.size(), 1u) << linkA.log();
    EXPECT_TRUE(contains(received.begin()->second, expectedReport)) << received.begin()->second;
    for (const char* tag : {"HUDSON.AREA", "JAM.AREA"}) {
        SCOPED_TRACE(tag);
        const auto area = storedMessages(linkA.area(tag));
        ASSERT_EQ(area.size(), static_cast<std::size_t>(RESCANNED)) << linkA.log();
        std::vector<std::string> texts;
        for (const auto& [name, text] : area) texts.push_back(text);
        EXPECT_TRUE(contains(texts[0], "\rMessage 3\r")) << texts[0];
        EXPECT_TRUE(contains(texts[1], "\rMessage 4\r")) << texts[1];
        EXPECT_TRUE(contains(texts[0], "\x01RESCANNED 2:280/1\r")) << texts[0];
    }
    EXPECT_TRUE(storedMessages(dir_.path() + "cm/bad/").empty()) << linkA.log();
}

// Lines that a hostile link dresses up as area tags: each would be an
// AreaFix command once forwarded. The uplink (crashmail, taking every
// request) sees nothing of them; a plain tag asked afterwards reaches it the
// same way and is obeyed, so the path is the one the hostile lines missed.
TEST_F(AreaMgrPeers, HostileTagsReachTheUplinkAsNothing) {
    if (findProgram("crashmail").empty()) GTEST_SKIP() << "crashmail is not installed";
    nodeConfig_.uplinks[0].options = UPLINK_UNCONDITIONAL;
    saveConfig();
    // The uplink's mail stays in the outbound as plain packets (no ARC line).
    for (NodeRecord& node : nodes_)
        if (node.address == UPLINK) node.compression = ARCHIVE_ARC;
    AreaRecord big = makeAreaRecord("BIGAREA", {A, UPLINK});
    big.options |= AREA_AREAFIX;
    areas_.insert(areas_.begin(), big);
    resetFiles();
    CrashmailSetup setup;
    setup.aka = "2:280/9";
    setup.link = "2:280/1";
    setup.areas = {"BIGAREA", "OTHER"};
    setup.offeredAreas = {"FRESH"};
    setup.areafixPassword = "UPPWD";
    const CrashmailNode uplink(dir_.makeDir("up"), setup);
    const std::string uplinkConfig = dir_.read("up/crashmail.prefs");
    const std::string areaFile = dir_.read("ZARVO.AR");

    // The link's request answered by ZARVO2 Mgr; then whatever Pack makes for
    // the uplink is tossed there.
    auto answer = [&](const std::string& body) {
        fs::remove_all(layout_.netmail());
        fs::create_directory(layout_.netmail());
        writeRequest(A, "Secret", body);
        const ProgramResult answered = runMgr();
        ASSERT_EQ(answered.exitCode, 0) << answered.output;
    };
    // packErrorlevel: 1 when Pack packs for the uplink, whose packets stay
    // plain (no ARC line), as Pack's errorlevel says.
    auto deliverToUplink = [&](int packErrorlevel) {
        const ProgramResult packed = runPack("2:280/9");
        ASSERT_EQ(packed.exitCode, packErrorlevel) << packed.output;
        for (const std::string& path : outboundPackets()) {
            std::string sent;
            ASSERT_TRUE(platform::readWholeFile(path, sent));
            dir_.write("up/in/" + fs::path(path).stem().string() + ".pkt", sent);
            fs::remove(path);
        }
        const ProgramResult tossed = uplink.toss();
        ASSERT_EQ(tossed.exitCode, 0) << tossed.output << uplink.log();
    };
    const char* const hostile[] = {"-BIGAREA", "%-ALL", "%PASSIVE", "=OTHER", "+FRESH", "%RESCAN"};
    std::string body;
    for (const char* tag : hostile) body += "+" + std::string(tag) + "\r";
    answer(body);
    ASSERT_FALSE(HasFatalFailure());
    std::string report;
    for (const Reply& reply : netmails()) {
        EXPECT_NE(reply.subject, "UPPWD") << reply.body;
        EXPECT_NE(reply.subject, "Area(s) requested from uplink") << reply.body;
        if (reply.subject == "Zarvo AreaMgr status report") report = reply.body;
    }
    for (const char* tag : hostile)
        EXPECT_TRUE(contains(report, resultLine(tag, " not found"))) << tag << "\n" << report;
    EXPECT_EQ(dir_.read("ZARVO.AR"), areaFile);
    deliverToUplink(0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(dir_.read("up/crashmail.prefs"), uplinkConfig) << uplink.log();

    answer("+FRESH\r");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(link("FRESH", A), nullptr);
    deliverToUplink(1);
    ASSERT_FALSE(HasFatalFailure());
    const std::string changed = dir_.read("up/crashmail.prefs");
    // Its AreaFix writes the area back with us linked.
    EXPECT_TRUE(contains(changed, "AREA \"FRESH\" 2:280/9.0 MSG \"" + uplink.area("FRESH") + "\"\nEXPORT 2:280/1.0\n"))
        << changed;
}

}  // namespace
