// The area form in a real terminal: the editors' demo runs the form over the
// first area of ZARVO.AR, a netmail board of ZARVO.CFG, the AreaMgr defaults
// of ZARVO.ARD and a global change over ZARVO.AR, and KELPIN2 opens the
// defaults and a netmail board from its menus; each at 80 x 25 in tmux,
// driven with keys, and then the files are read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/names.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "setup/config_files.h"
#include "support/editors_demo_terminal.h"
#include "support/kelpin_exit.h"
#include "support/record_layout.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Most tests write the configuration and area files they need before a program starts, then
// alternate key presses with waits for text on the screen, because a key sent before a form is
// drawn could reach the wrong one. The files are read back after the program has been told to save
// and leave. Where whole records are compared, the expected one is built from the record stored
// beforehand plus the intended changes, so a field altered by accident fails the test too. The
// constant is the zero-based index of the netmail board's entry, in the demo's argument as well as
// in the configuration's arrays.
constexpr int AKA = 5;

class AreaFormTerminal : public EditorsDemoTerminal {
protected:
    // A skip in the base class's SetUp returns from that function alone, so the check is needed to
    // keep the rest from running in a skipped test. The BBS program set here decides which BBS
    // form the tests meet; the test of all the BBS forms replaces it case by case.
    void SetUp() override {
        EditorsDemoTerminal::SetUp();
        if (IsSkipped()) return;
        record.bbsProgram = BBS_RA_250;
        saveConfig();
    }
    // Leaves the form with F10 and waits for the demo's last line.
    static void saveAndEnd(TmuxSession& session) {
        press(session, {"F10"});
        // A failed ASSERT_TRUE returns from this helper only, not from the test that called it.
        ASSERT_TRUE(session.waitForEnd()) << session.capture();
        EXPECT_NE(session.capture().find("changed"), std::string::npos) << session.capture();
        // "unchanged" contains "changed", so the check above would pass for either word; this one
        // rules out a run that saved nothing.
        EXPECT_EQ(session.capture().find("unchanged"), std::string::npos) << session.capture();
    }
};

TEST_F(AreaFormTerminal, TheNetmailBoardOfAnAkaIsEditedInItsColumnsOfTheConfiguration) {
    auto session = startDemo("netmail " + std::to_string(AKA));
    ASSERT_TRUE(session->waitFor(" Netmail areas ")) << session->capture();
    // The tag names the AKA and is not editable: the form starts on the comment.
    EXPECT_NE(session->capture().find("Area name    Netmail AKA 5 "), std::string::npos) << session->capture();
    // This help text belongs to the item under the bar, so seeing it proves where the bar stands
    // before the hot letters are sent.
    ASSERT_TRUE(session->waitFor("Comment describing the area")) << session->capture();
    // Write level, AreaFix and the SEEN-BY toggles are dark: their hot
    // letters leave the bar on the comment, which Enter then edits.
    press(*session, {"w", "u", "t", "i", "Enter"});
    typeAndEnter(*session, "Netmail of the fifth AKA");
    press(*session, {"d", "Enter"});
    typeAndEnter(*session, "30");
    // Enter switches this item at once, with no text to type, so the new value on the screen is
    // what shows that the key has worked.
    press(*session, {"k", "Enter"});
    ASSERT_TRUE(session->waitFor("Keep SysOp    Yes")) << session->capture();
    // The BBS form: the read security level.
    press(*session, {"b", "b", "Enter"});
    ASSERT_TRUE(session->waitFor(" RemoteAccess Info ")) << session->capture();
    press(*session, {"r", "Enter"});
    typeAndEnter(*session, "100");
    press(*session, {"Escape"});
    // The BBS form must be off the screen before F10 is sent, so that the key reaches the area
    // form beneath it.
    ASSERT_TRUE(session->waitForGone(" RemoteAccess Info ")) << session->capture();
    saveAndEnd(*session);

    // The expected configuration is the one SetUp saved, with four settings changed at index 5.
    // Comparing all its bytes also shows that the boards of the other AKAs were not touched.
    ConfigRecord expected = record;
    NetmailBoardSettings& board = expected.netmailBoardSettings;
    setFieldText(board.comment[AKA], "Netmail of the fifth AKA");
    board.daysOld[AKA] = 30;
    board.options[AKA] |= AREA_KEEP_SYSOP;
    board.readSecurity[AKA] = 100;
    // Comparing inside EXPECT_TRUE keeps a failure from printing both records in full, as
    // EXPECT_EQ would.
    EXPECT_TRUE(recordBytes(savedConfig()) == recordBytes(expected));
}

