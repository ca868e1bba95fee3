// MUDREY2 Maint puts a rebuilt JAM base in place of the old one against a
// power cut, which keeps only what was synced: the rebuilt files and the
// marker that lets the next open finish the swap are on disk before the
// first old file is replaced, and the renames are on disk before the marker
// goes. Checked on the system calls of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "maint/maint_node.h"
#include "shared/text_field.h"
#include "support/jam_checker.h"
#include "support/syscall_trace.h"

namespace {

std::string lines(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) joined += text + "\n";
    return joined;
}

// The calls with a removal of the old file put before the first rename of a
// rebuilt file over one of the base's: there the old base starts to go.
// false when no rebuilt file was put in place.
bool markFirstReplacement(std::vector<TracedCall>& calls, const std::string& basePath) {
    const auto replacesBaseFile = [&](const TracedCall& call) {
        return call.name.starts_with("rename") && call.names.size() == 2 && call.names[1].starts_with(basePath + ".j");
    };
    const auto first = std::find_if(calls.begin(), calls.end(), replacesBaseFile);
    if (first == calls.end()) return false;
    TracedCall oldFileGoes;
    oldFileGoes.name = "unlink";
    oldFileGoes.names = {first->names[1]};
    calls.insert(first, oldFileGoes);
    return true;
}

// A base of four messages, two of them old, and one more marked deleted:
// each Maint below rewrites it. The first keeps the old files as backups,
// the next drops them.
TEST(JamSwapTrace, TheRebuiltBaseIsOnDiskBeforeTheOldOneGoes) {
    if (!canTraceSystemCalls()) GTEST_SKIP() << "strace is not installed";
    MaintNode node;
    const std::string jamDirectory = node.dir().makeDir("jam");
    const std::string jamPath = jamDirectory + "news";
    AreaRecord jam = makeAreaRecord("JAM.NEWS");
    setFieldText(jam.jamBase, jamPath);
    jam.daysOld = 30;
    ASSERT_TRUE(node.write({jam}));
    ASSERT_TRUE(writeJamMessagesOfTwoAges(jamPath));
    ASSERT_TRUE(markJamMessageDeleted(jamPath, 3));

    for (const std::vector<std::string>& switches :
         {std::vector<std::string>{"/D", "/B"}, std::vector<std::string>{"/R"}}) {
        SCOPED_TRACE(switches.front());
        std::vector<std::string> command = {MUDREY2_PATH, "Maint", "/J"};
        command.insert(command.end(), switches.begin(), switches.end());
        TracedRun run = runTraced(command, {{"ZARVO", node.dir().path()}}, node.dir().path());
        ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
        ASSERT_TRUE(markFirstReplacement(run.calls, jamPath)) << "no rebuilt file put in place";

        const std::string marker = jamPath + ".$sw";
        std::vector<std::string> commitPoints;
        const auto isCommitPoint = [&](const std::string& path) {
            if (path != marker && !path.starts_with(jamPath + ".j")) return false;
            commitPoints.push_back(path);
            return true;
        };
        const auto underJamDirectory = [&](const std::string& path) {
            return path.starts_with(jamDirectory) || path + "/" == jamDirectory;
        };
        const std::vector<std::string> problems =
            unsyncedAtCommitPoints(run.calls, jamDirectory, isCommitPoint, underJamDirectory);
        EXPECT_TRUE(problems.empty()) << lines(problems);
        EXPECT_EQ(commitPoints, (std::vector<std::string>{jamPath + ".jdt", marker}));
        EXPECT_TRUE(checkJamBase(jamPath).empty());
        EXPECT_EQ(jamLiveSubjects(jamPath), std::vector<std::string>{"Message 2"});
    }
}

}  // namespace
