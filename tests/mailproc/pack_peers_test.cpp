// Netmail's whole way out: written on our node, routed by the Pack Manager's
// rules (VIA an address, VIA HOST with EXCEPT, "#" for the digits) and packed
// by ZARVO2 Pack into a zip bundle for a Binkley-style mailer, carried by
// binkd over 127.0.0.1 to the far system, and tossed there by CrashMail II
// into its netmail area.
// Skipped when a program is not installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailproc/netmail_dir.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/text_field.h"
#include "support/binkd_mailer.h"
#include "support/crashmail_node.h"
#include "support/netmail_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/record_fixtures.h"

namespace {

const NodeAddress OURS{2, 280, 1, 0};
// The far system: the host of net 281, which also keeps the mail of one of
// its points and of one node of its net.
const NodeAddress FAR_NODE{2, 281, 0, 0};
const NodeAddress FAR_POINT{2, 281, 0, 7};
const NodeAddress FAR_NET_NODE{2, 281, 5, 0};
constexpr int POLL_TIMEOUT_MS = 10000;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(PackPeers, NetmailForANodeAndItsPointsReachesCrashmailOverBinkd) {
    if (BinkdMailer::program().empty()) GTEST_SKIP() << "binkd is not installed";
    if (findProgram("crashmail").empty()) GTEST_SKIP() << "crashmail is not installed";
    if (findProgram("zip").empty() || findProgram("unzip").empty()) GTEST_SKIP() << "zip or unzip is not installed";
    TempDir dir;
    const NodeLayout ours{dir.makeDir("a")};
    ConfigRecord record = makeNodeConfig(ours, OURS);
    record.mailerType = MAILER_BINKLEY;
    record.mailOptions |= MAIL_BUSY_FLAGS;
    record.defaultCompression = ARCHIVE_ZIP;
    record.logMask = 0xFFFF;
    setFieldText(record.compressLines[ARCHIVE_ZIP].command, "zip -j -q %a %f");
    ASSERT_TRUE(writeNode(ours, record));
    config = record;
    configDirectory = ours.root;
    ASSERT_TRUE(writeNodeFile({makeNodeRecord(FAR_NODE)}));
    dir.write("a/ZARVO.PCK", packRuleFile({"2:281/0.7 VIA 2:281/0", "2:28#/* VIA HOST EXCEPT 2:281/9"}));

    constexpr std::uint16_t LOCAL = MSG_LOCAL | MSG_PRIVATE;
    const std::vector<StoredMessage> waiting = {
        outgoingNetmail(OURS, FAR_NODE, LOCAL | MSG_KILL_SENT, "Netmail for the node"),
        outgoingNetmail(OURS, FAR_POINT, LOCAL, "Netmail for its point"),
        outgoingNetmail({2, 280, 1, 4}, FAR_NODE, LOCAL, "Netmail from our point"),
        outgoingNetmail(OURS, FAR_NET_NODE, LOCAL, "Netmail for its net"),
        outgoingNetmail(OURS, {2, 281, 9, 0}, LOCAL, "Netmail left for another day"),
    };
    for (std::size_t i = 0; i < waiting.size(); ++i)
        dir.write("a/netmail/" + std::to_string(i + 1) + ".MSG", NetmailFixture::storedBytes(waiting[i]));

    CrashmailSetup setup;
    setup.aka = "2:281/0";
    setup.link = "2:280/1";
    setup.otherAkas = {"2:281/0.7", "2:281/5"};  // their SysOps read their mail there
    const CrashmailNode farNode(dir.makeDir("cm"), setup);
    BinkdMailer mailerA(OURS, ours.root, ours.inbound(), ours.outbound());
    BinkdMailer mailerB(FAR_NODE, dir.makeDir("binkd"), farNode.inbound(), dir.makeDir("binkd-out"));
    ASSERT_TRUE(mailerB.serve()) << mailerB.error();

    const ProgramResult packed = runCaptured({ZARVO2_PATH, "pack"}, {{"ZARVO", ours.root}});
    ASSERT_EQ(packed.exitCode, 0) << packed.output << dir.read("a/zarvo.log");
    const std::string flowFile = ours.outbound() + "01190000.flo";
    ASSERT_TRUE(platform::fileExists(flowFile)) << dir.read("a/zarvo.log");
    EXPECT_TRUE(mailerA.poll(mailerB, POLL_TIMEOUT_MS)) << mailerA.log();
    EXPECT_FALSE(platform::fileExists(flowFile)) << mailerA.log() << mailerB.log();

    const ProgramResult tossed = farNode.toss();
    ASSERT_EQ(tossed.exitCode, 0) << tossed.output << farNode.log();
    const auto stored = storedMessages(dir.path() + "cm/netmail/");
    ASSERT_EQ(stored.size(), 4u) << farNode.log() << mailerB.log();
    std::vector<std::string> texts;
    for (const auto& [name, text] : stored) texts.push_back(text);
    auto find = [&](const std::string& subject) {
        for (const std::string& text : texts)
            if (contains(text, "The text of " + subject + ".\rIts second line.\r")) return text;
        ADD_FAILURE() << subject << " did not arrive: " << farNode.log();
        return std::string();
    };
    const std::string forNode = find("Netmail for the node");
    EXPECT_TRUE(contains(forNode, "\x01INTL 2:281/0 2:280/1\r")) << forNode;
    EXPECT_FALSE(contains(forNode, "TOPT")) << forNode;
    EXPECT_FALSE(contains(forNode, "FMPT")) << forNode;
    EXPECT_TRUE(contains(forNode, "\x01Via 2:280/1 @")) << forNode;
    const std::string forPoint = find("Netmail for its point");
    EXPECT_TRUE(contains(forPoint, "\x01INTL 2:281/0 2:280/1\r")) << forPoint;
    EXPECT_TRUE(contains(forPoint, "\x01TOPT 7\r")) << forPoint;
    const std::string fromPoint = find("Netmail from our point");
    EXPECT_TRUE(contains(fromPoint, "\x01" "FMPT 4\r")) << fromPoint;
    EXPECT_FALSE(contains(fromPoint, "TOPT")) << fromPoint;
    const std::string forNet = find("Netmail for its net");
    EXPECT_TRUE(contains(forNet, "\x01INTL 2:281/5 2:280/1\r")) << forNet;

    // The node's message asked to be killed once sent; the others are marked sent.
    EXPECT_FALSE(platform::fileExists(ours.netmail() + "1.MSG"));
    EXPECT_EQ(NetmailFixture::attributeOf(ours.netmail() + "2.MSG"), LOCAL | MSG_SENT);
    EXPECT_EQ(NetmailFixture::attributeOf(ours.netmail() + "3.MSG"), LOCAL | MSG_SENT);
    EXPECT_EQ(NetmailFixture::attributeOf(ours.netmail() + "4.MSG"), LOCAL | MSG_SENT);
    EXPECT_EQ(NetmailFixture::attributeOf(ours.netmail() + "5.MSG"), LOCAL);
}

}  // namespace
