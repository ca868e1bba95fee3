/*
 * Drives a program inside a private tmux server by running the tmux command once for each step.
 * These runs all take their arguments from tmux(), which puts the program path, this object's
 * socket and an empty configuration in front, so they stay off the user's default server. The wait
 * methods poll: they ask tmux, sleep 20 ms and ask again. The commands name no target, as the
 * server is started with a single session.
 */
#include "support/tmux_session.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include "support/run_program.h"

namespace {

// The process id keeps test processes apart, the counter the sessions within one: process 4321
// gets zarvo-test-4321-0, then zarvo-test-4321-1.
std::string uniqueSocket() {
    static std::atomic<int> counter{0};
    return "zarvo-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

bool TmuxSession::available() { return !findProgram("tmux").empty(); }

TmuxSession::TmuxSession(const std::string& command,
                         const std::vector<std::pair<std::string, std::string>>& environment, int columns,
                         int rows)
    : socket_(uniqueSocket()) {
    // remain-on-exit is set before the program starts, so that a quick end
    // keeps its last screen.
    std::vector<std::string> arguments{"start-server", ";", "set", "-g", "remain-on-exit", "on", ";",
                                       "new-session", "-d", "-x", std::to_string(columns),
                                       "-y", std::to_string(rows)};
    // new-session takes each variable as its own -e NAME=value, and these options must stand
    // before the command.
    for (const auto& [name, value] : environment) {
        arguments.push_back("-e");
        arguments.push_back(name + "=" + value);
    }
    arguments.push_back(command);
    const ProgramResult result = runCaptured(tmux(arguments));
    if (result.exitCode != 0) throw std::runtime_error("tmux did not start: " + result.output);
}

TmuxSession::~TmuxSession() { runCaptured(tmux({"kill-server"})); }

std::vector<std::string> TmuxSession::tmux(std::vector<std::string> arguments) const {
    // With /dev/null as the configuration, a user's own tmux settings cannot change keys or
    // options.
    arguments.insert(arguments.begin(), {findProgram("tmux"), "-L", socket_, "-f", "/dev/null"});
    return arguments;
}

std::string TmuxSession::run(std::vector<std::string> arguments) const {
    return runCaptured(tmux(std::move(arguments))).output;
}

void TmuxSession::sendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments{"send-keys"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    run(arguments);
    // A key sent on its own is not taken for the start of the next one's
    // sequence (a lone Escape in particular).
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
}

// -l makes send-keys take the text as characters, so the word Enter is typed and not pressed.
void TmuxSession::type(const std::string& text) { sendKeys({"-l", text}); }

void TmuxSession::pressEach(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) sendKeys({key});
}

void TmuxSession::typeLine(const std::string& text) {
    type(text);
    sendKeys({"Enter"});
}

std::string TmuxSession::capture(bool withColours) {
    return run(withColours ? std::vector<std::string>{"capture-pane", "-p", "-e"}
                           : std::vector<std::string>{"capture-pane", "-p"});
}

std::string TmuxSession::captureWithHistory() { return run({"capture-pane", "-p", "-S", "-"}); }

bool TmuxSession::waitFor(const std::string& text, int ms) {
    // waited counts the sleeps alone: the default 10000 allows 500 looks, and the time the
    // captures take comes on top.
    for (int waited = 0; waited < ms; waited += 20) {
        if (capture().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool TmuxSession::waitForGone(const std::string& text, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        // Text that has not been drawn yet counts as gone too, so a test should first wait for it
        // to appear.
        if (capture().find(text) == std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void TmuxSession::resize(int columns, int rows) {
    run({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

bool TmuxSession::waitForEnd(int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        // tmux can still answer for the dead pane because remain-on-exit keeps it.
        if (query("#{pane_dead}") == "1") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string TmuxSession::query(const std::string& format) {
    // tmux ends its answer with a newline; left in, it would break the comparison with "1" in
    // waitForEnd.
    return trimmed(run({"display-message", "-p", format}));
}
