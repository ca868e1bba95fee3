/*
 * Moves a highlighted line through a list that may be longer than its window. After a move or a
 * new count, keepBarInView shifts top just far enough to show current again. Nothing here draws on
 * its own: the caller changes the bar first and then calls drawListRows.
 */
#include "setup/list_bar.h"

#include <algorithm>

#include "setup/ui/window.h"

namespace {

constexpr int BAR_FOREGROUND = 14;
constexpr int BAR_BACKGROUND = 0;
constexpr int ROW_FOREGROUND = 1;
constexpr int ROW_BACKGROUND = 3;

void keepBarInView(ListBar& bar) {
    if (bar.current < bar.top) bar.top = bar.current;
    if (bar.current >= bar.top + bar.rows) bar.top = bar.current - bar.rows + 1;
}

void toLast(ListBar& bar) {
    bar.current = bar.count - 1;
    bar.top = std::max(0, bar.count - bar.rows);
}

}  // namespace

ListBar listBarAt(int count, int start, int rows, int above) {
    ListBar bar{count, std::clamp(start, 0, std::max(0, count - 1)), 0, rows};
    bar.top = std::max(0, bar.current - above);
    // With 50 entries, start 48, 10 rows and 5 above, top would be 43 and leave three blank rows;
    // it is held at 40.
    if (count >= rows) bar.top = std::min(bar.top, count - rows);
    return bar;
}

void fitListBar(ListBar& bar, int count) {
    bar.count = count;
    bar.current = std::clamp(bar.current, 0, std::max(0, count - 1));
    bar.top = std::clamp(bar.top, 0, std::max(0, count - bar.rows));
    keepBarInView(bar);
}

bool moveListBar(ListBar& bar, Key key) {
    const int page = bar.rows - 1;
    switch (key) {
    case KEY_UP: case KEY_DOWN: case KEY_PGUP: case KEY_PGDN: case KEY_HOME: case KEY_CTRL_PGUP: case KEY_END:
    case KEY_CTRL_PGDN: break;
    default: return false;
    }
    // The key still counts as handled. Going on would set current to -1, since Down and End both
    // work from count - 1.
    if (bar.count == 0) return true;
    switch (key) {
    case KEY_UP: bar.current = std::max(0, bar.current - 1); break;
    case KEY_DOWN: bar.current = std::min(bar.count - 1, bar.current + 1); break;
    case KEY_PGUP:
        if (bar.top >= page) {
            bar.top -= page;
            bar.current -= page;
        } else {
            bar.top = bar.current = 0;
        }
        break;
    case KEY_PGDN:
        if (bar.count - bar.top >= 2 * page) {
            bar.top += page;
            // With 30 entries, 10 rows, top 12 and current 21, top becomes 21 and current would be
            // 30, one past the last entry, so it is held at 29.
            bar.current = std::min(bar.count - 1, bar.current + page);
        } else {
            toLast(bar);
        }
        break;
    case KEY_HOME: case KEY_CTRL_PGUP: bar.top = bar.current = 0; break;
    case KEY_END: case KEY_CTRL_PGDN: toLast(bar); break;
    }
    keepBarInView(bar);
    return true;
}

void drawListRows(const ListBar& bar, int x, int y, int width, const std::function<std::string(int)>& textOf) {
    for (int row = 0; row < bar.rows; ++row) {
        const int index = bar.top + row;
        const bool current = index == bar.current;
        putTextPadded(index < bar.count ? textOf(index).substr(0, width) : "", ' ', width, x, y + row,
                      current ? BAR_FOREGROUND : ROW_FOREGROUND, current ? BAR_BACKGROUND : ROW_BACKGROUND,
                      current ? 0x70 : 7);
    }
}
