// The console under the configuration program's screen: it shows a whole
// 80 x 25 buffer of cells (a code page 437 character, then its attribute),
// places the cursor and reads keys. The terminal implementation draws on the
// user's terminal; the scripted one plays keys from a list and keeps what
// was shown, for tests.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "setup/ui/key_decoder.h"
#include "setup/ui/keys.h"

constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_BYTES = SCREEN_COLS * SCREEN_ROWS * 2;

enum class Cursor { Hidden, Insert, Overtype };

class Console {
public:
    virtual ~Console() = default;
    // Shows the cells; `colour` says whether the attributes are colours or
    // the monochrome attributes (7 normal, 15 bright, 112 reverse, 135 and
    // 143 blinking, 0 hidden).
    virtual void show(const std::uint8_t* cells, bool colour) = 0;
    virtual void setCursor(int x, int y, Cursor shape) = 0;
    // The next key, waiting at most `timeoutMs` (-1 for ever); 0 when none came.
    virtual Key readKey(int timeoutMs) = 0;
    // Hands the terminal to another program: the terminal as it was found,
    // cleared, with a visible cursor at its top left corner under `line`.
    virtual void suspend(std::string_view line) = 0;
    // Takes it back; the next show repaints every cell.
    virtual void resume() = 0;
    virtual void setTitle(std::string_view title) = 0;
    // Whether the console is exactly the screen's size, 80 x 25.
    virtual bool fitsScreenExactly() = 0;
    // Gives the terminal back for good.
    virtual void close() = 0;
};

// On a terminal made smaller than the screen it shows, instead of the
// screen, that the terminal is too small, and acts on no key, until the
// terminal is large enough again.
class TerminalConsole : public Console {
public:
    // Why the terminal cannot be used (no terminal, one that is too small or
    // cannot show the screen), without taking it; empty when it can.
    static std::string refusal();
    // Takes the terminal; the refusal text when it cannot be used, else empty.
    std::string open();
    void show(const std::uint8_t* cells, bool colour) override;
    void setCursor(int x, int y, Cursor shape) override;
    Key readKey(int timeoutMs) override;
    void suspend(std::string_view line) override;
    void resume() override;
    void setTitle(std::string_view title) override;
    bool fitsScreenExactly() override;
    void close() override;

private:
    Key nextKey(int timeoutMs);
    void showTooSmall(bool repaint);

    std::string shown_;   // the cells on the terminal, empty when unknown
    bool tooSmallShown_ = false;  // the terminal shows why there is no screen
    bool shownColour_ = true;
    int cursorX_ = 0, cursorY_ = 0;
    Cursor cursor_ = Cursor::Hidden;
    KeyDecoder decoder_;
};

// Thrown by the scripted console when the code under test waits for a key
// that the script does not have: a test never blocks.
struct ScriptEnded : std::runtime_error {
    ScriptEnded() : std::runtime_error("the script has no more keys") {}
};

class ScriptedConsole : public Console {
public:
    // Keys, in order; a check runs when the program asks for the key after it.
    void add(Key key) { steps_.push_back({key, {}}); }
    void add(std::string_view typed);  // each byte a key
    void addCheck(std::function<void()> check) { steps_.push_back({0, std::move(check)}); }
    bool finished() const { return steps_.empty(); }

    void show(const std::uint8_t* cells, bool colour) override;
    void setCursor(int x, int y, Cursor shape) override;
    Key readKey(int timeoutMs) override;
    void suspend(std::string_view) override { ++suspended_; }
    void resume() override {}
    void setTitle(std::string_view title) override { title_ = title; }
    bool fitsScreenExactly() override { return true; }
    void close() override {}

    // What the console shows: a row as UTF-8, a cell's character and attribute.
    std::string row(int y) const;
    std::uint8_t charAt(int x, int y) const;
    std::uint8_t attributeAt(int x, int y) const;
    int cursorX() const { return cursorX_; }
    int cursorY() const { return cursorY_; }
    Cursor cursor() const { return cursor_; }
    int shows() const { return shows_; }
    int suspended() const { return suspended_; }
    const std::string& title() const { return title_; }

private:
    struct Step {
        Key key;
        std::function<void()> check;  // when set, run instead of giving a key
    };
    std::deque<Step> steps_;
    std::string shown_ = std::string(SCREEN_BYTES, '\0');
    int shows_ = 0, suspended_ = 0;
    int cursorX_ = 0, cursorY_ = 0;
    Cursor cursor_ = Cursor::Hidden;
    std::string title_;
};
