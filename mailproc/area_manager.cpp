/*
 * Turns a netmail message addressed to the area manager into changes of a node's settings and area
 * links, and mails back a report. One session object carries everything between the steps: the
 * area records, the sorted request list, the node acted upon and the counters the report needs.
 * The sender is authorised first, then the whole message is parsed into requests, and only then
 * are the requests applied to the area records and worded for the report. Replies are built in the
 * same message buffer that brought the request, so its text is copied beforehand. The area file
 * stays open while links change and is closed before the binary list is made.
 */
#include "mailproc/area_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "mailproc/netmail_dir.h"
#include "mailproc/new_area_list.h"
#include "mailproc/run_tables.h"
#include "mailproc/uplink_requests.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/config_record.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/new_area_entry.h"
#include "shared/record_file.h"
#include "shared/screen.h"
#include "shared/text_field.h"

namespace {

constexpr std::string_view AREAMGR_NAMES[] = {"AREAFIX", "AREAMGR", "AREALINK", "ECHOMGR", "ZARVO"};
// The method words of a compression request, at their ArchiveMethod values.
constexpr std::string_view METHOD_WORDS[] = {"ARC", "ZIP", "LZH", "PAK", "ZOO", "ARJ",
                                             "SQZ", "CUS", "UC2", "RAR", "JAR"};
// The methods the status report offers, in its order.
constexpr std::uint8_t OFFERED_METHODS[] = {ARCHIVE_ARC, ARCHIVE_ZIP, ARCHIVE_LZH, ARCHIVE_PAK, ARCHIVE_ZOO,
                                            ARCHIVE_ARJ, ARCHIVE_SQZ, ARCHIVE_UC2, ARCHIVE_RAR, ARCHIVE_JAR};
// The limit is applied before the end of the tag is looked for, so a longer tag is cut to its
// first 50 characters and then handled as that shorter tag.
constexpr std::size_t MAX_REQUESTED_TAG = 50;
constexpr std::size_t MAX_AREAMGR_PASSWORD = 16;
constexpr std::size_t MAX_PACKET_PASSWORD = 8;
constexpr unsigned MAX_AUTO_BCL_DAYS = 999;
constexpr std::size_t MAX_TEXT_FILE = 32767;
// Room a reply keeps for the kludge lines its sending adds.
constexpr std::size_t REPLY_KLUDGE_ROOM = 512;
constexpr const char* ERROR_SUBJECT = "AreaMgr error report";

// The text a reply can hold besides the kludge lines its sending adds.
std::size_t replyRoom(const MessageBuffer& msg) {
    // The comparison keeps the unsigned subtraction from wrapping: a buffer of 400 characters
    // gives room 0, not a huge number that would let texts overrun it.
    return msg.text.capacity() > REPLY_KLUDGE_ROOM ? msg.text.capacity() - REPLY_KLUDGE_ROOM : 0;
}

// Indexed directly by the action of a request, whether that is still the action asked for or
// already a result. The order must therefore follow the values of the request and result
// constants; a new constant needs its text at the same position.
const char* const RESULT_TEXTS[] = {" requested",      " not found",       " added",          " already active",
                                    " removed",        " not active",      " not found",      " not allowed",
                                    " rescan requested", " rescan not allowed"};

bool isAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The word at the start of rest, followed by a character that is no letter
// or digit, or by the end.
bool startsWithWord(std::string_view rest, std::string_view word) {
    // The check on the next character keeps longer words apart: "LIST,B" and "LIST" begin with the
    // word LIST, "LISTING" does not.
    return rest.starts_with(word) && (rest.size() == word.size() || !isAlnum(rest[word.size()]));
}

std::string_view skipBlanks(std::string_view text) {
    // A text of blanks only makes the search return npos, which substr would answer with an
    // exception; the minimum turns that into an empty result.
    return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

// "=n" or ":n" at the start of text: n, at least 1 and at most the largest
// count; -1 when there is none.
int countAfter(std::string_view text) {
    if (text.size() < 2 || (text[0] != '=' && text[0] != ':') || text[1] < '0' || text[1] > '9') return -1;
    long value = 0;
    // The limit is applied after each digit, so a digit string of any length cannot overflow. The
    // first test has already seen one digit, and "=0" is lifted to 1 by the return, while "=X"
    // gives -1.
    for (std::size_t i = 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long>(value * 10 + (text[i] - '0'), MAX_RESCAN_COUNT);
    return static_cast<int>(std::max<long>(value, 1));
}

// After a tag or an ALL command: ",R" or "/R", perhaps with a count.
// Whether a rescan is asked for; count gets the count given, else -1.
bool asksRescan(std::string_view text, int& count) {
    // Expects the text that follows the tag or command word. " /R=20" gives true with count 20;
    // ",R" gives true with count -1, which leaves the choice of a count to the caller.
    text = skipBlanks(text);
    count = -1;
    if (text.size() < 2 || (text[0] != ',' && text[0] != '/') || asciiUpper(text[1]) != 'R') return false;
    count = countAfter(text.substr(2));
    return true;
}

// The leading letters and digits of text, at most limit of them, upper case.
std::string leadingWord(std::string_view text, std::size_t limit) {
    // Stops at the first other character instead of skipping it, so "ab-cdef" gives "AB". Callers
    // that need a shortest length must check the result, not the text they passed in.
    std::string word;
    for (char c : text) {
        if (!isAlnum(c) || word.size() == limit) break;
        word += asciiUpper(c);
    }
    return word;
}

std::string addressText(const NodeRecord& node) { return formatNodeAddress(node.address); }

// What a linked system may ask for as an area: a tag that an area can have
// and that does not begin with a character AreaFix programs read as a
// command, since the tag may be forwarded to an uplink as a line of its own.
bool isAreaTagText(std::string_view tag) {
    // The call of front() needs a tag with at least one character; parseAreaLine leaves on an
    // empty tag before it asks.
    return isUsableAreaTag(tag) && std::string_view("%+-=").find(tag.front()) == std::string_view::npos;
}

// ---- the settings a request asks for --------------------------------------

enum PasswordResult { PASSWORD_UNCHANGED, PASSWORD_TOO_SHORT, PASSWORD_ACCEPTED, PASSWORD_REFUSED };

// What the parser found and applySettings later carries out or reports. Node status, notify and
// compression wait here until then. New passwords and the BCL interval go into the node record
// while parsing, and their fields here only tell the report what happened.
struct RequestedSettings {
    int nodeStatus = 0;  // 0 unchanged, 1 active, 2 passive
    int notify = 0;      // 0 unchanged, 1 on, 2 off
    // Must be preset to the node's own method before parsing, as answerRequest does. A difference
    // from the node's value is what counts as a request, so a plain 0 would ask for ARC.
    std::uint8_t compression = 0;
    PasswordResult password = PASSWORD_UNCHANGED;
    PasswordResult packetPassword = PASSWORD_UNCHANGED;
    bool autoBclChanged = false;
    int allMode = 0;  // 1 connect all, 2 disconnect all
};

// ---- the request list -----------------------------------------------------

// Where the tag stands or would stand in the sorted list.
std::vector<AreaRequest>::iterator requestPlace(std::vector<AreaRequest>& requests, std::string_view tag) {
    // A binary search, valid only while the list is sorted without regard to case. Entries may
    // therefore be added only at the place returned here.
    return std::lower_bound(requests.begin(), requests.end(), tag,
                            [](const AreaRequest& r, std::string_view t) { return lessNoCase(r.tag, t); });
}

// The pointer leads into the vector, so a later insertion or clearing of the list makes it
// invalid.
AreaRequest* findRequest(std::vector<AreaRequest>& requests, std::string_view tag) {
    auto place = requestPlace(requests, tag);
    return place != requests.end() && equalsNoCase(place->tag, tag) ? &*place : nullptr;
}

// The last line about a tag wins: "+NEWS" followed by "-NEWS" leaves one entry that disconnects.
// Null means that the list is full and the tag was not in it; the pointer holds until the list
// changes again.
AreaRequest* enterRequest(std::vector<AreaRequest>& requests, std::string_view tag, std::uint8_t action) {
    auto place = requestPlace(requests, tag);
    if (place != requests.end() && equalsNoCase(place->tag, tag)) {
        place->action = action;
        place->uplink = NO_UPLINK;
        return &*place;
    }
    // Tested after the search for an existing entry, so a full list still lets a request already
    // in it be changed.
    if (requests.size() >= MAX_AREA_REQUESTS) return nullptr;
    AreaRequest request;
    request.action = action;
    request.tag = std::string(tag);
    return &*requests.insert(place, std::move(request));
}

// Reads the request line by line and sorts it into the session's request list, its flags and
// counters, and the requested settings. Command words are compared in upper case only, so the body
// has to be handed over in upper case. No area is changed here, but an accepted password or BCL
// interval is stored in the node record at once.
class RequestParser {
public:
    RequestParser(AreaMgrSession& session, RequestedSettings& settings) : s_(session), settings_(settings) {}

    void parseBody(std::string_view text) {
        std::size_t start = 0;
        while (start <= text.size()) {
            // Carriage return, line feed and the soft return 0x8D each end a line. A pair of
            // return and line feed merely yields an extra empty line, which is skipped below.
            std::size_t end = text.find_first_of("\n\r\x8D", start);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view line = skipBlanks(text.substr(start, end - start));
            // Tear line, tagline and %NOTE end the request. This has to come before the sign is
            // looked at, since "---" would otherwise be read as a line that disconnects an area.
            if (line.starts_with("---") || line.starts_with("...") || line.starts_with("%NOTE")) return;
            // Kludge lines, remarks after a semicolon and quoted lines are passed over. Without
            // this the quoted text of an earlier report would be taken for area tags.
            if (!line.empty() && line[0] != '\x01' && line[0] != ';' && line[0] != '>') {
                if (line[0] == '%')
                    parseCommand(line.substr(1));
                else
                    parseAreaLine(line);
            }
            start = end + 1;
        }
    }

    // The subject's word after the password: a method, or H, L, Q or U.
    void parseSubjectSwitch(std::string_view word) {
        // The subject comes as it was written, unlike the body, so the word is put in upper case
        // here. "-zip" selects a method and "/q" asks for the query list; the method words have
        // three letters, so the single letters cannot collide with them.
        if (word.empty() || (word[0] != '-' && word[0] != '/')) return;
        const std::string rest = upperCase(word.substr(1));
        for (std::size_t method = 0; method < std::size(METHOD_WORDS); ++method)
            if (rest == METHOD_WORDS[method]) {
                settings_.compression = static_cast<std::uint8_t>(method);
                return;
            }
        if (rest.size() != 1) return;
        if (rest[0] == 'H') s_.help = true;
        if (rest[0] == 'L') s_.list = true;
        if (rest[0] == 'Q') s_.query = true;
        if (rest[0] == 'U') s_.unlinked = true;
    }

private:
    // The tag a request line names and the length of the text it was cut
    // from; empty when the line names none.
    std::string requestedTagName(std::string_view text, std::size_t& used) {
        // For "FIDO.TEST,R=10" the cut ends at the comma, used becomes 9 and the caller finds
        // ",R=10" behind it. Only a blank or a comma ends the tag, so "/R" is seen as a rescan
        // request when a blank stands before it.
        std::string_view cut = text.substr(0, MAX_REQUESTED_TAG);
        cut = cut.substr(0, cut.find(' '));
        cut = cut.substr(0, cut.find(','));
        used = cut.size();
        const std::string tag = upperCase(cut);
        // A wildcard or an empty tag gives an empty name, and the caller then drops the line
        // without an entry in the report.
        if (tag.empty() || tag.find_first_of("?*") != std::string::npos) return {};
        // A known area answers with its tag as the area table spells it. Other tags stay in upper
        // case, which is why the list of unknown tags can be searched by plain comparison.
        for (const AreaInfo& area : areaTable)
            if (equalsNoCase(area.tag, tag)) return area.tag;
        for (const std::string& unknown : unknownTags_)
            if (unknown == tag) return unknown;
        // Beyond the limit each further unknown tag gets the same substitute name. enterRequest
        // merges equal tags, so they share a single entry and cannot fill the list. A tag already
        // remembered, or one an area has, is not affected.
        if (unknownTags_.size() >= MAX_UNKNOWN_TAGS) return UNKNOWN_AREA_TAG;
        unknownTags_.push_back(tag);
        return tag;
    }

    // A sign chooses the action and a missing sign means connect. The line must not be empty,
    // which parseBody ensures. "=NEWS,R=50" gives a rescan entry with count 50 and raises the
    // rescan counter twice; answerRequest only asks whether that counter is zero.
    void parseAreaLine(std::string_view line) {
        std::uint8_t action = REQUEST_CONNECT;
        if (line[0] == '+' || line[0] == '-' || line[0] == '=') {
            action = line[0] == '-' ? REQUEST_DISCONNECT : line[0] == '=' ? REQUEST_RESCAN : REQUEST_CONNECT;
            line.remove_prefix(1);
        }
        std::size_t used = 0;
        const std::string tag = requestedTagName(line, used);
        if (tag.empty()) return;
        // Answered " not found", and neither matched, created nor forwarded.
        if (!isAreaTagText(tag)) {
            enterRequest(s_.requests, tag, RESULT_UNAVAILABLE);
            return;
        }
        AreaRequest* request = enterRequest(s_.requests, tag, action);
        // With a full list the line is dropped, and its rescan is not counted either.
        if (!request) return;
        if (action == REQUEST_RESCAN) ++s_.rescanRequests;
        // Leaves before the rescan suffix is read, so "-NEWS,R" only disconnects.
        if (action == REQUEST_DISCONNECT) return;
        int count = -1;
        if (!asksRescan(line.substr(used), count)) return;
        ++s_.rescanRequests;
        if (count >= 0) request->rescanCount = static_cast<std::int16_t>(count);
    }

    bool allowed(std::uint16_t option) const { return (config.areaMgrOptions & option) != 0; }

    std::int16_t defaultRescanCount() const {
        // A configured size of 0 stands for the largest count. Other sizes are capped at that
        // count before the cast, so a large setting cannot turn negative in 16 bits.
        return config.defaultRescanSize == 0 ? MAX_RESCAN_COUNT
                                             : static_cast<std::int16_t>(std::min<unsigned>(config.defaultRescanSize,
                                                                                           MAX_RESCAN_COUNT));
    }

    // "%RESCAN=100" sets the general count to 100, while "%RESCAN" alone takes the configured
    // default.
    void takeRescanCount(std::string_view after) {
        const int count = countAfter(after);
        s_.generalRescanCount = count >= 0 ? static_cast<std::int16_t>(count) : defaultRescanCount();
    }

    bool parseCompression(std::string_view rest) {
        std::string_view method;
        if (rest.starts_with("COMPRESSION "))
            method = rest.substr(12);
        else if (rest.starts_with("COMPRESS "))
            method = rest.substr(9);
        else
            return false;
        method = skipBlanks(method);
        // Four characters are enough for a three-letter method and the character after it: "ZIP"
        // matches, "ZIPX" does not. An unknown method returns false, so the line ends up in the
        // log as a bad command instead of changing anything.
        for (std::size_t i = 0; i < std::size(METHOD_WORDS); ++i)
            if (startsWithWord(upperCase(method.substr(0, 4)), METHOD_WORDS[i])) {
                settings_.compression = static_cast<std::uint8_t>(i);
                return true;
            }
        return false;
    }

    // Under remote maintenance the maintained node's passwords stay its own.
    bool refusePasswordChange(PasswordResult& result, std::string_view what) {
        // True tells the caller that the command is dealt with, so the parser does not go on to
        // try it as another command. The refusal is kept in result for the report.
        if (!s_.maintainer) return false;
        result = PASSWORD_REFUSED;
        logAreaMgr(std::string(what) + " of " + addressText(*s_.node) + " not changed: remote maintenance");
        return true;
    }

    bool parsePassword(std::string_view rest) {
        std::string_view value;
        if (rest.starts_with("PWD "))
            value = rest.substr(4);
        else if (rest.starts_with("PASSWORD "))
            value = rest.substr(9);
        else
            return false;
        if (refusePasswordChange(settings_.password, "AreaMgr password")) return true;
        // The length test sees only what leadingWord kept: "abc-12345" becomes "ABC" and is too
        // short, although the text typed was longer. The record then keeps its old password.
        // Storing upper case does no harm, as authorise compares without regard to case.
        const std::string password = leadingWord(skipBlanks(value), MAX_AREAMGR_PASSWORD);
        if (password.size() < 5) {
            settings_.password = PASSWORD_TOO_SHORT;
            return true;
        }
        setFieldText(s_.node->areaMgrPassword, password);
        settings_.password = PASSWORD_ACCEPTED;
        return true;
    }

    void parsePacketPassword(std::string_view value) {
        if (refusePasswordChange(settings_.packetPassword, "Packet password")) return;
        // There is no shortest length here. A value that does not start with a letter or digit
        // gives an empty packet password, and the report still says that it was accepted.
        setFieldText(s_.node->packetPassword, leadingWord(skipBlanks(value), MAX_PACKET_PASSWORD));
        settings_.packetPassword = PASSWORD_ACCEPTED;
    }

    // Reads leading digits only: "30" gives 30, "5000" is held at 999, and a word such as "OFF"
    // gives 0, which the report shows as OFF. The limit within the loop also keeps the
    // multiplication from overflowing.
    void parseAutoBcl(std::string_view value) {
        unsigned days = 0;
        for (char c : skipBlanks(value)) {
            if (c < '0' || c > '9') break;
            days = std::min(days * 10 + static_cast<unsigned>(c - '0'), MAX_AUTO_BCL_DAYS);
        }
        s_.node->autoBclDays = static_cast<std::uint16_t>(days);
        settings_.autoBclChanged = true;
    }

    // Discards the area lines read so far, so their position in the message matters: lines before
    // an ALL command are lost, while lines after it stay and take precedence in enterAllAreas.
    void startAllMode(int mode) {
        s_.requests.clear();
        settings_.allMode = mode;
    }

    // A setting the configuration does not allow is not consumed here. It falls through the other
    // parsers and is finally logged as a bad command.
    bool parseSettingCommand(std::string_view rest) {
        if (allowed(AMGR_ALLOW_COMPRESSION) && parseCompression(rest)) return true;
        if (allowed(AMGR_ALLOW_PASSWORD) && parsePassword(rest)) return true;
        if (allowed(AMGR_ALLOW_PKTPWD) && rest.starts_with("PKTPWD ")) {
            parsePacketPassword(rest.substr(7));
            return true;
        }
        if (allowed(AMGR_ALLOW_AUTOBCL) && rest.starts_with("AUTOBCL ")) {
            parseAutoBcl(rest.substr(8));
            return true;
        }
        return false;
    }

    bool parseListCommand(std::string_view rest) {
        // The single = is meant: it sets the flag and returns true, which tells parseCommand that
        // the command has been recognised.
        if (startsWithWord(rest, "HELP")) return s_.help = true;
        if (startsWithWord(rest, "LIST")) {
            // "LIST,B" and "LIST , B" ask for the binary list, and anything else after the word
            // for the text list.
            const std::string_view after = skipBlanks(rest.substr(4));
            if (after.starts_with(",") && skipBlanks(after.substr(1)).starts_with("B"))
                s_.binaryList = true;
            else
                s_.list = true;
            return true;
        }
        if (startsWithWord(rest, "BLIST")) return s_.binaryList = true;
        if (startsWithWord(rest, "QUERY")) return s_.query = true;
        if (startsWithWord(rest, "UNLINKED")) return s_.unlinked = true;
        return false;
    }

    bool parseStatusCommand(std::string_view rest) {
        if (!allowed(AMGR_ALLOW_ACTIVE)) return false;
        if (startsWithWord(rest, "ACTIVE") || startsWithWord(rest, "RESUME")) {
            settings_.nodeStatus = 1;
            return true;
        }
        if (startsWithWord(rest, "PASSIVE") || startsWithWord(rest, "PAUSE")) {
            settings_.nodeStatus = 2;
            return true;
        }
        return false;
    }

    bool parseNotify(std::string_view rest) {
        if (!allowed(AMGR_ALLOW_NOTIFY) || !rest.starts_with("NOTIFY ")) return false;
        const std::string_view value = rest.substr(7);
        if (startsWithWord(value, "ON")) settings_.notify = 1;
        else if (startsWithWord(value, "OFF")) settings_.notify = 2;
        else return false;
        return true;
    }

    // Disconnecting all needs no permission, connecting all does. The optional plus shifts the
    // rest by one: "+ALL,R=10" and "ALL,R=10" both leave ",R=10" for the rescan test.
    bool parseAllCommand(std::string_view rest) {
        if (startsWithWord(rest, "-ALL")) {
            startAllMode(2);
            return true;
        }
        const std::size_t word = rest.starts_with("+") ? 1 : 0;
        if (!allowed(AMGR_ALLOW_PLUS_ALL) || !startsWithWord(rest.substr(word), "ALL")) return false;
        startAllMode(1);
        int count = -1;
        if (asksRescan(rest.substr(word + 3), count)) {
            ++s_.rescanRequests;
            s_.generalRescanCount = count >= 0 ? static_cast<std::int16_t>(count) : defaultRescanCount();
        }
        return true;
    }

    // The parsers are tried in turn and the first that returns true ends the search. FROM is
    // accepted without effect, since authorisation has already used it. Unrecognised commands are
    // logged with their first 10 characters and get no line in the report.
    void parseCommand(std::string_view rest) {
        if (parseSettingCommand(rest) || parseListCommand(rest)) return;
        if (startsWithWord(rest, "RESCAN")) {
            ++s_.rescanRequests;
            takeRescanCount(rest.substr(6));
            return;
        }
        if (parseStatusCommand(rest) || parseNotify(rest) || parseAllCommand(rest) || rest.starts_with("FROM")) return;
        logAreaMgr("Bad command: \"" + std::string(rest.substr(0, 10)) + "\"");
    }

    AreaMgrSession& s_;
    RequestedSettings& settings_;
    std::vector<std::string> unknownTags_;
};

// ---- ZARVO.AR -------------------------------------------------------------

// The record buffer of ZARVO.AR while a request holds the file open.
std::uint8_t* areaRecordBuffer = nullptr;

// Holds the area file open for its own lifetime and lends its record buffer to writeAreaRecord and
// insertAreaRecord. Those two fail outside that lifetime. Only one such object may live at a time,
// since the lent buffer is a single global pointer.
class OpenAreaFile {
public:
    OpenAreaFile() {
        open_ = openRecordFile(RECORD_FILE_AREAS, header_, buffer_) != 0;
        if (open_) areaRecordBuffer = buffer_;
    }
    ~OpenAreaFile() {
        if (!open_) return;
        // Withdrawn before the file is closed, so that a later write reports failure instead of
        // using a buffer that is no longer backed by an open file.
        areaRecordBuffer = nullptr;
        closeRecordFile(RECORD_FILE_AREAS);
    }
    // A copy would close the record file a second time and withdraw the buffer while the other
    // object still counts on it.
    OpenAreaFile(const OpenAreaFile&) = delete;
    OpenAreaFile& operator=(const OpenAreaFile&) = delete;

    // Every record, its texts ended within their fields; false when one
    // cannot be read.
    bool readAll(std::vector<AreaRecord>& areas) {
        if (!open_) return false;
        const unsigned slots = exportSlotCount(config.maxExports);
        areas.reserve(header_->recordCount);
        for (int index = 0; index < header_->recordCount; ++index) {
            if (!readRecord(RECORD_FILE_AREAS, index)) return false;
            AreaRecord& area = areas.emplace_back();
            // The next read reuses the same buffer, so each record is copied out. Records are
            // appended in file order, which makes the position in the vector the record number
            // that writeAreaRecord expects.
            std::memcpy(&area, buffer_, sizeof area);
            // Entries beyond the configured number of slots are blanked, whatever the file held
            // there, so they cannot pass for links.
            std::fill(std::begin(area.exports) + slots, std::end(area.exports), ExportEntry{});
            area.tag[sizeof area.tag - 1] = '\0';
            area.comment[sizeof area.comment - 1] = '\0';
            area.origin[sizeof area.origin - 1] = '\0';
        }
        return true;
    }

private:
    bool open_ = false;
    ConfigFileHeader* header_ = nullptr;
    std::uint8_t* buffer_ = nullptr;
};

// The group list: record indexes in file order, stable-sorted by group.
void sortByGroup(AreaMgrSession& s) {
    // Sorts indexes and leaves the records where they are, because a record's position is also its
    // number in the file. Areas of the same group keep their file order. applyRequests walks this
    // list, so it has to be built first.
    s.byGroup.resize(s.areas.size());
    for (std::size_t i = 0; i < s.byGroup.size(); ++i) s.byGroup[i] = i;
    std::stable_sort(s.byGroup.begin(), s.byGroup.end(), [&](std::size_t a, std::size_t b) {
        return bitIndex(s.areas[a].groups) < bitIndex(s.areas[b].groups);
    });
    s.listedAreas = s.byGroup.size();
}

// Adds a request for each area the node may change itself, without touching tags that already have
// one. "%+ALL" followed by "-NEWS" therefore connects everything except NEWS. It runs after the
// whole body has been parsed, and stops quietly when the list is full.
void enterAllAreas(AreaMgrSession& s, int allMode) {
    for (const AreaRecord& area : s.areas) {
        if (s.requests.size() >= MAX_AREA_REQUESTS) break;
        if (!isLinkable(area) || !(area.options & AREA_AREAFIX) || !isVisibleTo(area, *s.node)) continue;
        if (findRequest(s.requests, fieldText(area.tag))) continue;
        // Turns mode 1 into the connect action and mode 2 into the disconnect action, which relies
        // on those two constants being 0 and 1.
        enterRequest(s.requests, fieldText(area.tag), static_cast<std::uint8_t>(allMode - 1));
    }
}

// The link is looked up before visibility, so a node can leave an area whose groups it no longer
// shares. Without a link, an area outside its groups is answered like one that does not exist,
// which keeps its presence undisclosed. A link with access flags stays in place.
std::uint8_t disconnect(AreaRecord& area, const NodeRecord& node) {
    const unsigned maxExports = config.maxExports;
    const int found = findExport(area, node.address, maxExports);
    if (found < 0) return isVisibleTo(area, node) ? RESULT_NOT_ACTIVE : RESULT_UNAVAILABLE;
    if (area.exports[found].flags & EXPORT_ACCESS_FLAGS) return RESULT_NOT_ALLOWED;
    deleteExportNode(area, node.address, maxExports);
    return RESULT_REMOVED;
}

std::uint8_t connect(AreaRecord& area, const NodeRecord& node) {
    const unsigned maxExports = config.maxExports;
    // An existing link is reported as active even when the node no longer shares a group with the
    // area; only a new link needs a common group.
    if (findExport(area, node.address, maxExports) >= 0) return RESULT_ALREADY_ACTIVE;
    if (!isVisibleTo(area, node)) return RESULT_UNAVAILABLE;
    // A full list keeps every link it has.
    if (insertExportNode(area, node.address, maxExports) == 0) {
        logAreaMgr("Export list of area " + std::string(fieldText(area.tag)) + " is full");
        return RESULT_NOT_ALLOWED;
    }
    return RESULT_ADDED;
}

// Where the request entry for an area changes the area, and whether a
// rescan of it may go to the node: only over a link that receives the area.
void applyToArea(AreaMgrSession& s, std::size_t index, AreaRequest* request) {
    // Runs for areas without a request too, since it also counts the node's links for the report.
    // A connect or disconnect is replaced by its result and the record is written only when the
    // link list changed. A rescan that passes all tests keeps its action.
    AreaRecord& area = s.areas[index];
    const NodeRecord& node = *s.node;
    if (request) request->matched = true;
    if (request && (request->action == REQUEST_CONNECT || request->action == REQUEST_DISCONNECT)) {
        if (isLinkable(area) && (area.options & AREA_AREAFIX)) {
            request->action = request->action == REQUEST_CONNECT ? connect(area, node) : disconnect(area, node);
            if ((request->action == RESULT_ADDED || request->action == RESULT_REMOVED) &&
                !writeAreaRecord(area, index))
                logAreaMgr("AreaMgr: Can't write area " + std::string(fieldText(area.tag)) + " to Zarvo.Ar");
        } else {
            // An area that could be managed but is inactive or local is answered as not found, one
            // closed to the area manager as not allowed.
            request->action = (area.options & AREA_AREAFIX) ? RESULT_UNAVAILABLE : RESULT_NOT_ALLOWED;
        }
    }
    // Looked up after the change above, so a link just added is counted and one just removed is
    // not.
    const int link = isLinkable(area) ? findExport(area, node.address, config.maxExports) : -1;
    if (link >= 0) ++s.connected;
    if (!request || request->action != REQUEST_RESCAN) return;
    if (link < 0) {
        request->action = RESULT_UNAVAILABLE;
        return;
    }
    const bool receives = (area.exports[link].flags & (EXPORT_WRITE_ONLY | EXPORT_LOCKED)) == 0;
    if (!(node.flags & NODE_ALLOW_RESCAN) || !receives) request->action = RESULT_RESCAN_REFUSED;
}

void applyRequests(AreaMgrSession& s) {
    // Goes through the areas and not the requests, because every link has to be counted.
    // Afterwards an unmatched connect keeps its action on purpose: reportEntries recognises by it
    // the tags that may be asked from an uplink.
    for (std::size_t index : s.byGroup)
        applyToArea(s, index, findRequest(s.requests, fieldText(s.areas[index].tag)));
    for (AreaRequest& request : s.requests)
        if (!request.matched && request.action == REQUEST_RESCAN) request.action = RESULT_NOT_FOUND;
}

// ---- the status report ----------------------------------------------------

// A tag that no area has: asked from an uplink when one carries it.
const char* unknownAreaResult(AreaMgrSession& s, AreaRequest& request) {
    std::string description;
    const int uplink = findUplinkForArea(request.tag, *s.node, description);
    if (uplink < 0) return " not available from uplink";
    // Remembered in the request for the forwarding step. The uplink is thus chosen while the
    // report is being written, so reportEntries has to run before forwardToUplinks.
    request.uplink = static_cast<std::uint8_t>(uplink);
    return RESULT_TEXTS[REQUEST_CONNECT];
}

void reportEntries(AreaMgrSession& s, AreaMgrReply& report) {
    if (s.requests.empty()) return;
    report.addText("\rResult of requested mutations:\r");
    const std::string dots(39, '.');
    for (AreaRequest& request : s.requests) {
        // Every line is brought to 43 characters so that the results stand in one column. A tag of
        // 9 letters takes 12 with its lead and blank, leaving 31 dots; one of 40 letters leaves
        // none. The 39 dots suffice even for a tag of one letter.
        std::string line = "- " + request.tag.substr(0, 40) + " " + dots;
        line.resize(43);
        line += request.action == REQUEST_CONNECT && !request.matched ? unknownAreaResult(s, request)
                                                                      : RESULT_TEXTS[request.action];
        logAreaMgr(line);
        report.addLines(line + "\r");
        if (report.lines() == MAX_REPLY_LINES) report.continueInNext();
    }
}

// The compression line as the report shows it: the program's file name and
// its switches.
std::string compressionProgram(std::uint8_t method) {
    // Only the part before the first blank is searched for a slash, so a switch such as "/add" is
    // not mistaken for a path. "/usr/bin/zip -j %a" becomes "zip -j %a", and the directory is not
    // shown to the node.
    if (method == ARCHIVE_NONE) return "None";
    if (method > ARCHIVE_JAR) return "UNKNOWN";
    std::string_view line = compressionCommand(config, method);
    const std::size_t blank = std::min(line.find(' '), line.size());
    const std::size_t slash = line.substr(0, blank).find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? line : line.substr(slash + 1));
}

// A method can be set when its compression line exists and the node takes
// its packets through a bundle at all.
bool methodAvailable(std::uint8_t method, const NodeRecord& node) {
    return method <= ARCHIVE_JAR && !compressionCommand(config, method).empty() && node.pktPath[0] == '\0';
}

void statusLine(AreaMgrReply& report, const std::string& line) {
    logAreaMgr(line);
    report.addText(line + "\r");
}

// Carries out the settings that waited for parsing to end, then reports the state reached. Status
// and notify lines appear only where the configuration permits changing them, while the
// compression line always appears.
void applySettings(AreaMgrSession& s, const RequestedSettings& settings, AreaMgrReply& report) {
    NodeRecord& node = *s.node;
    if (settings.nodeStatus == 1) {
        node.flags |= NODE_ACTIVE;
        node.ref = 0;
    } else if (settings.nodeStatus == 2) {
        node.flags &= static_cast<std::uint16_t>(~NODE_ACTIVE);
    }
    if (settings.notify == 1) node.flags |= NODE_NOTIFY;
    if (settings.notify == 2) node.flags &= static_cast<std::uint16_t>(~NODE_NOTIFY);
    const char* compressionNote = "";
    // Asking for the method already in use counts as no change and gets no note. When the method
    // cannot be used, the old one stays and the note tells why.
    if (settings.compression != node.compression) {
        if (!methodAvailable(settings.compression, node)) {
            compressionNote = " (requested program unknown or not available)";
        } else {
            node.compression = settings.compression;
            compressionNote = " (new setting)";
        }
    }
    const char* statusNote = settings.nodeStatus ? " (new setting)" : "";
    if (config.areaMgrOptions & AMGR_ALLOW_ACTIVE)
        statusLine(report, std::string("Node status : ") + ((node.flags & NODE_ACTIVE) ? "ACTIVE" : "PASSIVE") + statusNote);
    if (config.areaMgrOptions & AMGR_ALLOW_NOTIFY)
        statusLine(report, std::string("Notify      : ") + ((node.flags & NODE_NOTIFY) ? "ON" : "OFF") +
                               (settings.notify ? " (new setting)" : ""));
    std::string line = "Compression : " + compressionProgram(node.compression) + compressionNote;
    // Logged before the list of available methods is appended, so the log gets the short line and
    // only the report the full one.
    logAreaMgr(line);
    line += "\r- available :";
    for (std::uint8_t method : OFFERED_METHODS)
        if (!compressionCommand(config, method).empty()) line += " " + std::string(METHOD_WORDS[method]);
    report.addText(line + "\r");
    if (settings.password == PASSWORD_TOO_SHORT)
        statusLine(report, "AreaMgr pwd : new password ignored (should be at least 5 characters long)");
    if (settings.password == PASSWORD_ACCEPTED) statusLine(report, "AreaMgr pwd : new password accepted");
    if (settings.password == PASSWORD_REFUSED)
        statusLine(report, "AreaMgr pwd : not allowed under remote maintenance");
    if (settings.packetPassword == PASSWORD_ACCEPTED) statusLine(report, "Packet pwd  : new password accepted");
    if (settings.packetPassword == PASSWORD_REFUSED)
        statusLine(report, "Packet pwd  : not allowed under remote maintenance");
    if (settings.autoBclChanged)
        statusLine(report, node.autoBclDays == 0 ? std::string("Auto BCL    : OFF")
                                                 : "Auto BCL    : " + std::to_string(node.autoBclDays) + " days");
}

void reportConnections(AreaMgrSession& s, AreaMgrReply& report) {
    if (s.connected == 0)
        report.addText("\rYou are not connected to any areas.\r");
    else
        report.addText("\rYou are connected to " + std::to_string(s.connected) + " area" +
                       (s.connected == 1 ? "" : "s") + ".\r");
}

std::string requestMsgId(const std::string& text) {
    const char* line = findLine(text.c_str(), "\x01MSGID: ");
    if (!line) return {};
    // The 8 characters skipped are the control character, "MSGID:" and the blank. An identifier
    // longer than 127 characters is cut. Without such a line the result is empty, and the answer
    // then carries no REPLY line.
    std::string_view id(line + 8);
    id = id.substr(0, std::min(id.find('\r'), std::size_t{127}));
    return std::string(id);
}

// ---- authorisation ----------------------------------------------------------

std::string_view firstWord(std::string_view text, std::string_view& rest) {
    // "SECRET -Q" gives "SECRET" and leaves "-Q" in rest; with nothing to find both are empty. The
    // views point into the caller's text and must not outlive it.
    text = skipBlanks(text);
    const std::size_t end = std::min(text.find(' '), text.size());
    rest = skipBlanks(text.substr(end));
    return text.substr(0, end);
}

// "%FROM z:n/f[.p]" on a line of the body; false when there is none.
bool findFromLine(std::string_view text, std::string& value) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = std::min(text.find_first_of("\n\r\x8D", start), text.size());
        const std::string_view line = skipBlanks(text.substr(start, end - start));
        // Written in upper case because the caller passes the upper-case copy of the body. The
        // first such line counts and later ones are not looked at.
        if (line.starts_with("%FROM ")) {
            value = std::string(skipBlanks(line.substr(6)));
            return true;
        }
        start = end + 1;
    }
    return false;
}