TEST_F(AreaFormTerminal, TheDefaultsGetAJamDirectoryWithItsSeparatorAndTheJamBoardType) {
    AreaDefaults defaults = builtInAreaDefaults();
    // The defaults start as Hudson so that the later change to JAM can only come from typing the
    // directory.
    defaults.hudsonBoard = NEW_AREA_HUDSON;
    ASSERT_TRUE(writeAreaDefaults(defaults));
    const std::string jamDirectory = dir.makeDir("jam");
    // makeDir returns the path with its separator at the end. The last character is cut off, so
    // that ".../jam" is typed and the form has to add the separator itself.
    const std::string typed = jamDirectory.substr(0, jamDirectory.size() - 1);
    // At most 49 characters are typed, which makes 50 with the separator. A longer path to the
    // test directory stops the test here, before the form is involved.
    ASSERT_LT(typed.size(), 50u);

    auto session = startDemo("defaults");
    ASSERT_TRUE(session->waitFor(" AreaMgr defaults ")) << session->capture();
    ASSERT_TRUE(session->waitFor("Board type   Hudson")) << session->capture();
    // The tag and the comment are dark: the form starts on the JAM directory.
    ASSERT_TRUE(session->waitFor("Path and file name of the JAM message base")) << session->capture();
    press(*session, {"Enter"});
    typeAndEnter(*session, typed);
    // The board type has changed without a key of its own: accepting a JAM directory is enough.
    ASSERT_TRUE(session->waitFor("Board type   JAM")) << session->capture();
    EXPECT_NE(session->capture().find("JAM MB name  " + jamDirectory), std::string::npos) << session->capture();
    saveAndEnd(*session);

    loadAreaDefaults();
    EXPECT_EQ(fieldText(areaDefaults.jamBase), jamDirectory);
    // The unary plus turns the field into an int, so EXPECT_EQ gets a value instead of a reference
    // into the record and prints it as a number.
    EXPECT_EQ(+areaDefaults.hudsonBoard, NEW_AREA_JAM);
}

// The BBS form of an area as each BBS program has it.
struct BbsFormCase {
    BbsProgram program;
    const char* title;
    // These labels are searched for on the whole screen, not just inside the BBS form. A label
    // listed as absent must therefore not occur in the area form's visible part either, and the
    // spaces inside a label count.
    std::vector<std::string> shown;
    std::vector<std::string> absent;
};

