// The pickers of groups A to Z that form items call: the list of group
// names, one group for an area, and a set of groups for nodes, uplinks and
// global changes. A picker returns 1 when the user chose, 0 otherwise.
#pragma once

#include <cstdint>
#include <string_view>

// The window " Groups " with the 26 letters and names, and `help` on the
// help line; left open. 1 when shown, 0 when the window cannot open.
int showGroupNames(std::string_view help);
// A letter (either case) sets the set to exactly its group; Esc leaves it.
int pickOneGroup(std::uint32_t& groupSet);
// Letters toggle their groups, '+' or Ins takes all, '-' or Del none; Enter
// gives the set, Esc -1 (0 when the window cannot open).
std::int64_t pickGroupSet(std::uint32_t startSet);
// pickGroupSet on the set the calling form designates, stored unless Esc.
int editGroupMask(std::uint32_t& groupSet);
