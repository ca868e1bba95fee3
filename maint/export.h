// Export: the messages of one Hudson board into a text file.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// arguments: the board (a number 1..200 or an area tag, as Delete and
// Undelete take it) and the output file, named by its full path on the
// screen and in the log. A JAM area ends the run with exit code 1000; an
// output that is a file of the base or the configuration is refused.
void runExport(const std::vector<std::string_view>& arguments, std::uint32_t switches);
