#include "platform/terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

const char* const CP437[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•",
    "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨",
    "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    " ", "!", "\"", "#", "$", "%", "&", "'",
    "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7",
    "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "{", "|", "}", "~", "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç",
    "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù",
    "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",
    "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖",
    "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟",
    "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫",
    "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ",
    "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈",
    "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

bool localeIsUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return std::strstr(value, "UTF-8") || std::strstr(value, "utf8") || std::strstr(value, "UTF8");
    }
    return false;
}

// CGA colour order to ANSI colour order.
const int ANSI_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string sgr(std::uint8_t attribute) {
    int fg = attribute & 7, bg = (attribute >> 4) & 7;
    bool bright = attribute & 8;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "\x1b[0;%s3%d;4%dm", bright ? "1;" : "", ANSI_COLOUR[fg], ANSI_COLOUR[bg]);
    return buffer;
}

// What the program changed on the terminal. Read by the signal handler, so
// the flags are lock-free atomics and `saved` is filled before rawKeys is set.
struct TerminalState {
    std::atomic<bool> rawKeys = false;
    struct termios saved {};
    struct termios raw {};
    std::atomic<bool> cursorHidden = false;
    std::atomic<bool> fullScreen = false;
    std::atomic<bool> repaint = false;
};
TerminalState state;
static_assert(std::atomic<bool>::is_always_lock_free);

// The signals that end a program by default and that a SysOp or the system
// sends to stop it (a closed session, Ctrl-C, kill, abort).
constexpr int ENDING_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGABRT};

// Puts the terminal back, then lets the signal end the process as it would
// have (the handler was reset to the default when it ran).
void restoreAndEnd(int signalNumber) {
    restoreTerminal();
    ::raise(signalNumber);
}

// Once the terminal is changed, every way out puts it back: a normal exit,
// and the ending signals that the process does not ignore.
void guardTerminal() {
    static const bool guarded = [] {
        std::atexit(restoreTerminal);
        struct sigaction restore {};
        restore.sa_handler = restoreAndEnd;
        restore.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigemptyset(&restore.sa_mask);
        for (int signalNumber : ENDING_SIGNALS) {
            struct sigaction current {};
            if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
                ::sigaction(signalNumber, &restore, nullptr);
        }
        return true;
    }();
    (void)guarded;
}

// Keys unechoed and one at a time; `fully` also turns off the signal keys,
// flow control and the translation of CR, so that every key arrives as typed.
bool enterRawKeys(bool fully) {
    if (state.rawKeys || !::isatty(STDIN_FILENO)) return state.rawKeys;
    if (::tcgetattr(STDIN_FILENO, &state.saved) != 0) return false;
    state.raw = state.saved;
    state.raw.c_lflag &= ~(ICANON | ECHO);
    if (fully) {
        // Of the signal keys only the suspend key (Ctrl-Z) stays: job
        // control works, while Ctrl-C and Ctrl-\ arrive as keys.
        state.raw.c_cc[VINTR] = _POSIX_VDISABLE;
        state.raw.c_cc[VQUIT] = _POSIX_VDISABLE;
        state.raw.c_lflag &= ~IEXTEN;
        state.raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    }
    state.raw.c_cc[VMIN] = 0;
    state.raw.c_cc[VTIME] = 0;
    guardTerminal();
    // Marked first, so that a signal right after the change still undoes it.
    state.rawKeys = true;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &state.raw) != 0) state.rawKeys = false;
    return state.rawKeys;
}

// Signals that interrupt a wait for input (no SA_RESTART), so that the
// screen is repainted at once.
void watchSignal(int signalNumber, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
}

void noteResize(int) { state.repaint = true; }

// The full-screen terminal's look: autowrap off, the cursor hidden.
void hideCursorAndWrap() { writeOutput("\x1b[?7l\x1b[?25l"); }

// Ctrl-Z or another stop: the terminal is given back, cleared, as it was
// found, and the process stops as it would have. Continued, it takes the
// terminal again and the screen is repainted whole.
void stopWithTerminalGivenBack(int signalNumber) {
    const int savedErrno = errno;
    const bool wasFullScreen = state.fullScreen;
    if (wasFullScreen) writeOutput("\x1b[0m\x1b[2J\x1b[H");
    restoreTerminal();
    ::raise(signalNumber);  // the handler was reset to the default when it ran
    watchSignal(signalNumber, stopWithTerminalGivenBack, SA_RESETHAND | SA_NODEFER);
    if (wasFullScreen) enterFullScreen();
    state.repaint = true;
    errno = savedErrno;
}

