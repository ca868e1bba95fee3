// ZARVO2 commands that give up a netmail message once they have handled it
// (Import stores it in the Hudson base, Mgr answers an area-manager
// request): each message goes only once what was written for it is on
// disk, and the run ends with nothing it wrote unsynced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/area_mgr_node.h"
#include "support/netmail_fixture.h"
#include "support/syscall_trace.h"
#include "support/trace_end.h"

namespace {

constexpr NodeAddress A{2, 280, 5, 0};  // link A of the node
constexpr int NETMAIL_BOARD = 7;

struct Command {
    const char* name;
    const char* word;
    std::size_t messagesGone;
};

void PrintTo(const Command& command, std::ostream* out) { *out << command.name; }

class TracedNetmailRun : public AreaMgrNode, public ::testing::WithParamInterface<Command> {
protected:
    void SetUp() override {
        AreaMgrNode::SetUp();
        nodeConfig_.netmailBoards[0] = NETMAIL_BOARD;
        saveConfig();
        // Two netmails for Import to store, and a request that every command
        // answers.
        for (const char* name : {"1.MSG", "2.MSG"})
            dir_.write(std::string("netmail/") + name, NetmailFixture::storedBytes(StoredMessage{}));
        writeRequest(A, PASSWORD_A, "+PASS.AREA\r");
    }
};

TEST_P(TracedNetmailRun, GivesUpEachMessageOnlyOnceWhatWasWrittenForItIsOnDisk) {
    if (!canTraceSystemCalls()) GTEST_SKIP() << "strace is not installed";
    const TracedRun run = runTraced({ZARVO2_PATH, GetParam().word}, {{"ZARVO", dir_.path()}}, dir_.path());
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    std::vector<std::string> gone;
    const auto isMessage = [&](const std::string& path) {
        if (!path.starts_with(layout_.netmail()) || !path.ends_with(".MSG")) return false;
        gone.push_back(path);
        return true;
    };
    const std::vector<std::string> early = unsyncedAtCommitPoints(run.calls, dir_.path(), isMessage, holdsMail);
    EXPECT_TRUE(early.empty()) << testing::PrintToString(early);
    EXPECT_EQ(gone.size(), GetParam().messagesGone);
    const std::vector<std::string> left = unsyncedAtTheEnd(run.calls, dir_.path(), holdsMail);
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
}

INSTANTIATE_TEST_SUITE_P(Commands, TracedNetmailRun,
                         ::testing::Values(Command{"Import", "import", 3}, Command{"Mgr", "mgr", 1}),
                         [](const ::testing::TestParamInfo<Command>& info) { return std::string(info.param.name); });

}  // namespace
