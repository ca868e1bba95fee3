#include "setup/ui/screen.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/process.h"
#include "setup/ui/window.h"

char clockSeparator = ':';
bool clock12Hour = false;

namespace {

Console* installed = nullptr;
void (*keyWaitHook)() = nullptr;
TerminalConsole terminal;

int cursorX = 0, cursorY = 0;
Cursor cursorShape = Cursor::Hidden;

constexpr int CLOCK_ROW = 1;
constexpr int CLOCK_COLUMN = 72;

void drawClock(int hour, int minute) {
    auto put = [](int column, char ch) { putCell(static_cast<std::uint8_t>(ch), column, CLOCK_ROW, 15, 4, 7); };
    if (clock12Hour) {
        put(CLOCK_COLUMN + 5, hour < 12 ? 'a' : 'p');
        hour %= 12;
        if (hour == 0) hour = 12;
    }
    put(CLOCK_COLUMN, hour >= 10 ? static_cast<char>('0' + hour / 10) : ' ');
    put(CLOCK_COLUMN + 1, static_cast<char>('0' + hour % 10));
    put(CLOCK_COLUMN + 2, clockSeparator);
    put(CLOCK_COLUMN + 3, static_cast<char>('0' + minute / 10));
    put(CLOCK_COLUMN + 4, static_cast<char>('0' + minute % 10));
}

// The user's shell: COMSPEC as the program has always used it, else the
// login shell, else the system's.
std::string shellProgram() {
    for (const char* name : {"COMSPEC", "SHELL"}) {
        const auto value = platform::getEnvironment(name);
        if (value && !value->empty()) return platform::findProgram(*value);
    }
    return platform::findProgram("/bin/sh");
}

// The shell on Alt-Z, with the console as it was before the program, and the
// screen exactly as it was afterwards.
void runShell() {
    const std::string shell = shellProgram();
    if (shell.empty() || openWindowCount() >= WINDOW_STACK_SIZE) return;
    std::uint8_t saved[SCREEN_BYTES];
    std::memcpy(saved, screenBuffer, SCREEN_BYTES);
    fillScreenRect(' ', 0, 0, SCREEN_COLS - 1, SCREEN_ROWS - 1, 7, 0, 7);
    console().suspend("Enter the command \"exit\" to return to Kelpin.");
    platform::runProgram({shell});
    console().resume();
    std::memcpy(screenBuffer, saved, SCREEN_BYTES);
}

int msToNextMinute(const platform::BrokenTime& now) { return (60 - now.second) * 1000; }

}  // namespace

void setConsole(Console* console) { installed = console; }

void setKeyWaitHook(void (*hook)()) { keyWaitHook = hook; }

Console& console() { return installed ? *installed : terminal; }

std::string screenRefusal() { return installed ? "" : TerminalConsole::refusal(); }

std::string initScreen(int) {
    if (!installed) {
        std::string refusal = terminal.open();
        if (!refusal.empty()) return refusal;
    }
    fillScreenRect(' ', 0, 0, SCREEN_COLS - 1, SCREEN_ROWS - 1, 7, 0, 7);
    setScreenCursor(1, 1, Cursor::Hidden);
    return "";
}

void setScreenCursor(int x, int y, Cursor shape) {
    cursorX = x;
    cursorY = y;
    cursorShape = shape;
}

void showScreen() {
    console().setCursor(cursorX, cursorY, cursorShape);
    console().show(screenBuffer, colourMode);
}

Key readKey() {
    int lastMinute = -1;
    for (;;) {
        const platform::BrokenTime now = platform::breakDown(platform::wallNow());
        if (now.minute != lastMinute) {
            lastMinute = now.minute;
            drawClock(now.hour, now.minute);
        }
        if (keyWaitHook) keyWaitHook();
        showScreen();
        const Key key = console().readKey(msToNextMinute(now));
        if (key == KEY_ALT_Z) runShell();
        else if (key != 0) return key;
    }
}

void restoreScreen(int row) {
    for (int x = CLOCK_COLUMN; x <= CLOCK_COLUMN + 5; ++x) putCell(' ', x, CLOCK_ROW, 14, 4, 7);
    // The title window stays above the shell's prompt only where the screen
    // is the whole terminal; on any other size nothing of it is left, and the
    // prompt comes back on the top row of the cleared terminal.
    const bool whole = console().fitsScreenExactly();
    fillScreenRect(' ', 0, whole ? 4 : 0, SCREEN_COLS - 1, SCREEN_ROWS - 1, 7, 0, 7);
    setScreenCursor(0, whole ? row : 0, Cursor::Hidden);
    showScreen();
    console().close();
}
