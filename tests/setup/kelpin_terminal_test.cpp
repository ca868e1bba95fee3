// KELPIN2 as a SysOp uses it: the built program in tmux at 80 x 25, keys
// sent, the screen read and the files it writes checked byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/locks.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/new_area_entry.h"
#include "shared/text_field.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/record_fixtures.h"
#include "support/kelpin_exit.h"
#include "support/kelpin_tmux_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace {

ConfigRecord recordOf(const std::string& bytes) {
    ConfigRecord record{};
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    return record;
}

unsigned modeOf(const std::string& path) {
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

// The offsets where two images differ, and the length of the longer when
// their lengths differ.
std::vector<std::size_t> differences(const std::string& a, const std::string& b) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) at.push_back(i);
    if (a.size() != b.size()) at.push_back(std::max(a.size(), b.size()));
    return at;
}
const std::vector<std::size_t> NONE;

// The names of the files in `directory` that match `pattern`, sorted.
std::vector<std::string> fileNames(const std::string& directory, const std::string& pattern) {
    std::vector<std::string> names;
    for (const platform::DirEntry& entry : platform::findFiles(directory, pattern)) names.push_back(entry.name);
    return names;
}

// How a test starts KELPIN2 in tmux.
struct Start {
    std::string arguments{};  // shell words after the program's path
    std::string program = KELPIN2_PATH;
    std::optional<std::string> configDirectory{};  // ZARVO; the test's directory when not given
    std::string exitCodeFile = "exit-code";  // in the test's directory
    int columns = 80, rows = 25;
    // The test seams of platform/faults.h to arm.
    std::vector<std::pair<std::string, std::string>> faults{};
};

class KelpinTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    }

    std::vector<std::pair<std::string, std::string>> environment(
        const std::optional<std::string>& configDirectory = std::nullopt) const {
        return {{"ZARVO", configDirectory.value_or(dir.path())},
                {"LANG", "C.UTF-8"},
                {"LC_ALL", "C.UTF-8"}};
    }
    std::unique_ptr<TmuxSession> start(const Start& how = Start{}) {
        // The shell around the program keeps its exit code in a file: tmux
        // may see the terminal close before it learns how the program ended.
        std::vector<std::pair<std::string, std::string>> variables = environment(how.configDirectory);
        variables.insert(variables.end(), how.faults.begin(), how.faults.end());
        auto session = std::make_unique<TmuxSession>(
            how.program + (how.arguments.empty() ? "" : " " + how.arguments) + "; echo $? >" +
                dir.file(how.exitCodeFile),
            variables, how.columns, how.rows);
        return session;
    }
    // KELPIN2 gone into its Node Manager, which shows `shown` first.
    std::unique_ptr<TmuxSession> startNodeManager(const std::string& shown,
                                                  const std::vector<std::pair<std::string, std::string>>& faults = {}) {
        auto session = start({.faults = faults});
        EXPECT_TRUE(session->waitFor(" Main ")) << session->capture();
        press(*session, {"n", "Enter"});
        EXPECT_TRUE(session->waitFor(shown)) << session->capture();
        return session;
    }
    // The exit code of the ended program.
    std::string exitStatus(const std::string& exitCodeFile = "exit-code") const {
        return exitCodeWritten(dir.file(exitCodeFile));
    }
    static void press(TmuxSession& session, const std::vector<std::string>& keys) { session.pressEach(keys); }
    static void typeAndEnter(TmuxSession& session, const std::string& text) { session.typeLine(text); }
    // Leaves the main menu and answers the save question.
    void leaveAndAnswer(TmuxSession& session, const std::string& answer) const {
        press(session, {"Escape"});
        ASSERT_TRUE(answerSaveQuestion(session, answer));
        EXPECT_EQ(exitStatus(), "0");
    }
    void writeConfig(const ConfigRecord& record) const { dir.write("ZARVO.CFG", configBytes(record)); }

    TempDir dir;
};

TEST_F(KelpinTerminal, AnEmptyDirectoryGetsANewConfigurationAndAreaDefaultsOnSave) {
    auto session = start();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    EXPECT_NE(session->capture().find("Zarvo/2 1.60 ∙ Setup Utility"), std::string::npos);
    EXPECT_EQ(session->query("#{pane_title}"), "Kelpin/2 1.60");
    leaveAndAnswer(*session, "y");

    const std::string saved = dir.read("ZARVO.CFG");
    ASSERT_EQ(saved.size(), CONFIG_RECORD_SIZE);
    EXPECT_EQ(differences(saved, configBytes(kelpinNewConfig())), NONE);
    EXPECT_EQ(modeOf(dir.file("ZARVO.CFG")), 0600u);
    // ZARVO.ARD: the header and one record "AD" with the Security option.
    const std::string defaults = dir.read("ZARVO.ARD");
    ASSERT_GE(defaults.size(), 50u + 108u);
    EXPECT_EQ(defaults.substr(0, 24), "Zarvo Area File rev. 1.1");
    EXPECT_EQ(static_cast<unsigned char>(defaults[46]) | static_cast<unsigned char>(defaults[47]) << 8, 1);
    EXPECT_EQ(defaults.substr(50, 2), "AD");
    EXPECT_EQ(static_cast<unsigned char>(defaults[50 + 106]), 0x04);
    // The screen is given back with the title window kept.
    EXPECT_NE(session->capture().find("Zarvo/2 1.60"), std::string::npos);
}

// What a SysOp on Linux looks for: binkd among the mailers, ZIP bundles in
// a new configuration, and a help line that says which items do nothing here.
TEST_F(KelpinTerminal, ANewConfigurationZipsBundlesAndSaysWhatDoesNothingOnLinux) {
    auto session = start();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    // Miscellaneous, General options, the mailer's list.
    press(*session, {"m", "Enter", "Enter", "Down", "Enter"});
    ASSERT_TRUE(session->waitFor("Binkley/binkd")) << session->capture();
    press(*session, {"Escape", "Escape", "Escape"});
    // System info, Miscellaneous, the bar on "Zarvo MT aware".
    press(*session, {"s", "Enter", "m", "Enter", "z"});
    ASSERT_TRUE(session->waitFor("No effect on Linux (Zarvo gave time slices back")) << session->capture();
    // Its Compression item: the 16-bit programs' help.
    press(*session, {"Escape", "c"});
    ASSERT_TRUE(session->waitFor("Not used on Linux: what the 16-bit versions")) << session->capture();
    press(*session, {"Escape"});
    leaveAndAnswer(*session, "y");

    EXPECT_EQ(recordOf(dir.read("ZARVO.CFG")).defaultCompression, ARCHIVE_ZIP);
}

