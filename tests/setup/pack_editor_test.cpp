// The Pack Manager editor on the scripted console, over a temporary
// configuration directory: what ZARVO.PCK holds after the keys.
#include "setup/pack_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/names.h"
#include "setup/ui/keys.h"
#include "setup_ui/scripted_screen.h"
#include "support/temp_dir.h"

namespace {

// Runs the Pack Manager editor on queued keys and compares the whole rule file afterwards. The
// file has a fixed size, 128 places of 64 bytes or 8192 bytes, however few rules are in use. Keys
// and screen checks are queued first and worked through by runPackManagerEditor, whose result
// tells whether the rules were saved. Each call reads the file afresh, so one test can hold
// several sessions.
constexpr std::size_t RULES_SIZE = 128 * 64;

// The file's bytes: each rule at its 64-byte place, the rest zero.
std::string rulesFile(const std::vector<std::string>& rules) {
    std::string bytes(RULES_SIZE, '\0');
    // The second rule starts at byte 64. As many bytes are replaced as the rule is long, so the
    // size stays the same; a rule must fit its 64 bytes or it runs into the next place.
    for (std::size_t i = 0; i < rules.size(); ++i) bytes.replace(i * 64, rules[i].size(), rules[i]);
    return bytes;
}

class PackEditor : public ScriptedScreen {
protected:
    void SetUp() override {
        ScriptedScreen::SetUp();
        // The directory is a global shared with other tests, so it is remembered here and put back
        // in TearDown.
        savedDirectory = configDirectory;
        configDirectory = dir.path();
    }
    void TearDown() override {
        configDirectory = savedDirectory;
        ScriptedScreen::TearDown();
    }
    void writeRules(const std::vector<std::string>& rules) { dir.write("ZARVO.PCK", rulesFile(rules)); }
    // A missing file gets a text of its own, so it cannot be mistaken for an empty one.
    std::string rulesOnDisk() { return platform::fileExists(dir.file("ZARVO.PCK")) ? dir.read("ZARVO.PCK") : "<none>"; }
    void typeRule(const std::string& rule) {
        console.add(rule);
        console.add(KEY_ENTER);
    }

