// Between the screen buffer and the console: taking the console over,
// waiting for a key with the clock running in the title window (and the
// command shell on Alt-Z), and giving the console back.
#pragma once

#include <string>

#include "setup/ui/console.h"
#include "setup/ui/keys.h"

// The console the screen is shown on; tests install a scripted one before
// initScreen. nullptr: the terminal, taken by initScreen.
void setConsole(Console* console);
Console& console();

// Why the console cannot be used, found without taking it or writing
// anything; empty when it can (a scripted console always can).
std::string screenRefusal();
// Takes the console over: a blank buffer, the cursor hidden. The mode is
// not looked at. Returns the reason when the terminal cannot be used (no
// terminal, smaller than 80x25), else an empty text.
std::string initScreen(int mode);
// Shows the buffer and waits for a key, keeping the clock in row 1,
// columns 72-77, current. Alt-Z runs the user's shell (COMSPEC, else SHELL,
// else /bin/sh) with the console handed over, then goes on waiting.
Key readKey();
// Runs at each wait for a key, before the screen is shown; nullptr for none.
void setKeyWaitHook(void (*hook)());
// The clock's country format.
extern char clockSeparator;
extern bool clock12Hour;
// Gives the console back: the clock blanked, rows 4 to 24 cleared (the whole
// screen on a console that is not 80 x 25), the cursor at column 0 of `row`
// (of row 0 on a console that is not 80 x 25).
void restoreScreen(int row);
// Shows the buffer with the cursor where the field editor put it.
void showScreen();
void setScreenCursor(int x, int y, Cursor shape);
