/*
 * Writes AREAS.BBS and AREAS.GLD as text and passes the same open AreaFile on to the writers of
 * the folder and board files. For the two text files, small functions build the lines as strings,
 * and a callback given to writeTarget writes them and returns whether the walk over the areas
 * succeeded. The name order of the areas is worked out at most once per run and shared by the
 * folder file and the BBS_TAG board file; the other board files go by board slots.
 */
#include "exchange/auto_export.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "exchange/export_areas.h"
#include "exchange/folder_files.h"
#include "exchange/group_texts.h"
#include "exchange/ra_board_files.h"
#include "exchange/replacement_file.h"
#include "exchange/sbbs_board_files.h"
#include "platform/clock.h"
#include "shared/address.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr const char* LINE_END = "\r\n";
// Description and group letter of an AREADEF line take 44 columns; at least
// one blank parts them, so that readers splitting on blanks find both.
constexpr int DESCRIPTION_COLUMNS = 44;

// The first snprintf run only measures, the second fills a string of that length; its closing zero
// lands on the string's own terminator, hence size() + 1. A failed measurement gives an empty
// string. The arguments pass through C varargs, so a std::string must be handed over as c_str().
template <typename... Args>
std::string formatted(const char* format, Args... args) {
    int length = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

bool generalOption(std::uint16_t bit) { return (config.generalOptions & bit) != 0; }

// ----- AREAS.BBS

// An export entry as AREAS.BBS writes it, shortened against the entry before
// it on the same line.
std::string shortenedAddress(const NodeAddress& address, const NodeAddress& before) {
    // Compares from the zone down and starts the text at the first part that differs. After 1:2/3,
    // the address 1:2/4 becomes 4, 1:5/6 becomes 5/6 and 1:2/3.7 becomes .7, while 2:1/1 stays
    // whole.
    std::string text = formatNodeAddress(address);
    if (address.zone != before.zone) return text;
    if (address.net != before.net) return text.substr(text.find(':') + 1);
    if (address.node != before.node) return text.substr(text.find('/') + 1);
    std::size_t dot = text.find('.');
    return dot == std::string::npos ? std::string() : text.substr(dot);
}

std::string exportItems(const AreaRecord& area) {
    std::string items;
    // Starts as all zeros for every area, so the first entry with a nonzero zone is written in
    // full and no line depends on the one above it.
    NodeAddress before{};
    unsigned count = exportCount(area, config.maxExports);
    for (unsigned i = 0; i < count; ++i) {
        items += ' ' + shortenedAddress(area.exports[i].address, before);
        before = area.exports[i].address;
    }
    return items;
}

bool listedInAreasBbs(const AreaRecord& area) {
    return isActive(area) && (!isPassThrough(area) || generalOption(GEN_AREAS_BBS_INCLUDE_PT));
}

// The start of the line tells where the messages are: ! and the base path for JAM, a three-digit
// number such as 007 for a Hudson board, P for neither. JAM is tested first and so wins over a
// board number.
std::string areasBbsLine(const AreaRecord& area) {
    std::string tag(areaTag(area));
    std::string line;
    if (isJamArea(area))
        line = formatted("!%-29s %-19s ", std::string(areaJamPath(area)).c_str(), tag.c_str());
    else if (hasHudsonBoard(area))
        line = formatted("%03u %-19s ", unsigned{area.hudsonBoard}, tag.c_str());
    else
        line = formatted("P   %-19s ", tag.c_str());
    if (!isLocal(area)) line += exportItems(area);
    return line + LINE_END;
}

std::string areasBbsHeader() {
    std::string header;
    const NodeAddress& main = config.akas[0].address;
    // Zone 0 means that no main address is set; the line then holds the sysop name alone.
    if (main.zone != 0) header = formatNodeAddress(main) + " ! ";
    header += std::string(fieldText(config.sysopName)) + LINE_END;
    // Needs no LINE_END, because calendarTimeText ends with one.
    return header + "; Created by " + VERSION_STRING + " - " + calendarTimeText(platform::wallNow());
}

void writeAreasBbs(AreaFile& areas) {
    writeTarget(fieldText(config.areasBbsPath), "AREAS.BBS", "Areas.BBS", [&](ReplacementFile& file) {
        file.write(areasBbsHeader());
        // The result of the walk goes back to writeTarget, which can't otherwise know that reading
        // the areas broke off.
        return areas.forEach([&](unsigned, const AreaRecord& area) {
            if (listedInAreasBbs(area)) file.write(areasBbsLine(area));
        });
    });
}

// ----- AREAS.GLD

int descriptionWidth(std::string_view description) {
    // This is the field width for %*c, which sets the group letter to the right. A description of
    // 12 characters gives 44 - 12 = 32, so 31 blanks and the letter. With 43 characters the width
    // would be 1 and leave no blank; with 60 it would be -16, which printf takes as left
    // alignment. The lower limit of 2 keeps one blank in both cases.
    return std::max(2, DESCRIPTION_COLUMNS - static_cast<int>(description.size()));
}

std::string gldDirectoryLines() {
    std::string lines;
    std::string netmail(fieldText(config.netmailPath));
    if (!netmail.empty())
        lines += formatted("AREADEF NETMAIL              \"Netmail area\"          0 Net FIDO %s .    (Loc)\n",
                           netmail.c_str());
    std::string sent(fieldText(config.sentNetmailPath));
    std::string received(fieldText(config.receivedNetmailPath));
    // One directory for both kinds of mail gets a single entry, so it does not appear twice under
    // different names.
    if (!sent.empty() && sent == received) {
        lines += formatted("AREADEF SENT_RCVD            \"Sent/Received netmail\" 0 Net FIDO %s . (R/O Loc)\n",
                           sent.c_str());
    } else {
        if (!sent.empty())
            lines += formatted("AREADEF SENT_NETMAIL         \"Sent netmail\"          0 Net FIDO %s . (R/O Loc)\n",
                               sent.c_str());
        if (!received.empty())
            lines += formatted("AREADEF RCVD_NETMAIL         \"Received netmail\"      0 Net FIDO %s . (R/O Loc)\n",
                               received.c_str());
    }
    std::string personal(fieldText(config.personalMailPath));
    if (!personal.empty())
        lines += formatted("AREADEF PERSONAL_MAIL        \"Personal mail\"         0 Local FIDO %s . (R/O Loc)\n",
                           personal.c_str());
    std::string sentEcho(fieldText(config.sentEchomailPath));
    if (!sentEcho.empty())
        lines += formatted("AREADEF SENT_ECHOMAIL        \"Sent echomail\"         0 Local FIDO %s . (R/O Loc)\n",
                           sentEcho.c_str());
    return lines;
}

std::string gldSpecialBoardLines() {
    std::string lines;
    for (const SpecialBoardInfo& info : specialBoards()) {
        unsigned board = info.board;
        switch (info.kind) {
        case SpecialBoard::Duplicates:
            lines += formatted("AREADEF DUP_MSGS             \"Duplicate messages\"    0 Local Hudson %u . (R/O Loc)\n",
                               board);
            break;
        case SpecialBoard::Bad:
            lines += formatted("AREADEF BAD_MSGS             \"Bad messages\"          0 Local Hudson %u . (R/O Loc)\n",
                               board);
            break;
        case SpecialBoard::Recovery:
            lines += formatted("AREADEF RECOVERY_BOARD       \"Recovery board\"        0 Local Hudson %u . (R/O Loc)\n",
                               board);
            break;
        }
    }
    return lines;
}

std::string gldNetmailBoardLines() {
    std::string lines;
    for (int aka = 0; aka < MAX_AKAS; ++aka) {
        unsigned board = ownNetmailBoard(aka);
        if (board == 0) continue;
        std::string description(netmailBoardComment(aka));
        if (description.empty()) description = aka == 0 ? "Netmail Main" : "Netmail AKA (use comment)";
        std::string address = formatNodeAddressFull(config.akas[aka].address);
        int width = descriptionWidth(description);
        // The index in the tag keeps the entries apart: AKA 3 becomes NETMAIL_AKA_3. The 12
        // characters before the number and the 8 columns of %-8u add up to the 20-column tag field
        // of gldAreaLine.
        if (aka == 0)
            lines += formatted("AREADEF NETMAIL_MAIN         \"%s\"%*c Net Hudson %u %s (Loc)\n", description.c_str(),
                               width, '0', board, address.c_str());
        else
            lines += formatted("AREADEF NETMAIL_AKA_%-8u \"%s\"%*c Net Hudson %u %s (Loc)\n", unsigned(aka),
                               description.c_str(), width, '0', board, address.c_str());
    }
    return lines;
}

std::string gldAreaLine(const AreaRecord& area) {
    std::string tag(areaTag(area));
    std::string comment(areaComment(area));
    int width = descriptionWidth(comment);
    // The line has room for one letter, so an area in several groups appears under the lowest one.
    char group = groupLetterOfLowestBit(area.groups);
    const char* kind = isLocal(area) ? "Local" : "Echo";
    std::string address = formatNodeAddressFull(originAkaAddress(area));
    // With ProBoard configured the status is not taken as read-only, and the mark is left out.
    const char* readOnly =
        area.status == AREA_STATUS_READ_ONLY && config.bbsProgram != BBS_PROBOARD ? "R/O " : "";
    // Whatever is not JAM is written as a Hudson area with its board number, so the caller has to
    // drop pass-through areas first.
    if (isJamArea(area))
        return formatted("AREADEF %-20s \"%s\"%*c %s JAM %s %s (%sLoc%s)\n", tag.c_str(), comment.c_str(), width,
                         group, kind, std::string(areaJamPath(area)).c_str(), address.c_str(), readOnly, "");
    return formatted("AREADEF %-20s \"%s\"%*c %s Hudson %u %s (%sLoc%s)\n", tag.c_str(), comment.c_str(), width,
                     group, kind, unsigned{area.hudsonBoard}, address.c_str(), readOnly, "");
}

// Lines built with the formats' "\n", written with CR LF line ends.
void writeLines(ReplacementFile& file, std::string_view lines) {
    // The input must hold bare "\n" line ends: a CR already there would be kept, and the line
    // would end in CR CR LF.
    std::string text;
    for (char c : lines) {
        if (c == '\n') text += LINE_END;
        else text += c;
    }
    file.write(text);
}

void writeAreasGld(AreaFile& areas) {
    writeTarget(fieldText(config.areasGldPath), "AREAS.GLD", "Areas.GLD", [&](ReplacementFile& file) {
        writeLines(file, gldDirectoryLines() + gldSpecialBoardLines() + gldNetmailBoardLines());
        return areas.forEach([&](unsigned, const AreaRecord& area) {
            // Pass-through areas are left out here regardless of the option that listedInAreasBbs
            // tests.
            if (isActive(area) && !isPassThrough(area)) writeLines(file, gldAreaLine(area));
        });
    });
}

// ----- the BBS files

void writeBbsFiles(AreaFile& areas, const std::vector<unsigned>& order) {
    // Handled before the slots are built, since this board file follows the name order instead and
    // needs no slots.
    if (config.bbsProgram == BBS_TAG) {
        writeMboardsDat(areas, order);
        return;
    }
    BoardSlots slots;
    // Without a full slot table no board file is written, as its boards could not be placed.
    if (!boardSlots(areas, slots)) {
        reportError(AREA_FILE_READ_ERROR);
        return;
    }
    switch (config.bbsProgram) {
    case BBS_RA_BEFORE_200:
    case BBS_RA_200:
    case BBS_RA_250:
    case BBS_ELEBBS:
        writeMessagesRa(areas, slots);
        break;
    case BBS_PROBOARD:
        writeMessagesPb(areas, slots);
        break;
    case BBS_SUPERBBS:
        writeBoardsBbs(areas, slots);
        break;
    case BBS_QUICKBBS:
        writeMsgCfgDat(areas, slots);
        break;
    default:  // no board file for other values
        break;
    }
}

}  // namespace

