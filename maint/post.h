// Post: a text file as a netmail in the netmail directory or as a message
// in a Hudson board or a JAM area.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// arguments: the text file (or "-"), the area tag ("#netdir" for the netmail
// directory), then the options. A post that fails ends the run with exit
// code 1.
void runPost(const std::vector<std::string_view>& arguments, std::uint32_t switches);
