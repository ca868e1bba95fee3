// The toolkit in a real terminal: a program built on it runs in tmux at
// 80 x 25 and is driven with keys as a user drives it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <regex>
#include <string>

#include "platform/file.h"
#include "platform/names.h"
#include "setup_ui/demo_record.h"
#include "support/temp_dir.h"
#include "support/terminal_program.h"
#include "support/tmux_session.h"

namespace {

// The UTF-8 locale makes the box characters arrive as the glyphs the tests compare with, and
// COMSPEC names the shell that Alt-Z starts.
const std::vector<std::pair<std::string, std::string>> ENVIRONMENT = {
    {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"COMSPEC", "/bin/sh"}};

// Splits at line feeds and drops whatever follows the last one: "a\nb\n" gives two rows, "a\nb"
// only one.
std::vector<std::string> rowsOf(const std::string& screen) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    for (std::size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1)
        rows.push_back(screen.substr(start, end - start));
    return rows;
}

// The screen without the clock's row, which may change meanwhile.
std::string withoutClock(const std::string& screen) {
    std::vector<std::string> rows = rowsOf(screen);
    // The clock sits in the second row, which is emptied rather than removed so that the rows
    // below keep their places in a comparison.
    if (rows.size() > 1) rows[1].clear();
    std::string out;
    for (const std::string& row : rows) out += row + "\n";
    return out;
}

// Gives a record of zeros when the file can't be read or its size differs from the structure, so a
// failed save shows up as mismatching fields. The bytes are copied raw, which works because the
// demo writes the same structure from the same header.
DemoRecord readRecord(const std::string& path) {
    std::string bytes;
    DemoRecord record{};
    if (platform::readWholeFile(path, bytes) && bytes.size() == sizeof record) std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

// Base of the tests that need tmux. Each test has a directory of its own for the record file and,
// where used, the pid file.
class UiTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a machine without tmux reports
        // these tests as skipped, not failed.
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    }
    TempDir dir;
};

// Compares the opening screen of the demo three ways: as plain text, as text with colour
// sequences, and through tmux's own view of the title and cursor.
TEST_F(UiTerminal, WindowsShowTheirBoxesColoursAndShadowsAndForeignTextStaysHarmless) {
    TmuxSession session(std::string(UI_DEMO_PATH) + " " + dir.file("record"), ENVIRONMENT);
    ASSERT_TRUE(session.waitFor(" Demo form ")) << session.capture();
    const std::vector<std::string> rows = rowsOf(session.capture());
    ASSERT_GE(rows.size(), 25u);
    // The title window and the foreign-text window: box style 1, titles on the right.
    EXPECT_EQ(rows[0], "╒" + [] { std::string line; for (int i = 0; i < 78; ++i) line += "═"; return line; }() + "╕");
    EXPECT_NE(rows[1].find("│  Zarvo/2 1.60 ∙ Setup Utility"), std::string::npos) << rows[1];
    EXPECT_NE(rows[5].find("═ Foreign text ╕"), std::string::npos) << rows[5];
    EXPECT_NE(rows[8].find("═ Demo form ╕"), std::string::npos) << rows[8];
    // The tag's escape sequences and the comment's control bytes are glyphs:
    // nothing cleared the screen or set the title.
    EXPECT_NE(rows[6].find("Tag: AREA←[2J←]0;owned•X"), std::string::npos) << rows[6];
    EXPECT_NE(rows[7].find("Comment: ☺◘♪◙¢31mred"), std::string::npos) << rows[7];
    // This is the title the demo sets itself. Had the tag's bytes reached the terminal as a
    // sequence, the title would be "owned".
    EXPECT_EQ(session.query("#{pane_title}"), "Kelpin/2 1.60");
    // The covered window's frame is inactive (10 on 2: bright green on
    // green), the form's active (14 on 2), the shadow dark grey on black.
    const std::string colours = session.capture(true);
    // The colour codes must stand directly before the corner, so this finds a top-left corner
    // drawn in the inactive colour; the next check finds the form's bottom-left corner in the
    // active one.
    EXPECT_NE(colours.find("\x1b[92m\x1b[42m╒"), std::string::npos);
    EXPECT_NE(colours.find("\x1b[93m\x1b[42m╘"), std::string::npos);
    EXPECT_NE(colours.find("\x1b[90m\x1b[40m"), std::string::npos);
    // The cursor is hidden while the form waits for a key.
    EXPECT_EQ(session.query("#{cursor_flag}"), "0");
}

