// Netmail's whole way out: written on our node, routed by the Pack Manager's
// rules (VIA an address, VIA HOST with EXCEPT, "#" for the digits) and packed
// by ZARVO2 Pack into a zip bundle for a Binkley-style mailer, carried by
// binkd over 127.0.0.1 to the far system, and tossed there by CrashMail II
// into its netmail area. The same way for the area manager's reply to a link
// whose mail goes direct.
// Skipped when a program is not installed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mailproc/netmail_dir.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/text_field.h"
#include "support/area_mgr_node.h"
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

// Our node, whose zip bundles binkd carries, and the far node's SysOp
// reading netmail at crashmail.
class PackPeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (BinkdMailer::program().empty()) GTEST_SKIP() << "binkd is not installed";
        if (findProgram("crashmail").empty()) GTEST_SKIP() << "crashmail is not installed";
        if (findProgram("zip").empty() || findProgram("unzip").empty())
            GTEST_SKIP() << "zip or unzip is not installed";
        ConfigRecord record = binkdNodeConfig(ours_, OURS);
        record.logMask = 0xFFFF;
        ASSERT_TRUE(writeNode(ours_, record));
        config = record;
        configDirectory = ours_.root;
    }

    ProgramResult run(const std::string& command) const {
        return runCaptured({ZARVO2_PATH, command}, {{"ZARVO", ours_.root}});
    }
    std::string log() const { return dir_.read("a/zarvo.log"); }

    // ZARVO2 Pack, which must announce the bundle in the flow file of that
    // name; binkd carries it to the far node, whose crashmail tosses it. The
    // netmail stored there, by name.
    std::map<std::string, std::string> packAndCarry(const NodeAddress& farAddress, const CrashmailSetup& setup,
                                                    const std::string& flowName) {
        const CrashmailNode farNode(dir_.makeDir("cm"), setup);
        BinkdMailer mailerA(OURS, ours_.root, ours_.inbound(), ours_.outbound());
        BinkdMailer mailerB(farAddress, dir_.makeDir("binkd"), farNode.inbound(), dir_.makeDir("binkd-out"));
        EXPECT_TRUE(mailerB.serve()) << mailerB.error();

        const ProgramResult packed = run("pack");
        EXPECT_EQ(packed.exitCode, 0) << packed.output << log();
        const std::string flowFile = ours_.outbound() + flowName;
        EXPECT_TRUE(platform::fileExists(flowFile)) << log();
        EXPECT_TRUE(mailerA.poll(mailerB, POLL_TIMEOUT_MS)) << mailerA.log();
        EXPECT_FALSE(platform::fileExists(flowFile)) << mailerA.log() << mailerB.log();

        const ProgramResult tossed = farNode.toss();
        EXPECT_EQ(tossed.exitCode, 0) << tossed.output << farNode.log();
        return storedMessages(dir_.path() + "cm/netmail/");
    }

    TempDir dir_;
    const NodeLayout ours_{dir_.makeDir("a")};
};

