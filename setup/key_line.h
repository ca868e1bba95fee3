// The key help on the bottom row of the editors: key names in one colour,
// what they do in another.
#pragma once

#include <string_view>

struct KeyHelp {
    std::string_view text;
    int column;
    bool keyName;  // else the key's meaning
    bool dimmed = false;  // a key that does nothing now
};

// Clears row 24 and writes the pieces at their columns.
void drawKeyLine(std::initializer_list<KeyHelp> pieces);

// " n/count " on row 21 of an editor's form, n counting from 1 and as wide
// as the count needs up to three digits, its last character at `lastColumn`.
void drawRecordCounter(int current, int count, int lastColumn);
