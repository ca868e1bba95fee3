// The Pack Manager: routes the netmail that waits in the netmail directory
// into netmail packets for other systems. Every message gets a route, the
// system its packet goes to: nodes marked "Pack netm." get their own mail
// and their points' directly, then the rules of ZARVO.PCK route the rest; a
// rule given on the command line replaces both. The first rule that routes a
// message wins. Route by route the messages are written into packets, which
// go on to the bundler; a message is killed or marked sent only after the
// packet holding it is committed. Direct mail (FLAGS DIR) always goes to its
// own destination; other "^AFLAGS " words (LOK, FRQ, IMM) keep a message
// for the mailer, which the log says once per run; with a Binkley-style
// mailer, which never reads the netmail directory, so does every message
// that no rule routes and every file attach or request. At most
// MAX_PACK_ENTRIES routed messages go out in one run, the lowest numbers
// first.
//
// The text of a rule is read as shared/pack_rule.h says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "shared/address.h"
#include "shared/pack_rule.h"

constexpr const char* PACK_RULES_NAME = "ZARVO.PCK";
constexpr std::size_t PACK_RULE_LINES = 128;
constexpr std::size_t PACK_RULE_SIZE = 64;  // a NUL-terminated line of at most 63 characters
// The longest rule the command line may give.
constexpr std::size_t MAX_COMMAND_LINE_RULE = 255;
// The most routed messages one run packs.
constexpr std::size_t MAX_PACK_ENTRIES = 1024;

// The Pack command's switches, as parseSwitches sets them.
constexpr std::uint32_t PACK_CRASH = 0x0004;       // /C
constexpr std::uint32_t PACK_HOLD = 0x0080;        // /H
constexpr std::uint32_t PACK_IN_TRANSIT = 0x0100;  // /I
constexpr std::uint32_t PACK_LOCAL = 0x0800;       // /L
constexpr std::uint32_t PACK_ORPHAN = 0x4000;      // /O

// One message that may be routed.
struct PackEntry {
    std::uint32_t number = 0;  // of its N.MSG
    NodeAddress destination;
    NodeAddress route;            // zone 0: not routed yet
    std::uint16_t attribute = 0;  // as collected
    std::uint16_t flags = 0;      // its "^AFLAGS " words; any but DIR keeps it from being routed
    const char* refusal = nullptr;  // why the switches of the first rule that took it kept it
};
// Kept in ascending order of message numbers.
using PackTable = std::vector<PackEntry>;

// Routes every unrouted entry that the rule takes and whose attributes the
// switches allow: to its own destination (VIA_DIRECT, and always for direct
// mail), to via (VIA_ADDRESS, which also takes the mail for via itself and,
// when via is a node, for its points) or to the host of its net (VIA_HOST).
void applyPackRule(PackTable& table, std::string_view patterns, std::string_view exceptPatterns, int viaKind,
                   const NodeAddress& via, std::uint32_t switches);
// Parses one rule and applies it; switches found in the line are added to
// the given ones. "Bad VIA node" ends the run with errorlevel 4, a bad
// switch is logged and ignored.
void parsePackRule(PackTable& table, std::string_view line, std::uint32_t switches);

// The Pack command: arguments 2 onward of the command line (left after its
// switches) may form a rule. 0, or 6 when a packet write failed.
int packNetmail(int argumentCount, char** arguments, std::uint32_t switches);

// At the start of a run, after the outbound packets are recovered: a message
// whose packet a stopped Pack committed is killed or marked sent as that
// Pack was about to.
void recoverPackedNetmail();
