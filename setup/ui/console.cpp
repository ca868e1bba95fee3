/*
 * Turns a buffer of character and attribute cells into terminal output and terminal input into
 * keys, with a second console that plays a script instead. The terminal side remembers the cells
 * it last sent and sends only the differences; an empty memory means the terminal's contents are
 * unknown and forces a full repaint. The cursor is only noted when set and moves with the next
 * show. Between suspend and the next show there must be a resume, which empties that memory.
 */
#include "setup/ui/console.h"

#include <cstdio>
#include <cstdlib>

#include "platform/process.h"
#include "platform/terminal.h"

namespace {

// PC colour order to ANSI colour order.
const int ANSI_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Foreground 8-15 are the bright colours; so are backgrounds 8-15, as a
// windowed text session shows them, not blinking.
std::string colourSgr(std::uint8_t attribute) {
    // The low four bits are the foreground, the high four the background. Attribute 0x1F gives
    // foreground 15, code 97, and background 1, code 44. The leading 0 in the sequence drops
    // whatever was set before.
    const int fg = attribute & 15, bg = attribute >> 4;
    char sequence[48];
    std::snprintf(sequence, sizeof sequence, "\x1b[0;%d;%dm", fg < 8 ? 30 + ANSI_COLOUR[fg] : 90 + ANSI_COLOUR[fg - 8],
                  bg < 8 ? 40 + ANSI_COLOUR[bg] : 100 + ANSI_COLOUR[bg - 8]);
    return sequence;
}

// A monochrome screen knows normal, bright, reverse, blinking and hidden.
std::string monochromeSgr(std::uint8_t attribute) {
    // The mask leaves out the bright and blinking bits, so 0x08 and 0x80 are hidden too. Of the
    // others, 112 gives "0;7", 135 gives "0;5" and 143 gives "0;1;5".
    if ((attribute & 0x77) == 0) return "\x1b[0;8m";
    std::string sequence = "\x1b[0";
    if ((attribute & 0x70) == 0x70 && (attribute & 7) == 0) sequence += ";7";
    if (attribute & 0x08) sequence += ";1";
    if (attribute & 0x80) sequence += ";5";
    return sequence + "m";
}

std::string moveTo(int x, int y) {
    char sequence[32];
    // Cells count from 0 and the terminal from 1, row first: x 0, y 24 becomes "25;1".
    std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", y + 1, x + 1);
    return sequence;
}

// A steady block for Insert, a steady underline for any other shape.
const char* cursorShape(Cursor cursor) { return cursor == Cursor::Insert ? "\x1b[2 q" : "\x1b[4 q"; }

constexpr const char* TOO_SMALL_TEXT = "Kelpin needs a terminal of at least 80x25";

// A terminal made smaller than the screen while the program runs; one whose
// size is unknown is taken as large enough.
bool terminalTooSmall() {
    int columns = 0, rows = 0;
    return platform::terminalSize(columns, rows) && (columns < SCREEN_COLS || rows < SCREEN_ROWS);
}

}  // namespace

std::string TerminalConsole::refusal() {
    if (!platform::standardInputIsTerminal() || !platform::outputIsTerminal())
        return "Kelpin needs a terminal";
    const auto term = platform::getEnvironment("TERM");
    if (!term || term->empty() || *term == "dumb") return "Kelpin needs a terminal that can show its screen (TERM)";
    int columns = 0, rows = 0;
    // At the start an unknown size is a refusal, unlike in terminalTooSmall, which runs later.
    if (!platform::terminalSize(columns, rows) || columns < SCREEN_COLS || rows < SCREEN_ROWS) return TOO_SMALL_TEXT;
    return "";
}

std::string TerminalConsole::open() {
    if (std::string refused = refusal(); !refused.empty()) return refused;
    if (!platform::enterFullScreen()) return "Kelpin needs a terminal";
    platform::terminalNeedsRepaint();  // from here on
    platform::writeOutput("\x1b[0m\x1b[2J");
    return "";
}

void TerminalConsole::show(const std::uint8_t* cells, bool colour) {
    const bool repaint = platform::terminalNeedsRepaint();
    if (terminalTooSmall()) return showTooSmall(repaint);
    tooSmallShown_ = false;
    std::string out;
    // The same attribute byte looks different in colour and in monochrome, so a switch between
    // them makes the remembered cells useless.
    if (repaint || colour != shownColour_) shown_.clear();
    if (shown_.empty()) out = "\x1b[0m\x1b[2J";
    const bool utf8 = platform::utf8Locale();
    // Where the terminal's cursor stands and which attribute is in force; -1 matches no cell, so
    // the first one written sends both. Neighbouring changed cells need no move between them.
    // After column 79 atX is 80, which no cell has, so a new row is always reached by a move and
    // never by the terminal's own wrapping.
    int atX = -1, atY = -1, attribute = -1;
    for (int y = 0; y < SCREEN_ROWS; ++y) {
        for (int x = 0; x < SCREEN_COLS; ++x) {
            const int at = (y * SCREEN_COLS + x) * 2;
            if (!shown_.empty() && static_cast<std::uint8_t>(shown_[at]) == cells[at] &&
                static_cast<std::uint8_t>(shown_[at + 1]) == cells[at + 1])
                continue;
            if (x != atX || y != atY) out += moveTo(x, y);
            if (cells[at + 1] != attribute) {
                attribute = cells[at + 1];
                out += colour ? colourSgr(cells[at + 1]) : monochromeSgr(cells[at + 1]);
            }
            out += platform::cp437Glyph(cells[at], utf8);
            atX = x + 1;
            atY = y;
        }
    }
    shown_.assign(reinterpret_cast<const char*>(cells), SCREEN_BYTES);
    shownColour_ = colour;
    // Comes last, because writing cells leaves the cursor behind the last of them.
    out += moveTo(cursorX_, cursorY_);
    out += cursor_ == Cursor::Hidden ? "\x1b[?25l" : cursorShape(cursor_) + std::string("\x1b[?25h");
    platform::writeOutput(out);
}

