/*
 * Checks how a Pack Manager line is cut into patterns, exceptions, a via address and switches, and
 * which part is named when the line is faulty. splitPackRule only cuts and keeps the words as
 * text; packRuleFault judges them, and packSwitchBit turns a switch word into its bit.
 */
#include "shared/pack_rule.h"

#include <gtest/gtest.h>

TEST(PackRule, SplitsPatternsViaExceptAndSwitchesInEitherOrder) {
    // Keywords are found in either case, and switch words keep the case they were typed in.
    const PackRuleParts first = splitPackRule("2:280/* except 2:280/5 via 2:280/1 /c /X");
    EXPECT_EQ(first.patterns, "2:280/*");
    EXPECT_EQ(first.exceptPatterns, "2:280/5");
    EXPECT_TRUE(first.hasVia);
    EXPECT_EQ(first.via, "2:280/1");
    EXPECT_EQ(first.switchWords, (std::vector<std::string>{"/c", "/X"}));
    const PackRuleParts second = splitPackRule("2:* VIA HOST EXCEPT 2:280/*");
    EXPECT_EQ(second.patterns, "2:*");
    EXPECT_EQ(second.exceptPatterns, "2:280/*");
    EXPECT_EQ(second.via, "HOST");
    const PackRuleParts plain = splitPackRule("2:280/1 2");
    EXPECT_FALSE(plain.hasVia);
    EXPECT_EQ(plain.exceptPatterns, "");
    EXPECT_TRUE(plain.switchWords.empty());
}

TEST(PackRule, FaultsAreThoseTheMailProcessorMeetsInEveryExpansion) {
    // The exceptions do not continue the patterns: in "2:280/1 EXCEPT 7" the 7 has no net. A via
    // address must be written plainly, so 01 with its leading zero is refused, as is 99999, which
    // is above the 65535 of a 16-bit number.
    const struct {
        const char* line;
        PackRuleFault fault;
    } cases[] = {
        {"2:280/1 5 .7 VIA HOST /C", PackRuleFault::None},
        {"2:280/# VIA 2:280/#", PackRuleFault::None},
        {"2:280/1.* VIA 2:280/1.0", PackRuleFault::None},
        {"5 VIA HOST", PackRuleFault::Patterns},
        {"2:280/1 EXCEPT 7", PackRuleFault::Patterns},
        {"2:280/1 VIA 2:280/99999", PackRuleFault::Via},
        {"2:280/1 VIA 2:280/01", PackRuleFault::Via},
        {"2:280/1 VIA HOSTS", PackRuleFault::Via},
        {"2:280/1 /Z", PackRuleFault::Switch},
    };
    for (const auto& c : cases) EXPECT_EQ(packRuleFault(c.line), c.fault) << c.line;
    EXPECT_EQ(packSwitchBit("/h"), 0x80u);
    // 0 means that the letter is no switch.
    EXPECT_EQ(packSwitchBit("/Q"), 0u);
}
