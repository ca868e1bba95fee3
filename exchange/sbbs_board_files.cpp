/*
 * Builds three board lists as rows of fixed-size records, which callbacks given to writeTarget
 * append to the file. Two lists walk the slots through forEachSlot and turn each SlotFill into one
 * record, so a board's number is its position in the file. The third writes folders, boards and
 * areas one after another and stores the board number inside the record. Records start zeroed, so
 * a field that no code sets stays zero. The AKAs gathered while BOARDS.BBS is written go into
 * CONFIG.BBS afterwards, and only when that write succeeded.
 */
#include "exchange/sbbs_board_files.h"

#include <array>
#include <functional>
#include <string>

#include "exchange/export_areas.h"
#include "exchange/group_texts.h"
#include "exchange/record_bytes.h"
#include "exchange/replacement_file.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/address.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

// BOARDS.BBS of SuperBBS, 70 bytes.
namespace boards {
// putPascal spends the first byte of a text field on the length, so these 31 bytes hold at most 30
// characters and QWK_NAME at most 12; longer text is cut.
constexpr Field NAME{0, 31};
constexpr Field QWK_NAME{31, 13};
constexpr Field TYPE{44, 1};
constexpr Field STATUS{45, 1};
constexpr Field USERS{46, 1};
constexpr Field READ_SECURITY{47, 2};
constexpr Field READ_FLAGS{49, 4};
constexpr Field WRITE_SECURITY{53, 2};
constexpr Field WRITE_FLAGS{55, 4};
constexpr Field SYSOP_SECURITY{59, 2};
constexpr Field SYSOP_FLAGS{61, 4};
constexpr Field GROUP{65, 1};
constexpr Field REPLY_STATUS{66, 1};
constexpr Field MINIMUM_AGE{67, 1};
constexpr Field SBBS_FLAGS{68, 1};
constexpr Field AKA{69, 1};
static_assert(layoutTiles({NAME, QWK_NAME, TYPE, STATUS, USERS, READ_SECURITY, READ_FLAGS, WRITE_SECURITY,
                           WRITE_FLAGS, SYSOP_SECURITY, SYSOP_FLAGS, GROUP, REPLY_STATUS, MINIMUM_AGE, SBBS_FLAGS, AKA},
                          70));
using Record = RecordBytes<70>;
}  // namespace boards

// The block of CONFIG.BBS that holds the AKA of each of the 200 boards.
constexpr std::size_t CONFIG_BBS_AKA_BLOCK = 1090;

// MSGCFG.DAT of QuickBBS, 148 bytes.
namespace msgcfg {
constexpr Field NAME{0, 41};
constexpr Field TYPE{41, 1};
constexpr Field STATUS{42, 1};
constexpr Field COMBINED{43, 1};
constexpr Field USERS{44, 1};
constexpr Field AKA{45, 1};
constexpr Field ORIGIN{46, 59};
constexpr Field DELETES{105, 1};
constexpr Field MAX_MESSAGES{106, 2};
constexpr Field DAYS_RECEIVED{108, 2};
constexpr Field DAYS_OLD{110, 2};
constexpr Field READ_SECURITY{112, 2};
constexpr Field READ_FLAGS{114, 4};
constexpr Field WRITE_SECURITY{118, 2};
constexpr Field WRITE_FLAGS{120, 4};
constexpr Field TEMPLATE_SECURITY{124, 2};
constexpr Field TEMPLATE_FLAGS{126, 4};
constexpr Field SYSOP_SECURITY{130, 2};
constexpr Field SYSOP_FLAGS{132, 4};
// The reserved fields are never written and stay zero. They are listed so that layoutTiles finds
// no gap: 136 + 2 = 138, where GROUPS begins.
constexpr Field RESERVED136{136, 2};
constexpr Field GROUPS{138, 1};
constexpr Field RESERVED139{139, 9};
static_assert(layoutTiles({NAME, TYPE, STATUS, COMBINED, USERS, AKA, ORIGIN, DELETES, MAX_MESSAGES, DAYS_RECEIVED,
                           DAYS_OLD, READ_SECURITY, READ_FLAGS, WRITE_SECURITY, WRITE_FLAGS, TEMPLATE_SECURITY,
                           TEMPLATE_FLAGS, SYSOP_SECURITY, SYSOP_FLAGS, RESERVED136, GROUPS, RESERVED139},
                          148));
using Record = RecordBytes<148>;
}  // namespace msgcfg

