// The maintenance program's table of Hudson board settings, built at
// start-up from ZARVO.AR, the netmail boards and the bad, duplicate and
// recovery boards, and the look-up of a board or area named on the command
// line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/area_record.h"

struct BoardInfoEntry {
    std::string tag;  // area tag, "#netm", "#net%u", "#bad", "#dup", "#rec"; empty when undefined
    std::uint8_t aka = 0;
    std::uint8_t definitions = 0;  // how many definitions name the board; 0 = undefined
    std::uint16_t options = 0;     // AREA_... bits
    std::uint16_t daysOld = 0;
    std::uint16_t daysReceived = 0;
    std::uint16_t maxMessages = 0;
};

// Index = Hudson board; only 1..200 are boards.
constexpr int BOARD_INFO_ENTRIES = 256;
extern BoardInfoEntry BoardInfo[BOARD_INFO_ENTRIES];

// Clears the table and fills it from ZARVO.AR: 0 ok, 1 when the file cannot
// be opened.
int loadBoardTable();
// The whole table of start-up: ZARVO.AR ("Can't read file ZARVO.AR" and exit
// code 1 when it cannot be read), then the netmail boards of the AKAs and
// the bad, duplicate and recovery boards of the configuration. Netmail
// boards outside 1..200 are left out.
void buildBoardTable();

// "#netm" gives 0, "#net1" to "#net31" give 1 to 31 (any case, no leading
// zeros); anything else -1.
int netmailTagToAka(std::string_view tag);

// The Hudson board of the area or special board named by tag, or -1 for a
// JAM area; the area's record (all zero for a netmail or special board) in
// areaOut, valid until the next call. A missing or unknown tag, a netmail,
// bad, duplicate or recovery tag without its board, a pass-through area and
// a board outside 1..200 end the run with exit code 4 and a line that says
// which.
std::int16_t lookupAreaTag(std::string_view tag, int argCount, std::uint16_t& akaOut, const AreaRecord*& areaOut);

// A board named on the command line, with argCount arguments from it on: a
// number 1..200, else an area tag as lookupAreaTag takes it (-1 for a JAM
// area, with its record in area).
int boardArgument(std::string_view word, int argCount, const AreaRecord*& area);
