// The field editor, the routing-line check and the reading of typed addresses.
#include <cstring>
#include <optional>

#include "platform/names.h"
#include "platform/process.h"
#include "setup/ui/field_editor.h"
#include "setup/ui/field_types.h"
#include "setup_ui/scripted_screen.h"
#include "support/temp_dir.h"

namespace {

// Keys, screen checks and answers are queued on the scripted console first; then one call of the
// editor uses them up in that order, and the test compares the text left in the buffer. A question
// is scripted as the keys with Enter, the expected screen and the answer, because the call does
// not return before the edit is over. edit() serves runs without a question, while queue() and
// runEdit() are called apart when something must go between them. The last tests call the
// routing-line, mask and address functions directly and set config.akas, from which missing
// address parts are taken.
class FieldEditor : public ScriptedScreen {
protected:
    // Edits `text` in a field of the type with the keys given, then Enter.
    std::string edit(std::string text, int size, std::uint16_t typeFlags, std::vector<Key> keys) {
        queue(keys);
        return runEdit(text, size, typeFlags);
    }
    // The keys and Enter, before what the test expects to follow them.
    void queue(const std::vector<Key>& keys) {
        for (Key key : keys) console.add(key);
        console.add(KEY_ENTER);
    }
    std::string runEdit(std::string text, int size, std::uint16_t typeFlags) {
        // The size counts the terminating zero, so a size of 4 holds three characters. The text
        // must be shorter than the size, or resize cuts it and leaves no zero inside the field.
        text.resize(static_cast<std::size_t>(size), '\0');
        // The result is Enter even after a question was answered with N. A test that leaves with
        // Esc has to call editTextField itself.
        EXPECT_EQ(editTextField(text.data(), size, 5, 5, typeFlags), KEY_ENTER);
        return text.c_str();
    }
    std::vector<Key> typed(const std::string& text) {
        std::vector<Key> keys;
        // Going through unsigned char keeps a code page 437 letter such as 0x82 a positive key
        // code; where char is signed it would turn negative and match no typed character.
        for (unsigned char c : text) keys.push_back(c);
        return keys;
    }
};

TEST_F(FieldEditor, EachTypeTakesItsOwnCharacters) {
    struct Row {
        std::uint16_t typeFlags;
        const char* typed;
        const char* kept;
    } table[] = {
        {FIELD_TEXT, "a b\x82", "a b\x82"},
        {FIELD_WORD, "a b!", "ab!"},
        {FIELD_LETTERS, "aB1-c", "aBc"},
        {FIELD_LETTERS_STAR, "a*1", "a*"},
        {FIELD_NUMBER, "1a2 3", "123"},
        {FIELD_LONG, "9x9", "99"},
        {FIELD_NODE, "2:5/1.3-9x", "2:5/1.3-9"},
        {FIELD_PATH, "/t<m|p%*?+ ", "/tmp/"},
        {FIELD_PATH_FILE, "/tmp/a%b", "/tmp/a%b"},
        {FIELD_CONFIG_FILE, "../x/y:z\\w", "../x/yzw"},  // a path is refused on Enter
        {FIELD_EMAIL, "a/b@c:d", "a/b@cd"},
        {FIELD_PACK_RULE, "2:* \x82", "2:*"},  // trailing blanks go
        {FIELD_WORD | FIELD_UPPER, "abc", "ABC"},
        {FIELD_PATH | FIELD_UPPER, "/tmp", "/tmp/"},  // paths keep their case
        {FIELD_TEXT, "a\x01", "a"},                    // control codes need the option
        {FIELD_TEXT | FIELD_CONTROL_CHARS, "a\x01", "a"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(edit("", 30, row.typeFlags, typed(row.typed)), row.kept);
    }
    // This has to follow the loop: the last row of the table gives the same type and keys with the
    // option off and loses the 0x01. The field type and the option together let it in.
    config.generalOptions = GEN_CONTROL_CODES;
    EXPECT_EQ(edit("", 30, FIELD_TEXT | FIELD_CONTROL_CHARS, typed("a\x01")), "a\x01");
}

TEST_F(FieldEditor, EditingKeysMoveDeleteAndSwitchToOvertype) {
    // The check is queued ahead of the first edit's keys, so it sees the field as it opens: cursor
    // behind the 11 letters, in insert mode, and the unused rest filled.
    console.addCheck([&] {
        EXPECT_EQ(console.cursor(), Cursor::Insert);
        EXPECT_EQ(console.cursorX(), 5 + 11);
        EXPECT_EQ(console.row(5).find("hello world░░"), 5u);
    });
    // A moving key comes first here, so the old text is not cleared. Home and Del take the h away,
    // and j goes in before "ello world".
    EXPECT_EQ(edit("hello world", 20, FIELD_TEXT, {KEY_HOME, KEY_DEL, 'j'}), "jello world");
    // Ctrl-Left goes from the end to the w at offset 6, and Ctrl-End deletes from there to the
    // end, which leaves "hello " for the x.
    EXPECT_EQ(edit("hello world", 20, FIELD_TEXT, {KEY_CTRL_LEFT, KEY_CTRL_END, 'x'}), "hello x");
    // After Ins, W and O replace the two letters under the cursor; in insert mode the result would
    // be "hello WOworld".
    EXPECT_EQ(edit("hello world", 20, FIELD_TEXT, {KEY_HOME, KEY_CTRL_RIGHT, KEY_INS, 'W', 'O'}), "hello WOrld");
    // One Ins must show the overtype cursor although the edit before ended in overtype, so an edit
    // starts in insert mode whatever the last one used.
    console.add(KEY_INS);
    console.addCheck([&] { EXPECT_EQ(console.cursor(), Cursor::Overtype); });
    EXPECT_EQ(edit("abc", 20, FIELD_TEXT, {KEY_LEFT, KEY_BACKSPACE}), "ac");
    EXPECT_EQ(edit("abc", 20, FIELD_TEXT, {KEY_CTRL_Y, 'z', KEY_F3}), "z");
    EXPECT_EQ(edit("abc", 20, FIELD_TEXT, {'n', 'e', 'w'}), "new");  // the first key clears
    EXPECT_EQ(edit("abc", 20, FIELD_TEXT | FIELD_KEEP_TEXT, {'d'}), "abcd");
    EXPECT_EQ(edit("", 4, FIELD_TEXT, typed("abcdef")), "abc");
    // Enter alone drops the two trailing blanks but keeps the leading ones.
    EXPECT_EQ(edit("  a  ", 20, FIELD_TEXT | FIELD_KEEP_TEXT, {}), "  a");
}

TEST_F(FieldEditor, AShorterTextLeavesNothingOfTheOldOneInTheField) {
    std::string field = "Kelpin Terminal";
    // The x bytes fill the field up to its last byte, so a byte the editor fails to overwrite
    // shows up in the comparison.
    field.resize(20, 'x');
    queue(typed("short"));
    EXPECT_EQ(editTextField(field.data(), 20, 1, 1, FIELD_TEXT), KEY_ENTER);
    // Comparing whole strings looks past the first zero, which runEdit does not: 5 letters and 15
    // zeros make up the 20 bytes.
    EXPECT_EQ(field, "short" + std::string(15, '\0'));
}

TEST_F(FieldEditor, EscLeavesTheTextAsItWas) {
    char text[20] = "old";
    // The n clears the old text on the screen, but the buffer must not change before Enter. No
    // question is queued either, so Esc has to leave without the check of the routing line.
    console.add("new");
    console.add(KEY_ESC);
    EXPECT_EQ(editTextField(text, sizeof text, 1, 1, FIELD_PACK_RULE), KEY_ESC);
    EXPECT_STREQ(text, "old");
    EXPECT_EQ(console.cursor(), Cursor::Insert);  // as last shown; hidden from now on
}

TEST_F(FieldEditor, AMissingPathIsCreatedLevelByLevel) {
    TempDir dir;
    // TempDir gives its path with a final slash, so names are appended directly. None of the three
    // levels exists yet.
    const std::string path = dir.path() + "one/two/three";
    queue(typed(path));
    expectShown("Path not found. Create ?");
    console.add('y');
    EXPECT_EQ(runEdit("", 60, FIELD_PATH), path + "/");
    EXPECT_TRUE(platform::isDirectory(path));
    // Answered N, the question to edit again; N again empties the field.
    queue(typed(dir.path() + "other"));
    expectShown("Path not found. Create ?");
    console.add('n');
    expectShown("Edit path ?");
    console.add('n');
    EXPECT_EQ(runEdit("", 60, FIELD_PATH), "");
    EXPECT_FALSE(platform::isDirectory(dir.path() + "other"));
}

TEST_F(FieldEditor, APathThatLeavesNoRoomForItsFinalSlashIsRefused) {
    // Size 5 has room for four characters. "/tmp" fills it, and the slash that a path field adds
    // would be the fifth.
    queue(typed("/tmp"));
    expectShown("Path too long. Edit path ?");
    console.add('n');
    EXPECT_EQ(runEdit("", 5, FIELD_PATH), "");
    // Edited again and then left with Esc, the field keeps what it had.
    char text[5] = "/x/";
    console.add("/tmp");
    console.add(KEY_ENTER);
    console.add('y');
    console.add(KEY_ESC);
    EXPECT_EQ(editTextField(text, sizeof text, 1, 1, FIELD_PATH), KEY_ESC);
    EXPECT_STREQ(text, "/x/");
}

TEST_F(FieldEditor, AFileNameThatNamesADirectoryAsksForTheFileName) {
    TempDir dir;
    dir.makeDir("sub");
    // The backslash is taken as a slash and "sub/.." resolves to the temporary directory itself,
    // so no file name is left. After Y the edit goes on behind that resolved path, and "name" is
    // appended to it.
    queue(typed(dir.path() + "sub\\.."));
    expectShown("Missing filename. Edit filename ?");
    console.add('y');
    queue(typed("name"));  // the text, from the root, stays for the edit
    EXPECT_EQ(runEdit("", 60, FIELD_PATH_FILE), dir.path() + "name");
}

TEST_F(FieldEditor, PathsAreStoredFromTheRoot) {
    TempDir dir;
    dir.makeDir("sub");
    // HOME belongs to the whole process, so its value is kept for the end of the test. The checks
    // between are EXPECT, which go on after a failure, so the restore is still reached.
    const std::optional<std::string> home = platform::getEnvironment("HOME");
    platform::setEnvironment("HOME", dir.path());
    const std::string current = platform::currentDirectory();
    struct Row {
        std::uint16_t type;
        const char* typed;
        std::string stored;
    } table[] = {
        {FIELD_PATH, "~", dir.path()},
        {FIELD_PATH, "~/sub/./../sub", dir.path() + "sub/"},
        {FIELD_PATH_FILE, "~/sub/name", dir.path() + "sub/name"},
        {FIELD_JAM_BASE, "~/sub//base", dir.path() + "sub/base"},
        {FIELD_PATH, ".", current},
    };
    // Only the plain path type gets a final slash; file and JAM base names do not.
    // "~/sub/./../sub" steps into sub, out and in again, and the doubled slash in "sub//base"
    // becomes one.
    for (const Row& row : table) EXPECT_EQ(edit("", 80, row.type, typed(row.typed)), row.stored) << row.typed;
    platform::unsetEnvironment("HOME");
    queue(typed("~/sub"));
    expectShown("HOME not set. Edit path ?");
    console.add('n');
    EXPECT_EQ(runEdit("", 80, FIELD_PATH), "");
    if (home) platform::setEnvironment("HOME", *home);
}

TEST_F(FieldEditor, AJamBaseNameOfMoreThanEightCharactersIsQuestioned) {
    TempDir dir;
    // Refused, the field keeps the base it had.
    queue(typed(dir.path() + "ninechars"));
    expectShown("File name longer than 8 characters. Edit filename ?");
    console.add('n');
    EXPECT_EQ(runEdit(dir.path() + "old", 60, FIELD_JAM_BASE), dir.path() + "old");
    // The flag outlives the edit and tells that the name was questioned, even though the old base
    // was kept. The accepted name further down clears it.
    EXPECT_TRUE(jamNameQuestioned);
    // "base.jhr" is exactly 8 characters long, so the length passes and the extension alone brings
    // the question.
    queue(typed(dir.path() + "base.jhr"));
    expectShown("File name may not contain an extension. Edit filename ?");
    console.add('n');
    EXPECT_EQ(runEdit("", 60, FIELD_JAM_BASE), "");
    // Eight characters are the longest name that passes without a question.
    EXPECT_EQ(edit("", 60, FIELD_JAM_BASE, typed(dir.path() + "eight888")), dir.path() + "eight888");
    EXPECT_FALSE(jamNameQuestioned);
    config.generalOptions = GEN_LONG_FILE_NAMES;
    EXPECT_EQ(edit("", 60, FIELD_JAM_BASE | FIELD_LONG_NAMES, typed(dir.path() + "a long name")),
              dir.path() + "a long name");
}

TEST_F(FieldEditor, AnEmailAddressNeedsOneAtSignInside) {
    for (const char* bad : {"a@@b", "@b", "a@", "ab", "a@b@c"}) {
        SCOPED_TRACE(bad);
        queue(typed(bad));
        expectShown("Illegal e-mail address. Edit ?");
        console.add('n');
        EXPECT_EQ(runEdit("", 40, FIELD_EMAIL), "");
    }
    EXPECT_EQ(edit("", 40, FIELD_EMAIL, typed("sysop@example.org")), "sysop@example.org");
}

TEST_F(FieldEditor, RoutingLinesAreCheckedInTheirOrder) {
    // With the main AKA 2:280/1 this gives two local addresses, and the table names both as VIA
    // nodes to show that the check goes beyond the main one.
    config.akas[1].address = NodeAddress{2, 280, 2, 0};
    struct Row {
        const char* line;
        const char* fault;
    } table[] = {
        {"2:280/1 5 .7 VIA HOST /C", ""},
        {"2:* EXCEPT 2:280/* VIA 2:281/1", ""},
        {"2:280/1.* 2:280/2 VIA 2:280/100 /h /I /l /o", ""},
        {"2:280/# VIA 2:280/#", ""},
        {"5 VIA HOST", "Bad node in pack string. Edit ?"},
        {"2:280/1 VIA HOST /X", "Illegal switch. Edit ?"},
        {"2:280/1 VIA HOST /CC", "Illegal switch. Edit ?"},
        {"2:280/5 VIA 2:280/1", "VIA node is local AKA. Edit ?"},
        {"2:280/5 VIA 2:280/2", "VIA node is local AKA. Edit ?"},
        {"2:280/5 VIA 2:280/#", "Bad VIA node. Edit ?"},
        {"2:280/5 VIA 2:280/*", "Bad VIA node. Edit ?"},
        // Addresses the mail processor would not take as a VIA node.
        {"2:280/5 VIA 2:280/70000", "Bad VIA node. Edit ?"},
        {"2:280/5 VIA 2:280/07", "Bad VIA node. Edit ?"},
        {"2:280/5 VIA", "Missing VIA node. Edit ?"},
        {"VIA 2:280/5", "Missing node in pack string. Edit ?"},
        {"EXCEPT 2:280/5", "Missing node in pack string. Edit ?"},
        {"2:280/5 EXCEPT 7", "Bad node in pack string. Edit ?"},
        {"2:280/123456", "Bad node in pack string. Edit ?"},
        {"2:280/", "Bad node in pack string. Edit ?"},
        {"2:280/1:3", "Bad node in pack string. Edit ?"},
    };
    // An empty result means the line is good; otherwise it is the question the editor shows. In
    // "2:280/1 5 .7" the 5 becomes 2:280/5 and .7 its point, while a line that starts with 5 has
    // nothing to take zone and net from. A # in the VIA node passes when the mask is 2:280/#, but
    // not for 2:280/5.
    for (const Row& row : table) EXPECT_EQ(routingLineFault(row.line), row.fault) << row.line;
    // In the editor, the answer decides about editing again.
    queue(typed("5 VIA HOST"));
    expectShown("Bad node in pack string. Edit ?");
    console.add('n');
    EXPECT_EQ(runEdit("", 60, FIELD_PACK_RULE), "");
}

TEST_F(FieldEditor, NodeMasksNeedWhatTheMasksBeforeThemGave) {
    struct Row {
        const char* mask;
        // The level counts the address parts known so far: 0 none, 1 zone, 2 net, 3 node, 4 point.
        // A part given as * adds nothing, so "2:*" leaves 1.
        int levelBefore;
        bool valid;
        int levelAfter;
    } table[] = {
        {"*", 0, true, 0},          {"2:280/1", 0, true, 3},   {"2:280/1.5", 0, true, 4},
        {"280/1", 1, true, 3},      {"280/1", 0, false, 0},    {"5", 3, true, 3},
        {"5", 0, false, 0},         {".7", 3, true, 4},        {".7", 2, false, 2},
        {"2:*", 0, true, 1},        {"280/*", 1, true, 2},     {"*5", 3, false, 3},
        {"2:280/1?", 0, true, 3},   {"1:2:3", 0, false, 1},    {"2:280/1.2.3", 0, false, 3},
        {"2:280/1.", 0, false, 3},  {"2:123456/1", 0, false, 1}, {".", 3, false, 3},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.mask);
        // The function reads and updates the level, so each row needs a fresh copy. "280/1" is
        // good after level 1, which supplies the zone, and raises it to 3; after level 0 it is
        // refused.
        int level = row.levelBefore;
        EXPECT_EQ(validateNodeMask(row.mask, level, true, false) == 0, row.valid);
        if (row.valid) {
            EXPECT_EQ(level, row.levelAfter);
        }
    }
    int level = 0;
    EXPECT_EQ(validateNodeMask("2:280/*", level, false, false), NODE_MASK_INVALID);
}

TEST_F(FieldEditor, TypedAddressesTakeTheirMissingPartsFromTheAka) {
    config.akas[3].address = NodeAddress{1, 100, 7, 0};
    struct Row {
        const char* text;
        int aka;
        NodeAddress address;
    } table[] = {
        {"5", 0, {2, 280, 5, 0}},         {".7", 0, {2, 280, 1, 7}},      {"281/9", 0, {2, 281, 9, 0}},
        {"281/9.4", 0, {2, 281, 9, 4}},   {"5.2", 0, {2, 280, 5, 2}},     {"3:4/5.6", 0, {3, 4, 5, 6}},
        {"3:4/5", 3, {3, 4, 5, 0}},       {"9", 3, {1, 100, 9, 0}},       {"9", 5, {2, 280, 9, 0}},
        {"", 0, {}},
    };
    // Missing zone, net and node come from the AKA, but the point does not and becomes 0. ".7"
    // therefore gives 2:280/1.7. AKA 5 has no address here, so "9" falls back on the main AKA, and
    // an empty text gives the zero address instead of the AKA.
    for (const Row& row : table) EXPECT_EQ(parseNodeAddress(row.text, row.aka), row.address) << row.text;
    for (const char* bad : {"1:2", "70000", "2/", "5.", "a", "0:5020/1"}) {
        SCOPED_TRACE(bad);
        expectShown("Invalid node number");
        console.add(KEY_ENTER);
        EXPECT_FALSE(parseNodeAddress(bad, 0).has_value());
    }
    // Cleared last, because the rows above take their defaults from the main AKA. Without it "5"
    // has no zone and net to complete it.
    config.akas[0].address = NodeAddress{};
    expectShown("Main AKA not defined ═► No default zone/net/node available");
    console.add(KEY_ENTER);
    EXPECT_FALSE(parseNodeAddress("5", 0).has_value());
}

}  // namespace
