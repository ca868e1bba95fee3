// The dialogs, the file-name prompts and the clean-up of JAM bases, and the
// group pickers and group texts.

#include "exchange/group_texts.h"
#include "platform/names.h"
#include "shared/text_field.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/group_pickers.h"
#include "setup_ui/scripted_screen.h"
#include "support/temp_dir.h"

namespace {

// Each test queues its script first, keys, checks and expected texts in the order the dialog will
// meet them, and only then calls the dialog, which runs through that script and returns. The
// return value shows how the keys were taken, and an open window count of zero shows that the
// dialog removed its box. File tests work in a temporary directory and also look at what is left
// on disk.
class Dialogs : public ScriptedScreen {};

TEST_F(Dialogs, YesOrNoTakesTheDefaultOnEnter) {
    struct Row {
        Key key;
        // Enter returns this letter, but Esc returns 27 whatever the default is.
        char defaultAnswer;
        int answer;
    } table[] = {{KEY_ENTER, 'Y', 'Y'}, {KEY_ENTER, 'N', 'N'}, {KEY_ESC, 'Y', 27}, {'n', 'Y', 'N'}, {'y', 'N', 'Y'}};
    for (const Row& row : table) {
        console.add('x');  // other keys are not answers
        console.add(KEY_F1);
        console.add(row.key);
        EXPECT_EQ(askYesNo("Delete this entry ?", row.defaultAnswer), row.answer);
    }
    expectShown("Delete this entry ?");
    // The check sits before Enter in the queue so that it looks at the box while it is still open.
    // The capital letter in the hint marks the default.
    console.addCheck([&] { EXPECT_NE(console.row(12).find("[y/N]"), std::string::npos); });
    console.add(KEY_ENTER);
    askYesNo("Delete this entry ?", 'N');
    EXPECT_EQ(openWindowCount(), 0);
}

TEST_F(Dialogs, AChoiceIsOneOfItsLettersOrNothing) {
    console.add('x');
    // A lower-case key matches and comes back as the capital in the list, while 'x' is passed
    // over.
    console.add('c');
    EXPECT_EQ(askChoiceKey("(A)dd, (C)hange or (O)verwrite ?", "ACO"), 'C');
    console.add(KEY_F2);
    EXPECT_EQ(askChoiceKey("(A)dd or (S)kip ?", "AS"), 0);
}

TEST_F(Dialogs, AMessageLongerThanABoxIsCut) {
    const std::string text(100, 'm');
    // The blank after 72 letters proves the cut: with a 73rd 'm' the search would fail.
    console.addCheck([&] { EXPECT_NE(console.row(11).find(std::string(72, 'm') + " "), std::string::npos); });
    console.add(KEY_ENTER);
    showMessage(text);
    EXPECT_EQ(openWindowCount(), 0);
}

TEST_F(Dialogs, AnOutputFileIsNeverOneOfTheSystemsFiles) {
    TempDir dir;
    for (const char* name : {"ZARVO.CFG", "zarvo.cfg", "Zarvo.Bde", "ZARVO32.DUP", "zarvo.ar"}) {
        SCOPED_TRACE(name);
        console.add(dir.path() + name);
        console.add(KEY_ENTER);
        expectShown("Can't write to Zarvo system files");
        // This second Enter dismisses the message. The prompt then returns an empty name and does
        // not ask again.
        console.add(KEY_ENTER);
        EXPECT_EQ(askOutputFileName(" Listing "), "");
    }
    console.add(dir.path() + "zarvo.cf");
    console.add(KEY_ENTER);
    EXPECT_EQ(askOutputFileName(" Listing "), dir.path() + "zarvo.cf");
    // An existing file only when the user says so.
    dir.write("areas.bbs", "x");
    // The 'n' round comes first and must leave the file in place, or the second round would have
    // nothing to ask about.
    for (auto [answer, name] : {std::pair{Key{'n'}, std::string()}, std::pair{Key{'y'}, dir.path() + "areas.bbs"}}) {
        console.add(dir.path() + "areas.bbs");
        console.add(KEY_ENTER);
        expectShown("File already exists. Overwrite ?");
        console.add(answer);
        EXPECT_EQ(askOutputFileName(" Listing "), name);
    }
}

TEST_F(Dialogs, AFileNameOfADeviceIsRefused) {
    console.add("/dev/null");
    console.add(KEY_ENTER);
    expectShown("Can't read from or write to a device");
    console.add(KEY_ENTER);
    EXPECT_EQ(askFileName(" Import "), "");
    // Esc gives the same empty string as a refused name, so a caller can't tell them apart.
    console.add(KEY_ESC);
    EXPECT_EQ(askFileName(" Import "), "");
}

TEST_F(Dialogs, AnAddressPromptReadsRelativeToTheAka) {
    console.add("5.1");
    console.add(KEY_ENTER);
    // Only node 5 and point 1 are typed; 2 and 280 are filled in.
    EXPECT_EQ(askNodeAddress(" Node ", 10, 10, 0), (NodeAddress{2, 280, 5, 1}));
    console.add(KEY_ESC);
    EXPECT_EQ(askNodeAddress(" Node ", 10, 10, 0), NodeAddress{});
}

TEST_F(Dialogs, AJamBasesFilesAndItsEmptyDirectoryGoWhenTheUserSays) {
    TempDir dir;
    const std::string base = dir.makeDir("jam/area") + "BASE";
    // All four must be deleted before the directory counts as empty, the lower-case extension
    // included.
    for (const char* extension : {".JHR", ".JDT", ".JDX", ".jlr"}) dir.write("jam/area/BASE" + std::string(extension), "x");
    dir.write("jam/other", "x");  // the parent holds a file: it stays
    expectShown("Delete JAM files of this area ?");
    console.add(KEY_ENTER);
    expectShown("Delete empty path ?");
    console.add(KEY_ENTER);
    deleteJamBaseFiles(base);
    EXPECT_FALSE(platform::isDirectory(dir.path() + "jam/area"));
    EXPECT_TRUE(platform::isDirectory(dir.path() + "jam"));
    // Nothing to delete, nothing asked.
    deleteJamBaseFiles(base);
}

TEST_F(Dialogs, AnEmptyPathIsRemovedUpToTheFirstDirectoryThatStays) {
    TempDir dir;
    dir.makeDir("a/b/c/d");
    // This keeps "a" from being empty, so the removal climbs from d through c and b and stops
    // there. One answer covers all three.
    dir.makeDir("a/keep");
    expectShown("Delete empty path ?");
    console.add('y');
    deleteEmptyPath(dir.path() + "a/b/c/d");
    EXPECT_FALSE(platform::isDirectory(dir.path() + "a/b"));
    EXPECT_TRUE(platform::isDirectory(dir.path() + "a/keep"));
    // A directory holding only directories is not removed, and neither are its parents.
    dir.makeDir("x/y/z");
    expectShown("Delete empty path ?");
    console.add('y');
    deleteEmptyPath(dir.path() + "x/y");
    EXPECT_TRUE(platform::isDirectory(dir.path() + "x/y/z"));
    // Never the configuration directory.
    configDirectory = dir.makeDir("config");
    deleteEmptyPath(configDirectory);
    EXPECT_TRUE(platform::isDirectory(configDirectory));
    // This is a global, so it is reset to keep the temporary path out of later tests.
    configDirectory.clear();
}

TEST_F(Dialogs, OneGroupIsChosenByItsLetterInEitherCase) {
    setFieldText(config.groupNames[2], "Cats");
    std::uint32_t set = 0x3;
    expectShown("C Cats");
    console.add(KEY_F1);  // a function key does nothing
    console.add('c');
    EXPECT_EQ(pickOneGroup(set), 1);
    // The choice replaces the set: bits 0 and 1 go and only bit 2, for 'C', is left.
    EXPECT_EQ(set, 0x4u);
    console.add(KEY_ESC);
    EXPECT_EQ(pickOneGroup(set), 0);
    EXPECT_EQ(set, 0x4u);
    EXPECT_EQ(openWindowCount(), 0);
}

TEST_F(Dialogs, AGroupSetIsToggledLetterByLetter) {
    console.add("aCz");
    console.add(KEY_ENTER);
    // From 0x4, 'a' sets bit 0, 'C' clears bit 2 and 'z' sets bit 25.
    EXPECT_EQ(pickGroupSet(0x4), 0x2000001);
    console.add('+');
    console.add('b');
    console.add(KEY_ENTER);
    // '+' selects all groups, so the 'b' after it takes bit 1 away.
    EXPECT_EQ(pickGroupSet(0), ALL_GROUPS & ~0x2u);
    console.add(KEY_DEL);
    console.add(KEY_ENTER);
    EXPECT_EQ(pickGroupSet(ALL_GROUPS), 0);
    console.add('a');
    console.add(KEY_ESC);
    // Cancelling gives -1, because 0 is a valid result: the empty set.
    EXPECT_EQ(pickGroupSet(0), -1);
    EXPECT_EQ(groupLetterOfLowestBit(0x2000004), 'C');
    // An empty set gives 'A', just as bit 0 does, so test for zero first where that matters.
    EXPECT_EQ(groupLetterOfLowestBit(0), 'A');
}

TEST(GroupTexts, LettersAndSetsConvert) {
    EXPECT_EQ(groupLettersToMask("ACz"), 0x2000005u);
    EXPECT_EQ(groupLettersToMask("b*"), ALL_GROUPS);
    EXPECT_EQ(groupLettersToMask("12-"), 0u);
    EXPECT_EQ(groupLettersToMask(""), 0u);
    EXPECT_EQ(groupLetterOfHighestBit(0x5), 'C');
    // '@' is the character just before 'A', so here an empty set differs from every group letter.
    EXPECT_EQ(groupLetterOfHighestBit(0), '@');
    EXPECT_EQ(groupMaskToLetters(ALL_GROUPS), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Bit 26 lies past 'Z' and gives the next character.
    EXPECT_EQ(groupMaskToLetters(1u << 26), "[");
    EXPECT_EQ(groupMaskToLetters(0), "");
}

}  // namespace
