/*
 * Answers the parts of a node's area request that go past relinking known areas: it asks uplinks
 * for missing areas and creates them, runs rescans, and sends the help, area lists and query
 * replies. The functions share one AreaMgrSession, whose msg buffer is cleared and refilled for
 * one message after another, and whose byGroup holds indexes into areas. New areas pass from
 * findUplinkForArea through makeNewArea into a per-uplink list, and enter the area file and the
 * session only once the netmail about them is committed. Conference lists are read through one
 * shared reader, so a list is closed before the next is opened.
 */
#include "mailproc/uplink_requests.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

#include "mailproc/conference_lists.h"
#include "mailproc/netmail_dir.h"
#include "mailproc/packet_writer.h"
#include "mailproc/run_tables.h"
#include "msgbase/hudson_reader.h"
#include "msgbase/rescan_output.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/area_defaults.h"
#include "shared/config.h"
#include "shared/config_record.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/record_file.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr std::size_t MAX_DESCRIPTION = 50;
// A tag of this length no longer fits the 24-column tag field of areaLine, so its comment moves to
// a line of its own.
constexpr std::size_t LONG_TAG = 25;
// Matches the column where comments start in the area lists: a prefix of 2, the tag field of 24
// and 2 blanks.
constexpr const char* LIST_INDENT = "                            ";   // 28 blanks
// As LIST_INDENT, but for listings without the 2-character prefix: 24 + 2.
constexpr const char* QUERY_INDENT = "                          ";   // 26 blanks

// Counts control characters as white too. The cast keeps characters from 0x80 up from turning
// negative and passing as white where char is signed.
bool isWhite(char c) { return static_cast<unsigned char>(c) <= ' '; }

// ---- the uplinks' areas files -------------------------------------------

// The tag as a whole word of a line of an areas file; with atLineStart only
// at its start. description gets what follows the tag on that line.
bool findTagInLine(std::string_view line, std::string_view tag, bool atLineStart, std::string& description) {
    // With the tag NEWS in "OLDNEWS NEWS.X NEWS", position 3 fails because D precedes it, position
    // 8 because a dot follows, and position 15 matches at the end of the line. A line shorter than
    // the tag never enters the loop.
    for (std::size_t at = 0; at + tag.size() <= line.size(); ++at) {
        if (at > 0 && (atLineStart || !isWhite(line[at - 1]))) {
            // Position 0 has already failed here, so a tag behind leading blanks does not count in
            // this mode.
            if (atLineStart) return false;
            continue;
        }
        if (!equalsNoCase(line.substr(at, tag.size()), tag)) continue;
        const std::size_t end = at + tag.size();
        if (end < line.size() && !isWhite(line[end])) continue;
        std::string_view rest = line.substr(end);
        // find_first_not_of gives npos when only blanks or nothing follow the tag; the min turns
        // that into the whole rest, since remove_prefix must not go past the end.
        rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
        // The description ends at the first control character, so a tab inside it cuts it off as
        // well.
        const auto control = std::find_if(rest.begin(), rest.end(), [](char c) {
            return static_cast<unsigned char>(c) < ' ';
        });
        description.assign(rest.begin(), control);
        if (description.size() > MAX_DESCRIPTION) description.resize(MAX_DESCRIPTION);
        return true;
    }
    return false;
}