TEST_F(PackPeers, NetmailForANodeAndItsPointsReachesCrashmailOverBinkd) {
    ASSERT_TRUE(writeNodeFile({makeNodeRecord(FAR_NODE)}));
    dir_.write("a/ZARVO.PCK", packRuleFile({"2:281/0.7 VIA 2:281/0", "2:28#/* VIA HOST EXCEPT 2:281/9"}));

    constexpr std::uint16_t LOCAL = MSG_LOCAL | MSG_PRIVATE;
    const std::vector<StoredMessage> waiting = {
        outgoingNetmail(OURS, FAR_NODE, LOCAL | MSG_KILL_SENT, "Netmail for the node"),
        outgoingNetmail(OURS, FAR_POINT, LOCAL, "Netmail for its point"),
        outgoingNetmail({2, 280, 1, 4}, FAR_NODE, LOCAL, "Netmail from our point"),
        outgoingNetmail(OURS, FAR_NET_NODE, LOCAL, "Netmail for its net"),
        outgoingNetmail(OURS, {2, 281, 9, 0}, LOCAL, "Netmail left for another day"),
    };
    for (std::size_t i = 0; i < waiting.size(); ++i)
        dir_.write("a/netmail/" + std::to_string(i + 1) + ".MSG", NetmailFixture::storedBytes(waiting[i]));

    CrashmailSetup setup;
    setup.aka = "2:281/0";
    setup.link = "2:280/1";
    setup.otherAkas = {"2:281/0.7", "2:281/5"};  // their SysOps read their mail there
    const auto stored = packAndCarry(FAR_NODE, setup, "01190000.flo");
    ASSERT_EQ(stored.size(), 4u) << log();
    std::vector<std::string> texts;
    for (const auto& [name, text] : stored) texts.push_back(text);
    auto find = [&](const std::string& subject) {
        for (const std::string& text : texts)
            if (contains(text, "The text of " + subject + ".\rIts second line.\r")) return text;
        ADD_FAILURE() << subject << " did not arrive";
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
    EXPECT_FALSE(platform::fileExists(ours_.netmail() + "1.MSG"));
    EXPECT_EQ(NetmailFixture::attributeOf(ours_.netmail() + "2.MSG"), LOCAL | MSG_SENT);
    EXPECT_EQ(NetmailFixture::attributeOf(ours_.netmail() + "3.MSG"), LOCAL | MSG_SENT);
    EXPECT_EQ(NetmailFixture::attributeOf(ours_.netmail() + "4.MSG"), LOCAL | MSG_SENT);
    EXPECT_EQ(NetmailFixture::attributeOf(ours_.netmail() + "5.MSG"), LOCAL);
}

// A link whose Attach status is Direct asks the area manager for an area;
// the reply, direct mail by its FLAGS line, goes out in the link's direct
// flow file and its SysOp reads it at crashmail.
TEST_F(PackPeers, TheAreaManagersReplyToADirectLinkReachesItOverBinkd) {
    const NodeAddress link{2, 280, 5, 0};
    NodeRecord node = makeNodeRecord(link);
    node.attachStatus = ATTACH_DIRECT;
    node.flags |= NODE_PACK_NETMAIL;
    node.groups = GROUP_A;
    setFieldText(node.sysopName, "Ann Link");
    setFieldText(node.areaMgrPassword, "Secret");
    ASSERT_TRUE(writeNodeFile({node}));
    AreaRecord area = makeAreaRecord("DIRECT.AREA", {});
    area.options |= AREA_AREAFIX;
    ASSERT_TRUE(writeAreaFile({area}));
    StoredMessage request;
    request.from = "Ann Link";
    request.to = "AreaFix";
    request.subject = "Secret";
    request.origin = link;
    request.destination = OURS;
    request.text = "\x01INTL 2:280/1 2:280/5\r\x01MSGID: 2:280/5 12345678\r+DIRECT.AREA\r";
    dir_.write("a/netmail/1.MSG", NetmailFixture::storedBytes(request));

    const ProgramResult answered = run("mgr");
    ASSERT_EQ(answered.exitCode, 0) << answered.output << log();
    CrashmailSetup setup;
    setup.aka = "2:280/5";
    setup.link = "2:280/1";
    const auto stored = packAndCarry(link, setup, "01180005.dlo");
    ASSERT_EQ(stored.size(), 1u) << log();
    const std::string& reply = stored.begin()->second;
    EXPECT_TRUE(contains(reply, "\x01" "FLAGS DIR\r")) << reply;
    EXPECT_TRUE(contains(reply, "Zarvo AreaMgr status report for 2:280/5 on 2:280/1\r")) << reply;
    EXPECT_TRUE(contains(reply, resultLine("DIRECT.AREA", " added"))) << reply;
}

}  // namespace
