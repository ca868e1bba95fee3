/*
 * Writes the message board lists of RemoteAccess, EleBBS and ProBoard from the program's areas and
 * board slots. One walk, forEachBoardRecord, visits the slots in number order and, for the newer
 * layouts, then the JAM areas that have no slot; a builder per layout turns each visited SlotFill
 * into one fixed-size record. The records go into a ReplacementFile in the order of the visits, so
 * a record's position matches its number. The global config selects the layout, the target
 * directory and the variants within a layout.
 */
#include "exchange/ra_board_files.h"

#include <functional>
#include <string>

#include "exchange/export_areas.h"
#include "exchange/record_bytes.h"
#include "exchange/replacement_file.h"
#include "shared/config.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

// MESSAGES.RA of RemoteAccess before 2.00, 128 bytes.
namespace ra128 {
// Each field begins where the one before it ends: ORIGIN covers 66 to 126 and AKA is byte 127, the
// last of 128. A changed width therefore moves every later offset. The text fields are Pascal
// strings, so 41 bytes hold a length byte and up to 40 characters.
constexpr Field NAME{0, 41};
constexpr Field TYPE{41, 1};
constexpr Field STATUS{42, 1};
constexpr Field ATTRIBUTE{43, 1};
constexpr Field DAYS_OLD{44, 1};
constexpr Field DAYS_RECEIVED{45, 1};
constexpr Field MAX_MESSAGES{46, 2};
constexpr Field READ_SECURITY{48, 2};
constexpr Field READ_FLAGS{50, 4};
constexpr Field WRITE_SECURITY{54, 2};
constexpr Field WRITE_FLAGS{56, 4};
constexpr Field SYSOP_SECURITY{60, 2};
constexpr Field SYSOP_FLAGS{62, 4};
constexpr Field ORIGIN{66, 61};
constexpr Field AKA{127, 1};
static_assert(layoutTiles({NAME, TYPE, STATUS, ATTRIBUTE, DAYS_OLD, DAYS_RECEIVED, MAX_MESSAGES, READ_SECURITY,
                           READ_FLAGS, WRITE_SECURITY, WRITE_FLAGS, SYSOP_SECURITY, SYSOP_FLAGS, ORIGIN, AKA},
                          128));
using Record = RecordBytes<128>;
}  // namespace ra128

// MESSAGES.RA of RemoteAccess 2.00 and later and of EleBBS, 224 bytes.
namespace ra224 {
// Compared with the 128-byte layout this puts a number in front and adds the "not" flag sets, age,
// JAM path and groups, so fields with the same name sit at different offsets. Code for one layout
// must not use the other's constants.
constexpr Field AREA_NUMBER{0, 2};
constexpr Field RESERVED2{2, 2};
constexpr Field NAME{4, 41};
constexpr Field TYPE{45, 1};
constexpr Field STATUS{46, 1};
constexpr Field ATTRIBUTE{47, 1};
constexpr Field DAYS_OLD{48, 1};
constexpr Field DAYS_RECEIVED{49, 1};
constexpr Field MAX_MESSAGES{50, 2};
constexpr Field READ_SECURITY{52, 2};
constexpr Field READ_FLAGS{54, 4};
constexpr Field READ_NOT_FLAGS{58, 4};
constexpr Field WRITE_SECURITY{62, 2};
constexpr Field WRITE_FLAGS{64, 4};
constexpr Field WRITE_NOT_FLAGS{68, 4};
constexpr Field SYSOP_SECURITY{72, 2};
constexpr Field SYSOP_FLAGS{74, 4};
constexpr Field SYSOP_NOT_FLAGS{78, 4};
constexpr Field ORIGIN{82, 61};
constexpr Field AKA{143, 1};
constexpr Field MINIMUM_AGE{144, 1};
constexpr Field JAM_PATH{145, 61};
constexpr Field GROUP{206, 2};
constexpr Field ALT_GROUP1{208, 2};
constexpr Field ALT_GROUP2{210, 2};
constexpr Field ALT_GROUP3{212, 2};
constexpr Field ALL_GROUPS{214, 1};
constexpr Field NET_REPLY_BOARD{215, 2};
constexpr Field RESERVED217{217, 7};
static_assert(layoutTiles({AREA_NUMBER, RESERVED2, NAME, TYPE, STATUS, ATTRIBUTE, DAYS_OLD, DAYS_RECEIVED,
                           MAX_MESSAGES, READ_SECURITY, READ_FLAGS, READ_NOT_FLAGS, WRITE_SECURITY, WRITE_FLAGS,
                           WRITE_NOT_FLAGS, SYSOP_SECURITY, SYSOP_FLAGS, SYSOP_NOT_FLAGS, ORIGIN, AKA, MINIMUM_AGE,
                           JAM_PATH, GROUP, ALT_GROUP1, ALT_GROUP2, ALT_GROUP3, ALL_GROUPS, NET_REPLY_BOARD,
                           RESERVED217},
                          224));
using Record = RecordBytes<224>;
}  // namespace ra224

