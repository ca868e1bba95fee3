// ZARVO.AR and ZARVO.ARD: one AreaRecord per area (a conference), sorted by
// tag, and the AreaDefaults that serve as the template for new areas. The
// record-file layer moves the records; this is what their bytes mean, the
// export list inside them, the repairs applied when they are loaded and the
// older layouts read from and written for earlier releases.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/address.h"

constexpr std::size_t AREA_RECORD_SIZE = 3072;       // in memory, 256 export slots
constexpr std::size_t AREA_RECORD_FIXED_SIZE = 512;  // the part before the export list
constexpr unsigned MIN_EXPORTS = 64;
constexpr unsigned MAX_EXPORTS = 256;
constexpr unsigned MAX_AREAS = 8000;

constexpr char AREA_SIGNATURE[2] = {'A', 'E'};
constexpr char AREA_DEFAULTS_SIGNATURE[2] = {'A', 'D'};

// Limits of the fields.
constexpr std::uint16_t MAX_WRITE_LEVEL = 32767;
constexpr std::uint16_t MAX_BOARD_CODE = 4096;
constexpr std::uint16_t MAX_HUDSON_BOARD = 200;
constexpr std::uint16_t ORIGIN_AKA_UNDEFINED = 32;  // the origin AKA of no defined slot
constexpr std::uint32_t GROUP_SET_MASK = 0x03FFFFFF;  // bit n = group 'A' + n
constexpr std::uint32_t GROUP_A = 0x00000001;

// Option bits (+106). 0x0008, 0x0080, 0x0400 and 0x2000 are reserved and
// written back unchanged.
constexpr std::uint16_t AREA_ACTIVE = 0x0001;
constexpr std::uint16_t AREA_TINY_SEENBY = 0x0002;
constexpr std::uint16_t AREA_SECURITY = 0x0004;
constexpr std::uint16_t AREA_PRIVATE = 0x0010;
constexpr std::uint16_t AREA_IMPORT_SEENBY = 0x0020;
constexpr std::uint16_t AREA_USE_SEENBY = 0x0040;
constexpr std::uint16_t AREA_LOCAL = 0x0100;
constexpr std::uint16_t AREA_AUTO_DISCONNECTED = 0x0200;
constexpr std::uint16_t AREA_AREAFIX = 0x0800;
constexpr std::uint16_t AREA_BBS_EXPORT = 0x1000;
constexpr std::uint16_t AREA_ARRIVAL_DATE = 0x4000;
constexpr std::uint16_t AREA_KEEP_SYSOP = 0x8000;

// Export entry flags; at most one of the three is set.
constexpr std::uint16_t EXPORT_READ_ONLY = 0x0001;   // receives the area, may not post
constexpr std::uint16_t EXPORT_WRITE_ONLY = 0x0002;  // may post, receives nothing
constexpr std::uint16_t EXPORT_LOCKED = 0x0004;      // neither receives nor posts
constexpr std::uint16_t EXPORT_ACCESS_FLAGS = EXPORT_READ_ONLY | EXPORT_WRITE_ONLY | EXPORT_LOCKED;

// +283: the three flag and not-flag pairs are in the current order.
constexpr std::uint8_t FLAGS_SWAPPED_MARK = 'Y';

// +172 of the AreaDefaults: the message base that new areas get.
enum NewAreaBase : std::uint16_t {
    NEW_AREA_PASS_THROUGH = 0,
    NEW_AREA_HUDSON = 1,  // the next free Hudson board
    NEW_AREA_JAM = 2,     // a base under the JAM directory of the defaults
};

// +286
enum AreaType : std::uint8_t {
    AREA_TYPE_ECHOMAIL = 0,
    AREA_TYPE_INTERNET = 1,
    AREA_TYPE_NEWSGROUP = 2,
};

