// The Node Manager on the scripted console over a temporary configuration
// directory: what ZARVO.NOD and the export lists in ZARVO.AR hold after the keys.
#include "setup/node_manager.h"

#include <gtest/gtest.h>

#include "shared/area_record.h"
#include "shared/config.h"
#include "support/record_files_screen.h"
#include "tools/lib/record_fixtures.h"

namespace {

const NodeAddress NODE_5{2, 280, 5, 0};
const NodeAddress NODE_9{2, 280, 9, 0};

std::vector<NodeAddress> addresses(const std::vector<NodeRecord>& nodes) {
    std::vector<NodeAddress> list;
    for (const NodeRecord& node : nodes) list.push_back(node.address);
    return list;
}

class NodeManager : public RecordFilesScreen {};

TEST_F(NodeManager, NodesAreAddedInAddressOrderAndADeletedOneLeavesTheExportLists) {
    ASSERT_TRUE(writeNodeFile({makeNodeRecord(NODE_5), makeNodeRecord(NODE_9)}));
    ASSERT_TRUE(writeAreaFile({makeAreaRecord("ALPHA", {NODE_5, NODE_9}), makeAreaRecord("BETA", {NODE_9})}));
    expectShown(" 1/2 ");
    console.add(KEY_RIGHT);
    expectShown("2:280/9");
    console.add(KEY_DEL);
    expectShown("Delete this entry (also in export lists in the AreaMgr) ?");
    console.add('y');
    expectShown(" 1/1 ");
    console.add(KEY_INS);
    console.add(KEY_DOWN);  // to System
    console.add(KEY_ENTER);
    console.add("1:1/1");
    console.add(KEY_ENTER);
    console.add(KEY_F10);
    expectShown(" 1/2 ");  // placed before 2:280/5, and current
    expectShown("│ System       1:1/1");
    console.add(KEY_ESC);
    expectShown("Save changes in node setup ?");
    console.add('y');
    EXPECT_TRUE(runNodeManager());
    EXPECT_EQ(addresses(readNodeFile()), (std::vector<NodeAddress>{{1, 1, 1, 0}, NODE_5}));
    const std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(links(areas[0]), (std::vector<NodeAddress>{NODE_5}));
    EXPECT_TRUE(links(areas[1]).empty());
}

TEST_F(NodeManager, AnInvalidNodeIsNeverStored) {
    ASSERT_TRUE(writeNodeFile({makeNodeRecord(NODE_5)}));
    console.add(KEY_INS);
    console.add(KEY_F10);  // leaving the form unchanged adds nothing
    console.add(KEY_INS);
    console.add(KEY_DOWN);
    console.add(KEY_ENTER);
    console.add("2:280/5");
    console.add(KEY_ENTER);
    console.add(KEY_F10);
    expectShown("Node is already in list. Discard current record ?");
    console.add('n');  // edited again
    console.add(KEY_DOWN);
    console.add(KEY_ENTER);
    console.add("2:280/6");
    console.add(KEY_ENTER);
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
    console.add('y');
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

}  // namespace
