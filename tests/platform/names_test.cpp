#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

namespace {

TEST(EntryType, TellsLinksFromWhatTheyNameAndRemovesTreesWithoutFollowingThem) {
    TempDir dir;
    std::string outside = dir.makeDir("outside");
    dir.write("outside/keep", "kept");
    std::string tree = dir.makeDir("tree/sub");
    dir.write("tree/sub/file", "x");
    std::filesystem::create_symlink(outside, dir.file("tree/link"));
    std::filesystem::create_symlink(dir.file("nowhere"), dir.file("tree/dangling"));
    EXPECT_EQ(platform::entryType(dir.file("tree/link")), platform::EntryType::Link);
    EXPECT_EQ(platform::entryType(dir.file("tree/dangling")), platform::EntryType::Link);
    EXPECT_EQ(platform::entryType(tree), platform::EntryType::Directory);
    EXPECT_EQ(platform::entryType(dir.file("tree/sub/file")), platform::EntryType::File);
    EXPECT_EQ(platform::entryType(dir.file("nowhere")), platform::EntryType::Missing);
    EXPECT_EQ(platform::directoryNames(dir.file("tree")), (std::vector<std::string>{"dangling", "link", "sub"}));
    EXPECT_EQ(platform::realPath(dir.file("tree/link/keep")), platform::realPath(outside) + "/keep");

    EXPECT_TRUE(platform::removeTree(dir.file("tree")));
    EXPECT_EQ(platform::entryType(dir.file("tree")), platform::EntryType::Missing);
    EXPECT_EQ(dir.read("outside/keep"), "kept");

    // A link named as the tree goes itself, also when a trailing separator
    // would have the system follow it.
    for (const char* name : {"named", "named/"}) {
        SCOPED_TRACE(name);
        std::filesystem::create_symlink(outside, dir.file("named"));
        EXPECT_TRUE(platform::removeTree(dir.file(name)));
        EXPECT_EQ(platform::entryType(dir.file("named")), platform::EntryType::Missing);
        EXPECT_EQ(dir.read("outside/keep"), "kept");
    }
}

}  // namespace
