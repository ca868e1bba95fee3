// The run locks of KELPIN2 as the directories change under it: the built
// program in tmux, a second KELPIN2 and MUDREY2 started beside it.
#include <gtest/gtest.h>

#include <string>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/kelpin_exit.h"
#include "support/kelpin_tmux_run.h"
#include "support/run_program.h"

namespace {

class KelpinRunLock : public KelpinTmuxRun {
protected:
    bool lockFileIn(const std::string& directory) const {
        return platform::fileExists(platform::resolveName(directory, LOCK_FILE_NAME));
    }
};

// The first KELPIN2 holds the configuration directory's lock while the
// message-base directory is missing; once the directory appears, a second
// one still waits for the first instead of taking the lock there.
TEST_F(KelpinRunLock, ASecondKelpinWaitsForTheFirstAfterTheMessageBaseDirectoryAppears) {
    ConfigRecord record = kelpinNewConfig();
    setFieldText(record.messageBasePath, dir.file("msgbase/"));
    storeConfig(record);
    auto first = run();
    ASSERT_TRUE(first->waitFor(" Main ")) << first->capture();
    ASSERT_TRUE(platform::makeDirectory(dir.file("msgbase")));
    auto second = run({.exitCodeFile = "second-exit-code"});
    ASSERT_TRUE(second->waitFor("Waiting for another copy of Zarvo, Mudrey or Kelpin to finish"))
        << second->capture();
    EXPECT_EQ(second->capture().find(" Main "), std::string::npos) << second->capture();
    first->pressEach({"Escape"});
    ASSERT_TRUE(first->waitForEnd()) << first->capture();
    EXPECT_EQ(exitCode(), "0");
    ASSERT_TRUE(second->waitFor(" Main ")) << second->capture();
    second->pressEach({"Escape"});
    ASSERT_TRUE(second->waitForEnd()) << second->capture();
    EXPECT_EQ(exitCode("second-exit-code"), "0");
    EXPECT_FALSE(lockFileIn(dir.path()));
    EXPECT_FALSE(lockFileIn(dir.file("msgbase")));
}

// A message-base directory set in the session is locked from the next key
// on, beside the stored one; once it is saved, the stored one is let go and
// MUDREY2 finds the new one held while KELPIN2 still shows its last box.
TEST_F(KelpinRunLock, AMessageBaseSetInTheSessionIsLockedBeforeTheOldOneIsLetGo) {
    const std::string oldBase = dir.makeDir("oldbase");
    const std::string newBase = dir.makeDir("newbase");
    ConfigRecord record = kelpinNewConfig();
    setFieldText(record.messageBasePath, oldBase);
    record.activeTimeOut = 1;
    storeConfig(record);
    auto session = run();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    EXPECT_TRUE(lockFileIn(oldBase));
    // System info, Directories, Message base.
    session->pressEach({"s", "Enter", "d", "Enter", "Enter"});
    session->typeLine(newBase);
    ASSERT_TRUE(session->waitFor(newBase)) << session->capture();
    session->pressEach({"Down"});
    ASSERT_TRUE(session->waitFor("Where the netmail messages are stored")) << session->capture();
    EXPECT_TRUE(lockFileIn(oldBase));
    EXPECT_TRUE(lockFileIn(newBase));

    session->pressEach({"Escape", "Escape", "Escape"});
    ASSERT_TRUE(session->waitFor("Save changes ?")) << session->capture();
    session->pressEach({"y"});
    ASSERT_TRUE(session->waitFor(UNSET_SETTINGS_TEXT)) << session->capture();
    EXPECT_EQ(fieldText(storedConfig().messageBasePath), newBase);
    EXPECT_FALSE(lockFileIn(oldBase));
    EXPECT_TRUE(lockFileIn(newBase));
    const ProgramResult stat = runCaptured({MUDREY2_PATH, "stat"}, {{"ZARVO", dir.path()}});
    EXPECT_EQ(stat.exitCode, 4) << stat.output;
    EXPECT_NE(stat.output.find("ZARVO.LOC is held by KELPIN2 (process "), std::string::npos) << stat.output;

    session->pressEach({"Enter"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_EQ(exitCode(), "0");
    for (const std::string& directory : {dir.path(), oldBase, newBase}) EXPECT_FALSE(lockFileIn(directory)) << directory;
}

}  // namespace
