// The key help on the bottom row of the editors: key names in one colour,
// what they do in another.
#pragma once

#include <string_view>

struct KeyHelp {
    std::string_view text;
    int column;
    bool keyName;  // else the key's meaning
};

// Clears row 24 and writes the pieces at their columns.
void drawKeyLine(std::initializer_list<KeyHelp> pieces);