// A list of tags (type 0) or of tags with descriptions (type 1), searched
// line by line.
bool areasFileCarries(const UplinkRecord& uplink, std::string_view tag, std::string& description) {
    const std::string_view name = fieldText(uplink.areasFileName);
    std::string contents;
    const std::string path = platform::resolveName(configDirectory, name);
    // An unreadable list is logged and counts as not carrying the tag, so findUplinkForArea goes
    // on to the next uplink.
    if (!platform::fileExists(path) || !platform::readWholeFile(path, contents)) {
        logAreaMgr("Uplink areas file " + std::string(name) + " not found in Zarvo system dir");
        return false;
    }
    const bool atLineStart = uplink.areasFileType == UPLINK_LIST_NAME_DESCRIPTION;
    std::string found;
    std::string_view text = contents;
    while (!text.empty()) {
        // Either character ends a line, so CR LF gives an empty line in between. The last line
        // needs no line end: the two min calls keep the view within the text.
        const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
        if (findTagInLine(text.substr(0, end), tag, atLineStart, found)) {
            // In a plain tag list the text behind the tag may be further tags, so it is not handed
            // out as a description; the caller's string stays as it was.
            if (atLineStart) description = found;
            return true;
        }
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return false;
}

// Searches the uplink's binary conference list until the tag turns up, ignoring case. The entry's
// description is not used, so an area found this way gets the fallback comment in makeNewArea. The
// list is closed whether or not the tag was found.
bool conferenceListCarries(const UplinkRecord& uplink, std::string_view tag) {
    if (!openUplinkBcl(uplink)) return false;
    std::string_view entryTag, entryDescription;
    bool found = false;
    while (!found && readBclEntry(entryTag, entryDescription)) found = equalsNoCase(entryTag, tag);
    closeBclFile();
    return found;
}

// ---- new areas ------------------------------------------------------------

// The first Hudson board that no area (of ZARVO.AR, or made by this request
// and not yet in it), no configured board (bad, duplicate, recovery, the
// AKAs' netmail boards) and no BBS board code uses; 0 when all are taken.
std::uint16_t freeHudsonBoard(const AreaMgrSession& s, const std::vector<AreaRecord>& created) {
    // Areas without a Hudson board may put 0 in the set; that does no harm, as the search starts
    // at 1.
    std::set<unsigned> used = {config.badBoard, config.dupBoard, config.recoveryBoard};
    for (std::uint16_t board : config.netmailBoards) used.insert(board);
    // The areas in created are not in s.areas until their uplink's netmail is committed. Without
    // them two areas of one request would get the same board: with 1 to 3 in use, the first takes
    // 4 and the second must see that to take 5.
    for (const auto* areas : {&s.areas, &created})
        for (const AreaRecord& area : *areas) used.insert({area.hudsonBoard, area.boardCode});
    for (const AreaInfo& area : areaTable) used.insert(area.board);
    for (std::uint16_t board = 1; board <= MAX_HUDSON_BOARD; ++board)
        if (!used.contains(board)) return board;
    return 0;
}

// Reduces the groups both sides share to one bit, the lowest, because a new area is put in a
// single group. If the mask keeps all the bits, 1110 and 0110 share 0110, and ANDing that with its
// two's complement leaves 0010. With nothing in common the result is GROUP_A.
std::uint32_t lowestCommonGroup(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t common = a & b & GROUP_SET_MASK;
    return common == 0 ? GROUP_A : common & (~common + 1);
}

// The JAM base of a new area under the defaults' directory, its name cut so
// that the path fits the record (with room for a number that keeps it
// apart from other bases); empty when even that does not fit.
std::string newJamBase(std::string_view directory, const std::string& tag) {
    // One byte of the field is kept for the terminating zero.
    constexpr std::size_t LIMIT = sizeof(AreaRecord::jamBase) - 1;
    constexpr std::size_t NUMBER_ROOM = 3;
    const std::size_t used = hostPath(directory).size() + 1 + NUMBER_ROOM;
    // Also guards the unsigned subtraction below, which would wrap round to a huge length. With a
    // limit of 60 and a directory of 20 characters, used is 24 and up to 36 characters of the tag
    // remain.
    if (used >= LIMIT) return {};
    const std::string path = newAreaJamPath(directory, tag.substr(0, LIMIT - used));
    return path.size() <= LIMIT ? path : std::string();
}

// Builds the record in memory only; insertNewArea stores it later. It starts as a copy of the
// defaults, then replaces whatever must belong to this area alone: tag, comment, origin, message
// base, group, dates and links. Returns nothing when a JAM path does not fit, and the request is
// then left out of the message to the uplink.
std::optional<AreaRecord> makeNewArea(AreaMgrSession& s, const AreaDefaults& defaults, const AreaRequest& request,
                                      int uplink, const std::vector<AreaRecord>& created) {
    const UplinkRecord& link = config.uplinks[uplink];
    AreaRecord area = defaults;
    std::memcpy(area.signature, AREA_SIGNATURE, sizeof area.signature);
    setFieldText(area.tag, request.tag);
    std::string description;
    // Called only for the description it may fill in; the uplink itself is already chosen and
    // passed in. An empty description leads to the "Requested from" comment.
    findUplinkForArea(request.tag, *s.node, description);
    setFieldText(area.comment, description.empty() ? "Requested from " + formatNodeAddress(link.address) : description);
    area.originAka = link.originAka;
    area.options |= AREA_ACTIVE | AREA_AREAFIX;
    // Clears the message base fields copied from the defaults, so that only the kind chosen below
    // is set. The choice and the JAM directory are read from defaults, which stays unchanged. A
    // pass-through area keeps all three empty.
    area.boardCode = 0;
    area.hudsonBoard = 0;
    area.jamBase[0] = '\0';
    switch (newAreaBase(defaults)) {
        case NEW_AREA_HUDSON: area.hudsonBoard = freeHudsonBoard(s, created); break;
        case NEW_AREA_JAM: {
            const std::string base = newJamBase(fieldText(defaults.jamBase), request.tag);
            if (base.empty()) {
                logAreaMgr("No JAM base path for area " + request.tag + " fits in the area record");
                return std::nullopt;
            }
            setFieldText(area.jamBase, base);
            break;
        }
        case NEW_AREA_PASS_THROUGH: break;
    }
    area.groups = lowestCommonGroup(link.authorizedGroups, s.node->groups);
    area.lastTossed = area.lastScanned = 0;
    // Drops links copied from the defaults before the two real ones go in: the requesting node,
    // which gets the area, and the uplink, which supplies it.
    std::fill(std::begin(area.exports), std::end(area.exports), ExportEntry{});
    insertExportNode(area, s.node->address, config.maxExports);
    insertExportNode(area, link.address, config.maxExports);
    return area;
}

// Before the first record whose tag is not smaller, byte by byte. The lists
// of this request keep showing the areas they were built from.
void insertNewArea(AreaMgrSession& s, const AreaRecord& area) {
    // The comparison is case-sensitive, unlike the tag searches in the uplinks' lists. With no
    // such record the place is the end and the area is appended.
    const auto place = std::find_if(s.areas.begin(), s.areas.end(), [&](const AreaRecord& other) {
        return std::strcmp(other.tag, area.tag) >= 0;
    });
    const auto index = static_cast<std::size_t>(place - s.areas.begin());
    // The file is written first: if that fails, s.areas and byGroup stay unchanged and still agree
    // with it. The index is taken before the insertion, which invalidates the iterator.
    if (!insertAreaRecord(area, index)) {
        logAreaMgr("AreaMgr: Can't add area " + std::string(fieldText(area.tag)) + " to Zarvo.Ar");
        return;
    }
    s.areas.insert(place, area);
    // Entries at or behind the new record moved up by one. After an insertion at 5, entry 5
    // becomes 6 and entry 4 stays; without this the lists would name the wrong areas.
    for (std::size_t& entry : s.byGroup)
        if (entry >= index) ++entry;
}

// Writes the netmail to the uplink's area manager: its password is the subject and lines holds one
// tag per line, each ended by a carriage return. It is written as temporary and takes effect with
// the commitMsgFiles call in forwardToUplinks.
void sendUplinkRequest(AreaMgrSession& s, const UplinkRecord& link, const std::string& lines) {
    MessageBuffer& msg = s.msg;
    msg.clear();
    setFieldText(msg.from, fieldText(config.sysopName));
    setFieldText(msg.to, fieldText(link.areaFixProgram));
    setFieldText(msg.subject, fieldText(link.areaFixPassword));
    msg.origin = akaEntry(link.originAka).address;
    msg.destination = link.address;
    msg.attribute = MSG_PRIVATE | MSG_KILL_SENT;
    msg.text.assign(lines + "---\r");
    writeLocalNetmail(msg, NETMAIL_DIRECTORY, MSG_TEMPORARY);
}

// Tells the SysOp which areas were asked for and for whom. Origin and destination are the same own
// address. It reuses s.msg, so the uplink's request must have been written before; both then wait
// for the same commit.
void noticeToSysop(AreaMgrSession& s, const UplinkRecord& link, const std::string& tags) {
    MessageBuffer& msg = s.msg;
    msg.clear();
    setFieldText(msg.from, AREAMGR_NAME);
    setFieldText(msg.to, fieldText(config.sysopName));
    setFieldText(msg.subject, "Area(s) requested from uplink");
    msg.origin = msg.destination = akaEntry(link.originAka).address;
    msg.attribute = MSG_PRIVATE;
    msg.text.assign("The following area(s) have been requested from " + formatNodeAddress(link.address) + " for " +
                    formatNodeAddress(s.node->address) + ":\r\r" + tags);
    writeLocalNetmail(msg, NETMAIL_DIRECTORY, MSG_TEMPORARY);
}

// ---- rescans --------------------------------------------------------------

// The run's area table and a netmail packet to the requesting node.
class AreaMgrRescan : public RescanOutput {
public:
    // Keeps a reference to the report, which must outlive this object; the destination is copied.
    AreaMgrRescan(const NodeAddress& destination, AreaMgrReply& report) : destination_(destination), report_(report) {}

    // Looks the area up in the run's table, not in the session's records, and compares the tag
    // exactly, including case. Returns false and leaves area untouched when it is not there.
    bool findArea(std::string_view tag, RescanArea& area) override {
        for (const AreaInfo& info : areaTable) {
            if (info.tag != tag) continue;
            area.tag = info.tag;
            area.board = info.board;
            area.jamPath = info.jamPath;
            // An origin outside the AKA table falls back to the first address here, but seenBy
            // keeps the raw value, so preparePacket still recognises it and passes -1.
            area.aka = akaEntry(info.originAka < MAX_AKAS ? info.originAka : 0).address;
            area.seenBy = SeenByArea{info.originAka, info.seenByAkas, info.options};
            area.exportMask = info.exportMask;
            return true;
        }
        return false;
    }
    void preparePacket(const RescanArea& area) override {
        initPacketTarget(target_, area.seenBy.originAka < MAX_AKAS ? area.seenBy.originAka : -1, destination_);
    }
    SeenByLink linkOf(std::size_t target) override {
        const PacketTarget& link = *packetTargets.at(target);
        return {link.addressed, link.fakenet};
    }
    int writeMessage(MessageBuffer& message) override { return writeNetmailToPacket(message, target_); }
    int finishPacket() override { return finishNetmailPacket(target_); }
    void reply(std::string_view line) override { report_.addListed(line); }

private:
    NodeAddress destination_;
    AreaMgrReply& report_;
    PacketTarget target_;
};

// The first setting given wins: the count of the request itself, where -1 means none, then the
// general count of the message, then the configured default, which is capped at the maximum. With
// -1, 0 and 0 the result is MAX_RESCAN_COUNT.
std::uint32_t rescanCount(const AreaMgrSession& s, const AreaRequest& request) {
    if (request.rescanCount != -1) return static_cast<std::uint32_t>(request.rescanCount);
    if (s.generalRescanCount != 0) return static_cast<std::uint32_t>(s.generalRescanCount);
    if (config.defaultRescanSize != 0) return std::min<std::uint32_t>(config.defaultRescanSize, MAX_RESCAN_COUNT);
    return MAX_RESCAN_COUNT;
}

// ---- the information messages -------------------------------------------

std::string padded(std::string_view text, std::size_t width) {
    // Only fills up, never cuts: a longer text comes back whole.
    std::string result(text);
    if (result.size() < width) result.resize(width, ' ');
    return result;
}

// Uses the configured name of the group, or a letter when there is none: index 2 without a name
// gives "Group C". The size check protects the name table, and the limit of 25 keeps the letter
// within A to Z.
std::string groupHeader(std::uint32_t groups) {
    const unsigned group = bitIndex(groups);
    const std::string_view name = group < std::size(config.groupNames) ? fieldText(config.groupNames[group]) : "";
    if (!name.empty()) return "\r" + std::string(name) + "\r\r";
    return std::string("\rGroup ") + static_cast<char>('A' + std::min(group, 25u)) + "\r\r";
}

// An area line of a listing and the lines it takes.
std::string areaLine(std::string_view prefix, std::string_view tag, std::string_view comment, const char* indent,
                     unsigned& lines) {
    lines = 1;
    // A 24-character tag still shares its line with the comment, a 25-character one takes two
    // lines. Without a comment a long tag stays on one line. The count lets the reply judge
    // whether the entry still fits.
    if (tag.size() >= LONG_TAG && !comment.empty()) {
        lines = 2;
        return std::string(prefix) + std::string(tag) + "\r" + indent + std::string(comment) + "\r";
    }
    return std::string(prefix) + padded(tag, 24) + "  " + std::string(comment) + "\r";
}

// The help text of AREAMGR.HLP; without one the SysOp learns from the log
// that the request went unanswered.
void sendHelp(AreaMgrSession& s) {
    const std::string help = areaMgrTextFile("AREAMGR.HLP", s.msg);
    if (help.empty()) {
        logAreaMgr("%HELP of " + formatNodeAddress(s.node->address) + " not answered: AREAMGR.HLP in " +
                   configDirectory + " is missing or empty");
        return;
    }
    AreaMgrReply reply(s, "Zarvo AreaMgr information", "Zarvo AreaMgr information (continued)");
    reply.addText(help);
    reply.send();
}

// Chooses the character in front of an area in the list. A locked link is shown as if there were
// none: blank when the node may connect the area itself, '-' when it may not. Read-only is tested
// before write-only, and both come before the plain '*' or '+'.
char listMark(const AreaRecord& area, const NodeRecord& node) {
    const int link = findExport(area, node.address, config.maxExports);
    const bool fix = (area.options & AREA_AREAFIX) != 0;
    if (link < 0 || (area.exports[link].flags & EXPORT_LOCKED)) return fix ? ' ' : '-';
    if (area.exports[link].flags & EXPORT_READ_ONLY) return 'R';
    if (area.exports[link].flags & EXPORT_WRITE_ONLY) return 'W';
    return fix ? '*' : '+';
}

void sendAreaList(AreaMgrSession& s) {
    const NodeRecord& node = *s.node;
    AreaMgrReply reply(s, "Available areas", "Available areas (continued)");
    reply.addText("Available areas for " + formatNodeAddress(node.address) + ":\r");
    std::string marks;
    unsigned listed = 0;
    std::string header;
    // listedAreas bounds the walk through byGroup, whose entries are indexes into s.areas and not
    // positions in the list.
    for (std::size_t i = 0; i < s.listedAreas; ++i) {
        const AreaRecord& area = s.areas[s.byGroup[i]];
        const bool linked = findExport(area, node.address, config.maxExports) >= 0;
        // An area the node is already linked to is shown even when it would otherwise not be
        // visible to it.
        if (!isLinkable(area) || !(isVisibleTo(area, node) || linked)) continue;
        const char mark = listMark(area, node);
        unsigned lines = 0;
        const std::string line = areaLine(std::string(1, mark) + " ", fieldText(area.tag), fieldText(area.comment),
                                          LIST_INDENT, lines);
        const std::string areaHeader = groupHeader(area.groups);
        // Must come before the header is added: when the area opens a continuation message, its
        // group header is repeated there even if the group has not changed.
        const bool continued = reply.continueWhenFull(lines, LISTING_CONTINUED);
        if (continued || areaHeader != header || listed == 0) reply.addText(areaHeader);
        header = areaHeader;
        reply.addLines(line, lines);
        // Remembers which marks occurred, so that the legend explains only those. A blank mark has
        // no legend line.
        if (marks.find(mark) == std::string::npos) marks += mark;
        ++listed;
    }
    if (listed == 0) {
        reply.addText("\r=== There are no areas available to you ===\r");
    } else {
        std::string legend = "\r";
        const std::pair<char, const char*> LEGENDS[] = {
            {'*', "* indicates that you are connected to this area.\r"},
            {'+', "+ indicates that you are connected, but cannot disconnect this area yourself.\r"},
            {'-', "- indicates that you are not connected and cannot connect this area yourself.\r"},
            {'R', "R indicates that you are read-only connected and cannot disconnect this area yourself.\r"},
            {'W', "W indicates that you are write-only connected and cannot connect this area yourself.\r"}};
        for (const auto& [mark, text] : LEGENDS)
            if (marks.find(mark) != std::string::npos) legend += text;
        reply.addText(legend + "You are connected to " + std::to_string(s.connected) + " of " +
                      std::to_string(listed) + " available area" + (listed == 1 ? "" : "s") + ".\r");
    }
    reply.send();
}

// Ignores case, so an uplink's different spelling of a tag still counts as an area already
// present.
bool isKnownTag(std::string_view tag) {
    return std::ranges::any_of(areaTable, [&](const AreaInfo& area) { return equalsNoCase(area.tag, tag); });
}

// Lists what the node could request from the uplinks: entries of binary conference lists, from
// uplinks sharing a group with the node, whose tags are not in the run's area table. A tag carried
// by two uplinks appears twice. Unlike the other listings, nothing is sent when there is nothing
// to show.
void sendUplinkAreaList(AreaMgrSession& s) {
    const NodeRecord& node = *s.node;
    AreaMgrReply reply(s, "Areas available from uplinks", "Areas available from uplinks (continued)");
    reply.addText("Available areas from uplinks for " + formatNodeAddress(node.address) + ":\r\r");
    unsigned listed = 0;
    for (const UplinkRecord& uplink : config.uplinks) {
        // The open comes last, so a list is opened only for an uplink that passes the other tests,
        // and each one opened reaches the close after the loop.
        if (uplink.address.zone == 0 || uplink.areasFileType != UPLINK_LIST_BCL ||
            !(uplink.authorizedGroups & node.groups) || !openUplinkBcl(uplink))
            continue;
        std::string_view tag, description;
        while (readBclEntry(tag, description)) {
            if (isKnownTag(tag)) continue;
            unsigned lines = 0;
            const std::string line = areaLine("  ", tag, description, LIST_INDENT, lines);
            reply.continueWhenFull(1, std::string(LISTING_CONTINUED) + "\r");
            reply.addLines(line, 1);
            ++listed;
        }
        closeBclFile();
    }
    if (listed != 0) reply.send();
}

// The areas of the lists in file order, without those this request created.
std::vector<std::size_t> inFileOrder(const AreaMgrSession& s) {
    // The entries are indexes into s.areas, which follows the file's order, so sorting the numbers
    // is enough: 4, 0, 2 becomes 0, 2, 4. The copy leaves byGroup in group order for sendAreaList.
    std::vector<std::size_t> order(s.byGroup.begin(), s.byGroup.begin() + static_cast<std::ptrdiff_t>(s.listedAreas));
    std::sort(order.begin(), order.end());
    return order;
}

void sendQuery(AreaMgrSession& s) {
    const NodeRecord& node = *s.node;
    const std::string address = formatNodeAddress(node.address);
    AreaMgrReply reply(s, "Active areas for " + address, "Active areas for " + address + " (continued)");
    reply.addText("You are active for the following areas:\r\r");
    unsigned listed = 0;
    for (std::size_t index : inFileOrder(s)) {
        const AreaRecord& area = s.areas[index];
        const int link = findExport(area, node.address, config.maxExports);
        // A locked link does not count as active here, while sendUnlinked still sees it as a link,
        // so such an area appears in neither reply.
        if (!isLinkable(area) || link < 0 || (area.exports[link].flags & EXPORT_LOCKED)) continue;
        unsigned lines = 0;
        std::string line = areaLine("", fieldText(area.tag), fieldText(area.comment), QUERY_INDENT, lines);
        if (area.exports[link].flags & (EXPORT_READ_ONLY | EXPORT_WRITE_ONLY)) {
            line += std::string(QUERY_INDENT) +
                    ((area.exports[link].flags & EXPORT_READ_ONLY) ? "The area is ReadOnly\r" : "The area is WriteOnly\r");
            // Counts the added remark, so that the area and its remark are measured together when
            // the reply is split.
            ++lines;
        }
        reply.addListed(line, lines);
        ++listed;
    }
    if (listed == 0) reply.addText("\r--- You are not active for any areas ---\r");
    reply.send();
}

void sendUnlinked(AreaMgrSession& s) {
    const NodeRecord& node = *s.node;
    const std::string address = formatNodeAddress(node.address);
    AreaMgrReply reply(s, "Unlinked areas for " + address, "Unlinked areas for " + address + " (continued)");
    reply.addText("You are not active for the following areas:\r\r");
    unsigned listed = 0;
    for (std::size_t index : inFileOrder(s)) {
        const AreaRecord& area = s.areas[index];
        // Offers only areas the node could connect itself: linkable, open to AreaFix, visible to
        // it and without any link to it, locked ones included.
        if (!isLinkable(area) || !(area.options & AREA_AREAFIX) || !isVisibleTo(area, node) ||
            findExport(area, node.address, config.maxExports) >= 0)
            continue;
        unsigned lines = 0;
        const std::string line = areaLine("", fieldText(area.tag), fieldText(area.comment), QUERY_INDENT, lines);
        reply.addListed(line, lines);
        ++listed;
    }
    if (listed == 0) reply.addText("\r--- You are active for all areas ---\r");
    reply.send();
}

}  // namespace