TEST_F(AreaFormTerminal, TheBbsFormShowsTheItemsOfTheConfiguredBbsProgram) {
    // "SysOp     0" includes the padding and the value because the area form has a "Keep SysOp"
    // item, which the bare word would match. "Board cd" and "Board code" are likewise different
    // labels, and QuickBBS must show the first without the second.
    const BbsFormCase cases[] = {
        {BBS_TAG, " TAG info ", {"QWK name", "Board code", "Read", "Write"}, {"SysOp     0", "A flag", "Group RA", "Template"}},
        {BBS_QUICKBBS,
         " QuickBBS info ",
         {"Board cd", "Template", "Aliases", "A flag", "D flag", "Groups", "SysOp     0"},
         {"Board code", "QWK name", "Group RA"}},
        {BBS_RA_250,
         " RemoteAccess Info ",
         {"Board code", "Minimum age", "Group RA", "Alt Group 3", "Net reply", "SysOp     0", "D flag"},
         {"QWK name", "Template"}},
        {BBS_PROBOARD, " ProBoard info ", {"QWK name", "Group #4", "Minimum age", "SysOp     0"}, {"Group RA", "Template"}},
        {BBS_SUPERBBS, " SuperBBS info ", {"Rep stat", "8bit -> 7bit", "Mail check", "SysOp     0"}, {"Group RA", "Aliases"}},
    };
    ASSERT_TRUE(writeAreaFile({makeAreaRecord("ALPHA")}));
    for (const BbsFormCase& test : cases) {
        SCOPED_TRACE(test.title);
        record.bbsProgram = test.program;
        // The configuration has to be on disk before the demo starts, so each case saves it and
        // then runs a session of its own. The area file is written once, as no case changes it.
        saveConfig();
        auto session = startDemo("areaform");
        ASSERT_TRUE(session->waitFor(" Echo mail areas ")) << session->capture();
        // One b is not enough here, since another item with the same hot letter comes first. In
        // the global change, where the board item is dark, a single b reaches the BBS information.
        press(*session, {"b", "b", "Enter"});
        ASSERT_TRUE(session->waitFor(test.title)) << session->capture();
        const std::string screen = session->capture();
        for (const std::string& label : test.shown) EXPECT_NE(screen.find(label), std::string::npos) << label << screen;
        for (const std::string& label : test.absent) EXPECT_EQ(screen.find(label), std::string::npos) << label << screen;
        press(*session, {"Escape"});
        ASSERT_TRUE(session->waitForGone(test.title)) << session->capture();
        // Nothing was edited, so this Escape ends the demo without a question to answer.
        press(*session, {"Escape"});
        ASSERT_TRUE(session->waitForEnd()) << session->capture();
    }
}

TEST_F(AreaFormTerminal, AnAreaEditedInTheFormIsSavedWithItsBbsInformation) {
    // The three addresses are chosen for the short form of the export list, which leaves out what
    // an address shares with the one before it: 2:280/5 is shown in full, 2:281/1 as 281/1 and
    // 2:281/1.3 as .3.
    ASSERT_TRUE(writeAreaFile({makeAreaRecord("ALPHA", {{2, 280, 5, 0}, {2, 281, 1, 0}, {2, 281, 1, 3}})}));
    auto session = startDemo("areaform");
    ASSERT_TRUE(session->waitFor(" Echo mail areas ")) << session->capture();
    // The export list in short form under the form.
    EXPECT_NE(session->capture().find("Export       2:280/5 281/1 .3 "), std::string::npos) << session->capture();
    press(*session, {"c", "Enter"});
    typeAndEnter(*session, "The first area");
    press(*session, {"b", "b", "Enter"});
    ASSERT_TRUE(session->waitFor(" RemoteAccess Info ")) << session->capture();
    // Users: handles only.
    press(*session, {"u", "Enter", "Down", "Enter"});
    ASSERT_TRUE(session->waitFor("Handles only")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForGone(" RemoteAccess Info ")) << session->capture();
    saveAndEnd(*session);

    const std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(fieldText(areas[0].comment), "The first area");
    // The choice "Handles only" is stored as two flags that must both be set. The mask leaves the
    // other attribute bits out of the comparison.
    EXPECT_EQ(areas[0].bbsAttributes & (BBS_ATTR_CHOOSE_NAME | BBS_ATTR_HANDLES_ONLY),
              BBS_ATTR_CHOOSE_NAME | BBS_ATTR_HANDLES_ONLY);
}

