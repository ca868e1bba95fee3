/*
 * Printed text lands in one file-wide Screen object, which holds a character and an attribute for
 * each cell plus the cursor, and rows travel from there to a ScreenSink. Showing a row draws it as
 * it stands now, while finishing it tells the sink that the cursor is done with it; a row is shown
 * before it is finished. A terminal sink acts on the first step and the plain-line sink on the
 * second, so both are needed whenever the cursor leaves a written row. A newly installed sink
 * needs screenInit before output, because the arrays are sized from its row count.
 */
#include "shared/screen.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal.h"
#include "shared/services.h"

namespace {

// The real console: rows drawn at their place with escape sequences.
class TerminalSink : public ScreenSink {
public:
    int rows() override { return platform::terminalRows(); }
    void showLine(int row, std::string_view text, std::uint8_t attribute) override {
        platform::terminalWriteAt(0, row, text, attribute);
    }
    void rowFinished(int, std::string_view) override {}
    void scrollUp() override { platform::terminalScrollUp(); }
    void clear() override { platform::terminalClear(); }
    // The platform brings the cursor back whatever way the process ends.
    void hideCursor() override { platform::terminalShowCursor(false); }
    void restoreCursor(int column, int row) override {
        platform::terminalMoveCursor(column, row);
        platform::restoreTerminal();
    }
};

// The defaults make printing work before screenInit, on 25 rows. Both cell arrays hold rows * 80
// entries, and between calls the column stays within 0 to 79 and the row within 0 to rows - 1; the
// unchecked cell arithmetic relies on this.
struct Screen {
    ScreenSink* installed = nullptr;
    int rows = 25;
    // Character and attribute of each cell, row after row.
    std::string chars = std::string(25 * SCREEN_COLUMNS, ' ');
    std::vector<std::uint8_t> attributes = std::vector<std::uint8_t>(25 * SCREEN_COLUMNS, 7);
    int column = 0;
    int row = 0;
    std::uint8_t attribute = 7;
    bool colour = false;
    // Text was written into the cursor row since it was last finished.
    bool rowDirty = false;
};

Screen screen;

// An installed sink wins. Otherwise the choice between terminal and plain lines is made on first
// use and kept for the rest of the process.
ScreenSink& sink() {
    if (screen.installed) return *screen.installed;
    static TerminalSink terminal;
    static PlainLineSink plain;
    static ScreenSink& standard = platform::outputIsTerminal() ? static_cast<ScreenSink&>(terminal) : plain;
    return standard;
}

// With row equal to screen.rows and column 0 this gives the total cell count, which screenInit
// uses as the array size.
std::size_t cellAt(int column, int row) { return static_cast<std::size_t>(row) * SCREEN_COLUMNS + column; }

std::string_view rowText(int row) { return std::string_view(screen.chars).substr(cellAt(0, row), SCREEN_COLUMNS); }

// Blanks count cells from the one given on, in the current attribute.
void blankCells(std::size_t first, std::size_t count) {
    std::fill_n(screen.chars.begin() + first, count, ' ');
    std::fill_n(screen.attributes.begin() + first, count, screen.attribute);
}

// The cursor row, already shown, is done with.
void finishShownRow() {
    sink().rowFinished(screen.row, rowText(screen.row));
    screen.rowDirty = false;
}

}  // namespace

PlainLineSink::PlainLineSink(Writer writer)
    : writer_(writer ? std::move(writer) : Writer(platform::writeOutput)) {}

int PlainLineSink::rows() { return 25; }
void PlainLineSink::showLine(int, std::string_view, std::uint8_t) {}
bool PlainLineSink::showsRowsInProgress() { return false; }

void PlainLineSink::rowFinished(int, std::string_view text) {
    // An all-blank row still yields a line, an empty one, so vertical spacing survives in plain
    // output.
    std::size_t last = text.find_last_not_of(' ');
    std::string line = platform::consoleText(text.substr(0, last == std::string_view::npos ? 0 : last + 1));
    line += '\n';
    writer_(line);
}

void PlainLineSink::scrollUp() {}
void PlainLineSink::clear() {}
void PlainLineSink::hideCursor() {}
void PlainLineSink::restoreCursor(int, int) {}

void screenSetSink(ScreenSink* sink) { screen.installed = sink; }

void screenInit() {
    screen.colour = true;
    // At least one row keeps rows - 1 a valid index for the scrolling and clamping code.
    screen.rows = std::max(1, sink().rows());
    screen.chars.assign(cellAt(0, screen.rows), ' ');
    screen.attributes.assign(cellAt(0, screen.rows), screen.attribute);
    sink().hideCursor();
    screen.column = 0;
    screen.row = 0;
    screen.rowDirty = false;
}

void screenSetColor(int foreground, int background, std::uint8_t monoAttribute) {
    // The foreground takes the low four bits and the background the high four: 14 on 4 gives 14 +
    // 64 = 78. Until screenInit has run, the mono attribute is used instead.
    screen.attribute = screen.colour ? static_cast<std::uint8_t>((foreground & 15) | ((background & 15) << 4))
                                     : monoAttribute;
}

