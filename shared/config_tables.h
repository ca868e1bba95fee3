// The tables inside ZARVO.CFG: archiver command lines, the uplinks of the
// AreaMgr forwarding and the settings of each AKA's netmail board, which are
// stored column by column. Also the older 8192-byte layout of release 1.02,
// which the configuration program converts on load and writes as a copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared/address.h"

struct ConfigRecord;

// How a node's mail is compressed (ConfigRecord +0x176 "Def", NodeRecord +24).
enum ArchiveMethod : std::uint8_t {
    ARCHIVE_ARC = 0,
    ARCHIVE_ZIP = 1,
    ARCHIVE_LZH = 2,
    ARCHIVE_PAK = 3,
    ARCHIVE_ZOO = 4,
    ARCHIVE_ARJ = 5,
    ARCHIVE_SQZ = 6,
    ARCHIVE_CUSTOM = 7,  // the "-?-" compression line
    ARCHIVE_UC2 = 8,
    ARCHIVE_RAR = 9,
    ARCHIVE_JAR = 10,
    ARCHIVE_NONE = 255,  // no compression
};

// Positions in the eleven-line blocks ConfigRecord::decompressLines and
// ConfigRecord::compressLines: ARC to SQZ at their method numbers, then these.
constexpr int LINE_UC2 = 7;
constexpr int LINE_RAR = 8;
constexpr int LINE_GENERAL_UNPACKER = 9;  // decompression block: "GUS"
constexpr int LINE_CUSTOM = 9;            // compression block: "-?-"
constexpr int LINE_JAR = 10;
constexpr int ARCHIVER_LINES = 11;
// The 16-bit blocks: ConfigRecord::decompressLines16 and compressLines16 hold
// ARC to SQZ at their method numbers and then GUS and "-?-"; UC2, RAR and JAR
// lie apart, in decompressLines16Extra and compressLines16Extra.
constexpr int LINE16_GENERAL_UNPACKER = 7;
constexpr int LINE16_CUSTOM = 7;
constexpr int ARCHIVER_LINES_16 = 8;
constexpr int ARCHIVER_LINES_16_EXTRA = 3;
// Positions in the pairs of programs run before and after an archiver.
constexpr int PRE_PROGRAM = 0;
constexpr int POST_PROGRAM = 1;

#pragma pack(push, 1)

// One configured archiver: "<program name>.<extension> <switches>".
struct ArchiverEntry {
    char command[46];          // empty = not set
    std::uint16_t memoryKb;    // 0-640, 0 = always swap; stored only
};
static_assert(sizeof(ArchiverEntry) == 48);
static_assert(offsetof(ArchiverEntry, memoryKb) == 46);

// Areas file types of an uplink (+47).
constexpr std::uint8_t UPLINK_LIST_RANDOM = 0;
constexpr std::uint8_t UPLINK_LIST_NAME_DESCRIPTION = 1;
constexpr std::uint8_t UPLINK_LIST_BCL = 2;
// Uplink options (+53).
constexpr std::uint8_t UPLINK_ADD_PLUS = 0x01;
constexpr std::uint8_t UPLINK_UNCONDITIONAL = 0x10;

// An uplink to which AreaMgr requests for unknown areas are forwarded.
struct UplinkRecord {
    NodeAddress address;             // zone 0 = entry not used
    char areaFixProgram[9];          // the uplink's area manager
    char areaFixPassword[17];        // put on the request's subject line
    char areasFileName[13];          // in the configuration directory
    std::uint8_t areasFileType;      // UPLINK_LIST_*
    std::uint32_t authorizedGroups;  // bit n = group 'A'+n
    std::uint8_t originAka;          // AKA index of the requests' origin
    std::uint8_t options;            // UPLINK_ADD_PLUS, UPLINK_UNCONDITIONAL
    std::uint8_t reserved54[10];
};
static_assert(sizeof(UplinkRecord) == 64);
static_assert(offsetof(UplinkRecord, areaFixProgram) == 8);
static_assert(offsetof(UplinkRecord, areaFixPassword) == 17);
static_assert(offsetof(UplinkRecord, areasFileName) == 34);
static_assert(offsetof(UplinkRecord, areasFileType) == 47);
static_assert(offsetof(UplinkRecord, authorizedGroups) == 48);
static_assert(offsetof(UplinkRecord, originAka) == 52);
static_assert(offsetof(UplinkRecord, options) == 53);
static_assert(offsetof(UplinkRecord, reserved54) == 54);

