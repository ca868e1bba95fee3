// A MUDREY2 command that writes mail (a post into each kind of store, the
// renumbering of the netmail directory) leaves nothing it wrote unsynced
// when it ends: the mailer sends what it finds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maint/maint_node.h"
#include "shared/text_field.h"
#include "support/syscall_trace.h"
#include "support/trace_end.h"

namespace {

// The name also becomes the test's suffix through the lambda at the end, so it must be unique and
// made of letters, digits or underscores, as GoogleTest demands. An argument of "TEXT" is a
// placeholder, replaced in the test body.
struct Command {
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const Command& command, std::ostream* out) { *out << command.name; }

class RunEnd : public ::testing::TestWithParam<Command> {
protected:
    void SetUp() override {
        AreaRecord jam = makeAreaRecord("JAM.AREA");
        setFieldText(jam.jamBase, node_.dir().makeDir("jam") + "area");
        node_.config().netmailBoards[0] = 9;
        ASSERT_TRUE(node_.write({hudsonArea("HUDSON.AREA", 1), jam}));
        node_.dir().write("text.txt", "Line one\rLine two\r");
        // The gaps around 3 and 7 give RenumberNetmail files to rename; a directory without gaps
        // might leave it nothing to write.
        for (const char* name : {"3.MSG", "7.MSG"})
            node_.dir().write(std::string("netmail/") + name, std::string(190, '\0'));
    }

    MaintNode node_;
};

TEST_P(RunEnd, LeavesNothingItWroteUnsynced) {
    if (!canTraceSystemCalls()) GTEST_SKIP() << "strace is not installed";
    std::vector<std::string> argv = {MUDREY2_PATH};
    // The parameters are built before a node exists, so the path of text.txt can be filled in only
    // here, once SetUp has written the file.
    for (const std::string& argument : GetParam().arguments)
        argv.push_back(argument == "TEXT" ? node_.dir().file("text.txt") : argument);
    const TracedRun run = runTraced(argv, {{"ZARVO", node_.dir().path()}}, node_.dir().path());
    // A command that failed early may have written nothing, and the check below would then pass
    // without proving anything.
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    // Only paths that holdsMail accepts count, so other files the run leaves unsynced don't fail
    // the test.
    const std::vector<std::string> problems = unsyncedAtTheEnd(run.calls, node_.dir().path(), holdsMail);
    EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RunEnd,
    ::testing::Values(Command{"PostIntoJam", {"post", "TEXT", "JAM.AREA"}},
                      Command{"PostIntoHudson", {"post", "TEXT", "HUDSON.AREA"}},
                      Command{"PostNetmail", {"post", "TEXT", "#NETDIR", "-dest", "2:280/5"}},
                      Command{"RenumberNetmail", {"msgm", "-net", "/N"}}),
    [](const ::testing::TestParamInfo<Command>& info) { return std::string(info.param.name); });

}  // namespace