// MESSAGES.RDX: the number of each MESSAGES.RA record that has a name.
namespace rdx {
constexpr Field NUMBER{0, 2};
static_assert(layoutTiles({NUMBER}, 2));
using Record = RecordBytes<2>;
}  // namespace rdx

// MESSAGES.PB of ProBoard, 500 bytes.
namespace pb {
// Day limits, AKA and message limit take two bytes here, while the groups take one; in the
// 224-byte layout the day limits and AKA take one byte and the groups two.
constexpr Field AREA_NUMBER{0, 2};
constexpr Field HUDSON_BOARD{2, 2};
constexpr Field NAME{4, 81};
constexpr Field STATUS{85, 1};
constexpr Field TYPE{86, 1};
constexpr Field BASE_TYPE{87, 1};
constexpr Field JAM_PATH{88, 81};
constexpr Field USERS{169, 1};
constexpr Field READ_SECURITY{170, 2};
constexpr Field READ_FLAGS{172, 4};
constexpr Field READ_NOT_FLAGS{176, 4};
constexpr Field WRITE_SECURITY{180, 2};
constexpr Field WRITE_FLAGS{182, 4};
constexpr Field WRITE_NOT_FLAGS{186, 4};
constexpr Field SYSOP_SECURITY{190, 2};
constexpr Field SYSOP_FLAGS{192, 4};
constexpr Field SYSOP_NOT_FLAGS{196, 4};
constexpr Field ORIGIN{200, 62};
constexpr Field AKA{262, 2};
constexpr Field DAYS_RECEIVED{264, 2};
constexpr Field DAYS_OLD{266, 2};
constexpr Field MAX_MESSAGES{268, 2};
constexpr Field RESERVED270{270, 36};
constexpr Field NET_REPLY_BOARD{306, 2};
constexpr Field TAG{308, 61};
constexpr Field QWK_NAME{369, 13};
constexpr Field GROUP{382, 1};
constexpr Field ALT_GROUP1{383, 1};
constexpr Field ALT_GROUP2{384, 1};
constexpr Field ALT_GROUP3{385, 1};
constexpr Field ALL_GROUPS{386, 1};
constexpr Field MINIMUM_AGE{387, 1};
constexpr Field RESERVED388{388, 112};
static_assert(layoutTiles({AREA_NUMBER, HUDSON_BOARD, NAME, STATUS, TYPE, BASE_TYPE, JAM_PATH, USERS, READ_SECURITY,
                           READ_FLAGS, READ_NOT_FLAGS, WRITE_SECURITY, WRITE_FLAGS, WRITE_NOT_FLAGS, SYSOP_SECURITY,
                           SYSOP_FLAGS, SYSOP_NOT_FLAGS, ORIGIN, AKA, DAYS_RECEIVED, DAYS_OLD, MAX_MESSAGES,
                           RESERVED270, NET_REPLY_BOARD, TAG, QWK_NAME, GROUP, ALT_GROUP1, ALT_GROUP2, ALT_GROUP3,
                           ALL_GROUPS, MINIMUM_AGE, RESERVED388},
                          500));
using Record = RecordBytes<500>;
}  // namespace pb

