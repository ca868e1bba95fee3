/*
 * Takes a pack rule apart and checks it. splitPackRule cuts the switches off first, then looks for
 * the VIA and EXCEPT keywords in an upper-cased copy, so either may come first. packRuleFault
 * replaces "#" and hands each resulting rule to expansionFault, which tests patterns, then VIA,
 * then switches. Nothing is kept between calls.
 */
#include "shared/pack_rule.h"

#include <algorithm>
#include <initializer_list>

#include "shared/kludges.h"
#include "shared/node_pattern.h"

namespace {

std::string_view trimBlanks(std::string_view text) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

std::vector<std::string> blankSeparatedWords(std::string_view text) {
    std::vector<std::string> words;
    while (!(text = trimBlanks(text)).empty()) {
        const std::string_view word = text.substr(0, text.find(' '));
        words.emplace_back(word);
        text.remove_prefix(word.size());
    }
    return words;
}

// The part of rule from `from` up to the next of the keyword positions.
std::string_view section(std::string_view rule, std::size_t from, std::initializer_list<std::size_t> keywords) {
    // Keywords before `from` are passed over. In "2:5/1 VIA HOST EXCEPT 2:5/3" they are at 5 and
    // 14, so the part from 10 ends at 14 and the one from 22 runs to the end.
    std::size_t end = rule.size();
    for (std::size_t keyword : keywords)
        if (keyword != std::string_view::npos && keyword >= from) end = std::min(end, keyword);
    return rule.substr(from, end - from);
}

PackRuleFault expansionFault(std::string_view rule) {
    const PackRuleParts parts = splitPackRule(rule);
    if (!nodePatternFault(parts.patterns).empty() || !nodePatternFault(parts.exceptPatterns).empty())
        return PackRuleFault::Patterns;
    NodeAddress via;
    if (parts.hasVia && readPackVia(parts.via, via) < 0) return PackRuleFault::Via;
    for (const std::string& word : parts.switchWords)
        if (packSwitchBit(word) == 0) return PackRuleFault::Switch;
    return PackRuleFault::None;
}

}  // namespace

PackRuleParts splitPackRule(std::string_view rule) {
    PackRuleParts parts;
    // The blank belongs to the mark, since the slash in an address such as 2:5/1 must not begin
    // the switches.
    if (const std::size_t slash = rule.find(" /"); slash != std::string_view::npos) {
        parts.switchWords = blankSeparatedWords(rule.substr(slash + 1));
        rule = rule.substr(0, slash);
    }
    const std::string upper = upperCase(rule);
    constexpr std::string_view VIA = " VIA ", EXCEPT = " EXCEPT ";
    const std::size_t via = upper.find(VIA), except = upper.find(EXCEPT);
    if (via != std::string::npos) {
        parts.hasVia = true;
        parts.via = trimBlanks(section(upper, via + VIA.size(), {except}));
    }
    if (except != std::string::npos) parts.exceptPatterns = section(upper, except + EXCEPT.size(), {via});
    parts.patterns = section(upper, 0, {via, except});
    return parts;
}

std::uint32_t packSwitchBit(std::string_view word) {
    const std::string upper = upperCase(word);
    if (upper.size() != 2 || upper[0] != '/' || std::string_view("CHILO").find(upper[1]) == std::string_view::npos)
        return 0;
    // The letter's place in the alphabet is the bit: /C gives 1 << 2 = 4, /O gives 1 << 14 =
    // 0x4000.
    return std::uint32_t{1} << (upper[1] - 'A');
}

int readPackVia(std::string_view text, NodeAddress& via) {
    if (text == "HOST") return VIA_HOST;
    const std::optional<NodeAddress> address = parseNodeAddressText(text);
    if (address) via = *address;
    // An address that parses must also be spelled as one of the two formats spells it. via is
    // already overwritten when this returns -1.
    if (!address || (formatNodeAddress(*address) != text && formatNodeAddressFull(*address) != text)) return -1;
    return VIA_ADDRESS;
}

PackRuleFault packRuleFault(std::string_view line) {
    if (line.find('#') == std::string_view::npos) return expansionFault(line);
    // Each "#" in a line takes the same digit, so two of them still give ten rules. The fault of
    // the lowest digit is returned.
    for (char digit = '0'; digit <= '9'; ++digit) {
        std::string rule(line);
        std::replace(rule.begin(), rule.end(), '#', digit);
        if (const PackRuleFault fault = expansionFault(rule); fault != PackRuleFault::None) return fault;
    }
    return PackRuleFault::None;
}
