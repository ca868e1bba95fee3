#include "mailproc/pack_manager.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <string>

#include "mailproc/bundles.h"
#include "mailproc/netmail_dir.h"
#include "mailproc/packet_writer.h"
#include "mailproc/run_state.h"
#include "mailproc/run_tables.h"
#include "mailproc/tosser.h"
#include "msgbase/scan_marks.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/message_address.h"
#include "shared/node_pattern.h"
#include "shared/pack_rule.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr const char* ARROW = "\xCD\xCD\x10";
constexpr std::size_t PACK_RULES_SIZE = PACK_RULE_LINES * PACK_RULE_SIZE;
// What a packed message keeps of its attributes: private, file attach,
// 0x0400, the receipt requests, is-receipt and audit request.
constexpr std::uint16_t PACKED_ATTRIBUTES = 0x7411;
// Attributes that keep a message from being routed at all.
constexpr std::uint16_t NEVER_ROUTED =
    MSG_SENT | MSG_FILE_ATTACH | MSG_FILE_REQUEST | MSG_FILE_UPDATE_REQUEST;
// The "^AFLAGS " words a packet can carry out: DIR, which sends the message
// to its own destination whatever route a rule names.
constexpr std::uint16_t PACKED_FLAGS = FLAGS_DIR;
// The files a directory search passes over: read-only, hidden, system,
// volume label and directory.
constexpr std::uint8_t SKIPPED_FILES = 0x1F;
constexpr const char* PERSONAL_MARKER = "AREA: Netmail  SOURCE: Local\r";
constexpr std::string_view NOTE_TAG = "pack";

// ---- rules ----

// Why the switches keep a message that a rule takes from being routed;
// null when they do not.
const char* switchRefusal(std::uint16_t attribute, std::uint32_t switches) {
    if ((switches & PACK_IN_TRANSIT) && !(attribute & MSG_IN_TRANSIT)) return "not in transit, and its rule has /I";
    if ((switches & PACK_LOCAL) && !(attribute & MSG_LOCAL)) return "not local, and its rule has /L";
    if ((attribute & MSG_CRASH) && !(switches & PACK_CRASH)) return "crash mail, and no rule taking it has /C";
    if ((attribute & MSG_HOLD) && !(switches & PACK_HOLD)) return "on hold, and no rule taking it has /H";
    if ((attribute & MSG_ORPHAN) && !(switches & PACK_ORPHAN)) return "an orphan, and no rule taking it has /O";
    return nullptr;
}

bool routable(const PackEntry& entry) {
    const std::uint16_t attribute = entry.attribute;
    return (attribute & (MSG_IN_TRANSIT | MSG_LOCAL)) && !(attribute & NEVER_ROUTED) &&
           (entry.flags & ~PACKED_FLAGS) == 0;
}

bool sameNode(const NodeAddress& a, const NodeAddress& b) {
    return a.zone == b.zone && a.net == b.net && a.node == b.node;
}

// Mail for the VIA system itself, and for its points when it is a node.
bool forViaSystem(const NodeAddress& destination, const NodeAddress& via) {
    return destination == via || (via.point == 0 && sameNode(destination, via));
}

// Direct mail (FLAGS DIR) goes to its destination, never through another
// system.
NodeAddress routeFor(const PackEntry& entry, int viaKind, const NodeAddress& via) {
    const NodeAddress& destination = entry.destination;
    if (entry.flags & FLAGS_DIR) return destination;
    if (viaKind == VIA_ADDRESS) return via;
    if (viaKind == VIA_HOST) return {destination.zone, destination.net, 0, 0};
    return destination;
}

// One rule without "#".
void applyRuleText(PackTable& table, std::string_view rule, std::uint32_t switches) {
    const PackRuleParts parts = splitPackRule(rule);
    for (const std::string& word : parts.switchWords) {
        const std::uint32_t bit = packSwitchBit(word);
        if (bit == 0) logEntry("Bad switch in Pack Manager: " + upperCase(word), LOG_ALWAYS, 0);
        switches |= bit;
    }
    int viaKind = VIA_DIRECT;
    NodeAddress viaAddress;
    if (parts.hasVia && (viaKind = readPackVia(parts.via, viaAddress)) < 0) {
        logEntry("Bad VIA node", LOG_ALWAYS, 4);
        viaKind = VIA_ADDRESS;
    }
    applyPackRule(table, parts.patterns, parts.exceptPatterns, viaKind, viaAddress, switches);
}

// ---- collecting ----

bool isOwnAddress(const NodeAddress& address) { return address.zone != 0 && findAka(address) >= 0; }

std::string netmailDirectory() { return msgDirectory(fieldText(config.netmailPath)); }