// Continued after a stop that could not be caught (SIGSTOP): the shell may
// have set its own modes meanwhile, so the program's are set again.
void retakeOnContinue(int) {
    const int savedErrno = errno;
    if (state.rawKeys) ::tcsetattr(STDIN_FILENO, TCSANOW, &state.raw);
    if (state.fullScreen) hideCursorAndWrap();
    state.repaint = true;
    errno = savedErrno;
}

void watchResizeAndStops() {
    static const bool watching = [] {
        watchSignal(SIGWINCH, noteResize, 0);
        // A stop that the process was started to ignore stays ignored.
        struct sigaction current {};
        if (::sigaction(SIGTSTP, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            watchSignal(SIGTSTP, stopWithTerminalGivenBack, SA_RESETHAND | SA_NODEFER);
        watchSignal(SIGCONT, retakeOnContinue, 0);
        return true;
    }();
    (void)watching;
}

// Printable stand-ins for the cp437 characters on a terminal without UTF-8.
char asciiLookAlike(std::uint8_t c) {
    switch (c) {
    case 0x00: return ' ';
    case 0x10: case 0x1A: return '>';
    case 0x11: case 0x1B: return '<';
    case 0x18: case 0x1E: return '^';
    case 0x19: case 0x1F: return 'v';
    case 0xB3: case 0xBA: return '|';
    case 0xC4: case 0xCD: return '-';
    case 0xF9: case 0xFA: return '.';
    case 0xFF: return ' ';
    }
    if (c < 0x20 || c == 0x7F) return '.';
    if (c < 0x7F) return static_cast<char>(c);
    if ((c >= 0xB0 && c <= 0xB2) || (c >= 0xDB && c <= 0xDF) || c == 0xFE) return '#';
    if (c >= 0xB4 && c <= 0xDA) return '+';
    return '?';
}

// The code point of one UTF-8 glyph of the table.
char32_t decodeGlyph(const char* glyph) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(glyph);
    if (bytes[0] < 0x80) return bytes[0];
    int extra = bytes[0] >= 0xF0 ? 3 : bytes[0] >= 0xE0 ? 2 : 1;
    char32_t value = bytes[0] & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) value = (value << 6) | (bytes[i] & 0x3F);
    return value;
}

}  // namespace

bool outputIsTerminal() { return ::isatty(STDOUT_FILENO); }

int terminalRows() {
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 1) return size.ws_row;
    return 25;
}

void writeOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string cp437ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) out += CP437[c];
    return out;
}

std::string readableText(std::string_view cp437) {
    if (!utf8Locale()) return std::string(cp437);
    std::string out;
    out.reserve(cp437.size());
    for (unsigned char c : cp437) {
        if (c == '\n' || c == '\r' || c == '\t')
            out += static_cast<char>(c);
        else
            out += CP437[c];
    }
    return out;
}

std::string consoleText(std::string_view cp437) {
    if (utf8Locale()) return cp437ToUtf8(cp437);
    std::string out(cp437);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '.';
    return out;
}

namespace {

// A whole row that is written again within this time of its last write waits:
// the mail processor shows its progress row for every message, far more
// often than anyone can read it. The waiting row is written when the row is
// written again after the time, and before anything else reaches the
// terminal, before the program sleeps or starts another, and at its end.
constexpr std::int64_t ROW_REWRITE_MS = 40;

struct RowWrite {
    int column = 0, row = -1;
    std::string cp437;
    std::uint8_t attribute = 0;
};

struct RowWrites {
    RowWrite waiting;  // row -1: none
    int lastRow = -1;
    std::int64_t lastMs = 0;
};
RowWrites rowWrites;

std::int64_t nowMs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void writeRow(const RowWrite& write) {
    char position[32];
    std::snprintf(position, sizeof position, "\x1b[%d;%dH", write.row + 1, write.column + 1);
    writeOutput(position + sgr(write.attribute) + consoleText(write.cp437) + "\x1b[0m");
    rowWrites.lastRow = write.row;
    rowWrites.lastMs = nowMs();
}

}  // namespace

void writeWaitingRow() {
    if (rowWrites.waiting.row < 0) return;
    writeRow(rowWrites.waiting);
    rowWrites.waiting.row = -1;
}

