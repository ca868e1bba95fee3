/*
 * Converts group sets between bit masks and letters; the functions are independent and keep no
 * state.
 */
#include "exchange/group_texts.h"

namespace {

constexpr int LETTER_BITS = 27;  // up to the character after 'Z'

}  // namespace

std::uint32_t groupLettersToMask(std::string_view text) {
    if (text.find('*') != std::string_view::npos) return ALL_GROUPS;
    std::uint32_t set = 0;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') set |= std::uint32_t{1} << (c - 'a');
        if (c >= 'A' && c <= 'Z') set |= std::uint32_t{1} << (c - 'A');
    }
    return set;
}

char groupLetterOfHighestBit(std::uint32_t set) {
    // Starts one before 'A' and steps once per shift: set 5 takes three shifts and gives 'C'.
    char letter = '@';
    for (; set != 0; set >>= 1) ++letter;
    return letter;
}

char groupLetterOfLowestBit(std::uint32_t set) {
    // Without this test the loop below would never end, as an empty set has no bit to stop at.
    if (set == 0) return 'A';
    char letter = 'A';
    for (; (set & 1) == 0; set >>= 1) ++letter;
    return letter;
}

std::string groupMaskToLetters(std::uint32_t set) {
    std::string letters;
    for (int n = 0; n < LETTER_BITS; ++n)
        if (set & (std::uint32_t{1} << n)) letters += static_cast<char>('A' + n);
    return letters;
}