// "%hu:%hu/%hu.%hu" with at least zone, net and node.
bool parseFromAddress(std::string_view text, NodeAddress& address) {
    // "2:280/802.5" fills all four parts and "2:280/802" three, leaving the point 0. "2:280" stops
    // at two and is refused, with address left unchanged.
    std::uint16_t parts[4] = {};
    const char separators[] = {':', '/', '.'};
    int count = 0;
    std::size_t at = 0;
    while (count < 4) {
        std::size_t digits = 0;
        unsigned value = 0;
        // The bound inside the loop stops at the first value above 65535, long before the
        // multiplication could overflow, and the test after it then rejects the number.
        while (at + digits < text.size() && text[at + digits] >= '0' && text[at + digits] <= '9' && value <= 65535)
            value = value * 10 + static_cast<unsigned>(text[at + digits++] - '0');
        if (digits == 0 || value > 65535) break;
        parts[count++] = static_cast<std::uint16_t>(value);
        at += digits;
        if (count == 4 || at >= text.size() || text[at] != separators[count - 1]) break;
        ++at;
    }
    if (count < 3) return false;
    address = NodeAddress{parts[0], parts[1], parts[2], parts[3]};
    return true;
}

// ErrorSent means that the refusal has already been answered by mail. The caller does nothing
// further and still treats the request as handled.
enum class Authorised { Yes, ErrorSent };