// MBOARDS.DAT of TAG, 505 bytes.
namespace mboards {
constexpr Field NAME{0, 65};
constexpr Field KIND{65, 1};
constexpr Field BASE{66, 1};
constexpr Field BOARD{67, 1};
constexpr Field PATH{68, 65};
constexpr Field ORIGIN{133, 66};
constexpr Field GROUP{199, 1};
constexpr Field SECOND_GROUP{200, 1};
constexpr Field READ_SECURITY{201, 1};
constexpr Field WRITE_SECURITY{202, 1};
constexpr Field RESERVED203{203, 2};
constexpr Field MAX_MESSAGES{205, 2};
constexpr Field DAYS_OLD{207, 2};
constexpr Field RESERVED209{209, 19};
constexpr Field USERS{228, 1};
constexpr Field RESERVED229{229, 22};
constexpr Field TAG{251, 32};
constexpr Field RESERVED283{283, 1};
// The fields from here to AKA_POINT, and the ADDRESS fields further on, are filled only for an
// area whose origin AKA is not 0.
constexpr Field AKA_SET{284, 1};
constexpr Field AKA_ZONE{285, 1};
constexpr Field AKA_NET{286, 2};
constexpr Field AKA_NODE{288, 2};
constexpr Field AKA_POINT{290, 2};
constexpr Field RESERVED292{292, 169};
// mboardsArea stores the board number here as well as in BOARD; the records of folders, special
// boards and netmail boards leave this field zero.
constexpr Field HUDSON_BOARD{461, 2};
constexpr Field RESERVED463{463, 1};
constexpr Field ADDRESS_ZONE{464, 2};
constexpr Field ADDRESS_NET{466, 2};
constexpr Field ADDRESS_NODE{468, 2};
constexpr Field ADDRESS_POINT{470, 2};
constexpr Field RESERVED472{472, 16};
constexpr Field STATUS{488, 1};
constexpr Field RESERVED489{489, 4};
constexpr Field QWK_NAME{493, 11};
constexpr Field RESERVED504{504, 1};
static_assert(layoutTiles({NAME, KIND, BASE, BOARD, PATH, ORIGIN, GROUP, SECOND_GROUP, READ_SECURITY, WRITE_SECURITY,
                           RESERVED203, MAX_MESSAGES, DAYS_OLD, RESERVED209, USERS, RESERVED229, TAG, RESERVED283,
                           AKA_SET, AKA_ZONE, AKA_NET, AKA_NODE, AKA_POINT, RESERVED292, HUDSON_BOARD, RESERVED463,
                           ADDRESS_ZONE, ADDRESS_NET, ADDRESS_NODE, ADDRESS_POINT, RESERVED472, STATUS, RESERVED489,
                           QWK_NAME, RESERVED504},
                          505));
using Record = RecordBytes<505>;
}  // namespace mboards

// These types serve both BOARDS.BBS and MSGCFG.DAT. Special boards do not set TYPE, so their zero
// reads as SBBS_TYPE_LOCAL; changing that value would separate the two.
constexpr std::uint8_t SBBS_TYPE_LOCAL = 0;
constexpr std::uint8_t SBBS_TYPE_NETMAIL = 1;
constexpr std::uint8_t SBBS_TYPE_ECHOMAIL = 3;
constexpr std::uint8_t SPECIAL_STATUS = AREA_STATUS_READ_ONLY;
constexpr std::uint8_t SPECIAL_REPLY_STATUS = REPLY_NONE;
constexpr std::uint16_t SPECIAL_SECURITY = 32000;
constexpr std::uint8_t SBBS_FLAG_COMBINED = 0x01;
constexpr std::uint8_t SBBS_FLAG_DELETES = 0x04;
// The highest AKA number an area's record may carry in each file. An area with origin AKA 10 gets
// 0 in BOARDS.BBS but keeps 10 in MSGCFG.DAT.
constexpr unsigned LAST_BOARDS_AKA = 9;
constexpr unsigned LAST_MSGCFG_AKA = 10;

