/*
 * Builds the text reports a user can ask for about areas, nodes, pack rules and general settings.
 * Each list function hands writeListing a callback, which runs only after a destination has been
 * named; the text it returns is converted to the locale's character set and written in one go. The
 * report functions only append to a string that starts with the common title, so layout and file
 * output stay apart. Areas and nodes are copied out of their files first, while names, AKAs and
 * board numbers come from the shared config, which must be loaded beforehand.
 */
#include "exchange/listings.h"

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "exchange/auto_export.h"
#include "exchange/export_areas.h"
#include "exchange/group_texts.h"
#include "exchange/record_bytes.h"
#include "exchange/source_file.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/names.h"
#include "platform/terminal.h"
#include "shared/config.h"
#include "shared/node_record.h"
#include "shared/record_file.h"
#include "shared/text_field.h"

namespace {

// Width of the tag column. The patterns spell it out as %-24s and the continuation lines are
// indented to match, so a change here has to be made in those strings as well.
constexpr std::size_t TAG_COLUMN = 24;

// Works like sprintf but returns a string of the exact size: the first vsnprintf only measures,
// the second writes. A negative length, which reports a formatting error, gives an empty string.
std::string format(const char* pattern, ...) {
    va_list args, copy;
    va_start(args, pattern);
    // A va_list is used up by the call that reads it, so the measuring pass gets a copy and the
    // writing pass still finds the arguments at their start.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The extra byte is for the terminating null, which lands on the null the string keeps behind
    // its last character.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, pattern, args);
    va_end(args);
    return text;
}

// Both rules are 79 characters wide and held as single bytes of the DOS character set, one byte
// per column. They must pass through the conversion in writeListing before they reach a file.
const std::string DOUBLE_LINE(79, '\xCD');
const std::string SINGLE_LINE(79, '\xC4');

// Makes a null-terminated copy of a view. A view alone carries no terminator, so it must not be
// given to a %s pattern directly.
std::string text(std::string_view view) { return std::string(view); }

// The areas of ZARVO.AR in file order; none when it cannot be opened.
std::vector<AreaRecord> loadAllAreas() {
    std::vector<AreaRecord> areas;
    AreaFile file;
    if (file.open()) file.forEach([&](unsigned, const AreaRecord& area) { areas.push_back(area); });
    return areas;
}

// The title line: the listing's name, the time and the double line. The
// reports are text files of this system, with LF line ends.
std::string title(const std::string& name, bool emptyLine) {
    std::string time = calendarTimeText(platform::wallNow());
    // Drops the line end behind the time so that the title stays on one line. If the text held
    // nothing but line ends, npos + 1 wraps to 0 and the whole string is erased.
    time.erase(time.find_last_not_of("\r\n") + 1);
    return "\nZarvo/2 1.60  -  " + name + "  -  " + time + "\n" + DOUBLE_LINE + (emptyLine ? "\n\n" : "\n");
}

// Asks for the file and writes the report there, built by `body`.
void writeListing(Dialogs& dialogs, const std::function<std::string()>& body) {
    std::string path = dialogs.askOutputFileName(" Destination file ");
    // An empty name ends the listing before the body is called, so no report is built and no file
    // is touched.
    if (path.empty()) return;
    dialogs.showWorking();
    // Read by people, with cat and pagers: in the locale's character set.
    std::string report = platform::readableText(body());
    if (!platform::writeFileAtomically(path, report.data(), report.size()))
        dialogs.showMessage("Can't open output file");
}

// A tag of exactly 24 characters still fits the column; from 25 on, the reports that use this test
// put the comment on a line of its own, so the columns stay aligned.
bool longTag(std::string_view tag) { return tag.size() > TAG_COLUMN; }

// Gives one character per export even when several flags are set. The order of the tests decides:
// read-only comes before write-only, and both come before locked, so an entry that is read-only
// and locked shows R.
char exportFlagCharacter(const ExportEntry& entry) {
    if (entry.flags & EXPORT_READ_ONLY) return 'R';
    if (entry.flags & EXPORT_WRITE_ONLY) return 'W';
    if (entry.flags & EXPORT_LOCKED) return 'L';
    return ' ';
}

// An AKA's address, or "<not defined>".
std::string akaText(unsigned aka) {
    // The check comes first so that akaEntry is only asked for an AKA that is known to be defined.
    return isAkaDefined(static_cast<int>(aka)) ? formatNodeAddress(akaEntry(static_cast<int>(aka)).address)
                                               : "<not defined>";
}

// Walks the groups on the outside and the areas on the inside, so an area whose mask has several
// bits set appears once under each of those groups, in file order. Bits above the 26th have no
// letter and are not looked at.
std::string groupsReport(const std::vector<AreaRecord>& areas) {
    std::string out = title("Group configuration", false);
    for (unsigned group = 0; group < 26; ++group) {
        bool first = true;
        for (const AreaRecord& area : areas) {
            if (!(area.groups & (std::uint32_t{1} << group))) continue;
            // The heading waits for the first area found, so a group without areas leaves no trace
            // in the report. Bit 0 is group A, bit 2 is group C.
            if (first) out += format("\nGroup %c  %s\n\n", 'A' + group, text(fieldText(config.groupNames[group])).c_str());
            first = false;
            std::string tag = text(areaTag(area)), comment = text(areaComment(area));
            out += longTag(tag) ? format("%s\n                          %s\n", tag.c_str(), comment.c_str())
                                : format("%-24s  %s\n", tag.c_str(), comment.c_str());
        }
    }
    return out;
}

// Lists the areas that have the given node among their exports. The index found by findExport also
// selects the entry whose flag is printed in front of the tag.
std::string nodeAreasReport(const std::vector<AreaRecord>& areas, const NodeAddress& node) {
    std::string out = title("Active areas for " + formatNodeAddress(node), true);
    bool any = false;
    for (const AreaRecord& area : areas) {
        int at = findExport(area, node, config.maxExports);
        // A negative index means the node is not in this area's export list; zero is a valid first
        // entry.
        if (at < 0) continue;
        // The column headings are written just before the first match, so a node without areas
        // gets only the closing sentence and no empty table.
        if (!any) out += "  Conference               Comment                                        Group\n" + SINGLE_LINE + "\n";
        any = true;
        char flag = exportFlagCharacter(area.exports[at]);
        std::string tag = text(areaTag(area)), comment = text(areaComment(area));
        char group = groupLetterOfHighestBit(area.groups);
        out += longTag(tag) ? format("%c %s\n                           %-50s %c\n", flag, tag.c_str(), comment.c_str(), group)
                            : format("%c %-24s %-50s %c\n", flag, tag.c_str(), comment.c_str(), group);
    }
    if (!any) out += "This node is not active for any conference.\n";
    return out;
}

// Goes through the boards in ascending order and collects every use of each: areas, netmail boards
// and the three special boards. Unused boards are listed too, so the report also shows which
// numbers are free. Board 0 stands for no board and is never visited.
std::string hudsonBoardsReport(const std::vector<AreaRecord>& areas) {
    std::string out = title("List of Hudson message base boards", true);
    bool doubleUse = false;
    for (unsigned board = 1; board <= MAX_HUDSON_BOARD; ++board) {
        // Counts the lines printed for this board across all three sources. If board 5 belongs to
        // one area and is also the bad message board, two lines are printed, the count is 2 and
        // the note at the end appears.
        unsigned users = 0;
        for (const AreaRecord& area : areas) {
            if (area.hudsonBoard != board) continue;
            ++users;
            std::string tag = text(areaTag(area)), comment = text(areaComment(area));
            out += longTag(tag) ? format("%3u %s\n                             %s\n", board, tag.c_str(), comment.c_str())
                                : format("%3u %-24s %s\n", board, tag.c_str(), comment.c_str());
        }
        for (unsigned aka = 0; aka < MAX_AKAS; ++aka) {
            if (config.netmailBoards[aka] != board) continue;
            ++users;
            std::string comment = text(fieldText(config.netmailBoardSettings.comment[aka]));
            // AKA 0 is the main address and has its own label. The blanks in both patterns bring
            // the comment to the same column as the areas' comments.
            out += aka == 0 ? format("%3u Netmail Main             %s\n", board, comment.c_str())
                            : format("%3u Netmail AKA %-2u           %s\n", board, aka, comment.c_str());
        }
        // Each pattern must take exactly one unsigned argument, because the loop below passes it
        // to format with the board number alone.
        const std::pair<std::uint16_t, const char*> specials[] = {{config.dupBoard, "%3u Duplicate messages\n"},
                                                                  {config.badBoard, "%3u Bad messages\n"},
                                                                  {config.recoveryBoard, "%3u Recovery board\n"}};
        for (const auto& [special, line] : specials) {
            if (special != board) continue;
            ++users;
            out += format(line, board);
        }
        // A dash marks a free board, so each number has at least one line.
        if (users == 0) out += format("%3u -\n", board);
        // Once set it stays set: the note is about the whole list, not about the last board.
        doubleUse = doubleUse || users > 1;
    }
    if (doubleUse) out += "\n--- One or more board numbers have been used more than once.\n";
    return out;
}

std::string jamAreasReport(const std::vector<AreaRecord>& areas) {
    // Each area takes two lines here, with the comment behind the tag and the JAM path below.
    // There is no separate layout for long tags: %-24s only pads and never cuts, so a longer tag
    // just moves its comment to the right.
    std::string out = title("List of JAM message areas", true);
    for (const AreaRecord& area : areas)
        if (isJamArea(area))
            out += format("%-24s %s\n                         %s\n", text(areaTag(area)).c_str(),
                          text(areaComment(area)).c_str(), text(areaJamPath(area)).c_str());
    return out;
}

std::string passthroughReport(const std::vector<AreaRecord>& areas) {
    std::string out = title("List of passthrough areas", true);
    for (const AreaRecord& area : areas) {
        // Inactive areas and local areas are left out even when they are pass-through.
        if (!isActive(area) || isLocal(area) || !isPassThrough(area)) continue;
        std::string tag = text(areaTag(area)), comment = text(areaComment(area));
        out += longTag(tag) ? format("%s\n                           %s\n", tag.c_str(), comment.c_str())
                            : format("%-24s   %s\n", tag.c_str(), comment.c_str());
    }
    return out;
}

// Size of one fixed record of the pack file; the last byte of each is not part of the rule text.
constexpr std::size_t PACK_LINE = 64;

// The lines of ZARVO.PCK, each at most 63 characters; false when it cannot be read.
bool readPackRules(std::vector<std::string>& rules) {
    SourceFile source(platform::resolveName(configDirectory, "ZARVO.PCK"));
    if (!source.isOpen()) return false;
    RecordReader<PACK_LINE> line;
    // The rules are records at multiples of 64 bytes and not lines to be split at line ends. The
    // loop ends at the first record that cannot be read, which includes the end of the file.
    for (std::int64_t offset = 0; source.read(offset, line); offset += PACK_LINE) {
        std::string_view rule = line.text<Field{0, PACK_LINE - 1}>();
        // An empty record closes the list, and whatever lies behind it is ignored. A file that
        // starts with one still counts as readable and gives no rules.
        if (rule.empty()) break;
        rules.emplace_back(rule);
    }
    return true;
}

// Each switch has a fixed place and shows its letter or a dash, so blocks can be compared column
// by column. An area with only active and tiny SEEN-BYs set gives "A----T- --". The letters must
// agree with the legend in areaConfigReport.
std::string areaSwitches(const AreaRecord& area) {
    auto on = [&](std::uint16_t bit, char letter) { return (area.options & bit) ? letter : '-'; };
    return format("Switches    : %c%c%c%c%c%c%c %c%c\n", on(AREA_ACTIVE, 'A'), on(AREA_LOCAL, 'L'), on(AREA_SECURITY, 'S'),
                  on(AREA_PRIVATE, 'P'), on(AREA_USE_SEENBY, 'U'), on(AREA_TINY_SEENBY, 'T'),
                  on(AREA_IMPORT_SEENBY, 'I'), on(AREA_ARRIVAL_DATE, 'D'), on(AREA_KEEP_SYSOP, 'R'));
}

// True when at least one security level or flag byte is not zero. areaBlock uses it to leave out
// the whole access table for areas that set no restriction.
bool anyBbsAccess(const AreaRecord& area) {
    bool any = area.readSecurity || area.writeSecurity || area.sysopSecurity;
    for (int i = 0; i < 4; ++i) any = any || area.readFlags[i] || area.writeFlags[i] || area.sysopFlags[i];
    return any;
}

// Prints the exports in three columns that are read downwards. With 7 entries the columns hold 3,
// 2 and 2 and start at entries 0, 3 and 5, so the rows show entries 0 3 5, then 1 4 6, then 2.
std::string areaExports(const AreaRecord& area) {
    unsigned n = exportCount(area, config.maxExports);
    if (n == 0) return {};
    // Rounding up by different amounts gives the left columns the remainder first: 8 entries make
    // 3, 3 and 2. The three sizes always add up to n, so no entry is lost or shown twice.
    unsigned rows = (n + 2) / 3, second = (n + 1) / 3;
    unsigned starts[3] = {0, rows, rows + second};
    unsigned sizes[3] = {rows, second, n / 3};
    std::string out = "\nExport\n";
    for (unsigned row = 0; row < rows; ++row) {
        for (unsigned column = 0; column < 3; ++column) {
            // The second and third columns can be one entry shorter than the first; without this
            // test the last row would repeat the start of the next column or run past the counted
            // exports.
            if (row >= sizes[column]) continue;
            const ExportEntry& entry = area.exports[starts[column] + row];
            // The line break belongs to the first column and comes before its entry, which is why
            // the last row still needs the one added on return.
            out += format(column == 0 ? "\n %c %-24s" : " %c %-24s", exportFlagCharacter(entry),
                          formatNodeAddress(entry.address).c_str());
        }
    }
    return out + "\n";
}

// Describes one area. Values that are zero or empty are either printed as None, where the line is
// always expected, or dropped with their label, as with the comment and the purge limits.
std::string areaBlock(const AreaRecord& area) {
    std::string out = "\n" + SINGLE_LINE +
                      format("\n\nArea        : %-50s        Group %c\n\n", text(areaTag(area)).c_str(),
                             groupLetterOfHighestBit(area.groups));
    if (!areaComment(area).empty()) out += format("Comment     : %s\n", text(areaComment(area)).c_str());
    out += "Board       : " + (area.hudsonBoard ? format("%u\n", area.hudsonBoard) : std::string("None\n"));
    out += "JAM path    : " + (isJamArea(area) ? text(areaJamPath(area)) + "\n" : std::string("None\n"));
    out += "Board code  : " + (area.boardCode ? format("%u\n", area.boardCode) : std::string("None\n"));
    out += areaSwitches(area);
    if (area.maxMessages) out += format("# Messages  : %u\n", area.maxMessages);
    if (area.daysOld) out += format("# Days old  : %u\n", area.daysOld);
    if (area.daysReceived) out += format("# Days rcvd : %u\n", area.daysReceived);
    if (anyBbsAccess(area)) {
        out += format("RA          :         Read %-5u   Write %-5u  SysOp %-5u\n", area.readSecurity, area.writeSecurity,
                      area.sysopSecurity);
        // The four flag bytes are labelled A to D, and each line shows the same byte for read,
        // write and SysOp access side by side.
        for (int i = 0; i < 4; ++i)
            out += format("              Flag %c  %s     %s     %s\n", 'A' + i, flagByteToText(area.readFlags[i]).c_str(),
                          flagByteToText(area.writeFlags[i]).c_str(), flagByteToText(area.sysopFlags[i]).c_str());
    }
    // Any number outside the AKA table is folded into the one value for undefined before akaText
    // looks it up.
    unsigned aka = area.originAka < MAX_AKAS ? area.originAka : ORIGIN_AKA_UNDEFINED;
    out += "Origin      : " + akaText(aka) + (aka == 0 ? std::string(" (main)\n") : format(" (AKA %u)\n", aka));
    if (!areaOrigin(area).empty()) out += format("Origin line : %s\n", text(areaOrigin(area)).c_str());
    if (area.seenByAkas) {
        out += "\nSeen by\n\n";
        // Bit 0 is the main address and the higher bits are the AKAs of the same number. The shift
        // is done in 32 bits, so MAX_AKAS must not go beyond 32.
        for (unsigned bit = 0; bit < MAX_AKAS; ++bit) {
            if (!(area.seenByAkas & (std::uint32_t{1} << bit))) continue;
            out += (bit == 0 ? std::string("   Main   : ") : format("   AKA %2u : ", bit)) + akaText(bit) + "\n";
        }
    }
    return out + areaExports(area);
}

std::string areaConfigReport(const std::vector<AreaRecord>& areas) {
    std::string out = title("Area configuration", true);
    // Explains the letters that areaSwitches prints; a switch added there needs its line here.
    out += "Switches:  A - Active                       D - Use arrival date when purging\n"
           "           L - Local                        R - Do not delete messages that\n"
           "           S - Secure                           have not been read by the SysOp\n"
           "           P - Allow private messages\n"
           "           U - Use SEEN-BYs\n"
           "           T - Tiny SEEN-BYs\n"
           "           I - Import SEEN-BYs\n";
    for (const AreaRecord& area : areas) out += areaBlock(area);
    // The last area has no rule below it, since each block draws its own at the top, so the
    // closing one is added here.
    out += areas.empty() ? "\nThere are no areas defined.\n" : "\n" + SINGLE_LINE + "\n";
    return out;
}

// --- nodes -----------------------------------------------------------------------

std::vector<NodeRecord> loadAllNodes() {
    std::vector<NodeRecord> nodes;
    // Both pointers are for openRecordFile to fill in. The buffer is shared by all reads: each
    // readRecord puts the next record there.
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (openRecordFile(RECORD_FILE_NODES, header, buffer) != 1) return nodes;
    // The count in the header sets the limit, but a failed read ends the loop earlier; the nodes
    // read up to then are kept and reported.
    for (int i = 0; i < header->recordCount && readRecord(RECORD_FILE_NODES, i) == 1; ++i) {
        NodeRecord node;
        // The record has to be copied out before the next read replaces the buffer.
        std::memcpy(&node, buffer, sizeof node);
        // Text fields from the file may lack their terminator, so this comes before anything reads
        // them as text.
        terminateNodeTexts(node);
        nodes.push_back(node);
    }
    closeRecordFile(RECORD_FILE_NODES);
    return nodes;
}

// The number is the index into the table. Index 7 has no name and is held by a null pointer so
// that UC2 stays at 8; it must be caught before a string is made of it, and gives the same text as
// a number past the end.
std::string archiverName(unsigned method) {
    static const char* const NAMES[] = {"ARC", "ZIP", "LZH", "PAK", "ZOO", "ARJ", "SQZ", nullptr, "UC2", "RAR", "JAR"};
    if (method == ARCHIVE_NONE) return "None";
    return method < std::size(NAMES) && NAMES[method] ? NAMES[method] : "** unknown **";
}

// The order of the names is the order of the stored status values; numbers past the end are
// reported as unknown and not looked up.
std::string attachName(unsigned status) {
    static const char* const NAMES[] = {"None", "Hold", "Crash", "Hold/Direct", "Crash/Direct", "Direct"};
    return status < std::size(NAMES) ? NAMES[status] : "** unknown **";
}

// Describes one node. Optional fields are dropped with their label, while codes without a known
// name are still printed, as unknown.
std::string nodeBlock(const NodeRecord& node) {
    std::string out = "\n" + SINGLE_LINE + "\n" + format("\nSystem           : %s\n", formatNodeAddress(node.address).c_str());
    // Zone 0 marks an address that is not set, so the line appears only for nodes reached through
    // another system.
    if (node.viaSystem.zone) out += format("Via system       : %s\n", formatNodeAddress(node.viaSystem).c_str());
    if (!fieldText(node.sysopName).empty()) out += format("SysOp            : %s\n\n", text(fieldText(node.sysopName)).c_str());
    out += format("Groups           : %s\n", groupMaskToLetters(node.groups).c_str());
    out += format("Write level      : %u\n", node.writeLevel);
    out += "Capability       : ";
    out += node.capability == CAPABILITY_STONE_AGE    ? "Stone Age"
           : node.capability == CAPABILITY_TYPE_2PLUS ? "Type 2+"
                                                      : "** unknown **";
    out += "\nArchiver         : " + archiverName(node.compression);
    out += "\nFile Att status  : " + attachName(node.attachStatus);
    auto on = [&](std::uint16_t bit, char letter) { return (node.flags & bit) ? letter : '-'; };
    // Fixed places as in areaSwitches, explained by the legend in nodeConfigReport.
    out += format("\nSwitches         : %c%c%c%c%c%c%c%c%c\n", on(NODE_ACTIVE, 'A'), on(NODE_PACK_NETMAIL, 'P'),
                  on(NODE_ROUTE_POINT, 'R'), on(NODE_FORWARD_REQUESTS, 'F'), on(NODE_NOTIFY, 'N'),
                  on(NODE_REMOTE_MAINT, 'M'), on(NODE_ALLOW_RESCAN, 'S'), on(NODE_REFORMAT_DATE, 'D'),
                  on(NODE_TINY_SEENBY, 'T'));
    // Passwords never reach the report: each character becomes an asterisk, and a password that is
    // not set leaves the rest of the line empty.
    out += format("AreaMgr password : %s\n", std::string(fieldText(node.areaMgrPassword).size(), '*').c_str());
    out += format("Packet password  : %s\n", std::string(fieldText(node.packetPassword).size(), '*').c_str());
    // The two leading bytes draw a corner that ties this line to the packet password above it.
    out += format("\xC8\xCD Ignore pwd   : %s\n", (node.flags & NODE_IGNORE_PASSWORD) ? "Yes" : "No");
    return out;
}

std::string nodeConfigReport(const std::vector<NodeRecord>& nodes) {
    std::string out = title("Node configuration", true);
    out += "Switches:  A - Active\n"
           "           P - Pack netmail\n"
           "           R - Route point\n"
           "           F - Forward requests\n"
           "           N - Notify\n"
           "           M - Remote maintenance\n"
           "           S - Allow rescan\n"
           "           D - Reformat date\n"
           "           T - Tiny SEEN-BY\n";
    for (const NodeRecord& node : nodes) out += nodeBlock(node);
    out += nodes.empty() ? "\nThere are no nodes defined.\n" : "\n" + SINGLE_LINE + "\n";
    return out;
}

// --- general settings ---------------------------------------------------------------

template <std::size_t N>
std::string definedOr(const char (&field)[N]) {
    // The parameter is a reference to the array, so its size N is kept and one template serves
    // text fields of every length.
    std::string_view value = fieldText(field);
    return value.empty() ? "Not defined" : text(value);
}

// Brings its own line end, so callers append it directly. boardOrNotDefined does not, and its
// callers put the line end in their pattern.
std::string numberOrNotDefined(unsigned value) { return value ? format("%u\n", value) : "Not defined\n"; }
std::string boardOrNotDefined(unsigned board) { return board ? format("%u", board) : "Not defined"; }
const char* yesNo(unsigned options, unsigned bit) { return (options & bit) ? "Yes" : "No"; }

std::string mailerName(unsigned type) {
    static const char* const NAMES[] = {"FrontDoor", "InterMail", "D'Bridge", "Binkley/binkd/Portal", "MainDoor", "Xenia"};
    return type < std::size(NAMES) ? NAMES[type] : "** unknown **";
}

std::string bbsName(unsigned program) {
    static const char* const NAMES[] = {"RemoteAccess < 2.00", "SuperBBS", "QuickBBS", "TAG",
                                        "RemoteAccess 2.00/2.02", "RemoteAccess 2.50", "ProBoard", "EleBBS"};
    return program < std::size(NAMES) ? NAMES[program] : "** unknown **";
}

// Shared by all four archiver blocks, so their command columns line up. An empty command is shown
// as not defined.
std::string archiverLine(const char* label, const ArchiverEntry& entry) {
    return format("           %-8s : %s\n", label, definedOr(entry.command).c_str());
}

// One block of archiver command lines: the lead lines, ARC to SQZ, then the
// others in order.
std::string archiverBlock(const char* heading, const std::string& lead, const ArchiverEntry* arcToSqz,
                          std::initializer_list<std::pair<const char*, const ArchiverEntry*>> others) {
    // These labels are paired by position with the first seven entries of arcToSqz, so the array
    // passed in must have at least seven and keep this order.
    static const char* const FIRST[] = {"ARC", "ZIP", "LZH", "PAK", "ZOO", "ARJ", "SQZ"};
    std::string out = format("\n%s\n\n", heading) + lead;
    for (int i = 0; i < 7; ++i) out += archiverLine(FIRST[i], arcToSqz[i]);
    for (const auto& [label, entry] : others) out += archiverLine(label, *entry);
    return out;
}

// Lists only the AKAs that have a netmail board; the result is an empty string when there are
// none. The board number and its settings lie in separate arrays that share the AKA as index.
std::string netmailBoardsText() {
    std::string out;
    const NetmailBoardSettings& settings = config.netmailBoardSettings;
    for (unsigned aka = 0; aka < MAX_AKAS; ++aka) {
        if (!config.netmailBoards[aka]) continue;
        // Nothing has been added before the first board in use, so an empty string is the sign
        // that the heading is still due.
        if (out.empty()) out += "Netmail boards\n";
        out += aka == 0 ? std::string("\n  Main              : ") : format("\n  AKA %-2u            : ", aka);
        out += format("%u\n", config.netmailBoards[aka]);
        out += format("    Comment         : %-51s\n", text(fieldText(settings.comment[aka])).c_str());
        out += format("    # Messages      : %u\n", settings.maxMessages[aka]);
        out += format("    # Days old      : %u\n", settings.daysOld[aka]);
        out += format("    # Days rcvd     : %u\n", settings.daysReceived[aka]);
    }
    return out;
}

std::string generalConfigReport() {
    const ConfigRecord& c = config;
    // Three separate option words. A MAIL_, MB_ or AMGR_ bit must be tested against its own word,
    // since yesNo takes plain numbers and cannot notice a mix-up.
    unsigned mail = c.mailOptions, base = c.msgBaseOptions, mgr = c.areaMgrOptions;
    std::string out = title("General configuration", true);
    out += format("SysOp Name         : %s\n\n", text(fieldText(c.sysopName)).c_str());
    out += format("Mailer             : %s\n", mailerName(c.mailerType).c_str());
    out += format("BBS program        : %s\n\n", bbsName(c.bbsProgram).c_str());
    out += format("Pers. mail path    : %s\n", definedOr(c.personalMailPath).c_str());
    // The leading bytes here and on the next line draw a branch and a corner, which show both
    // topics as belonging to the path above.
    out += format("\xCC\xCD Topic 1        : %s\n", text(fieldText(c.topic1)).c_str());
    out += format("\xC8\xCD Topic 2        : %s\n", text(fieldText(c.topic2)).c_str());
    out += format("Include netmail    : %s\n\n", yesNo(mail, MAIL_INCLUDE_NETMAIL));
    out += format("Incl.sent by SysOp : %s\n\n", yesNo(base, MB_INCLUDE_SENT));
    out += format("Log file name      : %s\n", definedOr(c.logFileName).c_str());
    out += format("Area Manager log   : %s\n", definedOr(c.areaMgrLogName).c_str());
    out += format("Toss summary       : %s\n\n", definedOr(c.tossSummaryFile).c_str());
    out += format("Dup detection      : %s\n", yesNo(mail, MAIL_DUPE_DETECTION));
    // Joined with + and without a line end in the label, because numberOrNotDefined already
    // supplies it.
    out += "Maximum PKT size   : " + numberOrNotDefined(c.maxPktSizeKb);
    out += "Maximum bundle size: " + numberOrNotDefined(c.maxBundleSizeKb);
    out += format("Kill empty netmail : %s\n", yesNo(mail, MAIL_KILL_EMPTY));
    out += format("Kill bad ARCmail   : %s\n", yesNo(mail, MAIL_KILL_BAD_ARCMAIL));
    out += format("ARCmail compatible : %s\n", yesNo(mail, MAIL_OUT_OF_ZONE));
    out += format("Ext. bundle names  : %s\n", yesNo(mail, MAIL_EXT_BUNDLE_NAMES));
    out += format("Check PKT dest.    : %s\n", yesNo(mail, MAIL_CHECK_PKT_DEST));
    out += "Max net messages   : " + numberOrNotDefined(c.maxNetMsgs);
    out += format("Keep exported netm.: %s\n", yesNo(mail, MAIL_KEEP_EXPORTED));
    out += format("Remove net kludges : %s\n", yesNo(mail, MAIL_REMOVE_NET_KLUDGES));
    out += format("Set Pvt on import  : %s\n\n", yesNo(mail, MAIL_SET_PVT_ON_IMPORT));
    out += format("Keep requests      : %s\n", yesNo(mgr, AMGR_KEEP_REQUESTS));
    out += format("Keep receipts      : %s\n", yesNo(mgr, AMGR_KEEP_RECEIPTS));
    out += format("Allow PASSWORD     : %s\n", yesNo(mgr, AMGR_ALLOW_PASSWORD));
    out += format("Allow PKTPWD       : %s\n", yesNo(mgr, AMGR_ALLOW_PKTPWD));
    out += format("Allow ACTIVE       : %s\n", yesNo(mgr, AMGR_ALLOW_ACTIVE));
    out += format("Allow COMPRESSION  : %s\n", yesNo(mgr, AMGR_ALLOW_COMPRESSION));
    out += format("Allow NOTIFY       : %s\n", yesNo(mgr, AMGR_ALLOW_NOTIFY));
    out += format("Allow +ALL         : %s\n", yesNo(mgr, AMGR_ALLOW_PLUS_ALL));
    out += format("Auto-disconnect    : %s\n\n", yesNo(mgr, AMGR_AUTO_DISCONNECT));
    out += format("Sort new messages  : %s\n", yesNo(base, MB_SORT_NEW));
    out += format("\xC8\xCD Use subject    : %s\n", yesNo(base, MB_SORT_USE_SUBJECT));
    out += format("Update reply chains: %s\n", yesNo(base, MB_UPDATE_REPLY_CHAINS));
    out += format("Quick toss         : %s\n", yesNo(base, MB_QUICK_TOSS));
    out += format("Scan Always        : %s\n", yesNo(base, MB_SCAN_ALWAYS));
    out += format("Msg base sharing   : %s\n\n", yesNo(base, MB_SHARING));
    // One label spread over two lines; only the second part is padded to the column of the values.
    out += format("Import netmail\nto SysOp           : %s\n", yesNo(base, MB_IMPORT_NETMAIL_TO_SYSOP));
    out += format("Remove Re:         : %s\n", yesNo(base, MB_REMOVE_RE));
    out += format("Strip lf/soft cr   : %s\n\n", yesNo(base, MB_REMOVE_LF_SOFTCR));
    out += format("Extra handles      : %u\n", c.extraHandles);
    out += format("Monochrome         : %s\n\n", yesNo(c.generalOptions, GEN_MONOCHROME));
    out += netmailBoardsText();
    out += format("\nBad messages       : %s\n", boardOrNotDefined(c.badBoard).c_str());
    out += format("Duplicate messages : %s\n", boardOrNotDefined(c.dupBoard).c_str());
    out += format("Recovery board     : %s\n\n", boardOrNotDefined(c.recoveryBoard).c_str());
    out += format("Message base       : %s\n", text(fieldText(c.messageBasePath)).c_str());
    out += format("Netmail messages   : %s\n", text(fieldText(c.netmailPath)).c_str());
    out += format("Incoming mail      : %s\n", text(fieldText(c.inboundPath)).c_str());
    out += format("Outgoing mail      : %s\n\n", text(fieldText(c.outboundPath)).c_str());
    out += format("Local PKTs         : %s\n", definedOr(c.localPktPath).c_str());
    out += format("Semaphore          : %s\n", definedOr(c.semaphorePath).c_str());
    out += format("Sent netmail       : %s\n", definedOr(c.sentNetmailPath).c_str());
    out += format("Rcvd netmail       : %s\n", definedOr(c.receivedNetmailPath).c_str());
    // Both compression blocks show the same default archiver, so its line is made once. The
    // decompression blocks have no default and pass an empty lead.
    std::string defaultLine = format("           %-8s : %s\n", "Default", archiverName(c.defaultCompression).c_str());
    // The 16-bit tables keep UC2, RAR and JAR in a separate extra array, while the 32-bit tables
    // hold them under their own index. That is why these entries are passed one by one with their
    // labels.
    out += archiverBlock("Compression programs (16-bit Zarvo)", defaultLine, c.compressLines16,
                         {{"UC2", &c.compressLines16Extra[0]}, {"RAR", &c.compressLines16Extra[1]},
                          {"JAR", &c.compressLines16Extra[2]}, {"-?-", &c.compressLines16[LINE16_CUSTOM]}});
    out += archiverBlock("Compression programs (32-bit Zarvo)", defaultLine, c.compressLines,
                         {{"UC2", &c.compressLines[LINE_UC2]}, {"RAR", &c.compressLines[LINE_RAR]},
                          {"JAR", &c.compressLines[LINE_JAR]}, {"-?-", &c.compressLines[LINE_CUSTOM]}});
    out += archiverBlock("Decompression programs (16-bit Zarvo)", "", c.decompressLines16,
                         {{"UC2", &c.decompressLines16Extra[0]}, {"RAR", &c.decompressLines16Extra[1]},
                          {"JAR", &c.decompressLines16Extra[2]}, {"GUS", &c.decompressLines16[LINE16_GENERAL_UNPACKER]}});
    out += archiverBlock("Decompression programs (32-bit Zarvo)", "", c.decompressLines,
                         {{"UC2", &c.decompressLines[LINE_UC2]}, {"RAR", &c.decompressLines[LINE_RAR]},
                          {"JAR", &c.decompressLines[LINE_JAR]}, {"GUS", &c.decompressLines[LINE_GENERAL_UNPACKER]}});
    return out;
}

}  // namespace