void terminalWriteAt(int column, int row, std::string_view cp437, std::uint8_t attribute) {
    // Only text from the row's start, at least as long, makes the waiting row's text needless.
    const bool coversWaiting =
        column == 0 && rowWrites.waiting.row == row && cp437.size() >= rowWrites.waiting.cp437.size();
    if (!coversWaiting) writeWaitingRow();
    rowWrites.waiting.row = -1;
    if (column == 0 && row == rowWrites.lastRow && nowMs() - rowWrites.lastMs < ROW_REWRITE_MS) {
        static const bool writtenAtExit = std::atexit(writeWaitingRow) == 0;
        (void)writtenAtExit;
        rowWrites.waiting = {column, row, std::string(cp437), attribute};
        return;
    }
    writeRow({column, row, std::string(cp437), attribute});
}

void terminalScrollUp() {
    writeWaitingRow();
    char sequence[32];
    std::snprintf(sequence, sizeof sequence, "\x1b[%d;1H\n", terminalRows());
    writeOutput(sequence);
}

void terminalClear() {
    rowWrites.waiting.row = -1;
    writeOutput("\x1b[0m\x1b[2J\x1b[H");
}

void terminalShowCursor(bool visible) {
    writeWaitingRow();
    if (!visible) guardTerminal();
    state.cursorHidden = !visible && outputIsTerminal();
    writeOutput(visible ? "\x1b[?25h" : "\x1b[?25l");
}

void terminalMoveCursor(int column, int row) {
    writeWaitingRow();
    char sequence[32];
    std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row + 1, column + 1);
    writeOutput(sequence);
}

void terminalSetTitle(std::string_view title) {
    if (!outputIsTerminal()) return;
    std::string sequence = "\x1b]0;";
    for (char c : title)
        if (static_cast<unsigned char>(c) >= 32) sequence += c;
    sequence += "\x07";
    writeOutput(sequence);
}

int pollKey() {
    if (!::isatty(STDIN_FILENO)) return 0;
    enterRawKeys(false);
    struct pollfd input {STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) <= 0) return 0;
    unsigned char key = 0;
    if (::read(STDIN_FILENO, &key, 1) != 1) return 0;
    return key;
}

void restoreTerminal() {
    if (state.rawKeys.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &state.saved);
    if (state.fullScreen.exchange(false)) writeOutput("\x1b[0 q\x1b[?7h");
    if (state.cursorHidden.exchange(false)) writeOutput("\x1b[0m\x1b[?25h");
}

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO); }

bool enterFullScreen() {
    if (!outputIsTerminal() || !enterRawKeys(true)) return false;
    watchResizeAndStops();
    state.fullScreen = true;
    state.cursorHidden = true;
    hideCursorAndWrap();
    return true;
}

bool terminalSize(int& columns, int& rows) {
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

int readInput(char* buffer, int size, int timeoutMs) {
    if (timeoutMs != 0) writeWaitingRow();
    struct pollfd input {STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&input, 1, timeoutMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return 0;
    if (ready < 0) return -1;
    if (!(input.revents & POLLIN)) return -1;
    ssize_t got = ::read(STDIN_FILENO, buffer, static_cast<std::size_t>(size));
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    return got > 0 ? static_cast<int>(got) : -1;
}

bool terminalNeedsRepaint() {
    watchResizeAndStops();
    return state.repaint.exchange(false);
}

void terminalSetCursorShape(CursorShape shape) {
    switch (shape) {
    case CursorShape::Default: writeOutput("\x1b[0 q"); break;
    case CursorShape::Block: writeOutput("\x1b[2 q"); break;
    case CursorShape::Underline: writeOutput("\x1b[4 q"); break;
    }
}

bool utf8Locale() { return localeIsUtf8(); }

std::string_view cp437Glyph(std::uint8_t c, bool utf8) {
    if (utf8) return CP437[c];
    static const std::string ascii = [] {
        std::string table(256, ' ');
        for (int i = 0; i < 256; ++i) table[i] = asciiLookAlike(static_cast<std::uint8_t>(i));
        return table;
    }();
    return std::string_view(ascii).substr(c, 1);
}

std::uint8_t cp437FromUnicode(char32_t codePoint) {
    if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<std::uint8_t>(codePoint);
    for (int c = 0x80; c < 256; ++c)
        if (decodeGlyph(CP437[c]) == codePoint) return static_cast<std::uint8_t>(c);
    return 0;
}

}  // namespace platform
