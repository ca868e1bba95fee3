// Waiting for a key: the clock in the title window, the shell on Alt-Z, and
// giving the console back.
#include <cstring>
#include <vector>

#include "platform/process.h"
#include "setup_ui/scripted_screen.h"

namespace {

using Keyboard = ScriptedScreen;

// Reads six cells of row 1: five hold the time and the sixth, column 77, holds the a or p of the
// 12-hour form.
std::string clockCells(const ScriptedConsole& console) {
    std::string text;
    for (int x = 72; x <= 77; ++x) text += static_cast<char>(console.charAt(x, 1));
    return text;
}

TEST_F(Keyboard, TheClockShowsTheTimeInTheCountrysFormat) {
    struct Row {
        int hour, minute;
        bool twelveHour;
        const char* shown;  // columns 72 to 77; '#' is left as it was
    } table[] = {
        {0, 5, true, "12:05a"}, {13, 30, true, " 1:30p"}, {9, 7, false, " 9:07#"}, {23, 59, false, "23:59#"},
        {12, 0, true, "12:00p"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.shown);
        platform::FakeClock at(platform::makeWallTime({2026, 11, 16, row.hour, row.minute, 10, 0}));
        platform::setClock(&at);
        clock12Hour = row.twelveHour;
        // The marker goes in again for each row because 12-hour times overwrite column 77. A
        // 24-hour time has to leave it alone, so 9:07 reads back as " 9:07#".
        putCell('#', 77, 1, 7, 0, 7);
        console.add('x');
        EXPECT_EQ(readKey(), 'x');
        EXPECT_EQ(clockCells(console), row.shown);
        EXPECT_EQ(console.attributeAt(73, 1), 0x4F);
    }
    clock12Hour = false;
    // The clock made in the loop is gone by now, so the fixture's clock has to be put back before
    // anything asks for the time.
    platform::setClock(&clock);
}

TEST_F(Keyboard, TheClockMovesOnWhileNoKeyComes) {
    console.add(Key{0});  // a wait that ends without a key
    // The script runs in order: the clock starts at 9:07, moves on 60 seconds between two empty
    // waits, and must read 9:08 before F1 ends readKey.
    console.addCheck([&] { clock.advanceSeconds(60); });
    console.add(Key{0});
    console.addCheck([&] { EXPECT_EQ(clockCells(console).substr(0, 5), " 9:08"); });
    console.add(KEY_F1);
    EXPECT_EQ(readKey(), KEY_F1);
}

TEST_F(Keyboard, AltZRunsTheShellAndShowsTheSameScreenAfterwards) {
    platform::setEnvironment("COMSPEC", "/bin/true");
    openWindow(" Before ", 10, 5, 40, 10);
    console.add('a');
    readKey();  // the clock is drawn
    // Copied only after the first readKey, since a copy without the clock would differ from the
    // screen after the shell.
    const std::vector<std::uint8_t> before(screenBuffer, screenBuffer + SCREEN_BYTES);
    console.add(KEY_ALT_Z);
    console.add('k');
    EXPECT_EQ(readKey(), 'k');
    EXPECT_EQ(console.suspended(), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(screenBuffer, screenBuffer + SCREEN_BYTES), before);
    closeWindow();
    platform::unsetEnvironment("COMSPEC");
}

TEST_F(Keyboard, AltZDoesNothingWithoutAShellOrWithAFullWindowStack) {
    platform::setEnvironment("COMSPEC", "/no/such/shell");
    console.add(KEY_ALT_Z);
    console.add('a');
    EXPECT_EQ(readKey(), 'a');
    platform::setEnvironment("COMSPEC", "/bin/true");
    // Alt-Z needs a free place on the window stack. With none left the key is swallowed and
    // readKey goes on to b.
    for (int i = 0; i < WINDOW_STACK_SIZE; ++i) openWindow("", 0, 0, 10, 3);
    console.add(KEY_ALT_Z);
    console.add('b');
    EXPECT_EQ(readKey(), 'b');
    EXPECT_EQ(console.suspended(), 0);
    platform::unsetEnvironment("COMSPEC");
}

TEST_F(Keyboard, RestoringTheScreenClearsTheClockAndTheRowsBelowTheTitle) {
    openWindow(" Title ", 0, 0, 79, 3);
    openWindow(" Form ", 10, 5, 60, 20);
    console.add('x');
    readKey();
    restoreScreen(5);
    EXPECT_EQ(clockCells(console), "      ");
    // 0x4E is yellow on red, the title window's colour; the clock itself is drawn in 0x4F, white
    // on red.
    EXPECT_EQ(console.attributeAt(72, 1), 0x4E);
    for (int y = 4; y < 25; ++y) EXPECT_EQ(console.row(y), std::string(80, ' ')) << y;
    EXPECT_EQ(console.cursorX(), 0);
    EXPECT_EQ(console.cursorY(), 5);
    EXPECT_NE(console.row(0).find("Title"), std::string::npos);
}

}  // namespace