constexpr std::uint8_t MBOARDS_LOCAL = 1;
constexpr std::uint8_t MBOARDS_ECHOMAIL = 2;
constexpr std::uint8_t MBOARDS_NETMAIL = 3;
// These values go into BASE, the three above into KIND. The numbers overlap, so they must not be
// mixed: 1 means a local board in KIND but a directory in BASE.
constexpr std::uint8_t MBOARDS_DIRECTORY = 1;
constexpr std::uint8_t MBOARDS_HUDSON = 2;

// The three name tables are indexed by the numeric value of the special board's kind, so their
// order must follow that enumeration.
const char* const BOARDS_SPECIAL_NAMES[] = {"Duplicate msgs", "Bad messages", "Recovery board"};
const char* const BOARDS_SPECIAL_QWK_NAMES[] = {"Duplicates", "Bad messages", "Recovery"};
const char* const MBOARDS_SPECIAL_NAMES[] = {"Duplicate messages", "Bad messages", "Recovered messages"};

bool attribute(const BoardSettings& b, std::uint8_t bit) { return (b.attributes & bit) != 0; }

// The users value of the three files: `handles` when the attribute has
// "handles only", else `names` when it lets users choose a name, else 0.
std::uint8_t usersValue(const BoardSettings& b, std::uint8_t handles, std::uint8_t names) {
    // Handles only is tested first and wins when both attributes are set. The numbers differ per
    // file: BOARDS.BBS passes 1 and 3, MSGCFG.DAT 2 and 1, MBOARDS.DAT 1 and 2, so a board that
    // lets users choose a name gets 3, 1 and 2 respectively.
    if (attribute(b, BBS_ATTR_HANDLES_ONLY)) return handles;
    return attribute(b, BBS_ATTR_CHOOSE_NAME) ? names : 0;
}

// Names the areas in BOARDS.BBS and MSGCFG.DAT; MBOARDS.DAT obeys a separate option,
// GEN_FOLDER_USE_COMMENT.
std::string areaBoardName(const AreaRecord& area) {
    return std::string(areaName(area, (config.generalOptions & GEN_BBS_USE_COMMENT) != 0));
}

// A number above the limit falls back to AKA 0 and is not lowered to the limit: with last = 9, 9
// stays 9 and 10 becomes 0.
std::uint8_t areaAkaUpTo(const AreaRecord& area, unsigned last) {
    return static_cast<std::uint8_t>(area.originAka <= last ? area.originAka : 0);
}

// ----- BOARDS.BBS and the CONFIG.BBS block

void putBoardsSettings(boards::Record& r, const BoardSettings& b) {
    // Netmail boards and areas share these settings. The name, type, AKA and group are not among
    // them; the caller puts those that apply.
    r.putPascal<boards::QWK_NAME>(b.qwkName);
    r.putByte<boards::STATUS>(b.status);
    r.putByte<boards::USERS>(usersValue(b, 1, 3));
    r.putU16<boards::READ_SECURITY>(b.readSecurity);
    r.putBytes<boards::READ_FLAGS>(b.readFlags);
    r.putU16<boards::WRITE_SECURITY>(b.writeSecurity);
    r.putBytes<boards::WRITE_FLAGS>(b.writeFlags);
    r.putU16<boards::SYSOP_SECURITY>(b.sysopSecurity);
    r.putBytes<boards::SYSOP_FLAGS>(b.sysopFlags);
    r.putByte<boards::REPLY_STATUS>(b.replyStatus);
    r.putByte<boards::MINIMUM_AGE>(b.minimumAge & 0xFF);
    // Bits are only added to the stored flags: a stored 0x02 with both attributes set gives 0x07.
    // An attribute that is off does not clear its bit if the stored flags already hold it.
    unsigned flags = b.superBbsFlags & 0xFF;
    if (attribute(b, BBS_ATTR_COMBINED)) flags |= SBBS_FLAG_COMBINED;
    if (attribute(b, BBS_ATTR_DELETES)) flags |= SBBS_FLAG_DELETES;
    r.putByte<boards::SBBS_FLAGS>(flags);
}

