/*
 * Writes the mailer's folder list in one of two record layouts, chosen by the configured mailer.
 * forEachFolder decides which folders exist and in what order, and hands them one by one as a
 * Folder to a callback. The callback packs the Folder into a fixed-size record and appends it to
 * the replacement file. Both layouts thus share the same selection, and only the packing functions
 * deal with fields and offsets. The area file must be open and the order of its indexes worked out
 * before the call.
 */
#include "exchange/folder_files.h"

#include <functional>
#include <string>

#include "exchange/export_areas.h"
#include "exchange/record_bytes.h"
#include "exchange/replacement_file.h"
#include "shared/config.h"
#include "shared/text_field.h"

namespace {

// FOLDER.FD, 122 bytes.
namespace fd {
// Each field is an offset and a length, and each offset is the sum of the lengths before it: 65 +
// 41 = 106, and the last, 120 + 2, gives the record size of 122. Changing one length moves all
// later offsets.
constexpr Field PATH{0, 65};
constexpr Field TITLE{65, 41};
constexpr Field ORIGIN{106, 1};
constexpr Field KIND{107, 4};
constexpr Field ACCESS{111, 4};
constexpr Field USERS{115, 4};
constexpr Field AKA{119, 1};
constexpr Field BOARD{120, 2};
static_assert(layoutTiles({PATH, TITLE, ORIGIN, KIND, ACCESS, USERS, AKA, BOARD}, 122));
using Record = RecordBytes<122>;
}  // namespace fd

// IMFOLDER.CFG, 186 bytes.
namespace im {
constexpr Field PATH{0, 65};
constexpr Field BASE_TYPE{65, 1};
constexpr Field NAME{66, 39};
constexpr Field ORIGIN{105, 1};
constexpr Field TITLE{106, 41};
constexpr Field AKA{147, 1};
constexpr Field BOARD{148, 2};
// The reserved ranges are declared so that the fields cover the record without a gap;
// imFolderRecord puts nothing into them.
constexpr Field RESERVED150{150, 8};
constexpr Field KIND{158, 4};
constexpr Field RESERVED162{162, 4};
constexpr Field ACCESS{166, 4};
constexpr Field USERS{170, 4};
constexpr Field RESERVED174{174, 12};
static_assert(layoutTiles({PATH, BASE_TYPE, NAME, ORIGIN, TITLE, AKA, BOARD, RESERVED150, KIND, RESERVED162, ACCESS,
                           USERS, RESERVED174},
                          186));
using Record = RecordBytes<186>;
}  // namespace im

constexpr std::uint32_t ACCESS_MARK = 0xFFFFFFFF;
constexpr std::uint32_t USER_MASK = 0x000003FF;

// The first four kinds are complete values for folders whose kind is fixed. Those from KIND_HUDSON
// on are parts that areaFolder combines with OR.
constexpr std::uint32_t KIND_NETMAIL_DIRECTORY = 0x48000024;
constexpr std::uint32_t KIND_LOCAL_DIRECTORY = 0x40000024;
constexpr std::uint32_t KIND_SPECIAL_BOARD = 0x50000024;
constexpr std::uint32_t KIND_NETMAIL_BOARD = 0x18000014;
constexpr std::uint32_t KIND_HUDSON = 0x10000000;
constexpr std::uint32_t KIND_JAM = 0x01000000;  // FOLDER.FD only
constexpr std::uint32_t KIND_PRIVATE = 0x00000010;
constexpr std::uint32_t KIND_LOCAL = 0x40000000;
constexpr std::uint32_t KIND_ECHO = 0x80000004;
constexpr std::uint32_t KIND_ECHO_INFO = 0x00000002;

constexpr std::uint8_t BASE_DIRECTORY = 0;
constexpr std::uint8_t BASE_HUDSON = 1;
constexpr std::uint8_t BASE_JAM = 4;

// The highest AKA numbers stored for an area in the origin byte and in the AKA byte of each file;
// areaFolder replaces higher ones with 0.
constexpr unsigned LAST_ORIGIN = 19;
constexpr unsigned LAST_FD_AKA = 10;
constexpr unsigned LAST_IM_AKA = 20;

// One folder as both files describe it.
struct Folder {
    // The texts are strings and not views, because the area record they come from is overwritten
    // by the next read.
    std::string path;
    std::string title;
    std::string name;  // IMFOLDER.CFG
    std::uint8_t baseType = BASE_DIRECTORY;
    std::uint8_t origin = 0;
    std::uint32_t kind = 0;
    std::uint8_t fdAka = 0;
    std::uint8_t imAka = 0;
    std::uint16_t board = 0;
};

// The fields not set here keep their defaults: base type directory, board 0 and AKA 0.
Folder directoryFolder(std::string_view title, std::string_view path, std::uint32_t kind) {
    Folder folder;
    folder.title = folder.name = title;
    folder.path = path;
    folder.kind = kind;
    return folder;
}

Folder specialBoardFolder(const SpecialBoardInfo& info) {
    // Indexed by the value of SpecialBoard, so the titles must stay in the order of that
    // enumeration.
    static const char* const TITLES[] = {"Duplicate messages", "Bad messages", "Recovery board"};
    Folder folder = directoryFolder(TITLES[static_cast<int>(info.kind)], "", KIND_SPECIAL_BOARD);
    folder.baseType = BASE_HUDSON;
    folder.board = info.board;
    return folder;
}

Folder netmailBoardFolder(int aka, std::uint16_t board) {
    Folder folder;
    // The name is fixed while the title prefers the comment. Unlike netmailBoardName this does not
    // pad the number: AKA 3 gives "NETMAIL AKA 3".
    folder.name = aka == 0 ? "NETMAIL MAIN" : "NETMAIL AKA " + std::to_string(aka);
    std::string_view comment = netmailBoardComment(aka);
    folder.title = comment.empty() ? folder.name : std::string(comment);
    folder.baseType = BASE_HUDSON;
    folder.board = board;
    folder.fdAka = folder.imAka = static_cast<std::uint8_t>(aka);
    // An AKA above 19 is held at 19 here, where areaFolder would fall back to 0.
    folder.origin = static_cast<std::uint8_t>(aka > static_cast<int>(LAST_ORIGIN) ? LAST_ORIGIN : aka);
    folder.kind = KIND_NETMAIL_BOARD;
    if (config.netmailBoardSettings.attributes[aka] & BBS_ATTR_ECHO_INFO) folder.kind |= KIND_ECHO_INFO;
    return folder;
}

Folder areaFolder(const AreaRecord& area) {
    Folder folder;
    // The same option decides the sorting in nameOrder, so with comments in use the list is sorted
    // by the titles shown.
    folder.title = areaName(area, (config.generalOptions & GEN_FOLDER_USE_COMMENT) != 0);
    folder.name = areaTag(area);
    // JAM is tested first, so an area with both bases is written as JAM with board 0. The other
    // branch takes a Hudson board for granted, which holds because forEachFolder leaves out
    // pass-through areas.
    if (isJamArea(area)) {
        folder.path = areaJamPath(area);
        folder.baseType = BASE_JAM;
    } else {
        folder.board = area.hudsonBoard;
        folder.baseType = BASE_HUDSON;
        folder.kind = KIND_HUDSON;
    }
    if (area.status == AREA_STATUS_PRIVATE) folder.kind |= KIND_PRIVATE;
    // A private local Hudson area ends up with 0x10000000 + 0x10 + 0x40000000 = 0x50000010, an
    // echo area that is not private with 0x90000004, before the echo info bit.
    folder.kind |= isLocal(area) ? KIND_LOCAL : KIND_ECHO;
    if (area.bbsAttributes & BBS_ATTR_ECHO_INFO) folder.kind |= KIND_ECHO_INFO;
    unsigned aka = area.originAka;
    // Each limit is applied on its own: origin AKA 15 gives origin 15 and imAka 15, but fdAka 0.
    folder.origin = static_cast<std::uint8_t>(aka <= LAST_ORIGIN ? aka : 0);
    folder.fdAka = static_cast<std::uint8_t>(aka <= LAST_FD_AKA ? aka : 0);
    folder.imAka = static_cast<std::uint8_t>(aka <= LAST_IM_AKA ? aka : 0);
    return folder;
}

// Every folder in the files' order; false when an area cannot be read.
bool forEachFolder(AreaFile& areas, const std::vector<unsigned>& order,
                   const std::function<void(const Folder&)>& visit) {
    // visit gets a temporary Folder that lasts for the call only, so a visitor must pack or copy
    // it at once.
    for (const NetmailFolder& netmail : netmailFolders())
        visit(directoryFolder(netmail.title, netmail.path, KIND_NETMAIL_DIRECTORY));
    std::string_view personal = fieldText(config.personalMailPath);
    if (!personal.empty()) visit(directoryFolder("Personal mail", personal, KIND_LOCAL_DIRECTORY));
    std::string_view sentEcho = fieldText(config.sentEchomailPath);
    if (!sentEcho.empty()) visit(directoryFolder("Sent echomail", sentEcho, KIND_LOCAL_DIRECTORY));
    for (const SpecialBoardInfo& info : specialBoards()) visit(specialBoardFolder(info));
    // ownNetmailBoard gives 0 for an AKA without a board and for one whose board belongs to a
    // lower AKA, so a shared board is listed once.
    for (int aka = 0; aka < MAX_AKAS; ++aka)
        if (std::uint16_t board = ownNetmailBoard(aka)) visit(netmailBoardFolder(aka, board));
    for (unsigned index : order) {
        const AreaRecord* area = areas.read(index);
        // Folders visited before the failure are already in the new file; the false makes
        // writeTarget give that file up instead of installing it.
        if (!area) return false;
        if (isActive(*area) && !isPassThrough(*area)) visit(areaFolder(*area));
    }
    return true;
}

fd::Record folderFdRecord(const Folder& folder) {
    fd::Record record;
    record.putText<fd::PATH>(folder.path);
    record.putText<fd::TITLE>(folder.title);
    record.putByte<fd::ORIGIN>(folder.origin);
    // This layout has no base type field, so JAM is marked by a bit in the kind. It is added here
    // and not in areaFolder because IMFOLDER.CFG shows it in BASE_TYPE instead.
    record.putU32<fd::KIND>(folder.kind | (folder.baseType == BASE_JAM ? KIND_JAM : 0));
    record.putU32<fd::ACCESS>(ACCESS_MARK);
    record.putU32<fd::USERS>(USER_MASK);
    record.putByte<fd::AKA>(folder.fdAka);
    record.putU16<fd::BOARD>(folder.board);
    return record;
}

im::Record imFolderRecord(const Folder& folder) {
    im::Record record;
    record.putText<im::PATH>(folder.path);
    record.putByte<im::BASE_TYPE>(folder.baseType);
    record.putText<im::NAME>(folder.name);
    record.putByte<im::ORIGIN>(folder.origin);
    record.putText<im::TITLE>(folder.title);
    record.putByte<im::AKA>(folder.imAka);
    record.putU16<im::BOARD>(folder.board);
    record.putU32<im::KIND>(folder.kind);
    record.putU32<im::ACCESS>(ACCESS_MARK);
    record.putU32<im::USERS>(USER_MASK);
    return record;
}

}  // namespace

// Returns nothing, as writeTarget has reported any failure to the user. Every mailer type other
// than InterMail gets FOLDER.FD.
void writeFolderFile(AreaFile& areas, const std::vector<unsigned>& nameOrder) {
    std::string_view directory = fieldText(config.folderFilePath);
    if (config.mailerType == MAILER_INTERMAIL) {
        writeTarget(directory, "IMFOLDER.CFG", "IMFOLDER.CFG", [&](ReplacementFile& file) {
            return forEachFolder(areas, nameOrder, [&](const Folder& folder) {
                im::Record record = imFolderRecord(folder);
                file.write(record.data(), record.size());
            });
        });
        return;
    }
    writeTarget(directory, "FOLDER.FD", "FOLDER.FD", [&](ReplacementFile& file) {
        return forEachFolder(areas, nameOrder, [&](const Folder& folder) {
            fd::Record record = folderFdRecord(folder);
            file.write(record.data(), record.size());
        });
    });
}
