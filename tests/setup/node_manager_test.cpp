// The Node Manager on the scripted console over a temporary configuration
// directory: what ZARVO.NOD and the export lists in ZARVO.AR hold after the keys.
#include "setup/node_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/names.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/record_file.h"
#include "shared/text_field.h"
#include "setup/ui/window.h"
#include "support/record_files_screen.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Drives the Node Manager through whole sessions and compares the files afterwards. A test writes
// its record files, queues keys and screen checks in the order they are to happen, and then calls
// runNodeManager, which works through the queue. Whatever is to happen during a session must
// therefore be queued before that call. The result tells whether the node file was saved.
const NodeAddress NODE_5{2, 280, 5, 0};
const NodeAddress NODE_9{2, 280, 9, 0};

std::vector<NodeAddress> addresses(const std::vector<NodeRecord>& nodes) {
    std::vector<NodeAddress> list;
    for (const NodeRecord& node : nodes) list.push_back(node.address);
    return list;
}

class NodeManager : public RecordFilesScreen {
protected:
    // Esc and Y to the question: the Node Manager ends, having saved.
    void leaveSaving() {
        // The question comes only when something has changed, so a test that changed nothing must
        // not end this way.
        console.add(KEY_ESC);
        expectShown("Save changes in node setup ?");
        console.add('y');
        EXPECT_TRUE(runNodeManager());
    }
    // Down to the System field, and `address` typed in.
    void typeSystem(const char* address) {
        // Counts on the form standing on its first field, the SysOp name, with System right below
        // it. The first Enter opens the field, the typed text takes the place of the old, and the
        // second Enter closes it.
        console.add(KEY_DOWN);
        console.add(KEY_ENTER);
        console.add(address);
        console.add(KEY_ENTER);
    }
};

TEST_F(NodeManager, NodesAreAddedInAddressOrderAndADeletedOneLeavesTheExportLists) {
    ASSERT_TRUE(writeNodeFile({makeNodeRecord(NODE_5), makeNodeRecord(NODE_9)}));
    ASSERT_TRUE(writeAreaFile({makeAreaRecord("ALPHA", {NODE_5, NODE_9}), makeAreaRecord("BETA", {NODE_9})}));
    expectShown(" 1/2 ");
    // Moves on to 2:280/9, so the deletion hits the second node and not the one shown first.
    console.add(KEY_RIGHT);
    expectShown("2:280/9");
    console.add(KEY_DEL);
    expectShown("Delete this entry (also in export lists in the AreaMgr) ?");
    console.add('y');
    expectShown(" 1/1 ");
    console.add(KEY_INS);
    typeSystem("1:1/1");
    console.add(KEY_F10);
    expectShown(" 1/2 ");  // placed before 2:280/5, and current
    expectShown("│ System       1:1/1");
    leaveSaving();
    EXPECT_EQ(addresses(readNodeFile()), (std::vector<NodeAddress>{{1, 1, 1, 0}, NODE_5}));
    const std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(areas.size(), 2u);
    // Both lists held 2:280/9. ALPHA keeps its other link and BETA ends up empty, though the test
    // never opened the area lists.
    EXPECT_EQ(links(areas[0]), (std::vector<NodeAddress>{NODE_5}));
    EXPECT_TRUE(links(areas[1]).empty());
}