// An empty slot still yields a record, 70 zero bytes, because leaving it out would shift every
// later board to a lower number.
boards::Record boardsRecord(const SlotFill& fill) {
    boards::Record r;
    switch (fill.content) {
    case SlotContent::NetmailBoard:
        r.putPascal<boards::NAME>(netmailBoardName(fill.aka));
        putBoardsSettings(r, netmailBoardSettings(fill.aka));
        r.putByte<boards::TYPE>(SBBS_TYPE_NETMAIL);
        r.putByte<boards::AKA>(static_cast<unsigned>(fill.aka));
        break;
    case SlotContent::SpecialBoard: {
        int kind = static_cast<int>(fill.special);
        r.putPascal<boards::NAME>(BOARDS_SPECIAL_NAMES[kind]);
        r.putPascal<boards::QWK_NAME>(BOARDS_SPECIAL_QWK_NAMES[kind]);
        // TYPE, GROUP, USERS and AKA are left at zero for a special board, and so are the flag
        // sets beside the security levels.
        r.putByte<boards::STATUS>(SPECIAL_STATUS);
        r.putU16<boards::READ_SECURITY>(SPECIAL_SECURITY);
        r.putU16<boards::WRITE_SECURITY>(SPECIAL_SECURITY);
        r.putU16<boards::SYSOP_SECURITY>(SPECIAL_SECURITY);
        r.putByte<boards::REPLY_STATUS>(SPECIAL_REPLY_STATUS);
        break;
    }
    case SlotContent::Area:
        // The name is a temporary string that lives until the end of this statement; putPascal
        // copies its characters, so the record keeps no view of it.
        r.putPascal<boards::NAME>(areaBoardName(*fill.area));
        putBoardsSettings(r, areaBoardSettings(*fill.area));
        r.putByte<boards::TYPE>(isLocal(*fill.area) ? SBBS_TYPE_LOCAL : SBBS_TYPE_ECHOMAIL);
        r.putByte<boards::GROUP>(static_cast<unsigned char>(groupLetterOfHighestBit(fill.area->groups)));
        r.putByte<boards::AKA>(areaAkaUpTo(*fill.area, LAST_BOARDS_AKA));
        break;
    case SlotContent::Empty:
        break;
    }
    return r;
}

// Gives the same number that boardsRecord puts into the AKA byte of the slot. A change to one must
// be made in the other, or BOARDS.BBS and CONFIG.BBS would disagree about a board.
std::uint8_t boardsAka(const SlotFill& fill) {
    if (fill.content == SlotContent::NetmailBoard) return static_cast<std::uint8_t>(fill.aka);
    if (fill.content == SlotContent::Area) return areaAkaUpTo(*fill.area, LAST_BOARDS_AKA);
    return 0;
}

// Every slot 1 to 200 of the files that leave JAM areas out; false when an
// area cannot be read.
bool forEachSlot(AreaFile& areas, const BoardSlots& slots, const std::function<void(const SlotFill& fill)>& visit) {
    // One SlotFill is reused for all slots, so a visitor has to take what it needs before it
    // returns and must not keep the reference.
    SlotFill fill;
    for (unsigned s = 1; s <= MAX_HUDSON_BOARD; ++s) {
        // A failure ends the walk at once, after the earlier slots have already been visited; the
        // false result travels through the callback to writeTarget.
        if (!fillSlot(areas, slots, s, true, fill)) return false;
        visit(fill);
    }
    return true;
}

// Puts the AKA block into CONFIG.BBS, which must be there and long enough to
// hold it; the file is replaced whole, every other byte as it was.
void updateConfigBbs(const std::array<std::uint8_t, MAX_HUDSON_BOARD>& akas) {
    std::string directory = makePath("", fieldText(config.bbsAreaFilePath), "");
    std::string contents;
    ReplacementFile file(directory, "CONFIG.BBS");
    // The order of the tests matters: the length is checked only on contents that were read, and
    // the temporary file is created only when the block fits. The block ends at 1090 + 200 = 1290,
    // so a file of 1289 bytes is refused.
    bool ok = platform::readWholeFile(platform::resolveName(directory, "CONFIG.BBS"), contents) &&
              contents.size() >= CONFIG_BBS_AKA_BLOCK + akas.size() && file.create();
    if (ok) {
        // As many bytes go in as come out, so the length and the offsets after the block do not
        // move. Board 1 lands at offset 1090 and board 200 at 1289.
        contents.replace(CONFIG_BBS_AKA_BLOCK, akas.size(), reinterpret_cast<const char*>(akas.data()), akas.size());
        file.write(contents);
        // install is reached only when finish succeeded. If either fails, the destructor of file
        // removes the temporary file, and the message below covers this case as well as a missing
        // or short CONFIG.BBS.
        ok = file.finish() && file.install();
    }
    if (!ok) reportError("Could not update CONFIG.BBS");
}