// Text goes into the cursor row a run at a time: up to a newline or the end of the row.
void screenPrint(std::string_view text) {
    while (!text.empty()) {
        if (text.front() == '\n') {
            screenNewLine();
            text.remove_prefix(1);
            continue;
        }
        // The run is never empty, since the first character is no newline and the column is below
        // 80, so the loop always advances. At column 78, "abcd" is split into "ab" and, on the
        // next row, "cd".
        const std::size_t run = std::min({text.find('\n'), text.size(), std::size_t(SCREEN_COLUMNS - screen.column)});
        const std::size_t cell = cellAt(screen.column, screen.row);
        std::copy_n(text.begin(), run, screen.chars.begin() + cell);
        std::fill_n(screen.attributes.begin() + cell, run, screen.attribute);
        screen.rowDirty = true;
        screen.column += static_cast<int>(run);
        text.remove_prefix(run);
        // The wrap comes as soon as column 79 is filled, so 80 characters followed by a newline
        // also produce a blank row.
        if (screen.column == SCREEN_COLUMNS) screenNewLine();
    }
}

void screenPutChar(char ch) { screenPrint(std::string_view(&ch, 1)); }

void screenPrintNumber(long value) { screenPrint(std::to_string(value)); }

// The row is finished even when nothing was written into it, which lets blank lines through. This
// has to precede the scroll, which moves the row's text to another index.
void screenNewLine() {
    screenShowCurrentLine();
    finishShownRow();
    screen.column = 0;
    if (screen.row == screen.rows - 1) {
        screenScrollUp();
    } else {
        ++screen.row;
        yieldTimeSlice(0);
    }
}

void screenClearToEol() {
    blankCells(cellAt(screen.column, screen.row), SCREEN_COLUMNS - screen.column);
    screen.rowDirty = true;
    screenShowCurrentLine();
}

void screenPrintClearEol(std::string_view text) {
    screenPrint(text);
    screenClearToEol();
}

int screenColumn() { return screen.column; }
int screenRow() { return screen.row; }

void screenSetColumn(int column) {
    screen.column = std::clamp(column, 0, SCREEN_COLUMNS - 1);
    yieldTimeSlice(0);
}

namespace {
constexpr int PERCENT_COLUMN = 39;
}

void screenShowPercent(std::uint64_t done, std::uint64_t total) {
    // A done value above total counts as 100%, and 1 of 3 gives 33. The padding below keeps the
    // figure three digits wide, so a new one fully covers the last.
    const unsigned percent = total == 0 ? 100 : static_cast<unsigned>(std::min<std::uint64_t>(done, total) * 100 / total);
    screenSetColumn(PERCENT_COLUMN);
    screenPrint((percent < 10 ? "  " : percent < 100 ? " " : "") + std::to_string(percent) + "%");
}

void screenFinishPercent() {
    screenShowPercent(1, 1);
    screenNewLine();
}

void screenGotoXY(int column, int row) {
    screenShowCurrentLine();
    row = std::clamp(row, 0, screen.rows - 1);
    // Moving within the same row leaves it unfinished, so a plain-line sink does not get it twice.
    if (row != screen.row && screen.rowDirty) finishShownRow();
    screen.column = std::clamp(column, 0, SCREEN_COLUMNS - 1);
    screen.row = row;
}

void screenScrollUp() {
    std::move(screen.chars.begin() + SCREEN_COLUMNS, screen.chars.end(), screen.chars.begin());
    std::move(screen.attributes.begin() + SCREEN_COLUMNS, screen.attributes.end(), screen.attributes.begin());
    // The vacated row takes the current attribute and is shown after the sink has scrolled. The
    // cursor stays where it is.
    blankCells(cellAt(0, screen.rows - 1), SCREEN_COLUMNS);
    sink().scrollUp();
    screenShowLine(screen.rows - 1);
    yieldTimeSlice(0);
}

// A row in progress is dropped without being finished, and the cursor keeps its position.
void screenClear() {
    blankCells(0, screen.chars.size());
    screen.rowDirty = false;
    sink().clear();
    yieldTimeSlice(0);
}

void screenShowLine(int row) {
    if (row < 0 || row >= screen.rows || !sink().showsRowsInProgress()) return;
    // The attribute of the row's first cell is used for the whole row, whatever the cells further
    // right hold.
    sink().showLine(row, rowText(row), screen.attributes[cellAt(0, row)]);
}

void screenShowCurrentLine() { screenShowLine(screen.row); }

void screenSyncCursor() {
    screen.column = 0;
    screen.row = screen.rows - 1;
    blankCells(cellAt(0, screen.row), SCREEN_COLUMNS);
    screen.rowDirty = false;
    sink().hideCursor();
}

void screenRestoreCursor() {
    // Finishing clears the dirty flag, so a second call does not write the row again.
    if (screen.rowDirty) {
        screenShowCurrentLine();
        finishShownRow();
    }
    sink().restoreCursor(screen.column, screen.row);
}

// Each row is written once from left to right, so that output that is no
// terminal gets the frame as four plain lines.
void showProgramBanner(std::string_view version) {
    const std::string rule(77, '\xCD');
    const std::string blanks(77, ' ');
    constexpr std::size_t VERSION_COLUMN = 3;
    screenSetColor(14, 4, 7);
    screenPrint("\xD5" + rule + "\xB8\n");
    screenPrint("\xB3" + blanks.substr(0, VERSION_COLUMN - 1));
    screenSetColor(15, 4, 7);
    screenPrint(version);
    screenSetColor(14, 4, 7);
    // The version may have at most 75 characters; a longer one makes substr throw. With 10
    // characters, 65 blanks follow and the right border lands in column 78.
    screenPrint(blanks.substr(VERSION_COLUMN - 1 + version.size()) + "\xB3\n");
    screenPrint("\xB3" + blanks + "\xB3\n");
    screenPrint("\xD4" + rule + "\xBE");
    // The last frame row was printed without a newline; this jump finishes it and skips row 4
    // without writing it.
    screenGotoXY(0, 5);
    screenSetColor(7, 0, 7);
}
