// What KELPIN2 shows and takes as a SysOp drives it: the built program in
// tmux, keys sent, the screen read and ZARVO.CFG and ZARVO.AR checked by
// their bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/names.h"
#include "platform/process.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "tools/lib/record_fixtures.h"
#include "support/kelpin_exit.h"
#include "support/kelpin_tmux_run.h"

namespace {

// The row of the screen that holds `text`, empty when none does.
std::string rowHolding(const std::string& screen, const std::string& text) {
    const std::size_t at = screen.find(text);
    if (at == std::string::npos) return "";
    const std::size_t start = screen.rfind('\n', at) == std::string::npos ? 0 : screen.rfind('\n', at) + 1;
    return screen.substr(start, screen.find('\n', at) - start);
}

// The screen's rows.
std::vector<std::string> rowsOf(const std::string& screen) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    for (std::size_t end = screen.find('\n'); end != std::string::npos; end = screen.find('\n', start)) {
        rows.push_back(screen.substr(start, end - start));
        start = end + 1;
    }
    if (start < screen.size()) rows.push_back(screen.substr(start));
    return rows;
}

class KelpinScreen : public KelpinTmuxRun {
protected:
    void SetUp() override {
        KelpinTmuxRun::SetUp();
        if (IsSkipped()) return;
        savedDirectory = configDirectory;
        configDirectory = dir.path();
    }
    void TearDown() override { configDirectory = savedDirectory; }

    // Leaves the main menu, answers the save question with Yes and hands
    // back the box of unset settings (empty when none showed).
    std::string saveAndLeave(TmuxSession& session) const {
        session.pressEach({"Escape"});
        std::string box;
        EXPECT_TRUE(answerSaveQuestion(session, "y", &box));
        EXPECT_EQ(exitCode(), "0");
        platform::removeFile(dir.file("exit-code"));
        return box;
    }

    std::string savedDirectory;
};

// A first set-up: the save names the main address and the four directories
// while they are unset, as the other settings a first toss needs.
TEST_F(KelpinScreen, TheUnsetBoxListsTheMainAddressAndTheDirectoriesEveryRunNeeds) {
    ConfigRecord record = kelpinNewConfig();
    setFieldText(record.logFileName, dir.file("zarvo.log"));
    record.badBoard = 1;
    record.dupBoard = 2;
    storeConfig(record);
    AreaDefaults defaults = builtInAreaDefaults();
    setFieldText(defaults.origin, "Set up in Kelpin");
    ASSERT_TRUE(writeAreaDefaults(defaults));
    const std::string needed[][2] = {{"Main address", "Miscellaneous, Addresses 1"},
                                     {"Message base", "System info, Directories"},
                                     {"Netmail", "System info, Directories"},
                                     {"Incoming mail", "System info, Directories"},
                                     {"Outgoing mail", "System info, Directories"}};

    auto session = run();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    // Miscellaneous, General options, SysOp name: a change to save.
    session->pressEach({"m", "Enter", "Enter", "Enter"});
    session->typeLine("Jan Smit");
    session->pressEach({"Escape", "Escape"});
    const std::string box = saveAndLeave(*session);
    ASSERT_NE(box.find(UNSET_SETTINGS_TEXT), std::string::npos) << box;
    for (const auto& [item, where] : needed) {
        const std::string row = rowHolding(box, item + " ");
        EXPECT_NE(row.find(" " + where + " "), std::string::npos) << item << "\n" << box;
        EXPECT_NE(row.find(" no run starts "), std::string::npos) << item << "\n" << box;
    }
    for (const char* set : {"Log file name", "Bad message board", "Dupl. message board", "Origin line"})
        EXPECT_EQ(box.find(set), std::string::npos) << box;
}

// A character that code page 437 has no form for shows as '?' while it is
// typed, and '?' is what is stored; one that it has is stored as its code.
TEST_F(KelpinScreen, ACharacterWithoutACodePage437FormIsShownAndStoredAsAQuestionMark) {
    const ConfigRecord before = kelpinNewConfig();
    storeConfig(before);
    auto session = run();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    session->pressEach({"m", "Enter", "Enter", "Enter"});
    session->type("Łukasz €uro ü");
    ASSERT_TRUE(session->waitFor("?ukasz ?uro ü")) << session->capture();
    session->pressEach({"Enter", "Escape", "Escape"});
    saveAndLeave(*session);
    ConfigRecord expected = before;
    setFieldText(expected.sysopName, "?ukasz ?uro \x81");
    EXPECT_EQ(dir.read("ZARVO.CFG"), std::string(reinterpret_cast<const char*>(&expected), sizeof expected));
}