// ----- MSGCFG.DAT

void putMsgCfgSettings(msgcfg::Record& r, const BoardSettings& b) {
    r.putByte<msgcfg::STATUS>(b.status);
    // Combined and deletes each have a byte of their own here, written as 0 or 1, whereas
    // BOARDS.BBS keeps them as bits of one flag byte.
    r.putByte<msgcfg::COMBINED>(attribute(b, BBS_ATTR_COMBINED) ? 1 : 0);
    r.putByte<msgcfg::USERS>(usersValue(b, 2, 1));
    r.putByte<msgcfg::DELETES>(attribute(b, BBS_ATTR_DELETES) ? 1 : 0);
    r.putU16<msgcfg::MAX_MESSAGES>(b.maxMessages);
    r.putU16<msgcfg::DAYS_RECEIVED>(b.daysReceived);
    r.putU16<msgcfg::DAYS_OLD>(b.daysOld);
    r.putU16<msgcfg::READ_SECURITY>(b.readSecurity);
    r.putBytes<msgcfg::READ_FLAGS>(b.readFlags);
    r.putU16<msgcfg::WRITE_SECURITY>(b.writeSecurity);
    r.putBytes<msgcfg::WRITE_FLAGS>(b.writeFlags);
    r.putU16<msgcfg::TEMPLATE_SECURITY>(b.templateSecurity);
    r.putBytes<msgcfg::TEMPLATE_FLAGS>(b.templateFlags);
    r.putU16<msgcfg::SYSOP_SECURITY>(b.sysopSecurity);
    r.putBytes<msgcfg::SYSOP_FLAGS>(b.sysopFlags);
    r.putByte<msgcfg::GROUPS>(b.templateGrouping);
}

// Follows the same cases as boardsRecord, and here too an empty slot becomes a full record of
// zeros to hold its place.
msgcfg::Record msgCfgRecord(const SlotFill& fill) {
    msgcfg::Record r;
    switch (fill.content) {
    case SlotContent::NetmailBoard:
        r.putPascal<msgcfg::NAME>(netmailBoardName(fill.aka));
        putMsgCfgSettings(r, netmailBoardSettings(fill.aka));
        r.putByte<msgcfg::TYPE>(SBBS_TYPE_NETMAIL);
        r.putByte<msgcfg::AKA>(static_cast<unsigned>(fill.aka));
        break;
    case SlotContent::SpecialBoard:
        // The special boards share their names with BOARDS.BBS, but this layout has no QWK name,
        // and it has a fourth security level, for templates, to fill.
        r.putPascal<msgcfg::NAME>(BOARDS_SPECIAL_NAMES[static_cast<int>(fill.special)]);
        r.putByte<msgcfg::STATUS>(SPECIAL_STATUS);
        r.putU16<msgcfg::READ_SECURITY>(SPECIAL_SECURITY);
        r.putU16<msgcfg::WRITE_SECURITY>(SPECIAL_SECURITY);
        r.putU16<msgcfg::TEMPLATE_SECURITY>(SPECIAL_SECURITY);
        r.putU16<msgcfg::SYSOP_SECURITY>(SPECIAL_SECURITY);
        break;
    case SlotContent::Area:
        r.putPascal<msgcfg::NAME>(areaBoardName(*fill.area));
        putMsgCfgSettings(r, areaBoardSettings(*fill.area));
        r.putByte<msgcfg::TYPE>(isLocal(*fill.area) ? SBBS_TYPE_LOCAL : SBBS_TYPE_ECHOMAIL);
        r.putByte<msgcfg::AKA>(areaAkaUpTo(*fill.area, LAST_MSGCFG_AKA));
        // Only areas carry an origin line, cut at 58 characters; in the other records its length
        // byte stays 0, which is an empty text.
        r.putPascal<msgcfg::ORIGIN>(areaOrigin(*fill.area));
        break;
    case SlotContent::Empty:
        break;
    }
    return r;
}