// +287: BBS attribute bits. BBS_ATTR_CHOOSE_NAME clear = real names only;
// alone = pick an alias; with BBS_ATTR_HANDLES_ONLY = handles only.
constexpr std::uint8_t BBS_ATTR_ECHO_INFO = 0x01;  // append an origin line
constexpr std::uint8_t BBS_ATTR_COMBINED = 0x02;
constexpr std::uint8_t BBS_ATTR_ATTACHES = 0x04;
constexpr std::uint8_t BBS_ATTR_CHOOSE_NAME = 0x08;
constexpr std::uint8_t BBS_ATTR_SOFT_CRS = 0x10;  // soft CRs are normal characters
constexpr std::uint8_t BBS_ATTR_HANDLES_ONLY = 0x20;
constexpr std::uint8_t BBS_ATTR_DELETES = 0x40;  // users may delete

// +288
constexpr std::uint8_t AREA_IN_ALL_GROUPS = 0x01;

// +297
enum AreaStatus : std::uint8_t {
    AREA_STATUS_PRIVATE_PUBLIC = 0,
    AREA_STATUS_PRIVATE = 1,
    AREA_STATUS_PUBLIC = 2,
    AREA_STATUS_READ_ONLY = 3,  // ProBoard: To-all
    AREA_STATUS_NO_REPLY = 4,
};

// +313: SuperBBS flags.
constexpr std::uint16_t SBBS_COMBINED_DEFAULT = 0x0002;
constexpr std::uint16_t SBBS_TAGLINES = 0x0008;
constexpr std::uint16_t SBBS_TEMPLATE = 0x0010;
constexpr std::uint16_t SBBS_SEVEN_BIT = 0x0020;
constexpr std::uint16_t SBBS_MAIL_CHECK = 0x0040;

// +315 (SuperBBS)
enum ReplyStatus : std::uint8_t {
    REPLY_NORMAL = 0,
    REPLY_NETMAIL_NORMAL = 1,
    REPLY_NETMAIL = 2,
    REPLY_NONE = 3,
};

// +317
enum AliasUse : std::uint8_t {
    ALIASES_NO = 0,
    ALIASES_ASK = 1,
    ALIASES_YES = 2,
};

// +330: run flags.
constexpr std::uint8_t AREA_RUN_NEW_MAIL = 0x01;  // mail tossed in since the last maintenance

#pragma pack(push, 1)

struct ExportEntry {
    NodeAddress address;
    std::uint16_t flags;
};
static_assert(sizeof(ExportEntry) == 10);

struct AreaRecord {
    char signature[2];                 // "AE"; "AD" in the AreaDefaults
    std::uint16_t writeLevel;          // 0..32767
    char tag[51];                      // upper case; empty only in the AreaDefaults
    char comment[51];                  // "^ALIAS" gives an alias tag
    std::uint16_t options;             // AREA_...
    std::uint16_t boardCode;           // 1..4096 for a JAM area in the BBS files, 0 = none
    std::uint8_t reserved110;
    char jamBase[61];                  // path without extension; defaults: the directory
    std::uint16_t hudsonBoard;         // 1..200, 0 = none; defaults: NewAreaBase
    char origin[59];
    std::uint16_t originAka;           // 0..31, ORIGIN_AKA_UNDEFINED
    std::uint32_t groups;              // GROUP_SET_MASK
    std::uint16_t oldSeenByAkas;       // older releases' 16-bit SEEN-BY AKA set
    std::uint16_t maxMessages;         // 0 = no maximum
    std::uint16_t daysOld;             // 0 = never
    std::uint16_t daysReceived;        // 0 = never
    std::uint16_t readSecurity;
    std::uint8_t readFlags[4];
    std::uint8_t readNotFlags[4];
    std::uint16_t writeSecurity;
    std::uint8_t writeFlags[4];
    std::uint8_t writeNotFlags[4];
    std::uint16_t sysopSecurity;
    std::uint8_t sysopFlags[4];
    std::uint8_t sysopNotFlags[4];
    std::uint16_t templateSecurity;    // QuickBBS
    std::uint8_t templateFlags[4];     // QuickBBS
    std::uint8_t flagsSwappedMark;     // FLAGS_SWAPPED_MARK
    std::uint16_t netReplyArea;        // 0 = first available
    std::uint8_t areaType;             // AreaType
    std::uint8_t bbsAttributes;        // BBS_ATTR_...
    std::uint8_t allGroups;            // AREA_IN_ALL_GROUPS
    std::uint16_t bbsGroup;
    std::uint16_t altGroups[3];
    std::uint8_t status;               // AreaStatus
    char qwkName[13];                  // empty = not in the QWK system
    std::uint16_t minimumAge;          // 0..250
    std::uint16_t superBbsFlags;       // SBBS_...
    std::uint8_t replyStatus;          // ReplyStatus
    std::uint8_t templateGrouping;     // QuickBBS, eight flags
    std::uint8_t aliases;              // AliasUse
    std::uint32_t lastTossed;          // 0 = never
    std::uint32_t lastScanned;         // 0 = never
    std::uint32_t seenByAkas;          // bit n = AKA n
    std::uint8_t runFlags;             // AREA_RUN_...
    std::uint8_t reserved331[181];
    ExportEntry exports[MAX_EXPORTS];  // on disk only the first maxExports
};

