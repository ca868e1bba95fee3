// A bundle's whole way between two systems, carried by binkd: node A tosses
// echomail from a third system, bundles it with zip for node B and announces
// the bundle in a Binkley-style flow file; binkd at A calls binkd at B over
// 127.0.0.1; node B's toss unpacks what arrived in binkd's inbound and
// stores the message in its Hudson base. And the batch cycle of
// tools/zarvo-cycle.sh, run by binkd's exec line after a session.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/text_field.h"
#include "support/binkd_mailer.h"
#include "support/hudson_checker.h"
#include "support/netmail_fixture.h"
#include "support/run_program.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/record_fixtures.h"

namespace {

const NodeAddress NODE_A{2, 280, 1, 0};
const NodeAddress NODE_B{2, 280, 2, 0};
const NodeAddress NODE_C{2, 280, 3, 0};  // the third system the echomail comes from
constexpr const char* AREA = "BINKD.AREA";
constexpr int HUDSON_BOARD = 1;
constexpr int POLL_TIMEOUT_MS = 10000;
constexpr int CYCLE_TIMEOUT_MS = 20000;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Files in a directory, by name.
std::vector<std::string> filesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    return names;
}

// A node whose bundles are zip files announced in Binkley-style flow files
// and guarded by busy flags, carrying the area to its links; the area goes
// to a Hudson board when hudsonBoard is not 0.
bool layOutNode(const NodeLayout& layout, const NodeAddress& address, std::initializer_list<NodeAddress> links,
                int hudsonBoard) {
    const ConfigRecord record = binkdNodeConfig(layout, address);
    if (!writeNode(layout, record)) return false;
    config = record;
    config.maxExports = 64;
    configDirectory = layout.root;
    std::vector<NodeRecord> nodes;
    for (const NodeAddress& link : links) nodes.push_back(makeNodeRecord(link));
    AreaRecord area = makeAreaRecord(AREA, links);
    area.hudsonBoard = static_cast<std::uint16_t>(hudsonBoard);
    return writeNodeFile(nodes) && writeAreaFile({area});
}

ProgramResult toss(const NodeLayout& layout) { return runCaptured({ZARVO2_PATH, "toss"}, {{"ZARVO", layout.root}}); }

std::string echomailFromC(const std::string& msgid, const std::string& body) {
    PacketMessage message;
    message.originNode = NODE_C.node;
    message.destinationNode = NODE_A.node;
    message.subject = "Over binkp";
    message.text = std::string("AREA:") + AREA + "\r\x01MSGID: 2:280/3 " + msgid + "\r" + body +
                   "\r--- test\r * Origin: third system (2:280/3)\rSEEN-BY: 280/3\r\x01PATH: 280/3\r";
    return PacketBuilder(PacketKind::Type2Plus, NODE_C, NODE_A).message(message).bytes();
}

class BinkdExchange : public ::testing::Test {
protected:
    void SetUp() override {
        if (BinkdMailer::program().empty()) GTEST_SKIP() << "binkd is not installed";
        if (findProgram({"/usr/bin/zip", "/usr/local/bin/zip"}).empty() ||
            findProgram({"/usr/bin/unzip", "/usr/local/bin/unzip"}).empty())
            GTEST_SKIP() << "zip or unzip is not installed";
        ASSERT_TRUE(layOutNode(a_, NODE_A, {NODE_C, NODE_B}, 0));
        ASSERT_TRUE(layOutNode(b_, NODE_B, {NODE_A}, HUDSON_BOARD));
        ASSERT_TRUE(mailerB_.serve()) << mailerB_.error();
    }

    // Bundles in A's outbound for B.
    std::vector<std::string> bundlesForB() const {
        std::vector<std::string> bundles;
        for (const std::string& name : filesIn(a_.outbound()))
            if (name.starts_with("0000FFFF.")) bundles.push_back(name);
        std::sort(bundles.begin(), bundles.end());
        return bundles;
    }

    void tossAt(const NodeLayout& layout) {
        ProgramResult tossed = toss(layout);
        ASSERT_EQ(tossed.exitCode, 0) << tossed.output;
    }

