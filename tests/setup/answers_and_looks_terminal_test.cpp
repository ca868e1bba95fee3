// KELPIN2 in tmux at 80 x 25, keys in and files compared by bytes: an
// answer that refuses a typed value keeps the one the field had, looking at
// the files changes none of them, a run that cannot start says so with its
// exit code, and the key lines name the keys of the screen they are on.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/kelpin_exit.h"
#include "support/kelpin_tmux_run.h"
#include "support/record_layout.h"
#include "tools/lib/record_fixtures.h"

namespace {

// A new configuration as KELPIN2 keeps it, with a main address.
ConfigRecord nodeConfig() {
    ConfigRecord record = kelpinNewConfig();
    record.akas[0].address = NodeAddress{2, 280, 1, 0};
    return record;
}

// Row `row` of the screen as captured.
std::string screenRow(const std::string& screen, int row) {
    std::istringstream lines(screen);
    std::string line;
    for (int at = 0; std::getline(lines, line); ++at)
        if (at == row) return line;
    return "";
}

constexpr int KEY_LINE = 24;

class AnswersAndLooks : public KelpinTmuxRun {
protected:
    void SetUp() override {
        KelpinTmuxRun::SetUp();
        if (IsSkipped()) return;
        config = nodeConfig();
        configDirectory = dir.path();
        storeConfig(config);
    }
    // KELPIN2 at its main menu.
    std::unique_ptr<TmuxSession> startAtMainMenu() const {
        auto session = run();
        EXPECT_TRUE(session->waitFor(" Main ")) << session->capture();
        return session;
    }
    // Miscellaneous, General options, SysOp name: an edit that asks for a save.
    static void editSysopName(TmuxSession& session, const std::string& name) {
        session.pressEach({"m", "Enter", "Enter", "Enter"});
        session.typeLine(name);
        session.pressEach({"Escape", "Escape"});
    }
    // Leaves the main menu; `answer` to the save question when one is given.
    void leave(TmuxSession& session, const std::string& answer = "") const {
        session.pressEach({"Escape"});
        if (answer.empty()) {
            ASSERT_TRUE(session.waitForEnd()) << session.capture();
            EXPECT_EQ(session.capture().find("Save changes ?"), std::string::npos) << session.capture();
        } else {
            ASSERT_TRUE(answerSaveQuestion(session, answer));
        }
        EXPECT_EQ(exitCode(), "0");
    }
    // The four record files as they are now.
    std::vector<std::string> recordFiles() const {
        std::vector<std::string> files;
        for (const char* name : RECORD_FILES) {
            std::string bytes;
            files.push_back(platform::readWholeFile(dir.file(name), bytes) ? bytes : "(none)");
        }
        return files;
    }
    // Whether the record files hold `files`, byte for byte; else which differ.
    ::testing::AssertionResult recordFilesHold(const std::vector<std::string>& files) const {
        const std::vector<std::string> now = recordFiles();
        std::string differing;
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i] != files[i])
                differing += std::string(" ") + RECORD_FILES[i] + " (" + std::to_string(files[i].size()) + " bytes, now " +
                             std::to_string(now[i].size()) + ")";
        if (differing.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "changed:" << differing;
    }

    static constexpr const char* RECORD_FILES[] = {"ZARVO.CFG", "ZARVO.AR", "ZARVO.ARD", "ZARVO.NOD"};
};

// N to the question about a JAM base that another area uses keeps the base
// the area had, as a refused directory keeps its value: the area stays a JAM
// area with its board, and saved as it was.
TEST_F(AnswersAndLooks, NoToAJamBaseInUseKeepsTheBaseTheAreaHad) {
    const std::string jam = dir.makeDir("jam");
    // Stored as this program stores every area, with the mark of the
    // current order of its flag sets.
    AreaRecord alpha = makeAreaRecord("ALPHA");
    setFieldText(alpha.jamBase, jam + "ALPHA");
    alpha.boardCode = 3;
    alpha.flagsSwappedMark = FLAGS_SWAPPED_MARK;
    AreaRecord bravo = makeAreaRecord("BRAVO");
    setFieldText(bravo.jamBase, jam + "BRAVO");
    ASSERT_TRUE(writeAreaFile({alpha, bravo}));
    const std::vector<AreaRecord> stored = readAreaFile();
    const std::vector<std::string> files = recordFiles();

    auto session = startAtMainMenu();
    session->pressEach({"a", "Enter"});
    ASSERT_TRUE(session->waitFor(" 1/2 ")) << session->capture();
    session->pressEach({"F1", "j", "Enter"});
    session->typeLine(jam + "BRAVO");
    ASSERT_TRUE(session->waitFor("Message base name already used. Edit ?")) << session->capture();
    session->pressEach({"n"});
    ASSERT_TRUE(session->waitForGone("Message base name already used. Edit ?")) << session->capture();
    ASSERT_TRUE(session->waitFor("JAM MB name  " + jam + "ALPHA ")) << session->capture();
    session->pressEach({"F10"});
    ASSERT_TRUE(session->waitFor("Del Delete")) << session->capture();
    session->pressEach({"Escape"});
    ASSERT_TRUE(session->waitForGone(" 1/2 ")) << session->capture();
    ASSERT_NO_FATAL_FAILURE(leave(*session, "n"));

    const std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(fieldText(areas[0].jamBase), jam + "ALPHA");
    for (std::size_t i = 0; i < areas.size(); ++i) EXPECT_TRUE(recordBytes(areas[i]) == recordBytes(stored[i])) << i;
    std::vector<std::string> expected = files;
    expected[1] = dir.read("ZARVO.AR");  // the header's time of change
    EXPECT_TRUE(recordFilesHold(expected));
}

