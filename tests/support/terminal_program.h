// A built program run on a pseudo-terminal of its own, as a SysOp runs it in
// a terminal window: the test reads what it draws, looks at the terminal's
// modes, signals it and learns how it ended. Every wait is bounded, and the
// destructor kills a program that is still running.
#pragma once

#include <termios.h>

#include <string>
#include <utility>
#include <vector>

class TerminalProgram {
public:
    // Starts argv[0] with the rest as arguments on a new terminal, its
    // standard input, output and error; `environment` entries replace or add
    // variables. Throws when it cannot be started.
    TerminalProgram(const std::vector<std::string>& argv,
                    const std::vector<std::pair<std::string, std::string>>& environment);
    ~TerminalProgram();
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    // Reads what the program writes until `text` has appeared; false when it
    // has not within `ms` milliseconds.
    bool waitForOutput(const std::string& text, int ms = 10000);
    // Keeps reading until the terminal's local modes lack all of `flags`
    // (ECHO, ICANON ...); false when they still have one after `ms`.
    bool waitForModesCleared(tcflag_t flags, int ms = 10000);
    // The terminal's modes now; they outlive the program.
    struct termios modes() const;
    void signal(int signalNumber);
    // Waits for the end, reading the rest of the output: the exit code, or
    // minus the signal that ended it; 1000 when it did not end within `ms`.
    int wait(int ms = 10000);
    const std::string& output() const { return output_; }

private:
    // Reads what is waiting, for at most `ms` milliseconds.
    void readOutput(int ms);

    int master_ = -1;
    int slave_ = -1;
    int pid_ = -1;
    std::string output_;
};