// The record written for the previous release: the fixed part without the
// fields added since, and the first 64 export addresses without flags.
struct PreviousReleaseAreaRecord {
    std::uint8_t head[247];            // AreaRecord bytes 0..246
    NodeAddress exports[64];
    std::uint8_t tail[71];             // AreaRecord bytes 247..317
};

// A record of the headerless area file of an older release.
struct OldAreaRecord {
    std::uint8_t reserved0;
    char jamBase[18];
    std::uint8_t reserved19;
    std::uint8_t templateGrouping;
    std::uint8_t templateFlags[4];
    char comment[50];
    std::uint8_t reserved75;
    std::uint32_t groups;
    std::uint16_t hudsonBoard;
    std::uint16_t originAka;
    std::uint16_t seenByAkas;
    std::uint16_t bbsGroup;
    std::uint8_t altGroups[3];
    std::uint8_t reserved91[3];
    std::uint16_t options;
    std::uint8_t reserved96[2];
    std::uint16_t daysOld;
    std::uint16_t maxMessages;
    std::uint16_t daysReceived;
    std::uint16_t templateSecurity;
    std::uint16_t readSecurity;
    std::uint8_t readFlags[4];
    std::uint16_t writeSecurity;
    std::uint8_t writeFlags[4];
    std::uint16_t sysopSecurity;
    std::uint8_t sysopFlags[4];
    std::uint8_t attributes;
    std::uint8_t status;
    std::uint16_t superBbsFlags;
    std::uint8_t replyStatus;
    char tag[50];
    std::uint8_t reserved179;
    char qwkName[12];
    std::uint8_t reserved192;
    std::uint16_t minimumAge;
    std::uint8_t allGroups;
    std::uint8_t aliases;
    char origin[58];
    std::uint8_t reserved255;
    NodeAddress exports[64];
};

#pragma pack(pop)

// The same layout: the template of new areas, record 0 of ZARVO.ARD. Its tag
// and comment stay empty, hudsonBoard holds a NewAreaBase and jamBase the
// directory for new JAM bases; LastTossed and LastScanned are not used.
using AreaDefaults = AreaRecord;