TEST_F(AreaFormTerminal, ANewJamBaseGivesUpTheHudsonBoardAndOffersTheOldFilesForDeletion) {
    const std::string jam = dir.makeDir("jam");
    dir.write("jam/keep.txt", "not a message base");
    // Four empty files make up the old base OLD. The text file beside them must survive, which
    // shows that deletion goes by the base's name and not by directory.
    for (const char* extension : {".JDX", ".JHR", ".JDT", ".JLR"}) dir.write(std::string("jam/OLD") + extension, "");
    AreaRecord alpha = makeAreaRecord("ALPHA");
    setFieldText(alpha.jamBase, jam + "OLD");
    alpha.hudsonBoard = 7;
    AreaRecord beta = makeAreaRecord("BETA");
    setFieldText(beta.jamBase, jam + "BETA");
    ASSERT_TRUE(writeAreaFile({alpha, beta}));
    // BETA is read back before the demo runs, so the later comparison is with the record as stored
    // and not as built here.
    const AreaRecord storedBeta = readAreaFile().at(1);

    auto session = startDemo("areaform");
    ASSERT_TRUE(session->waitFor(" Echo mail areas ")) << session->capture();
    ASSERT_TRUE(session->waitFor("Board        7 ")) << session->capture();
    press(*session, {"j", "Enter"});
    typeAndEnter(*session, jam + "NEW");
    // The question comes because the base changes from OLD to NEW; y deletes the files of OLD.
    ASSERT_TRUE(session->waitFor("Delete JAM files of this area ?")) << session->capture();
    press(*session, {"y"});
    ASSERT_TRUE(session->waitFor("Board        None")) << session->capture();
    // Another area's base is refused: edited again, to the new one.
    press(*session, {"Enter"});
    typeAndEnter(*session, jam + "BETA");
    ASSERT_TRUE(session->waitFor("Message base name already used. Edit ?")) << session->capture();
    press(*session, {"y"});
    // Text typed while the question is still open would go to it and not to the field, so its
    // disappearance is awaited first.
    ASSERT_TRUE(session->waitForGone("Message base name already used. Edit ?")) << session->capture();
    typeAndEnter(*session, jam + "NEW");
    // The space after NEW makes sure that nothing of an earlier entry is left at the end of the
    // field.
    ASSERT_TRUE(session->waitFor("JAM MB name  " + jam + "NEW ")) << session->capture();
    saveAndEnd(*session);

    const std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(fieldText(areas[0].jamBase), jam + "NEW");
    EXPECT_EQ(+areas[0].hudsonBoard, 0);
    EXPECT_TRUE(recordBytes(areas[1]) == recordBytes(storedBeta));
    for (const char* extension : {".JDX", ".JHR", ".JDT", ".JLR"})
        EXPECT_FALSE(platform::fileExists(jam + "OLD" + extension)) << extension;
    EXPECT_TRUE(platform::fileExists(jam + "keep.txt"));
}

TEST_F(AreaFormTerminal, AGlobalChangeOfDaysOldWritesTheAreasOfTheChosenGroupOnly) {
    std::vector<AreaRecord> before;
    // The helper reports its failures with fatal assertions, which would not stop this test by
    // themselves; the macro around it does.
    ASSERT_NO_FATAL_FAILURE(writeAreasOfTwoGroups({2, 280, 5, 0}, before));

    auto session = startDemo("global");
    ASSERT_TRUE(session->waitFor("Change global")) << session->capture();
    // The tag, comment, JAM base, board and group cannot be marked: the
    // form starts on "Local" and their hot letters leave the bar there.
    ASSERT_TRUE(session->waitFor("Set to Yes for a non-echomail area")) << session->capture();
    // If c, j or g moved the bar, Right would end on some other item and the wait for the next
    // help text would fail.
    press(*session, {"c", "j", "g", "Right"});
    ASSERT_TRUE(session->waitFor("Set to No to deactivate this area")) << session->capture();
    press(*session, {"d", "Enter"});
    typeAndEnter(*session, "30");
    // The star shows that the item is marked, and so will be copied into the chosen areas.
    ASSERT_TRUE(session->waitFor("*# Days old   30")) << session->capture();
    ASSERT_NO_FATAL_FAILURE(applyToGroupA(*session));
    ASSERT_TRUE(session->waitForEnd()) << session->capture();

    expectDaysOldChangedInGroupA(before, 30);
}

