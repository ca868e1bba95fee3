// The node converters: another program's node list in, ZARVO.NOD out, with
// the user's answers scripted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/node_converters.h"
#include "platform/faults.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/export_fixture.h"
#include "support/scripted_dialogs.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Gives AKA 1 a fakenet for the address conversion and offers the raw bytes of ZARVO.NOD, so a
// test can show that a failed import changed nothing at all.
class NodeImportTest : public AutoExportTest {
protected:
    void SetUp() override {
        AutoExportTest::SetUp();
        config.akas[1].fakenet = 9001;  // points of 2:281/2 travel as 2:9001/n
    }
    std::string nodeFile() const { return readFile(dir.file("ZARVO.NOD")); }
};

// The source records built here share their first 8 bytes: zone, net, node and point, two bytes
// each. The list is taken by value, so the caller's own fields stay as they were.
std::vector<RecordField> withAddress(std::vector<RecordField> fields, NodeAddress a) {
    fields.insert(fields.end(), {num(0, 2, a.zone), num(2, 2, a.net), num(4, 2, a.node), num(6, 2, a.point)});
    return fields;
}

std::string record(std::size_t size, NodeAddress address, std::vector<RecordField> fields) {
    return expectedRecord(size, withAddress(std::move(fields), address));
}

// Keeps the file order, so one comparison checks both which nodes were written and that they are
// sorted.
std::vector<NodeAddress> addresses(const std::vector<NodeRecord>& nodes) {
    std::vector<NodeAddress> list;
    for (const NodeRecord& node : nodes) list.push_back(node.address);
    return list;
}

// Two of the five records survive. The deleted one is dropped without a message, while the repeat
// and the one without a zone are each counted in a message before the final total.
TEST_F(NodeImportTest, TosScanNodeFile) {
    std::string source(4, '\0');
    // 0x0202 gives hold, while 0x0002 alone in the next record gives crash, so the added bit
    // 0x0200 decides for hold.
    source += record(59, {2, 280, 7, 0}, {num(8, 2, 0x0202), text(10, 18, "SECRET"), num(28, 4, 0x15)});
    source += record(59, {2, 9001, 4, 0}, {num(8, 2, 0x0002)});  // a point in its fakenet form
    source += record(59, {2, 280, 6, 0}, {num(32, 4, 1)});        // deleted
    source += record(59, {2, 280, 7, 0}, {});                     // listed twice
    source += record(59, {0, 280, 8, 0}, {});                     // no zone
    ScriptedDialogs dialogs = run(importTosScanNodes, source);
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"1 nodes without a zone were left out",
                                                          "1 nodes listed more than once were left out",
                                                          "2 nodes processed"}));
    std::vector<NodeRecord> nodes = readNodeFile();
    // 2:9001/4 has become point 4 of 2:281/2, the address whose fakenet is 9001.
    ASSERT_EQ(addresses(nodes), (std::vector<NodeAddress>{{2, 280, 7, 0}, {2, 281, 2, 4}}));
    // The unary plus turns the record field into a plain integer, so the macro takes no reference
    // to the field itself and prints a number even for a one-byte type.
    EXPECT_EQ(+nodes[0].attachStatus, ATTACH_HOLD);
    EXPECT_EQ(fieldText(nodes[0].areaMgrPassword), "SECRET");
    EXPECT_EQ(+nodes[0].groups, 0x15u);
    EXPECT_EQ(+nodes[0].capability, CAPABILITY_TYPE_2PLUS);
    EXPECT_EQ(+nodes[0].flags, NODE_ACTIVE);
    EXPECT_EQ(+nodes[1].attachStatus, ATTACH_CRASH);
}

// The header holds its own size, 4, and the record size, 100. The source lists node 9 before node
// 8 and the output is sorted, so nodes[1] is the first source record.
TEST_F(NodeImportTest, GEchoNodeFile) {
    std::string source = expectedRecord(4, {num(0, 2, 4), num(2, 2, 100)});
    source += record(100, {2, 280, 9, 0}, {text(8, 36, "Ann Other"), text(44, 9, "PKTPW"), text(53, 21, "MGRPW"),
                                          num(74, 2, 0x0001 | 0x0002 | 0x0004 | 0x0020 | 0x0040), num(77, 2, 2)});
    // The attach values run the other way round from TosScan: 0x0200 is crash here, and the 2 in
    // the record before is hold.
    source += record(100, {2, 280, 8, 0}, {num(74, 2, 0x0010), num(77, 2, 0x0200)});
    ScriptedDialogs dialogs = run(importGEchoNodes, source);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"2 nodes processed"});
    std::vector<NodeRecord> nodes = readNodeFile();
    ASSERT_EQ(addresses(nodes), (std::vector<NodeAddress>{{2, 280, 8, 0}, {2, 280, 9, 0}}));
    EXPECT_EQ(+nodes[0].flags, NODE_ACTIVE | NODE_IGNORE_PASSWORD);
    EXPECT_EQ(+nodes[0].attachStatus, ATTACH_CRASH);
    EXPECT_EQ(+nodes[1].flags, NODE_ACTIVE | NODE_REMOTE_MAINT | NODE_ALLOW_RESCAN | NODE_FORWARD_REQUESTS |
                                  NODE_NOTIFY | NODE_PACK_NETMAIL);
    EXPECT_EQ(+nodes[1].attachStatus, ATTACH_HOLD);
    EXPECT_EQ(fieldText(nodes[1].sysopName), "Ann Other");
    EXPECT_EQ(fieldText(nodes[1].packetPassword), "PKTPW");
    EXPECT_EQ(fieldText(nodes[1].areaMgrPassword), "MGRPW");
    EXPECT_EQ(+nodes[1].capability, CAPABILITY_STONE_AGE);
    EXPECT_EQ(+nodes[1].groups, 0u);
}

