// What a stopped toss's group of packets leaves, as the next start finds it
// once every store has settled: the packets of a committed group go, each
// only while it is still the file tossed; those of a group whose file is
// still there stay to be tossed again; the group's files go either way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/toss_group.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/packet_commit.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* PACKETS[] = {"inbound/00000001.PKT", "inbound/00000002.PKT"};

enum class Left {
    CommittedList,            // the group file gone, its list there
    CommittedListNewPacket,   // the same, and a new packet under the second name
    GroupFileAndList,         // the commit stopped before its commit point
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
        for (const char* packet : PACKETS) dir_.write(packet, std::string("packet ") + packet);
    }

    // The list of the group file, which stays or goes as the case has it.
    void leave(Left left) {
        const std::string tag = makeUnitFile(tossGroupPath());
        ASSERT_FALSE(tag.empty());
        std::vector<std::string> entries;
        for (const char* packet : PACKETS) entries.push_back(tossGroupEntry(dir_.file(packet)));
        if (left == Left::GroupFileOnly) return;
        ASSERT_TRUE(writeTossGroupList(left == Left::ListOfNoGroup ? "" : tag, entries));
        if (left == Left::GroupFileAndList) return;
        ASSERT_TRUE(platform::removeFile(tossGroupPath()));
        if (left != Left::CommittedListNewPacket) return;
        ASSERT_TRUE(platform::removeFile(dir_.file(PACKETS[1])));
        dir_.write(PACKETS[1], "a new packet that came under the same name");
    }

    TempDir dir_;
};

TEST_P(TossGroupRecovery, TheNextStartDeletesOnlyThePacketsOfACommittedGroup) {
    const StoppedGroup& group = GetParam();
    ASSERT_NO_FATAL_FAILURE(leave(group.left));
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
                      StoppedGroup{"StoppedBeforeTheCommitPoint", Left::GroupFileAndList, false, false},
                      StoppedGroup{"StoppedBeforeTheCommit", Left::GroupFileOnly, false, false},
                      StoppedGroup{"AListThatNamesNoGroup", Left::ListOfNoGroup, false, false}),
    [](const ::testing::TestParamInfo<StoppedGroup>& info) { return std::string(info.param.name); });

}  // namespace
