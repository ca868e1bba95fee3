/*
 * Builds the table of board settings in a fixed order, areas, netmail boards, special boards; a
 * later source overwrites the tag of an earlier one on the same board, while definitions counts
 * them all. It also turns a word of the command line into a board: a number is tried first, then a
 * netmail tag, a special tag and last the area file. The record found is kept in one static copy
 * that the next look-up overwrites. Where a look-up fails, the run ends through a log line with a
 * non-zero exit code, and the code behind it relies on that.
 */
#include "maint/board_table.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "maint/services.h"
#include "shared/config.h"
#include "shared/kludges.h"
#include "shared/record_file.h"
#include "shared/services.h"
#include "shared/text_field.h"

// Sized for any 8-bit board number, so a header's board can index it without a range check;
// entries outside 1 to 200 stay undefined.
BoardInfoEntry BoardInfo[BOARD_INFO_ENTRIES];

namespace {

// The record lookAreaTag hands out.
AreaRecord foundArea{};

bool isHudsonBoard(unsigned board) { return board >= 1 && board <= MAX_HUDSON_BOARD; }

// Takes Hudson areas alone: a JAM base path or board 0 (pass-through) leaves the table as it is.
// Of two areas on one board the later one sets the values, and definitions becomes 2.
void enterArea(const AreaRecord& area) {
    if (!isHudsonBoard(area.hudsonBoard) || area.jamBase[0] != '\0') return;
    BoardInfoEntry& entry = BoardInfo[area.hudsonBoard];
    ++entry.definitions;
    entry.tag = std::string(fieldText(area.tag));
    entry.aka = static_cast<std::uint8_t>(area.originAka & 0xFF);
    entry.options = area.options;
    entry.daysOld = area.daysOld;
    entry.daysReceived = area.daysReceived;
    entry.maxMessages = area.maxMessages;
}

std::string netmailTag(int aka) { return aka == 0 ? "#netm" : "#net" + std::to_string(aka); }

void enterNetmailBoards() {
    const NetmailBoardSettings& settings = config.netmailBoardSettings;
    // Counts down so that the lowest AKA wins a shared board: with AKAs 0 and 3 both on board 7,
    // the entry ends as #netm with two more definitions.
    for (int aka = MAX_AKAS - 1; aka >= 0; --aka) {
        const std::uint16_t board = config.netmailBoards[aka];
        if (!isHudsonBoard(board)) continue;
        BoardInfoEntry& entry = BoardInfo[board];
        ++entry.definitions;
        entry.tag = netmailTag(aka);
        entry.aka = static_cast<std::uint8_t>(aka);
        entry.options = settings.options[aka];
        entry.daysOld = settings.daysOld[aka];
        entry.daysReceived = settings.daysReceived[aka];
        entry.maxMessages = settings.maxMessages[aka];
    }
}

// The bad, duplicate and recovery boards of the configuration and their tags.
struct SpecialBoard {
    const char* tag;
    const char* kind;
    std::uint16_t ConfigRecord::*board;
};
constexpr SpecialBoard SPECIAL_BOARDS[] = {{"#bad", "bad", &ConfigRecord::badBoard},
                                           {"#dup", "duplicate", &ConfigRecord::dupBoard},
                                           {"#rec", "recovery", &ConfigRecord::recoveryBoard}};

const SpecialBoard* findSpecialBoard(std::string_view tag) {
    for (const SpecialBoard& special : SPECIAL_BOARDS)
        if (equalsNoCase(tag, special.tag)) return &special;
    return nullptr;
}

void enterSpecialBoards() {
    for (const SpecialBoard& special : SPECIAL_BOARDS) {
        const std::uint16_t board = config.*special.board;
        if (!isHudsonBoard(board)) continue;
        ++BoardInfo[board].definitions;
        // Options and limits stay as an area or netmail definition of the same board left them, or
        // zero without one.
        BoardInfo[board].tag = special.tag;
    }
}

[[noreturn]] void refuseTag(const std::string& text) {
    logEntry(text, LOG_ALWAYS, EXIT_BAD_SETUP);
    endRun(EXIT_BAD_SETUP);
}

[[noreturn]] void badAreaTag(std::string_view why) { refuseTag("Bad or missing area tag" + std::string(why)); }

[[noreturn]] void noBoardDefined(const char* kind, std::string_view tag) {
    refuseTag(std::string("No ") + kind + " board defined in Kelpin for " + std::string(tag));
}

// A word of digits only: what a board number looks like.
bool isNumber(std::string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The area of ZARVO.AR with tag (any case), copied into foundArea; false
// when there is none. A ZARVO.AR that cannot be opened ends the run.
bool findArea(std::string_view tag) {
    ConfigFileHeader* header = nullptr;
    std::uint8_t* record = nullptr;
    if (!openRecordFile(RECORD_FILE_AREAS, header, record))
        logEntry("Can't open areas file", LOG_ALWAYS, EXIT_BAD_SETUP);
    const auto& area = *reinterpret_cast<const AreaRecord*>(record);
    bool found = false;
    // The loop ends with the matching record still in the shared buffer, so area is copied before
    // the file is closed. A record that cannot be read counts as no match.
    for (int i = 0; i < header->recordCount && !found; ++i)
        found = readRecord(RECORD_FILE_AREAS, i) && equalsNoCase(fieldText(area.tag), tag);
    if (found) foundArea = area;
    closeRecordFile(RECORD_FILE_AREAS);
    return found;
}

}  // namespace

int loadBoardTable() {
    for (BoardInfoEntry& entry : BoardInfo) entry = BoardInfoEntry{};
    ConfigFileHeader* header = nullptr;
    std::uint8_t* record = nullptr;
    if (!openRecordFile(RECORD_FILE_AREAS, header, record)) return 1;
    const auto& area = *reinterpret_cast<const AreaRecord*>(record);
    for (int i = 0; i < header->recordCount; ++i) {
        yieldTimeSlice(0);
        if (readRecord(RECORD_FILE_AREAS, i)) enterArea(area);
    }
    closeRecordFile(RECORD_FILE_AREAS);
    return 0;
}

void buildBoardTable() {
    // Has to come first, because loadBoardTable clears the whole table.
    if (loadBoardTable() == 1) logEntry("Can't read file ZARVO.AR", LOG_ALWAYS, EXIT_FILE_ERROR);
    enterNetmailBoards();
    enterSpecialBoards();
}

int netmailTagToAka(std::string_view tag) {
    if (equalsNoCase(tag, "#netm")) return 0;
    // Five or six characters are #net and one or two digits. #net0 and #net07 fail at the leading
    // zero below, which leaves #netm as the one name of AKA 0.
    if (tag.size() < 5 || tag.size() > 6 || !equalsNoCase(tag.substr(0, 4), "#net")) return -1;
    const std::string_view digits = tag.substr(4);
    if (digits[0] == '0') return -1;
    int aka = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        aka = aka * 10 + (c - '0');
    }
    return aka >= 1 && aka < MAX_AKAS ? aka : -1;
}