void sendErrorReport(AreaMgrSession& s, const std::string& text, bool helpLine) {
    AreaMgrReply reply(s, ERROR_SUBJECT, ERROR_SUBJECT);
    reply.addText(text);
    if (helpLine) reply.addText("\rUse %HELP in a message to Zarvo for more information.\r\r");
    reply.addText(areaMgrTextFile("AREAMGR.TXT", s.msg));
    reply.send();
}

// Remote maintenance: the sender maintains the node a %FROM line names.
Authorised takeRemoteMaintenance(AreaMgrSession& s, std::string_view text) {
    // The sender's password has been checked by now. On success the session's node becomes the
    // maintained one and the sender moves to maintainer, so all later steps act on the named node
    // and refuse to change its passwords. On failure the node stays the sender, who then gets the
    // error report.
    std::string value;
    NodeRecord& sender = *s.node;
    if (!findFromLine(text, value)) {
        logAreaMgr("Accepted AreaMgr request from " + addressText(sender));
        screenNewLine();
        return Authorised::Yes;
    }
    NodeAddress named{};
    std::string error;
    if (!parseFromAddress(value, named)) {
        error = "Bad FROM node used";
    } else if (!(sender.flags & NODE_REMOTE_MAINT)) {
        error = "Illegal attempt to perform remote maintenance by " + addressText(sender);
    } else {
        logAreaMgr("Accepted AreaMgr request from " + addressText(sender));
        screenNewLine();
        NodeRecord& maintained = findNode(named);
        // An address without a node record comes back with zone 0, which is how an unlisted node
        // is recognised.
        if (maintained.address.zone == 0) {
            error = "Invalid AreaMgr request: " + formatNodeAddress(named) + " is not listed in Node Manager";
        } else {
            logAreaMgr("- doing remote maintenance for " + formatNodeAddress(named));
            s.node = &maintained;
            s.maintainer = &sender;
            return Authorised::Yes;
        }
    }
    logAreaMgr(error);
    sendErrorReport(s, error + "\r", false);
    return Authorised::ErrorSent;
}