    // One message from C on its whole way: tossed at A into a new bundle for
    // B named in B's flow file, sent by binkd A to binkd B (which empties the
    // bundle, '#', and removes the flow file), unpacked and tossed at B.
    void carry(const std::string& packetName, const std::string& msgid, const std::string& body) {
        const std::vector<std::string> before = bundlesForB();
        dir_.write("a/inbound/" + packetName, echomailFromC(msgid, body));
        tossAt(a_);
        std::vector<std::string> bundles = bundlesForB();
        ASSERT_EQ(bundles.size(), before.size() + 1) << dir_.read("a/zarvo.log");
        std::string bundle;
        for (const std::string& name : bundles)
            if (std::find(before.begin(), before.end(), name) == before.end()) bundle = name;
        std::string flow;
        ASSERT_TRUE(platform::readWholeFile(flowFile_, flow)) << dir_.read("a/zarvo.log");
        EXPECT_EQ(flow, "#" + a_.outbound() + bundle + "\r\n");
        EXPECT_FALSE(platform::fileExists(a_.outbound() + "01180003.flo"));  // nothing back to the sender
        deliverAndToss(bundle);
    }

    void deliverAndToss(const std::string& bundle) {
        EXPECT_TRUE(mailerA_.poll(mailerB_, POLL_TIMEOUT_MS)) << mailerA_.log();
        ASSERT_TRUE(platform::fileExists(b_.inbound() + bundle)) << mailerA_.log() << mailerB_.log();
        EXPECT_FALSE(platform::fileExists(flowFile_));
        std::string sent;
        EXPECT_TRUE(platform::readWholeFile(a_.outbound() + bundle, sent) && sent.empty());
        tossAt(b_);
        EXPECT_FALSE(platform::fileExists(b_.inbound() + bundle)) << dir_.read("b/zarvo.log");
    }

    // The live messages of B's Hudson base that carry body; all are on the
    // area's board.
    int storedAtB(const std::string& body) const {
        HudsonCheck base = checkHudsonBase(b_.messageBase());
        EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
        int found = 0;
        for (const CheckedMessage& message : base.messages) {
            if (message.deleted) continue;
            EXPECT_EQ(message.board, HUDSON_BOARD) << message.text;
            if (contains(message.text, body)) ++found;
        }
        return found;
    }

    TempDir dir_;
    const NodeLayout a_{dir_.makeDir("a")}, b_{dir_.makeDir("b")};
    const std::string flowFile_ = a_.outbound() + "01180002.flo";
    BinkdMailer mailerA_{NODE_A, a_.root, a_.inbound(), a_.outbound()};
    BinkdMailer mailerB_{NODE_B, b_.root, b_.inbound(), b_.outbound()};
};

TEST_F(BinkdExchange, ABundleForALinkTravelsOverBinkpAndIsTossedThere) {
    carry("00000001.PKT", "0000b1d0", "Carried by binkd from A to B");
    EXPECT_EQ(storedAtB("Carried by binkd from A to B"), 1) << dir_.read("b/zarvo.log");
}

// binkd leaves a sent bundle behind empty; later mail the same day goes in
// a bundle of the next sequence, announced and sent afresh.
TEST_F(BinkdExchange, MailAfterASentBundleGoesInTheNextBundle) {
    carry("00000001.PKT", "0000b1d1", "The first message");
    carry("00000002.PKT", "0000b1d2", "The second message");
    EXPECT_EQ(storedAtB("The first message"), 1);
    EXPECT_EQ(storedAtB("The second message"), 1);
    EXPECT_EQ(bundlesForB().size(), 2u);
}

