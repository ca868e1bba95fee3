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
void terminalWriteAt(int column, int row, std::string_view cp437, std::uint8_t attribute);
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

// cp437 text to UTF-8 (control bytes drawn as their cp437 glyphs).
std::string cp437ToUtf8(std::string_view text);
// cp437 text as the console shows it: UTF-8 glyphs under a UTF-8 locale, else
// the bytes themselves with control bytes as '.'. Never contains a control byte.
std::string consoleText(std::string_view cp437);

}  // namespace platform
