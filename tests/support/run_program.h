// Runs a built program the way a mailer's batch file would: no terminal,
// standard input empty, output captured.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ProgramResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// `environment` entries replace or add variables.
ProgramResult runCaptured(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& environment = {});
