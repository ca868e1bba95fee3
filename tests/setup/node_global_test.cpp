// The address masks of the Node Manager's global change.
#include "setup/node_global.h"

#include <gtest/gtest.h>

namespace {

// Checks how a node mask is compared with an address and which masks are accepted. A mask is held
// against the address as text, in which a point of 0 is not written, so 2:280/1? takes 2:280/10
// but neither 2:280/1 nor 2:280/10.1.
TEST(NodeMask, MatchesTheAddressAsWritten) {
    const struct {
        const char* mask;
        NodeAddress address;
        bool matches;
    } cases[] = {
        {"2:280/*", {2, 280, 1, 0}, true},      {"2:280/*", {2, 280, 1, 5}, true},
        {"2:280/*", {2, 281, 1, 0}, false},     {"2:280/1?", {2, 280, 10, 0}, true},
        {"2:280/1?", {2, 280, 1, 0}, false},    {"2:280/1?", {2, 280, 10, 1}, false},
        {"2:280/1", {2, 280, 1, 0}, true},      {"2:280/1", {2, 280, 1, 1}, false},
        {"*", {1, 1, 1, 0}, true},              {"", {2, 280, 1, 0}, false},
        {"2:280/1.?", {2, 280, 1, 7}, true},    {"2:280/1.?", {2, 280, 1, 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(nodeMaskMatches(c.mask, c.address), c.matches) << c.mask;
}

TEST(NodeMask, TakesDigitsSeparatorsAndWildcardsWithTheStarLast) {
    // The backslashes keep the two question marks before the slash from being read as a trigraph.
    for (const char* good : {"", "2:280/*", "2:280/1?", "?:?\?\?/*", "1.2"}) EXPECT_TRUE(nodeMaskValid(good)) << good;
    for (const char* bad : {"2:*/1", "**", "2:280/a", "2 280", "2:280/1-5"}) EXPECT_FALSE(nodeMaskValid(bad)) << bad;
}

}  // namespace