std::string calendarTimeText(std::uint32_t wallSeconds) {
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    platform::BrokenTime t = platform::breakDown(wallSeconds);
    // The width in %3d also supplies the blank after the month: day 2 gets two blanks before it,
    // day 12 one. DAYS is indexed directly, so weekday 0 has to be Sunday.
    return formatted("%.3s %.3s%3d %.2d:%.2d:%.2d %d", DAYS[t.weekday], monthName(t.month), t.day, t.hour,
                     t.minute, t.second, t.year) +
           LINE_END;
}

void autoExport() {
    AreaFile areas;
    if (!areas.open()) {
        reportError("Could not open Area File for AutoExport");
        return;
    }
    bool folders = !fieldText(config.folderFilePath).empty();
    bool bbs = !fieldText(config.bbsAreaFilePath).empty();
    if (!fieldText(config.areasBbsPath).empty()) writeAreasBbs(areas);
    if (!fieldText(config.areasGldPath).empty()) writeAreasGld(areas);
    std::vector<unsigned> order;
    // Skipped when no file needs the name order; order then stays empty, which is fine because
    // writeBbsFiles passes it on for BBS_TAG only.
    if ((folders || (bbs && config.bbsProgram == BBS_TAG)) && !nameOrder(areas, order)) {
        reportError(AREA_FILE_READ_ERROR);
        // Drops whatever the failed call left behind and falls back to file order, 0, 1, 2 and so
        // on, so that the writers still get each area once.
        order.clear();
        for (unsigned i = 0; i < areas.count(); ++i) order.push_back(i);
    }
    if (folders) writeFolderFile(areas, order);
    if (bbs) writeBbsFiles(areas, order);
}
