// The Node Manager's changes to the export lists in ZARVO.AR.
#include "setup/node_links.h"

#include <gtest/gtest.h>

#include "shared/area_record.h"
#include "shared/config.h"
#include "support/record_files_screen.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Checks how links to a node are taken out of and put into the export lists. Removing deleted
// nodes only hands back the new file contents, which the test writes itself, while changing one
// node's links writes the area file directly.
const NodeAddress NODE{2, 280, 5, 0};
const NodeAddress OTHER{2, 280, 9, 0};

class NodeLinks : public RecordFilesScreen {};

TEST_F(NodeLinks, ADeletedNodeLeavesEveryExportList) {
    AreaRecord locked = makeAreaRecord("LOCKED", {{2, 280, 1, 0}, NODE, OTHER});
    locked.exports[1].flags = EXPORT_LOCKED;
    ASSERT_TRUE(writeAreaFile({makeAreaRecord("ALPHA", {NODE}), makeAreaRecord("BETA", {OTHER}), locked}));
    const std::string before = dir.read("ZARVO.AR");
    std::string areaFile;
    // ALPHA and LOCKED each hold the node once, which makes 2; BETA does not hold it.
    EXPECT_EQ(removeNodesFromExportLists({NODE}, areaFile), 2);
    // The file is left for the Node Manager's save.
    EXPECT_EQ(dir.read("ZARVO.AR"), before);
    dir.write("ZARVO.AR", areaFile);
    const std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_TRUE(links(areas[0]).empty());
    EXPECT_EQ(links(areas[1]), (std::vector<NodeAddress>{OTHER}));
    EXPECT_EQ(links(areas[2]), (std::vector<NodeAddress>{{2, 280, 1, 0}, OTHER}));
    EXPECT_EQ(areas[2].exports[1].flags, 0);  // the later link moved down with its own flags
    // The list closes up after a removal, so the freed last place must be zeroed.
    EXPECT_EQ(areas[2].exports[2].address.zone, 0);
}

TEST_F(NodeLinks, WithoutAnAreaFileNothingChanges) {
    configDirectory = dir.path() + "missing/";
    std::string areaFile;
    EXPECT_EQ(removeNodesFromExportLists({NODE}, areaFile), -1);
    EXPECT_EQ(areaFile, "");
    EXPECT_FALSE(changeNodeLinks(NODE, {0}, {}));
}

TEST_F(NodeLinks, LinkedAtTheSortedPlaceUnlinkedAndAFullListIsReported) {
    AreaRecord full = makeAreaRecord("FULL");
    // Fills all 64 places, so there is no room for another link.
    for (std::uint16_t node = 1; node <= 64; ++node) addExport(full, {2, 281, node, 0});
    ASSERT_TRUE(writeAreaFile({makeAreaRecord("ALPHA", {{2, 280, 1, 0}, OTHER}), makeAreaRecord("BETA", {NODE}), full}));
    expectShown("Export list of FULL is full");
    console.add(KEY_ENTER);
    // Links areas 0 and 2 and unlinks area 1. Index 7 lies past the three areas and is passed
    // over, and the full list does not make the call fail.
    EXPECT_TRUE(changeNodeLinks(NODE, {0, 2, 7}, {1}));
    const std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_EQ(links(areas[0]), (std::vector<NodeAddress>{{2, 280, 1, 0}, NODE, OTHER}));
    EXPECT_TRUE(links(areas[1]).empty());
    EXPECT_EQ(links(areas[2]).size(), 64u);
    EXPECT_EQ(findExport(areas[2], NODE, 64), -1);
}

}  // namespace
