/*
 * Paints text, boxes and windows as character and attribute pairs into one memory buffer, without
 * reaching the console. Text and fills go through putCell, which clips each cell and picks its
 * attribute; shadows and frame recolouring change only attributes. openWindow dims the frame
 * below, saves the block it will cover on a stack, then draws. closeWindow puts that block back
 * and lights the frame beneath, so windows must close in reverse order of opening. Window drawing
 * takes its colours from the shared colourSet, which must therefore be set beforehand.
 */
#include "setup/ui/window.h"

#include <cstring>
#include <vector>

std::uint8_t screenBuffer[SCREEN_BYTES];
bool colourMode = true;

// Values stand in the field order of ColourSet. The last, 0x19, is box style 1 with
// STYLE_TITLE_RIGHT (0x08) and STYLE_SHADOW (0x10).
const ColourSet NAMED_COLOUR_SETS[3] = {
    {2, 14, 10, 15, 14, 11, 14, 7, 7, 1, 14, 1, 14, 0, 15, 15, 0x19},
    {7, 15, 8, 0, 4, 15, 14, 7, 1, 11, 14, 1, 14, 0, 0, 15, 0x19},
    {3, 11, 8, 1, 4, 15, 14, 7, 1, 15, 14, 1, 14, 0, 0, 15, 0x19},
};
ColourSet colourSet = NAMED_COLOUR_SETS[0];

namespace {

// The box characters of a style: horizontal, vertical, top left, top right,
// bottom left, bottom right.
const std::uint8_t BOX[4][6] = {
    {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9},
    {0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE},
    {0xC4, 0xBA, 0xD6, 0xB7, 0xD3, 0xBD},
    {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC},
};

// An open window: its extent with the shadow, the frame colours it opened
// with, and what it covers.
struct WindowEntry {
    int x1, y1, x2, y2;
    std::uint8_t inactiveFrame, background;
    // Character and attribute pairs, row by row over the whole extent, including places for cells
    // off the screen.
    std::vector<std::uint8_t> saved;
};

// The last entry is the topmost window, the one whose frame is shown as active.
std::vector<WindowEntry> windows;
ColourSet colourSetBackup = colourSet;
constexpr std::uint8_t SHADOW_ATTRIBUTE = 8;

bool onScreen(int x, int y) { return x >= 0 && x < SCREEN_COLS && y >= 0 && y < SCREEN_ROWS; }

int cellOffset(int x, int y) { return (y * SCREEN_COLS + x) * 2; }

// Recolours the frame of a window: the box characters of its top and bottom
// rows (title letters keep their colours) and its side columns.
void recolourFrame(const WindowEntry& window, std::uint8_t attribute) {
    // The stored extent includes the shadow, two columns and one row, so the frame's own right and
    // bottom edges lie that far inside it.
    const int right = window.x2 - 2, bottom = window.y2 - 1;
    for (int x = window.x1; x <= right; ++x)
        for (int y : {window.y1, bottom})
            if (onScreen(x, y) && charAt(x, y) >= 0x80) setAttributeAt(x, y, attribute);
    for (int y = window.y1; y <= bottom; ++y)
        for (int x : {window.x1, right}) setAttributeAt(x, y, attribute);
}

// Saves the covered cells, or puts them back. Both directions must walk the extent in the same
// order.
void copyBlock(WindowEntry& window, bool save) {
    std::size_t at = 0;
    for (int y = window.y1; y <= window.y2; ++y)
        for (int x = window.x1; x <= window.x2; ++x, at += 2) {
            // The loop header still advances `at` for a skipped cell, so a window partly off the
            // screen keeps each saved pair at its own place.
            if (!onScreen(x, y)) continue;
            if (save) std::memcpy(&window.saved[at], &screenBuffer[cellOffset(x, y)], 2);
            else std::memcpy(&screenBuffer[cellOffset(x, y)], &window.saved[at], 2);
        }
}

void drawFrame(int x1, int y1, int x2, int y2) {
    const std::uint8_t* box = BOX[colourSet.style & STYLE_BOX_MASK];
    const int fg = colourSet.activeFrame, bg = colourSet.windowBackground;
    const std::uint8_t mono = colourSet.monochrome;
    for (int x = x1 + 1; x < x2; ++x) {
        putCell(box[0], x, y1, fg, bg, mono);
        putCell(box[0], x, y2, fg, bg, mono);
    }
    for (int y = y1 + 1; y < y2; ++y) {
        putCell(box[1], x1, y, fg, bg, mono);
        putCell(box[1], x2, y, fg, bg, mono);
    }
    putCell(box[2], x1, y1, fg, bg, mono);
    putCell(box[3], x2, y1, fg, bg, mono);
    putCell(box[4], x1, y2, fg, bg, mono);
    putCell(box[5], x2, y2, fg, bg, mono);
}

void drawTitle(std::string_view title, int x1, int y1, int x2) {
    if (title.empty()) return;
    const int length = static_cast<int>(title.size());
    // Centred: with x1 = 10, x2 = 30 and 6 letters, x is 10 + (20 - 6) / 2 = 17. If both title
    // bits are set, right wins.
    int x = x1 + (x2 - x1 - length) / 2;
    if (colourSet.style & STYLE_TITLE_RIGHT) x = x2 - length;
    else if (colourSet.style & STYLE_TITLE_LEFT) x = x1 + 1;
    putString(title, x, y1, colourSet.titleForeground, colourSet.titleBackground, colourSet.monochrome);
}

// Only attributes change, so the covered text still shows through. The shadow starts one row down
// and two columns in, and reaches two columns right of the frame and one row below it.
void drawShadow(int x1, int y1, int x2, int y2) {
    for (int y = y1 + 1; y <= y2 + 1; ++y)
        for (int x = x2 + 1; x <= x2 + 2; ++x) setAttributeAt(x, y, SHADOW_ATTRIBUTE);
    for (int x = x1 + 2; x <= x2 + 2; ++x) setAttributeAt(x, y2 + 1, SHADOW_ATTRIBUTE);
}

}  // namespace