constexpr std::uint8_t TYPE_LOCAL = 0;
constexpr std::uint8_t TYPE_NETMAIL = 1;
constexpr std::uint8_t TYPE_ECHOMAIL = 2;
constexpr std::uint8_t PB_TYPE_PRIVATE = 3;
constexpr std::uint8_t PB_BASE_JAM = 3;
// The top bit of the RA attribute byte. The settings writers mask it out with 0x7F, so that it can
// be set by the JAM test alone.
constexpr std::uint8_t ATTRIBUTE_JAM = 0x80;
constexpr std::uint8_t SPECIAL_STATUS = AREA_STATUS_READ_ONLY;
// Written as read, write and sysop security of the duplicate, bad and recovery boards in each of
// the three layouts.
constexpr std::uint16_t SPECIAL_SECURITY = 32000;
constexpr unsigned LAST_AKA = 9;
constexpr std::size_t RA_NAME_LENGTH = 40;

// The enum value is the index, so the order of the names must follow that of SpecialBoard; a new
// kind needs a name here, or the read goes past the array.
const char* specialBoardName(SpecialBoard kind) {
    static const char* const NAMES[] = {"Duplicate messages", "Bad messages", "Recovery board"};
    return NAMES[static_cast<int>(kind)];
}

// The three layouts take an area's name from here, so the comment option affects them alike.
std::string areaBoardName(const AreaRecord& area) {
    return std::string(areaName(area, (config.generalOptions & GEN_BBS_USE_COMMENT) != 0));
}

// AKA numbers above 9 fall back to 0, the first one: 9 stays 9, 12 becomes 0.
std::uint8_t raAreaAka(const AreaRecord& area) {
    return static_cast<std::uint8_t>(area.originAka <= LAST_AKA ? area.originAka : 0);
}

// The first byte becomes the lowest: {0x01, 0x02, 0, 0} gives 0x0201. Built by shifts, the result
// does not depend on the byte order of the machine.
std::uint32_t flagSet(const std::uint8_t (&bytes)[4]) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

// ProBoard keeps its flag sets with bit i as bit 31 - i.
std::uint32_t reversedFlagSet(const std::uint8_t (&bytes)[4]) {
    // For example, the bytes {0x01, 0, 0, 0} give the value 1, whose bit 0 moves to bit 31:
    // 0x80000000. The whole 32-bit set is mirrored, not each byte by itself.
    std::uint32_t value = flagSet(bytes);
    std::uint32_t reversed = 0;
    for (int i = 0; i < 32; ++i)
        if (value & (std::uint32_t{1} << i)) reversed |= std::uint32_t{1} << (31 - i);
    return reversed;
}

// ----- the 128-byte MESSAGES.RA

void putRa128Settings(ra128::Record& r, const BoardSettings& b) {
    r.putByte<ra128::STATUS>(b.status);
    r.putByte<ra128::ATTRIBUTE>(b.attributes & 0x7F);
    r.putByte<ra128::DAYS_OLD>(b.daysOld & 0xFF);
    r.putByte<ra128::DAYS_RECEIVED>(b.daysReceived & 0xFF);
    r.putU16<ra128::MAX_MESSAGES>(b.maxMessages);
    r.putU16<ra128::READ_SECURITY>(b.readSecurity);
    r.putBytes<ra128::READ_FLAGS>(b.readFlags);
    r.putU16<ra128::WRITE_SECURITY>(b.writeSecurity);
    r.putBytes<ra128::WRITE_FLAGS>(b.writeFlags);
    r.putU16<ra128::SYSOP_SECURITY>(b.sysopSecurity);
    r.putBytes<ra128::SYSOP_FLAGS>(b.sysopFlags);
}

