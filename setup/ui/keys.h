// Key codes of the configuration program: a plain character as its code page
// 437 code (1-255), an extended key as its PC keyboard scan code times 256.
// Terminals send escape sequences instead; the key decoder turns them into
// these codes, so that everything above it works with one set of keys.
#pragma once

#include <cstdint>

using Key = std::uint16_t;

constexpr Key KEY_BACKSPACE = 8;
constexpr Key KEY_TAB = 9;
constexpr Key KEY_ENTER = 13;
constexpr Key KEY_ESC = 27;
constexpr Key KEY_CTRL_F = 6;
constexpr Key KEY_CTRL_Y = 25;

constexpr Key KEY_SHIFT_TAB = 0x0F00;
constexpr Key KEY_F1 = 0x3B00;
constexpr Key KEY_F2 = 0x3C00;
constexpr Key KEY_F3 = 0x3D00;
constexpr Key KEY_F4 = 0x3E00;
constexpr Key KEY_F5 = 0x3F00;
constexpr Key KEY_F6 = 0x4000;
constexpr Key KEY_F7 = 0x4100;
constexpr Key KEY_F8 = 0x4200;
constexpr Key KEY_F9 = 0x4300;
constexpr Key KEY_F10 = 0x4400;
constexpr Key KEY_F11 = 0x8500;
constexpr Key KEY_F12 = 0x8600;
constexpr Key KEY_HOME = 0x4700;
constexpr Key KEY_UP = 0x4800;
constexpr Key KEY_PGUP = 0x4900;
constexpr Key KEY_LEFT = 0x4B00;
constexpr Key KEY_RIGHT = 0x4D00;
constexpr Key KEY_END = 0x4F00;
constexpr Key KEY_DOWN = 0x5000;
constexpr Key KEY_PGDN = 0x5100;
constexpr Key KEY_INS = 0x5200;
constexpr Key KEY_DEL = 0x5300;
constexpr Key KEY_CTRL_LEFT = 0x7300;
constexpr Key KEY_CTRL_RIGHT = 0x7400;
constexpr Key KEY_CTRL_END = 0x7500;
constexpr Key KEY_CTRL_PGDN = 0x7600;
constexpr Key KEY_CTRL_HOME = 0x7700;
constexpr Key KEY_CTRL_PGUP = 0x8400;

// Alt with a letter (either case); 0 for anything that is not a letter.
Key altKey(char letter);
constexpr Key KEY_ALT_A = 0x1E00;
constexpr Key KEY_ALT_B = 0x3000;
constexpr Key KEY_ALT_F = 0x2100;
constexpr Key KEY_ALT_O = 0x1800;
constexpr Key KEY_ALT_T = 0x1400;
constexpr Key KEY_ALT_U = 0x1600;
constexpr Key KEY_ALT_Z = 0x2C00;

constexpr bool isExtendedKey(Key key) { return (key & 0xFF) == 0; }