TEST_F(KelpinTerminal, EditsChangeExactlyTheirBytesOfTheConfiguration) {
    const ConfigRecord before = kelpinNewConfig();
    writeConfig(before);
    auto session = start();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    // Miscellaneous, General options, SysOp name.
    press(*session, {"m", "Enter", "Enter", "Enter"});
    typeAndEnter(*session, "Jan Smit");
    // Back to Miscellaneous; Addresses 1, the main address with a fake net.
    press(*session, {"Escape", "a", "Enter", "Enter"});
    typeAndEnter(*session, "2:280/1.5-27001");
    ASSERT_TRUE(session->waitFor("2:280/1.5-27001")) << session->capture();
    // Group names, group A.
    press(*session, {"Escape", "g", "Enter", "Enter"});
    typeAndEnter(*session, "Fidonet");
    press(*session, {"Escape", "Escape"});
    // System info, Log files, "Unexpected pwd".
    press(*session, {"s", "Enter", "l", "Enter", "u", "Enter", "Escape", "Escape"});
    // Uplink manager, uplink 1, its address.
    press(*session, {"u", "Enter", "Enter", "Enter"});
    typeAndEnter(*session, "2:280/2");
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitFor(" 1  2:280/2")) << session->capture();
    press(*session, {"Escape"});
    leaveAndAnswer(*session, "y");

    ConfigRecord expected = before;
    setFieldText(expected.sysopName, "Jan Smit");
    expected.akas[0].address = NodeAddress{2, 280, 1, 5};
    expected.akas[0].fakenet = 27001;
    setFieldText(expected.groupNames[0], "Fidonet");
    expected.logMask ^= 0x0010;
    expected.uplinks[0].address = NodeAddress{2, 280, 2, 0};
    const std::string saved = dir.read("ZARVO.CFG");
    EXPECT_EQ(differences(saved, configBytes(expected)), NONE);
    EXPECT_EQ(saved.size(), CONFIG_RECORD_SIZE);
}

// A configuration the SysOp keeps elsewhere behind a symbolic link is
// saved where the link leads; the link stays.
TEST_F(KelpinTerminal, AConfigurationBehindALinkIsSavedWhereTheLinkLeads) {
    dir.makeDir("real");
    dir.write("real/ZARVO.CFG", configBytes(kelpinNewConfig()));
    std::filesystem::create_symlink("real/ZARVO.CFG", dir.file("ZARVO.CFG"));
    auto session = start();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    // Miscellaneous, General options, SysOp name.
    press(*session, {"m", "Enter", "Enter", "Enter"});
    typeAndEnter(*session, "Jan Smit");
    press(*session, {"Escape", "Escape"});
    leaveAndAnswer(*session, "y");

    EXPECT_EQ(platform::entryType(dir.file("ZARVO.CFG")), platform::EntryType::Link);
    EXPECT_EQ(fieldText(recordOf(dir.read("real/ZARVO.CFG")).sysopName), "Jan Smit");
}

TEST_F(KelpinTerminal, AnsweringNoLeavesTheFileAsItWas) {
    ConfigRecord before = kelpinNewConfig();
    setFieldText(before.sysopName, "Old Name");
    writeConfig(before);
    auto session = start();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    press(*session, {"m", "Enter", "Enter", "Enter"});
    typeAndEnter(*session, "New Name");
    press(*session, {"Escape", "Escape"});
    leaveAndAnswer(*session, "n");
    EXPECT_EQ(differences(dir.read("ZARVO.CFG"), configBytes(before)), NONE);
}

TEST_F(KelpinTerminal, AnUneditedConfigurationIsNotOfferedForSaving) {
    writeConfig(kelpinNewConfig());
    auto session = start();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_EQ(exitStatus(), "0");
    EXPECT_EQ(session->capture().find("Save changes ?"), std::string::npos);
}

TEST_F(KelpinTerminal, EscapeOnTheSaveQuestionGoesBackToTheMainMenu) {
    auto session = start();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitFor("Save changes ?")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForGone("Save changes ?")) << session->capture();
    EXPECT_NE(session->capture().find(" Main "), std::string::npos);
    leaveAndAnswer(*session, "n");
    EXPECT_FALSE(platform::fileExists(dir.file("ZARVO.CFG")));
}

// The row of the screen that shows `text`; empty when none does.
std::string rowWith(const std::string& screen, const std::string& text) {
    const std::size_t at = screen.find(text);
    if (at == std::string::npos) return "";
    const std::size_t start = screen.rfind('\n', at) + 1;
    return screen.substr(start, screen.find('\n', at) - start);
}

