// The text of a Pack Manager rule, as the mail processor reads it and the
// configuration program checks it before saving: node patterns
// (shared/node_pattern.h); optionally " VIA " and "HOST" or an address;
// optionally " EXCEPT " and node patterns; optionally switches after the
// first " /". A "#" makes it ten rules, with the digits 0 to 9 in its place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/address.h"

enum PackVia { VIA_DIRECT = 0, VIA_ADDRESS = 1, VIA_HOST = 2 };

// One rule without "#", taken apart; everything but the switch words upper-cased.
struct PackRuleParts {
    std::string patterns;
    std::string exceptPatterns;
    bool hasVia = false;
    std::string via;                       // the text after " VIA ", trimmed
    std::vector<std::string> switchWords;  // the words after the first " /"
};
PackRuleParts splitPackRule(std::string_view rule);

// The bit of a switch word ("/C", "/H", "/I", "/L" or "/O", either case);
// 0 for any other word.
std::uint32_t packSwitchBit(std::string_view word);

// What a VIA text names: VIA_HOST, or VIA_ADDRESS with the address; -1 when
// it is neither "HOST" nor an address written as the address forms write it.
int readPackVia(std::string_view text, NodeAddress& via);

// The first part of a rule the mail processor would refuse, in every one of
// its "#" expansions.
enum class PackRuleFault { None, Patterns, Via, Switch };
PackRuleFault packRuleFault(std::string_view line);
