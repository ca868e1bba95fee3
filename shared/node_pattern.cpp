/*
 * Expands a list of short node words into full patterns and compares them with an address as text.
 * walkPatterns splits the list, lets nextPattern complete each word from the pattern before it and
 * hands the result to a callback. matchNodePattern compares there and ends the run on a fault,
 * while nodePatternFault only returns the fault's text. The walk stops at the first match, so
 * matchNodePattern does not notice a bad word after it.
 */
#include "shared/node_pattern.h"

#include <cctype>
#include <string>

#include "shared/log.h"
#include "shared/services.h"

namespace {

constexpr unsigned BAD_PATTERN_EXIT = 4;

constexpr const char* BAD_ENTRY = "Bad entry in Pack Manager";
constexpr const char* MISPLACED_ASTERISK = "Asterisk only allowed as last character of node number";

[[noreturn]] void badPattern(NodePatternUse use, const char* packManagerText) {
    logEntry(use == NodePatternUse::CommandLine ? "Bad node on command line" : packManagerText, LOG_ALWAYS,
             BAD_PATTERN_EXIT);
    endRun(BAD_PATTERN_EXIT);  // a log service that returns still ends the run
}

// The running pattern after one more word; `fault` is set when the word
// cannot continue it.
std::string nextPattern(const std::string& running, std::string_view word, const char*& fault) {
    if (word == "*" || word.find(':') != std::string_view::npos) return std::string(word);
    if (word.find('/') != std::string_view::npos) {
        // After "2:280/1" the word "281/3" keeps "2:" and gives "2:281/3". With no zone to keep,
        // npos + 1 is 0, nothing is kept and the fault is set.
        const std::size_t colon = running.find(':');
        if (colon == std::string::npos) fault = BAD_ENTRY;
        return running.substr(0, colon + 1) + std::string(word);
    }
    // A point replaces an earlier point or is added to a bare node: ".6" turns both "2:280/2.5"
    // and "2:280/2" into "2:280/2.6".
    if (word.front() == '.') return running.substr(0, running.find('.')) + std::string(word);
    const std::size_t slash = running.find('/');
    if (slash == std::string::npos) fault = BAD_ENTRY;
    return running.substr(0, slash + 1) + std::string(word);
}

bool misplacedAsterisk(std::string_view pattern) {
    const std::size_t asterisk = pattern.find('*');
    return asterisk != std::string_view::npos && asterisk + 1 != pattern.size();
}

// One pattern against the address's text: "?" takes a digit at its place,
// a final "*" whatever follows (and ".*" the node itself as well).
bool matchesOne(std::string pattern, std::string text, NodePatternUse use) {
    if (misplacedAsterisk(pattern)) badPattern(use, MISPLACED_ASTERISK);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The digit in the text becomes "?" so that the plain comparison below succeeds;
        // "2:280/1?" takes 2:280/15 but not 2:280/1.
        if (pattern[i] == '?' && i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) text[i] = '?';
        if (pattern[i] != '*') continue;
        pattern.resize(i);
        if (text.size() > i) text.resize(i);
        // For "2:280/1.*" the cut leaves "2:280/1.", while the text "2:280/1" of the node itself
        // has no dot; dropping the pattern's dot lets the two match.
        if (i > 0 && pattern[i - 1] == '.' && text.size() == i - 1) pattern.resize(i - 1);
        break;
    }
    if (text == pattern) return true;
    if (use == NodePatternUse::CommandLine) return false;
    // In the Pack Manager "2:280/1" also takes 2:280/1.5, by comparing only what comes before the
    // dot.
    const std::size_t point = text.find('.');
    return point != std::string::npos && text.substr(0, point) == pattern;
}

// Calls `take` with each running pattern until it returns true or a word
// cannot continue the pattern; the fault's text, or nullptr.
template <typename Take>
const char* walkPatterns(std::string_view patterns, Take take) {
    std::string running;
    const char* fault = nullptr;
    while (!patterns.empty()) {
        const std::size_t start = patterns.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        patterns.remove_prefix(start);
        const std::size_t end = patterns.find(' ');
        const std::string_view word = patterns.substr(0, end);
        patterns.remove_prefix(end == std::string_view::npos ? patterns.size() : end);
        running = nextPattern(running, word, fault);
        if (fault != nullptr || take(running)) break;
    }
    return fault;
}

}  // namespace

int matchNodePattern(const NodeAddress& address, std::string_view patterns, NodePatternUse use, bool* sawWildcard) {
    const std::string text = formatNodeAddress(address);
    bool matched = false;
    const char* fault = walkPatterns(patterns, [&](const std::string& running) {
        // Only ever set to true, and only for patterns walked up to the match, so the caller must
        // initialise it.
        if (sawWildcard && running.find_first_of("?*") != std::string::npos) *sawWildcard = true;
        return matched = matchesOne(running, text, use);
    });
    if (fault != nullptr) badPattern(use, fault);
    return matched ? 1 : 0;
}

std::string nodePatternFault(std::string_view patterns) {
    bool misplaced = false;
    const char* fault = walkPatterns(patterns, [&](const std::string& running) {
        return misplaced = misplacedAsterisk(running);
    });
    if (fault == nullptr && misplaced) fault = MISPLACED_ASTERISK;
    return fault == nullptr ? std::string() : fault;
}