// Writes bit 0 at the left, the reverse of the usual binary notation. With X for the mark, the
// value 5 gives X-X-----, since bits 0 and 2 are set.
std::string flagByteToText(std::uint8_t flags) {
    std::string out(8, '-');
    for (int bit = 0; bit < 8; ++bit)
        if (flags & (1u << bit)) out[bit] = '\xFE';
    return out;
}

void listGroups(Dialogs& dialogs) {
    std::vector<AreaRecord> areas = loadAllAreas();
    // The lambda holds only a reference to the areas. That is enough because writeListing calls it
    // before it returns, while the vector still exists.
    writeListing(dialogs, [&] { return groupsReport(areas); });
}

void listNodeAreas(Dialogs& dialogs) {
    NodeAddress node = dialogs.askNodeAddress("Node", 37, 12, 0);
    // Zone 0 means that no node was given, and the listing ends before the areas are read.
    if (node.zone == 0) return;
    std::vector<AreaRecord> areas = loadAllAreas();
    writeListing(dialogs, [&] { return nodeAreasReport(areas, node); });
}

void listHudsonBoards(Dialogs& dialogs) {
    std::vector<AreaRecord> areas = loadAllAreas();
    writeListing(dialogs, [&] { return hudsonBoardsReport(areas); });
}

