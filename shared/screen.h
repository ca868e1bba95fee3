// The text console of the mail processor and the maintenance program. Output
// goes into a shadow copy of the screen, 80 cells a row; whole rows reach the
// console when they are finished, left or scrolled. When standard output is
// not a terminal, finished rows are written as plain lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

constexpr int SCREEN_COLUMNS = 80;

// Where rows go: the terminal, plain lines, or a test's recorder.
class ScreenSink {
public:
    virtual ~ScreenSink() = default;
    // The number of rows of the console.
    virtual int rows() = 0;
    // One whole row of 80 characters, drawn now in one attribute.
    virtual void showLine(int row, std::string_view text, std::uint8_t attribute) = 0;
    // false for a sink that writes rows only once they are finished: the
    // screen then spares it the rows in progress, shown for every message.
    virtual bool showsRowsInProgress() { return true; }
    // The row is done: the cursor left it, or the console is handed over
    // with text on it. Called right after the row was shown.
    virtual void rowFinished(int row, std::string_view text) = 0;
    virtual void scrollUp() = 0;
    virtual void clear() = 0;
    virtual void hideCursor() = 0;
    // The real cursor at this position, visible, the console as it was found.
    virtual void restoreCursor(int column, int row) = 0;
};

// Finished rows as plain lines (trailing blanks trimmed, no escape sequences,
// no control bytes), for standard output that is not a terminal. Rows shown
// while still in progress are not written.
class PlainLineSink : public ScreenSink {
public:
    using Writer = std::function<void(std::string_view bytes)>;
    // Writes to standard output unless given another writer.
    explicit PlainLineSink(Writer writer = {});
    int rows() override;
    void showLine(int row, std::string_view text, std::uint8_t attribute) override;
    bool showsRowsInProgress() override;
    void rowFinished(int row, std::string_view text) override;
    void scrollUp() override;
    void clear() override;
    void hideCursor() override;
    void restoreCursor(int column, int row) override;

private:
    Writer writer_;
};

// Installs a sink (nullptr: the one that suits standard output). The sink
// stays owned by the caller. screenInit then starts the screen afresh.
void screenSetSink(ScreenSink* sink);

void screenInit();
void screenSetColor(int foreground, int background, std::uint8_t monoAttribute);
void screenPrint(std::string_view text);
void screenPutChar(char ch);
void screenPrintNumber(long value);
void screenNewLine();
void screenClearToEol();
void screenPrintClearEol(std::string_view text);
int screenColumn();
int screenRow();
void screenSetColumn(int column);
void screenGotoXY(int column, int row);
void screenScrollUp();
void screenClear();
void screenShowLine(int row);
void screenShowCurrentLine();
// A long step's share done, "nnn%" at column 39 of the current row (100%
// when there is nothing to do); screenFinishPercent shows 100% and ends the
// row.
void screenShowPercent(std::uint64_t done, std::uint64_t total);
void screenFinishPercent();
// After another program wrote to the console: the cursor is taken to be at
// column 0 of the last row, that row is blank, and the cursor is hidden again.
void screenSyncCursor();
// Shows the row in progress and gives the console back with its cursor at
// the module's position; safe to call on every exit path, more than once.
void screenRestoreCursor();

// The frame of four rows that a program starts with, its version in the
// second; the cursor then stands at the start of row 5.
void showProgramBanner(std::string_view version);
