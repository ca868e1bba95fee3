// ZARVO2 Import: netmail for our addresses from the netmail directory into
// the Hudson netmail board of each address; everything else stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/names.h"
#include "shared/log.h"
#include "support/hudson_checker.h"
#include "support/kill_points.h"
#include "support/netmail_fixture.h"
#include "support/run_program.h"
#include "support/syscall_trace.h"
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

// ---- stopped runs ------------------------------------------------------------

namespace {

constexpr int STOPPED_FILES = 12;

std::string msgIdOf(int file) {
    char id[32];
    std::snprintf(id, sizeof id, "2:280/2 %08x", static_cast<unsigned>(file));
    return id;
}

// A node whose netmail directory holds 1.MSG to files.MSG for a user of
// ours, each with a MSGID of its own.
void layOutImport(const TempDir& dir, int files, bool sharing) {
    NodeLayout layout{dir.path()};
    ConfigRecord record = makeNodeConfig(layout, OURS);
    record.netmailBoards[0] = NETMAIL_BOARD;
    record.msgBaseOptions = sharing ? MB_SHARING : 0;
    ASSERT_TRUE(writeNode(layout, record));
    for (int file = 1; file <= files; ++file) {
        StoredMessage message;
        message.subject = "Netmail " + std::to_string(file);
        message.text = "\x01MSGID: " + msgIdOf(file) + "\rNetmail " + std::to_string(file) + "\r";
        dir.write("netmail/" + std::to_string(file) + ".MSG", NetmailFixture::storedBytes(message));
    }
}

// The MSGIDs of the live messages of the real base, sorted.
std::vector<std::string> storedMsgIds(const HudsonCheck& base) {
    std::vector<std::string> ids;
    for (const CheckedMessage& message : base.messages) {
        if (message.deleted) continue;
        const std::size_t at = message.text.find("\x01MSGID: ");
        ids.push_back(at == std::string::npos ? "no MSGID"
                                              : message.text.substr(at + 8, message.text.find('\r', at) - at - 8));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// After the runs: the real base is sound and holds each file's message
// once, no working copy is left, and of the netmail files only those kept.
void expectEachFileImportedOnce(const TempDir& dir, int files, const std::string& where,
                                const std::vector<std::string>& kept = {}) {
    NodeLayout layout{dir.path()};
    const HudsonCheck base = checkHudsonBase(layout.messageBase());
    EXPECT_TRUE(base.problems.empty()) << where << "\n" << describeProblems(base);
    std::vector<std::string> expected;
    for (int file = 1; file <= files; ++file) expected.push_back(msgIdOf(file));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(storedMsgIds(base), expected) << where;
    EXPECT_EQ(filesWithExtension(layout.netmail(), ".MSG"), kept) << where;
    EXPECT_EQ(filesWithExtension(layout.messageBase(), ".ZVL"), std::vector<std::string>()) << where;
}

ProgramResult runImport(const TempDir& dir, int killAt = 0) { return runZarvo2(dir.path(), {"import"}, killAt); }

// What strace makes of the deletion of one imported file, and how the run
// that meets it ends.
struct DeletionFault {
    const char* name;
    std::vector<std::string> injections;  // its -e inject= texts
    int exitCode;                         // -1: killed
    bool keptReadOnly;                    // the file stays, read-only, its message imported
};

const DeletionFault DELETION_FAULTS[] = {
    {"killed as it is deleted", {"unlink,unlinkat:signal=KILL"}, -1, false},
    {"not deleted", {"unlink,unlinkat:error=EPERM"}, 0, true},
    {"neither deleted nor made read-only", {"unlink,unlinkat:error=EPERM", "chmod,fchmodat:error=EPERM"}, 1, false},
};

// Import with strace making the fault at path, killed before change killAt
// when that is not 0.
ProgramResult runImportWith(const TempDir& dir, const std::string& path, const DeletionFault& fault, int killAt = 0) {
    std::vector<std::string> options = {"-f", "-qq", "-o", "/dev/null", "-P", path};
    for (const std::string& injection : fault.injections) options.insert(options.end(), {"-e", "inject=" + injection});
    std::vector<std::pair<std::string, std::string>> environment = {{"ZARVO", dir.path()}};
    if (killAt > 0) environment.emplace_back("ZARVO_TEST_KILL_AT_CHANGE", std::to_string(killAt));
    return runUnderStrace(options, {ZARVO2_PATH, "import"}, environment);
}

}  // namespace

// The deletion of a file whose message the base has committed fails, or
// the run is killed there: after the next Import each message is in the
// base once. A file that could not be deleted was made read-only, which
// Import passes over; one that could not be either was taken back, its
// message with it, and the run ended with a file error.
TEST(ImportStops, WhateverBefallsTheDeletionOfAnImportedFileItsMessageIsStoredOnce) {
    if (!canTraceSystemCalls()) GTEST_SKIP() << "strace is not installed";
    for (const DeletionFault& fault : DELETION_FAULTS)
        for (bool sharing : {false, true})
            for (int file : {1, 7, STOPPED_FILES}) {
                const std::string where = std::to_string(file) + ".MSG " + fault.name + ", sharing " +
                                          (sharing ? "on" : "off");
                TempDir dir;
                ASSERT_NO_FATAL_FAILURE(layOutImport(dir, STOPPED_FILES, sharing));
                const std::string path = NodeLayout{dir.path()}.netmail() + std::to_string(file) + ".MSG";
                const ProgramResult faulted = runImportWith(dir, path, fault);
                ASSERT_EQ(faulted.exitCode, fault.exitCode) << where << faulted.output;
                if (fault.exitCode == 1) {
                    EXPECT_NE(dir.read("zarvo.log").find("File validate error"), std::string::npos) << where;
                }
                ASSERT_TRUE(platform::fileExists(path)) << where;
                const ProgramResult again = runImport(dir);
                ASSERT_EQ(again.exitCode, 0) << where << again.output;
                expectEachFileImportedOnce(dir, STOPPED_FILES, where,
                                           fault.keptReadOnly ? std::vector<std::string>{path} : std::vector<std::string>{});
            }
}

// Killed before any change of a file it makes (and now and then once more
// in the next run), then run to the end: each file is imported once.
TEST(ImportStops, KilledAtAnyChangeEachFileIsImportedOnce) {
    constexpr int FILES = 2;
    std::mt19937 random(20261218);
    for (bool sharing : {false, true}) {
        SCOPED_TRACE(sharing ? "sharing on" : "sharing off");
        const KilledRun run{[sharing](TempDir& dir) { layOutImport(dir, FILES, sharing); }, runImport};
        const int total = changesOfWholeRun(run, 1 << 12);
        std::vector<int> everyChange(static_cast<std::size_t>(total));
        std::iota(everyChange.begin(), everyChange.end(), 1);
        expectEveryKillRecovers(run, everyChange, total, {5, total}, random,
                                [](const TempDir& dir, std::size_t, const std::string& where) {
                                    expectEachFileImportedOnce(dir, FILES, where);
                                });
    }
}

// The last file cannot be deleted and is kept read-only; the run is killed
// at any change after that (and the file still cannot be deleted in the
// runs after): its message stays in the base once, never taken back with
// the file left.
TEST(ImportStops, KilledAfterAFileWasKeptReadOnlyItsMessageStays) {
    if (!canTraceSystemCalls()) GTEST_SKIP() << "strace is not installed";
    constexpr int FILES = 2;
    const DeletionFault& notDeleted = DELETION_FAULTS[1];
    std::mt19937 random(20261218);
    for (bool sharing : {false, true}) {
        SCOPED_TRACE(sharing ? "sharing on" : "sharing off");
        const auto lastFile = [](const TempDir& dir) {
            return NodeLayout{dir.path()}.netmail() + std::to_string(FILES) + ".MSG";
        };
        const KilledRun run{[sharing](TempDir& dir) { layOutImport(dir, FILES, sharing); },
                            [&](const TempDir& dir, int killAt) {
                                return runImportWith(dir, lastFile(dir), notDeleted, killAt);
                            }};
        const int total = changesOfWholeRun(run, 1 << 12);
        std::vector<int> lastChanges;
        for (int change = std::max(1, total - 12); change <= total; ++change) lastChanges.push_back(change);
        expectEveryKillRecovers(run, lastChanges, total, {4, total}, random,
                                [&](const TempDir& dir, std::size_t, const std::string& where) {
                                    expectEachFileImportedOnce(dir, FILES, where, {lastFile(dir)});
                                });
    }
}
