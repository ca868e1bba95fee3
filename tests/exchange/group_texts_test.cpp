/*
 * Pins how a set of groups turns into letters and back, with bit 0 as A and bit 25 as Z. The
 * tables include the empty set and text that holds no letters at all.
 */
#include <gtest/gtest.h>

#include "exchange/group_texts.h"

namespace {

TEST(GroupTexts, LettersToMask) {
    struct Case {
        const char* text;
        std::uint32_t mask;
    } cases[] = {
        {"ACz", 0x2000005}, {"b*", 0x3FFFFFF}, {"12-", 0}, {"", 0}, {"aA", 1}, {"Z", 0x2000000},
    };
    for (const Case& c : cases) EXPECT_EQ(groupLettersToMask(c.text), c.mask) << c.text;
}

TEST(GroupTexts, LetterOfHighestAndLowestBit) {
    struct Case {
        std::uint32_t set;
        char highest;
        char lowest;
    } cases[] = {
        {0, '@', 'A'}, {1, 'A', 'A'}, {0x5, 'C', 'A'}, {0x14, 'E', 'C'}, {0x3FFFFFF, 'Z', 'A'}, {0x2000000, 'Z', 'Z'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(groupLetterOfHighestBit(c.set), c.highest) << c.set;
        EXPECT_EQ(groupLetterOfLowestBit(c.set), c.lowest) << c.set;
    }
}

TEST(GroupTexts, MaskToLetters) {
    EXPECT_EQ(groupMaskToLetters(0x3FFFFFF), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(groupMaskToLetters(0), "");
    EXPECT_EQ(groupMaskToLetters(0x2000005), "ACZ");
    // Bit 26 lies past Z, and its character is still plain arithmetic: 'A' + 26 is '['.
    EXPECT_EQ(groupMaskToLetters(1u << 26), "[");
}

}  // namespace
