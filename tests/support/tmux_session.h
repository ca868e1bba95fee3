// A program run in a tmux window of its own at 80 x 25, driven as a user
// drives it: keys sent with send-keys, the screen read with capture-pane.
// The tmux server has a socket of its own and is killed with the session.
#pragma once

#include <string>
#include <utility>
#include <vector>

class TmuxSession {
public:
    // True when tmux is installed.
    static bool available();
    // Starts `command` (run by the shell) with these variables added; the
    // window stays after the program ends.
    TmuxSession(const std::string& command, const std::vector<std::pair<std::string, std::string>>& environment,
                int columns = 80, int rows = 25);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Keys in send-keys notation ("Enter", "M-z", "F10", "BTab"), each one
    // argument; `literal` sends the text as typed characters.
    void sendKeys(const std::vector<std::string>& keys);
    void type(const std::string& text);
    // Each key on its own, so that an Escape is never read as the start of
    // the key after it.
    void pressEach(const std::vector<std::string>& keys);
    // The text typed, then Enter.
    void typeLine(const std::string& text);
    // The screen: its rows as text, or with the escape sequences of its colours.
    std::string capture(bool withColours = false);
    // The screen with the rows that scrolled off its top.
    std::string captureWithHistory();
    // Waits until the screen shows `text`; false after `ms`.
    bool waitFor(const std::string& text, int ms = 10000);
    // Waits until the screen shows no `text`; false after `ms`.
    bool waitForGone(const std::string& text, int ms = 10000);
    void resize(int columns, int rows);
    // Waits until the program has ended; false after `ms`.
    bool waitForEnd(int ms = 10000);
    // A tmux format of the window, such as "#{pane_title}" or "#{cursor_flag}".
    std::string query(const std::string& format);

private:
    std::vector<std::string> tmux(std::vector<std::string> arguments) const;
    std::string run(std::vector<std::string> arguments) const;

    std::string socket_;
};