// Returns the index of the first uplink that can supply the tag, or -1, also when the node may not
// forward requests. The order of the uplinks in the configuration therefore decides. The
// description is emptied first and filled only from a list that holds descriptions.
int findUplinkForArea(std::string_view tag, const NodeRecord& node, std::string& description) {
    description.clear();
    if (!(node.flags & NODE_FORWARD_REQUESTS)) return -1;
    for (int index = 0; index < MAX_UPLINKS; ++index) {
        const UplinkRecord& uplink = config.uplinks[index];
        // Skips an uplink whose origin is outside the AKA table, since the origin later selects
        // the sender address of the request and goes into the new area.
        if (uplink.originAka >= MAX_AKAS) {
            logEntry("Bad origin AKA defined for Uplink #" + std::to_string(index), LOG_ALWAYS, 0);
            continue;
        }
        if (uplink.address.zone == 0 || !(uplink.authorizedGroups & node.groups)) continue;
        // Such an uplink is taken without looking at any list, so those behind it are not reached
        // and the description stays empty.
        if (uplink.options & UPLINK_UNCONDITIONAL) return index;
        if (uplink.areasFileName[0] == '\0') continue;
        const bool carries = uplink.areasFileType == UPLINK_LIST_BCL ? conferenceListCarries(uplink, tag)
                                                                     : areasFileCarries(uplink, tag, description);
        if (carries) return index;
    }
    return -1;
}

