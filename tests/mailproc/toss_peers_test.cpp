// Other FTN programs read what ZARVO2 Toss wrote: jamnntpd serves the JAM
// base the toss filled, and CrashMail II tosses the packet the toss forwarded.
// Each test is skipped when its program is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/crashmail_node.h"
#include "support/news_server.h"
#include "support/toss_node.h"

namespace {

// Sender, subject, text and message id all come from one number, so a test can work out what the
// other program must show for message n.
class TossPeers : public TossNode {
protected:
    // Gives eight digits only for n from 0 to 9; 10 would give nine.
    static std::string msgid(int n) { return "0000000" + std::to_string(n); }
    static std::string body(int n) { return "Message number " + std::to_string(n); }

    static PacketMessage numbered(const std::string& area, int n) {
        PacketMessage message = echo(area, body(n), msgid(n));
        message.from = "Sender " + std::to_string(n);
        message.subject = "Subject " + std::to_string(n);
        return message;
    }
};

TEST_F(TossPeers, JamnntpdServesTheJamBaseTheTossFilled) {
    if (NewsServer::program().empty()) GTEST_SKIP() << "jamnntpd is not installed";
    constexpr int COUNT = 3;
    PacketBuilder packet(PacketKind::Type2Plus, LINK_A, OURS);
    for (int n = 1; n <= COUNT; ++n) packet.message(numbered("JAM.AREA", n));
    dropPacket("00000001.PKT", packet);
    const ProgramResult result = toss();
    ASSERT_EQ(result.exitCode, 0) << result.output;

    NewsServer server;
    ASSERT_TRUE(server.start(dir_.makeDir("news"), {{"JAM.AREA", jamBase_}})) << server.error();
    std::string status;
    ASSERT_TRUE(server.command("GROUP JAM.AREA", status));
    // An NNTP group reply gives the count, then the first and last number: three messages, 1 to 3.
    // The cut at the group name drops what follows; were the name absent, the whole reply would be
    // compared and fail.
    EXPECT_EQ(status.substr(0, status.find(" JAM.AREA")), "211 3 1 3");
    for (int n = 1; n <= COUNT; ++n) {
        SCOPED_TRACE(n);
        std::vector<std::string> article;
        // The messages went in by ascending n, so the article number is also the number their
        // texts were built from.
        ASSERT_TRUE(server.command("ARTICLE " + std::to_string(n), status, &article));
        ASSERT_EQ(status.substr(0, 3), "220") << status;
        std::string all;
        for (const std::string& line : article) all += line + "\n";
        EXPECT_EQ(articleHeader(article, "X-JAM-From"), "Sender " + std::to_string(n)) << all;
        EXPECT_EQ(articleHeader(article, "X-JAM-To"), "All") << all;
        EXPECT_EQ(articleHeader(article, "Subject"), "Subject " + std::to_string(n)) << all;
        EXPECT_EQ(articleHeader(article, "X-JAM-MSGID"), "2:280/5 " + msgid(n)) << all;
        // The whole body is compared, so a SEEN-BY or other control line let through into it would
        // fail the test.
        const std::vector<std::string> expected = {body(n), "--- test", " * Origin: test (2:280/5)"};
        EXPECT_EQ(articleBody(article), expected) << all;
    }
}

TEST_F(TossPeers, CrashmailTossesThePacketTheTossForwarded) {
    if (findProgram("crashmail").empty()) GTEST_SKIP() << "crashmail is not installed";
    const std::vector<std::string> areas = {"HUDSON.AREA", "JAM.AREA", "PASS.AREA"};
    PacketBuilder packet(PacketKind::Type2Plus, LINK_A, OURS);
    for (std::size_t i = 0; i < areas.size(); ++i) packet.message(numbered(areas[i], static_cast<int>(i + 1)));
    dropPacket("00000001.PKT", packet);
    const ProgramResult result = toss();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<std::string> packets = outboundPackets();
    // All three areas go to the same link, so their messages must share one packet.
    ASSERT_EQ(packets.size(), 1u);

    // Link B runs crashmail.
    CrashmailSetup setup;
    // Seen from link B the roles turn: its own address is 2:280/6, and the node that tossed,
    // 2:280/1, is its link.
    setup.aka = "2:280/6";
    setup.link = "2:280/1";
    setup.areas = areas;
    const CrashmailNode linkB(dir_.makeDir("cm"), setup);
    std::string bytes;
    ASSERT_TRUE(platform::readWholeFile(packets[0], bytes));
    dir_.write("cm/in/00000001.pkt", bytes);
    const ProgramResult tossed = linkB.toss();
    const std::string log = linkB.log();
    ASSERT_EQ(tossed.exitCode, 0) << tossed.output << log;

    EXPECT_TRUE(storedMessages(dir_.path() + "cm/bad/").empty()) << log;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        SCOPED_TRACE(areas[i]);
        const auto stored = storedMessages(linkB.area(areas[i]));
        ASSERT_EQ(stored.size(), 1u) << log;
        const std::string& text = stored.begin()->second;
        // The carriage returns on both sides make it match a whole line, so the text cannot be
        // found inside a longer one.
        EXPECT_TRUE(contains(text, "\r" + body(static_cast<int>(i + 1)) + "\r")) << text;
        EXPECT_TRUE(contains(text, "\x01MSGID: 2:280/5 " + msgid(static_cast<int>(i + 1)) + "\r")) << text;
        // Both lines name the net once and then bare node numbers. SEEN-BY is sorted, 1 5 6, while
        // PATH keeps the order travelled: from link A (5) through our node (1) to link B (6).
        EXPECT_TRUE(contains(text, "SEEN-BY: 280/1 5 6\r")) << text;
        EXPECT_TRUE(contains(text, "\x01PATH: 280/5 1 6\r")) << text;
    }
}

}  // namespace