// N.MSG written plainly ("012.MSG" is not message 12), a normal file.
std::uint32_t messageNumberOf(const platform::DirEntry& file) {
    if (file.attributes & SKIPPED_FILES) return 0;
    const std::uint32_t number = msgFileNumber(file.name);
    return number != 0 && equalsNoCase(file.name, std::to_string(number) + ".MSG") ? number : 0;
}

// Under the "Pack routing" log category; a message that can never leave
// this way is logged whatever the categories (level LOG_ALWAYS).
void logNotPacked(std::uint32_t number, const NodeAddress& destination, std::string_view reason,
                  std::uint16_t level = LOG_PACK) {
    logNetmailLeft(number, destination, "not packed", reason, level);
}

// Why the "^AFLAGS " words keep a message from being packed; empty when
// they do not.
std::string_view flagsLeftReason(std::uint16_t flags) {
    if (flags & FLAGS_LOK) return "locked (FLAGS LOK)";
    if (flags & FLAGS_FRQ) return "a file request (FLAGS FRQ)";
    if (flags & FLAGS_IMM) return "immediate mail (FLAGS IMM)";
    return {};
}

// Why a file attach or request that is not sent stays in the netmail
// directory for good: a Binkley-style mailer never reads it. Empty for any
// other message, and under a mailer that sends from the netmail directory.
std::string fileTransferLeftReason(std::uint16_t attribute) {
    if (!isBinkleyStyle() || (attribute & MSG_SENT)) return {};
    const char* what = (attribute & MSG_FILE_ATTACH)                                 ? "a file attach"
                       : (attribute & (MSG_FILE_REQUEST | MSG_FILE_UPDATE_REQUEST)) ? "a file request"
                                                                                    : nullptr;
    return what ? std::string(what) + ", which waits for a mailer that reads the netmail directory" : std::string();
}

// Netmail in transit or local, not sent, without a file attached or
// requested, for another system. One that its "^AFLAGS " words keep here,
// or a file attach or request that the mailer never sends, is logged; the
// rest are the candidates, in the order of their numbers.
void collectMessages(PackTable& table, MessageBuffer& message) {
    for (const platform::DirEntry& file : platform::findFiles(netmailDirectory(), "*.MSG", 0)) {
        const std::uint32_t number = messageNumberOf(file);
        if (number == 0 || readMsgFile(message, number) != 0) continue;
        if (!(message.attribute & (MSG_IN_TRANSIT | MSG_LOCAL)) || isOwnAddress(message.destination)) continue;
        if (message.attribute & NEVER_ROUTED) {
            if (const std::string reason = fileTransferLeftReason(message.attribute); !reason.empty())
                logNotPacked(number, message.destination, reason, LOG_ALWAYS);
            continue;
        }
        const std::uint16_t flags = getFlagsKludge(message.text.c_str());
        if (const std::string_view reason = flagsLeftReason(flags); !reason.empty()) {
            logNotPacked(number, message.destination, reason);
            continue;
        }
        table.push_back({number, message.destination, {}, message.attribute, flags});
    }
    std::sort(table.begin(), table.end(), [](const PackEntry& a, const PackEntry& b) { return a.number < b.number; });
}

// ---- routing ----

// The rules of ZARVO.PCK, PACK_RULES_SIZE bytes; empty when there is none.
std::string readPackRules() {
    const std::string path = platform::resolveName(configDirectory, PACK_RULES_NAME);
    std::string rules;
    if (!platform::fileExists(path)) return rules;
    if (!platform::readWholeFile(path, rules) || rules.size() < PACK_RULES_SIZE)
        logEntry("Can't read Zarvo.PCK", LOG_ALWAYS, 1);
    rules.resize(PACK_RULES_SIZE);
    return rules;
}

// The rule of the command line: its arguments from the third on.
std::string commandLineRule(int argumentCount, char** arguments) {
    std::string rule;
    for (int i = 2; i < argumentCount; ++i) {
        if (i > 2) rule += ' ';
        rule += arguments[i];
        if (rule.size() > MAX_COMMAND_LINE_RULE) logEntry("Bad entry in Pack Manager", LOG_ALWAYS, 4);
    }
    return rule;
}

void routeByNodesAndRules(PackTable& table, const std::string& rules, std::uint32_t switches) {
    for (auto node = nodeTable.rbegin(); node != nodeTable.rend(); ++node)
        if (node->flags & NODE_PACK_NETMAIL) applyPackRule(table, {}, {}, VIA_ADDRESS, node->address, switches);
    for (std::size_t line = 0; line < PACK_RULE_LINES && line * PACK_RULE_SIZE < rules.size(); ++line) {
        const char* text = rules.data() + line * PACK_RULE_SIZE;
        if (text[0] == '\0') break;
        // A line that fills its 64 bytes ends there all the same.
        parsePackRule(table, std::string_view(text, strnlen(text, PACK_RULE_SIZE)), 0);
    }
}