// Checks in order that the sender is listed, that the first word of the subject is its password,
// and whether it acts for another node. The password is always that of the sender, even under
// remote maintenance.
Authorised authorise(AreaMgrSession& s, std::string_view subject, std::string_view upperText) {
    NodeRecord& node = *s.node;
    if (node.address.zone == 0) {
        logAreaMgr("Unauthorized AreaMgr request from node " + formatNodeAddress(s.requester));
        // Cleared so that the reply goes to the address the request came from; sendAreaMgrReply
        // accepts a null node for that.
        s.node = nullptr;
        sendErrorReport(s,
                        formatNodeAddress(s.requester) + " is not authorized to make AreaMgr requests.\rPlease contact " +
                            std::string(fieldText(config.sysopName)) + ".\r\r",
                        false);
        return Authorised::ErrorSent;
    }
    std::string_view rest;
    const std::string_view given = firstWord(subject, rest);
    const std::string_view stored = fieldText(node.areaMgrPassword);
    // A node without a stored password is refused outright. Comparing alone would let an empty
    // subject match the empty password.
    if (given.empty() || stored.empty() || !equalsNoCase(given, stored)) {
        logAreaMgr("Bad AreaMgr request from " + addressText(node));
        sendErrorReport(s, "Your AreaMgr request contained a wrong password: '" + std::string(given) + "'\r", true);
        return Authorised::ErrorSent;
    }
    return takeRemoteMaintenance(s, upperText);
}