// Builds the record of one slot. Which members of the fill may be read depends on its content: aka
// for a netmail board, special for a special board, area for an area. An empty slot still yields a
// record, left as constructed, because a skipped one would shift the boards behind it.
ra128::Record ra128Record(const SlotFill& fill) {
    ra128::Record r;
    switch (fill.content) {
    case SlotContent::NetmailBoard:
        r.putPascal<ra128::NAME>(netmailBoardName(fill.aka));
        r.putByte<ra128::TYPE>(TYPE_NETMAIL);
        putRa128Settings(r, netmailBoardSettings(fill.aka));
        r.putByte<ra128::AKA>(static_cast<unsigned>(fill.aka));
        break;
    case SlotContent::SpecialBoard:
        r.putPascal<ra128::NAME>(specialBoardName(fill.special));
        r.putByte<ra128::STATUS>(SPECIAL_STATUS);
        r.putU16<ra128::READ_SECURITY>(SPECIAL_SECURITY);
        r.putU16<ra128::WRITE_SECURITY>(SPECIAL_SECURITY);
        r.putU16<ra128::SYSOP_SECURITY>(SPECIAL_SECURITY);
        break;
    case SlotContent::Area:
        r.putPascal<ra128::NAME>(areaBoardName(*fill.area));
        r.putByte<ra128::TYPE>(isLocal(*fill.area) ? TYPE_LOCAL : TYPE_ECHOMAIL);
        putRa128Settings(r, areaBoardSettings(*fill.area));
        r.putPascal<ra128::ORIGIN>(areaOrigin(*fill.area));
        r.putByte<ra128::AKA>(raAreaAka(*fill.area));
        break;
    case SlotContent::Empty:
        break;
    }
    return r;
}

// ----- the 224-byte MESSAGES.RA

void putRa224Settings(ra224::Record& r, const BoardSettings& b) {
    r.putByte<ra224::STATUS>(b.status);
    r.putByte<ra224::ATTRIBUTE>(b.attributes & 0x7F);
    r.putByte<ra224::DAYS_OLD>(b.daysOld & 0xFF);
    r.putByte<ra224::DAYS_RECEIVED>(b.daysReceived & 0xFF);
    r.putU16<ra224::MAX_MESSAGES>(b.maxMessages);
    r.putU16<ra224::READ_SECURITY>(b.readSecurity);
    r.putBytes<ra224::READ_FLAGS>(b.readFlags);
    r.putBytes<ra224::READ_NOT_FLAGS>(b.readNotFlags);
    r.putU16<ra224::WRITE_SECURITY>(b.writeSecurity);
    r.putBytes<ra224::WRITE_FLAGS>(b.writeFlags);
    r.putBytes<ra224::WRITE_NOT_FLAGS>(b.writeNotFlags);
    r.putU16<ra224::SYSOP_SECURITY>(b.sysopSecurity);
    r.putBytes<ra224::SYSOP_FLAGS>(b.sysopFlags);
    r.putBytes<ra224::SYSOP_NOT_FLAGS>(b.sysopNotFlags);
    r.putByte<ra224::MINIMUM_AGE>(b.minimumAge & 0xFF);
    r.putU16<ra224::GROUP>(b.group);
    r.putU16<ra224::ALT_GROUP1>(b.altGroups[0]);
    r.putU16<ra224::ALT_GROUP2>(b.altGroups[1]);
    r.putU16<ra224::ALT_GROUP3>(b.altGroups[2]);
    r.putByte<ra224::ALL_GROUPS>(b.allGroups);
}

std::uint8_t ra224AreaType(const AreaRecord& area) {
    // A nonzero area type takes precedence over the local test and is stored shifted by 2, past
    // local, netmail and echomail: area type 1 is written as 3.
    if (area.areaType != 0) return static_cast<std::uint8_t>(area.areaType + 2);
    return isLocal(area) ? TYPE_LOCAL : TYPE_ECHOMAIL;
}

std::uint8_t ra224AreaAka(const AreaRecord& area) {
    // EleBBS gets the AKA number without the limit of 9: 12 is written as 12, where the RA
    // versions get 0.
    if (config.bbsProgram == BBS_ELEBBS) return static_cast<std::uint8_t>(area.originAka & 0xFF);
    return raAreaAka(area);
}

void putRa224Area(ra224::Record& r, const AreaRecord& area) {
    BoardSettings b = areaBoardSettings(area);
    r.putPascal<ra224::NAME>(areaBoardName(area));
    r.putByte<ra224::TYPE>(ra224AreaType(area));
    putRa224Settings(r, b);
    // Must come after putRa224Settings, which writes the same byte without the JAM bit. Attributes
    // 0x05 are first stored as 0x05 and become 0x85 for a JAM area.
    if (isJamArea(area)) r.putByte<ra224::ATTRIBUTE>((b.attributes & 0x7F) | ATTRIBUTE_JAM);
    r.putPascal<ra224::ORIGIN>(areaOrigin(area));
    r.putByte<ra224::AKA>(ra224AreaAka(area));
    r.putPascal<ra224::JAM_PATH>(areaJamPath(area));
    r.putU16<ra224::NET_REPLY_BOARD>(area.netReplyArea);
}