// At most MAX_PACK_ENTRIES routed messages go out in one run, the lowest
// numbers first; the others keep their files for the next run (logged).
void limitRoutedMessages(PackTable& table) {
    std::size_t routed = 0, left = 0;
    for (PackEntry& entry : table) {
        if (entry.route.zone == 0 || ++routed <= MAX_PACK_ENTRIES) continue;
        entry.route = {};
        ++left;
    }
    if (left != 0)
        logEntry("More than " + std::to_string(MAX_PACK_ENTRIES) + " netmail messages to pack: " +
                     std::to_string(left) + " left for the next run",
                 LOG_ALWAYS, 0);
}

// A Binkley-style mailer sends only what is in its outbound: every message
// that no rule routed would wait for ever, and the log says why.
void logUnrouted(const PackTable& table) {
    if (!isBinkleyStyle()) return;
    for (const PackEntry& entry : table)
        if (entry.route.zone == 0)
            logNotPacked(entry.number, entry.destination, entry.refusal ? entry.refusal : "no rule routes it");
}

// ---- writing ----

// The note a netmail commit carries: the message, what tells it from a
// later one under its number, and its attributes as collected.
std::string commitNote(std::uint32_t number, std::uint32_t check, std::uint16_t attribute) {
    return std::string(NOTE_TAG) + ' ' + std::to_string(number) + ' ' + std::to_string(check) + ' ' +
           std::to_string(attribute);
}

bool readNoteNumber(std::string_view& text, std::uint32_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return true;
}

// A packed message is killed when it asked for it and can be deleted;
// otherwise it keeps its attributes as collected, with the sent bit.
void markPacked(std::uint32_t number, std::uint16_t collected) {
    if ((collected & MSG_KILL_SENT) && deleteFile(existingMsgPath(netmailDirectory(), number)) == 0) {
        ++runStatistics.msgFilesChanged;
        return;
    }
    updateMsgAttribute(static_cast<std::uint16_t>(collected | MSG_SENT), number);
}

void writePersonalCopy(MessageBuffer& message) {
    if (!(config.mailOptions & MAIL_INCLUDE_NETMAIL) || !(config.msgBaseOptions & MB_INCLUDE_SENT) ||
        config.personalMailPath[0] == '\0' || !isPersonal(message, fieldText(message.from)))
        return;
    if (!insertText(message.text.area(), PERSONAL_MARKER)) return;
    writeMsgFile(message, PERSONAL_MAIL_DIRECTORY, MSG_FINAL);
    deleteFirstLine(message.text.data());
}

void logPacked(const PackEntry& entry, const MessageBuffer& message, const NodeAddress& route) {
    std::string line = "Message #" + std::to_string(entry.number) + " : " + formatNodeAddress(message.origin) + " " +
                       ARROW + " " + formatNodeAddress(message.destination);
    if (route != message.destination) line += " via " + formatNodeAddress(route);
    logEntry(line, LOG_PACK, 0);
}

// The AKA the Via line names: the message's origin when it is ours, else
// the one the packet goes out with.
int viaAka(const MessageBuffer& message, const PacketTarget& target) {
    const int aka = isOwnAddress(message.origin) ? findAka(message.origin) : -1;
    return aka >= 0 ? aka : target.akaIndex;
}

// Writes one routed message into the target's packet; false when the packet
// could not be written (the message file is left as it was).
bool packMessage(MessageBuffer& message, const PackEntry& entry, PacketTarget& target, const NodeAddress& route) {
    if (readMsgFile(message, entry.number) != 0) return true;
    // Changed since it was collected: the next run looks at it again.
    if (message.attribute != entry.attribute || message.destination != entry.destination) return true;
    // One of our points, which only its own route may take.
    if (isPointOfOwnAka(message.destination) && route != message.destination) {
        logNotPacked(entry.number, message.destination, "a point of ours gets its mail only by its own route");
        return true;
    }
    const std::uint32_t check = scanMarkCheck(message);
    message.attribute &= PACKED_ATTRIBUTES;
    logPacked(entry, message, route);
    if (!(target.node->capability & CAPABILITY_TYPE_2PLUS) && target.destination == message.destination)
        convertPointsToFakenet(message);
    appendViaLine(message.text.area(), formatNodeAddress(akaEntry(viaAka(message, target)).address), runStartTime());
    // The commit of the packet carries what becomes of the message, so that
    // a stop before the message file is changed does not send it again.
    setNetmailCommitNote(commitNote(entry.number, check, entry.attribute));
    const bool written = writeNetmailToPacket(message, target) == 0;
    if (written) {
        writePersonalCopy(message);
        ++runStatistics.netmailWritten;
        markPacked(entry.number, entry.attribute);
    }
    setNetmailCommitNote({});
    return written;
}