// Instead of the screen, which would not fit: the text that refuses a
// terminal this small at start, until the terminal is large enough again.
void TerminalConsole::showTooSmall(bool repaint) {
    // The message has replaced the cells, so the first show that fits again must paint everything.
    // The text itself is sent once, and again only when a repaint is asked for.
    shown_.clear();
    if (tooSmallShown_ && !repaint) return;
    platform::writeOutput(std::string("\x1b[0m\x1b[2J\x1b[H\x1b[?25l") + TOO_SMALL_TEXT);
    tooSmallShown_ = true;
}

void TerminalConsole::setCursor(int x, int y, Cursor shape) {
    cursorX_ = x;
    cursorY_ = y;
    cursor_ = shape;
}

// A dropped key is lost and looks like a timeout, so even a wait without limit can return 0.
Key TerminalConsole::readKey(int timeoutMs) {
    const Key key = nextKey(timeoutMs);
    // A key pressed while the screen cannot be seen is not acted on.
    return key != 0 && terminalTooSmall() ? 0 : key;
}

Key TerminalConsole::nextKey(int timeoutMs) {
    for (;;) {
        // One read can bring several keys; those still in the decoder are handed out before any
        // new input is awaited.
        if (auto key = decoder_.next()) return *key;
        const bool midSequence = decoder_.waitingForMore();
        char bytes[256];
        // After the start of a key sequence only a short wait is allowed, so that a lone Esc is
        // not held up until the next key. Each pass waits anew, so a call can last longer than
        // `timeoutMs`.
        const int got = platform::readInput(bytes, sizeof bytes, midSequence ? KEY_SEQUENCE_TIMEOUT_MS : timeoutMs);
        if (got < 0) {
            // The terminal is gone: end as a hang-up ends the program.
            platform::restoreTerminal();
            std::exit(1);
        }
        if (got > 0) {
            decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(got)));
            continue;
        }
        if (!midSequence) return 0;
        if (auto key = decoder_.timeOut()) return *key;
    }
}

void TerminalConsole::suspend(std::string_view line) {
    // The clearing and the line must go out before the terminal is given back.
    platform::writeOutput("\x1b[0m\x1b[2J\x1b[H" + platform::consoleText(line) + "\r\n");
    platform::restoreTerminal();
}

void TerminalConsole::resume() {
    platform::enterFullScreen();
    shown_.clear();
}

void TerminalConsole::setTitle(std::string_view title) { platform::terminalSetTitle(title); }

bool TerminalConsole::fitsScreenExactly() {
    int columns = 0, rows = 0;
    // An unknown size counts as not fitting.
    return platform::terminalSize(columns, rows) && columns == SCREEN_COLS && rows == SCREEN_ROWS;
}

void TerminalConsole::close() {
    platform::writeOutput("\x1b[0m");
    platform::restoreTerminal();
}

void ScriptedConsole::add(std::string_view typed) {
    // Through unsigned char, so that byte 0x82 becomes key 130 even where char is signed.
    for (char c : typed) add(static_cast<Key>(static_cast<unsigned char>(c)));
}

void ScriptedConsole::show(const std::uint8_t* cells, bool) {
    shown_.assign(reinterpret_cast<const char*>(cells), SCREEN_BYTES);
    ++shows_;
}

void ScriptedConsole::setCursor(int x, int y, Cursor shape) {
    cursorX_ = x;
    cursorY_ = y;
    cursor_ = shape;
}

// Runs the checks that stand before the next key, then returns that key. With a check, 'y' and a
// second check, the first call runs one check and gives 'y'; the next runs the other and then
// throws. A step leaves the list before its check runs, so a check may add steps.
Key ScriptedConsole::readKey(int) {
    while (!steps_.empty()) {
        Step step = std::move(steps_.front());
        steps_.pop_front();
        if (!step.check) return step.key;
        step.check();
    }
    throw ScriptEnded();
}

std::string ScriptedConsole::row(int y) const {
    std::string text;
    // Always as UTF-8, so a test sees the same text in every locale.
    for (int x = 0; x < SCREEN_COLS; ++x) text += platform::cp437Glyph(charAt(x, y), true);
    return text;
}

std::uint8_t ScriptedConsole::charAt(int x, int y) const {
    // Two bytes a cell: x 2, y 1 is at 164, its attribute at 165. The caller keeps x and y within
    // the screen.
    return static_cast<std::uint8_t>(shown_[(y * SCREEN_COLS + x) * 2]);
}

std::uint8_t ScriptedConsole::attributeAt(int x, int y) const {
    return static_cast<std::uint8_t>(shown_[(y * SCREEN_COLS + x) * 2 + 1]);
}
