// The console: size, colours, cursor, keys and title where standard output is
// a terminal; plain lines where it is not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

bool outputIsTerminal();
int terminalRows();  // 25 when unknown
// Raw bytes to standard output, all of them.
void writeOutput(std::string_view bytes);

// Text in code page 437 at a screen position in a CGA attribute (low nibble
// foreground, high nibble background); shown as UTF-8 on a UTF-8 terminal.
// A whole row (column 0) written again within a few hundredths of a second
// waits, its latest text written a little later (see writeWaitingRow).
void terminalWriteAt(int column, int row, std::string_view cp437, std::uint8_t attribute);
// Writes the row that waits, if any: before the program sleeps or starts
// another program, which may take a while or draw on the terminal itself.
void writeWaitingRow();
void terminalScrollUp();  // the whole screen one row
void terminalClear();
void terminalShowCursor(bool visible);
void terminalMoveCursor(int column, int row);
void terminalSetTitle(std::string_view title);

// A key waiting on standard input when it is a terminal: its code, or 0.
int pollKey();
constexpr int KEY_ESCAPE = 27;

// Leaves the terminal as it was found (cursor shown, colours reset, keys
// echoed again); safe to call more than once. Once the cursor is hidden or
// keys are read, it also runs at exit and when a signal (hang-up, interrupt,
// quit, termination, abort) ends the process.
void restoreTerminal();

// The full-screen programs' terminal: raw input (no line editing, echo,
// flow control or CR translation; of the signal keys only the suspend key),
// autowrap off, cursor hidden. restoreTerminal undoes all of it, as it does
// on every way out. Another program may use the terminal after
// restoreTerminal; entering again takes it back, and the caller repaints
// everything. A stop (Ctrl-Z) gives the terminal back, cleared, until the
// process is continued; then it is taken again and a repaint is due.
bool enterFullScreen();
bool standardInputIsTerminal();
// The terminal's size; false when it is unknown.
bool terminalSize(int& columns, int& rows);
// Waits up to `timeoutMs` (-1 for ever) for input on standard input and
// reads what is there: the byte count, 0 when nothing came (a signal such
// as a resize also ends the wait), -1 at its end or on an error.
int readInput(char* buffer, int size, int timeoutMs);
// True once after each change of the terminal's size and after each time the
// process was stopped and continued (from the first call on): every cell is
// to be drawn again.
bool terminalNeedsRepaint();
// Cursor shapes of a text editor: a block while inserting, an underline
// while overtyping, the terminal's own shape otherwise.
enum class CursorShape { Default, Block, Underline };
void terminalSetCursorShape(CursorShape shape);

// The locale's character set is UTF-8.
bool utf8Locale();
// One cp437 character as the console shows it: its UTF-8 glyph, or under
// another character set an ASCII look-alike (box lines as + - |). Never a
// control byte.
std::string_view cp437Glyph(std::uint8_t c, bool utf8);
// The cp437 character of a Unicode code point; 0 when it has none. Control
// characters have none: what is typed maps to printable characters only.
std::uint8_t cp437FromUnicode(char32_t codePoint);

// cp437 text to UTF-8 (control bytes drawn as their cp437 glyphs).
std::string cp437ToUtf8(std::string_view text);
// cp437 text written for people to read (the log, listings): UTF-8 under a
// UTF-8 locale, line ends and tabs kept, else the bytes themselves, so that
// grep and pagers read it as the screen shows it.
std::string readableText(std::string_view cp437);
// cp437 text as the console shows it: UTF-8 glyphs under a UTF-8 locale, else
// the bytes themselves with control bytes as '.'. Never contains a control byte.
std::string consoleText(std::string_view cp437);

}  // namespace platform