// Carries out an authorised request; text is the upper-case body, subject is as written. Parsing
// must be complete before areas are touched, because later lines can override earlier ones and an
// ALL command discards them. Connections are counted while requests are applied, so their number
// is reported after that.
void answerRequest(AreaMgrSession& s, std::string_view subject, const std::string& text) {
    RequestedSettings settings;
    settings.compression = s.node->compression;
    RequestParser parser(s, settings);
    std::string_view switchWord;
    // The first call drops the password and leaves the remaining subject in switchWord; the second
    // takes only the first word of that.
    firstWord(subject, switchWord);
    std::string_view unused;
    parser.parseSubjectSwitch(firstWord(switchWord, unused));
    parser.parseBody(text);

    AreaMgrReply report(s, "Zarvo AreaMgr status report",
                        "Zarvo AreaMgr confirmation report for " + addressText(*s.node) + " (continued)");
    // The uplinks' requests are committed before the new areas are made,
    // while the replies wait for the commit of the request: the report is
    // written after them.
    report.keepMessages();
    report.addText("Zarvo AreaMgr status report for " + addressText(*s.node) + " on " +
                   formatNodeAddress(s.ownAddress) + "\r");
    if (s.maintainer) report.addText("Remote maintenance performed by " + addressText(*s.maintainer) + "\r");
    if (settings.allMode != 0) enterAllAreas(s, settings.allMode);
    sortByGroup(s);
    applyRequests(s);
    reportEntries(s, report);
    reportConnections(s, report);
    applySettings(s, settings, report);
    report.addText("\rUse %HELP in a message to Zarvo for more information.\r\r");
    report.addText(areaMgrTextFile("AREAMGR.TXT", s.msg));
    forwardToUplinks(s);
    // The rescans report at the end of the report.
    if (s.rescanRequests != 0) runRescans(s, report);
    // Sending while messages are kept only adds the last part to the waiting list. The call after
    // it writes them all, in the order they were composed.
    report.send();
    report.sendKept();
    sendInformation(s);
}

}  // namespace

