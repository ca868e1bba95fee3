// The Hudson base against a power cut, which keeps only what was synced: a
// toss writing it through its working copy and merging that into the real
// base, and each MUDREY2 command that rebuilds it and swaps the rebuilt
// files in. The record that tells what a change must become (the commit
// record, the swap record) is on disk before the change begins, and what the
// change wrote is on disk before the old state is given up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shared/config_record.h"
#include "support/record_order.h"
#include "support/syscall_trace.h"
#include "support/toss_node.h"
#include "tools/lib/packet_builder.h"

namespace {

std::string lines(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) joined += text + "\n";
    return joined;
}

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

bool isWrite(const TracedCall& call) { return call.name == "write" || call.name == "pwrite64"; }

// A change of the base, the record that must be on disk before it, and the
// deletion that gives up the state before it.
struct BaseChange {
    const char* name;
    std::vector<std::string> command;  // ZARVO2 Toss, or a MUDREY2 command
    const char* givesUp;               // a file of the base whose deletion gives up the old state
    std::uint16_t options = 0;         // message-base options the toss runs with
};

void PrintTo(const BaseChange& change, std::ostream* out) { *out << change.name; }

class HudsonPowerCut : public TossNode, public ::testing::WithParamInterface<BaseChange> {
protected:
    void SetUp() override {
        TossNode::SetUp();
        for (int packet = 1; packet <= 2; ++packet) {
            PacketBuilder builder(PacketKind::Type2Plus, LINK_A, OURS);
            for (int n = 1; n <= 3; ++n) {
                const std::string id = std::to_string(packet * 10 + n);
                builder.message(echo("HUDSON.AREA", "Hudson " + id, "000000" + id));
            }
            dropPacket("0000000" + std::to_string(packet) + ".PKT", builder);
        }
    }

    std::string base() const { return layout_.messageBase(); }
    bool inBase(const std::string& path) const { return path.starts_with(base()); }

    // The commit records of both bases, the swap record and the record of
    // reply links written in place.
    bool isRecord(const std::string& path) const {
        const std::string name = fileName(path);
        return inBase(path) && (name.starts_with("ZVCOMMIT.") || name == "ZVSWAP.BBS" || name == "ZVLINK.BBS");
    }

    // A change that a record tells: the counters stored, headers written in
    // place, or a file of the base replaced by its rebuilt one.
    bool isRecordedChange(const TracedCall& call) const {
        if (isWrite(call) && !call.handlePaths.empty())
            return inBase(call.handlePaths[0]) && (fileName(call.handlePaths[0]).starts_with("MSGINFO.") ||
                                                    fileName(call.handlePaths[0]).starts_with("MSGHDR.")) &&
                   !isRecord(call.handlePaths[0]);
        return call.name.starts_with("rename") && call.names.size() == 2 && inBase(call.names[1]) &&
               !isRecord(call.names[1]);
    }
};

}  // namespace

// The toss: six messages for the Hudson area in two packets, each packet a
// group of its own, then the working copy merged into the real base. The
// MUDREY2 commands then rebuild that base.
TEST_P(HudsonPowerCut, EachChangeWaitsForItsRecordAndTheOldStateGoesOnlyOnceTheNewIsOnDisk) {
    if (!canTraceSystemCalls()) GTEST_SKIP() << "strace is not installed";
    const BaseChange& change = GetParam();
    nodeConfig_.msgBaseOptions |= change.options;
    saveConfig();
    const std::vector<std::pair<std::string, std::string>> environment = {{"ZARVO", dir_.path()},
                                                                          {"ZARVO_TEST_GROUP_BYTES", "1"}};
    std::vector<std::string> command = change.command;
    if (command.front() == "toss") {
        command.insert(command.begin(), ZARVO2_PATH);
    } else {
        const ProgramResult tossed = toss();
        ASSERT_EQ(tossed.exitCode, 0) << tossed.output;
        command.insert(command.begin(), MUDREY2_PATH);
    }
    const TracedRun run = runTraced(command, environment, dir_.path());
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;

    std::size_t changes = 0, givenUp = 0;
    const auto isChange = [&](const TracedCall& call) {
        if (!isRecordedChange(call)) return false;
        ++changes;
        return true;
    };
    const std::vector<std::string> early =
        stepsBeforeTheirRecordIsOnDisk(run.calls, [&](const std::string& path) { return isRecord(path); }, isChange);
    EXPECT_TRUE(early.empty()) << lines(early);
    EXPECT_GT(changes, 0u) << "the base was not changed";

    const auto givesUp = [&](const std::string& path) {
        if (path != base() + change.givesUp) return false;
        ++givenUp;
        return true;
    };
    // The base's lock file holds no mail.
    const auto holdsMail = [](const std::string& path) { return !path.ends_with("ZARVO.LOC"); };
    const std::vector<std::string> unsynced = unsyncedAtCommitPoints(run.calls, base(), givesUp, holdsMail);
    EXPECT_TRUE(unsynced.empty()) << lines(unsynced);
    EXPECT_GT(givenUp, 0u) << change.givesUp << " never went";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, HudsonPowerCut,
    ::testing::Values(BaseChange{"Toss", {"toss"}, "MSGHDR.ZVL"},
                      BaseChange{"TossLinkingReplies", {"toss"}, "ZVLINK.BBS", MB_UPDATE_REPLY_CHAINS},
                      BaseChange{"TossSortingNew", {"toss"}, "ZVSWAP.BBS", MB_SORT_NEW},
                      BaseChange{"MaintPack", {"Maint", "/D", "/N", "/P"}, "ZVSWAP.BBS"},
                      BaseChange{"MaintPackWithBackups", {"Maint", "/D", "/N", "/P", "/B"}, "ZVSWAP.BBS"},
                      BaseChange{"Sort", {"Sort"}, "ZVSWAP.BBS"},
                      BaseChange{"Delete", {"Delete", "1"}, "ZVSWAP.BBS"},
                      BaseChange{"Undelete", {"Undelete", "1"}, "ZVSWAP.BBS"},
                      BaseChange{"Move", {"Move", "1", "DROP.SEENBY"}, "ZVSWAP.BBS"}),
    [](const ::testing::TestParamInfo<BaseChange>& info) { return std::string(info.param.name); });
