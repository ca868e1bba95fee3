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

// Each test prepares record files in a temporary directory, starts one editor in a terminal
// session and sends it keys, waiting for text on the screen at the points where the next key
// depends on it. The files are read back only once the session has ended, since the editor is a
// separate process. That process finds the directory through ZARVO, while the test's own record
// helpers work from the globals the fixture sets. The UTF-8 locale lets the box-drawing characters
// in the awaited texts come through.
const std::vector<std::pair<std::string, std::string>> ENVIRONMENT = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
const NodeAddress OURS{2, 280, 1, 0};
const NodeAddress HUB{2, 281, 0, 0};
const NodeAddress FAR_NODE{2, 281, 5, 0};

class EditorsTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp at once, and the test body is then not run either.
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        ConfigRecord record = makeNodeConfig(node, OURS);
        record.logMask = 0xFFFF;
        ASSERT_TRUE(writeNode(node, record));
        // Both globals are set before writeNodeFile is called, as it is given no directory.
        config = record;
        configDirectory = node.root;
        NodeRecord hub = makeNodeRecord(HUB);
        // Without compression the mail for the hub stays a plain PKT file in pktPath, where the
        // routing test can open it.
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

    // dir must stay the first member: the two below call it in their initializers, and members are
    // built in the order they are declared.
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
    // Answering no drops the rule, so the list is empty again and the next rule becomes the only
    // one, which the comparison of the whole file relies on.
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
    // The file has a fixed size whatever it holds. The rule is 19 characters long and starts at
    // offset 0; every byte after it must be zero, so remains of the refused rule would show.
    ASSERT_EQ(rules.size(), 8192u);
    std::string expected(8192, '\0');
    expected.replace(0, 19, "2:281/* VIA 2:281/0");
    EXPECT_EQ(rules, expected);

    StoredMessage message;
    message.origin = OURS;
    message.destination = FAR_NODE;
    message.attribute = MSG_LOCAL | MSG_PRIVATE;
    // INTL names the destination first and the origin second.
    message.text = "\x01INTL 2:281/5 2:280/1\rRouted through the hub.\r";
    dir.write("node/netmail/1.MSG", NetmailFixture::storedBytes(message));
    const ProgramResult packed = runCaptured({ZARVO2_PATH, "pack"}, {{"ZARVO", node.root}});
    ASSERT_EQ(packed.exitCode, 0) << packed.output << dir.read("node/zarvo.log");
    EXPECT_NE(dir.read("node/zarvo.log").find("2:281/5 via 2:281/0"), std::string::npos) << dir.read("node/zarvo.log");
    const std::vector<platform::DirEntry> packets = platform::findFiles(hubPackets, "*.PKT");
    ASSERT_EQ(packets.size(), 1u);
    const CheckedPacket packet = checkPacket(dir.read("hub-packets/" + packets[0].name));
    // The message is for 2:281/5 but the packet is addressed to 2:281/0, which shows that the
    // saved rule was applied.
    EXPECT_EQ(packet.header.destinationNet, HUB.net);
    EXPECT_EQ(packet.header.destinationNode, HUB.node);
    ASSERT_EQ(packet.messages.size(), 1u);
    EXPECT_EQ(packet.messages[0].subject, message.subject);
}

