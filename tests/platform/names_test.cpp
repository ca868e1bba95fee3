#include <gtest/gtest.h>

#include "platform/names.h"
#include "support/temp_dir.h"

namespace {

struct WildcardCase {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(Wildcard, FollowsDosRules) {
    const WildcardCase cases[] = {
        {"*.*", "README", true},          {"*.*", "a.b.c", true},
        {"*.MSG", "12.msg", true},        {"*.MSG", "12.MSGX", false},
        {"*.SU?", "abcd.su0", true},      {"*.SU?", "abcd.su", true},
        {"?.MSG", "1.MSG", true},         {"?.MSG", "12.MSG", false},
        {"*", "anything.pkt", true},      {"*.PKT", "PKT", false},
        {"ZARVO.*", "zarvo", true},       {"ZARVO.", "zarvo", true},
    };
    for (const WildcardCase& c : cases)
        EXPECT_EQ(platform::wildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

TEST(ResolveName, PrefersExactThenFoldedInSortedOrder) {
    TempDir dir;
    dir.write("zarvo.cfg", "lower");
    EXPECT_EQ(platform::resolveName(dir.path(), "ZARVO.CFG"), dir.file("zarvo.cfg"));
    dir.write("ZARVO.CFG", "upper");
    EXPECT_EQ(platform::resolveName(dir.path(), "ZARVO.CFG"), dir.file("ZARVO.CFG"));
    EXPECT_EQ(platform::resolveName(dir.path(), "Zarvo.Cfg"), dir.file("ZARVO.CFG"));
    EXPECT_EQ(platform::resolveName(dir.path(), "NEW.FILE"), dir.file("NEW.FILE"));
}

TEST(RenameNoReplace, NeverReplacesAnExistingTarget) {
    TempDir dir;
    dir.write("a", "A");
    dir.write("b", "B");
    EXPECT_FALSE(platform::renameNoReplace(dir.file("a"), dir.file("b")));
    EXPECT_EQ(dir.read("b"), "B");
    EXPECT_TRUE(platform::renameNoReplace(dir.file("a"), dir.file("c")));
    EXPECT_EQ(dir.read("c"), "A");
}

}  // namespace
