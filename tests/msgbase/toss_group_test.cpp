// What a stopped toss's group of packets leaves, as the next start finds it
// once every store has settled: the packets of a committed group go, each
// only while it is still the file tossed; those of a group whose file is
// still there stay to be tossed again, whatever was done to that file
// since; the group's files go either way.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/toss_group.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/packet_commit.h"
#include "support/file_access.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* PACKETS[] = {"inbound/00000001.PKT", "inbound/00000002.PKT"};

enum class Left {
    CommittedList,            // the group file gone, its list there
    CommittedListNewPacket,   // the same, and a new packet under the second name
    CommittedListNewPacketOnItsInode,  // the new packet on the freed inode, same size and time
    GroupFileAndList,         // the commit stopped before its commit point
    GroupFileChmodAndList,    // the same, then the group file's mode changed
    GroupFileOnly,            // stopped before the commit began
    ListOfNoGroup,            // a list that names no group file
};

struct StoppedGroup {
    const char* name;
    Left left;
    bool firstGoes, secondGoes;
};

void PrintTo(const StoppedGroup& group, std::ostream* out) { *out << group.name; }

class TossGroupRecovery : public ::testing::TestWithParam<StoppedGroup> {
protected:
    void SetUp() override {
        config = {};
        configDirectory = dir_.path();
        dir_.makeDir("inbound");
        for (const char* packet : PACKETS) {
            dir_.write(packet, std::string("packet ") + packet);
            setWholeSecondTime(dir_.file(packet));
        }
    }

    // A mailer gives a received file the sender's time, in whole seconds.
    static void setWholeSecondTime(const std::string& path) {
        std::filesystem::last_write_time(
            path, std::chrono::floor<std::chrono::seconds>(std::filesystem::last_write_time(path)));
    }

    // A new packet under the second name, of the same size and time, on the
    // inode of the one deleted, where the file system gives it that inode
    // (a disk's does, mostly at once; tmpfs never).
    void deliverOnFreedInode() {
        const std::string path = dir_.file(PACKETS[1]);
        const std::filesystem::file_time_type time = std::filesystem::last_write_time(path);
        platform::DirEntry old;
        ASSERT_TRUE(platform::statEntry(path, old));
        ASSERT_TRUE(platform::removeFile(path));
        std::vector<std::string> misses;
        platform::DirEntry fresh;
        for (int attempt = 0; attempt < 64 && fresh.inode != old.inode; ++attempt) {
            if (attempt > 0) {
                misses.push_back(path + ".miss" + std::to_string(attempt));
                std::filesystem::rename(path, misses.back());
            }
            dir_.write(PACKETS[1], std::string("PACKET ") + PACKETS[1]);
            ASSERT_TRUE(platform::statEntry(path, fresh));
        }
        for (const std::string& miss : misses) std::filesystem::remove(miss);
        if (fresh.inode != old.inode) GTEST_SKIP() << "this file system gives a new file no freed inode";
        std::filesystem::last_write_time(path, time);
        ASSERT_TRUE(platform::statEntry(path, fresh));
        ASSERT_EQ(fresh.size, old.size);
        ASSERT_EQ(fresh.mtimeNs, old.mtimeNs);
    }

    // The list of the group file, which stays or goes as the case has it.
    void leave(Left left) {
        const std::string tag = makeUnitFile(tossGroupPath());
        ASSERT_FALSE(tag.empty());
        std::vector<std::string> entries;
        for (const char* packet : PACKETS) entries.push_back(tossGroupEntry(dir_.file(packet)));
        if (left == Left::GroupFileOnly) return;
        ASSERT_TRUE(writeTossGroupList(left == Left::ListOfNoGroup ? "" : tag, entries));
        if (left == Left::GroupFileChmodAndList) {
            ASSERT_TRUE(chmodUntilTheChangeTimeMoves(tossGroupPath(), 0640));
        }
        if (left == Left::GroupFileAndList || left == Left::GroupFileChmodAndList) return;
        ASSERT_TRUE(platform::removeFile(tossGroupPath()));
        if (left == Left::CommittedListNewPacketOnItsInode) return deliverOnFreedInode();
        if (left != Left::CommittedListNewPacket) return;
        ASSERT_TRUE(platform::removeFile(dir_.file(PACKETS[1])));
        dir_.write(PACKETS[1], "a new packet that came under the same name");
    }

    // On a disk, whose file system gives a freed inode to the next file.
    TempDir dir_{"/var/tmp"};
};

TEST_P(TossGroupRecovery, TheNextStartDeletesOnlyThePacketsOfACommittedGroup) {
    const StoppedGroup& group = GetParam();
    ASSERT_NO_FATAL_FAILURE(leave(group.left));
    if (IsSkipped()) return;
    ASSERT_TRUE(tossGroupLeft());
    EXPECT_TRUE(finishStoppedTossGroup());
    EXPECT_NE(platform::fileExists(dir_.file(PACKETS[0])), group.firstGoes);
    EXPECT_NE(platform::fileExists(dir_.file(PACKETS[1])), group.secondGoes);
    EXPECT_FALSE(tossGroupLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Stops, TossGroupRecovery,
    ::testing::Values(StoppedGroup{"Committed", Left::CommittedList, true, true},
                      StoppedGroup{"CommittedWithANewPacketUnderAName", Left::CommittedListNewPacket, true, false},
                      StoppedGroup{"CommittedWithANewPacketOnTheFreedInode", Left::CommittedListNewPacketOnItsInode,
                                   true, false},
                      StoppedGroup{"StoppedBeforeTheCommitPoint", Left::GroupFileAndList, false, false},
                      StoppedGroup{"StoppedBeforeTheCommitPointThenChmod", Left::GroupFileChmodAndList, false, false},
                      StoppedGroup{"StoppedBeforeTheCommit", Left::GroupFileOnly, false, false},
                      StoppedGroup{"AListThatNamesNoGroup", Left::ListOfNoGroup, false, false}),
    [](const ::testing::TestParamInfo<StoppedGroup>& info) { return std::string(info.param.name); });

}  // namespace
