#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/names.h"
#include "support/child_process.h"
#include "support/file_access.h"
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

// A file rebuilt under a temporary name and put in place of the old one,
// by replaceFile or writeFileAtomically, takes over the old file's owner,
// group and mode, so that a BBS account sharing it keeps its access; a
// private file never gets more than its owner's read and write.
TEST(ReplaceFile, TheNewFileTakesOverTheOldFilesAccess) {
    if (!mayGiveFilesAway()) GTEST_SKIP() << "only root may give a file to another account";
    const UmaskScope umask(022);
    struct Case {
        const char* name;
        bool oldFile;
        FileAccess old;
        unsigned createMode;
        FileAccess expected;
    } cases[] = {
        {"shared with the BBS's group", true, BBS_ACCESS, platform::MODE_SHARED, BBS_ACCESS},
        {"readable by all, written by none", true, {0444, 4321, 100}, platform::MODE_SHARED, {0444, 4321, 100}},
        {"an executable bit stays", true, {0750, 4321, 4321}, platform::MODE_SHARED, {0750, 4321, 4321}},
        {"private stays private", true, {0664, 4321, 4321}, platform::MODE_PRIVATE, {0600, 4321, 4321}},
        {"no old file", false, {}, platform::MODE_SHARED, createdAccess(platform::MODE_SHARED)},
        {"no old private file", false, {}, platform::MODE_PRIVATE, createdAccess(platform::MODE_PRIVATE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const char* name : {"atomic", "replaced"}) {
            if (!c.oldFile) continue;
            dir.write(name, "old");
            ASSERT_TRUE(giveAccess(dir.file(name), c.old));
        }
        ASSERT_TRUE(platform::writeFileAtomically(dir.file("atomic"), "new", 3, c.createMode));
        const int handle = platform::openFile(dir.file("temp"), platform::OPEN_WRITE | platform::OPEN_CREATE,
                                              c.createMode);
        ASSERT_GE(handle, 0);
        ASSERT_EQ(platform::writeFile(handle, "new", 3), 3);
        ASSERT_EQ(platform::closeFile(handle), 0);
        ASSERT_TRUE(platform::replaceFile(dir.file("temp"), dir.file("replaced"), c.createMode));
        for (const char* name : {"atomic", "replaced"}) {
            EXPECT_EQ(dir.read(name), "new") << name;
            EXPECT_EQ(fileAccess(dir.file(name)), c.expected) << name;
        }
    }
}

// Run by an account that is not root, the new file stays that account's: it
// takes over the group where the account is a member of it, and the mode;
// a group it is not in is refused, and the file is replaced all the same.
TEST(ReplaceFile, WithoutRootTheGroupIsKeptWhereTheAccountIsAMember) {
    if (!mayGiveFilesAway()) GTEST_SKIP() << "only root may run the test's other accounts";
    const UmaskScope umask(022);
    constexpr unsigned SYSOP = 4321, SYSOP_GROUP = 4323, BBS = 4999, BBS_GROUP = 4322;
    const struct {
        const char* name;
        FileAccess old, expected;
    } cases[] = {
        {"a group the SysOp is in", {0660, BBS, BBS_GROUP}, {0660, SYSOP, BBS_GROUP}},
        {"a group the SysOp is not in", {0664, BBS, BBS}, {0664, SYSOP, SYSOP_GROUP}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(giveAccess(dir.path(), {0777, 0, 0}));
        dir.write("file", "old");
        ASSERT_TRUE(giveAccess(dir.file("file"), c.old));
        const int exitCode = runInChild([&] {
            if (!becomeAccount(SYSOP, SYSOP_GROUP, BBS_GROUP)) throw std::runtime_error("not the SysOp");
            if (!platform::writeFileAtomically(dir.file("file"), "new", 3)) throw std::runtime_error("not written");
        });
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(dir.read("file"), "new");
        EXPECT_EQ(fileAccess(dir.file("file")), c.expected);
    }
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

// A search that looks at each entry itself shows a link, whatever it names,
// and a pipe as neither a file nor a directory; an open of a plain file
// refuses them (the pipe at once, never waiting for a writer) and a
// directory, and opens a regular file.
TEST(EntryType, ASearchOfEntriesAndAnOpenOfAPlainFileNeverGoThroughALink) {
    TempDir dir;
    dir.write("REAL.PKT", "packet");
    std::filesystem::create_symlink(dir.file("REAL.PKT"), dir.file("LINK.PKT"));
    std::filesystem::create_symlink(dir.file("nowhere"), dir.file("GONE.PKT"));
    ASSERT_EQ(::mkfifo(dir.file("PIPE.PKT").c_str(), 0600), 0);
    dir.makeDir("DIR.PKT");
    std::vector<std::string> notPlain;
    for (const platform::DirEntry& entry : platform::findEntries(dir.path(), "*.PKT", platform::ATTR_SYSTEM))
        if (entry.attributes & platform::ATTR_SYSTEM) notPlain.push_back(entry.name);
    EXPECT_EQ(notPlain, (std::vector<std::string>{"GONE.PKT", "LINK.PKT", "PIPE.PKT"}));
    EXPECT_EQ(platform::findEntries(dir.path(), "*.PKT").size(), 1u);

    for (const char* name : {"LINK.PKT", "GONE.PKT", "PIPE.PKT", "DIR.PKT"}) {
        SCOPED_TRACE(name);
        EXPECT_LT(platform::openFile(dir.file(name), platform::OPEN_READ | platform::OPEN_PLAIN_FILE), 0);
    }
    const int handle = platform::openFile(dir.file("REAL.PKT"), platform::OPEN_READ | platform::OPEN_PLAIN_FILE);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(platform::closeFile(handle), 0);
}

// A file the SysOp keeps elsewhere behind a symbolic link, relative or
// absolute, over several links or one that leads to no file yet: rebuilt
// under a temporary name, it is put in place where the last link leads, and
// the links stay as they were.
TEST(LinkedPath, AFileRebuiltThroughLinksIsPutInPlaceWhereTheLastLinkLeads) {
    TempDir dir;
    dir.makeDir("conf");
    dir.makeDir("real");
    dir.write("real/ZARVO.CFG", "old");
    dir.write("real/ZARVO.PCK", "old");
    dir.write("conf/PLAIN", "old");
    std::filesystem::create_symlink("../real/ZARVO.CFG", dir.file("conf/ZARVO.CFG"));
    std::filesystem::create_symlink(dir.file("real/ZARVO.PCK"), dir.file("conf/PCK.LINK"));
    std::filesystem::create_symlink("PCK.LINK", dir.file("conf/ZARVO.PCK"));
    std::filesystem::create_symlink("../real/NEW", dir.file("conf/NEW"));

    EXPECT_EQ(platform::linkedPath(dir.file("conf/PLAIN")), dir.file("conf/PLAIN"));
    EXPECT_EQ(platform::linkedPath(dir.file("conf/ZARVO.PCK")), dir.file("real/ZARVO.PCK"));
    for (const char* name : {"ZARVO.CFG", "ZARVO.PCK", "NEW", "PLAIN"}) {
        SCOPED_TRACE(name);
        const std::string text = std::string("new ") + name;
        ASSERT_TRUE(platform::writeFileAtomically(dir.file(std::string("conf/") + name), text.data(), text.size()));
        EXPECT_EQ(dir.read(std::string("conf/") + name), text);
    }
    for (const char* link : {"conf/ZARVO.CFG", "conf/PCK.LINK", "conf/ZARVO.PCK", "conf/NEW"})
        EXPECT_EQ(platform::entryType(dir.file(link)), platform::EntryType::Link) << link;
    EXPECT_EQ(dir.read("real/ZARVO.CFG"), "new ZARVO.CFG");
    EXPECT_EQ(dir.read("real/ZARVO.PCK"), "new ZARVO.PCK");
    EXPECT_EQ(dir.read("real/NEW"), "new NEW");
    EXPECT_EQ(platform::directoryNames(dir.file("real")), (std::vector<std::string>{"NEW", "ZARVO.CFG", "ZARVO.PCK"}));
    EXPECT_EQ(platform::directoryNames(dir.file("conf")),
              (std::vector<std::string>{"NEW", "PCK.LINK", "PLAIN", "ZARVO.CFG", "ZARVO.PCK"}));
}

}  // namespace