// Walks down the form in the order in which demoForm adds its items, so adding or moving an item
// there shifts the Down keys here. The values are checked on the screen first and then in the
// saved record.
TEST_F(UiTerminal, AFormFilledInWithItsKeysStoresEveryFieldAtItsOffset) {
    TmuxSession session(std::string(UI_DEMO_PATH) + " " + dir.file("record"), ENVIRONMENT);
    ASSERT_TRUE(session.waitFor(" Demo form ")) << session.capture();
    // The first Enter opens the field for typing and the second one stores the text.
    auto editField = [&](const std::string& typed) {
        session.sendKeys({"Enter"});
        session.type(typed);
        session.sendKeys({"Enter"});
    };
    editField("Hello world");
    session.sendKeys({"Down"});
    editField("abc");  // upper-cased
    session.sendKeys({"Down"});
    editField("ab1c");  // letters only
    session.sendKeys({"Down"});
    // Neither directory exists yet. Answering y has to create both levels, and the stored path
    // gains a closing slash.
    const std::string path = dir.path() + "sub/deep";
    editField(path);
    ASSERT_TRUE(session.waitFor("Path not found. Create ?")) << session.capture();
    session.type("y");
    session.sendKeys({"Down"});
    // The number field has a limit of 9999, so 12345 is stored as 9999.
    editField("12345");  // above the maximum
    session.sendKeys({"Down"});
    // Too large for a signed 32-bit number, so the field must read and show it as unsigned.
    editField("4000000000");
    session.sendKeys({"Down", "Enter", "Down", "Enter"});  // Active on; the popup of mailers
    ASSERT_TRUE(session.waitFor("FrontDoor")) << session.capture();
    // One step down from Binkley is FrontDoor, whose value in the choice list is 1.
    session.sendKeys({"Down", "Enter"});
    session.sendKeys({"Down"});
    session.type("133");  // flag 1 set, flag 3 set and then not-set
    session.sendKeys({"Down"});
    // Only node and fakenet are typed; zone and net come from the main address 2:280/1, which
    // makes it 2:280/5-77.
    editField("5-77");
    session.sendKeys({"Down", "Enter"});
    ASSERT_TRUE(session.waitFor(" Groups ")) << session.capture();
    session.type("ac");
    session.sendKeys({"Enter", "Down"});
    editField("a@@b");
    ASSERT_TRUE(session.waitFor("Illegal e-mail address. Edit ?")) << session.capture();
    session.type("y");
    session.sendKeys({"C-y"});  // the refused text stays to be mended; Ctrl-Y empties it
    session.type("sysop@example.org");
    session.sendKeys({"Enter", "Down", "Enter"});
    ASSERT_TRUE(session.waitFor("Keep this answer ?")) << session.capture();
    session.type("y");

    // Alt, function and Shift-Tab keys reach the program as their codes.
    session.sendKeys({"Down", "Enter"});
    ASSERT_TRUE(session.waitFor("Press keys, Esc ends")) << session.capture();
    // The codes follow the PC keyboard: the scan code is in the high byte and the low byte is
    // zero, as these keys have no character.
    const std::pair<const char*, const char*> keys[] = {
        {"M-a", "0x1E00"}, {"F5", "0x3F00"}, {"BTab", "0x0F00"}, {"C-Left", "0x7300"}, {"F10", "0x4400"}};
    for (const auto& [key, code] : keys) {
        // Waiting after every key keeps the next one from overwriting a code before it has been
        // seen.
        session.sendKeys({key});
        EXPECT_TRUE(session.waitFor(std::string("Key ") + code, 3000)) << key << "\n" << session.capture();
    }
    session.sendKeys({"Escape"});
    ASSERT_TRUE(session.waitForGone("Press keys")) << session.capture();
    // The Alt keys spell "about" and open the box with the compile text, which Enter closes again.
    for (const char* key : {"M-a", "M-b", "M-o", "M-u", "M-t"}) session.sendKeys({key});
    ASSERT_TRUE(session.waitFor("This program was compiled on Feb 14 2001")) << session.capture();
    session.sendKeys({"Enter"});

    const std::string screen = session.capture();
    EXPECT_NE(screen.find("9999 "), std::string::npos) << screen;
    EXPECT_NE(screen.find("2:280/5-77"), std::string::npos) << screen;
    EXPECT_NE(screen.find("x-o-----"), std::string::npos) << screen;
    session.sendKeys({"F10"});
    // The demo writes its record after the form has closed, so the file may only be read once the
    // session has ended.
    ASSERT_TRUE(session.waitForEnd()) << session.capture();

    const DemoRecord record = readRecord(dir.file("record"));
    EXPECT_STREQ(record.text, "Hello world");
    EXPECT_STREQ(record.word, "ABC");
    EXPECT_STREQ(record.letters, "abc");
    EXPECT_EQ(std::string(record.path), path + "/");
    EXPECT_TRUE(platform::isDirectory(path));
    // The plus passes the value on instead of a reference to the member itself.
    EXPECT_EQ(+record.number, 9999);
    EXPECT_EQ(+record.longValue, 4000000000u);
    // The toggle item was given the mask 0x0004, so switching it on sets just that bit.
    EXPECT_EQ(+record.toggles, 0x0004);
    EXPECT_EQ(record.choice, 1);
    // Set flags are kept from byte 0 and not-set flags from byte 4. Flag 1 is bit 0 of the first,
    // 0x01; flag 3 is bit 2 of the second, 0x04.
    EXPECT_EQ(record.flags[0], 0x01);
    EXPECT_EQ(record.flags[4], 0x04);
    EXPECT_EQ(record.address, (NodeAddress{2, 280, 5, 0}));
    EXPECT_EQ(+record.fakenet, 77);
    // Group a is bit 0 and group c is bit 2: 1 + 4 = 5.
    EXPECT_EQ(+record.groups, 0x5u);
    EXPECT_STREQ(record.email, "sysop@example.org");
    EXPECT_EQ(record.answer, 'Y');
}