TEST_F(NodeManager, AnInvalidNodeIsNeverStored) {
    ASSERT_TRUE(writeNodeFile({makeNodeRecord(NODE_5)}));
    console.add(KEY_INS);
    console.add(KEY_F10);  // leaving the form unchanged adds nothing
    console.add(KEY_INS);
    typeSystem("2:280/5");
    console.add(KEY_F10);
    expectShown("Node is already in list. Discard current record ?");
    // Answering no to the discard question returns to the form with the new record still in it, so
    // the address can be corrected to 2:280/6.
    console.add('n');  // edited again
    typeSystem("2:280/6");
    console.add(KEY_F10);
    expectShown(" 2/2 ");
    console.add(KEY_HOME);
    console.add(KEY_ENTER);  // edit 2:280/5: no address
    console.add(KEY_DOWN);
    console.add(KEY_ENTER);
    console.add(KEY_CTRL_Y);
    console.add(KEY_ENTER);
    console.add(KEY_F10);
    expectShown("Node number is not defined. Discard changes ?");
    // Discarding puts the stored record back, which is why 2:280/5 is still in the file at the
    // end.
    console.add('y');
    // F7 saves and leaves without asking.
    console.add(KEY_F7);
    EXPECT_TRUE(runNodeManager());
    EXPECT_EQ(addresses(readNodeFile()), (std::vector<NodeAddress>{NODE_5, {2, 280, 6, 0}}));
}

TEST_F(NodeManager, AnEmptyFileShowsTheEmptyFormAndEscWithoutChangesSavesNothing) {
    expectShown("**** Empty ****");
    console.add(KEY_DEL);  // nothing to delete
    console.add(KEY_ESC);
    EXPECT_FALSE(runNodeManager());
}

TEST_F(NodeManager, SearchFindsANodeByItsAddressAndBrowsingPicksOne) {
    ASSERT_TRUE(writeNodeFile({makeNodeRecord(NODE_5), makeNodeRecord(NODE_9), makeNodeRecord({2, 281, 1, 0})}));
    console.add(KEY_F2);
    expectShown(" Search node ");
    console.add("2:280/9");
    console.add(KEY_ENTER);
    expectShown(" 2/3 ");
    // A failed search must leave the current node alone, so the counter is still 2/3 after the
    // message.
    console.add(KEY_F2);
    console.add("2:280/7");
    console.add(KEY_ENTER);
    expectShown("Node was not found");
    console.add(KEY_ENTER);
    expectShown(" 2/3 ");
    console.add(KEY_F5);
    expectShown(" Nodes ");
    expectShown("  2:281/1");
    // The list opens with its bar on the current node, the second, so one Down reaches the third.
    console.add(KEY_DOWN);
    console.add(KEY_ENTER);
    expectShown(" 3/3 ");
    console.add(KEY_CTRL_F);
    console.add(KEY_HOME);
    console.add(KEY_ESC);  // the current node stays
    expectShown(" 3/3 ");
    console.add(KEY_ESC);  // nothing changed: nothing asked
    EXPECT_FALSE(runNodeManager());
}

TEST_F(NodeManager, ACopyStartsWithoutTimesAndUnchangedAddsNothing) {
    NodeRecord hub = makeNodeRecord(NODE_5);
    setFieldText(hub.sysopName, "Hub SysOp");
    // The times are set to a value other than zero, so that clearing them in the copy can be told
    // from never having had them.
    hub.lastReceived = hub.lastSent = hub.newBundle = hub.lastBcl = hub.ref = 1000;
    hub.writeLevel = 12;
    ASSERT_TRUE(writeNodeFile({hub}));
    console.add(KEY_F6);
    console.add(KEY_F10);  // left unchanged: nothing added, nothing asked
    expectShown(" 1/1 ");
    console.add(KEY_F6);
    // A copy keeps its original's address. Once any field differs it counts as a new record, and
    // the address is then found to be a duplicate.
    console.add(KEY_ENTER);  // only the SysOp name changed
    console.add("Other SysOp");
    console.add(KEY_ENTER);
    console.add(KEY_F10);
    expectShown("Node is already in list. Discard current record ?");
    console.add('y');
    expectShown(" 1/1 ");
    console.add(KEY_F6);
    typeSystem("2:280/6");
    console.add(KEY_F10);
    expectShown(" 2/2 ");
    leaveSaving();
    const std::vector<NodeRecord> nodes = readNodeFile();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1].address, (NodeAddress{2, 280, 6, 0}));
    EXPECT_EQ(fieldText(nodes[1].sysopName), "Hub SysOp");
    EXPECT_EQ(nodes[1].writeLevel, 12);
    // Only the times are cleared; the name and write level checked above came along with the copy.
    for (std::uint32_t time : {nodes[1].lastReceived, nodes[1].lastSent, nodes[1].newBundle, nodes[1].lastBcl, nodes[1].ref})
        EXPECT_EQ(time, 0u);
    EXPECT_EQ(nodes[0].lastReceived, 1000u);
}