// A save names, in one box, the settings a node's first toss needs that are
// still unset: where each is set and what the toss does without it; and
// what ZARVO2 would refuse to start with (a directory that is not there, a
// netmail directory that is the message base), with where to mend it, as
// ZARVO2 words it. With nothing to name there is no box, and ZARVO2 Toss
// starts exactly when no refusal was named. The save is the same either way.
TEST_F(KelpinTerminal, ASaveNamesTheUnsetSettingsAFirstTossNeedsAndWhatZarvoRefuses) {
    struct Setting {
        std::string item, where, without;
    };
    const Setting log{"Log file name", "System info, Log files", "no log is written"};
    const Setting bad{"Bad message board", "Miscellaneous, Message base", "bad mail is lost"};
    const Setting dup{"Dupl. message board", "Miscellaneous, Message base", "duplicates are lost"};
    const Setting origin{"Origin line", "Miscellaneous, AreaMgr defaults", "new areas get none"};
    struct Refusal {
        std::string text, where;
    };
    const Refusal sharedNetmail{"The netmail directory must not be the message base directory!",
                                "System info, Directories, Netmail"};
    const Refusal noOutbound{"The outbound directory does not exist", "System info, Directories, Outgoing mail"};
    struct Case {
        bool logSet, badSet, dupSet, originSet;
        const char* netmail;
        bool outboundMade;
        std::vector<Refusal> refusals;
    };
    const Case cases[] = {
        {false, false, false, false, "netmail/", true, {}},
        {true, false, false, true, "netmail/", true, {}},
        {false, true, true, false, "netmail/", true, {}},
        {true, true, true, true, "netmail/", true, {}},
        {true, true, true, true, "msgbase/", true, {sharedNetmail}},
        {true, true, true, false, "netmail/", false, {noOutbound}},
    };
    configDirectory = dir.path();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "set: log " << c.logSet << ", bad " << c.badSet << ", dup " << c.dupSet
                                          << ", origin " << c.originSet << ", netmail " << c.netmail
                                          << ", outbound made " << c.outboundMade);
        ConfigRecord record = kelpinNewConfig();
        // What every run needs is set: the box is about the rest.
        record.akas[0].address = NodeAddress{2, 280, 1, 0};
        setFieldText(record.messageBasePath, dir.makeDir("msgbase"));
        setFieldText(record.netmailPath, dir.makeDir(c.netmail));
        setFieldText(record.inboundPath, dir.makeDir("inbound"));
        setFieldText(record.outboundPath, dir.file("outbound/"));
        if (c.outboundMade) dir.makeDir("outbound");
        else std::filesystem::remove_all(dir.file("outbound"));
        if (c.logSet) setFieldText(record.logFileName, dir.file("zarvo.log"));
        if (c.badSet) record.badBoard = 1;
        if (c.dupSet) record.dupBoard = 2;
        writeConfig(record);
        AreaDefaults defaults = builtInAreaDefaults();
        if (c.originSet) setFieldText(defaults.origin, "Set up in Kelpin");
        ASSERT_TRUE(writeAreaDefaults(defaults));
        auto session = start();
        ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
        // Miscellaneous, General options, SysOp name.
        press(*session, {"m", "Enter", "Enter", "Enter"});
        typeAndEnter(*session, "Jan Smit");
        press(*session, {"Escape", "Escape", "Escape"});
        std::string box;
        ASSERT_TRUE(answerSaveQuestion(*session, "y", &box));
        EXPECT_EQ(exitStatus(), "0");
        for (const auto& [setting, isSet] : {std::pair{log, c.logSet}, std::pair{bad, c.badSet},
                                            std::pair{dup, c.dupSet}, std::pair{origin, c.originSet}}) {
            const std::string row = rowWith(box, setting.item + " ");
            EXPECT_EQ(row.empty(), isSet) << box;
            if (isSet) continue;
            EXPECT_NE(row.find(" " + setting.where + " "), std::string::npos) << box;
            EXPECT_NE(row.find(" " + setting.without + " "), std::string::npos) << box;
        }
        EXPECT_EQ(box.find(REFUSED_SETTINGS_TEXT) == std::string::npos, c.refusals.empty()) << box;
        for (const Refusal& refusal : c.refusals) {
            const std::size_t at = box.find(refusal.text);
            ASSERT_NE(at, std::string::npos) << box;
            EXPECT_NE(rowWith(box.substr(box.find('\n', at) + 1), "mend it in ").find("mend it in " + refusal.where),
                      std::string::npos)
                << box;
        }
        EXPECT_EQ(box.empty(), c.logSet && c.badSet && c.dupSet && c.originSet && c.refusals.empty()) << box;
        ConfigRecord expected = record;
        setFieldText(expected.sysopName, "Jan Smit");
        EXPECT_EQ(differences(dir.read("ZARVO.CFG"), configBytes(expected)), NONE);
        platform::removeFile(dir.file("exit-code"));

        const ProgramResult toss = runCaptured({ZARVO2_PATH, "Toss"}, {{"ZARVO", dir.path()}});
        EXPECT_EQ(toss.exitCode, c.refusals.empty() ? 0 : 4) << toss.output;
        for (const Refusal& refusal : c.refusals) EXPECT_NE(toss.output.find(refusal.text), std::string::npos);
    }
}

class KelpinLock : public KelpinTerminal {
protected:
    void SetUp() override {
        KelpinTerminal::SetUp();
        if (IsSkipped()) return;
        ConfigRecord record = kelpinNewConfig();
        setFieldText(record.messageBasePath, dir.makeDir("msgbase"));
        record.activeTimeOut = 3;
        writeConfig(record);
        lock = platform::openFile(dir.file("msgbase/ZARVO.LOC"), platform::OPEN_WRITE | platform::OPEN_CREATE);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(platform::tryLockWholeFile(lock), platform::LockResult::Held);
    }
    void TearDown() override {
        if (lock >= 0) platform::closeFile(lock);
    }
    int lock = -1;
};

TEST_F(KelpinLock, AHeldLockGivesTheWaitWindowAndTheTimeOutText) {
    auto session = start();
    ASSERT_TRUE(session->waitFor("Waiting for another copy of Zarvo, Mudrey or Kelpin to finish")) << session->capture();
    ASSERT_TRUE(session->waitFor("Another copy did not finish in time. Exiting...", 15000)) << session->capture();
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_EQ(exitStatus(), "4");
}

TEST_F(KelpinLock, TheMenuOpensOnceTheOtherProgramLetsGo) {
    auto session = start();
    ASSERT_TRUE(session->waitFor("Waiting for another copy")) << session->capture();
    platform::closeFile(lock);
    lock = -1;
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
}