std::uint8_t cellAttribute(int fg, int bg, std::uint8_t mono) {
    // For example, foreground 14 on background 1 gives 1 * 16 + 14 = 30. Only the foreground is
    // masked, so a background above 7 sets the attribute's top bit.
    return colourMode ? static_cast<std::uint8_t>(bg * 16 + (fg & 15)) : mono;
}

void putCell(std::uint8_t ch, int x, int y, int fg, int bg, std::uint8_t mono) {
    // The clipping of the text, fill and frame routines rests on this test; they pass coordinates
    // on unchecked.
    if (!onScreen(x, y)) return;
    screenBuffer[cellOffset(x, y)] = ch;
    screenBuffer[cellOffset(x, y) + 1] = cellAttribute(fg, bg, mono);
}

void putString(std::string_view text, int x, int y, int fg, int bg, std::uint8_t mono) {
    for (char c : text) putCell(static_cast<std::uint8_t>(c), x++, y, fg, bg, mono);
}

void putTextPadded(std::string_view text, std::uint8_t fill, int width, int x, int y, int fg, int bg,
                   std::uint8_t mono) {
    putString(text, x, y, fg, bg, mono);
    for (int i = static_cast<int>(text.size()); i < width; ++i) putCell(fill, x + i, y, fg, bg, mono);
}

void showHelpLine(std::string_view text) {
    // Padding to the full row wipes what is left of a longer earlier help text.
    putTextPadded(text, ' ', SCREEN_COLS, 0, SCREEN_ROWS - 1, colourSet.helpForeground, colourSet.helpBackground, 7);
}

void fillScreenRect(std::uint8_t ch, int x1, int y1, int x2, int y2, int fg, int bg, std::uint8_t mono) {
    if (x2 - x1 + 1 > SCREEN_COLS) return;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) putCell(ch, x, y, fg, bg, mono);
}

void setAttributeAt(int x, int y, std::uint8_t attribute) {
    if (onScreen(x, y)) screenBuffer[cellOffset(x, y) + 1] = attribute;
}

// Off the screen the answer is 0, which a caller cannot tell from a cell that holds 0.
std::uint8_t charAt(int x, int y) { return onScreen(x, y) ? screenBuffer[cellOffset(x, y)] : 0; }

std::uint8_t attributeAt(int x, int y) { return onScreen(x, y) ? screenBuffer[cellOffset(x, y) + 1] : 0; }

int openWindow(std::string_view title, int x1, int y1, int x2, int y2) {
    if (openWindowCount() >= WINDOW_STACK_SIZE) return 1;
    if (!windows.empty()) {
        const WindowEntry& below = windows.back();
        // This must come before copyBlock: the saved block then holds the lower frame in its
        // inactive colours, and closeWindow recolours it after restoring. The colours are those
        // the lower window was opened with, as colourSet may have changed since.
        recolourFrame(below, cellAttribute(below.inactiveFrame, below.background, 7));
    }
    // Without saving, no entry is pushed: the window is not counted, and closeWindow acts on the
    // entry below it.
    if (!(colourSet.style & STYLE_NO_SAVE)) {
        WindowEntry entry{x1, y1, x2 + 2, y2 + 1, colourSet.inactiveFrame, colourSet.windowBackground, {}};
        // Sized for frame and shadow: a window from (10, 5) to (19, 9) takes 12 columns * 6 rows *
        // 2 bytes = 144.
        entry.saved.resize(static_cast<std::size_t>((x2 - x1 + 3) * (y2 - y1 + 2) * 2));
        copyBlock(entry, true);
        windows.push_back(std::move(entry));
    }
    fillScreenRect(' ', x1 + 1, y1 + 1, x2 - 1, y2 - 1, colourSet.editForeground, colourSet.windowBackground,
                   colourSet.monochrome);
    drawFrame(x1, y1, x2, y2);
    // The title overwrites part of the top edge, so it follows the frame.
    drawTitle(title, x1, y1, x2);
    if ((colourSet.style & STYLE_SHADOW) && colourMode) drawShadow(x1, y1, x2, y2);
    return 0;
}

void closeWindow() {
    if (windows.empty()) return;
    copyBlock(windows.back(), false);
    windows.pop_back();
    // The active colours come from the current colourSet, not from the entry, so a caller that
    // changed the set should restore it before closing.
    if (!windows.empty())
        recolourFrame(windows.back(), cellAttribute(colourSet.activeFrame, colourSet.windowBackground, 15));
}

int openWindowCount() { return static_cast<int>(windows.size()); }

// There is one backup, not a stack: a second save replaces the first.
void saveColourSet() { colourSetBackup = colourSet; }

void restoreColourSet() { colourSet = colourSetBackup; }

void resetScreen() {
    // The entries are dropped without restoring what they cover, since the whole buffer is blanked
    // next.
    windows.clear();
    for (int at = 0; at < SCREEN_BYTES; at += 2) {
        screenBuffer[at] = ' ';
        screenBuffer[at + 1] = 7;
    }
    colourMode = true;
    colourSet = NAMED_COLOUR_SETS[0];
    colourSetBackup = colourSet;
}
