// Group sets (bit n = group 'A' + n, 26 groups) and their letters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr std::uint32_t ALL_GROUPS = 0x3FFFFFF;

// Every letter of the text (either case) sets its group; a '*' anywhere
// gives all groups; other characters are ignored.
std::uint32_t groupLettersToMask(std::string_view text);
// The letter of the highest group of the set, '@' for the empty set.
char groupLetterOfHighestBit(std::uint32_t set);
// The letters of the set's groups in order.
std::string groupMaskToLetters(std::uint32_t set);