// Route by route: 0, or 6 when a packet write failed.
int writeRoutes(PackTable& table, MessageBuffer& message) {
    int result = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].route.zone == 0) continue;
        const NodeAddress route = table[i].route;
        PacketTarget target;
        initPacketTarget(target, -1, route);
        for (std::size_t j = i; j < table.size(); ++j) {
            if (table[j].route.zone == 0 || table[j].route != route) continue;
            if (!packMessage(message, table[j], target, route)) result = 6;
            table[j].route = {};
        }
        finishNetmailPacket(target);
    }
    return result;
}

}  // namespace

void applyPackRule(PackTable& table, std::string_view patterns, std::string_view exceptPatterns, int viaKind,
                   const NodeAddress& via, std::uint32_t switches) {
    for (PackEntry& entry : table) {
        if (entry.route.zone != 0) continue;
        const bool taken = (viaKind == VIA_ADDRESS && forViaSystem(entry.destination, via)) ||
                           (matchNodePattern(entry.destination, patterns) != 0 &&
                            matchNodePattern(entry.destination, exceptPatterns) == 0);
        if (!taken || !routable(entry)) continue;
        const char* refusal = switchRefusal(entry.attribute, switches);
        if (refusal == nullptr)
            entry.route = routeFor(entry, viaKind, via);
        else if (entry.refusal == nullptr)
            entry.refusal = refusal;
    }
}

void parsePackRule(PackTable& table, std::string_view line, std::uint32_t switches) {
    if (line.find('#') == std::string_view::npos) return applyRuleText(table, line, switches);
    for (char digit = '0'; digit <= '9'; ++digit) {
        std::string rule(line);
        std::replace(rule.begin(), rule.end(), '#', digit);
        applyRuleText(table, rule, switches);
    }
}

int packNetmail(int argumentCount, char** arguments, std::uint32_t switches) {
    PackTable table;
    try {
        table.reserve(MAX_PACK_ENTRIES);
    } catch (const std::bad_alloc&) {
        logEntry("Not enough memory to pack netmail messages", LOG_ALWAYS, 2);
    }
    const std::string rules = readPackRules();
    screenPrint("Packing messages...\n\n");
    MessageBuffer& message = *currentMessage;
    collectMessages(table, message);
    if (argumentCount > 2)
        parsePackRule(table, commandLineRule(argumentCount, arguments), switches);
    else
        routeByNodesAndRules(table, rules, switches);
    logUnrouted(table);
    limitRoutedMessages(table);
    const int result = writeRoutes(table, message);
    commitMsgFiles();
    return result;
}

namespace {

// Whether netmail message number is the one a note names, read into
// message.
bool isPackedMessage(MessageBuffer& message, std::uint32_t number, std::uint32_t check) {
    return platform::fileExists(existingMsgPath(netmailDirectory(), number)) && readMsgFile(message, number) == 0 &&
           scanMarkCheck(message) == check;
}

// The message a note names, unsent: at its number, or, when it is no longer
// there and was not to be killed when sent (the directory was renumbered
// since, by MUDREY2 MsgM /N), under whatever number it has now. 0 when there
// is none: it was marked or killed already.
std::uint32_t unsentPackedMessage(MessageBuffer& message, std::uint32_t number, std::uint32_t check,
                                  std::uint32_t attribute) {
    if (isPackedMessage(message, number, check)) return (message.attribute & MSG_SENT) ? 0 : number;
    if (attribute & MSG_KILL_SENT) return 0;
    for (const platform::DirEntry& file : platform::findFiles(netmailDirectory(), "*.MSG", 0)) {
        const std::uint32_t other = messageNumberOf(file);
        if (other != 0 && isPackedMessage(message, other, check) && !(message.attribute & MSG_SENT)) return other;
    }
    return 0;
}

}  // namespace

void recoverPackedNetmail() {
    std::string_view note = recoveredNetmailCommitNote();
    if (!note.starts_with(std::string(NOTE_TAG) + ' ')) return;
    note.remove_prefix(NOTE_TAG.size() + 1);
    std::uint32_t number = 0, check = 0, attribute = 0;
    if (!readNoteNumber(note, number) || !readNoteNumber(note, check) || !readNoteNumber(note, attribute)) return;
    MessageBuffer& message = *currentMessage;
    const std::uint32_t now = unsentPackedMessage(message, number, check, attribute);
    if (now == 0) return;
    std::string line = "Netmail message #" + std::to_string(now);
    if (now != number) line += " (#" + std::to_string(number) + " when it was packed)";
    logEntry(line + " was packed before the last run stopped", LOG_PACK, 0);
    markPacked(now, static_cast<std::uint16_t>(attribute));
}
