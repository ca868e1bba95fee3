// The key help on the bottom row of the editors: key names in one colour,
// what they do in another.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "setup/ui/console.h"

struct KeyHelp {
    std::string_view text;
    int column;
    bool keyName;  // else the key's meaning
    bool dimmed = false;  // a key that does nothing now
};

// Clears row 24 and writes the pieces at their columns.
void drawKeyLine(std::initializer_list<KeyHelp> pieces);

// Row 24 as it was when made, put back when it ends: for a window that shows
// its own key line over a screen that has one.
class KeptKeyLine {
public:
    KeptKeyLine();
    ~KeptKeyLine();
    KeptKeyLine(const KeptKeyLine&) = delete;
    KeptKeyLine& operator=(const KeptKeyLine&) = delete;

private:
    std::array<std::uint8_t, SCREEN_COLS * 2> cells_;
};

// " n/count " on row 21 of an editor's form, n counting from 1 and as wide
// as the count needs up to three digits, its last character at `lastColumn`.
void drawRecordCounter(int current, int count, int lastColumn);