// "0:5020/1" has zone 0, which is no address: it is refused as any other
// invalid text, and the field keeps what it had, set or not.
TEST_F(AnswersAndLooks, AZoneZeroAddressIsRefusedAndTheFieldKeepsItsAddress) {
    struct Case {
        NodeAddress main;
        const char* shown;  // the main address's field after the refusal
    };
    for (const Case& c : {Case{{2, 280, 1, 0}, "Main    2:280/1 "}, Case{{}, "Main    0/0 "}}) {
        SCOPED_TRACE(c.shown);
        ConfigRecord record = nodeConfig();
        record.akas[0].address = c.main;
        storeConfig(record);
        platform::removeFile(dir.file("exit-code"));
        auto session = startAtMainMenu();
        // Miscellaneous, Addresses 1, the main address.
        session->pressEach({"m", "Enter", "a", "Enter", "Enter"});
        session->typeLine("0:5020/1");
        ASSERT_TRUE(session->waitFor("Invalid node number")) << session->capture();
        session->pressEach({"Enter"});
        ASSERT_TRUE(session->waitForGone("Invalid node number")) << session->capture();
        ASSERT_TRUE(session->waitFor(c.shown)) << session->capture();
        session->pressEach({"Escape", "Escape"});
        editSysopName(*session, "Jan Smit");
        ASSERT_NO_FATAL_FAILURE(leave(*session, "y"));

        setFieldText(record.sysopName, "Jan Smit");
        EXPECT_EQ(dir.read("ZARVO.CFG"), configBytes(record));
    }
}

// A "Max exports" below 64, the least the area files take, is raised to
// 64 with a word, and saved as shown.
TEST_F(AnswersAndLooks, AMaxExportsBelowTheLeastIsRaisedWithAWord) {
    ConfigRecord record = nodeConfig();
    record.maxExports = 100;
    storeConfig(record);
    auto session = startAtMainMenu();
    // System info, Miscellaneous, Max exports.
    session->pressEach({"s", "Enter", "m", "Enter", "Down", "Enter"});
    session->typeLine("1");
    ASSERT_TRUE(session->waitFor("64 is the least Max exports: 64 is taken")) << session->capture();
    session->pressEach({"Enter"});
    ASSERT_TRUE(session->waitFor("Max exports         64 ")) << session->capture();
    session->pressEach({"Escape", "Escape"});
    ASSERT_NO_FATAL_FAILURE(leave(*session, "y"));
    record.maxExports = 64;
    EXPECT_EQ(dir.read("ZARVO.CFG"), configBytes(record));
}

// A Pack Manager rule typed past the end of its field is not taken for a
// shorter rule with a bad end: the field is said to be full, and N keeps
// the list as it was.
TEST_F(AnswersAndLooks, APackRuleLongerThanItsFieldIsSaidToBe) {
    auto session = startAtMainMenu();
    session->pressEach({"p", "Enter"});
    ASSERT_TRUE(session->waitFor(" Pack Manager ")) << session->capture();
    session->pressEach({"IC"});
    // 67 characters: the field holds 63, up to the slash of "/C".
    session->typeLine("2:280/11 2:280/2 2:280/3 2:280/4 2:280/5 2:280/6 VIA 2:280/99 /C /H");
    ASSERT_TRUE(session->waitFor("The rule is longer than the field; shorten it. Edit ?")) << session->capture();
    EXPECT_EQ(session->capture().find("Illegal switch"), std::string::npos) << session->capture();
    session->pressEach({"n"});
    ASSERT_TRUE(session->waitForGone("shorten it")) << session->capture();
    session->pressEach({"Escape"});
    ASSERT_TRUE(session->waitForGone(" Pack Manager ")) << session->capture();
    ASSERT_NO_FATAL_FAILURE(leave(*session));
    EXPECT_FALSE(platform::fileExists(dir.file("ZARVO.PCK")));
}

