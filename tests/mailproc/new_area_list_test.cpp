/*
 * Tests the list of new areas as it is filled in memory, saved and loaded back. The tests share
 * the global newAreaList and reach its file through configDirectory, so the fixture redirects that
 * to a temporary directory and empties the list first. Loading takes the count from the file's
 * length; adding filters tags.
 */
#include <gtest/gtest.h>

#include <string>

#include "mailproc/new_area_list.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/temp_dir.h"

namespace {

class NewAreas : public ::testing::Test {
protected:
    void SetUp() override {
        configDirectory = dir.path();
        newAreaList.count = 0;
    }
    TempDir dir;
};

TEST_F(NewAreas, FileLengthDecidesTheCount) {
    struct Case {
        std::size_t bytes;
        std::uint16_t count;
    };
    // A record takes 61 bytes and a partial one is ignored: 130 bytes give two with 8 left over,
    // while 4000 would give 65 but stop at 50.
    const Case cases[] = {{0, 0}, {60, 0}, {61, 1}, {130, 2}, {3051, 50}, {4000, 50}};
    for (const Case& c : cases) {
        dir.write("ZARVO.BDE", std::string(c.bytes, 'A'));
        readNewAreaList();
        EXPECT_EQ(newAreaList.count, c.count) << c.bytes;
        if (c.count > 0) {
            // With every byte 'A' the tag has no terminator, so reading must stop at the field's
            // width.
            EXPECT_EQ(fieldText(newAreaList.entries[0].tag).size(), MAX_AREA_TAG);
        }
    }
}

TEST_F(NewAreas, RecordsEachUsableTagOnceUpToFifty) {
    EXPECT_TRUE(addNewArea("FIDO.TEST", {2, 280, 1, 0}, 3));
    EXPECT_FALSE(addNewArea("fido.test", {2, 280, 1, 0}, 3));
    for (const char* hostile : {"../../etc/passwd", "A/B", "A\\B", ".HIDDEN", "C:X", "TAB\tTAG", "\x01KLUDGE", "NEW.*", "WHAT?", ""})
        EXPECT_FALSE(addNewArea(hostile, {}, 0)) << hostile;
    // FIDO.TEST holds slot 0, so AREA49 takes slot 49 and AREA50 onwards find the list full.
    for (int i = 1; i < 60; ++i) addNewArea("AREA" + std::to_string(i), {}, 0);
    EXPECT_EQ(newAreaList.count, MAX_NEW_AREAS);
    EXPECT_EQ(fieldText(newAreaList.entries[49].tag), "AREA49");
}

TEST_F(NewAreas, WrittenListReadsBackAndAnEmptyListWritesNothing) {
    writeNewAreaList();
    EXPECT_EQ(dir.read("Zarvo.BDE"), "");
    ASSERT_TRUE(addNewArea("FIDO.TEST", {2, 280, 1, 5}, 3));
    writeNewAreaList();
    EXPECT_EQ(dir.read("Zarvo.BDE").size(), sizeof(NewAreaEntry));
    // Emptied so that the entry checked below can only come from the file.
    newAreaList.count = 0;
    readNewAreaList();
    ASSERT_EQ(newAreaList.count, 1);
    EXPECT_EQ(fieldText(newAreaList.entries[0].tag), "FIDO.TEST");
    NodeAddress origin = newAreaList.entries[0].origin;
    EXPECT_EQ(origin, (NodeAddress{2, 280, 1, 5}));
    EXPECT_EQ(newAreaList.entries[0].destinationAka + 0, 3);
}

}  // namespace
