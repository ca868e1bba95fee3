#include "maint/board_table.h"

#include <cstdio>

#include "maint/services.h"
#include "shared/config.h"
#include "shared/kludges.h"
#include "shared/record_file.h"
#include "shared/services.h"
#include "shared/text_field.h"

BoardInfoEntry BoardInfo[BOARD_INFO_ENTRIES];

namespace {

// The record lookAreaTag hands out.
AreaRecord foundArea{};

bool isHudsonBoard(unsigned board) { return board >= 1 && board <= MAX_HUDSON_BOARD; }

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

void enterSpecialBoard(std::uint16_t board, const char* tag) {
    if (!isHudsonBoard(board)) return;
    ++BoardInfo[board].definitions;
    BoardInfo[board].tag = tag;
}

// The bad, duplicate or recovery board named by tag, 0 when tag names none
// of them or the board is not set.
std::uint16_t specialBoard(std::string_view tag) {
    if (equalsNoCase(tag, "#bad")) return config.badBoard;
    if (equalsNoCase(tag, "#dup")) return config.dupBoard;
    if (equalsNoCase(tag, "#rec")) return config.recoveryBoard;
    return 0;
}

[[noreturn]] void badAreaTag() {
    logEntry("Bad or missing area tag", LOG_ALWAYS, EXIT_BAD_SETUP);
    endRun(EXIT_BAD_SETUP);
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
    if (loadBoardTable() == 1) logEntry("Can't read file ZARVO.AR", LOG_ALWAYS, EXIT_FILE_ERROR);
    enterNetmailBoards();
    enterSpecialBoard(config.badBoard, "#bad");
    enterSpecialBoard(config.dupBoard, "#dup");
    enterSpecialBoard(config.recoveryBoard, "#rec");
}

int netmailTagToAka(std::string_view tag) {
    if (equalsNoCase(tag, "#netm")) return 0;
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
    if (argCount < 1) badAreaTag();
    foundArea = AreaRecord{};
    areaOut = &foundArea;
    if (int aka = netmailTagToAka(tag); aka >= 0) {
        akaOut = static_cast<std::uint16_t>(aka);
        const std::uint16_t board = config.netmailBoards[aka];
        if (!isHudsonBoard(board)) badAreaTag();
        return static_cast<std::int16_t>(board);
    }
    if (std::uint16_t board = specialBoard(tag); board != 0) {
        akaOut = 0;
        return static_cast<std::int16_t>(board);
    }
    ConfigFileHeader* header = nullptr;
    std::uint8_t* record = nullptr;
    if (!openRecordFile(RECORD_FILE_AREAS, header, record)) logEntry("Can't open areas file", LOG_ALWAYS, EXIT_BAD_SETUP);
    const auto& area = *reinterpret_cast<const AreaRecord*>(record);
    for (int i = 0; i < header->recordCount; ++i) {
        if (!readRecord(RECORD_FILE_AREAS, i) || !equalsNoCase(fieldText(area.tag), tag)) continue;
        foundArea = area;
        closeRecordFile(RECORD_FILE_AREAS);
        akaOut = foundArea.originAka;
        if (foundArea.jamBase[0] != '\0') return -1;
        if (foundArea.hudsonBoard == 0) logEntry("Pass-through area is not allowed", LOG_ALWAYS, EXIT_BAD_SETUP);
        if (!isHudsonBoard(foundArea.hudsonBoard)) badAreaTag();
        return static_cast<std::int16_t>(foundArea.hudsonBoard);
    }
    closeRecordFile(RECORD_FILE_AREAS);
    badAreaTag();
}