ra224::Record ra224Record(const SlotFill& fill, unsigned number) {
    ra224::Record r;
    // The number field is filled for RemoteAccess 2.50 and EleBBS and is 0 for other programs.
    // These are the same two for which writeMessagesRa creates MESSAGES.RDX, so the two conditions
    // belong together.
    bool numbered = config.bbsProgram == BBS_RA_250 || config.bbsProgram == BBS_ELEBBS;
    r.putU16<ra224::AREA_NUMBER>(numbered ? number : 0);
    switch (fill.content) {
    case SlotContent::NetmailBoard:
        r.putPascal<ra224::NAME>(netmailBoardName(fill.aka));
        r.putByte<ra224::TYPE>(TYPE_NETMAIL);
        putRa224Settings(r, netmailBoardSettings(fill.aka));
        r.putByte<ra224::AKA>(static_cast<unsigned>(fill.aka));
        break;
    case SlotContent::SpecialBoard:
        r.putPascal<ra224::NAME>(specialBoardName(fill.special));
        r.putByte<ra224::STATUS>(SPECIAL_STATUS);
        r.putU16<ra224::READ_SECURITY>(SPECIAL_SECURITY);
        r.putU16<ra224::WRITE_SECURITY>(SPECIAL_SECURITY);
        r.putU16<ra224::SYSOP_SECURITY>(SPECIAL_SECURITY);
        break;
    case SlotContent::Area:
        putRa224Area(r, *fill.area);
        break;
    case SlotContent::Empty:
        break;
    }
    return r;
}

// ----- MESSAGES.PB

void putPbSettings(pb::Record& r, const BoardSettings& b) {
    // A status above read-only is replaced by 0, whereas the RA records take the status as it is.
    r.putByte<pb::STATUS>(b.status <= AREA_STATUS_READ_ONLY ? b.status : 0);
    bool chooseName = (b.attributes & BBS_ATTR_CHOOSE_NAME) != 0;
    // Two attribute bits become one value: 0 without name choice, 3 with choice limited to
    // handles, 1 with free choice. The handles bit has no effect unless name choice is set as
    // well.
    r.putByte<pb::USERS>(!chooseName ? 0 : (b.attributes & BBS_ATTR_HANDLES_ONLY) ? 3 : 1);
    r.putU16<pb::READ_SECURITY>(b.readSecurity);
    // The flag sets go through reversedFlagSet and are stored as one 32-bit number; copying the
    // bytes as for RA would grant or demand the wrong flags.
    r.putU32<pb::READ_FLAGS>(reversedFlagSet(b.readFlags));
    r.putU32<pb::READ_NOT_FLAGS>(reversedFlagSet(b.readNotFlags));
    r.putU16<pb::WRITE_SECURITY>(b.writeSecurity);
    r.putU32<pb::WRITE_FLAGS>(reversedFlagSet(b.writeFlags));
    r.putU32<pb::WRITE_NOT_FLAGS>(reversedFlagSet(b.writeNotFlags));
    r.putU16<pb::SYSOP_SECURITY>(b.sysopSecurity);
    r.putU32<pb::SYSOP_FLAGS>(reversedFlagSet(b.sysopFlags));
    r.putU32<pb::SYSOP_NOT_FLAGS>(reversedFlagSet(b.sysopNotFlags));
    r.putU16<pb::DAYS_RECEIVED>(b.daysReceived);
    r.putU16<pb::DAYS_OLD>(b.daysOld);
    r.putU16<pb::MAX_MESSAGES>(b.maxMessages);
    r.putByte<pb::GROUP>(b.group & 0xFF);
    r.putByte<pb::ALT_GROUP1>(b.altGroups[0] & 0xFF);
    r.putByte<pb::ALT_GROUP2>(b.altGroups[1] & 0xFF);
    r.putByte<pb::ALT_GROUP3>(b.altGroups[2] & 0xFF);
    r.putByte<pb::ALL_GROUPS>(b.allGroups & 0x01);
    r.putByte<pb::MINIMUM_AGE>(b.minimumAge & 0xFF);
}

