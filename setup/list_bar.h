// The bar of a scrolling list in a window: which entry is current, which is
// shown on the top row, how the movement keys move both, and how the rows
// are drawn (the current entry yellow on black, the others blue on cyan).
#pragma once

#include <functional>
#include <string>

#include "setup/ui/keys.h"

struct ListBar {
    int count = 0;
    int current = 0;
    int top = 0;
    int rows = 1;  // shown at a time; a page moves one less
};

// The bar on `start` with it about the middle of the window.
ListBar listBarAt(int count, int start, int rows, int above);
// The list now has `count` entries: the bar stays on the entry it is on
// (the last one when the list got shorter) and in view.
void fitListBar(ListBar& bar, int count);
// Up, Down, PgUp, PgDn, Home, Ctrl-PgUp, End and Ctrl-PgDn; false for any
// other key. With an empty list nothing moves.
bool moveListBar(ListBar& bar, Key key);
// The visible rows from (x, y), `width` columns each, blank below the last
// entry.
void drawListRows(const ListBar& bar, int x, int y, int width, const std::function<std::string(int)>& textOf);