static_assert(sizeof(AreaRecord) == AREA_RECORD_SIZE);
static_assert(offsetof(AreaRecord, signature) == 0);
static_assert(offsetof(AreaRecord, writeLevel) == 2);
static_assert(offsetof(AreaRecord, tag) == 4);
static_assert(offsetof(AreaRecord, comment) == 55);
static_assert(offsetof(AreaRecord, options) == 106);
static_assert(offsetof(AreaRecord, boardCode) == 108);
static_assert(offsetof(AreaRecord, reserved110) == 110);
static_assert(offsetof(AreaRecord, jamBase) == 111);
static_assert(offsetof(AreaRecord, hudsonBoard) == 172);
static_assert(offsetof(AreaRecord, origin) == 174);
static_assert(offsetof(AreaRecord, originAka) == 233);
static_assert(offsetof(AreaRecord, groups) == 235);
static_assert(offsetof(AreaRecord, oldSeenByAkas) == 239);
static_assert(offsetof(AreaRecord, maxMessages) == 241);
static_assert(offsetof(AreaRecord, daysOld) == 243);
static_assert(offsetof(AreaRecord, daysReceived) == 245);
static_assert(offsetof(AreaRecord, readSecurity) == 247);
static_assert(offsetof(AreaRecord, readFlags) == 249);
static_assert(offsetof(AreaRecord, readNotFlags) == 253);
static_assert(offsetof(AreaRecord, writeSecurity) == 257);
static_assert(offsetof(AreaRecord, writeFlags) == 259);
static_assert(offsetof(AreaRecord, writeNotFlags) == 263);
static_assert(offsetof(AreaRecord, sysopSecurity) == 267);
static_assert(offsetof(AreaRecord, sysopFlags) == 269);
static_assert(offsetof(AreaRecord, sysopNotFlags) == 273);
static_assert(offsetof(AreaRecord, templateSecurity) == 277);
static_assert(offsetof(AreaRecord, templateFlags) == 279);
static_assert(offsetof(AreaRecord, flagsSwappedMark) == 283);
static_assert(offsetof(AreaRecord, netReplyArea) == 284);
static_assert(offsetof(AreaRecord, areaType) == 286);
static_assert(offsetof(AreaRecord, bbsAttributes) == 287);
static_assert(offsetof(AreaRecord, allGroups) == 288);
static_assert(offsetof(AreaRecord, bbsGroup) == 289);
static_assert(offsetof(AreaRecord, altGroups) == 291);
static_assert(offsetof(AreaRecord, status) == 297);
static_assert(offsetof(AreaRecord, qwkName) == 298);
static_assert(offsetof(AreaRecord, minimumAge) == 311);
static_assert(offsetof(AreaRecord, superBbsFlags) == 313);
static_assert(offsetof(AreaRecord, replyStatus) == 315);
static_assert(offsetof(AreaRecord, templateGrouping) == 316);
static_assert(offsetof(AreaRecord, aliases) == 317);
static_assert(offsetof(AreaRecord, lastTossed) == 318);
static_assert(offsetof(AreaRecord, lastScanned) == 322);
static_assert(offsetof(AreaRecord, seenByAkas) == 326);
static_assert(offsetof(AreaRecord, runFlags) == 330);
static_assert(offsetof(AreaRecord, reserved331) == 331);
static_assert(offsetof(AreaRecord, exports) == AREA_RECORD_FIXED_SIZE);

static_assert(sizeof(PreviousReleaseAreaRecord) == 830);
static_assert(offsetof(PreviousReleaseAreaRecord, exports) == 247);
static_assert(offsetof(PreviousReleaseAreaRecord, tail) == 759);

