// What AutoExport reads: the areas of ZARVO.AR, pass by pass through the
// record layer (no area is held in memory beyond the one being written), the
// netmail boards and special boards of the configuration, and the two orders
// the files list areas in: the name order and the board slots.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/area_record.h"
#include "shared/config_record.h"

// ZARVO.AR open for the whole of one AutoExport run; the record count is the
// header's at the time of opening.
class AreaFile {
public:
    AreaFile() = default;
    ~AreaFile();
    AreaFile(const AreaFile&) = delete;
    AreaFile& operator=(const AreaFile&) = delete;

    bool open();
    unsigned count() const { return count_; }
    // Record `index`, or null when it cannot be read. Valid until the next read.
    const AreaRecord* read(unsigned index);
    // Every area in file order; false when a record cannot be read.
    bool forEach(const std::function<void(unsigned index, const AreaRecord& area)>& visit);

private:
    bool open_ = false;
    unsigned count_ = 0;
    std::uint8_t* buffer_ = nullptr;
    AreaRecord current_{};
};

// Text fields are read within their widths, whether or not they end in a NUL.
std::string_view areaTag(const AreaRecord& area);
std::string_view areaComment(const AreaRecord& area);
std::string_view areaJamPath(const AreaRecord& area);
std::string_view areaOrigin(const AreaRecord& area);
std::string_view areaQwkName(const AreaRecord& area);

// An area has a Hudson board when its board is not 0, is a JAM area when its
// JAM path is set (with both, it is written as a JAM area) and is
// pass-through with neither.
bool hasHudsonBoard(const AreaRecord& area);
bool isJamArea(const AreaRecord& area);
bool isPassThrough(const AreaRecord& area);
bool isActive(const AreaRecord& area);
bool isLocal(const AreaRecord& area);
// Active with "BBS Export": the BBS files write it.
bool isBbsExported(const AreaRecord& area);
// The comment when `useComment` and the comment is set, else the tag.
std::string_view areaName(const AreaRecord& area, bool useComment);
// The origin AKA's address; an index outside the table gives zone 0.
NodeAddress originAkaAddress(const AreaRecord& area);

// The netmail board of AKA n when it is not 0 and no lower AKA has the same
// board (a board several AKAs share belongs to the lowest); else 0.
std::uint16_t ownNetmailBoard(int aka);
// The lowest AKA whose netmail board is `board`, -1 when none.
int netmailBoardAka(unsigned board);
std::string_view netmailBoardComment(int aka);

// Areas in the order of their names (the comment with "Use comment" for the
// folder file, else the tag), without regard to case; among equal names the
// later record comes first. The file order without that option. False when a
// record cannot be read.
bool nameOrder(AreaFile& areas, std::vector<unsigned>& order);

// The board slots of the BBS files: record s of a board file describes slot
// s. An area's slot is its Hudson board when that is 1 to 200, 0 for a
// pass-through area, else its board code (a code outside 1 to 4096 counts
// as 0). The highest slot is at least 200.
struct BoardSlots {
    std::vector<std::uint16_t> slot;  // per area in file order
    std::vector<bool> jam;            // per area: a JAM area
    unsigned highest = 0;

    // The first area in file order in this slot (JAM areas left out with
    // nonJamOnly), -1 when none.
    int firstArea(unsigned s, bool nonJamOnly) const;
};
bool boardSlots(AreaFile& areas, BoardSlots& slots);
std::uint16_t boardSlotOf(const AreaRecord& area);

// The settings a BBS board file takes from an area or from the netmail-board
// columns of the configuration, which hold the same fields per AKA.
struct BoardSettings {
    std::uint8_t status = 0;
    std::uint8_t attributes = 0;
    std::uint8_t allGroups = 0;
    std::uint8_t replyStatus = 0;
    std::uint8_t templateGrouping = 0;
    std::uint16_t daysOld = 0;
    std::uint16_t daysReceived = 0;
    std::uint16_t maxMessages = 0;
    std::uint16_t minimumAge = 0;
    std::uint16_t superBbsFlags = 0;
    std::uint16_t group = 0;
    std::uint16_t altGroups[3] = {};
    std::uint16_t readSecurity = 0;
    std::uint16_t writeSecurity = 0;
    std::uint16_t sysopSecurity = 0;
    std::uint16_t templateSecurity = 0;
    std::uint8_t readFlags[4] = {};
    std::uint8_t readNotFlags[4] = {};
    std::uint8_t writeFlags[4] = {};
    std::uint8_t writeNotFlags[4] = {};
    std::uint8_t sysopFlags[4] = {};
    std::uint8_t sysopNotFlags[4] = {};
    std::uint8_t templateFlags[4] = {};
    std::string qwkName;
};
BoardSettings areaBoardSettings(const AreaRecord& area);
BoardSettings netmailBoardSettings(int aka);
// The name of AKA n's netmail board in the BBS files: its comment, else
// "Netmail Main" for AKA 0 and "Netmail AKA %2u" for the others.
std::string netmailBoardName(int aka);

// The special boards in the order the files list them.
enum class SpecialBoard { Duplicates, Bad, Recovery };
struct SpecialBoardInfo {
    SpecialBoard kind;
    std::uint16_t board;
};
std::vector<SpecialBoardInfo> specialBoards();
// The special board in slot s, tested duplicates, bad, recovery; false when none.
bool specialBoardInSlot(unsigned s, SpecialBoard& kind);

// What fills slot s of a board file: the netmail board of the lowest AKA
// that has board s; else the special board s (the duplicates, bad and
// recovery boards tested in that order), empty without "Include B/D/R"; else
// the first area in file order with slot s (JAM areas left out with
// nonJamOnly), empty unless it is active and exported to the BBS.
enum class SlotContent { Empty, NetmailBoard, SpecialBoard, Area };
struct SlotFill {
    SlotContent content = SlotContent::Empty;
    int aka = 0;
    SpecialBoard special = SpecialBoard::Duplicates;
    const AreaRecord* area = nullptr;  // valid until the next read of the area file
};
// False when the area cannot be read.
bool fillSlot(AreaFile& areas, const BoardSlots& slots, unsigned s, bool nonJamOnly, SlotFill& fill);
// Areas written after the last slot of the 224-byte MESSAGES.RA and of
// MESSAGES.PB: active, exported to the BBS, JAM areas without a slot.
bool isTrailingArea(const AreaRecord& area);

// The netmail directories the folder files and MBOARDS.DAT list, in order:
// "Sent/Received netmail" when both paths are the same (byte for byte),
// else "Sent netmail" and "Received netmail", each when set.
struct NetmailFolder {
    std::string_view title;
    std::string_view path;
};
std::vector<NetmailFolder> netmailFolders();

// Writes one target file through a ReplacementFile. `write` fills it and
// returns false when the area file cannot be read. Reports "Can't open <shown>
// for output" when the file cannot be created, "Could not read Area File for
// AutoExport" when the areas could not be read and "Can't write <shown>" when
// it could not be written; the old file stays in all three cases. True when
// the new file is in place.
class ReplacementFile;
bool writeTarget(std::string_view directory, std::string_view fileName, std::string_view shownName,
                 const std::function<bool(ReplacementFile& file)>& write);

constexpr std::string_view AREA_FILE_READ_ERROR = "Could not read Area File for AutoExport";
std::string cannotOpenText(std::string_view shownName);
std::string cannotWriteText(std::string_view shownName);
