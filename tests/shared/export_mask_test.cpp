#include "shared/export_mask.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ExportMask, VisitsEveryLinkedTargetInAscendingOrder) {
    // Targets at the edges of a word and of a four-word group, and the last one.
    const std::vector<std::size_t> linked{0, 7, 8, 31, 32, 33, 100, 511, 512, 1000, 1023};
    ExportMask mask;
    for (std::size_t target : linked) mask.setCode(target, target % 2 ? EXPORT_CODE_READ_ONLY : EXPORT_CODE_WRITE_ONLY);
    mask.setCode(40, EXPORT_CODE_LINKED);
    mask.setCode(40, EXPORT_CODE_NONE);
    std::vector<std::size_t> visited;
    mask.forEachLinked([&](std::size_t target) { visited.push_back(target); });
    EXPECT_EQ(visited, linked);

    visited.clear();
    ExportMask().forEachLinked([&](std::size_t target) { visited.push_back(target); });
    EXPECT_TRUE(visited.empty());
}