TEST_F(AreaFormTerminal, AGlobalChangeCopiesTheUsersChoiceAndTheSeenByAkas) {
    AreaRecord alpha = makeAreaRecord("ALPHA");
    AreaRecord gamma = makeAreaRecord("GAMMA");
    // The groups are a set of bits: 2 is the second bit, group B, which is chosen further down
    // with b. ALPHA is outside it and must stay as it is.
    gamma.groups = 2;
    // An attribute that is already set must survive, since the global change adds the flags of the
    // Users choice to it.
    gamma.bbsAttributes = BBS_ATTR_ECHO_INFO;
    ASSERT_TRUE(writeAreaFile({alpha, gamma}));
    const std::vector<AreaRecord> before = readAreaFile();

    auto session = startDemo("global");
    ASSERT_TRUE(session->waitFor("Change global")) << session->capture();
    // Other AKAs: the main address.
    press(*session, {"o", "o", "Enter"});
    ASSERT_TRUE(session->waitFor(" Other AKAs ")) << session->capture();
    // Enter marks the first entry, the main address, shown as M and stored as bit 0, which gives
    // seenByAkas the value 1.
    press(*session, {"Enter", "Escape"});
    ASSERT_TRUE(session->waitFor("*Other AKAs   M ")) << session->capture();
    // BBS info, Users: handles only.
    press(*session, {"b", "Enter"});
    ASSERT_TRUE(session->waitFor(" RemoteAccess Info ")) << session->capture();
    press(*session, {"u", "Enter", "Down", "Enter"});
    ASSERT_TRUE(session->waitFor("*Users       Handles only")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForGone(" RemoteAccess Info ")) << session->capture();
    // F10 does not write at once here: it first asks for the groups whose areas are to be changed.
    press(*session, {"F10"});
    ASSERT_TRUE(session->waitFor(" Groups ")) << session->capture();
    press(*session, {"b", "Enter"});
    ASSERT_TRUE(session->waitFor("1 of 1 selected records changed")) << session->capture();
    press(*session, {"Enter"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();

    const std::vector<AreaRecord> after = readAreaFile();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_TRUE(recordBytes(after[0]) == recordBytes(before[0]));
    // The changes are made to the stored record first and the repair follows, because the repair
    // has to see the new values just as it does in the program.
    AreaRecord expected = before[1];
    expected.seenByAkas = 1;
    expected.bbsAttributes |= BBS_ATTR_CHOOSE_NAME | BBS_ATTR_HANDLES_ONLY;
    // Written back repaired as on loading, its flag sets marked.
    repairAreaRecord(expected, config.maxExports);
    EXPECT_TRUE(recordBytes(after[1]) == recordBytes(expected));
}

TEST_F(AreaFormTerminal, Kelpin2OpensTheDefaultsAndANetmailBoardFromItsMenus) {
    ASSERT_TRUE(writeAreaDefaults(builtInAreaDefaults()));
    auto session = start(KELPIN2_PATH);
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    // Miscellaneous, AreaMgr defaults (after Addresses 1 and 2).
    press(*session, {"m", "Enter", "a", "a", "a", "Enter"});
    ASSERT_TRUE(session->waitFor("Board type")) << session->capture();
    press(*session, {"d", "Enter"});
    typeAndEnter(*session, "14");
    // Both forms are left with Escape instead of F10, and their edits must still reach the files
    // once the save question is answered with y.
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForGone("Board type")) << session->capture();
    // Message base, Netmail boards, AKA 5 (sixth in the first column).
    press(*session, {"m", "Enter", "Enter", "Down", "Down", "Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(session->waitFor("Netmail AKA 5")) << session->capture();
    press(*session, {"Enter"});
    typeAndEnter(*session, "Fifth");
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForGone(" Netmail areas ")) << session->capture();
    // These close the menus that are still open, one after another, until the program asks whether
    // to save.
    press(*session, {"Escape", "Escape", "Escape", "Escape"});
    ASSERT_TRUE(answerSaveQuestion(*session, "y"));

    EXPECT_EQ(fieldText(savedConfig().netmailBoardSettings.comment[AKA]), "Fifth");
    loadAreaDefaults();
    EXPECT_EQ(+areaDefaults.daysOld, 14);
}

}  // namespace
