// Group sets as letters: bit n of a set stands for group 'A' + n (26 groups,
// bits 0 to 25). Shared by the configuration program's forms and pickers,
// AutoExport's area files, the converters and the listings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr std::uint32_t ALL_GROUPS = 0x3FFFFFF;

// All 26 groups when the text holds a '*' anywhere; else the groups of its
// letters, either case, every other character ignored.
std::uint32_t groupLettersToMask(std::string_view text);
// 'A' + the index of the highest set bit; '@' for the empty set.
char groupLetterOfHighestBit(std::uint32_t set);
// 'A' + the index of the lowest set bit; 'A' for the empty set (the letter
// an area's group item shows).
char groupLetterOfLowestBit(std::uint32_t set);
// The letters of the set bits 0 to 26 in ascending order.
std::string groupMaskToLetters(std::uint32_t set);
