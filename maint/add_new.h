// AddNew: the conferences that a toss met without a defined area (ZARVO.BDE)
// become areas of ZARVO.AR, made from the area defaults and kept in tag
// order; with /A the other programs' area files are rebuilt afterwards.
#pragma once

#include <cstdint>

void addNewAreas(std::uint32_t switchMask);
