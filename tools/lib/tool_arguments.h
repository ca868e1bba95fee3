// The command line of a demo tool: exactly one argument, which is no option.
#pragma once

#include <optional>
#include <string_view>

// nullopt when argv[1] is the tool's one argument. Otherwise the usage is
// shown and the exit code to end with is returned: 0 for --help or -h (usage
// on standard output), 2 for anything else (usage on standard error).
std::optional<int> refuseArguments(int argc, char** argv, std::string_view usage);
