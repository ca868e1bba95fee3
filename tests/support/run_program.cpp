/*
 * Starts a program with posix_spawn, waits for it and reports its exit code, output, peak memory
 * and CPU time. runCaptured takes the argument and environment vectors from ExecVectors, polls the
 * child with wait4, samples its memory from /proc between polls and reads the output file once the
 * polling has ended. findProgram supplies full paths, because posix_spawn does not search PATH
 * itself.
 */
#include "support/run_program.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/names.h"
#include "platform/process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

// The high-water mark of a running process's resident set, 0 when unknown.
long highWaterKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // A status file that cannot be opened gives no lines and so 0. strtol skips the padding and
    // stops at the unit: "VmHWM:    5120 kB" gives 5120.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

}  // namespace

std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        std::string item = *entry;
        std::string name = item.substr(0, item.find('='));
        bool replaced = false;
        // Names are compared whole. With TZ=UTC inherited and {"TZ", "CET"} given, the old entry
        // is dropped here and TZ=CET is added after the loop.
        for (const auto& [key, value] : overrides) replaced = replaced || key == name;
        if (!replaced) result.push_back(item);
    }
    for (const auto& [key, value] : overrides) result.push_back(key + "=" + value);
    return result;
}

ExecVectors::ExecVectors(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& overrides)
    : environment(environmentWith(overrides)) {
    // The pointers refer to the caller's strings, not to copies; the cast only satisfies the char*
    // that exec expects.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // These pointers lead into this object's own environment member, so that vector must not
    // change afterwards, and a copy of the object would still point at the original's strings.
    for (std::string& item : environment) envp.push_back(item.data());
    envp.push_back(nullptr);
}

ProgramResult runCaptured(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          const std::string& workingDirectory) {
    TempDir scratch;
    const std::string outputFile = scratch.file("output");
    ExecVectors exec(argv, environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // This has to follow the opening of 1: both descriptors then share one file offset, so the two
    // streams append in order and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exec.args[0], &actions, nullptr, exec.args.data(), exec.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    struct rusage usage {};
    ProgramResult result;
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        // A result of 0 means the child is still running, and an interrupted call is simply tried
        // again.
        if (done == pid || (done < 0 && errno != EINTR)) break;
        result.peakMemoryKb = std::max(result.peakMemoryKb, highWaterKb(pid));
        usleep(2000);
    }
    // A program ended by a signal has no exit code and is reported as -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.output = scratch.read("output");
    return result;
}

std::string findProgram(const std::string& name) {
    const std::string path = platform::getEnvironment("PATH").value_or("/usr/bin:/bin");
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t end = rest.find(':');
        const std::string candidate = std::string(rest.substr(0, end)) + "/" + name;
        if (platform::fileExists(candidate)) return candidate;
        // For "/a:/b" the first pass tries /a and leaves "/b"; the second finds no colon, tries /b
        // and empties the rest, which ends the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return {};
}