TEST_F(NodeManager, AGlobalChangeGoesIntoTheNodesOfTheMaskAndKeepsTheirRules) {
    config.defaultCompression = 1;
    const std::string packets = dir.makeDir("pkt");
    NodeRecord bundled = makeNodeRecord(NODE_5);
    NodeRecord same = makeNodeRecord(NODE_9);
    // This node already holds everything the global change will set, so the mask selects it but it
    // must not count as changed.
    same.writeLevel = 77;
    same.compression = NODE_COMPRESSION_NONE;
    setFieldText(same.pktPath, packets);
    NodeRecord outside = makeNodeRecord({2, 281, 1, 0});
    ASSERT_TRUE(writeNodeFile({bundled, same, outside}));
    // The records read back carry the signature, so the local copies need it too before they can
    // be compared byte for byte. Any other field the save touched would then show up as a
    // difference.
    for (NodeRecord* stored : {&same, &outside}) std::memcpy(stored->signature, NODE_SIGNATURE, 2);
    console.add(KEY_F3);
    expectShown("Change global");
    // In this form a letter moves to the field it belongs to, here the packet path and further
    // down the write level. Enter then opens the field, and closing it marks it for the change.
    console.add('P');
    console.add(KEY_ENTER);
    console.add(packets);
    console.add(KEY_ENTER);
    console.add('W');
    console.add(KEY_ENTER);
    console.add("77");
    console.add(KEY_ENTER);
    console.add(KEY_F10);
    expectShown(" Node number mask ");
    expectShown("Allowed wildcards are * (at the end only) and ?");
    console.add("2:*/1");
    console.add(KEY_ENTER);
    expectShown("Illegal node number mask");
    console.add(KEY_ENTER);
    // The refused mask stays in the input field, so it is emptied before the next one is typed.
    console.add(KEY_CTRL_Y);
    console.add("2:280/*");
    console.add(KEY_ENTER);
    // The mask takes 2:280/5 and 2:280/9 but not 2:281/1, and of those two only 2:280/5 gets new
    // values.
    expectShown("1 of 2 selected records changed");
    console.add(KEY_ENTER);
    console.add(KEY_F3);
    console.add(KEY_F10);  // nothing marked: no mask asked
    leaveSaving();
    const std::vector<NodeRecord> nodes = readNodeFile();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].writeLevel, 77);
    EXPECT_EQ(fieldText(nodes[0].pktPath), packets);
    EXPECT_EQ(nodes[0].compression, NODE_COMPRESSION_NONE);  // a packet path excludes a method
    EXPECT_EQ(std::memcmp(&nodes[1], &same, sizeof same), 0);
    EXPECT_EQ(std::memcmp(&nodes[2], &outside, sizeof outside), 0);
}

