// The text console of the mail processor and the maintenance program. Output
// goes into a shadow copy of the screen, 80 cells a row; whole rows reach the
// console when they are finished, left or scrolled. When standard output is
// not a terminal, finished rows are written as plain lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int SCREEN_COLUMNS = 80;

// Where finished rows go: the terminal, plain lines, or a test's recorder.
class ScreenSink {
public:
    virtual ~ScreenSink() = default;
    // One whole row of 80 characters in one attribute.
    virtual void showLine(int row, std::string_view text, std::uint8_t attribute) = 0;
    virtual void scrollUp() = 0;
    virtual void clear() = 0;
    virtual void hideCursor() = 0;
    virtual void restoreCursor(int column, int row) = 0;
};

// Installs a sink (nullptr: the one that suits standard output). The sink
// stays owned by the caller.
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
void screenSyncCursor();
void screenRestoreCursor();
