/*
 * Starts other programs and waits for them, and reads or changes the process's own environment and
 * the user database. A configured line can pass through splitCommandLine to become the argument
 * vector of runProgram, whose child inherits the environment as setEnvironment and
 * unsetEnvironment left it. runProgram leaves the PATH search to posix_spawnp and does not call
 * findProgram, which applies its own stricter search.
 */
#include "platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/last_error.h"
#include "platform/terminal.h"

extern char** environ;

namespace platform {

int runProgram(const std::vector<std::string>& argv, const std::string& workingDirectory) {
    if (argv.empty()) {
        setLastErrno(EINVAL);
        return -1;
    }
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which outlive the call; the null added after them
    // marks the end of the vector.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    pid_t pid = 0;
    writeWaitingRow();
    int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so rc is recorded rather than errno.
    if (rc != 0) {
        setLastErrno(rc);
        return -1;
    }
    int status = 0;
    // A handled signal, such as a resize of the terminal, can interrupt the wait; it is then
    // resumed, or the child would be left unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            setLastErrno(errno);
            return -1;
        }
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

std::string findProgram(const std::string& word) {
    auto isProgram = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (word.empty()) return {};
    if (word.find('/') != std::string::npos) return isProgram(word) ? word : std::string();
    std::string path = getEnvironment("PATH").value_or("");
    std::size_t start = 0;
    // With "/bin:/usr/bin" (13 characters) start goes 0, 5, 14 and the loop ends; an empty PATH
    // gives one empty element, which is skipped.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string directory = path.substr(start, end - start);
        start = end + 1;
        if (directory.empty() || directory[0] != '/') continue;
        if (directory.back() != '/') directory += '/';
        if (isProgram(directory + word)) return directory + word;
    }
    return {};
}

std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            // A quote alone begins a word, so "" yields an empty argument; a"b c"d yields the
            // single word ab cd.
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

std::optional<std::string> getEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

void setEnvironment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void unsetEnvironment(const std::string& name) { ::unsetenv(name.c_str()); }

std::optional<std::string> userHomeDirectory(const std::string& user) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // An unknown user gives a return of 0 with found null, so both are tested. The entry's strings
    // lie in buffer, hence the copy on return.
    if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    if (!entry.pw_dir || entry.pw_dir[0] == '\0') return std::nullopt;
    return std::string(entry.pw_dir);
}

}  // namespace platform
