// Other programs and the environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Runs a program with an argument vector (never through a shell), waits for
// it and returns its exit code, 128 + the signal's number when a signal ended
// it (as a shell reports it); -1 when it could not be started (lastErrno()
// tells why). The program is looked up in PATH when its name holds no '/'.
// With a working directory, only the program runs there.
int runProgram(const std::vector<std::string>& argv, const std::string& workingDirectory = "");

// The program a command word names: a word with a '/' names the file itself;
// any other word is looked up along PATH, whose empty and relative elements
// ('.' among them) are passed over, so that no program is ever taken from
// the current directory. Only an executable regular file counts; empty when
// there is none.
std::string findProgram(const std::string& word);

// Splits a configured command line into words: blanks separate words, double
// quotes group, nothing else is interpreted.
std::vector<std::string> splitCommandLine(const std::string& line);

std::optional<std::string> getEnvironment(const std::string& name);
void setEnvironment(const std::string& name, const std::string& value);
void unsetEnvironment(const std::string& name);
// The home directory of the user account named `user`, as the system's user
// database gives it; none when there is no such user or it names none.
std::optional<std::string> userHomeDirectory(const std::string& user);

}  // namespace platform