static_assert(sizeof(OldAreaRecord) == 768);
static_assert(offsetof(OldAreaRecord, jamBase) == 1);
static_assert(offsetof(OldAreaRecord, templateGrouping) == 20);
static_assert(offsetof(OldAreaRecord, templateFlags) == 21);
static_assert(offsetof(OldAreaRecord, comment) == 25);
static_assert(offsetof(OldAreaRecord, groups) == 76);
static_assert(offsetof(OldAreaRecord, hudsonBoard) == 80);
static_assert(offsetof(OldAreaRecord, originAka) == 82);
static_assert(offsetof(OldAreaRecord, seenByAkas) == 84);
static_assert(offsetof(OldAreaRecord, bbsGroup) == 86);
static_assert(offsetof(OldAreaRecord, altGroups) == 88);
static_assert(offsetof(OldAreaRecord, options) == 94);
static_assert(offsetof(OldAreaRecord, daysOld) == 98);
static_assert(offsetof(OldAreaRecord, maxMessages) == 100);
static_assert(offsetof(OldAreaRecord, daysReceived) == 102);
static_assert(offsetof(OldAreaRecord, templateSecurity) == 104);
static_assert(offsetof(OldAreaRecord, readSecurity) == 106);
static_assert(offsetof(OldAreaRecord, readFlags) == 108);
static_assert(offsetof(OldAreaRecord, writeSecurity) == 112);
static_assert(offsetof(OldAreaRecord, writeFlags) == 114);
static_assert(offsetof(OldAreaRecord, sysopSecurity) == 118);
static_assert(offsetof(OldAreaRecord, sysopFlags) == 120);
static_assert(offsetof(OldAreaRecord, attributes) == 124);
static_assert(offsetof(OldAreaRecord, status) == 125);
static_assert(offsetof(OldAreaRecord, superBbsFlags) == 126);
static_assert(offsetof(OldAreaRecord, replyStatus) == 128);
static_assert(offsetof(OldAreaRecord, tag) == 129);
static_assert(offsetof(OldAreaRecord, qwkName) == 180);
static_assert(offsetof(OldAreaRecord, minimumAge) == 193);
static_assert(offsetof(OldAreaRecord, allGroups) == 195);
static_assert(offsetof(OldAreaRecord, aliases) == 196);
static_assert(offsetof(OldAreaRecord, origin) == 197);
static_assert(offsetof(OldAreaRecord, exports) == 256);

// The export slots a record uses with the configured "Max exports": clamped
// to 64..256 whatever the configuration holds.
unsigned exportSlotCount(unsigned maxExports);
// Bytes of one record on disk: the fixed part and the export slots.
std::size_t areaRecordDiskSize(unsigned maxExports);

// The export list: the entries before the first one with zone 0, at most the
// export slots. Addresses compare by zone, net, node and point, unsigned.
unsigned exportCount(const AreaRecord& record, unsigned maxExports);
// Index of the entry with this address, -1 when it is not listed.
int findExport(const AreaRecord& record, const NodeAddress& address, unsigned maxExports);
// Inserts the address with flags 0 at its sorted place: 1 when inserted, 0
// when it is already listed or the list is full.
int insertExportNode(AreaRecord& record, const NodeAddress& address, unsigned maxExports);
// Removes the address, moving the later entries down: 1 when removed, 0 when
// it was not listed.
int deleteExportNode(AreaRecord& record, const NodeAddress& address, unsigned maxExports);
// Switches one of EXPORT_LOCKED, EXPORT_READ_ONLY and EXPORT_WRITE_ONLY and
// clears the other two; other bits are kept.
void toggleExportFlag(ExportEntry& entry, std::uint16_t flag);

// The repairs made when the configuration program loads a record; readers
// that skip them must cope with a record that lacks them. Returns 1 when the
// export list had to be sorted: the caller writes the record back at once.
int repairAreaRecord(AreaRecord& record, unsigned maxExports);
// Exchanges the read, write and SysOp flag sets with their not-flag sets.
void exchangeFlagSets(AreaRecord& record);
// A record written by an older release (no mark at +283) gets its flag sets
// exchanged into the current order and the mark; a marked one is left.
void putFlagSetsInCurrentOrder(AreaRecord& record);

// The defaults in force when ZARVO.ARD cannot be read.
AreaDefaults builtInAreaDefaults();
// What the defaults' +172 asks for; values other than 1 and 2 mean pass-through.
NewAreaBase newAreaBase(const AreaDefaults& defaults);

PreviousReleaseAreaRecord previousReleaseAreaRecord(const AreaRecord& record);
// A record of the headerless file as a current one, flag sets in the older order.
AreaRecord convertOldAreaRecord(const OldAreaRecord& old);