// ---- shared helpers -------------------------------------------------------

bool isAreaMgrName(std::string_view toName) {
    toName = skipBlanks(toName);
    // Compares only the beginning, so "AreaFix robot" is accepted as well as "areafix".
    return std::ranges::any_of(AREAMGR_NAMES, [&](std::string_view name) {
        return toName.size() >= name.size() && equalsNoCase(toName.substr(0, name.size()), name);
    });
}

unsigned bitIndex(std::uint32_t value) {
    // Gives the position of the highest bit set: 1 gives 0, and 5 gives 2 since its bits are 0 and
    // 2. A value of 0 also gives 0, so an area without any group sorts with those of the first.
    unsigned index = 0;
    while (value >>= 1) ++index;
    return index;
}

// One common group is enough. An area with no group bit is visible to nobody.
bool isVisibleTo(const AreaRecord& area, const NodeRecord& node) { return (area.groups & node.groups) != 0; }

bool isLinkable(const AreaRecord& area) { return (area.options & AREA_ACTIVE) && !(area.options & AREA_LOCAL); }

bool writeAreaRecord(const AreaRecord& area, std::size_t index) {
    // Works only while an OpenAreaFile lives, since the record travels through its buffer. The
    // index must be the record's number in the file, not its place in the sorted group list.
    if (!areaRecordBuffer) return false;
    std::memcpy(areaRecordBuffer, &area, sizeof area);
    return writeRecord(RECORD_FILE_AREAS, static_cast<int>(index)) != 0;
}