TEST_F(EditorsTerminal, ANodeAddedWithAPacketPathAndLinkedFromItsAreaListsIsExportedToUntilDeleted) {
    const NodeAddress added{2, 280, 7, 0};
    AreaRecord alpha = makeAreaRecord("ALPHA", {HUB});
    // The flag marks the hub's entry, so that it can be followed when the new node is put in
    // before it.
    alpha.exports[0].flags = EXPORT_LOCKED;
    AreaRecord gamma = makeAreaRecord("GAMMA", {});
    gamma.groups = GROUP_A << 1;  // no group in common with the new node
    ASSERT_TRUE(writeAreaFile({alpha, makeAreaRecord("BETA", {}), gamma}));
    {
        TmuxSession session(command("nodes"), environment());
        ASSERT_TRUE(session.waitFor(" 1/1 ")) << session.capture();
        session.sendKeys({"IC"});
        ASSERT_TRUE(session.waitFor("Name of the SysOp")) << session.capture();
        // This Enter opens the name for typing and the one after the text closes it; Down and
        // Enter then do the same for the address.
        session.sendKeys({"Enter"});
        session.type("Joe Point");
        session.sendKeys({"Enter", "Down", "Enter"});
        session.type("2:280/7");
        session.sendKeys({"Enter"});
        // Group A, then the packet path.
        session.type("G");
        session.sendKeys({"Enter"});
        ASSERT_TRUE(session.waitFor(" Groups ")) << session.capture();
        session.type("a");
        session.sendKeys({"Enter"});
        session.type("P");
        ASSERT_TRUE(session.waitFor("Directory where uncompressed PKT files should be stored")) << session.capture();
        session.sendKeys({"Enter"});
        // Nothing has made this directory yet, hence the question whether to create it.
        session.type(dir.path() + "joe/");
        session.sendKeys({"Enter"});
        ASSERT_TRUE(session.waitFor("Path not found. Create ?")) << session.capture();
        session.type("y");
        ASSERT_TRUE(session.waitFor("│ Compression  None")) << session.capture();
        session.sendKeys({"F10"});
        // In address order before the hub, and current.
        ASSERT_TRUE(session.waitFor(" 1/2 ")) << session.capture();
        ASSERT_TRUE(session.waitFor("│ System       2:280/7")) << session.capture();

        // Linked to nothing yet; the areas offered are those of its groups.
        session.sendKeys({"F8"});
        ASSERT_TRUE(session.waitFor(" Active areas ")) << session.capture();
        EXPECT_EQ(session.capture().find("ALPHA"), std::string::npos) << session.capture();
        session.sendKeys({"IC"});
        ASSERT_TRUE(session.waitFor(" Non-active areas ")) << session.capture();
        ASSERT_TRUE(session.waitFor(" BETA ")) << session.capture();
        EXPECT_NE(session.capture().find(" ALPHA "), std::string::npos) << session.capture();
        // Absence proves something only now that BETA is on the screen; before that the list might
        // simply not have been drawn.
        EXPECT_EQ(session.capture().find(" GAMMA "), std::string::npos) << session.capture();
        session.sendKeys({"Enter"});
        // ALPHA stands in this list too, so waiting for its name right away could match the list
        // that is about to close.
        ASSERT_TRUE(session.waitForGone(" Non-active areas ")) << session.capture();
        ASSERT_TRUE(session.waitFor(" ALPHA ")) << session.capture();
        session.sendKeys({"Escape"});
        // The list has to be gone before F10 is sent, so that the key reaches the Node Manager
        // itself.
        ASSERT_TRUE(session.waitForGone(" Active areas ")) << session.capture();
        session.sendKeys({"F10"});
        ASSERT_TRUE(session.waitForEnd()) << session.capture();
    }
    std::vector<NodeRecord> nodes = readNodeFile();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].address, added);
    EXPECT_EQ(fieldText(nodes[0].sysopName), "Joe Point");
    EXPECT_EQ(fieldText(nodes[0].pktPath), dir.path() + "joe/");
    EXPECT_EQ(nodes[0].compression, NODE_COMPRESSION_NONE);
    EXPECT_EQ(nodes[1].address, HUB);
    std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(areas.size(), 3u);
    // At its sorted place, before the hub, and with no flags.
    ASSERT_EQ(findExport(areas[0], added, config.maxExports), 0);
    EXPECT_EQ(areas[0].exports[0].flags, 0);
    EXPECT_EQ(areas[0].exports[1].address, HUB);
    // The hub moved from index 0 to 1 and its flag moved along with it, while the new entry at 0
    // did not inherit it.
    EXPECT_EQ(areas[0].exports[1].flags, EXPORT_LOCKED);
    EXPECT_EQ(findExport(areas[1], added, config.maxExports), -1);

    // Linked to another area elsewhere too, then deleted in the Node Manager.
    addExport(areas[2], added);
    // GAMMA shares no group with the node, so the deletion has to clear export lists beyond the
    // areas the node would be offered.
    ASSERT_TRUE(writeAreaFile(areas));
    {
        TmuxSession session(command("nodes"), environment());
        ASSERT_TRUE(session.waitFor("│ System       2:280/7")) << session.capture();
        // 2:280/7 sorts first and is therefore the current entry when the editor starts.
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
    ASSERT_EQ(areas.size(), 3u);
    for (const AreaRecord& area : areas) EXPECT_EQ(findExport(area, added, config.maxExports), -1);
    // With the entry before it removed, the hub is back at index 0.
    EXPECT_EQ(findExport(areas[0], HUB, config.maxExports), 0);
}