// A flag set of the BBS and the set of flags that must not be present.
struct AccessFlags {
    std::uint8_t flags[4];
    std::uint8_t notFlags[4];
};
static_assert(sizeof(AccessFlags) == 8);

struct TemplateFlags {
    std::uint8_t flags[4];
    std::uint8_t reserved[4];
};
static_assert(sizeof(TemplateFlags) == 8);

// The Hudson-board settings of the 32 AKAs' netmail boards, one column per
// setting: entry n of each column belongs to AKA n. The comments name the
// matching field of an AreaRecord.
constexpr int NETMAIL_BOARD_AKAS = 32;
struct NetmailBoardSettings {
    char comment[NETMAIL_BOARD_AKAS][51];                   // +55
    char qwkName[NETMAIL_BOARD_AKAS][13];                   // +298
    std::uint16_t options[NETMAIL_BOARD_AKAS];              // +106
    std::uint8_t status[NETMAIL_BOARD_AKAS];                // +297
    std::uint16_t daysOld[NETMAIL_BOARD_AKAS];              // +243
    std::uint16_t maxMessages[NETMAIL_BOARD_AKAS];          // +241
    std::uint8_t templateGrouping[NETMAIL_BOARD_AKAS];      // +316
    std::uint8_t attributes[NETMAIL_BOARD_AKAS];            // +287
    std::uint8_t allGroups[NETMAIL_BOARD_AKAS];             // +288
    std::uint16_t superBbsFlags[NETMAIL_BOARD_AKAS];        // +313
    std::uint8_t aliases[NETMAIL_BOARD_AKAS];               // +317
    std::uint16_t bbsGroup[NETMAIL_BOARD_AKAS];             // +289
    std::uint16_t altGroups[NETMAIL_BOARD_AKAS][3];         // +291, +293, +295
    std::uint16_t minimumAge[NETMAIL_BOARD_AKAS];           // +311
    std::uint16_t daysReceived[NETMAIL_BOARD_AKAS];         // +245
    std::uint8_t replyStatus[NETMAIL_BOARD_AKAS];           // +315
    std::uint16_t readSecurity[NETMAIL_BOARD_AKAS];         // +247
    AccessFlags readFlags[NETMAIL_BOARD_AKAS];              // +249, +253
    std::uint16_t writeSecurity[NETMAIL_BOARD_AKAS];        // +257
    AccessFlags writeFlags[NETMAIL_BOARD_AKAS];             // +259, +263
    std::uint16_t sysopSecurity[NETMAIL_BOARD_AKAS];        // +267
    AccessFlags sysopFlags[NETMAIL_BOARD_AKAS];             // +269, +273
    std::uint16_t templateSecurity[NETMAIL_BOARD_AKAS];     // +277
    TemplateFlags templateFlags[NETMAIL_BOARD_AKAS];        // +279
};
static_assert(sizeof(NetmailBoardSettings) == 0x1040);

#pragma pack(pop)

// Every type above is byte-aligned, so references to them are always safe.
static_assert(alignof(ArchiverEntry) == 1 && alignof(UplinkRecord) == 1 && alignof(NetmailBoardSettings) == 1);

// The command line the mail processor runs to compress with a method, or to
// decompress a bundle made with it; empty when the line is not set or the
// method has none (ARCHIVE_NONE, an unknown value, and Custom for unpacking).
std::string_view compressionCommand(const ConfigRecord& record, std::uint8_t method);
std::string_view decompressionCommand(const ConfigRecord& record, std::uint8_t method);

// Puts the archiver lines of a new record, those of Debian's archivers, into
// both the 32-bit and the 16-bit blocks, memory 0. A method that Debian has
// no program for gets an empty line.
void setDefaultArchiverLines(ConfigRecord& record);

// The layout of release 1.02: the first 8192 bytes of the record, with 16 AKAs,
// 11 netmail boards and their settings in columns of 11 entries at other
// offsets, and no 32-bit archiver lines.
constexpr std::size_t OLD102_CONFIG_SIZE = 8192;
constexpr int OLD102_AKAS = 16;
constexpr int OLD102_NETMAIL_BOARDS = 11;
using Old102ConfigImage = std::array<std::uint8_t, OLD102_CONFIG_SIZE>;

// Converts a record read from a file of the 1.02 layout (the bytes above the
// file's length 0) into the current layout, in place.
void convertOld102Config(ConfigRecord& record);
// The 8192 bytes of the 1.02-layout copy of a record; the record is unchanged.
Old102ConfigImage makeOld102ConfigCopy(const ConfigRecord& record);
