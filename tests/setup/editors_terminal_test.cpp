// The editors in a real terminal: the editors' demo runs in tmux at 80 x 25
// over a node's configuration directory and is driven with keys as a SysOp
// drives it; then the record files are read and the mail processor runs on
// what was saved.
#include <gtest/gtest.h>

#include <string>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/netmail_fixture.h"
#include "support/packet_checker.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/record_fixtures.h"

namespace {

const std::vector<std::pair<std::string, std::string>> ENVIRONMENT = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
const NodeAddress OURS{2, 280, 1, 0};
const NodeAddress HUB{2, 281, 0, 0};
const NodeAddress FAR_NODE{2, 281, 5, 0};

class EditorsTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        ConfigRecord record = makeNodeConfig(node, OURS);
        record.logMask = 0xFFFF;
        ASSERT_TRUE(writeNode(node, record));
        config = record;
        configDirectory = node.root;
        NodeRecord hub = makeNodeRecord(HUB);
        hub.compression = NODE_COMPRESSION_NONE;
        setFieldText(hub.pktPath, hubPackets);
        ASSERT_TRUE(writeNodeFile({hub}));
    }
    std::vector<std::pair<std::string, std::string>> environment() const {
        auto variables = ENVIRONMENT;
        variables.push_back({"ZARVO", node.root});
        return variables;
    }
    std::string command(const std::string& editor) const {
        // The demo's last line says whether the editor saved.
        return std::string(EDITORS_DEMO_PATH) + " " + editor;
    }

    TempDir dir;
    NodeLayout node{dir.makeDir("node")};
    std::string hubPackets = dir.makeDir("hub-packets");
};

TEST_F(EditorsTerminal, APackManagerRuleSavedInTheEditorRoutesNetmailInZarvo2Pack) {
    TmuxSession session(command("pack"), environment());
    ASSERT_TRUE(session.waitFor("**** Empty ****")) << session.capture();
    EXPECT_TRUE(session.waitFor(" Pack Manager ")) << session.capture();

    // A bad rule is refused with its question, and given up.
    session.sendKeys({"IC"});
    session.type("5 VIA HOST");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitFor("Bad node in pack string. Edit ?")) << session.capture();
    session.type("n");
    ASSERT_TRUE(session.waitFor("**** Empty ****")) << session.capture();

    session.sendKeys({"IC"});
    session.type("2:281/* VIA 2:281/0");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitFor("│ 2:281/* VIA 2:281/0")) << session.capture();
    session.sendKeys({"F10"});
    ASSERT_TRUE(session.waitForEnd()) << session.capture();
    EXPECT_NE(session.capture().find("changed"), std::string::npos) << session.capture();

    const std::string rules = dir.read("node/ZARVO.PCK");
    ASSERT_EQ(rules.size(), 8192u);
    std::string expected(8192, '\0');
    expected.replace(0, 19, "2:281/* VIA 2:281/0");
    EXPECT_EQ(rules, expected);

    StoredMessage message;
    message.origin = OURS;
    message.destination = FAR_NODE;
    message.attribute = MSG_LOCAL | MSG_PRIVATE;
    message.text = "\x01INTL 2:281/5 2:280/1\rRouted through the hub.\r";
    dir.write("node/netmail/1.MSG", NetmailFixture::storedBytes(message));
    const ProgramResult packed = runCaptured({ZARVO2_PATH, "pack"}, {{"ZARVO", node.root}});
    ASSERT_EQ(packed.exitCode, 0) << packed.output << dir.read("node/zarvo.log");
    EXPECT_NE(dir.read("node/zarvo.log").find("2:281/5 via 2:281/0"), std::string::npos) << dir.read("node/zarvo.log");
    const std::vector<platform::DirEntry> packets = platform::findFiles(hubPackets, "*.PKT");
    ASSERT_EQ(packets.size(), 1u);
    const CheckedPacket packet = checkPacket(dir.read("hub-packets/" + packets[0].name));
    EXPECT_EQ(packet.header.destinationNet, HUB.net);
    EXPECT_EQ(packet.header.destinationNode, HUB.node);
    ASSERT_EQ(packet.messages.size(), 1u);
    EXPECT_EQ(packet.messages[0].subject, message.subject);
}

TEST_F(EditorsTerminal, ANodeAddedWithAPacketPathIsSavedAndWhenDeletedLeavesEveryExportList) {
    const NodeAddress added{2, 280, 7, 0};
    ASSERT_TRUE(writeAreaFile({makeAreaRecord("ALPHA", {HUB}), makeAreaRecord("BETA", {})}));
    {
        TmuxSession session(command("nodes"), environment());
        ASSERT_TRUE(session.waitFor(" 1/1 ")) << session.capture();
        session.sendKeys({"IC"});
        ASSERT_TRUE(session.waitFor("Name of the SysOp")) << session.capture();
        session.sendKeys({"Enter"});
        session.type("Joe Point");
        session.sendKeys({"Enter", "Down", "Enter"});
        session.type("2:280/7");
        session.sendKeys({"Enter"});
        // Down the first column to the packet path.
        for (int i = 0; i < 6; ++i) session.sendKeys({"Down"});
        ASSERT_TRUE(session.waitFor("Directory where uncompressed PKT files should be stored")) << session.capture();
        session.sendKeys({"Enter"});
        session.type(dir.path() + "joe/");
        session.sendKeys({"Enter"});
        ASSERT_TRUE(session.waitFor("Path not found. Create ?")) << session.capture();
        session.type("y");
        session.sendKeys({"F10"});
        // In address order before the hub, and current.
        ASSERT_TRUE(session.waitFor(" 1/2 ")) << session.capture();
        ASSERT_TRUE(session.waitFor("│ System       2:280/7")) << session.capture();
        session.sendKeys({"F10"});
        ASSERT_TRUE(session.waitForEnd()) << session.capture();
    }
    std::vector<NodeRecord> nodes = readNodeFile();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].address, added);
    EXPECT_EQ(fieldText(nodes[0].sysopName), "Joe Point");
    EXPECT_EQ(fieldText(nodes[0].pktPath), dir.path() + "joe/");
    EXPECT_EQ(nodes[1].address, HUB);

    // Linked to both areas elsewhere, then deleted in the Node Manager.
    std::vector<AreaRecord> areas = readAreaFile();
    for (AreaRecord& area : areas) addExport(area, added);
    ASSERT_TRUE(writeAreaFile(areas));
    {
        TmuxSession session(command("nodes"), environment());
        ASSERT_TRUE(session.waitFor("│ System       2:280/7")) << session.capture();
        session.sendKeys({"DC"});
        ASSERT_TRUE(session.waitFor("Delete this entry (also in export lists in the AreaMgr) ?")) << session.capture();
        session.type("y");
        ASSERT_TRUE(session.waitFor(" 1/1 ")) << session.capture();
        session.sendKeys({"F10"});
        ASSERT_TRUE(session.waitForEnd()) << session.capture();
    }
    nodes = readNodeFile();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].address, HUB);
    areas = readAreaFile();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(findExport(areas[0], added, config.maxExports), -1);
    EXPECT_EQ(findExport(areas[0], HUB, config.maxExports), 0);
    EXPECT_EQ(findExport(areas[1], added, config.maxExports), -1);
}

}  // namespace
