// Other programs and the environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Runs a program with an argument vector (never through a shell), waits for
// it and returns its exit code; -1 when it could not be started or did not
// exit normally (lastError() tells). The program is looked up in PATH when
// its name holds no '/'.
int runProgram(const std::vector<std::string>& argv, const std::string& workingDirectory = "");

// Splits a configured command line into words: blanks separate words, double
// quotes group, nothing else is interpreted.
std::vector<std::string> splitCommandLine(const std::string& line);

std::optional<std::string> getEnvironment(const std::string& name);
void setEnvironment(const std::string& name, const std::string& value);
void unsetEnvironment(const std::string& name);

}  // namespace platform