// A field only entered and left with Esc is no change: the program ends
// without asking to save. A save of another change leaves ZARVO.ARD, which
// it does not change, as it was, with the time it was made.
TEST_F(AnswersAndLooks, AFieldLeftWithEscIsNoChangeAndASaveWritesOnlyWhatChanged) {
    // As this program stores them, with the mark of the current order of
    // their flag sets.
    AreaDefaults stored = builtInAreaDefaults();
    stored.flagsSwappedMark = FLAGS_SWAPPED_MARK;
    ASSERT_TRUE(writeAreaDefaults(stored));
    std::string defaults = dir.read("ZARVO.ARD");
    constexpr std::size_t CREATED = 38;
    defaults.replace(CREATED, 8, std::string("\x00\x10\x20\x30\x00\x10\x20\x30", 8));
    dir.write("ZARVO.ARD", defaults);
    const std::vector<std::string> files = recordFiles();
    struct Case {
        const char* field;
        std::vector<std::string> keys;  // from the main menu into the field
    };
    for (const Case& c : {Case{"Max exports", {"s", "Enter", "m", "Enter", "Down", "Enter"}},
                          Case{"SysOp name", {"m", "Enter", "Enter", "Enter"}},
                          Case{"Main address", {"m", "Enter", "a", "Enter", "Enter"}}}) {
        SCOPED_TRACE(c.field);
        platform::removeFile(dir.file("exit-code"));
        auto session = startAtMainMenu();
        session->pressEach(c.keys);
        session->pressEach({"Escape", "Escape", "Escape"});
        ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
        ASSERT_NO_FATAL_FAILURE(leave(*session));
        EXPECT_TRUE(recordFilesHold(files));
    }
    platform::removeFile(dir.file("exit-code"));
    auto session = startAtMainMenu();
    editSysopName(*session, "Jan Smit");
    ASSERT_NO_FATAL_FAILURE(leave(*session, "y"));
    std::vector<std::string> expected = files;
    expected[0] = dir.read("ZARVO.CFG");
    EXPECT_TRUE(recordFilesHold(expected));
    EXPECT_NE(files[0], expected[0]);
}

// An empty ZARVO.AR or ZARVO.NOD stays empty when its manager is only
// opened and left: no header is written where nothing was saved.
TEST_F(AnswersAndLooks, EmptyRecordFilesStayEmptyAfterTheirManagersAreOpenedAndLeft) {
    dir.write("ZARVO.AR", "");
    dir.write("ZARVO.NOD", "");
    const std::vector<std::string> files = recordFiles();
    auto session = startAtMainMenu();
    session->pressEach({"a", "Enter"});
    ASSERT_TRUE(session->waitFor("**** Empty ****")) << session->capture();
    session->pressEach({"Escape"});
    ASSERT_TRUE(session->waitForGone("**** Empty ****")) << session->capture();
    session->pressEach({"n", "Enter"});
    ASSERT_TRUE(session->waitFor(" Node Manager ")) << session->capture();
    session->pressEach({"Escape"});
    ASSERT_TRUE(session->waitForGone(" Node Manager ")) << session->capture();
    ASSERT_NO_FATAL_FAILURE(leave(*session));
    EXPECT_TRUE(recordFilesHold(files));
}

// A ZARVO.ARD cut short is left where it is while the SysOp only looks, and
// kept aside as ZARVO.ARD.BAK when the built-in defaults are saved over it.
TEST_F(AnswersAndLooks, AnAreaDefaultsFileCutShortIsLeftUntilTheDefaultsAreSaved) {
    const std::string cut = "Zarvo Area File rev. 1.1\x1A";
    dir.write("ZARVO.ARD", cut);
    const std::vector<std::string> files = recordFiles();
    const std::string told = "ZARVO.ARD could not be read";
    for (const std::string answer : {"", "n", "y"}) {
        SCOPED_TRACE("saved: " + answer);
        platform::removeFile(dir.file("exit-code"));
        auto session = run();
        ASSERT_TRUE(session->waitFor(told)) << session->capture();
        session->pressEach({"Enter"});
        ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
        if (!answer.empty()) editSysopName(*session, "Jan Smit");
        ASSERT_NO_FATAL_FAILURE(leave(*session, answer));
        if (answer != "y") {
            if (answer.empty()) {
                EXPECT_TRUE(recordFilesHold(files));
            } else {
                EXPECT_EQ(dir.read("ZARVO.ARD"), cut);
            }
            EXPECT_FALSE(platform::fileExists(dir.file("ZARVO.ARD.BAK")));
            continue;
        }
        EXPECT_EQ(dir.read("ZARVO.ARD.BAK"), cut);
        const std::string saved = dir.read("ZARVO.ARD");
        ASSERT_GE(saved.size(), 50u + 108u);
        EXPECT_EQ(saved.substr(50, 2), "AD");
    }
}

