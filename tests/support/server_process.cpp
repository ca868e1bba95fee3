// Test support that drives another program directly: processes, signals and
// sockets on the loopback interface only.
#include "support/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/run_program.h"

namespace {

constexpr int WAIT_STEP_MS = 20;
// stop() may wait this long twice, once after each signal, so it takes about 6 seconds at worst.
constexpr int STOP_WAIT_MS = 3000;

}  // namespace

void pauseMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The whole file is read afresh each time, so text that arrives in several writes is still found,
// and a file not yet made counts as empty. There is at least one look, even with ms 0. Only the
// pauses are counted, in whole steps: ms 50 looks at 0, 20, 40 and 60.
bool waitForFileText(const std::string& path, const std::string& text, int ms) {
    for (int waited = 0;; waited += WAIT_STEP_MS) {
        std::ifstream in(path, std::ios::binary);
        const std::string contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (contents.find(text) != std::string::npos) return true;
        if (waited >= ms) return false;
        pauseMs(WAIT_STEP_MS);
    }
}

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::start(const std::vector<std::string>& argv, const std::string& outputFile,
                          const std::vector<std::pair<std::string, std::string>>& environment) {
    // pid_ holds one process, so an earlier program must be gone before its number is overwritten.
    stop();
    // Built before the fork, so that the child has no memory to allocate between fork and exec.
    const ExecVectors exec(argv, environment);
    pid_ = ::fork();
    if (pid_ == 0) {
        int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        if (out >= 0) ::dup2(out, 1), ::dup2(out, 2);
        if (in >= 0) ::dup2(in, 0);
        ::execve(exec.args[0], exec.args.data(), exec.envp.data());
        ::_exit(127);
    }
    // Only a failed fork gives false. When execve fails, the child ends with 127, which
    // waitForExit reports later.
    return pid_ > 0;
}

bool ServerProcess::waitForExit(int ms, int& exitCode) {
    if (pid_ <= 0) return false;
    for (int waited = 0;; waited += WAIT_STEP_MS) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once reaped, the number may be given to another process; clearing it keeps stop()
            // from signalling that one.
            pid_ = -1;
            // A program ended by SIGKILL, signal 9, gives -9, which cannot be confused with an
            // exit code of 0 to 255.
            exitCode = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
            return true;
        }
        if (waited >= ms) return false;
        pauseMs(WAIT_STEP_MS);
    }
}

void ServerProcess::stop() {
    if (pid_ <= 0) return;
    int exitCode = 0;
    ::kill(pid_, SIGTERM);
    if (waitForExit(STOP_WAIT_MS, exitCode)) return;
    ::kill(pid_, SIGKILL);
    waitForExit(STOP_WAIT_MS, exitCode);
    pid_ = -1;  // not reaped within the wait: given up rather than hanging the test
}

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
// socket is closed before returning, so nothing reserves the port until the caller binds it.
int freeLoopbackPort() {
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

std::string findProgram(std::initializer_list<const char*> candidates) {
    for (const char* candidate : candidates)
        if (::access(candidate, X_OK) == 0) return candidate;
    return {};
}