TEST_F(NodeManager, WithAFullTableInsAndCopyAreGreyedAndDoNothingAndNodesBeyondItAreKept) {
    std::vector<NodeRecord> nodes;
    // Writes 1030 nodes, six more than the table of 1024 can hold.
    for (std::uint16_t n = 1; n <= MAX_NODES + 6; ++n) nodes.push_back(makeNodeRecord({2, 280, n, 0}));
    ASSERT_TRUE(writeNodeFile(nodes));
    expectShown("Only the first 1024 nodes of ZARVO.NOD can be edited");
    console.add(KEY_ENTER);
    const std::uint8_t greyed = cellAttribute(6, 0, 7);
    const std::uint8_t shown = cellAttribute(14, 0, 15);
    // The check runs inside runNodeManager when the queue reaches it, so the locals it captures by
    // reference must live until that call returns.
    console.addCheck([&] {
        EXPECT_EQ(console.attributeAt(64, 24), greyed);  // Ins
        EXPECT_EQ(console.attributeAt(42, 24), greyed);  // F6
        EXPECT_EQ(console.attributeAt(45, 24), cellAttribute(5, 0, 7));
        EXPECT_EQ(console.attributeAt(51, 24), shown);  // F8
        EXPECT_EQ(console.attributeAt(0, 24), shown);   // F1
    });
    expectShown("   1/1024 ");
    // With the table full neither key may open a form. If one did, the following keys would go to
    // that form and the counter would not stay at 1/1024.
    console.add(KEY_INS);
    console.add(KEY_F6);
    expectShown("   1/1024 ");
    // F10 saves without a question, even when nothing was changed.
    console.add(KEY_F10);
    EXPECT_TRUE(runNodeManager());
    const std::vector<NodeRecord> saved = readNodeFile();
    // The save must write the six nodes that never got into the table as well, or a mere visit
    // would cut them off the file.
    ASSERT_EQ(saved.size(), MAX_NODES + 6);
    EXPECT_EQ(saved.back().address, (NodeAddress{2, 280, MAX_NODES + 6, 0}));
}

TEST_F(NodeManager, WithNoNodesOnlyInsAndTheAreasKeyAreOffered) {
    const std::uint8_t greyed = cellAttribute(6, 0, 7);
    console.addCheck([&] {
        // Each column is where a key's name starts on the bottom row; the two lit ones, 64 and 51,
        // are checked apart.
        for (int column : {0, 9, 20, 31, 42, 68, 77}) EXPECT_EQ(console.attributeAt(column, 24), greyed) << column;
        EXPECT_EQ(console.attributeAt(64, 24), cellAttribute(14, 0, 15));
        EXPECT_EQ(console.attributeAt(51, 24), cellAttribute(14, 0, 15));
    });
    // None of these keys may open anything, so the form is still the empty one and a single Esc
    // ends the session.
    for (Key key : {KEY_F1, KEY_F2, KEY_F3, KEY_F5, KEY_F6, KEY_F8, KEY_DEL}) console.add(key);
    expectShown("**** Empty ****");
    console.add(KEY_ESC);
    EXPECT_FALSE(runNodeManager());
}