TEST_F(NodeImportTest, FastEchoNodes) {
    // The header of 4644 bytes gives the number of nodes (2), the record size (120) and the length
    // of a further block, here the 3 bytes "xyz", which must be skipped to reach the first record.
    std::string source = expectedRecord(4644, {num(6, 2, 2), num(4638, 2, 120), num(4640, 4, 3)}) + "xyz";
    // The group bits are inverted and in another order: 0xFFFFFF7F has just bit 7 clear, which
    // means group A alone. The 0 in the next record means all 26 groups, 0x3FFFFFF. At offset 20 a
    // 0 makes the node active and a 1 does not.
    source += record(120, {2, 280, 11, 0}, {num(16, 1, 3), num(20, 1, 0), text(27, 9, "PKT"), text(36, 9, "MGR"),
                                           num(45, 2, 77), num(47, 4, 0xFFFFFF7F), text(59, 37, "Fe Sysop")});
    source += record(120, {2, 280, 10, 0}, {num(20, 1, 1), num(47, 4, 0x00000000)});
    ScriptedDialogs dialogs = run(importFastEchoNodes, source);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"2 nodes processed"});
    std::vector<NodeRecord> nodes = readNodeFile();
    ASSERT_EQ(addresses(nodes), (std::vector<NodeAddress>{{2, 280, 10, 0}, {2, 280, 11, 0}}));
    EXPECT_EQ(+nodes[0].flags, 0);
    EXPECT_EQ(+nodes[0].groups, 0x3FFFFFFu);
    EXPECT_EQ(+nodes[1].flags, NODE_ACTIVE);
    EXPECT_EQ(+nodes[1].groups, GROUP_A);
    EXPECT_EQ(+nodes[1].useAka, 3);
    EXPECT_EQ(+nodes[1].writeLevel, 77);
    EXPECT_EQ(fieldText(nodes[1].packetPassword), "PKT");
    EXPECT_EQ(fieldText(nodes[1].areaMgrPassword), "MGR");
    EXPECT_EQ(fieldText(nodes[1].sysopName), "Fe Sysop");
}

TEST_F(NodeImportTest, IMailNodeFileAttachModes) {
    // Indexed by the mode byte. Modes 3 and 8 give no attach status, and 7 gives the same result
    // as 4.
    const std::uint16_t expected[] = {ATTACH_NONE,         ATTACH_HOLD,         ATTACH_CRASH,  ATTACH_NONE,
                                      ATTACH_DIRECT,       ATTACH_HOLD_DIRECT,  ATTACH_CRASH_DIRECT,
                                      ATTACH_DIRECT,       ATTACH_NONE};
    std::string source;
    // The node number is mode + 1, so sorting keeps the order of the modes and nodes[mode] is the
    // record to check. The node in net 301 sorts behind these and becomes nodes[9].
    for (unsigned mode = 0; mode < 9; ++mode) source += record(136, {2, 300, static_cast<std::uint16_t>(mode + 1), 0}, {num(67, 1, mode)});
    source += record(136, {2, 301, 1, 0}, {text(8, 38, "Im Sysop"), text(46, 21, "AMPW"), text(69, 27, "ACz"),
                                          num(96, 2, 1), num(98, 1, 0xC1), num(99, 1, 0x04), text(103, 9, "PW")});
    ScriptedDialogs dialogs = run(importIMailNodes, source);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"10 nodes processed"});
    std::vector<NodeRecord> nodes = readNodeFile();
    ASSERT_EQ(nodes.size(), 10u);
    for (unsigned mode = 0; mode < 9; ++mode) EXPECT_EQ(+nodes[mode].attachStatus, expected[mode]) << mode;
    const NodeRecord& last = nodes[9];
    EXPECT_EQ(fieldText(last.sysopName), "Im Sysop");
    EXPECT_EQ(fieldText(last.areaMgrPassword), "AMPW");
    EXPECT_EQ(fieldText(last.packetPassword), "PW");
    EXPECT_EQ(+last.groups, 0x2000005u);
    EXPECT_EQ(+last.capability, 1);
    EXPECT_EQ(+last.flags, NODE_ACTIVE | NODE_REMOTE_MAINT | NODE_ALLOW_RESCAN | NODE_NOTIFY | NODE_FORWARD_REQUESTS);
}

