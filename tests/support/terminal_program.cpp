/*
 * Starts a program on a new pseudo-terminal and collects what it writes in output_. The wait
 * methods share one pattern: fix a deadline, test the condition, and between tests call readOutput
 * with a short slice of the time left. They must keep reading, since a program whose terminal
 * buffer is full blocks in its write and gets no further. wait() reaps the program and sets pid_
 * to -1, which leaves the destructor only the two descriptors to close.
 */
#include "support/terminal_program.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/run_program.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineIn(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Never negative, because poll takes a negative timeout as no limit.
int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

TerminalProgram::TerminalProgram(const std::vector<std::string>& argv,
                                 const std::vector<std::pair<std::string, std::string>>& environment) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const std::string slaveName = ::ptsname(master_);
    // Held open here too, so that the terminal and its modes outlive the program.
    slave_ = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) throw std::runtime_error("cannot open " + slaveName);
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(slave_, TIOCSWINSZ, &size);

    // Built before the fork, so that the child has little more than system calls left to make.
    ExecVectors exec(argv, environment);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("cannot start " + argv[0]);
    if (pid_ == 0) {
        // A session of its own, with the new terminal as its controlling one.
        ::setsid();
        // Opened without O_NOCTTY, unlike the opens above, so that the new session leader can take
        // it as its controlling terminal.
        int terminal = ::open(slaveName.c_str(), O_RDWR);
        if (terminal < 0) ::_exit(127);
        for (int fd = 0; fd < 3; ++fd) ::dup2(terminal, fd);
        ::close(terminal);
        ::close(slave_);
        ::close(master_);
        ::execve(exec.args[0], exec.args.data(), exec.envp.data());
        ::_exit(127);
    }
}

TerminalProgram::~TerminalProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

void TerminalProgram::readOutput(int ms) {
    struct pollfd input {master_, POLLIN, 0};
    // Returns as soon as something can be read, so one call may bring only part of a line; callers
    // loop.
    if (::poll(&input, 1, ms) <= 0 || !(input.revents & POLLIN)) return;
    char buffer[4096];
    ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got > 0) output_.append(buffer, static_cast<std::size_t>(got));
}

bool TerminalProgram::waitForOutput(const std::string& text, int ms) {
    const auto deadline = deadlineIn(ms);
    // Searches everything read since the start, so text that appeared before this call counts at
    // once.
    while (output_.find(text) == std::string::npos) {
        if (msLeft(deadline) == 0) return false;
        readOutput(std::min(msLeft(deadline), 50));
    }
    return true;
}

bool TerminalProgram::waitForModesCleared(tcflag_t flags, int ms) {
    const auto deadline = deadlineIn(ms);
    while (modes().c_lflag & flags) {
        if (msLeft(deadline) == 0) return false;
        readOutput(std::min(msLeft(deadline), 10));
    }
    return true;
}

struct termios TerminalProgram::modes() const {
    struct termios current {};
    ::tcgetattr(slave_, &current);
    return current;
}

void TerminalProgram::signal(int signalNumber) { ::kill(pid_, signalNumber); }

int TerminalProgram::wait(int ms) {
    const auto deadline = deadlineIn(ms);
    int status = 0;
    // With WNOHANG waitpid gives 0 while the program runs, which leaves the loop free to read its
    // output.
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
        if (msLeft(deadline) == 0) return 1000;
        readOutput(std::min(msLeft(deadline), 10));
    }
    pid_ = -1;
    // What it wrote last is still waiting in the terminal.
    for (std::size_t before = output_.size() + 1; before != output_.size();) {
        // before starts one above the size so that the first pass runs; the loop ends when a read
        // adds nothing.
        before = output_.size();
        readOutput(0);
    }
    // Exit code 3 gives 3; an end by SIGKILL, signal 9, gives -9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}