std::uint8_t pbAreaType(const AreaRecord& area) {
    // Local is tested first, so the private option of a local area does not show in its type.
    if (isLocal(area)) return TYPE_LOCAL;
    return (area.options & AREA_PRIVATE) ? PB_TYPE_PRIVATE : TYPE_ECHOMAIL;
}

// Fills in an area over a record that pbRecord has already numbered. The area number is left
// alone, but the Hudson board is replaced.
void putPbArea(pb::Record& r, const AreaRecord& area) {
    bool jam = isJamArea(area);
    // A JAM area has no Hudson board, so the number pbRecord put here is overwritten with 0; other
    // areas get their own board number.
    r.putU16<pb::HUDSON_BOARD>(jam ? 0 : area.hudsonBoard);
    r.putText<pb::NAME>(areaBoardName(area));
    r.putByte<pb::TYPE>(pbAreaType(area));
    r.putByte<pb::BASE_TYPE>(jam ? PB_BASE_JAM : 0);
    r.putText<pb::JAM_PATH>(jam ? areaJamPath(area) : "");
    putPbSettings(r, areaBoardSettings(area));
    r.putText<pb::ORIGIN>(areaOrigin(area));
    r.putU16<pb::AKA>(area.originAka);
    r.putU16<pb::NET_REPLY_BOARD>(area.netReplyArea);
    r.putText<pb::TAG>(areaTag(area));
    r.putText<pb::QWK_NAME>(areaQwkName(area));
}

pb::Record pbRecord(const SlotFill& fill, unsigned number) {
    pb::Record r;
    r.putU16<pb::AREA_NUMBER>(number);
    // Stands as the Hudson board for netmail, special and empty slots, where the slot number is
    // the board number. For areas putPbArea overwrites it, so this must be set before the switch.
    r.putU16<pb::HUDSON_BOARD>(number);
    switch (fill.content) {
    case SlotContent::NetmailBoard: {
        // The name is cut to 40 characters, the length an RA name field can hold, although this
        // field is 81 bytes wide.
        r.putText<pb::NAME>(netmailBoardName(fill.aka).substr(0, RA_NAME_LENGTH));
        r.putByte<pb::TYPE>(TYPE_NETMAIL);
        putPbSettings(r, netmailBoardSettings(fill.aka));
        r.putU16<pb::AKA>(static_cast<unsigned>(fill.aka));
        break;
    }
    case SlotContent::SpecialBoard:
        r.putText<pb::NAME>(specialBoardName(fill.special));
        r.putU16<pb::READ_SECURITY>(SPECIAL_SECURITY);
        r.putU16<pb::WRITE_SECURITY>(SPECIAL_SECURITY);
        r.putU16<pb::SYSOP_SECURITY>(SPECIAL_SECURITY);
        break;
    case SlotContent::Area:
        putPbArea(r, *fill.area);
        break;
    case SlotContent::Empty:
        break;
    }
    return r;
}

// ----- the slots and the trailing records

// Visits the record of every slot up to lastSlot, then (with trailing) the
// JAM areas without a slot, numbered on from lastSlot + 1; false when an
// area cannot be read.
bool forEachBoardRecord(AreaFile& areas, const BoardSlots& slots, unsigned lastSlot, bool nonJamOnly, bool trailing,
                        const std::function<void(const SlotFill& fill, unsigned number)>& visit) {
    // One SlotFill is reused for the slots, so a visitor must finish with it before returning.
    SlotFill fill;
    for (unsigned s = 1; s <= lastSlot; ++s) {
        // An unreadable area stops the walk at once. Records visited earlier may already be in the
        // output, so callers must treat false as a failed file and not as a short one.
        if (!fillSlot(areas, slots, s, nonJamOnly, fill)) return false;
        visit(fill, s);
    }
    if (!trailing) return true;
    // Counts on from the last slot, and only when an area is really visited, so the numbers have
    // no gaps: with lastSlot 200, two trailing areas become 201 and 202, however many other areas
    // lie between them.
    unsigned number = lastSlot;
    return areas.forEach([&](unsigned, const AreaRecord& area) {
        if (!isTrailingArea(area)) return;
        SlotFill trailingFill;
        trailingFill.content = SlotContent::Area;
        // Points at the record lent by the area file for this call; a visitor must not keep the
        // pointer.
        trailingFill.area = &area;
        visit(trailingFill, ++number);
    });
}