TEST_F(NodeManager, TheAreaListsLinkAndUnlinkTheNodeInZarvoArAtOnce) {
    NodeRecord node = makeNodeRecord(NODE_5);
    node.groups = GROUP_A;
    ASSERT_TRUE(writeNodeFile({node}));
    AreaRecord alpha = makeAreaRecord("ALPHA", {{2, 280, 1, 0}, NODE_9});
    // The new link goes in between 2:280/1 and 2:280/9. The lock on the first link shows that it
    // stays with its own address and is not passed to the newcomer.
    alpha.exports[0].flags = EXPORT_LOCKED;
    AreaRecord beta = makeAreaRecord("BETA");
    // Moves the area to another group bit, so it must be missing from the list of areas offered
    // for this node.
    beta.groups = GROUP_A << 1;  // no group in common with the node
    ASSERT_TRUE(writeAreaFile({alpha, beta, makeAreaRecord("DELTA")}));
    console.add(KEY_F8);
    expectShown(" Active areas ");
    console.add(KEY_INS);
    console.addCheck([&] {
        const std::string screen = shownScreen();
        EXPECT_NE(screen.find(" Non-active areas "), std::string::npos) << screen;
        EXPECT_NE(screen.find(" ALPHA "), std::string::npos) << screen;
        EXPECT_NE(screen.find(" DELTA "), std::string::npos) << screen;
        EXPECT_EQ(screen.find(" BETA "), std::string::npos) << screen;
    });
    console.add('d');  // the bar to the next tag starting with D
    console.add(KEY_ENTER);
    // DELTA is linked by now and so no longer offered, which leaves ALPHA under the bar.
    console.add(KEY_INS);
    console.add(KEY_ENTER);  // ALPHA, now the only one
    console.add('D');
    console.add(KEY_DEL);  // DELTA back
    console.add(KEY_ESC);
    expectShown(" 1/1 ");
    console.add(KEY_ESC);  // the node is unchanged: nothing to save
    // The result speaks for the node file only: it is false although ZARVO.AR was rewritten during
    // the session.
    EXPECT_FALSE(runNodeManager());
    const std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_EQ(links(areas[0]), (std::vector<NodeAddress>{{2, 280, 1, 0}, NODE_5, NODE_9}));
    EXPECT_EQ(areas[0].exports[1].flags, 0);
    EXPECT_EQ(areas[0].exports[0].flags, EXPORT_LOCKED);
    EXPECT_TRUE(links(areas[1]).empty());
    EXPECT_TRUE(links(areas[2]).empty());

    // Taken out again from the active list.
    console.add(KEY_F8);
    expectShown(" ALPHA ");
    console.add(KEY_DEL);
    // The first Esc closes the area list, the second the Node Manager.
    console.add(KEY_ESC);
    console.add(KEY_ESC);
    EXPECT_FALSE(runNodeManager());
    EXPECT_EQ(links(readAreaFile()[0]), (std::vector<NodeAddress>{{2, 280, 1, 0}, NODE_9}));
}

// The headerless node file of an older release: 128-byte records.
std::string oldNodeFile(int count) {
    std::string contents;
    for (int i = 0; i < count; ++i) {
        OldNodeRecord old{};
        // Numbers the nodes from 1, so a file of two holds 2:280/1 and 2:280/2.
        old.address = {2, 280, static_cast<std::uint16_t>(i + 1), 0};
        old.compression = NODE_COMPRESSION_NONE;
        setFieldText(old.sysopName, "Old SysOp");
        // The records go in as raw bytes with no header before them, so the size of the file is
        // the only clue to how many there are.
        contents.append(reinterpret_cast<const char*>(&old), sizeof old);
    }
    return contents;
}

TEST_F(NodeManager, AnOldHeaderlessFileIsConvertedWhenSaved) {
    dir.write("ZARVO.NOD", oldNodeFile(2));
    expectShown(" 1/2 ");
    expectShown("Old SysOp");
    leaveSaving();  // a converted file counts as a change
    const std::vector<NodeRecord> nodes = readNodeFile();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1].address, (NodeAddress{2, 280, 2, 0}));
    EXPECT_EQ(fieldText(nodes[1].sysopName), "Old SysOp");
    EXPECT_EQ(std::string(nodes[1].signature, 2), "NO");
}

TEST_F(NodeManager, AFileThatIsNeitherCurrentNorOldIsLeftAsItIs) {
    std::string damaged = oldNodeFile(3);
    // The text is 24 characters long and replaces as many, so the file stays at 384 bytes, a whole
    // number of old records. Its size alone would let it pass as an old file.
    damaged.replace(0, 24, "Zarvo Node File rev. 1.1");  // a header the record layer refuses
    // One record more than the table holds. An old file is refused outright in this case, unlike a
    // current one, whose surplus nodes are kept.
    std::string tooLong = oldNodeFile(MAX_NODES + 1);
    // The third case is 257 bytes long, one byte more than two whole records.
    const struct {
        std::string contents;
        std::string message;
    } cases[] = {{damaged, "Can't open ZARVO.NOD"}, {tooLong, "Too many nodes in file"}, {oldNodeFile(2) + "x", "Can't open ZARVO.NOD"}};
    for (const auto& c : cases) {
        dir.write("ZARVO.NOD", c.contents);
        expectShown(c.message);
        console.add(KEY_ENTER);
        EXPECT_FALSE(runNodeManager()) << c.message;
        // Refusing a file must not touch it, so its bytes have to be the same afterwards.
        EXPECT_EQ(dir.read("ZARVO.NOD"), c.contents) << c.message;
    }
}