void listJamAreas(Dialogs& dialogs) {
    std::vector<AreaRecord> areas = loadAllAreas();
    writeListing(dialogs, [&] { return jamAreasReport(areas); });
}

void listPassthroughAreas(Dialogs& dialogs) {
    std::vector<AreaRecord> areas = loadAllAreas();
    writeListing(dialogs, [&] { return passthroughReport(areas); });
}

void listAreaConfig(Dialogs& dialogs) {
    std::vector<AreaRecord> areas = loadAllAreas();
    writeListing(dialogs, [&] { return areaConfigReport(areas); });
}

void listNodeConfig(Dialogs& dialogs) {
    // The nodes are read inside the callback, so the node file is opened only once a destination
    // has been named; the area listings load their records before asking.
    writeListing(dialogs, [] { return nodeConfigReport(loadAllNodes()); });
}

void listPackRules(Dialogs& dialogs) {
    writeListing(dialogs, [&] {
        std::vector<std::string> rules;
        // Reading happens inside the callback, so the message about a missing rule file comes
        // after the question for the destination.
        if (!readPackRules(rules)) {
            dialogs.showMessage("Can't open ZARVO.PCK");
            return std::string();
        }
        std::string out = title("Pack Manager", true);
        for (std::size_t i = 0; i < rules.size(); ++i)
            out += format("%3u.   %s\n", static_cast<unsigned>(i + 1), rules[i].c_str());
        return out;
    });
}

void listGeneralConfig(Dialogs& dialogs) {
    // Needs no record file: everything in this report comes from the config in memory.
    writeListing(dialogs, [] { return generalConfigReport(); });
}
