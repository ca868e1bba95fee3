// Node patterns: blank-separated words that each change a running pattern,
// the way a SysOp writes a list of nodes ("2:280/1 2 .5" names 2:280/1,
// 2:280/2 and 2:280/2.5), with "?" for one digit and "*" for the rest of an
// address. The mail processor's Pack Manager routes netmail by them; the
// maintenance program reads node lists of its command line with them.
#pragma once

#include <string>
#include <string_view>

#include "shared/address.h"

// Who reads the patterns, which decides the error text and whether a
// pattern without a point matches the node's points too.
enum class NodePatternUse {
    PackManager,  // "Bad entry in Pack Manager"; points match their node's pattern
    CommandLine,  // "Bad node on command line"; a pattern matches only what it names
};

// 1 when the address matches one of the patterns, else 0 (also for no
// patterns). A word that cannot continue the running pattern, or a "*" that
// is not the last character of a pattern, ends the run with errorlevel 4.
// sawWildcard, when given, is set when a pattern looked at holds "?" or "*".
int matchNodePattern(const NodeAddress& address, std::string_view patterns,
                     NodePatternUse use = NodePatternUse::PackManager, bool* sawWildcard = nullptr);

// The text the Pack Manager would end the run with for the patterns,
// whatever address they are matched against; empty when they are sound.
std::string nodePatternFault(std::string_view patterns);