// A lock file that cannot be opened (as in a configuration directory on a
// read-only file system) ends the run with the code of a lock error, as in
// the mail processor, and leaves the files as they were.
TEST_F(AnswersAndLooks, ALockFileThatCannotBeOpenedEndsWithTheLockErrorCode) {
    ASSERT_TRUE(platform::makeDirectory(dir.file(LOCK_FILE_NAME)));
    const std::vector<std::string> files = recordFiles();
    auto session = run();
    ASSERT_TRUE(session->waitFor("Can't open " + dir.file(LOCK_FILE_NAME) + ": Is a directory")) << session->capture();
    session->pressEach({"Enter"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_EQ(exitCode(), "4");
    EXPECT_TRUE(recordFilesHold(files));
}

// The node list of F5 and the Uplink Manager each have a key line of
// their own, which names the keys there and where Esc goes.
TEST_F(AnswersAndLooks, TheKeyLinesNameTheKeysOfTheScreenTheyAreOn) {
    ASSERT_TRUE(writeNodeFile({makeNodeRecord({2, 280, 5, 0}), makeNodeRecord({2, 280, 9, 0})}));
    auto session = startAtMainMenu();
    session->pressEach({"n", "Enter"});
    ASSERT_TRUE(session->waitFor(" 1/2 ")) << session->capture();
    session->pressEach({"F5"});
    ASSERT_TRUE(session->waitFor(" Nodes ")) << session->capture();
    ASSERT_TRUE(session->waitFor("Enter Go to this node")) << session->capture();
    std::string keys = screenRow(session->capture(), KEY_LINE);
    EXPECT_NE(keys.find("Esc Back to the Node Manager"), std::string::npos) << keys;
    EXPECT_EQ(keys.find("F1 "), std::string::npos) << keys;
    EXPECT_EQ(keys.find("Ins"), std::string::npos) << keys;
    session->pressEach({"Down", "Enter"});
    ASSERT_TRUE(session->waitFor(" 2/2 ")) << session->capture();
    ASSERT_TRUE(session->waitFor("F1 Edit")) << session->capture();
    session->pressEach({"Escape"});
    ASSERT_TRUE(session->waitForGone(" Node Manager ")) << session->capture();

    session->pressEach({"u", "Enter"});
    ASSERT_TRUE(session->waitFor(" Uplink Manager ")) << session->capture();
    keys = screenRow(session->capture(), KEY_LINE);
    EXPECT_NE(keys.find("Esc Back to the main menu"), std::string::npos) << keys;
    EXPECT_EQ(keys.find("Miscellaneous"), std::string::npos) << keys;
    session->pressEach({"Escape"});
    ASSERT_TRUE(session->waitForGone(" Uplink Manager ")) << session->capture();
    ASSERT_NO_FATAL_FAILURE(leave(*session));
}

// A copy (F6) or an edit given up at the form's question changes nothing:
// the Node Manager is left without asking to save, ZARVO.NOD as it was.
TEST_F(AnswersAndLooks, ACopyOrAnEditGivenUpLeavesTheNodeManagerWithoutAQuestion) {
    ASSERT_TRUE(writeNodeFile({makeNodeRecord({2, 280, 5, 0}), makeNodeRecord({2, 280, 9, 0})}));
    const std::vector<std::string> files = recordFiles();
    for (const char* key : {"F6", "F1"}) {
        SCOPED_TRACE(key);
        platform::removeFile(dir.file("exit-code"));
        auto session = startAtMainMenu();
        session->pressEach({"n", "Enter"});
        ASSERT_TRUE(session->waitFor(" 1/2 ")) << session->capture();
        // The SysOp's name changed, and the address made that of the other node.
        session->pressEach({key});
        ASSERT_TRUE(session->waitFor("Name of the SysOp")) << session->capture();
        session->pressEach({"Enter"});
        session->typeLine("Another SysOp");
        session->pressEach({"Down", "Enter"});
        session->typeLine("2:280/9");
        ASSERT_TRUE(session->waitFor("System       2:280/9")) << session->capture();
        session->pressEach({"F10"});
        ASSERT_TRUE(session->waitFor("Node is already in list.")) << session->capture();
        session->pressEach({"y"});
        ASSERT_TRUE(session->waitForGone("Node is already in list.")) << session->capture();
        ASSERT_TRUE(session->waitFor(" 1/2 ")) << session->capture();
        session->pressEach({"Escape"});
        ASSERT_TRUE(session->waitForGone(" Node Manager ")) << session->capture();
        EXPECT_EQ(session->capture().find("Save changes in node setup ?"), std::string::npos) << session->capture();
        ASSERT_NO_FATAL_FAILURE(leave(*session));
        EXPECT_TRUE(recordFilesHold(files));
    }
}

}  // namespace