// "01180002.bsy" is the flag binkd holds while it talks to B and the one we
// hold while we add to B's bundle: while it is there binkd sends nothing and
// our toss leaves the bundle alone; the next toss hands the held mail on.
TEST_F(BinkdExchange, WhileTheNodeIsBusyNeitherSideTouchesTheBundle) {
    dir_.write("a/inbound/00000001.PKT", echomailFromC("0000b1d3", "Before the flag"));
    tossAt(a_);
    std::vector<std::string> bundles = bundlesForB();
    ASSERT_EQ(bundles.size(), 1u) << dir_.read("a/zarvo.log");
    const std::string bundle = a_.outbound() + bundles[0];
    std::string packed;
    ASSERT_TRUE(platform::readWholeFile(bundle, packed));

    dir_.write("a/outbound/01180002.bsy", "");
    mailerA_.poll(mailerB_, POLL_TIMEOUT_MS);
    EXPECT_TRUE(filesIn(b_.inbound()).empty()) << mailerA_.log();
    dir_.write("a/inbound/00000002.PKT", echomailFromC("0000b1d4", "While the node is busy"));
    tossAt(a_);
    std::string unchanged;
    ASSERT_TRUE(platform::readWholeFile(bundle, unchanged));
    EXPECT_EQ(unchanged, packed);
    EXPECT_TRUE(contains(dir_.read("a/zarvo.log"), "Node 2:280/2 is on line: cannot compress mail"));
    const std::vector<std::string> held = filesIn(a_.outbound());
    EXPECT_EQ(std::count_if(held.begin(), held.end(), [](const std::string& name) { return name.ends_with(".QQQ"); }),
              1);

    ASSERT_TRUE(std::filesystem::remove(a_.outbound() + "01180002.bsy"));
    tossAt(a_);
    EXPECT_EQ(bundlesForB(), bundles) << dir_.read("a/zarvo.log");
    deliverAndToss(bundles[0]);
    EXPECT_EQ(storedAtB("Before the flag"), 1) << dir_.read("b/zarvo.log");
    EXPECT_EQ(storedAtB("While the node is busy"), 1) << dir_.read("b/zarvo.log");
}

// The README's batch cycle as binkd runs it: B's binkd runs
// tools/zarvo-cycle.sh after the session that brought A's bundle. Its Toss
// stores the message, its Pack puts the netmail waiting at B for A into a
// bundle announced for the next session.
TEST_F(BinkdExchange, TheCycleThatBinkdRunsAfterASessionTossesWhatCameAndPacksWhatWaits) {
    const std::string programs = std::filesystem::path(ZARVO2_PATH).parent_path().string();
    const char* path = std::getenv("PATH");
    mailerB_.stop();
    mailerB_.runAfterMail(std::string(SOURCE_DIR) + "/tools/zarvo-cycle.sh",
                          {{"ZARVO", b_.root}, {"PATH", programs + ":" + (path ? path : "/usr/bin:/bin")}});
    ASSERT_TRUE(mailerB_.serve()) << mailerB_.error();
    dir_.write("b/ZARVO.PCK", packRuleFile({"2:280/1"}));
    dir_.write("b/netmail/1.MSG", NetmailFixture::storedBytes(outgoingNetmail(
                                      NODE_B, NODE_A, MSG_LOCAL | MSG_PRIVATE | MSG_KILL_SENT, "Netmail waiting at B")));

    dir_.write("a/inbound/00000001.PKT", echomailFromC("0000b1d5", "Tossed by the cycle"));
    tossAt(a_);
    ASSERT_EQ(bundlesForB().size(), 1u) << dir_.read("a/zarvo.log");
    EXPECT_TRUE(mailerA_.poll(mailerB_, POLL_TIMEOUT_MS)) << mailerA_.log();

    const std::string flowForA = b_.outbound() + "01180001.flo";
    ASSERT_TRUE(waitForFileText(flowForA, b_.outbound(), CYCLE_TIMEOUT_MS))
        << mailerB_.log() << dir_.read("b/binkd.out") << dir_.read("b/zarvo.log");
    EXPECT_EQ(storedAtB("Tossed by the cycle"), 1) << dir_.read("b/zarvo.log");
    EXPECT_TRUE(filesIn(b_.inbound()).empty()) << dir_.read("b/zarvo.log");
    EXPECT_FALSE(platform::fileExists(b_.root + "netmail/1.MSG")) << dir_.read("b/zarvo.log");
}

}  // namespace