// Apart from the cancelled case, the table answers O for overwrite, so the old file must stay
// untouched until the source has been read and checked in full.
TEST_F(NodeImportTest, AbortsAndBadSourcesLeaveTheNodeFileAsItWas) {
    ASSERT_TRUE(writeNodeFile({makeNodeRecord({2, 280, 2, 0}), makeNodeRecord({2, 280, 3, 0})}));
    std::string original = nodeFile();
    struct Case {
        const char* name;
        void (*converter)(Dialogs&);
        std::string source;
        std::vector<std::string> answers;
        const char* message;
    } cases[] = {
        {"cancelled", importIMailNodes, record(136, {2, 1, 1, 0}, {}), {"C", "@"}, nullptr},
        {"record cut short", importIMailNodes, record(136, {2, 1, 1, 0}, {}) + std::string(50, 'x'), {"O", "@"},
         "The source file ends inside a record"},
        {"FastEcho count past the end", importFastEchoNodes,
         expectedRecord(4644, {num(6, 2, 65535), num(4638, 2, 96)}), {"O", "@"}, "Read error"},
        {"GEcho sizes", importGEchoNodes, expectedRecord(4, {num(0, 2, 4), num(2, 2, 90)}), {"O", "@"},
         "Wrong record size"},
        {"missing source", importTosScanNodes, "", {"O", ""}, "Can't find the requested file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDialogs dialogs = run(c.converter, c.source, c.answers);
        EXPECT_EQ(nodeFile(), original);
        if (c.message) {
            ASSERT_FALSE(dialogs.messages.empty());
            EXPECT_EQ(dialogs.messages.back(), c.message);
        }
    }
    dir.write("SOURCE", record(136, {2, 1, 1, 0}, {}));
    ScriptedDialogs dialogs({"A", dir.file("SOURCE")});
    // Here the source is good and the writing itself fails. The fault has to be cleared again
    // afterwards, or later writes in the same process could meet it.
    platform::faults::failWriteAfter(2);
    importIMailNodes(dialogs);
    platform::faults::failWriteAfter(0);
    EXPECT_EQ(nodeFile(), original);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Can't write file ZARVO.NOD"});
}

// 2:280/5 is in both files and the existing record wins: its SysOp name stays empty instead of
// becoming New. The final count covers the whole file, 2 old nodes plus 1 new one.
TEST_F(NodeImportTest, AddKeepsTheExistingNodesAndLeavesOutRepeats) {
    ASSERT_TRUE(writeNodeFile({makeNodeRecord({2, 280, 2, 0}), makeNodeRecord({2, 280, 5, 0})}));
    ScriptedDialogs dialogs = run(importIMailNodes,
                                  record(136, {2, 280, 5, 0}, {text(8, 38, "New")}) + record(136, {2, 280, 3, 0}, {}),
                                  {"A", "@"});
    EXPECT_EQ(dialogs.questions, std::vector<std::string>{"ZARVO.NOD already exists. [A]dd, [O]verwrite, [C]ancel ?"});
    std::vector<NodeRecord> nodes = readNodeFile();
    ASSERT_EQ(addresses(nodes), (std::vector<NodeAddress>{{2, 280, 2, 0}, {2, 280, 3, 0}, {2, 280, 5, 0}}));
    EXPECT_EQ(fieldText(nodes[2].sysopName), "");
    EXPECT_EQ(dialogs.messages.back(), "3 nodes processed");
}

}  // namespace

namespace {

TEST_F(NodeImportTest, LimitsOfTheSourceAndOfTheFileAddedTo) {
    ASSERT_TRUE(writeNodeFile({makeNodeRecord({2, 280, 2, 0})}));
    std::string original = nodeFile();
    std::string source;
    // Splitting n over net and node keeps the addresses different, so none is dropped as a repeat:
    // 999 gives 2:1000/999 and 1000 gives 2:1001/0. One node over the limit rejects the whole
    // source.
    for (unsigned n = 1; n <= MAX_NODES + 1; ++n)
        source += record(136, {2, static_cast<std::uint16_t>(1000 + n / 1000), static_cast<std::uint16_t>(n % 1000), 0}, {});
    ScriptedDialogs dialogs = run(importIMailNodes, source, {"O", "@"});
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Too many nodes listed in IMAIL.Nd"});
    EXPECT_EQ(nodeFile(), original);

    std::vector<NodeRecord> many;
    for (unsigned n = 1; n <= MAX_NODES + 1; ++n)
        many.push_back(makeNodeRecord({2, static_cast<std::uint16_t>(1000 + n / 1000), static_cast<std::uint16_t>(n % 1000), 0}));
    // Now the existing file is over the limit. Adding a single node is refused with a message that
    // names ZARVO.NOD and not the source.
    ASSERT_TRUE(writeNodeFile(many));
    original = nodeFile();
    dialogs = run(importIMailNodes, record(136, {2, 1, 1, 0}, {}), {"A", "@"});
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Too many nodes in ZARVO.NOD"});
    EXPECT_EQ(nodeFile(), original);
}

}  // namespace