bool insertAreaRecord(const AreaRecord& area, std::size_t index) {
    // Depends on the same open file and shared buffer as writeAreaRecord, and overwrites whatever
    // record the buffer held.
    if (!areaRecordBuffer) return false;
    std::memcpy(areaRecordBuffer, &area, sizeof area);
    return insertRecord(RECORD_FILE_AREAS, static_cast<int>(index)) != 0;
}

std::string areaMgrTextFile(std::string_view name, const MessageBuffer& msg) {
    std::string file;
    const std::string path = platform::resolveName(configDirectory, name);
    if (!platform::fileExists(path) || !platform::readWholeFile(path, file)) return {};
    std::string contents = withMessageLineEnds(file);
    // Limits the text after its line ends have been converted, so that the length measured is the
    // one that goes into the message. A missing or unreadable file gives an empty text, and the
    // report simply goes out without it.
    contents.resize(std::min({contents.size(), MAX_TEXT_FILE, replyRoom(msg)}));
    contents.resize(std::min(contents.find('\0'), contents.size()));
    return contents;
}

AreaMgrReply::AreaMgrReply(AreaMgrSession& session, std::string subject, std::string continuedSubject)
    : ContinuedMessages(std::move(subject), std::move(continuedSubject),
                        {std::string(LISTING_CONTINUED), std::string(LISTING_CONTINUATION) + "\r"},
                        {MAX_REPLY_LINES}),
      session_(session) {}

void AreaMgrReply::deliver(const std::string& subject, const std::string& text) {
    // While replies are kept, nothing touches the session's message buffer, so other messages can
    // be built in it first.
    if (keep_)
        kept_.emplace_back(subject, text);
    else
        write(subject, text);
}

// Also ends the keeping, so a message delivered afterwards is written at once.
void AreaMgrReply::sendKept() {
    for (const auto& [subject, text] : kept_) write(subject, text);
    kept_.clear();
    keep_ = false;
}