// ----- MBOARDS.DAT

mboards::Record mboardsFolder(std::string_view name, std::string_view path) {
    // A folder is found by its path alone, so BOARD stays 0. Security levels and limits stay zero
    // as well.
    mboards::Record r;
    r.putPascal<mboards::NAME>(name);
    r.putByte<mboards::KIND>(MBOARDS_LOCAL);
    r.putByte<mboards::BASE>(MBOARDS_DIRECTORY);
    r.putPascal<mboards::PATH>(path);
    r.putByte<mboards::GROUP>('@');
    return r;
}

mboards::Record mboardsBoard(std::string_view name, std::uint8_t kind, unsigned board) {
    mboards::Record r;
    r.putPascal<mboards::NAME>(name);
    r.putByte<mboards::KIND>(kind);
    r.putByte<mboards::BASE>(MBOARDS_HUDSON);
    r.putByte<mboards::BOARD>(board & 0xFF);
    // Boards in the Hudson base share one path, the message base directory; the number in BOARD
    // tells them apart.
    r.putPascal<mboards::PATH>(fieldText(config.messageBasePath));
    // '@' is the character just before 'A'. Special and netmail boards keep it, as folders do,
    // while mboardsArea overwrites it with a letter.
    r.putByte<mboards::GROUP>('@');
    return r;
}

// A comment on the netmail board takes precedence. Without one, AKA 0 becomes "NETMAIL MAIN" and
// AKA 3 becomes "NETMAIL AKA 3".
std::string mboardsNetmailName(int aka) {
    std::string_view comment = netmailBoardComment(aka);
    if (!comment.empty()) return std::string(comment);
    return aka == 0 ? "NETMAIL MAIN" : "NETMAIL AKA " + std::to_string(aka);
}

// The name order is not filtered beforehand, so this test decides which areas get a record. All
// three conditions must hold, and a rejected area leaves no gap in the file.
bool listedInMboards(const AreaRecord& area) {
    return isBbsExported(area) && hasHudsonBoard(area) && !isJamArea(area);
}

mboards::Record mboardsArea(const AreaRecord& area) {
    mboards::Record r =
        mboardsBoard(areaName(area, (config.generalOptions & GEN_FOLDER_USE_COMMENT) != 0), MBOARDS_ECHOMAIL,
                     area.hudsonBoard);
    BoardSettings b = areaBoardSettings(area);
    r.putPascal<mboards::ORIGIN>(areaOrigin(area));
    // With no group bit set there is no highest bit to turn into a letter, so 'A' is stored. This
    // must come after mboardsBoard, whose '@' it replaces.
    r.putByte<mboards::GROUP>(area.groups == 0 ? 'A' : static_cast<unsigned char>(groupLetterOfHighestBit(area.groups)));
    r.putByte<mboards::SECOND_GROUP>('A');
    r.putByte<mboards::READ_SECURITY>(b.readSecurity & 0xFF);
    r.putByte<mboards::WRITE_SECURITY>(b.writeSecurity & 0xFF);
    r.putU16<mboards::MAX_MESSAGES>(b.maxMessages);
    r.putU16<mboards::DAYS_OLD>(b.daysOld);
    r.putByte<mboards::USERS>(usersValue(b, 1, 2));
    r.putPascal<mboards::TAG>(areaTag(area));
    r.putU16<mboards::HUDSON_BOARD>(area.hudsonBoard);
    r.putByte<mboards::STATUS>(b.status);
    // This field has room for 10 characters, two fewer than in BOARDS.BBS, so the same QWK name
    // can be cut shorter here.
    r.putPascal<mboards::QWK_NAME>(b.qwkName);
    // For AKA 0 the whole block is skipped, which leaves AKA_SET and both copies of the address at
    // zero.
    if (area.originAka != 0) {
        NodeAddress aka = originAkaAddress(area);
        r.putByte<mboards::AKA_SET>(1);
        // The address is stored twice, first with a one-byte zone and then as four 16-bit numbers.
        // Zone 2, net 100, node 5, point 0 gives 2, 100, 5, 0 in both places, at offsets 285 to
        // 291 and 464 to 471.
        r.putByte<mboards::AKA_ZONE>(aka.zone & 0xFF);
        r.putU16<mboards::AKA_NET>(aka.net);
        r.putU16<mboards::AKA_NODE>(aka.node);
        r.putU16<mboards::AKA_POINT>(aka.point);
        r.putU16<mboards::ADDRESS_ZONE>(aka.zone & 0xFF);
        r.putU16<mboards::ADDRESS_NET>(aka.net);
        r.putU16<mboards::ADDRESS_NODE>(aka.node);
        r.putU16<mboards::ADDRESS_POINT>(aka.point);
    }
    return r;
}