void writeRa128(AreaFile& areas, const BoardSlots& slots) {
    writeTarget(fieldText(config.bbsAreaFilePath), "MESSAGES.RA", "MESSAGES.RA", [&](ReplacementFile& file) {
        // The old layout has no JAM path, so just non-JAM areas are used and no trailing ones
        // follow. The walk goes to MAX_HUDSON_BOARD and not to the highest slot in use, so the
        // file has the same length whatever the configuration.
        return forEachBoardRecord(areas, slots, MAX_HUDSON_BOARD, true, false, [&](const SlotFill& fill, unsigned) {
            ra128::Record record = ra128Record(fill);
            file.write(record.data(), record.size());
        });
    });
}

}  // namespace

// Versions before 2.00 get the 128-byte file alone. Later ones get the 224-byte file, and
// RemoteAccess 2.50 and EleBBS the index as well, which is why this path handles its two files
// itself instead of using writeTarget.
void writeMessagesRa(AreaFile& areas, const BoardSlots& slots) {
    if (config.bbsProgram == BBS_RA_BEFORE_200) {
        writeRa128(areas, slots);
        return;
    }
    std::string_view directory = fieldText(config.bbsAreaFilePath);
    bool withIndex = config.bbsProgram == BBS_RA_250 || config.bbsProgram == BBS_ELEBBS;
    ReplacementFile ra(directory, "MESSAGES.RA");
    ReplacementFile index(directory, "MESSAGES.RDX");
    if (!ra.create()) {
        reportError(cannotOpenText("MESSAGES.RA"));
        return;
    }
    // The index is created before the areas are walked, so a failure ends the run before any
    // record is built.
    if (withIndex && !index.create()) {
        reportError(cannotOpenText("MESSAGES.RDX"));
        return;
    }
    // One visit produces both the board record and its index entry, so entry n belongs to record
    // n.
    bool read = forEachBoardRecord(areas, slots, slots.highest, false, true, [&](const SlotFill& fill, unsigned number) {
        ra224::Record record = ra224Record(fill, number);
        ra.write(record.data(), record.size());
        rdx::Record entry;
        // An empty slot gets 0 but keeps its entry. With slot 2 empty, the first three entries are
        // 1, 0, 3.
        entry.putU16<rdx::NUMBER>(fill.content == SlotContent::Empty ? 0 : number);
        index.write(entry.data(), entry.size());
    });
    // Returns before finish and install, so files with missing records do not replace the existing
    // ones.
    if (!read) {
        reportError(AREA_FILE_READ_ERROR);
        return;
    }
    // Neither file is put in place unless both are complete.
    bool raComplete = ra.finish();
    // Both files are finished before either result is acted on, so a failure of each is reported.
    // Without an index the test is true and finish is not called on it.
    bool indexComplete = !withIndex || index.finish();
    if (!raComplete) reportError(cannotWriteText("MESSAGES.RA"));
    if (!indexComplete) reportError(cannotWriteText("MESSAGES.RDX"));
    if (!raComplete || !indexComplete) return;
    // The board file goes first and the index only after it succeeded, so a new index is never
    // installed when its board file could not be.
    if (!ra.install())
        reportError(cannotWriteText("MESSAGES.RA"));
    else if (withIndex && !index.install())
        reportError(cannotWriteText("MESSAGES.RDX"));
}

// ProBoard's list is a single file without an index. It uses the same walk as the 224-byte file,
// up to the highest slot and then the trailing JAM areas, so an area gets the same number in both
// formats. The result of the walk is handed to writeTarget, which learns that way of an unreadable
// area.
void writeMessagesPb(AreaFile& areas, const BoardSlots& slots) {
    writeTarget(fieldText(config.bbsAreaFilePath), "MESSAGES.PB", "MESSAGES.PB", [&](ReplacementFile& file) {
        return forEachBoardRecord(areas, slots, slots.highest, false, true, [&](const SlotFill& fill, unsigned number) {
            pb::Record record = pbRecord(fill, number);
            file.write(record.data(), record.size());
        });
    });
}
