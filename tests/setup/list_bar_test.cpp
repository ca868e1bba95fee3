// The bar of the scrolling lists: where each movement key leaves it.
#include "setup/list_bar.h"

#include <gtest/gtest.h>

namespace {

// A page is one row less than the window: from 3 with top 2 and 13 rows, both move by 12, to 15
// and 14. Where the window lacks a full page to move, the bar goes right to the end: page up from
// 15 with top 5 gives 0, not 3.
TEST(ListBar, MovementKeysMoveTheBarAndKeepItInView) {
    const struct {
        const char* what;
        ListBar before;
        Key key;
        int current, top;
    } cases[] = {
        {"down past the last row", {30, 12, 0, 13}, KEY_DOWN, 13, 1},
        {"up above the top row", {30, 5, 5, 13}, KEY_UP, 4, 4},
        {"up at the first", {30, 0, 0, 13}, KEY_UP, 0, 0},
        {"down at the last", {30, 29, 17, 13}, KEY_DOWN, 29, 17},
        {"a page down with two pages ahead", {30, 3, 2, 13}, KEY_PGDN, 15, 14},
        {"a page down near the end", {30, 20, 14, 13}, KEY_PGDN, 29, 17},
        {"a page down in a short list", {5, 1, 0, 13}, KEY_PGDN, 4, 0},
        {"a page up", {30, 20, 14, 13}, KEY_PGUP, 8, 2},
        {"a page up near the top", {30, 15, 5, 13}, KEY_PGUP, 0, 0},
        {"home", {30, 20, 14, 13}, KEY_HOME, 0, 0},
        {"end", {30, 2, 0, 12}, KEY_CTRL_PGDN, 29, 18},
        {"an empty list", {0, 0, 0, 12}, KEY_END, 0, 0},
    };
    for (const auto& c : cases) {
        ListBar bar = c.before;
        // True means the key was handled, even when the bar was already at the end and stayed.
        EXPECT_TRUE(moveListBar(bar, c.key)) << c.what;
        EXPECT_EQ(bar.current, c.current) << c.what;
        EXPECT_EQ(bar.top, c.top) << c.what;
    }
    ListBar bar{30, 4, 0, 13};
    EXPECT_FALSE(moveListBar(bar, KEY_ENTER));
}

TEST(ListBar, StartsAboutTheMiddleAndFollowsAShorterList) {
    EXPECT_EQ(listBarAt(100, 50, 13, 6).top, 44);
    // The bar would stand 6 rows down with top 98 - 6 = 92, but a full window limits top to 100 -
    // 13 = 87.
    EXPECT_EQ(listBarAt(100, 98, 13, 6).top, 87);
    EXPECT_EQ(listBarAt(5, 3, 13, 6).top, 0);
    ListBar bar{20, 19, 8, 12};
    fitListBar(bar, 19);
    EXPECT_EQ(bar.current, 18);
    EXPECT_EQ(bar.top, 7);
}

}  // namespace