TEST_F(NodeManager, SavingWritesThePreviousReleasesCopyWhereTheConfigurationSays) {
    NodeRecord node = makeNodeRecord(NODE_5);
    // Too large for the older format, which gets 0 in its place, while the current file keeps 20.
    node.useAka = 20;
    setFieldText(node.sysopName, "Kept SysOp");
    ASSERT_TRUE(writeNodeFile({node, makeNodeRecord(NODE_9)}));
    const std::string old = dir.makeDir("old");
    setFieldText(config.old102ConfigPath, old);
    console.add(KEY_F10);
    EXPECT_TRUE(runNodeManager());
    const std::string copy = dir.read("old/ZARVO.NOD");
    // A 50-byte header and two records of 96 bytes, 242 bytes in all.
    ASSERT_EQ(copy.size(), 50u + 2 * 96);
    ConfigFileHeader header;
    std::memcpy(&header, copy.data(), sizeof header);
    EXPECT_EQ(std::string(header.headerText), "Zarvo Node File rev. 1.1/conv");
    EXPECT_EQ(header.revision, 0x0100);
    EXPECT_EQ(header.recordCount, 2);
    EXPECT_EQ(header.recordSize, 96);
    // Skips the header and the first 32 bytes of the first record, where the name starts.
    EXPECT_EQ(copy.substr(50 + 32, 10), "Kept SysOp");
    // The last byte of the first record.
    EXPECT_EQ(copy[50 + 95], 0);  // "Use AKA" above 15
    EXPECT_EQ(readNodeFile()[0].useAka, 20);

    // Not into the configuration directory itself.
    setFieldText(config.old102ConfigPath, dir.path());
    console.add(KEY_INS);
    typeSystem("2:280/7");
    console.add(KEY_F10);
    // The first F10 closed the form, this one saves. The warning holds back only the copy: the
    // session still returns true and the third node is stored.
    console.add(KEY_F10);
    expectShown("AutoExport for Zarvo 1.02 format should be set to another directory");
    console.add(KEY_ENTER);
    EXPECT_TRUE(runNodeManager());
    EXPECT_EQ(readNodeFile().size(), 3u);
}

TEST_F(NodeManager, ASaveThatFailsIsReportedAndTheTableStaysForAnotherTry) {
    ASSERT_TRUE(writeNodeFile({makeNodeRecord(NODE_5)}));
    const std::string path = dir.file("ZARVO.NOD");
    // Queued as a check so that it happens after the node file has been loaded but before the
    // save. A directory of the same name then blocks the write.
    console.addCheck([&] {
        // Something in the way of the node file.
        ASSERT_TRUE(platform::removeFile(path));
        ASSERT_TRUE(platform::makeDirectory(path));
    });
    console.add(KEY_INS);
    typeSystem("2:280/6");
    console.add(KEY_F10);
    console.add(KEY_F10);
    expectShown("Can't write to ZARVO.NOD");
    console.add(KEY_ENTER);
    // After the failed save the session goes on with the new node still in the table, so the same
    // F10 succeeds once the directory is gone.
    expectShown(" 2/2 ");
    console.addCheck([&] { ASSERT_TRUE(platform::removeDirectory(path)); });
    console.add(KEY_F10);
    EXPECT_TRUE(runNodeManager());
    EXPECT_EQ(addresses(readNodeFile()), (std::vector<NodeAddress>{NODE_5, {2, 280, 6, 0}}));
}

}  // namespace
