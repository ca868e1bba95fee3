// ZARVO2 Import: netmail for our addresses from the netmail directory into
// the Hudson netmail board of each address; everything else stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/names.h"
#include "shared/log.h"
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
    record.akas[1].address = {2, 280, 11, 0};  // without a netmail board
    record.logMask = LOG_NET_IMPORT | LOG_STATISTICS;  // a stay is logged whatever the categories
    ASSERT_TRUE(writeNode(layout, record));

    // Netmail for us that stays is named in the log with the reason.
    struct Case {
        const char* file;
        StoredMessage message;
        bool imported;
        const char* stays;
    };
    StoredMessage forUs;
    forUs.to = "Jim Receiver";
    StoredMessage fileManager = forUs;
    fileManager.to = "Allfix";
    StoredMessage elsewhere = forUs;
    elsewhere.destination = {2, 280, 9, 0};
    StoredMessage toSysop = forUs;
    toSysop.to = "Demo SysOp";
    StoredMessage noBoard = forUs;
    noBoard.destination = record.akas[1].address;
    const Case cases[] = {
        {"1.MSG", forUs, true, nullptr},
        {"2.MSG", fileManager, false, nullptr},
        {"3.MSG", elsewhere, false, nullptr},
        {"4.MSG", toSysop, false, "#4 to 2:280/1 not imported: to the SysOp, and \"Imp. netmail to SysOp\" is off"},
        {"6.MSG", noBoard, false, "#6 to 2:280/11 not imported: no netmail board is set for that address"},
        {"012.MSG", forUs, false, nullptr},
        {"X.MSG", forUs, false, nullptr},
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
    const std::string log = dir.read("zarvo.log");
    for (const Case& c : cases) {
        EXPECT_EQ(platform::fileExists(dir.file("netmail/" + std::string(c.file))), !c.imported) << c.file;
        if (c.stays) {
            EXPECT_NE(log.find("Netmail message " + std::string(c.stays)), std::string::npos) << c.file << log;
        }
    }
    std::size_t notImported = 0;
    for (std::size_t at = log.find("not imported"); at != std::string::npos; at = log.find("not imported", at + 1))
        ++notImported;
    EXPECT_EQ(notImported, 2u) << log;  // nothing of the mail that is not ours
    EXPECT_TRUE(platform::fileExists(dir.file("netmail/5.MSG")));  // read-only: passed over
    EXPECT_NE(log.find("Importing msg #1 from 2:280/2 to 2:280/1 (board #7)"), std::string::npos) << log;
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
