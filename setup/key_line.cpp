#include "setup/key_line.h"

#include "setup/ui/console.h"
#include "setup/ui/window.h"

namespace {
constexpr int KEY_LINE_ROW = SCREEN_ROWS - 1;
constexpr int BLACK = 0;
constexpr int KEY_NAME_COLOUR = 14;
constexpr int MEANING_COLOUR = 13;
}  // namespace

void drawKeyLine(std::initializer_list<KeyHelp> pieces) {
    fillScreenRect(' ', 0, KEY_LINE_ROW, SCREEN_COLS - 1, KEY_LINE_ROW, MEANING_COLOUR, BLACK, 7);
    for (const KeyHelp& piece : pieces)
        putString(piece.text, piece.column, KEY_LINE_ROW, piece.keyName ? KEY_NAME_COLOUR : MEANING_COLOUR, BLACK,
                  piece.keyName ? 15 : 7);
}
