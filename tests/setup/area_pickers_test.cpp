// The board pickers of the area form keep the numbers in use up to date as
// they hand boards and codes out and take them back.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "shared/text_field.h"
#include "setup/area_edit.h"
#include "setup/area_pickers.h"
#include "setup_ui/scripted_screen.h"

namespace {

// Each row of a test's table sets up the shared map of used numbers and the globals it depends on,
// makes one call and compares the outcome. The first test queues a row's keys, runs one of two
// pickers on the form's buffer and reads the whole map back, so a number wrongly left behind fails
// as surely as one not taken. The second needs no keys and checks only the number returned. Map
// and buffer outlive a row, so they are filled afresh each time.
struct Case {
    const char* name;
    std::uint16_t hudsonBoard;
    const char* jamBase;
    std::uint16_t boardCode;
    std::vector<std::uint16_t> usedBefore;  // by this area and the others
    bool pickCode;                          // the board code, else the board
    std::vector<Key> keys;
    std::vector<std::uint16_t> usedAfter;
};

class AreaNumberMap : public ScriptedScreen {
protected:
    void SetUp() override {
        ScriptedScreen::SetUp();
        usedNumberMap.reset();
    }
    void TearDown() override {
        usedNumberMap.reset();
        areaEditBuffer = AreaRecord{};
        ScriptedScreen::TearDown();
    }
    // Bit n - 1 stands for number n, so bits 0 and 299 come back as {1, 300}. The result is in
    // ascending order, which usedAfter must follow; usedBefore may be in any order.
    std::vector<std::uint16_t> usedNumbers() const {
        std::vector<std::uint16_t> used;
        for (int n = 1; n <= BOARD_NUMBERS; ++n)
            if (usedNumberMap.test(n - 1)) used.push_back(static_cast<std::uint16_t>(n));
        return used;
    }
};

TEST_F(AreaNumberMap, FollowsTheBoardsAndCodesThePickersHandOut) {
    // In the fifth row Down goes from 300 past the taken 301 to 302, and 300 is freed, leaving
    // {301, 302}.
    const Case cases[] = {
        {"a new board replaces the old one", 5, "", 0, {5, 300}, false, {KEY_HOME, KEY_ENTER}, {1, 300}},
        {"Esc keeps the board", 5, "", 0, {5, 300}, false, {KEY_HOME, KEY_ESC}, {5, 300}},
        {"a Hudson board ends the code of a JAM area", 0, "/jam/a", 150, {150, 7}, false, {KEY_HOME, KEY_ENTER}, {1, 7}},
        {"None keeps a code above the boards", 0, "/jam/a", 300, {300}, false, {KEY_END, KEY_ENTER}, {300}},
        {"a new code replaces the old one", 0, "/jam/a", 300, {300, 301}, true, {KEY_DOWN, KEY_ENTER}, {301, 302}},
        {"Esc keeps the code", 0, "/jam/a", 300, {300, 301}, true, {KEY_DOWN, KEY_ESC}, {300, 301}},
        {"None as code frees it", 0, "/jam/a", 300, {300}, true, {KEY_HOME, KEY_ENTER}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        usedNumberMap.reset();
        // Numbers start at 1; a 0 in a list would ask for bit -1.
        for (std::uint16_t n : c.usedBefore) usedNumberMap.set(n - 1);
        areaEditBuffer = AreaRecord{};
        areaEditBuffer.hudsonBoard = c.hudsonBoard;
        setFieldText(areaEditBuffer.jamBase, c.jamBase);
        areaEditBuffer.boardCode = c.boardCode;
        loadedAreaBoard = c.hudsonBoard;
        // The keys must be queued before the picker is called, as it reads them before it returns;
        // each row ends with Enter or Esc to close it.
        for (Key key : c.keys) console.add(key);
        if (c.pickCode) pickBoardCode(&areaEditBuffer.boardCode);
        else pickAreaBoard(&areaEditBuffer.hudsonBoard);
        EXPECT_EQ(usedNumbers(), c.usedAfter);
    }
}

TEST_F(AreaNumberMap, ANewAreaGetsTheLowestBoardThatNothingTakes) {
    struct Board {
        const char* name;
        std::vector<std::uint16_t> used;
        std::uint16_t netmailBoard;
        std::uint16_t badBoard;
        std::uint16_t lowest;
    };
    // Boards run from 1 to 200. With all of them taken the answer is 0, no board.
    std::vector<std::uint16_t> allBoards;
    for (std::uint16_t n = 1; n <= 200; ++n) allBoards.push_back(n);
    const Board cases[] = {
        {"nothing taken", {}, 0, 0, 1},
        {"areas, a netmail board and the bad board", {1, 2}, 3, 4, 5},
        {"a board code above the boards takes none", {201}, 0, 0, 1},
        {"every board taken", allBoards, 0, 0, 0},
    };
    for (const Board& c : cases) {
        SCOPED_TRACE(c.name);
        usedNumberMap.reset();
        for (std::uint16_t n : c.used) usedNumberMap.set(n - 1);
        // Written for each row, with 0 for none, so that a board of the row before does not stay
        // taken.
        config.netmailBoards[5] = c.netmailBoard;
        config.badBoard = c.badBoard;
        EXPECT_EQ(lowestFreeAreaBoard(), c.lowest);
    }
}

}  // namespace
