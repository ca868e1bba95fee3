// ZARVO2 Import: netmail for our addresses from the netmail directory into
// the Hudson netmail board of each address; everything else stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/names.h"
#include "support/hudson_checker.h"
#include "support/netmail_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"

namespace {

const NodeAddress OURS{2, 280, 1, 0};
constexpr int NETMAIL_BOARD = 7;

TEST(Import, TakesOnlyNetmailForUsAndDeletesItOnceStored) {
    TempDir dir;
    NodeLayout layout{dir.path()};
    ConfigRecord record = makeNodeConfig(layout, OURS);
    record.netmailBoards[0] = NETMAIL_BOARD;
    record.logMask = 0xFFFF;
    ASSERT_TRUE(writeNode(layout, record));

    struct Case {
        const char* file;
        StoredMessage message;
        bool imported;
    };
    StoredMessage forUs;
    forUs.to = "Jim Receiver";
    StoredMessage fileManager = forUs;
    fileManager.to = "Allfix";
    StoredMessage elsewhere = forUs;
    elsewhere.destination = {2, 280, 9, 0};
    StoredMessage toSysop = forUs;
    toSysop.to = "Demo SysOp";
    const Case cases[] = {
        {"1.MSG", forUs, true},        {"2.MSG", fileManager, false}, {"3.MSG", elsewhere, false},
        {"4.MSG", toSysop, false},      {"012.MSG", forUs, false},     {"X.MSG", forUs, false},
    };
    for (const Case& c : cases) dir.write("netmail/" + std::string(c.file), NetmailFixture::storedBytes(c.message));
    dir.write("netmail/5.MSG", NetmailFixture::storedBytes(forUs));
    std::filesystem::permissions(dir.file("netmail/5.MSG"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);

    ProgramResult result = runCaptured({ZARVO2_PATH, "import"}, {{"ZARVO", dir.path()}});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    HudsonCheck base = checkHudsonBase(layout.messageBase());
    EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
    ASSERT_EQ(base.messages.size(), 1u);
    EXPECT_EQ(base.messages[0].board, NETMAIL_BOARD);
    EXPECT_EQ(base.messages[0].to, "Jim Receiver");
    for (const Case& c : cases)
        EXPECT_EQ(platform::fileExists(dir.file("netmail/" + std::string(c.file))), !c.imported) << c.file;
    EXPECT_TRUE(platform::fileExists(dir.file("netmail/5.MSG")));  // read-only: passed over
    EXPECT_NE(dir.read("zarvo.log").find("Importing msg #1 from 2:280/2 to 2:280/1 (board #7)"), std::string::npos)
        << dir.read("zarvo.log");
    EXPECT_NE(dir.read("zarvo.log").find("Msgbase net: 1,"), std::string::npos);
}

}  // namespace

// With "Update reply chains" on, Import links the chains of the real base
// (without sorting), whether it wrote the working copy or the real base.
TEST(Import, LinksTheReplyChainsOfTheBase) {
    for (bool sharing : {false, true}) {
        SCOPED_TRACE(sharing ? "sharing on" : "sharing off");
        TempDir dir;
        NodeLayout layout{dir.path()};
        ConfigRecord record = makeNodeConfig(layout, OURS);
        record.netmailBoards[0] = NETMAIL_BOARD;
        record.msgBaseOptions = MB_UPDATE_REPLY_CHAINS | MB_SORT_NEW | (sharing ? MB_SHARING : 0);
        record.logMask = 0xFFFF;
        ASSERT_TRUE(writeNode(layout, record));
        const char* const subjects[] = {"Meeting", "Invoice", "Re: Meeting", "RE: meeting"};
        for (int i = 0; i < 4; ++i) {
            StoredMessage message;
            message.subject = subjects[i];
            dir.write("netmail/" + std::to_string(i + 1) + ".MSG", NetmailFixture::storedBytes(message));
        }
        ProgramResult result = runCaptured({ZARVO2_PATH, "import"}, {{"ZARVO", dir.path()}});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        HudsonCheck base = checkHudsonBase(layout.messageBase());
        EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
        ASSERT_EQ(base.messages.size(), 4u);
        for (const std::string& problem : replyChainProblems(base)) ADD_FAILURE() << problem;
        int chained = 0;
        for (const CheckedMessage& m : base.messages) chained += m.prevReply != 0 || m.nextReply != 0;
        EXPECT_EQ(chained, 3);
        EXPECT_NE(dir.read("zarvo.log").find("Reply chains have been updated"), std::string::npos);
    }
}
