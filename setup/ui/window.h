// The configuration program's drawing layer: one 80 x 25 buffer of cells that
// every screen is painted into (shown only when the program waits for a
// key), the colours of every drawing routine, and the stack of overlapping
// framed windows with their saved backgrounds, titles and shadows.
// Drawing is clipped to the buffer.
#pragma once

#include <cstdint>
#include <string_view>

#include "setup/ui/console.h"

// Row r, column c is cell r * 80 + c: its character at byte 2 * cell, its
// attribute after it.
extern std::uint8_t screenBuffer[SCREEN_BYTES];
// Colour attributes (background * 16 + foreground) when set, else the
// monochrome attributes that every drawing call also gives.
extern bool colourMode;

// The colours of the toolkit, with the box style and window options.
struct ColourSet {
    std::uint8_t windowBackground;
    std::uint8_t activeFrame;
    std::uint8_t inactiveFrame;
    std::uint8_t label;
    std::uint8_t hotLetter;
    std::uint8_t value;
    std::uint8_t titleForeground;
    std::uint8_t titleBackground;
    std::uint8_t barBackground;
    std::uint8_t barForeground;
    std::uint8_t editForeground;
    std::uint8_t editBackground;
    std::uint8_t helpForeground;
    std::uint8_t helpBackground;
    std::uint8_t messageText;
    std::uint8_t monochrome;  // frames, titles and window fills
    std::uint8_t style;       // STYLE_ bits and the box style 0-3
};
static_assert(sizeof(ColourSet) == 17);
extern ColourSet colourSet;

constexpr std::uint8_t STYLE_BOX_MASK = 0x03;
constexpr std::uint8_t STYLE_TITLE_LEFT = 0x04;
constexpr std::uint8_t STYLE_TITLE_RIGHT = 0x08;
constexpr std::uint8_t STYLE_SHADOW = 0x10;
constexpr std::uint8_t STYLE_NO_SAVE = 0x20;

// The three colour sets the configuration chooses from ("Summer", "Winter",
// "Marine").
extern const ColourSet NAMED_COLOUR_SETS[3];

constexpr int WINDOW_STACK_SIZE = 100;

// The attribute of a drawing call: the colours, or the monochrome attribute.
std::uint8_t cellAttribute(int fg, int bg, std::uint8_t mono);

void putCell(std::uint8_t ch, int x, int y, int fg, int bg, std::uint8_t mono);
void putString(std::string_view text, int x, int y, int fg, int bg, std::uint8_t mono);
// The text, then `fill` up to `width` cells; a longer text is written whole.
void putTextPadded(std::string_view text, std::uint8_t fill, int width, int x, int y, int fg, int bg,
                   std::uint8_t mono);
// The help line: the text on the bottom row, across the screen, in the help
// colours.
void showHelpLine(std::string_view text);
// Nothing when a row would be wider than the screen.
void fillScreenRect(std::uint8_t ch, int x1, int y1, int x2, int y2, int fg, int bg, std::uint8_t mono);
void setAttributeAt(int x, int y, std::uint8_t attribute);
std::uint8_t charAt(int x, int y);
std::uint8_t attributeAt(int x, int y);

// 0 when the window is open, 1 when it is not (the stack is full).
int openWindow(std::string_view title, int x1, int y1, int x2, int y2);
void closeWindow();
int openWindowCount();

void saveColourSet();
void restoreColourSet();

// A blank buffer, no windows, colour mode and the first named colour set.
void resetScreen();
