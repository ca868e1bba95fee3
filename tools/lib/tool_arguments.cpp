/*
 * Screens a tool's command line before the tool uses argv[1].
 */
#include "tools/lib/tool_arguments.h"

#include <cstdio>

std::optional<int> refuseArguments(int argc, char** argv, std::string_view usage) {
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "--help" || first == "-h")) {
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        return 0;
    }
    // An empty argument is refused too, so callers may read its first character.
    if (argc == 2 && !first.empty() && first[0] != '-') return std::nullopt;
    std::fwrite(usage.data(), 1, usage.size(), stderr);
    return 2;
}