TEST_F(EditorsTerminal, AGlobalChangeOfTheWriteLevelReachesTheNodesOfTheMask) {
    ASSERT_TRUE(writeNodeFile({makeNodeRecord({2, 280, 5, 0}), makeNodeRecord({2, 280, 6, 0}), makeNodeRecord(HUB)}));
    TmuxSession session(command("nodes"), environment());
    ASSERT_TRUE(session.waitFor(" 1/3 ")) << session.capture();
    session.sendKeys({"F3"});
    ASSERT_TRUE(session.waitFor("Change global")) << session.capture();
    session.type("W");
    session.sendKeys({"Enter"});
    session.type("20");
    session.sendKeys({"Enter", "F10"});
    ASSERT_TRUE(session.waitFor(" Node number mask ")) << session.capture();
    session.type("2:280/*");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitFor("2 of 2 selected records changed")) << session.capture();
    // The first key dismisses the message with the counts; F10 then leaves the editor.
    session.sendKeys({"Enter"});
    session.sendKeys({"F10"});
    ASSERT_TRUE(session.waitForEnd()) << session.capture();
    const std::vector<NodeRecord> nodes = readNodeFile();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].writeLevel, 20);
    EXPECT_EQ(nodes[1].writeLevel, 20);
    EXPECT_EQ(nodes[2].writeLevel, 0);
}

TEST_F(EditorsTerminal, WithATableOf1024NodesInsAndCopyAreGreyedAndDoNothing) {
    std::vector<NodeRecord> nodes;
    // Nodes 2:282/1 to 2:282/1024 fill the table to its limit, so one more entry would not fit.
    for (std::uint16_t n = 1; n <= MAX_NODES; ++n) nodes.push_back(makeNodeRecord({2, 282, n, 0}));
    ASSERT_TRUE(writeNodeFile(nodes));
    TmuxSession session(command("nodes"), environment());
    ASSERT_TRUE(session.waitFor("   1/1024 ")) << session.capture();
    // Greyed: dark yellow, where the other key names are bright yellow.
    const std::string colours = session.capture(true);
    EXPECT_NE(colours.find("\x1b[33mIns"), std::string::npos) << colours;
    EXPECT_NE(colours.find("\x1b[33mF6"), std::string::npos) << colours;
    // F8 still works on a full table and serves as the contrast: 33 is the terminal code for dark
    // yellow, 93 for bright yellow.
    EXPECT_NE(colours.find("\x1b[93mF8"), std::string::npos) << colours;
    session.sendKeys({"IC"});
    session.sendKeys({"F6"});
    // Keys are handled in order, so once the counter shows record 2 the two keys before have been
    // dealt with. Had either opened a form, Right would have gone there and the counter would not
    // have moved.
    session.sendKeys({"Right"});
    ASSERT_TRUE(session.waitFor("   2/1024 ")) << session.capture();
    EXPECT_EQ(session.capture().find("Name of the SysOp"), std::string::npos) << session.capture();
    session.sendKeys({"Escape"});  // nothing changed: nothing asked
    ASSERT_TRUE(session.waitForEnd()) << session.capture();
    EXPECT_NE(session.capture().find("unchanged"), std::string::npos) << session.capture();
    EXPECT_EQ(readNodeFile().size(), MAX_NODES);
}

}  // namespace
