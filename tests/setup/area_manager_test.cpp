// The Area Manager on the scripted console over a temporary configuration
// directory: the keys that move between areas (group filter, sorted list,
// type-ahead), copying and deleting, and what ZARVO.AR holds afterwards.
#include "setup/area_manager.h"

#include <gtest/gtest.h>

#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "setup/config_files.h"
#include "support/record_files_screen.h"
#include "tools/lib/record_fixtures.h"

namespace {

std::vector<std::string> tagsOf(const std::vector<AreaRecord>& areas) {
    std::vector<std::string> tags;
    for (const AreaRecord& area : areas) tags.emplace_back(fieldText(area.tag));
    return tags;
}

AreaRecord areaIn(const char* tag, std::uint32_t groups, const char* comment = "") {
    AreaRecord area = makeAreaRecord(tag);
    area.groups = groups;
    setFieldText(area.comment, comment);
    return area;
}

constexpr std::uint32_t GROUP_B = 2;

class AreaManager : public RecordFilesScreen {
protected:
    void SetUp() override {
        RecordFilesScreen::SetUp();
        areaDefaults = builtInAreaDefaults();
        newAreaCount = 0;
        ASSERT_TRUE(writeAreaFile({areaIn("ALPHA", GROUP_A, "zebra"), areaIn("BETA", GROUP_B, "apple"),
                                   areaIn("GAMMA", GROUP_A), areaIn("GOLF", GROUP_B)}));
    }
    // Leaves the Area Manager: from any group filter back to all groups
    // first, since the filter outlives the call.
    void leave() {
        console.add(KEY_F4);
        console.add(KEY_ENTER);
        console.add(KEY_F10);
    }
};

TEST_F(AreaManager, TheGroupFilterKeepsToItsGroupAndAnEmptyGroupIsReported) {
    expectShown(" 1/4 ");
    expectShown(" All groups ");
    console.add(KEY_F4);
    expectShown(" Groups ");
    console.add('b');
    expectShown(" 2/4 ");  // the first area of group B
    expectShown(" Group B ═══");
    console.add(KEY_RIGHT);  // past GAMMA of group A
    expectShown(" 4/4 ");
    console.add(KEY_LEFT);
    expectShown(" 2/4 ");
    console.add(KEY_F4);
    console.add('c');
    expectShown("No areas found in group C.");
    console.add(KEY_ENTER);
    expectShown(" 1/4 ");
    expectShown(" All groups ");
    console.add(KEY_F10);
    EXPECT_FALSE(runAreaManager());
}

TEST_F(AreaManager, TypeAheadAndTheSortedListChooseTheCurrentArea) {
    console.add("g");
    expectShown(" 3/4 ");
    console.add("o");  // "GO"
    expectShown(" 4/4 ");
    console.add("x");  // past every tag: the last area
    expectShown(" 4/4 ");
    console.add(KEY_HOME);
    expectShown(" 1/4 ");
    console.add("z");  // a fresh type-ahead after another key
    expectShown(" 4/4 ");

    // The list by tag, then by comment (an empty comment shows the tag).
    console.add(KEY_F5);
    expectShown("│ ALPHA ");
    console.add(KEY_RIGHT);
    expectShown("│ apple ");
    console.add('z');  // the first letter, without regard to case
    console.add(KEY_ENTER);
    expectShown(" 1/4 ");
    console.add(KEY_F5);
    console.add(KEY_UP);
    console.add(KEY_ESC);
    expectShown(" 1/4 ");
    // Only the filter's group is listed.
    console.add(KEY_F4);
    console.add('b');
    console.add(KEY_F5);
    expectShown("│ apple ");
    console.add(KEY_DOWN);
    console.add(KEY_ENTER);
    expectShown(" 4/4 ");
    leave();
    EXPECT_FALSE(runAreaManager());
}

TEST_F(AreaManager, ACopyGetsAFreeBoardAndADeletedLastAreaLeavesTheNewLastCurrent) {
    areaDefaults.hudsonBoard = NEW_AREA_HUDSON;
    AreaRecord golf = areaIn("GOLF", GROUP_B);
    golf.hudsonBoard = 1;
    ASSERT_TRUE(writeAreaFile({areaIn("ALPHA", GROUP_A), golf}));
    console.add(KEY_END);
    console.add(KEY_F6);
    console.add(KEY_ENTER);
    console.add("BRAVO");
    console.add(KEY_ENTER);
    console.add(KEY_F10);
    expectShown(" 2/3 ");
    expectShown("Board        2 ");
    console.add(KEY_END);
    console.add(KEY_DEL);
    expectShown("Delete this entry ?");
    console.add('y');
    expectShown(" 2/2 ");
    expectShown("BRAVO");
    console.add(KEY_F10);
    EXPECT_TRUE(runAreaManager());
    const std::vector<AreaRecord> areas = readAreaFile();
    EXPECT_EQ(tagsOf(areas), (std::vector<std::string>{"ALPHA", "BRAVO"}));
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(+areas[1].hudsonBoard, 2);
    EXPECT_EQ(+areas[1].groups, GROUP_B);
}

TEST_F(AreaManager, ARenameThatSortsEarlierMovesTheAreaBack) {
    console.add(KEY_END);
    console.add(KEY_F1);
    console.add(KEY_ENTER);
    console.add("BAKER");
    console.add(KEY_ENTER);
    console.add(KEY_F10);
    expectShown(" 2/4 ");
    expectShown("BAKER");
    console.add(KEY_F10);
    EXPECT_TRUE(runAreaManager());
    EXPECT_EQ(tagsOf(readAreaFile()), (std::vector<std::string>{"ALPHA", "BAKER", "BETA", "GAMMA"}));
}

TEST_F(AreaManager, WithEveryAreaTakenInsAndCopyAreDimmedAndDoNothing) {
    std::vector<AreaRecord> areas;
    for (unsigned i = 0; i < MAX_AREAS; ++i) areas.push_back(makeAreaRecord("AREA." + std::to_string(10000 + i)));
    ASSERT_TRUE(writeAreaFile(areas));
    // A queued new area waits for room instead of being offered.
    setFieldText(newAreas[0].tag, "QUEUED");
    newAreaCount = 1;
    console.addCheck([] {
        EXPECT_EQ(attributeAt(51, SCREEN_ROWS - 1), cellAttribute(6, 0, 7));  // "Ins "
        EXPECT_EQ(attributeAt(45, SCREEN_ROWS - 1), cellAttribute(5, 0, 7));  // "Copy  "
        EXPECT_EQ(attributeAt(0, SCREEN_ROWS - 1), cellAttribute(14, 0, 15));  // "F1 "
    });
    console.add(KEY_INS);
    console.add(KEY_F6);
    expectShown(" 1/8000 ");
    console.add(KEY_F10);
    EXPECT_FALSE(runAreaManager());
    EXPECT_EQ(readAreaFile().size(), MAX_AREAS);
    EXPECT_EQ(newAreaCount, 1u);
    newAreaCount = 0;
}

}  // namespace
