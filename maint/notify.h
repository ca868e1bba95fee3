// Notify: netmail reports to the connected systems of the node file, with
// the settings kept for each (node status) or the areas open to it (area
// status).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// arguments: the node list (every node, "*", when empty). A report that
// could not be written ends the run with exit code 1 once all are done.
void runNotify(const std::vector<std::string_view>& arguments, std::uint32_t switches);