    TempDir dir;
    std::string savedDirectory;
};

TEST_F(PackEditor, AMissingFileIsAnEmptyListAndTheFirstRuleCreatesIt) {
    expectShown(" Pack Manager ");
    expectShown("**** Empty ****");
    console.addCheck([this] { EXPECT_NE(console.row(24).find("Ins Insert"), std::string::npos) << console.row(24); });
    console.add(KEY_INS);
    typeRule("2:280/* VIA 2:280/2");
    expectShown("│ 2:280/* VIA 2:280/2");
    console.add(KEY_F10);
    EXPECT_TRUE(runPackManagerEditor());
    EXPECT_EQ(rulesOnDisk(), rulesFile({"2:280/* VIA 2:280/2"}));
}

TEST_F(PackEditor, RulesAreInsertedAtTheCursorEditedAndDeleted) {
    writeRules({"2:280/1 VIA 2:280/5", "2:281/* VIA HOST", "2:282/* VIA HOST"});
    console.add(KEY_DOWN);
    console.add(KEY_INS);  // before the second rule
    typeRule("2:283/* VIA HOST /C");
    console.add(KEY_HOME);
    console.add(KEY_ENTER);  // the first rule typed over
    typeRule("2:280/3 VIA 2:280/5");
    // The list is now 2:280/3, 2:283, 2:281, 2:282, and End goes to the last of them.
    console.add(KEY_END);
    console.add(KEY_DEL);
    console.add('y');
    // The deletion left the bar on the line below 2:281, so Up lands on that rule.
    console.add(KEY_UP);
    console.add(KEY_ENTER);  // edited down to nothing: removed
    console.add(KEY_CTRL_Y);
    console.add(KEY_ENTER);
    console.add(KEY_F7);
    EXPECT_TRUE(runPackManagerEditor());
    EXPECT_EQ(rulesOnDisk(), rulesFile({"2:280/3 VIA 2:280/5", "2:283/* VIA HOST /C"}));
}

TEST_F(PackEditor, ABadRuleIsRefusedWithItsQuestion) {
    writeRules({"2:280/1 VIA 2:280/5"});
    console.add(KEY_INS);
    // The node has no net before it, which makes it a bad node rather than a bad VIA.
    typeRule("5 VIA HOST");
    expectShown("Bad node in pack string. Edit ?");
    console.add('y');  // mended
    console.add(KEY_CTRL_Y);
    // 70000 is more than a 16-bit node number can hold.
    typeRule("2:281/5 VIA 2:280/70000");
    expectShown("Bad VIA node. Edit ?");
    console.add('n');  // given up: the opened line goes again
    expectShown("│ 2:280/1 VIA 2:280/5");
    // Giving up the new rule leaves no change behind, so Esc asks nothing.
    console.add(KEY_ESC);
    EXPECT_FALSE(runPackManagerEditor());
    EXPECT_EQ(rulesOnDisk(), rulesFile({"2:280/1 VIA 2:280/5"}));
}

TEST_F(PackEditor, LeavingAsksOnlyAfterAChangeAndEscAtTheQuestionStays) {
    writeRules({"2:280/1 VIA 2:280/5"});
    const std::string before = rulesOnDisk();
    console.add(KEY_ESC);  // nothing changed: no question
    EXPECT_FALSE(runPackManagerEditor());
    EXPECT_EQ(rulesOnDisk(), before);

    console.add(KEY_INS);
    typeRule("2:281/* VIA HOST");
    console.add(KEY_ESC);
    expectShown("Save changes in pack manager ?");
    // Esc at the question means neither yes nor no: the editor stays open and the unsaved rule is
    // still listed.
    console.add(KEY_ESC);  // stays, with the change
    expectShown("│ 2:281/* VIA HOST");
    console.add(KEY_ESC);
    console.add('n');
    EXPECT_FALSE(runPackManagerEditor());
    EXPECT_EQ(rulesOnDisk(), before);

    console.add(KEY_DEL);
    console.add(KEY_ENTER);  // the question's default is yes
    console.add(KEY_ESC);
    console.add('y');
    EXPECT_TRUE(runPackManagerEditor());
    // Deleting the last rule leaves a file of full size with only zeros in it, not a missing or
    // shorter file.
    EXPECT_EQ(rulesOnDisk(), rulesFile({}));
}

TEST_F(PackEditor, AFullListTakesNoMoreRules) {
    std::vector<std::string> rules;
    // Takes up all 128 places, so Ins has nowhere to open a line.
    for (int i = 0; i < 128; ++i) rules.push_back("2:280/" + std::to_string(i + 1) + " VIA HOST");
    writeRules(rules);
    console.add(KEY_INS);  // nothing to edit: the next key is the list's
    console.add(KEY_END);
    expectShown("│ 2:280/128 VIA HOST");
    // A page is 14 lines, from rule 128 up to rule 114.
    console.add(KEY_PGUP);
    expectShown("│ 2:280/114 VIA HOST");
    console.add(KEY_ESC);
    EXPECT_FALSE(runPackManagerEditor());
    EXPECT_EQ(rulesOnDisk(), rulesFile(rules));
}

TEST_F(PackEditor, EndPageDownAndEnterOnAnEmptyListEditNothing) {
    // None of these keys may move the bar off the first place, or the rule inserted next would not
    // land at the start of the file.
    console.add(KEY_END);
    console.add(KEY_PGDN);
    console.add(KEY_CTRL_PGDN);
    console.add(KEY_ENTER);
    console.add(KEY_DEL);
    console.add(KEY_INS);
    typeRule("2:280/9 VIA HOST");
    console.add(KEY_F10);
    EXPECT_TRUE(runPackManagerEditor());
    EXPECT_EQ(rulesOnDisk(), rulesFile({"2:280/9 VIA HOST"}));
}

TEST_F(PackEditor, AShortFileIsReportedAndRewrittenWhole) {
    // Half the full size, enough for 64 rules. What could be read is still shown after the
    // message, and saving brings the file back to 8192 bytes.
    dir.write("ZARVO.PCK", rulesFile({"2:280/1 VIA 2:280/5"}).substr(0, 4096));
    expectShown("Can't read Zarvo.PCK");
    console.add(KEY_ENTER);
    expectShown("│ 2:280/1 VIA 2:280/5");
    console.add(KEY_F10);
    EXPECT_TRUE(runPackManagerEditor());
    EXPECT_EQ(rulesOnDisk(), rulesFile({"2:280/1 VIA 2:280/5"}));
}

TEST_F(PackEditor, AFailedSaveIsReported) {
    // Without the directory the missing rule file still just means an empty list, so the trouble
    // first shows when saving.
    configDirectory = dir.path() + "missing/";
    console.add(KEY_INS);
    typeRule("2:280/9 VIA HOST");
    console.add(KEY_F10);
    expectShown("Can't write to Zarvo.PCK");
    console.add(KEY_ENTER);
    // A failed save ends the editor with false; no further key is queued.
    EXPECT_FALSE(runPackManagerEditor());
}

}  // namespace