// Every MBOARDS.DAT record in order; false when an area cannot be read.
bool forEachMboardsRecord(AreaFile& areas, const std::vector<unsigned>& order,
                          const std::function<void(const mboards::Record&)>& visit) {
    // Folders come first, then special boards, netmail boards and areas. A folder whose configured
    // path is empty gets no record, so the position of a record says nothing about its board
    // number.
    std::string_view personal = fieldText(config.personalMailPath);
    if (!personal.empty()) visit(mboardsFolder("Personal mail", personal));
    for (const NetmailFolder& netmail : netmailFolders()) visit(mboardsFolder(netmail.title, netmail.path));
    std::string_view sentEcho = fieldText(config.sentEchomailPath);
    if (!sentEcho.empty()) visit(mboardsFolder("Sent echomail", sentEcho));
    for (const SpecialBoardInfo& info : specialBoards())
        visit(mboardsBoard(MBOARDS_SPECIAL_NAMES[static_cast<int>(info.kind)], MBOARDS_LOCAL, info.board));
    // A board number of 0 from ownNetmailBoard skips that AKA, and the ones after it are still
    // tried.
    for (int aka = 0; aka < MAX_AKAS; ++aka)
        if (std::uint16_t board = ownNetmailBoard(aka)) visit(mboardsBoard(mboardsNetmailName(aka), MBOARDS_NETMAIL, board));
    for (unsigned index : order) {
        // The area is turned into a record before the next read, so no pointer from areas is kept
        // across reads.
        const AreaRecord* area = areas.read(index);
        if (!area) return false;
        if (listedInMboards(*area)) visit(mboardsArea(*area));
    }
    return true;
}

}  // namespace

void writeBoardsBbs(AreaFile& areas, const BoardSlots& slots) {
    std::array<std::uint8_t, MAX_HUDSON_BOARD> akas{};
    bool written = writeTarget(fieldText(config.bbsAreaFilePath), "BOARDS.BBS", "BOARDS.BBS", [&](ReplacementFile& file) {
        // Counts the slots from 0 while forEachSlot visits them from 1, so slot 1 fills akas[0]
        // and slot 200 fills akas[199]. It relies on every slot being visited exactly once and in
        // order.
        unsigned s = 0;
        return forEachSlot(areas, slots, [&](const SlotFill& fill) {
            boards::Record record = boardsRecord(fill);
            file.write(record.data(), record.size());
            akas[s++] = boardsAka(fill);
        });
    });
    // CONFIG.BBS waits until BOARDS.BBS is written. After a failed walk akas would be only partly
    // filled, and its zeros would overwrite valid AKAs.
    if (written) updateConfigBbs(akas);
}

void writeMsgCfgDat(AreaFile& areas, const BoardSlots& slots) {
    writeTarget(fieldText(config.bbsAreaFilePath), "MSGCFG.DAT", "MSGCFG.DAT", [&](ReplacementFile& file) {
        return forEachSlot(areas, slots, [&](const SlotFill& fill) {
            msgcfg::Record record = msgCfgRecord(fill);
            file.write(record.data(), record.size());
        });
    });
}

void writeMboardsDat(AreaFile& areas, const std::vector<unsigned>& nameOrder) {
    writeTarget(fieldText(config.bbsAreaFilePath), "MBOARDS.DAT", "MBOARDS.DAT", [&](ReplacementFile& file) {
        // nameOrder affects only the areas at the end of the file; the folders and boards before
        // them are written even when it is empty.
        return forEachMboardsRecord(areas, nameOrder,
                                    [&](const mboards::Record& record) { file.write(record.data(), record.size()); });
    });
}
