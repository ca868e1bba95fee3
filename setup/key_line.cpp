/*
 * Paints the key help into the last row of the text screen and a record counter into row 21. It
 * also lets a window borrow the key row: KeptKeyLine copies the row's cells out when made and back
 * when destroyed, so it must be made before drawKeyLine overwrites them.
 */
#include "setup/key_line.h"

#include <cstdio>
#include <cstring>

#include "setup/ui/console.h"
#include "setup/ui/window.h"

namespace {
constexpr int KEY_LINE_ROW = SCREEN_ROWS - 1;
constexpr int BLACK = 0;
constexpr int KEY_NAME_COLOUR = 14;
constexpr int MEANING_COLOUR = 13;
constexpr int DIMMED_KEY_NAME_COLOUR = 6;
constexpr int DIMMED_MEANING_COLOUR = 5;
constexpr int COUNTER_ROW = 21;

std::uint8_t* keyLineCells() { return screenBuffer + KEY_LINE_ROW * SCREEN_COLS * 2; }

int pieceColour(const KeyHelp& piece) {
    if (piece.dimmed) return piece.keyName ? DIMMED_KEY_NAME_COLOUR : DIMMED_MEANING_COLOUR;
    return piece.keyName ? KEY_NAME_COLOUR : MEANING_COLOUR;
}
}  // namespace

void drawKeyLine(std::initializer_list<KeyHelp> pieces) {
    fillScreenRect(' ', 0, KEY_LINE_ROW, SCREEN_COLS - 1, KEY_LINE_ROW, MEANING_COLOUR, BLACK, 7);
    for (const KeyHelp& piece : pieces)
        putString(piece.text, piece.column, KEY_LINE_ROW, pieceColour(piece), BLACK,
                  piece.keyName && !piece.dimmed ? 15 : 7);
}

KeptKeyLine::KeptKeyLine() { std::memcpy(cells_.data(), keyLineCells(), cells_.size()); }

KeptKeyLine::~KeptKeyLine() { std::memcpy(keyLineCells(), cells_.data(), cells_.size()); }

void drawRecordCounter(int current, int count, int lastColumn) {
    const int width = count < 10 ? 1 : count < 100 ? 2 : 3;
    char text[24];
    std::snprintf(text, sizeof text, " %*d/%d ", width, current + 1, count);
    // Counts back from the right edge: index 4 of 12 gives "  5/12 ", 7 characters, which with
    // lastColumn 70 start at column 64.
    putString(text, lastColumn + 1 - static_cast<int>(std::strlen(text)), COUNTER_ROW, 14, 7, 15);
}
