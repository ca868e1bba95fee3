// Runs a built program the way a mailer's batch file would: no terminal,
// standard input empty, output captured.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ProgramResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
    // The program's largest resident set, sampled every 2 ms while it runs
    // (the kernel's own figure would include the caller's memory), and its
    // user and system CPU time.
    long peakMemoryKb = 0;
    double cpuSeconds = 0;
};

// This process's environment ("NAME=value" entries) with `overrides`
// replacing or adding variables.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& overrides);

// The argument and environment vectors of a program to start, as exec and
// posix_spawn take them; argv must outlive them.
struct ExecVectors {
    ExecVectors(const std::vector<std::string>& argv,
                const std::vector<std::pair<std::string, std::string>>& overrides);
    std::vector<std::string> environment;
    std::vector<char*> args, envp;
};

// `environment` entries replace or add variables; with a working directory
// the program runs there.
ProgramResult runCaptured(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& environment = {},
                          const std::string& workingDirectory = "");
// The full path of a program found in PATH, empty when it is not installed.
std::string findProgram(const std::string& name);