void AreaMgrReply::write(const std::string& subject, const std::string& text) {
    MessageBuffer& msg = session_.msg;
    // This buffer is the one the request arrived in, so whatever is still needed of the request
    // must have been copied out before the first reply is written.
    msg.clear();
    setFieldText(msg.from, AREAMGR_NAME);
    setFieldText(msg.subject, subject);
    msg.origin = session_.ownAddress;
    msg.destination = session_.requester;
    // Cut so that the space for the control lines stays free; without it the insertions in
    // sendReplyTo could fail and the reply would not be written.
    msg.text.assign(std::string_view(text).substr(0, replyRoom(msg)));
    sendAreaMgrReply(msg, session_.replyId, session_.node, session_.replyNumber, session_.maintainer,
                     session_.maintainerReplyNumber);
}

namespace {

void stampNow(MessageBuffer& msg) {
    setMessageDateNow(msg);
    msg.dateText[0] = '\0';
}

// The kludge lines at the top of a reply to recipient, in their order.
std::vector<std::string> replyKludges(const MessageBuffer& msg, const NodeRecord& recipient,
                                      std::string_view replyId, std::uint16_t& attribute) {
    // Uses the addresses in msg as they stand, so they must be final, including any change to a
    // fakenet address. The attribute is extended, not replaced: a hold or crash setting of the
    // recipient adds its bit.
    std::vector<std::string> lines{intlKludge(msg.destination, msg.origin)};
    char line[160];
    if (msg.destination.point != 0) {
        std::snprintf(line, sizeof line, "\x01TOPT %u\r", msg.destination.point);
        lines.emplace_back(line);
    }
    if (msg.origin.point != 0) {
        // The literal is split because a hexadecimal escape takes in every hex digit that follows,
        // and F is one; joined, it would no longer be the control character followed by "FMPT".
        std::snprintf(line, sizeof line, "\x01" "FMPT %u\r", msg.origin.point);
        lines.emplace_back(line);
    }
    const std::uint16_t status = recipient.attachStatus;
    if (status == ATTACH_HOLD || status == ATTACH_HOLD_DIRECT) attribute |= MSG_HOLD;
    if (status == ATTACH_CRASH || status == ATTACH_CRASH_DIRECT) attribute |= MSG_CRASH;
    if (status == ATTACH_HOLD_DIRECT || status == ATTACH_CRASH_DIRECT || status == ATTACH_DIRECT)
        lines.emplace_back("\x01" "FLAGS DIR\r");
    std::snprintf(line, sizeof line, "\x01MSGID: %s %08x\r", formatNodeAddress(msg.origin).c_str(),
                  nextMsgIdSerial());
    lines.emplace_back(line);
    if (!replyId.empty()) lines.push_back("\x01REPLY: " + std::string(replyId) + "\r");
    return lines;
}

// Sets text and addresses anew on every call, since an earlier call has put its own control lines
// and perhaps fakenet addresses into the same buffer. Returns the message number, or 0 when the
// control lines do not fit or the file is not written.
long sendReplyTo(MessageBuffer& msg, const std::string& body, std::string_view replyId, const NodeRecord& recipient,
                 const NodeAddress& origin, const NodeAddress& destination) {
    msg.text.assign(body);
    msg.origin = origin;
    msg.destination = recipient.address.zone != 0 ? recipient.address : destination;
    const std::string_view name = fieldText(recipient.sysopName);
    setFieldText(msg.to, name.empty() ? std::string_view("SysOp") : name);
    // Done before the control lines are made, so that they carry the same addresses as the message
    // header.
    if (recipient.capability == CAPABILITY_STONE_AGE && isPointOfOwnAka(msg.destination)) {
        pointToFakenet(msg.origin);
        pointToFakenet(msg.destination);
    }
    std::uint16_t attribute = MSG_PRIVATE | MSG_LOCAL;
    if (!(config.areaMgrOptions & AMGR_KEEP_RECEIPTS)) attribute |= MSG_KILL_SENT;
    const std::vector<std::string> kludges = replyKludges(msg, recipient, replyId, attribute);
    msg.attribute = attribute;
    // Each line is inserted at the top and pushes the earlier ones down, so inserting from last to
    // first leaves them in the intended order.
    for (auto line = kludges.rbegin(); line != kludges.rend(); ++line)
        if (!insertText(msg.text.area(), *line)) return 0;
    const long number = writeMsgFile(msg, NETMAIL_DIRECTORY, MSG_TEMPORARY);
    return number > 0 ? number : 0;
}

}  // namespace

// Writes the reply to the node and, under remote maintenance, a second one to the maintainer. A
// number of 0 afterwards means that no such message was written.
void sendAreaMgrReply(MessageBuffer& msg, std::string_view replyId, NodeRecord* node, long& number,
                      NodeRecord* maintainer, long& number2) {
    number = number2 = 0;
    stampNow(msg);
    msg.cost = 0;
    // Inserted before the body is copied, so both replies contain it, below the control lines
    // added for each recipient.
    insertText(msg.text.area(), std::string("\x01PID: ") + VERSION_STRING + "\r");
    const NodeAddress origin = msg.origin;
    const NodeAddress destination = msg.destination;
    const std::string body(msg.text.view());
    NodeRecord requester = unknownNode;  // an unlisted system: the request's origin
    number = sendReplyTo(msg, body, replyId, node ? *node : requester, origin, destination);
    if (maintainer) number2 = sendReplyTo(msg, body, replyId, *maintainer, origin, destination);
    // Sending may have changed the origin to a fakenet address, so the caller gets its own back.
    msg.origin = origin;
}

// Returns 0 for any request that was dealt with, including a refused one, and -1 when the area
// file could not be read or memory ran out.
int processAreaMgrRequest(MessageBuffer& msg) {
    try {
        AreaMgrSession s(msg);
        bool answered = false;
        {
            OpenAreaFile areaFile;
            if (!areaFile.readAll(s.areas)) {
                logAreaMgr("AreaMgr: Can't open file Zarvo.Ar for input");
                return -1;
            }
            // Taken out of the buffer now, because even an error report overwrites it. The
            // upper-case copy made below serves for commands, while the message identifier is read
            // from the original since it must be quoted letter for letter.
            const std::string text(msg.text.view());
            const std::string subject(fieldText(msg.subject));
            s.replyId = requestMsgId(text);
            s.requester = msg.origin;
            s.ownAddress = msg.destination;
            s.node = &findNode(msg.origin);
            const std::string upperText = upperCase(text);
            answered = authorise(s, subject, upperText) == Authorised::Yes;
            if (answered) answerRequest(s, subject, upperText);
        }
        // The list is made from ZARVO.AR, which the request has closed.
        if (answered) sendBinaryList(s);
        return 0;
    } catch (const std::bad_alloc&) {
        // When memory runs out in the middle of a request, the area file has already been closed
        // by its destructor on the way here.
        logAreaMgr("Not enough memory available for AreaFix");
        return -1;
    }
}