// A terminal made smaller than 80x25 shows why there is no screen, and no
// key acts until it is large enough again.
TEST_F(KelpinScreen, ATerminalMadeTooSmallSaysSoUntilItIsLargeEnoughAgain) {
    storeConfig(kelpinNewConfig());
    auto session = run();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    for (const auto& [columns, rows] : {std::pair{79, 25}, std::pair{80, 24}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        session->resize(columns, rows);
        ASSERT_TRUE(session->waitFor("Kelpin needs a terminal of at least 80x25")) << session->capture();
        EXPECT_EQ(session->capture().find("Setup Utility"), std::string::npos) << session->capture();
        session->pressEach({"Escape"});
        EXPECT_FALSE(session->waitForEnd(500)) << session->capture();
        session->resize(80, 25);
        ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
        EXPECT_TRUE(session->waitForGone("Kelpin needs a terminal")) << session->capture();
    }
    session->pressEach({"Escape"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_EQ(exitCode(), "0");
}

// "~user" in a path names that user's home directory; a user the system does
// not know is refused with a question, and nothing named after it is made.
TEST_F(KelpinScreen, AHomeDirectoryOfAUserIsExpandedAndAnUnknownUserRefused) {
    const std::optional<std::string> home = platform::userHomeDirectory("root");
    ASSERT_TRUE(home);
    storeConfig(kelpinNewConfig());
    auto session = run();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    // System info, Directories, Netmail.
    session->pressEach({"s", "Enter", "d", "Enter", "Down", "Enter"});
    session->typeLine("~no-such-user-zarvo/netmail");
    ASSERT_TRUE(session->waitFor("No user named no-such-user-zarvo. Edit path ?")) << session->capture();
    session->pressEach({"n"});
    ASSERT_TRUE(session->waitForGone("Edit path ?")) << session->capture();
    session->pressEach({"Enter"});
    session->typeLine("~root");
    session->pressEach({"Escape", "Escape"});
    saveAndLeave(*session);
    EXPECT_EQ(fieldText(storedConfig().netmailPath),
              std::filesystem::path(*home + "/").lexically_normal().string());
    EXPECT_FALSE(std::filesystem::exists(dir.file("~no-such-user-zarvo")));
}

// ZARVO.AR holding a tag twice is named when the Area Manager opens, and
// left as it is.
TEST_F(KelpinScreen, DuplicateAreaTagsAreNamedWhenTheAreaManagerOpens) {
    storeConfig(kelpinNewConfig());
    ASSERT_TRUE(writeAreaFile({makeAreaRecord("ECHO"), makeAreaRecord("ECHO"), makeAreaRecord("OTHER")}));
    const std::string before = dir.read("ZARVO.AR");
    auto session = run();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    session->pressEach({"a", "Enter"});
    ASSERT_TRUE(session->waitFor("ZARVO.AR holds these area tags more than once:")) << session->capture();
    EXPECT_NE(session->capture().find("ECHO  (2 areas)"), std::string::npos) << session->capture();
    EXPECT_EQ(session->capture().find("OTHER"), std::string::npos) << session->capture();
    session->pressEach({"Enter"});
    ASSERT_TRUE(session->waitFor(" 1/3 ")) << session->capture();
    session->pressEach({"Escape", "Escape"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_EQ(dir.read("ZARVO.AR"), before);
}

// The pickers and managers that had no key line name their keys on the
// bottom row, and the manager's own keys are not shown under a picker.
TEST_F(KelpinScreen, EveryPickerNamesItsKeysOnTheBottomRow) {
    storeConfig(kelpinNewConfig());
    ASSERT_TRUE(writeAreaFile({makeAreaRecord("ECHO")}));
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        std::string keyLine;
    };
    const Case cases[] = {
        // Miscellaneous, General options, Mailer.
        {"mailer", {"m", "Enter", "Enter", "Down", "Enter"}, "Enter Take this one   Esc Keep the one set"},
        {"uplink manager", {"u", "Enter"}, "Enter Edit this uplink"},
        // Miscellaneous, Message base, Bad message board.
        {"board grid", {"m", "Enter", "m", "Enter", "b", "Enter"}, "Enter Take  Esc Back  0-9 Type a number"},
        {"area browse", {"a", "Enter", "F5"}, "Enter Show  Esc Back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto session = run();
        ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
        session->pressEach(c.keys);
        ASSERT_TRUE(session->waitFor(c.keyLine)) << session->capture();
        const std::vector<std::string> rows = rowsOf(session->capture());
        ASSERT_EQ(rows.size(), 25u);
        EXPECT_NE(rows[24].find(c.keyLine), std::string::npos) << rows[24];
        EXPECT_EQ(rows[24].find("F3 Global"), std::string::npos) << rows[24];
    }
}

// On a terminal larger than the screen, whatever runs after the program
// starts on the top row of the cleared terminal. (The shell stays a while,
// so that tmux writes nothing of its own for a pane that ended.)
TEST_F(KelpinScreen, OnALargerTerminalTheShellGoesOnFromTheTopRow) {
    storeConfig(kelpinNewConfig());
    auto session = run({.columns = 100, .rows = 30, .after = "echo AFTER-KELPIN; sleep 10"});
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    session->pressEach({"Escape"});
    ASSERT_TRUE(session->waitFor("AFTER-KELPIN")) << session->capture();
    EXPECT_EQ(exitCode(), "0");
    const std::vector<std::string> rows = rowsOf(session->capture());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "AFTER-KELPIN") << session->capture();
}

}  // namespace
