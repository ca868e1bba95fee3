// AddNew: the conferences that a toss met without a defined area (ZARVO.BDE)
// become areas of ZARVO.AR, made from the area defaults and kept in tag
// order; with /A the other programs' area files are rebuilt afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

void addNewAreas(std::uint32_t switchMask);

// The JAM base path of a new area: the directory, then the tag with every
// character but letters and digits left out ("AREA" when none is left), cut
// to 8 characters unless long names are allowed and to the room of the
// field. While `taken` says the path is in use, its name counts up at its
// end (a last character that is not a digit becomes '0', a '9' carries to
// the left, never past the start of the name); empty when every name is taken.
std::string newJamBasePath(std::string_view directory, std::string_view tag, bool longNames,
                           const std::vector<std::string>& taken);