TEST_F(UiTerminal, AltZRunsTheShellAndTheScreenIsTheSameAfterExit) {
    TmuxSession session(std::string(UI_DEMO_PATH) + " " + dir.file("record"), ENVIRONMENT);
    ASSERT_TRUE(session.waitFor(" Demo form ")) << session.capture();
    // Moves to the Letters field, so the comparison also covers the position of the selection bar.
    session.sendKeys({"Down", "Down"});
    const std::string before = session.capture();
    session.sendKeys({"M-z"});
    ASSERT_TRUE(session.waitFor("Enter the command \"exit\" to return to Kelpin.")) << session.capture();
    EXPECT_EQ(session.capture().find("Demo form"), std::string::npos);
    // The shell gets a visible cursor, unlike the form.
    EXPECT_EQ(session.query("#{cursor_flag}"), "1");
    session.type("echo in the shell; exit");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitFor(" Demo form ")) << session.capture();
    EXPECT_EQ(withoutClock(session.capture()), withoutClock(before));
    // The keys go to the form again.
    session.sendKeys({"Enter"});
    session.type("after");
    session.sendKeys({"Enter", "F10"});
    ASSERT_TRUE(session.waitForEnd()) << session.capture();
    // Landing in Letters shows that the form kept its place while the shell ran.
    EXPECT_STREQ(readRecord(dir.file("record")).letters, "after");
}

TEST_F(UiTerminal, AResizedTerminalIsRepaintedWhole) {
    TmuxSession session(std::string(UI_DEMO_PATH) + " " + dir.file("record"), ENVIRONMENT);
    ASSERT_TRUE(session.waitFor(" Demo form ")) << session.capture();
    const std::string before = session.capture();
    // At this size the form isn't shown, so finding it again after the second resize proves a
    // repaint and not leftover text.
    session.resize(50, 15);
    ASSERT_TRUE(session.waitForGone(" Demo form ")) << session.capture();
    session.resize(80, 25);
    ASSERT_TRUE(session.waitFor(" Demo form ")) << session.capture();
    EXPECT_EQ(withoutClock(session.capture()), withoutClock(before));
}