std::int16_t lookupAreaTag(std::string_view tag, int argCount, std::uint16_t& akaOut, const AreaRecord*& areaOut) {
    if (argCount < 1 || tag.empty()) badAreaTag("");
    foundArea = AreaRecord{};
    areaOut = &foundArea;
    if (int aka = netmailTagToAka(tag); aka >= 0) {
        akaOut = static_cast<std::uint16_t>(aka);
        const std::uint16_t board = config.netmailBoards[aka];
        if (!isHudsonBoard(board)) noBoardDefined("netmail", tag);
        return static_cast<std::int16_t>(board);
    }
    const SpecialBoard* special = findSpecialBoard(tag);
    // A special tag whose board is 0 is still looked up in the area file, where an area may carry
    // that name.
    if (special && config.*special->board != 0) {
        akaOut = 0;
        return static_cast<std::int16_t>(config.*special->board);
    }
    if (!findArea(tag)) {
        if (special) noBoardDefined(special->kind, tag);
        badAreaTag(": " + std::string(tag) + " is not in the area list");
    }
    akaOut = foundArea.originAka;
    // Tested before the board, since a JAM area with board 0 would otherwise be refused as
    // pass-through.
    if (foundArea.jamBase[0] != '\0') return -1;
    if (foundArea.hudsonBoard == 0) logEntry("Pass-through area is not allowed", LOG_ALWAYS, EXIT_BAD_SETUP);
    if (!isHudsonBoard(foundArea.hudsonBoard))
        badAreaTag(": " + std::string(tag) + " has board " + std::to_string(foundArea.hudsonBoard) +
                   ", not one of 1 to 200");
    return static_cast<std::int16_t>(foundArea.hudsonBoard);
}

int boardArgument(std::string_view word, int argCount, const AreaRecord*& area) {
    static const AreaRecord none{};
    // A plain board number has no record, so the caller gets an all-zero one instead of a null
    // pointer.
    area = &none;
    if (isNumber(word)) {
        // At most three digits are converted, so stoi cannot overflow; a longer number becomes 0
        // and is tried as an area tag, just as 250 is.
        const unsigned number = word.size() <= 3 ? static_cast<unsigned>(std::stoi(std::string(word))) : 0;
        if (isHudsonBoard(number)) return static_cast<int>(number);
        if (!findArea(word)) badAreaTag(": " + std::string(word) + " is not a board 1 to 200 nor in the area list");
    }
    std::uint16_t aka = 0;
    return lookupAreaTag(word, argCount, aka, area);
}