// The uplink's request and the SysOp's notice are committed before the
// areas go into ZARVO.AR (the replies of the request, still temporary, wait
// for the request's own commit): a run stopped in between asks the uplink
// again when the request is answered once more, but never leaves an area
// that was not asked for.
void forwardToUplinks(AreaMgrSession& s) {
    // The defaults are read at the first request that needs them and then serve all uplinks; a run
    // with nothing to forward does not read them.
    bool defaultsRead = false;
    AreaDefaults defaults{};
    for (int uplink = 0; uplink < MAX_UPLINKS; ++uplink) {
        const UplinkRecord& link = config.uplinks[uplink];
        if (link.address.zone == 0) continue;
        std::string lines, tags;
        std::vector<AreaRecord> created;
        for (const AreaRequest& request : s.requests) {
            // Takes only connect requests that matched no existing area and were assigned to this
            // uplink, so one message per uplink gathers all its tags.
            if (request.action != REQUEST_CONNECT || request.matched || request.uplink != uplink) continue;
            if (!defaultsRead) defaults = readAreaDefaults([](std::string_view text) { logAreaMgr(std::string(text)); });
            defaultsRead = true;
            const std::optional<AreaRecord> area = makeNewArea(s, defaults, request, uplink, created);
            if (!area) continue;
            created.push_back(*area);
            lines += ((link.options & UPLINK_ADD_PLUS) ? "+" : "") + request.tag + "\r";
            tags += request.tag + "\r";
        }
        if (created.empty()) continue;
        sendUplinkRequest(s, link, lines);
        noticeToSysop(s, link, tags);
        // On failure the new records are dropped before they reach the area file, and the next
        // uplink still gets its turn.
        if (commitMsgFiles() != 0) {
            logAreaMgr("AreaMgr: the request to uplink " + formatNodeAddress(link.address) +
                       " could not be written: no areas were added");
            continue;
        }
        for (const AreaRecord& area : created) insertNewArea(s, area);
    }
}