// The terminal's modes (from stty -a): whether a mode is on.
bool modeOn(const std::string& stty, const std::string& mode) {
    // The mode must stand between blanks or at an end of the text. That way "-echo", which means
    // off, doesn't count as echo, and neither does "echoe".
    return std::regex_search(stty, std::regex("(^|\\s)" + mode + "(\\s|$)"));
}

TEST_F(UiTerminal, KillTermLeavesTheTerminalSane) {
    // The outer shell outlives the demo and runs stty in the same terminal, so the printed modes
    // are those the killed program left behind.
    const std::string command = "sh -c '" + std::string(UI_DEMO_PATH) + " " + dir.file("record") + " " +
                                dir.file("pid") + "; stty -a'";
    TmuxSession session(command, ENVIRONMENT);
    ASSERT_TRUE(session.waitFor(" Demo form ")) << session.capture();
    std::string pid;
    // The demo writes its pid before it draws anything, so the file is there once the form shows.
    ASSERT_TRUE(platform::readWholeFile(dir.file("pid"), pid));
    ASSERT_EQ(::kill(std::stoi(pid), SIGTERM), 0);
    ASSERT_TRUE(session.waitForEnd()) << session.capture();
    const std::string screen = session.capture();
    for (const char* mode : {"icanon", "echo", "isig", "icrnl", "ixon"})
        EXPECT_TRUE(modeOn(screen, mode)) << mode << "\n" << screen;
}

// Runs without the tmux fixture, and reads the terminal's modes and the raw output directly.
TEST(UiTerminalModes, AnEndingSignalGivesTheTerminalBack) {
    for (int signalNumber : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        TempDir dir;
        TerminalProgram program({UI_DEMO_PATH, dir.file("record")}, {{"LANG", "C.UTF-8"}, {"TERM", "xterm"}});
        ASSERT_TRUE(program.waitForOutput("Demo form")) << program.output();
        // Echo and line mode must be seen switched off first; otherwise finding them on at the end
        // would prove nothing.
        ASSERT_TRUE(program.waitForModesCleared(ECHO | ICANON));
        program.signal(signalNumber);
        // A negative result means that the program died of the signal, so it must not turn it into
        // an ordinary exit.
        EXPECT_EQ(program.wait(), -signalNumber);
        const struct termios modes = program.modes();
        EXPECT_EQ(modes.c_lflag & (ECHO | ICANON | ISIG), tcflag_t{ECHO | ICANON | ISIG});
        EXPECT_EQ(modes.c_iflag & ICRNL, tcflag_t{ICRNL});
        // This sequence switches automatic line wrap back on.
        EXPECT_NE(program.output().rfind("\x1b[?7h"), std::string::npos);
        // The last "show cursor" must come after the last "hide cursor".
        EXPECT_GT(program.output().rfind("\x1b[?25h"), program.output().rfind("\x1b[?25l"));
    }
}

TEST_F(UiTerminal, ATerminalSmallerThan80x25IsRefused) {
    // Each size is one short in one direction only, so both limits are tested separately.
    for (auto [columns, rows] : {std::pair{79, 25}, std::pair{80, 24}}) {
        // tmux may not show what a program wrote just before the window's
        // end, so the exit code comes after it; and the window's size may
        // settle after the first line, which then scrolls into its history.
        TmuxSession session("sh -c '" + std::string(UI_DEMO_PATH) + " " + dir.file("record") + "; echo exit code $?'",
                            ENVIRONMENT, columns, rows);
        ASSERT_TRUE(session.waitFor("exit code 1")) << session.capture();
        EXPECT_NE(session.captureWithHistory().find("Kelpin needs a terminal of at least 80x25"), std::string::npos)
            << session.captureWithHistory();
    }
}

}  // namespace
