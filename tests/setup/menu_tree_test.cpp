// The configuration program's menu tree and the pieces behind its items:
// every setting at its offset, the uplink labels and the board grid.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "shared/config.h"
#include "shared/text_field.h"
#include "setup/board_grid.h"
#include "setup/menus.h"
#include "setup/uplink_form.h"
#include "setup_ui/scripted_screen.h"
#include "support/temp_dir.h"
#include "tools/lib/record_fixtures.h"

namespace {

// The submenu of `menu` opened by the item with this label.
Menu* submenu(Menu* menu, std::string_view label) {
    // A null menu gives null, so calls can be nested and a missing level passes through as null to
    // the caller. Items without a label are skipped before the comparison, which counts spaces
    // too.
    for (int i = 0; menu && i < menu->count; ++i)
        if (menu->items[i].label && label == menu->items[i].label && fieldType(menu->items[i].typeFlags) == FIELD_SUBMENU)
            return static_cast<Menu*>(menu->items[i].data);
    return nullptr;
}

const MenuItem* item(Menu* menu, std::string_view label) {
    for (int i = 0; menu && i < menu->count; ++i)
        if (menu->items[i].label && label == menu->items[i].label) return &menu->items[i];
    return nullptr;
}

// Meaningful only for an item whose data points into the global config, since the result is the
// distance in bytes from its start.
std::size_t offsetOf(const MenuItem& item) {
    return static_cast<const std::uint8_t*>(item.data) - reinterpret_cast<const std::uint8_t*>(&config);
}

TEST(MenuTree, ItemsEditTheirSettingsAtTheirOffsets) {
    Menu* main = buildMenuTree();
    Menu* options = submenu(main, "Miscellaneous");
    Menu* system = submenu(main, "System info");
    struct Case {
        Menu* menu;
        const char* label;
        std::uint16_t type;
        std::size_t offset;
        int width;
    };
    // Offsets of repeated fields follow from their stride. Addresses lie 10 bytes apart with Main
    // at index 0, so AKA 16 is at 0x4580 + 160. Group names take 27 bytes, one more than their
    // width of 26, so Z is at 0x0A00 + 25 * 27 = 0x0CA3. User 8 has index 7.
    const Case cases[] = {
        {submenu(options, "General options"), "SysOp name", FIELD_TEXT, 0x0152, 35},
        {submenu(options, "Addresses 1"), "Main", FIELD_NODE, 0x4580, 1},
        {submenu(options, "Addresses 2"), "AKA 16", FIELD_NODE, 0x4580 + 16 * 10, 1},
        {submenu(options, "Addresses 2"), "AKA 31", FIELD_NODE, 0x4580 + 31 * 10, 1},
        {submenu(options, "Group names"), "A", FIELD_TEXT, 0x0A00, 26},
        {submenu(options, "Group names"), "Z", FIELD_TEXT, 0x0CA3, 26},
        {submenu(submenu(options, "Personal mail"), "Users"), " 8 ", FIELD_TEXT, 0x1000 + 7 * 64, 35},
        {submenu(options, "Mail options"), "Max message size (kb) ", FIELD_NUMBER, 0x010E, 4},
        {submenu(system, "Log files"), "Unexpected pwd       ", FIELD_TOGGLE, 0x0108, 0x0010},
        {submenu(system, "Log files"), "Toss summary", FIELD_PATH_FILE, 0x01AA, 47},
        {submenu(system, "Directories"), "Sent echomail", FIELD_PATH, 0x1810, 47},
        {submenu(system, "Miscellaneous"), "Active time out", FIELD_NUMBER, 0x010C, 3},
        {submenu(system, "Internet"), "SMTP server", FIELD_WORD, 0x1790, 56},
        {submenu(system, "Compression/32"), "JAR", FIELD_TEXT, 0x3140, 45},
        {submenu(system, "Decompression"), "GUS", FIELD_TEXT, 0x0650, 45},
        {submenu(submenu(main, "Import/export"), "AutoExport"), "Zarvo 1.02 cfg", FIELD_PATH, 0x0800, 47},
    };
    for (const Case& c : cases) {
        const MenuItem* found = item(c.menu, c.label);
        // A submenu that was not found also ends here, because item() returns null for a null
        // menu. The assertion must stop the test before found is dereferenced.
        ASSERT_NE(found, nullptr) << c.label;
        // fieldType leaves out flags such as FIELD_DISPLAY_ONLY that share typeFlags with the
        // type.
        EXPECT_EQ(fieldType(found->typeFlags), c.type) << c.label;
        EXPECT_EQ(offsetOf(*found), c.offset) << c.label;
        EXPECT_EQ(found->width, c.width) << c.label;
    }
    // "Extra handles" is shown but cannot be chosen.
    EXPECT_TRUE(item(submenu(system, "Miscellaneous"), "Extra handles")->typeFlags & FIELD_DISPLAY_ONLY);
}

TEST(MenuTree, NetmailBoardsStandInLinesOfFourAndUplinksInLinesOfTwo) {
    Menu* main = buildMenuTree();
    Menu* boards = submenu(submenu(submenu(main, "Miscellaneous"), "Message base"), "Netmail boards");
    ASSERT_NE(boards, nullptr);
    // The second line: AKA 1, AKA 9, AKA 17, AKA 25.
    EXPECT_STREQ(boards->items[6].label, "AKA 17");
    // Index 6 is the third item of the second line of four, so its column must clear the two items
    // before it.
    EXPECT_EQ(boards->items[6].width, 17);
    EXPECT_EQ(boards->items[6].column, 18);
    Menu* uplinks = submenu(main, "Uplink manager");
    ASSERT_NE(uplinks, nullptr);
    EXPECT_EQ(uplinks->items[1].width, 16);
    EXPECT_EQ(uplinks->items[1].column, 30);
}

TEST(UplinkLabels, ShowTheNumberAndTheAddressOrBlanks) {
    // config is global and this test has no fixture, so it is cleared first; that also leaves
    // uplink 11 without an address.
    config = ConfigRecord{};
    config.uplinks[2].address = NodeAddress{2, 280, 1, 0};
    formatUplinkLabel(2);
    formatUplinkLabel(11);
    // The number is the index plus one, right-aligned in two places. Both labels are padded to 27
    // characters, 11 + 16 here and 4 + 23 below, and the zero point is not shown.
    EXPECT_EQ(std::string(uplinkLabels[2]), std::string(" 3  2:280/1") + std::string(16, ' '));
    EXPECT_EQ(std::string(uplinkLabels[11]), std::string("12  ") + std::string(23, ' '));
}

// The expected values fit rows of 17 cells, with 187 to 200 as a short last row. Up from the top
// of a column goes to the bottom of the column before it: 16 gives 10 * 17 + 15 = 185, and 0 gives
// 186, the bottom of the last column. Down from 200, in column 13, gives 14, the top of the next.
TEST(BoardGrid, UpAndDownWrapBetweenColumnsAndUndoEachOther) {
    EXPECT_EQ(gridRowStep(0, -1), 186);
    EXPECT_EQ(gridRowStep(16, -1), 185);
    EXPECT_EQ(gridRowStep(15, -1), 184);
    EXPECT_EQ(gridRowStep(200, 1), 14);
    EXPECT_EQ(gridRowStep(186, 1), 0);
    for (int index = 0; index <= 200; ++index) {
        EXPECT_EQ(gridRowStep(gridRowStep(index, -1), 1), index) << index;
        EXPECT_GE(gridRowStep(index, 1), 0);
        EXPECT_LE(gridRowStep(index, 1), 200);
    }
}

class SpecialBoards : public ScriptedScreen {
protected:
    void SetUp() override {
        // The base set-up runs first, so the boards below are set on top of whatever state it
        // leaves.
        ScriptedScreen::SetUp();
        configDirectory = dir.path();
        config.netmailBoards[0] = 1;
        config.badBoard = 2;
    }
    TempDir dir;
};

TEST_F(SpecialBoards, TheGridPassesOverTheBoardsInUse) {
    // Home goes to the first free board: 1 is a netmail board, 2 the bad board.
    console.add(KEY_HOME);
    console.add(KEY_ENTER);
    // The picker is given the address of the board's byte in config and writes the choice there;
    // offset 0x01DE is dupBoard, as the last check shows.
    std::uint8_t* dupBoard = reinterpret_cast<std::uint8_t*>(&config) + 0x01DE;
    EXPECT_EQ(pickSpecialBoard(dupBoard), 1);
    EXPECT_EQ(config.dupBoard, 3);
}

TEST_F(SpecialBoards, ABoardOfMoreAreasThanACountHoldsStaysInUse) {
    // 256 is one more than an 8-bit count can hold: such a count would wrap to 0 and make board 3
    // look free. With 1 and 2 taken by the fixture, the first free board is therefore 4.
    std::vector<AreaRecord> areas(256, makeAreaRecord("SAME"));
    for (AreaRecord& area : areas) area.hudsonBoard = 3;
    ASSERT_TRUE(writeAreaFile(areas));
    console.add(KEY_HOME);
    console.add(KEY_ENTER);
    std::uint8_t* dupBoard = reinterpret_cast<std::uint8_t*>(&config) + 0x01DE;
    EXPECT_EQ(pickSpecialBoard(dupBoard), 1);
    EXPECT_EQ(config.dupBoard, 4);
}

TEST_F(SpecialBoards, ABoardTypedOutOfRangeIsNoneAndEscapeKeepsTheBoard) {
    config.recoveryBoard = 7;
    std::uint8_t* recovery = reinterpret_cast<std::uint8_t*>(&config) + 0x01DA;
    // Escape returns 0 and writes nothing. It runs before the typed number, while the board is
    // still 7.
    console.add(KEY_ESC);
    EXPECT_EQ(pickSpecialBoard(recovery), 0);
    EXPECT_EQ(config.recoveryBoard, 7);
    // 250 fits in the byte but lies above 200, the last board of the grid, so 0 is stored. The
    // result is still 1, because Enter accepted the entry.
    console.add("250");
    console.add(KEY_ENTER);
    EXPECT_EQ(pickSpecialBoard(recovery), 1);
    EXPECT_EQ(config.recoveryBoard, 0);
}

}  // namespace
