// Rebuilt files of the Hudson base go in place all together: after a
// failure or a kill at any point, and the recovery of the next run, the base
// is the old set of files or the new one.
#include <csignal>

#include "hudson_test_base.h"
#include "msgbase/hudson_swap.h"
#include "platform/names.h"
#include "support/child_process.h"

namespace {

const std::vector<std::string> NAMES = {"MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS"};

std::vector<HudsonRebuiltFile> rebuiltSet() {
    std::vector<HudsonRebuiltFile> files;
    for (const std::string& name : NAMES) files.push_back({name, name.substr(0, name.find('.')) + ".!!!"});
    return files;
}

class HudsonSwapTest : public HudsonTest {
protected:
    void SetUp() override {
        HudsonTest::SetUp();
        for (const std::string& name : NAMES) dir.write(name, "old " + name);
    }
    // Writes the new contents of every file of the set; false when one fails.
    static bool writeNewFiles(HudsonRebuild& rebuild) {
        for (std::size_t i = 0; i < NAMES.size(); ++i) {
            std::string contents = "new " + NAMES[i];
            int handle = rebuild.create(i);
            if (handle < 0 || !platform::writeAt(handle, 0, contents.data(), contents.size())) return false;
        }
        return true;
    }
    // "old", "new", or "mixed" when the files disagree.
    std::string baseState() const {
        std::string state;
        for (const std::string& name : NAMES) {
            std::string contents = dir.read(name);
            std::string now = contents == "old " + name ? "old" : contents == "new " + name ? "new" : "other";
            if (state.empty()) state = now;
            else if (state != now) return "mixed";
        }
        return state;
    }
    bool leftovers() const {
        return !platform::findFiles(dir.path(), "*.!!!").empty() || platform::fileExists(dir.file("ZVSWAP.BBS"));
    }
};

TEST_F(HudsonSwapTest, ReplacePutsTheWholeSetInPlace) {
    HudsonRebuild rebuild(rebuiltSet());
    ASSERT_TRUE(writeNewFiles(rebuild));
    EXPECT_EQ(baseState(), "old");
    ASSERT_TRUE(rebuild.replace());
    EXPECT_EQ(baseState(), "new");
    EXPECT_FALSE(leftovers());
}

TEST_F(HudsonSwapTest, ReplaceKeepsTheOldFilesAsBackupsWhenAsked) {
    dir.write("MSGHDR.BAK", "an older backup");
    HudsonRebuild rebuild(rebuiltSet());
    ASSERT_TRUE(writeNewFiles(rebuild));
    ASSERT_TRUE(rebuild.replace("BAK"));
    EXPECT_EQ(baseState(), "new");
    for (const std::string& name : NAMES)
        EXPECT_EQ(dir.read(name.substr(0, name.find('.')) + ".BAK"), "old " + name);
}

TEST_F(HudsonSwapTest, TheFilesOfTheBaseAreFoundWhateverTheirCase) {
    platform::replaceFile(dir.file("MSGIDX.BBS"), dir.file("msgidx.bbs"));
    HudsonRebuild rebuild(rebuiltSet());
    ASSERT_TRUE(writeNewFiles(rebuild));
    ASSERT_TRUE(rebuild.replace());
    EXPECT_EQ(dir.read("msgidx.bbs"), "new MSGIDX.BBS");
    EXPECT_FALSE(platform::fileExists(dir.file("MSGIDX.BBS")));
}

TEST_F(HudsonSwapTest, ARebuildNotReplacedLeavesTheOldBaseAndNoTemporaryFiles) {
    {
        HudsonRebuild rebuild(rebuiltSet());
        ASSERT_TRUE(writeNewFiles(rebuild));
    }
    EXPECT_EQ(baseState(), "old");
    EXPECT_FALSE(leftovers());
}

// A write that fails while the new files or the swap record are written:
// the old base, and nothing left behind.
TEST_F(HudsonSwapTest, AFailedWriteLeavesTheOldBase) {
    for (int failAt = 1; failAt <= 4; ++failAt) {
        SCOPED_TRACE("failing write " + std::to_string(failAt));
        platform::faults::failWriteAfter(failAt);
        bool replaced = false;
        {
            HudsonRebuild rebuild(rebuiltSet());
            replaced = writeNewFiles(rebuild) && rebuild.replace();
        }
        platform::faults::failWriteAfter(0);
        EXPECT_FALSE(replaced);
        EXPECT_EQ(baseState(), "old");
        EXPECT_FALSE(leftovers());
    }
}

TEST_F(HudsonSwapTest, AKillAtAnyChangeLeavesTheOldOrTheNewBaseAfterRecovery) {
    bool sawOld = false, sawNew = false;
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE("kill at change " + std::to_string(killAt));
        for (const std::string& name : NAMES) dir.write(name, "old " + name);
        int ended = runInChild([&] {
            platform::faults::killAtChange(killAt);
            HudsonRebuild rebuild(rebuiltSet());
            if (!writeNewFiles(rebuild) || !rebuild.replace()) std::_Exit(1);
        });
        ASSERT_TRUE(finishHudsonSwap());
        std::string state = baseState();
        EXPECT_TRUE(state == "old" || state == "new") << state;
        EXPECT_FALSE(platform::fileExists(dir.file("ZVSWAP.BBS")));
        sawOld = sawOld || state == "old";
        sawNew = sawNew || state == "new";
        if (ended == 0) break;
        ASSERT_EQ(ended, -SIGKILL);
        ASSERT_LT(killAt, 50);
        // The next rebuild starts over whatever temporary files were left.
        for (const platform::DirEntry& left : platform::findFiles(dir.path(), "*.!!!"))
            platform::removeFile(dir.file(left.name));
    }
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
}

// The next user of the base finishes the swap: the writer's recovery does.
TEST_F(HudsonSwapTest, TheWritersRecoveryFinishesAnInterruptedSwap) {
    int killAtLastRename = 0;
    for (int killAt = 1; killAtLastRename == 0; ++killAt) {
        for (const std::string& name : NAMES) dir.write(name, "old " + name);
        int ended = runInChild([&] {
            platform::faults::killAtChange(killAt);
            HudsonRebuild rebuild(rebuiltSet());
            if (!writeNewFiles(rebuild) || !rebuild.replace()) std::_Exit(1);
        });
        ASSERT_LT(killAt, 50);
        if (ended == 0) killAtLastRename = killAt - 2;  // the record's removal came last
        finishHudsonSwap();
    }
    for (const std::string& name : NAMES) dir.write(name, "old " + name);
    runInChild([&] {
        platform::faults::killAtChange(killAtLastRename);
        HudsonRebuild rebuild(rebuiltSet());
        if (!writeNewFiles(rebuild) || !rebuild.replace()) std::_Exit(1);
    });
    ASSERT_TRUE(platform::fileExists(dir.file("ZVSWAP.BBS")));
    EXPECT_EQ(baseState(), "mixed");
    HudsonBase base;
    EXPECT_EQ(recoverHudsonBase(base, 0), 0);
    EXPECT_EQ(baseState(), "new");
    EXPECT_FALSE(leftovers());
}

}  // namespace