// Rescans the areas the request just connected and those it names for a rescan, reporting into the
// caller's reply. A count of 0 means no rescan, while -1 passes and is resolved by rescanCount. A
// node without the right to rescan gets one refusal line instead, which is logged too.
void runRescans(AreaMgrSession& s, AreaMgrReply& report) {
    const NodeRecord& node = *s.node;
    if (!(node.flags & NODE_ALLOW_RESCAN)) {
        const std::string line = "Node " + formatNodeAddress(node.address) + " is not allowed to rescan the message base.";
        logAreaMgr(line);
        report.addListed(line + "\r");
        return;
    }
    AreaMgrRescan output(node.address, report);
    for (const AreaRequest& request : s.requests) {
        if ((request.action != RESULT_ADDED && request.action != REQUEST_RESCAN) || request.rescanCount == 0) continue;
        rescanArea(node.address, request.tag, rescanCount(s, request), s.msg, output);
    }
}

// Sends a separate reply for each kind of information asked for, one after the other, as they
// share the session's message buffer. The uplinks' areas follow only a list request, and only when
// the configuration enables them.
void sendInformation(AreaMgrSession& s) {
    if (s.help) sendHelp(s);
    if (s.list) {
        sendAreaList(s);
        if (config.areaMgrOptions & AMGR_UPLINK_AREAS_LIST) sendUplinkAreaList(s);
    }
    if (s.query) sendQuery(s);
    if (s.unlinked) sendUnlinked(s);
}

void sendBinaryList(AreaMgrSession& s) {
    if (s.binaryList) writeBclFile(s.ownAddress, s.node->address, *s.node);
}
