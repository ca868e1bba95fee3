// The screen buffer and the window stack.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/terminal.h"
#include "setup/ui/window.h"

namespace {

// A copy of characters and attributes together, so comparing two copies finds a changed colour
// too.
std::vector<std::uint8_t> buffer() { return {screenBuffer, screenBuffer + SCREEN_BYTES}; }

// The buffer and the window stack are global, so they are reset on both sides of a test and no
// open window reaches the next one.
class Windows : public ::testing::Test {
protected:
    void SetUp() override { resetScreen(); }
    void TearDown() override { resetScreen(); }
};

TEST_F(Windows, TheHundredthWindowOpensAndTheNextIsRefusedWithTheScreenAsItWas) {
    // The remainders keep the windows on the screen: the furthest right edge is 39 + 20 = 59 and
    // the lowest row 9 + 5 = 14.
    for (int i = 0; i < WINDOW_STACK_SIZE; ++i) ASSERT_EQ(openWindow(" W ", i % 40, i % 10, i % 40 + 20, i % 10 + 5), 0);
    const auto before = buffer();
    // The refusal must come before anything is drawn, shadow included, as the comparison with the
    // copy shows.
    EXPECT_EQ(openWindow(" One more ", 0, 0, 30, 5), 1);
    EXPECT_EQ(buffer(), before);
    EXPECT_EQ(openWindowCount(), WINDOW_STACK_SIZE);
}

TEST_F(Windows, ClosingAWindowRestoresWhatItAndItsShadowCovered) {
    // Gives neighbouring cells and rows different contents, so a cell restored from the wrong
    // place is noticed. Two bytes make a cell: the character, then its attribute.
    for (int at = 0; at < SCREEN_BYTES; at += 2) {
        screenBuffer[at] = static_cast<std::uint8_t>('a' + at % 26);
        screenBuffer[at + 1] = static_cast<std::uint8_t>(at % 251);
    }
    const auto before = buffer();
    ASSERT_EQ(openWindow(" Shadow ", 10, 5, 40, 12), 0);
    // The shadow: two columns to the right, one row below, characters kept.
    EXPECT_EQ(attributeAt(41, 6), 8);
    EXPECT_EQ(attributeAt(42, 13), 8);
    EXPECT_EQ(attributeAt(12, 13), 8);
    // The shadow is moved two columns to the right, so under a window starting at column 10 it
    // begins at column 12.
    EXPECT_NE(attributeAt(11, 13), 8);
    // Cell (41, 6) is at byte (6 * 80 + 41) * 2 = 1042. The pattern put a 'c' there, as 1042 % 26
    // is 2, and the shadow may change only its colour.
    EXPECT_EQ(charAt(41, 6), before[(6 * 80 + 41) * 2]);
    closeWindow();
    EXPECT_EQ(buffer(), before);
}

TEST_F(Windows, ACoveredWindowsFrameTurnsInactiveWhileItsTitleKeepsItsColours) {
    colourSet.style = STYLE_TITLE_LEFT | 1;
    ASSERT_EQ(openWindow(" Title ", 5, 5, 50, 15), 0);
    const std::uint8_t titleColour = attributeAt(7, 5);
    // The title begins with a blank at column 6, which puts the T at column 7.
    ASSERT_EQ(charAt(7, 5), 'T');
    // Starts at column 30 and row 10, clear of the cells checked below, so their colours change
    // through the repainted frame and not by being covered.
    ASSERT_EQ(openWindow("", 30, 10, 60, 20), 0);
    // An attribute is background * 16 + foreground; 10 on 2, for example, gives 42.
    const std::uint8_t inactive = static_cast<std::uint8_t>(colourSet.windowBackground * 16 + colourSet.inactiveFrame);
    const std::uint8_t active = static_cast<std::uint8_t>(colourSet.windowBackground * 16 + colourSet.activeFrame);
    EXPECT_EQ(attributeAt(5, 5), inactive);    // corner
    EXPECT_EQ(attributeAt(20, 5), inactive);   // top line
    EXPECT_EQ(attributeAt(5, 8), inactive);    // side
    EXPECT_EQ(attributeAt(7, 5), titleColour);
    EXPECT_EQ(attributeAt(30, 10), active);
    closeWindow();
    // Closing the upper window makes the lower one active again, so its frame has to be recoloured
    // and not just uncovered.
    EXPECT_EQ(attributeAt(5, 5), active);
    EXPECT_EQ(attributeAt(7, 5), titleColour);
}

TEST_F(Windows, AWindowDrawnWithoutSavingLeavesTheStackAsItWas) {
    // Added to the style with |= so that the box style already set stays in force.
    colourSet.style |= STYLE_NO_SAVE;
    EXPECT_EQ(openWindow(" Title ", 5, 5, 50, 15), 0);
    EXPECT_EQ(openWindowCount(), 0);
    // 0xD5 is the top-left corner of box style 1: the window was drawn although the stack doesn't
    // know it.
    EXPECT_EQ(charAt(5, 5), 0xD5);
}

TEST_F(Windows, MonochromeWindowsHaveNoShadowAndTheMonochromeAttribute) {
    colourMode = false;
    colourSet.monochrome = 15;
    ASSERT_EQ(openWindow(" Mono ", 10, 5, 40, 12), 0);
    EXPECT_EQ(attributeAt(10, 5), 15);
    EXPECT_EQ(attributeAt(20, 8), 15);
    // The place where a colour window would cast its shadow keeps the blank screen's attribute 7.
    EXPECT_EQ(attributeAt(41, 6), 7);
}

TEST_F(Windows, TheBoxStylesDrawTheirCharacters) {
    // Corners are listed as top left, top right, bottom left, bottom right, and lines as
    // horizontal, then vertical. Style 1 doubles the horizontal lines, 2 the vertical ones and 3
    // both.
    const std::uint8_t corners[4][4] = {
        {0xDA, 0xBF, 0xC0, 0xD9}, {0xD5, 0xB8, 0xD4, 0xBE}, {0xD6, 0xB7, 0xD3, 0xBD}, {0xC9, 0xBB, 0xC8, 0xBC}};
    const std::uint8_t lines[4][2] = {{0xC4, 0xB3}, {0xCD, 0xB3}, {0xC4, 0xBA}, {0xCD, 0xBA}};
    for (int style = 0; style < 4; ++style) {
        SCOPED_TRACE(style);
        colourSet.style = static_cast<std::uint8_t>(style);
        ASSERT_EQ(openWindow("", 1, 1, 10, 5), 0);
        EXPECT_EQ(charAt(1, 1), corners[style][0]);
        EXPECT_EQ(charAt(10, 1), corners[style][1]);
        EXPECT_EQ(charAt(1, 5), corners[style][2]);
        EXPECT_EQ(charAt(10, 5), corners[style][3]);
        EXPECT_EQ(charAt(5, 1), lines[style][0]);
        EXPECT_EQ(charAt(1, 3), lines[style][1]);
        closeWindow();
    }
}

TEST_F(Windows, DrawingStopsAtTheEdgesOfTheScreen) {
    // A window whose shadow reaches past the last column and row.
    ASSERT_EQ(openWindow(" Edge ", 60, 20, 79, 24), 0);
    // Ten characters fit from column 70 to 79, "a text far", so the last cell shows the r. Row 24
    // is the last one, and writing on would run past the buffer.
    putString("a text far too long for the row it starts in", 70, 24, 15, 1, 7);
    // Forty columns from column 75 would reach into row 4 if the cells simply ran on in memory.
    putTextPadded("x", '.', 40, 75, 3, 15, 1, 7);
    EXPECT_EQ(charAt(79, 24), 'r');
    EXPECT_EQ(charAt(0, 4), ' ');  // nothing wrapped into the next row
    closeWindow();
    // Column 80 doesn't exist, and here the whole fill is dropped rather than cut to the width.
    fillScreenRect('#', 0, 0, 80, 0, 15, 1, 7);  // wider than the screen: nothing
    EXPECT_EQ(charAt(0, 0), ' ');
}

TEST(CodePage437, EveryCharacterHasAPrintableGlyph) {
    // An int counter, because a byte could not get past 255 and the loop would not end.
    for (int c = 0; c < 256; ++c) {
        for (bool utf8 : {true, false}) {
            const std::string_view glyph = platform::cp437Glyph(static_cast<std::uint8_t>(c), utf8);
            ASSERT_FALSE(glyph.empty());
            // A byte below 0x20 or 0x7F would act as a control code in the terminal. The bytes of
            // multi-byte UTF-8 characters lie above that range.
            for (unsigned char byte : glyph) EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << c << " " << utf8;
            // Without UTF-8 a glyph must be one byte, or the columns would no longer line up.
            if (!utf8) {
                EXPECT_EQ(glyph.size(), 1u);
            }
        }
    }
    const std::pair<std::uint8_t, const char*> table[] = {
        {0x10, "►"}, {0x18, "↑"}, {0x19, "↓"}, {0x1A, "→"}, {0x1B, "←"}, {0x7F, "⌂"}, {0x00, " "},
        {0xB0, "░"}, {0xCD, "═"}, {0xD5, "╒"}, {0xF9, "∙"}, {0xFE, "■"}, {0xE0, "α"}, {0x82, "é"}};
    for (const auto& [c, glyph] : table) EXPECT_EQ(platform::cp437Glyph(c, true), glyph) << int(c);
    const std::pair<std::uint8_t, char> ascii[] = {{0xC4, '-'}, {0xBA, '|'}, {0xC9, '+'}, {0xB0, '#'}, {0x1B, '<'}, {0x07, '.'}};
    for (const auto& [c, look] : ascii) EXPECT_EQ(platform::cp437Glyph(c, false), std::string(1, look)) << int(c);
}

// Decodes the glyph of each code and expects the same code back. This needs distinct glyphs from
// 0x20 up: if 0xFF were drawn as a plain space, it would come back as 0x20.
TEST(CodePage437, TypedCharactersMapBackToTheirCode) {
    for (int c = 0x20; c < 256; ++c) {
        if (c == 0x7F) continue;
        const std::string_view glyph = platform::cp437Glyph(static_cast<std::uint8_t>(c), true);
        char32_t codePoint = 0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(glyph.data());
        // The first byte tells the length, up to three bytes. For 0x82, é, the bytes C3 A9 give (3
        // << 6) | 0x29 = 0xE9.
        if (bytes[0] < 0x80) codePoint = bytes[0];
        else if (bytes[0] < 0xE0) codePoint = ((bytes[0] & 0x1F) << 6) | (bytes[1] & 0x3F);
        else codePoint = ((bytes[0] & 0x0F) << 12) | ((bytes[1] & 0x3F) << 6) | (bytes[2] & 0x3F);
        EXPECT_EQ(platform::cp437FromUnicode(codePoint), c) << c;
    }
    EXPECT_EQ(platform::cp437FromUnicode(U'☺'), 0);  // control codes are never typed
    // The euro sign isn't in the code page, and 0 stands for "no such character".
    EXPECT_EQ(platform::cp437FromUnicode(U'€'), 0);
}

}  // namespace