TEST_F(KelpinLock, EscapeWhileWaitingEndsWithoutAText) {
    auto session = start();
    ASSERT_TRUE(session->waitFor("Waiting for another copy")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_EQ(exitStatus(), "0");
    EXPECT_EQ(session->capture().find("did not finish in time"), std::string::npos);
}

// The wait window that opens over the menu, once a message-base directory
// made during the session is found held, says that Esc gives up; when the
// other program lets go, the menu's help line is back below it.
TEST_F(KelpinTerminal, TheLockWaitSaysEscGivesUpAndGivesTheHelpLineBack) {
    ConfigRecord record = kelpinNewConfig();
    const std::string messageBase = dir.file("msgbase");
    setFieldText(record.messageBasePath, messageBase);
    writeConfig(record);
    auto session = start();
    ASSERT_TRUE(session->waitFor("Miscellaneous options")) << session->capture();
    ASSERT_TRUE(platform::makeDirectory(messageBase));
    int lock = platform::openFile(messageBase + "/ZARVO.LOC", platform::OPEN_WRITE | platform::OPEN_CREATE);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(platform::tryLockWholeFile(lock), platform::LockResult::Held);
    press(*session, {"Down"});
    ASSERT_TRUE(session->waitFor("Waiting for another copy")) << session->capture();
    EXPECT_TRUE(session->waitFor("Esc Give up  Other keys Try again now")) << session->capture();
    platform::closeFile(lock);
    ASSERT_TRUE(session->waitForGone("Waiting for another copy")) << session->capture();
    EXPECT_TRUE(session->waitFor("System related options")) << session->capture();
    EXPECT_EQ(session->capture().find("Give up"), std::string::npos) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
}

// A second KELPIN2 waits for the first while there is no message-base
// directory to hold the usual lock in, and starts from what the first stored.
// The lock file in the configuration directory goes with the last of them.
TEST_F(KelpinTerminal, ASecondKelpinWaitsForTheFirstWhileTheMessageBaseDirectoryIsMissing) {
    writeConfig(kelpinNewConfig());
    auto first = start();
    ASSERT_TRUE(first->waitFor(" Main ")) << first->capture();
    auto second = start({.exitCodeFile = "second-exit-code"});
    ASSERT_TRUE(second->waitFor("Waiting for another copy of Zarvo, Mudrey or Kelpin to finish")) << second->capture();
    press(*first, {"m", "Enter", "Enter", "Enter"});
    typeAndEnter(*first, "Jan Smit");
    press(*first, {"Escape", "Escape"});
    leaveAndAnswer(*first, "y");
    ASSERT_TRUE(second->waitFor(" Main ")) << second->capture();
    press(*second, {"m", "Enter", "g", "Enter", "Enter"});
    typeAndEnter(*second, "Fidonet");
    press(*second, {"Escape", "Escape", "Escape"});
    ASSERT_TRUE(answerSaveQuestion(*second, "y"));
    EXPECT_EQ(exitStatus("second-exit-code"), "0");
    const ConfigRecord saved = recordOf(dir.read("ZARVO.CFG"));
    EXPECT_EQ(fieldText(saved.sysopName), "Jan Smit");
    EXPECT_EQ(fieldText(saved.groupNames[0]), "Fidonet");
    EXPECT_FALSE(platform::fileExists(dir.file(LOCK_FILE_NAME)));
}

// Once the message-base directory exists, ZARVO2 may start: KELPIN2 holds the
// lock there from the next key on. Both its lock files go when it ends.
TEST_F(KelpinTerminal, AMessageBaseDirectoryMadeDuringTheSessionKeepsTheMailProcessorOut) {
    ConfigRecord record = kelpinNewConfig();
    const std::string messageBase = dir.file("msgbase");
    setFieldText(record.messageBasePath, messageBase);
    record.activeTimeOut = 1;
    writeConfig(record);
    auto session = start();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    ASSERT_TRUE(platform::makeDirectory(messageBase));
    press(*session, {"Down"});
    for (int tries = 0; tries < 200 && !platform::fileExists(messageBase + "/ZARVO.LOC"); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const ProgramResult toss = runCaptured({ZARVO2_PATH, "Toss"}, {{"ZARVO", dir.path()}});
    EXPECT_NE(toss.output.find("Another copy of Zarvo, Mudrey or Kelpin did not finish in time"), std::string::npos)
        << toss.output;
    EXPECT_NE(toss.output.find("ZARVO.LOC is held by KELPIN2 (process "), std::string::npos) << toss.output;
    EXPECT_EQ(toss.exitCode, 4);
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_FALSE(platform::fileExists(messageBase + "/" + LOCK_FILE_NAME));
    EXPECT_FALSE(platform::fileExists(dir.file(LOCK_FILE_NAME)));
}

// Nothing is read or written before the terminal is known to show the screen.
TEST_F(KelpinTerminal, TheUsageAndARefusedTerminalLeaveTheConfigurationDirectoryAlone) {
    struct Case {
        std::string arguments, shown, exitCode;
    };
    const Case cases[] = {
        {"--help", "Usage: KELPIN2 [/M | /C]", "0"},
        {"</dev/null", "Kelpin needs a terminal", "1"},
        {">/dev/null", "Kelpin needs a terminal", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string configDirectory = dir.makeDir("cfg" + std::to_string(&c - cases));
        auto session = start({.arguments = c.arguments, .configDirectory = configDirectory});
        ASSERT_TRUE(session->waitForEnd()) << session->capture();
        EXPECT_EQ(exitStatus(), c.exitCode);
        EXPECT_NE(session->captureWithHistory().find(c.shown), std::string::npos) << session->captureWithHistory();
        EXPECT_TRUE(std::filesystem::is_empty(configDirectory));
        platform::removeFile(dir.file("exit-code"));
    }
}

// The title window and the usage say where the files are, and why there.
TEST_F(KelpinTerminal, TheConfigurationDirectoryIsShownWithWhereItComesFrom) {
    // A copy of the program, so that with ZARVO unset its own directory is
    // one of the test's.
    const std::string own = dir.makeDir("bin");
    std::filesystem::copy_file(KELPIN2_PATH, own + "KELPIN2");
    const std::string named = dir.makeDir("cfg");
    const std::string deep = dir.makeDir("a-directory-name-so-long/that-the-title-window-shows-only-its-end");
    const std::string notSet = " (the program's own: ZARVO is not set)";
    // The line holds 75 characters: "Files in ", the directory, the reason;
    // a directory too long for it is shown by its end after "...".
    const auto shown = [](const std::string& directory, const std::string& why) {
        const std::size_t room = 75 - 9 - why.size();
        return directory.size() <= room ? directory : "..." + directory.substr(directory.size() - (room - 3));
    };
    struct Case {
        std::string program, zarvo, directory, onScreen, why;
    };
    const Case cases[] = {
        {KELPIN2_PATH, named, named, shown(named, ""), ""},
        {own + "KELPIN2", "", own, shown(own, notSet), notSet},
        {KELPIN2_PATH, deep, deep, shown(deep, ""), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        auto usage = start({.arguments = "--help", .program = c.program, .configDirectory = c.zarvo, .columns = 200});
        ASSERT_TRUE(usage->waitForEnd()) << usage->capture();
        EXPECT_NE(usage->captureWithHistory().find("\nFiles in " + c.directory + c.why + "\n"), std::string::npos)
            << usage->captureWithHistory();
        auto session = start({.program = c.program, .configDirectory = c.zarvo});
        ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
        EXPECT_NE(session->capture().find("│  Files in " + c.onScreen + c.why + " "), std::string::npos)
            << session->capture();
        leaveAndAnswer(*session, "n");
    }
}

TEST_F(KelpinTerminal, ATerminalLargerThanTheScreenIsClearedWholeAtExit) {
    writeConfig(kelpinNewConfig());
    auto session = start({.columns = 100, .rows = 30});
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_EQ(exitStatus(), "0");
    const std::string screen = session->capture();
    EXPECT_EQ(screen.find("Zarvo/2 1.60"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("═"), std::string::npos) << screen;
}

// The screen without the clock's row, which may change meanwhile.
std::string withoutClock(const std::string& screen) {
    const std::size_t rowOne = screen.find('\n') + 1;
    return screen.substr(0, rowOne) + screen.substr(screen.find('\n', rowOne));
}

// KELPIN2 started from an interactive shell, as a SysOp starts it, and
// stopped: by the suspend key, by SIGTSTP from elsewhere and by SIGSTOP,
// which cannot be caught. The shell gets a cooked terminal; fg gives the
// program its keys and its whole screen again.
TEST_F(KelpinTerminal, AStoppedKelpinGivesTheTerminalBackAndTakesItAgainOnFg) {
    writeConfig(kelpinNewConfig());
    for (const std::string stop : {"C-z", "TSTP", "STOP"}) {
        SCOPED_TRACE(stop);
        TmuxSession session("bash --norc --noprofile -i", environment());
        session.type("sh -c 'echo $$ >" + dir.file("pid") + "; exec " + KELPIN2_PATH + "'");
        session.sendKeys({"Enter"});
        // The help line is the screen's last row: the screen is whole.
        ASSERT_TRUE(session.waitFor("Miscellaneous options")) << session.capture();
        const std::string before = withoutClock(session.capture());
        std::string pid;
        ASSERT_TRUE(platform::readWholeFile(dir.file("pid"), pid));
        if (stop == "C-z") press(session, {"C-z"});
        else ::kill(std::stoi(pid), stop == "TSTP" ? SIGTSTP : SIGSTOP);
        ASSERT_TRUE(session.waitFor("Stopped")) << session.capture();
        typeAndEnter(session, "stty -a");
        ASSERT_TRUE(session.waitFor("columns 80")) << session.capture();
        const std::string modes = session.capture();
        for (const char* mode : {"icanon", "echo", "isig", "icrnl"})
            EXPECT_TRUE(std::regex_search(modes, std::regex(std::string("(^|\\s)") + mode + "(\\s|$)")))
                << mode << "\n" << modes;
        typeAndEnter(session, "fg");
        ASSERT_TRUE(session.waitForGone("columns 80")) << session.capture();
        for (int waited = 0; waited < 10000 && withoutClock(session.capture()) != before; waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(withoutClock(session.capture()), before);
        // Down moves the bar to System info, Enter opens it.
        press(session, {"Down", "Enter"});
        ASSERT_TRUE(session.waitFor("Directories")) << session.capture();
        press(session, {"Escape", "Escape"});
        ASSERT_TRUE(session.waitForGone(" Main ")) << session.capture();
        platform::removeFile(dir.file("pid"));
    }
}

std::string newAreasFile(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        NewAreaEntry entry{};
        std::snprintf(entry.tag, sizeof entry.tag, "NEW.AREA.%d", i);
        entry.origin = NodeAddress{2, 280, 2, 0};
        bytes.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    }
    return bytes;
}

TEST_F(KelpinTerminal, NewAreasAreOfferedAndNoRemovesTheirFile) {
    writeConfig(kelpinNewConfig());
    dir.write("Zarvo.BDE", newAreasFile(2));
    auto session = start();
    ASSERT_TRUE(session->waitFor("New areas found. Install in AreaManager ?")) << session->capture();
    EXPECT_NE(session->capture().find("Install new areas names found by Zarvo when it was tossing"), std::string::npos);
    press(*session, {"n"});
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    EXPECT_FALSE(platform::fileExists(dir.file("Zarvo.BDE")));
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
}

TEST_F(KelpinTerminal, EscapeOnTheNewAreasQuestionKeepsTheirFile) {
    writeConfig(kelpinNewConfig());
    dir.write("Zarvo.BDE", newAreasFile(1).substr(0, 60));
    auto session = start();
    ASSERT_TRUE(session->waitFor("New areas found.")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    EXPECT_TRUE(platform::fileExists(dir.file("Zarvo.BDE")));
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
}

TEST_F(KelpinTerminal, AConfigurationOfThe102LayoutIsConvertedAndItsCopyKeptElsewhere) {
    ConfigRecord old = kelpinNewConfig();
    old.akas[0].address = NodeAddress{2, 280, 1, 0};
    setFieldText(old.sysopName, "Jan Smit");
    const Old102ConfigImage image = makeOld102ConfigCopy(old);
    dir.write("ZARVO.CFG", std::string(reinterpret_cast<const char*>(image.data()), image.size()));
    const std::string copyDirectory = dir.makeDir("old");
    auto session = start();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    // AutoExport's "Zarvo 1.02 cfg" directory.
    press(*session, {"i", "Enter", "a", "Enter", "Down", "Enter"});
    typeAndEnter(*session, copyDirectory);
    press(*session, {"Escape", "Escape"});
    leaveAndAnswer(*session, "y");

    const std::string saved = dir.read("ZARVO.CFG");
    ASSERT_EQ(saved.size(), CONFIG_RECORD_SIZE);
    const ConfigRecord converted = recordOf(saved);
    EXPECT_EQ(converted.revision, CONFIG_REVISION);
    EXPECT_TRUE(converted.akas[0].address == (NodeAddress{2, 280, 1, 0}));
    EXPECT_EQ(fieldText(converted.sysopName), "Jan Smit");
    const std::string copy = dir.read("old/ZARVO.CFG");
    ASSERT_EQ(copy.size(), OLD102_CONFIG_SIZE);
    const Old102ConfigImage expectedCopy = makeOld102ConfigCopy(converted);
    EXPECT_EQ(differences(copy, std::string(reinterpret_cast<const char*>(expectedCopy.data()), expectedCopy.size())),
              NONE);
    EXPECT_EQ(modeOf(dir.file("old/ZARVO.CFG")), 0600u);
}

TEST_F(KelpinTerminal, AListingItemWritesItsListingAndTheAreaManagerAddsAnArea) {
    auto session = start();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    press(*session, {"i", "Enter", "Enter"});
    ASSERT_TRUE(session->waitFor(" Destination file ")) << session->capture();
    typeAndEnter(*session, dir.file("areas.lst"));
    std::string listing;
    for (int tries = 0; tries < 100 && !platform::readWholeFile(dir.file("areas.lst"), listing); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(listing.find("Zarvo/2 1.60  -  "), std::string::npos) << listing;
    press(*session, {"Escape"});
    press(*session, {"a", "Enter"});
    ASSERT_TRUE(session->waitFor("**** Empty ****")) << session->capture();
    press(*session, {"IC"});
    ASSERT_TRUE(session->waitFor("Name of the area (echo tag)")) << session->capture();
    press(*session, {"Enter"});
    typeAndEnter(*session, "FIRST.AREA");
    press(*session, {"F10"});
    ASSERT_TRUE(session->waitFor(" 1/1 ")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForGone(" 1/1 ")) << session->capture();
    // A change of the areas is a change to save: AutoExport runs on it.
    leaveAndAnswer(*session, "y");
    const std::string areas = dir.read("ZARVO.AR");
    ASSERT_GE(areas.size(), 50u + 1152u);
    EXPECT_EQ(areas.substr(50 + 4, 11), std::string("FIRST.AREA") + '\0');
}

std::vector<std::string> tagsAndLinks(const std::vector<AreaRecord>& areas) {
    std::vector<std::string> lines;
    for (const AreaRecord& area : areas) {
        std::string line = std::string(fieldText(area.tag)) + " board " + std::to_string(area.hudsonBoard) + ":";
        for (const ExportEntry& entry : area.exports) {
            if (entry.address.zone == 0) break;
            line += " " + formatNodeAddress(entry.address);
        }
        lines.push_back(line);
    }
    return lines;
}

// Import config, Import Areas.BBS: the areas of the file join those of
// ZARVO.AR when the SysOp answers Add, and the Area Manager shows them. A
// tag longer than an area holds is cut, and named as cut.
TEST_F(KelpinTerminal, ImportAreasBbsAddsTheAreasOfTheFileToTheAreaManager) {
    const std::string longTag = "Z.TAG.OF.SEVENTY.CHARACTERS." + std::string(42, 'X');
    const ConfigRecord record = kelpinNewConfig();
    writeConfig(record);
    configDirectory = dir.path();
    config = record;
    ASSERT_TRUE(writeAreaFile({makeAreaRecord("OLD.AREA", {{2, 280, 9, 0}})}));
    dir.write("AREAS.BBS", "2:280/1 ! Sam SysOp\r\n"
                           "; areas of the old tosser\r\n"
                           "001 echo.one 2:280/2 3 ;First\r\n"
                           "002 ECHO.TWO 2:281/7 .1\n"
                           "P PASS.AREA 2:280/2\r\n"
                           "003 " + longTag + " 2:280/4\r\n");
    auto session = start();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    press(*session, {"i", "Enter", "i", "Enter", "Enter"});
    ASSERT_TRUE(session->waitFor("ZARVO.AR already exists. [A]dd, [O]verwrite, [C]ancel ?")) << session->capture();
    press(*session, {"a"});
    ASSERT_TRUE(session->waitFor(" Source file ")) << session->capture();
    typeAndEnter(*session, dir.file("AREAS.BBS"));
    ASSERT_TRUE(session->waitFor("Area tags longer than 50 characters, cut to:")) << session->capture();
    EXPECT_NE(session->capture().find(longTag.substr(0, 50) + " "), std::string::npos) << session->capture();
    press(*session, {"Enter"});
    ASSERT_TRUE(session->waitFor("5 areas processed")) << session->capture();
    press(*session, {"Enter"});
    ASSERT_TRUE(session->waitForGone("areas processed")) << session->capture();
    // The Area Manager opens on the first of the four areas; its list shows all.
    press(*session, {"Escape", "Escape", "a", "Enter"});
    ASSERT_TRUE(session->waitFor(" Echo mail areas ")) << session->capture();
    std::string screen = session->capture();
    EXPECT_NE(screen.find("Area name    ECHO.ONE "), std::string::npos) << screen;
    EXPECT_NE(screen.find("Export       2:280/2 3 "), std::string::npos) << screen;
    EXPECT_NE(screen.find(" 1/5 "), std::string::npos) << screen;
    press(*session, {"F5"});
    ASSERT_TRUE(session->waitFor(" Areas ")) << session->capture();
    screen = session->capture();
    std::size_t at = 0;
    for (const char* tag : {"ECHO.ONE", "ECHO.TWO", "OLD.AREA", "PASS.AREA"}) {
        at = screen.find(std::string("│ ") + tag + " ", at);
        EXPECT_NE(at, std::string::npos) << tag << "\n" << screen;
    }
    press(*session, {"Escape", "Escape"});
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_EQ(exitStatus(), "0");

    EXPECT_EQ(tagsAndLinks(readAreaFile()), (std::vector<std::string>{
                                                "ECHO.ONE board 1: 2:280/2 2:280/3",
                                                "ECHO.TWO board 2: 2:281/7 2:281/7.1",
                                                "OLD.AREA board 0: 2:280/9",
                                                "PASS.AREA board 0: 2:280/2",
                                                longTag.substr(0, 50) + " board 3: 2:280/4",
                                            }));
}

TEST_F(KelpinTerminal, TheNodeManagerFindsANodeAndACopyLeftUnchangedAddsNothing) {
    writeConfig(kelpinNewConfig());
    configDirectory = dir.path();
    ASSERT_TRUE(writeNodeFile({makeNodeRecord({2, 280, 5, 0}), makeNodeRecord({2, 280, 9, 0})}));
    const std::string nodes = dir.read("ZARVO.NOD");
    auto session = startNodeManager(" 1/2 ");
    press(*session, {"F2"});
    ASSERT_TRUE(session->waitFor(" Search node ")) << session->capture();
    typeAndEnter(*session, "2:280/9");
    ASSERT_TRUE(session->waitFor(" 2/2 ")) << session->capture();
    press(*session, {"F2"});
    ASSERT_TRUE(session->waitFor(" Search node ")) << session->capture();
    typeAndEnter(*session, "2:280/7");
    ASSERT_TRUE(session->waitFor("Node was not found")) << session->capture();
    press(*session, {"Enter", "F6"});
    ASSERT_TRUE(session->waitFor("Name of the SysOp")) << session->capture();
    press(*session, {"F10"});
    ASSERT_TRUE(session->waitFor(" 2/2 ")) << session->capture();
    // Nothing changed: the Node Manager is left without a question.
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForGone(" Node Manager ")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_EQ(exitStatus(), "0");
    EXPECT_EQ(session->capture().find("Save changes in node setup ?"), std::string::npos) << session->capture();
    EXPECT_EQ(dir.read("ZARVO.NOD"), nodes);
}

// The files of a node with three links and no areas: the Node Manager's
// changes write nothing before it saves. ZARVO.NOD as written.
std::string writeThreeLinks(const TempDir& dir) {
    config = kelpinNewConfig();
    configDirectory = dir.path();
    dir.write("ZARVO.CFG", configBytes(config));
    EXPECT_TRUE(writeAreaDefaults(builtInAreaDefaults()));
    EXPECT_TRUE(writeAreaFile({}));
    EXPECT_TRUE(writeNodeFile(
        {makeNodeRecord({2, 280, 1, 0}), makeNodeRecord({2, 280, 2, 0}), makeNodeRecord({2, 280, 3, 0})}));
    return dir.read("ZARVO.NOD");
}

// Deletes the first of the three links in the Node Manager.
void deleteFirstOfThree(TmuxSession& session) {
    session.sendKeys({"DC"});
    ASSERT_TRUE(session.waitFor("Delete this entry")) << session.capture();
    session.sendKeys({"y"});
    ASSERT_TRUE(session.waitFor(" 1/2 ")) << session.capture();
}

// ZARVO.NOD of the last two links, saved over `stored`: the same header but
// for its time of change and count, and the two records as they were.
void expectLastTwoSaved(const std::string& saved, const std::string& stored) {
    constexpr std::size_t HEADER = 50, RECORD = 256, LAST_MODIFIED = 42, COUNT = 46;
    ASSERT_EQ(saved.size(), HEADER + 2 * RECORD);
    EXPECT_EQ(saved.substr(0, LAST_MODIFIED), stored.substr(0, LAST_MODIFIED));
    EXPECT_EQ(saved.substr(COUNT, 2), std::string("\x02\x00", 2));
    EXPECT_EQ(saved.substr(HEADER), stored.substr(HEADER + RECORD));
}

TEST_F(KelpinTerminal, ANodeFileCutShortIsRefusedAndLeftAsItWas) {
    const std::string whole = writeThreeLinks(dir);
    // Cut inside the first record and inside the last.
    for (const std::size_t length : {std::size_t{50 + 100}, whole.size() - 1}) {
        SCOPED_TRACE(length);
        const std::string cut = whole.substr(0, length);
        dir.write("ZARVO.NOD", cut);
        auto session = startNodeManager("Can't read ZARVO.NOD");
        press(*session, {"Enter"});
        ASSERT_TRUE(session->waitForGone("Can't read ZARVO.NOD")) << session->capture();
        EXPECT_EQ(session->capture().find(" Node Manager "), std::string::npos) << session->capture();
        press(*session, {"Escape"});
        ASSERT_TRUE(session->waitForEnd()) << session->capture();
        EXPECT_EQ(exitStatus(), "0");
        EXPECT_EQ(differences(dir.read("ZARVO.NOD"), cut), NONE);
        platform::removeFile(dir.file("exit-code"));
    }
}

// A node or area file whose header counts fewer records than it holds is
// refused and left byte for byte: a save would cut the rest off.
TEST_F(KelpinTerminal, ARecordFileHoldingMoreThanItsHeaderCountsIsRefusedAndLeftAsItWas) {
    writeThreeLinks(dir);
    ASSERT_TRUE(writeAreaFile({makeAreaRecord("ECHO.ONE"), makeAreaRecord("ECHO.TWO"), makeAreaRecord("ECHO.THREE")}));
    struct Case {
        const char* file;
        const char* menuKey;
        const char* text;
        const char* atExit;  // what AutoExport says of the refused file
    };
    for (const Case& each :
         {Case{"ZARVO.NOD", "n", "ZARVO.NOD holds more records than its header counts", nullptr},
          Case{"ZARVO.AR", "a", "ZARVO.AR holds more records than its header counts",
               "Could not open Area File for AutoExport"}}) {
        SCOPED_TRACE(each.file);
        // The count at offset 46 says two of the three records.
        std::string overcounted = dir.read(each.file);
        overcounted[46] = '\x02';
        dir.write(each.file, overcounted);
        auto session = start();
        ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
        press(*session, {each.menuKey, "Enter"});
        ASSERT_TRUE(session->waitFor(each.text)) << session->capture();
        press(*session, {"Enter"});
        ASSERT_TRUE(session->waitForGone(each.text)) << session->capture();
        press(*session, {"Escape"});
        if (each.atExit) {
            ASSERT_TRUE(session->waitFor(each.atExit)) << session->capture();
            press(*session, {"Enter"});
        }
        ASSERT_TRUE(session->waitForEnd()) << session->capture();
        EXPECT_EQ(exitStatus(), "0");
        EXPECT_EQ(differences(dir.read(each.file), overcounted), NONE);
        platform::removeFile(dir.file("exit-code"));
    }
}

TEST_F(KelpinTerminal, ANodeFileThatCannotBeWrittenIsLeftAsItWasAndTheManagerStays) {
    const std::string stored = writeThreeLinks(dir);
    // The first write of the run, that of the save's new file, fails as on
    // a full disk.
    auto session = startNodeManager(" 1/3 ", {{"ZARVO_TEST_FAIL_WRITE", "1"}});
    deleteFirstOfThree(*session);
    press(*session, {"F10"});
    ASSERT_TRUE(session->waitFor("Can't write to ZARVO.NOD")) << session->capture();
    EXPECT_EQ(differences(dir.read("ZARVO.NOD"), stored), NONE);
    EXPECT_EQ(fileNames(dir.path(), "*.$$$"), std::vector<std::string>{});
    // The table is still there to be saved once the disk has room.
    press(*session, {"Enter"});
    ASSERT_TRUE(session->waitFor(" 1/2 ")) << session->capture();
    press(*session, {"F10"});
    ASSERT_TRUE(session->waitForGone(" 1/2 ")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    expectLastTwoSaved(dir.read("ZARVO.NOD"), stored);
    EXPECT_EQ(modeOf(dir.file("ZARVO.NOD")), 0600u);
}

// A deleted node leaves the export lists with the save of the nodes (as the
// editors' tests show) and not before: answered No, both files stay as they
// were.
TEST_F(KelpinTerminal, ADeletedNodeNotSavedStaysInTheExportLists) {
    const std::string nodes = writeThreeLinks(dir);
    ASSERT_TRUE(writeAreaFile({makeAreaRecord("ECHO.ONE", {{2, 280, 1, 0}, {2, 280, 2, 0}})}));
    const std::string areas = dir.read("ZARVO.AR");
    auto session = startNodeManager(" 1/3 ");
    deleteFirstOfThree(*session);
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitFor("Save changes in node setup ?")) << session->capture();
    press(*session, {"n"});
    ASSERT_TRUE(session->waitForGone(" Node Manager ")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_EQ(exitStatus(), "0");
    EXPECT_EQ(differences(dir.read("ZARVO.NOD"), nodes), NONE);
    EXPECT_EQ(differences(dir.read("ZARVO.AR"), areas), NONE);
}

TEST_F(KelpinTerminal, AKillWhileTheNodeFileIsSavedLeavesTheOldFileOrTheNewOne) {
    const std::string stored = writeThreeLinks(dir);
    // Before the save's second record, before its rename and after it.
    for (const int change : {3, 4, 5}) {
        SCOPED_TRACE(change);
        dir.write("ZARVO.NOD", stored);
        auto session = startNodeManager(" 1/3 ", {{"ZARVO_TEST_KILL_AT_CHANGE", std::to_string(change)}});
        deleteFirstOfThree(*session);
        press(*session, {"F10"});
        ASSERT_TRUE(session->waitForEnd()) << session->capture();
        EXPECT_EQ(exitStatus(), "137");
        const std::string after = dir.read("ZARVO.NOD");
        if (after != stored) expectLastTwoSaved(after, stored);
        platform::removeFile(dir.file("exit-code"));
    }
}

// Once the main address and the directories are set too, the save names
// nothing unset and the mail processor tosses.
TEST_F(KelpinTerminal, TheMailProcessorTossesOnAConfigurationMadeOnlyWithKelpin) {
    const std::vector<std::string> directories = {dir.makeDir("msgbase"), dir.makeDir("netmail"),
                                                  dir.makeDir("inbound"), dir.makeDir("outbound")};
    ConfigRecord record = kelpinNewConfig();
    setFieldText(record.logFileName, dir.file("zarvo.log"));
    record.badBoard = 1;
    record.dupBoard = 2;
    writeConfig(record);
    configDirectory = dir.path();
    AreaDefaults defaults = builtInAreaDefaults();
    setFieldText(defaults.origin, "Set up in Kelpin");
    ASSERT_TRUE(writeAreaDefaults(defaults));
    auto session = start();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    // The main address, in Miscellaneous, Addresses 1.
    press(*session, {"m", "Enter", "a", "Enter", "Enter"});
    typeAndEnter(*session, "2:280/1");
    press(*session, {"Escape", "Escape"});
    // The four directories every run needs, in System info, Directories.
    press(*session, {"s", "Enter", "d", "Enter"});
    for (const std::string& directory : directories) {
        press(*session, {"Enter"});
        typeAndEnter(*session, directory);
        press(*session, {"Down"});
    }
    ASSERT_TRUE(session->waitFor(directories[3])) << session->capture();
    press(*session, {"Escape", "Escape", "Escape"});
    std::string box;
    ASSERT_TRUE(answerSaveQuestion(*session, "y", &box));
    EXPECT_EQ(box, "");
    EXPECT_EQ(exitStatus(), "0");

    PacketMessage netmail;
    netmail.to = "Jan Smit";
    netmail.text = "Hello from the next node\r";
    dir.write("inbound/00000001.PKT",
              PacketBuilder(PacketKind::Type2Plus, NodeAddress{2, 280, 5, 0}, NodeAddress{2, 280, 1, 0})
                  .message(netmail)
                  .bytes());
    const ProgramResult toss = runCaptured({ZARVO2_PATH, "Toss"}, {{"ZARVO", dir.path()}});
    EXPECT_EQ(toss.exitCode, 0) << toss.output;
    EXPECT_FALSE(platform::fileExists(dir.file("inbound/00000001.PKT")));
    EXPECT_EQ(platform::findFiles(dir.file("netmail"), "*.MSG").size(), 1u) << toss.output;
}

// A save that cannot write ZARVO.CFG (a full disk) is offered again: Yes
// saves once the disk takes it, No leaves without saving and tells the
// calling script so.
TEST_F(KelpinTerminal, AFailedSaveIsOfferedAgainAndLeavingWithoutItExitsNonZero) {
    for (const std::string answer : {"y", "n"}) {
        SCOPED_TRACE(answer);
        // The first write of the run: nothing is written before the save.
        auto session = start({.faults = {{"ZARVO_TEST_FAIL_WRITE", "1"}}});
        ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
        press(*session, {"Escape"});
        ASSERT_TRUE(session->waitFor("Save changes ?")) << session->capture();
        press(*session, {"y"});
        ASSERT_TRUE(session->waitFor("Can't write to ZARVO.CFG")) << session->capture();
        press(*session, {"Enter"});
        ASSERT_TRUE(session->waitFor("Not saved. Try again (N leaves without saving) ?")) << session->capture();
        EXPECT_EQ(session->capture().find(UNSET_SETTINGS_TEXT), std::string::npos) << session->capture();
        EXPECT_FALSE(platform::fileExists(dir.file("ZARVO.CFG")));
        press(*session, {answer});
        if (answer == "y") {
            ASSERT_TRUE(session->waitFor(UNSET_SETTINGS_TEXT)) << session->capture();
            press(*session, {"Enter"});
        }
        ASSERT_TRUE(session->waitForEnd()) << session->capture();
        EXPECT_EQ(exitStatus(), answer == "y" ? "0" : "3");
        EXPECT_EQ(platform::fileExists(dir.file("ZARVO.CFG")), answer == "y");
        if (answer == "y") {
            EXPECT_EQ(differences(dir.read("ZARVO.CFG"), configBytes(kelpinNewConfig())), NONE);
        }
        platform::removeFile(dir.file("exit-code"));
        platform::removeFile(dir.file("ZARVO.CFG"));
        platform::removeFile(dir.file("ZARVO.ARD"));
    }
}

TEST_F(KelpinTerminal, AConfigurationOfAnotherRevisionIsRefusedUntouched) {
    ConfigRecord record = kelpinNewConfig();
    record.revision = 50;
    writeConfig(record);
    auto session = start();
    ASSERT_TRUE(session->waitFor("ZARVO.CFG was not created by Kelpin version 0.90/0.92/0.94/0.96")) << session->capture();
    press(*session, {"Enter"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_EQ(exitStatus(), "4");
    EXPECT_EQ(differences(dir.read("ZARVO.CFG"), configBytes(record)), NONE);
}

TEST_F(KelpinTerminal, AConfigurationThatCannotBeReadIsNeitherShownNorReplaced) {
    // A directory in its place opens but cannot be read.
    dir.makeDir("ZARVO.CFG");
    auto session = start();
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_EQ(exitStatus(), "4");
    EXPECT_NE(session->captureWithHistory().find("Can't read ZARVO.CFG"), std::string::npos)
        << session->captureWithHistory();
    EXPECT_TRUE(platform::isDirectory(dir.file("ZARVO.CFG")));
}

TEST_F(KelpinTerminal, AConfigurationOfNeitherLayoutsSizeIsRefusedUntouched) {
    ConfigRecord record = kelpinNewConfig();
    record.akas[0].address = NodeAddress{2, 280, 1, 0};
    const std::string full = configBytes(record);
    // Cut short below and above the 1.02 layout's 8192 bytes, and grown.
    for (const std::size_t size : {std::size_t{5000}, OLD102_CONFIG_SIZE - 1, std::size_t{10000},
                                   CONFIG_RECORD_SIZE - 1, CONFIG_RECORD_SIZE + 1}) {
        SCOPED_TRACE(size);
        const std::string damaged = size <= full.size() ? full.substr(0, size) : full + std::string(size - full.size(), 'x');
        dir.write("ZARVO.CFG", damaged);
        auto session = start();
        ASSERT_TRUE(session->waitForEnd()) << session->capture();
        // The line is written before the screen is taken; the end of the
        // program may scroll it up.
        const std::string screen = session->captureWithHistory();
        EXPECT_NE(screen.find("ZARVO.CFG is damaged (not 18432 or 8192 bytes long); it is left as it is"),
                  std::string::npos)
            << screen;
        EXPECT_EQ(exitStatus(), "4");
        EXPECT_EQ(differences(dir.read("ZARVO.CFG"), damaged), NONE);
        // Nothing else was written either.
        EXPECT_EQ(fileNames(dir.path(), "*"), (std::vector<std::string>{"ZARVO.CFG", "exit-code"}));
        platform::removeFile(dir.file("exit-code"));
    }
}

}  // namespace
