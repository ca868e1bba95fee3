#include "exchange/group_texts.h"

std::uint32_t groupLettersToMask(std::string_view text) {
    if (text.find('*') != std::string_view::npos) return ALL_GROUPS;
    std::uint32_t set = 0;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z') set |= 1u << (c - 'A');
    }
    return set;
}

char groupLetterOfHighestBit(std::uint32_t set) {
    char letter = 'A' - 1;
    for (; set != 0; set >>= 1) ++letter;
    return letter;
}

std::string groupMaskToLetters(std::uint32_t set) {
    std::string letters;
    for (int n = 0; n <= 26; ++n)
        if (set & (1u << n)) letters += static_cast<char>('A' + n);
    return letters;
}
