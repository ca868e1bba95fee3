// ZARVO.CFG: one record of exactly 18432 bytes holding every setting that is
// not per area, per node or per routing rule. Read whole at start-up; bytes
// not named here are kept and written back as they were read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/address.h"
#include "shared/config_tables.h"

// The size is part of the file format: readConfigFile asks for this many bytes in one read
// straight into the struct and fails when it gets fewer. A setting therefore never makes the
// record longer; it has to take the place of reserved bytes.
constexpr std::size_t CONFIG_RECORD_SIZE = 18432;
// checkRevision ends the start with exit code 4 unless the file carries this value with a zero
// byte before it, so raising it shuts out every ZARVO.CFG that has not been converted. Revision 36
// gets an additional line that points to KELPIN2.
constexpr std::uint8_t CONFIG_REVISION = 94;
// One index serves akas, netmailBoards and the columns of netmailBoardSettings: entry i of each
// belongs to the same AKA. The count also fixes offsets, as 32 entries of 10 bytes fill 0x4580 up
// to 0x46C0.
constexpr int MAX_AKAS = 32;
constexpr int MAX_UPLINKS = 32;
// DirectorySlot in config.cpp binds a reference to an array of exactly this length, so a path
// field of another size cannot be put in its list. The path fields of the record spell the 48 out
// and must agree with it.
constexpr int DIRECTORY_SLOT = 48;

// The numbers are stored in ZARVO.CFG and must not be reassigned. The record keeps the field as a
// plain 16-bit integer, so a value read from the file need not be one of these names.
enum MailerType : std::uint16_t {
    MAILER_FRONTDOOR = 0,
    MAILER_INTERMAIL = 1,
    MAILER_DBRIDGE = 2,
    MAILER_BINKLEY = 3,
    MAILER_MAINDOOR = 4,
    MAILER_XENIA = 5,
};

// The RemoteAccess entries are not adjacent: they are 0, 4 and 5, with other programs between
// them. Code that wants all of them has to name each one instead of comparing a range.
enum BbsProgram : std::uint16_t {
    BBS_RA_BEFORE_200 = 0,
    BBS_SUPERBBS = 1,
    BBS_QUICKBBS = 2,
    BBS_TAG = 3,
    BBS_RA_200 = 4,
    BBS_RA_250 = 5,
    BBS_PROBOARD = 6,
    BBS_ELEBBS = 7,
};

// A new record is zeroed and initNewConfigRecord does not set the style, so 0, the FrontDoor
// style, is what a new configuration starts with.
enum LogStyle : std::uint16_t {
    LOG_STYLE_FRONTDOOR = 0,
    LOG_STYLE_QUICKBBS = 1,
    LOG_STYLE_DBRIDGE = 2,
    LOG_STYLE_BINKLEY = 3,
};

// The values have gaps, 2 and 4 being unnamed, so they cannot be counted through or used as an
// index into a dense table. The type is one byte wide like its field; a wider field would push
// customTearLine off 0x0191.
enum TearLineType : std::uint8_t {
    TEAR_DEFAULT = 0,
    TEAR_CUSTOM_TID = 1,
    TEAR_EMPTY_TID = 3,
    TEAR_ABSENT_TID = 5,
};

// Internet options (+0x28).
constexpr std::uint16_t INET_SEND_SMTP = 0x0001;

// AreaMgr options (+0x2C).
constexpr std::uint16_t AMGR_KEEP_REQUESTS = 0x0001;
constexpr std::uint16_t AMGR_KEEP_RECEIPTS = 0x0002;
constexpr std::uint16_t AMGR_UPLINK_AREAS_LIST = 0x0004;
// The bits are not consecutive: 0x0008 and 0x0020 to 0x0100 have no name here. The write-back
// after a run does not touch this word, so whatever they hold in the file stays.
constexpr std::uint16_t AMGR_AUTO_DISCONNECT = 0x0010;
constexpr std::uint16_t AMGR_ALLOW_PLUS_ALL = 0x0200;
constexpr std::uint16_t AMGR_ALLOW_ACTIVE = 0x0400;
constexpr std::uint16_t AMGR_ALLOW_AUTOBCL = 0x0800;
constexpr std::uint16_t AMGR_ALLOW_PASSWORD = 0x1000;
constexpr std::uint16_t AMGR_ALLOW_PKTPWD = 0x2000;
constexpr std::uint16_t AMGR_ALLOW_NOTIFY = 0x4000;
constexpr std::uint16_t AMGR_ALLOW_COMPRESSION = 0x8000;

// General options (+0xEE).
constexpr std::uint16_t GEN_CTRL_BREAK = 0x0002;
// New records have this set: 0x001D | 0x0020 gives 0x003D, which leaves GEN_CTRL_BREAK (0x0002)
// clear.
constexpr std::uint16_t GEN_LONG_FILE_NAMES = 0x0020;
constexpr std::uint16_t GEN_MONOCHROME = 0x0040;
constexpr std::uint16_t GEN_FOLDER_USE_COMMENT = 0x0080;
constexpr std::uint16_t GEN_AREAS_BBS_INCLUDE_PT = 0x0100;
constexpr std::uint16_t GEN_BBS_USE_COMMENT = 0x0200;
constexpr std::uint16_t GEN_INCLUDE_BDR = 0x0800;
constexpr std::uint16_t GEN_CONTROL_CODES = 0x1000;
// Read by zarvoYieldTimeSlice, which sleeps 1 ms when this bit is set. A call with a nonzero force
// sleeps whatever the bit says.
constexpr std::uint16_t GEN_ZARVO_MT_AWARE = 0x2000;
constexpr std::uint16_t GEN_MUDREY_MT_AWARE = 0x4000;
constexpr std::uint16_t GEN_OLD_RA_200 = 0x8000;

// Message-base options (+0xF0).
constexpr std::uint16_t MB_SORT_NEW = 0x0001;
constexpr std::uint16_t MB_SORT_USE_SUBJECT = 0x0002;
constexpr std::uint16_t MB_UPDATE_REPLY_CHAINS = 0x0004;
constexpr std::uint16_t MB_RETEAR = 0x0008;
constexpr std::uint16_t MB_REMOVE_RE = 0x0040;
constexpr std::uint16_t MB_REMOVE_LF_SOFTCR = 0x0080;
constexpr std::uint16_t MB_SCAN_ALWAYS = 0x0100;
constexpr std::uint16_t MB_UPDATE_TEXT_AFTER_SCAN = 0x0200;
// The only message-base option set in a new record.
constexpr std::uint16_t MB_SHARING = 0x0400;
constexpr std::uint16_t MB_QUICK_TOSS = 0x1000;
constexpr std::uint16_t MB_CHECK_DUPE_NET_BOARDS = 0x2000;
constexpr std::uint16_t MB_INCLUDE_SENT = 0x4000;
constexpr std::uint16_t MB_IMPORT_NETMAIL_TO_SYSOP = 0x8000;

// Mail options (+0xF2).
constexpr std::uint16_t MAIL_REMOVE_NET_KLUDGES = 0x0001;
constexpr std::uint16_t MAIL_NO_POINT_IN_PATH = 0x0002;
constexpr std::uint16_t MAIL_CHECK_PKT_DEST = 0x0004;
constexpr std::uint16_t MAIL_NEVER_ARCMAIL = 0x0008;
constexpr std::uint16_t MAIL_BUSY_FLAGS = 0x0010;
constexpr std::uint16_t MAIL_DAILY_BUNDLES = 0x0020;
constexpr std::uint16_t MAIL_NEW_MAIL_WARNING = 0x0040;
constexpr std::uint16_t MAIL_KILL_BAD_ARCMAIL = 0x0080;
// Together with MAIL_CHECK_PKT_DEST this makes up the mail options of a new record, 0x0104.
constexpr std::uint16_t MAIL_DUPE_DETECTION = 0x0100;
constexpr std::uint16_t MAIL_IGNORE_MSGID = 0x0200;
constexpr std::uint16_t MAIL_OUT_OF_ZONE = 0x0400;
constexpr std::uint16_t MAIL_EXT_BUNDLE_NAMES = 0x0800;
constexpr std::uint16_t MAIL_INCLUDE_NETMAIL = 0x1000;
constexpr std::uint16_t MAIL_SET_PVT_ON_IMPORT = 0x2000;
constexpr std::uint16_t MAIL_KEEP_EXPORTED = 0x4000;
// This is the last free bit: all sixteen of the word are now named, so a further mail option needs
// another field.
constexpr std::uint16_t MAIL_KILL_EMPTY = 0x8000;

#pragma pack(push, 1)

// One own address: a NodeAddress and the fake net under which this AKA's
// points appear as nodes. Defined when its zone is not 0.
struct AkaEntry {
    // Takes 8 bytes, as the offset of fakenet shows. getNetmailBoardForAka compares this part
    // alone; the fake net plays no role in finding an AKA's board.
    NodeAddress address;
    std::uint16_t fakenet;  // 0 = none
};
static_assert(sizeof(AkaEntry) == 10);
static_assert(offsetof(AkaEntry, fakenet) == 8);
// The column tables take their length from a constant of their own. Were the two to differ, an
// AKA's index could run past the end of a column.
static_assert(NETMAIL_BOARD_AKAS == MAX_AKAS);

// The struct is the file image itself: it is read without conversion, and parts are written back
// from their offsets in it. Packing keeps the compiler from inserting padding. To add a setting,
// cut it out of a reserved array and shrink that array by the same size; inserting or widening a
// field moves everything behind it.
struct ConfigRecord {
    std::uint8_t revisionZero;        // 0x0000: always 0
    std::uint8_t revision;            // 0x0001: CONFIG_REVISION
    std::uint8_t reserved0002[20];
    std::uint8_t reserved0016[14];
    // The lowest serial no run has used. firstSerialOfRun takes it instead of the clock's serial
    // when it is ahead by less than 0x1000000, in wrapping arithmetic. If a run starts at serial
    // 16000, the file is raised to 16256 before 16000 is handed out; an orderly end after three
    // serials lowers it to 16003, while a killed run leaves 16256.
    std::uint32_t runSerialFloor;     // 0x0024
    std::uint16_t internetOptions;    // 0x0028
    // clampConfigSettings forces the range in memory only, so the file may hold anything: a new
    // record's 0 is used as 64, and 300 as 256.
    std::uint16_t maxExports;         // 0x002A: 64..256
    std::uint16_t areaMgrOptions;     // 0x002C
    std::uint8_t old102AkaTable[0xB6];  // 0x002E: the 1.02 layout's AKAs and boards
    std::uint8_t reserved00E4[10];
    std::uint16_t generalOptions;     // 0x00EE
    std::uint16_t msgBaseOptions;     // 0x00F0
    std::uint16_t mailOptions;        // 0x00F2
    std::uint16_t maxPktSizeKb;       // 0x00F4: 0 = no maximum
    std::uint16_t dupRecords;         // 0x00F6: duplicate database size / 1024
    std::uint16_t mailerType;         // 0x00F8: MailerType
    std::uint16_t bbsProgram;         // 0x00FA: BbsProgram
    std::uint16_t maxBundleSizeKb;    // 0x00FC: 0 = no maximum
    std::uint16_t extraHandles;       // 0x00FE
    std::uint16_t autoRenumber;       // 0x0100
    std::uint8_t reserved0102[4];
    std::uint16_t maxNetMsgs;         // 0x0106: per packet, 0 = no maximum
    std::uint16_t logMask;            // 0x0108
    std::uint16_t logStyle;           // 0x010A: LogStyle
    // Checked only after a failed try for the lock, and tries are about two seconds apart unless a
    // key cuts the pause short. A limit of 3 thus gives up at about 4 seconds. Escape gives up at
    // once, even with 0.
    std::uint16_t activeTimeOut;      // 0x010C: lock wait in seconds, 0 = for ever
    // Raised to 45 before initConfig sizes the message buffers with it. There is no upper limit; a
    // size that cannot be allocated ends in a logged error.
    std::uint16_t maxMessageSizeKb;   // 0x010E: at least 45
    std::uint16_t defaultRescanSize;  // 0x0110
    std::uint8_t reserved0112[0x3E];
    std::uint16_t colorSet;           // 0x0150
    char sysopName[36];               // 0x0152
    std::uint16_t defaultCompression; // 0x0176: ArchiveMethod
    std::uint8_t reserved0178[24];
    std::uint8_t tearLineType;        // 0x0190: TearLineType
    char customTearLine[25];          // 0x0191
    char tossSummaryFile[48];         // 0x01AA
    // This board and the two after it are accepted up to 200; 201 or more becomes 0 in memory,
    // which means none.
    std::uint16_t recoveryBoard;      // 0x01DA
    std::uint16_t badBoard;           // 0x01DC
    std::uint16_t dupBoard;           // 0x01DE
    // initConfig turns both topics into upper case in memory, stopping at a NUL or after 16 bytes,
    // so a full field without a NUL is not overrun. The file keeps its own spelling.
    char topic1[16];                  // 0x01E0
    char topic2[16];                  // 0x01F0
    // readConfigUnderLock compares this path before and after taking the lock. If it changed
    // during the wait, the lock is let go and taken in the new directory, and the record is read
    // again.
    char messageBasePath[48];         // 0x0200: also holds ZARVO.LOC
    // Must be set, exist and be another directory than the message base. The last test compares
    // the directories themselves, so a different spelling or a link does not get round it.
    char netmailPath[48];             // 0x0230
    char sentNetmailPath[48];         // 0x0260
    char receivedNetmailPath[48];     // 0x0290
    char inboundPath[48];             // 0x02C0
    char outboundPath[48];            // 0x02F0
    char localPktPath[48];            // 0x0320
    char logFileName[48];             // 0x0350
    std::uint8_t reserved0380[48];
    char semaphorePath[48];           // 0x03B0
    // May stay empty. Once set it has to exist and, like the netmail directory, differ from the
    // message base.
    char personalMailPath[48];        // 0x03E0
    char areaMgrLogName[48];          // 0x0410
    char bbsAreaFilePath[48];         // 0x0440
    char folderFilePath[48];          // 0x0470
    char areasBbsPath[48];            // 0x04A0
    char areasGldPath[48];            // 0x04D0
    // The 16-bit table has eight lines of 48 bytes, 0x0500 to 0x0680; UC2, RAR and JAR are kept
    // apart in decompressLines16Extra.
    ArchiverEntry decompressLines16[ARCHIVER_LINES_16];  // 0x0500: ARC..SQZ, GUS (16-bit)
    ArchiverEntry compressLines16[ARCHIVER_LINES_16];    // 0x0680: ARC..SQZ, "-?-" (16-bit)
    char old102ConfigPath[48];        // 0x0800
    std::uint8_t reserved0830[0x23];
    std::uint8_t old102BoardColumns1[0x1AD];  // 0x0853
    // 26 names of 27 bytes take 702 bytes and end at 0x0CBE. The 9 reserved bytes after them bring
    // the next field to 0x0CC7.
    char groupNames[26][27];          // 0x0A00
    std::uint8_t reserved0CBE[9];
    std::uint8_t old102BoardColumns2[0x339];  // 0x0CC7
    char personalUserNames[8][64];    // 0x1000
    std::uint8_t reserved1200[0x4F0];
    char emailAddress[160];           // 0x16F0
    char smtpServer[80];              // 0x1790
    char tossedAreasList[48];         // 0x17E0
    char sentEchomailPath[48];        // 0x1810
    ArchiverEntry prePostDecompress16[2];    // 0x1840: PRE_PROGRAM, POST_PROGRAM (16-bit)
    ArchiverEntry prePostCompress16[2];      // 0x18A0: PRE_PROGRAM, POST_PROGRAM (16-bit)
    ArchiverEntry decompressLines16Extra[ARCHIVER_LINES_16_EXTRA];  // 0x1900: UC2, RAR, JAR
    std::uint8_t reserved1990[0xF0];
    ArchiverEntry compressLines16Extra[ARCHIVER_LINES_16_EXTRA];    // 0x1A80: UC2, RAR, JAR
    std::uint8_t reserved1B10[0xF0];
    // Each entry is 64 bytes, so 32 of them fill 0x1C00 to 0x2400. writeBackConfig stores the
    // whole table from memory, so changes a run makes here reach the file.
    UplinkRecord uplinks[MAX_UPLINKS];       // 0x1C00
    std::uint8_t reserved2400[0x800];
    ArchiverEntry decompressLines[ARCHIVER_LINES];  // 0x2C00: ARC..SQZ, UC2, RAR, GUS, JAR
    std::uint8_t reserved2E10[0xF0];
    ArchiverEntry prePostDecompress[2];      // 0x2F00: PRE_PROGRAM, POST_PROGRAM
    ArchiverEntry compressLines[ARCHIVER_LINES];    // 0x2F60: ARC..SQZ, UC2, RAR, "-?-", JAR
    std::uint8_t reserved3170[0xF0];
    ArchiverEntry prePostCompress[2];        // 0x3260: PRE_PROGRAM, POST_PROGRAM
    // Stored by column, not by AKA: all 32 comments come first, then all 32 QWK names, and so on.
    // The comments are 51 bytes each, so AKA 2's is at 0x32C0 + 2 * 51 = 0x3326.
    NetmailBoardSettings netmailBoardSettings;  // 0x32C0: columns of 32 AKAs
    std::uint8_t reserved4300[0x200];
    // getNetmailBoardForAka searches from the last AKA down, so when two AKAs have the same
    // address the higher index decides. A 0 found there is returned as -1, whereas isNetmailBoard
    // answers 1 for board 0.
    std::uint16_t netmailBoards[MAX_AKAS];   // 0x4500: Hudson board per AKA, 0 = none
    std::uint8_t reserved4540[0x40];
    // A zero zone in entry 0 is the first problem configProblems reports, and it stops the start.
    AkaEntry akas[MAX_AKAS];                 // 0x4580: AKA 0 is the main address
    std::uint8_t reserved46C0[0x140];
};

#pragma pack(pop)

// These checks turn a shifted field into a compile error instead of settings read from the wrong
// bytes. A changed field needs its offset comment and its check kept in step.
static_assert(sizeof(ConfigRecord) == CONFIG_RECORD_SIZE);
static_assert(offsetof(ConfigRecord, revision) == 0x0001);
static_assert(offsetof(ConfigRecord, runSerialFloor) == 0x0024);
static_assert(offsetof(ConfigRecord, internetOptions) == 0x0028);
static_assert(offsetof(ConfigRecord, maxExports) == 0x002A);
static_assert(offsetof(ConfigRecord, areaMgrOptions) == 0x002C);
static_assert(offsetof(ConfigRecord, old102AkaTable) == 0x002E);
static_assert(offsetof(ConfigRecord, generalOptions) == 0x00EE);
static_assert(offsetof(ConfigRecord, msgBaseOptions) == 0x00F0);
static_assert(offsetof(ConfigRecord, mailOptions) == 0x00F2);
static_assert(offsetof(ConfigRecord, maxPktSizeKb) == 0x00F4);
static_assert(offsetof(ConfigRecord, dupRecords) == 0x00F6);
static_assert(offsetof(ConfigRecord, mailerType) == 0x00F8);
static_assert(offsetof(ConfigRecord, bbsProgram) == 0x00FA);
static_assert(offsetof(ConfigRecord, maxBundleSizeKb) == 0x00FC);
static_assert(offsetof(ConfigRecord, extraHandles) == 0x00FE);
static_assert(offsetof(ConfigRecord, autoRenumber) == 0x0100);
static_assert(offsetof(ConfigRecord, maxNetMsgs) == 0x0106);
static_assert(offsetof(ConfigRecord, logMask) == 0x0108);
static_assert(offsetof(ConfigRecord, logStyle) == 0x010A);
static_assert(offsetof(ConfigRecord, activeTimeOut) == 0x010C);
static_assert(offsetof(ConfigRecord, maxMessageSizeKb) == 0x010E);
static_assert(offsetof(ConfigRecord, defaultRescanSize) == 0x0110);
static_assert(offsetof(ConfigRecord, colorSet) == 0x0150);
static_assert(offsetof(ConfigRecord, sysopName) == 0x0152);
static_assert(offsetof(ConfigRecord, defaultCompression) == 0x0176);
static_assert(offsetof(ConfigRecord, tearLineType) == 0x0190);
static_assert(offsetof(ConfigRecord, customTearLine) == 0x0191);
static_assert(offsetof(ConfigRecord, tossSummaryFile) == 0x01AA);
static_assert(offsetof(ConfigRecord, recoveryBoard) == 0x01DA);
static_assert(offsetof(ConfigRecord, badBoard) == 0x01DC);
static_assert(offsetof(ConfigRecord, dupBoard) == 0x01DE);
static_assert(offsetof(ConfigRecord, topic1) == 0x01E0);
static_assert(offsetof(ConfigRecord, topic2) == 0x01F0);
static_assert(offsetof(ConfigRecord, messageBasePath) == 0x0200);
static_assert(offsetof(ConfigRecord, netmailPath) == 0x0230);
static_assert(offsetof(ConfigRecord, sentNetmailPath) == 0x0260);
static_assert(offsetof(ConfigRecord, receivedNetmailPath) == 0x0290);
static_assert(offsetof(ConfigRecord, inboundPath) == 0x02C0);
static_assert(offsetof(ConfigRecord, outboundPath) == 0x02F0);
static_assert(offsetof(ConfigRecord, localPktPath) == 0x0320);
static_assert(offsetof(ConfigRecord, logFileName) == 0x0350);
static_assert(offsetof(ConfigRecord, semaphorePath) == 0x03B0);
static_assert(offsetof(ConfigRecord, personalMailPath) == 0x03E0);
static_assert(offsetof(ConfigRecord, areaMgrLogName) == 0x0410);
static_assert(offsetof(ConfigRecord, bbsAreaFilePath) == 0x0440);
static_assert(offsetof(ConfigRecord, folderFilePath) == 0x0470);
static_assert(offsetof(ConfigRecord, areasBbsPath) == 0x04A0);
static_assert(offsetof(ConfigRecord, areasGldPath) == 0x04D0);
static_assert(offsetof(ConfigRecord, decompressLines16) == 0x0500);
// Checks the index constant as well as the table: 0x0500 + 48 * 7 = 0x0650, the last of the eight
// lines.
static_assert(offsetof(ConfigRecord, decompressLines16) + 48 * LINE16_GENERAL_UNPACKER == 0x0650);
static_assert(offsetof(ConfigRecord, compressLines16) == 0x0680);
static_assert(offsetof(ConfigRecord, compressLines16) + 48 * LINE16_CUSTOM == 0x07D0);
static_assert(offsetof(ConfigRecord, old102ConfigPath) == 0x0800);
static_assert(offsetof(ConfigRecord, old102BoardColumns1) == 0x0853);
static_assert(offsetof(ConfigRecord, groupNames) == 0x0A00);
static_assert(offsetof(ConfigRecord, groupNames) + 12 * 27 == 0x0B44);
static_assert(offsetof(ConfigRecord, old102BoardColumns2) == 0x0CC7);
static_assert(offsetof(ConfigRecord, personalUserNames) == 0x1000);
static_assert(offsetof(ConfigRecord, personalUserNames) + 7 * 64 == 0x11C0);
static_assert(offsetof(ConfigRecord, emailAddress) == 0x16F0);
static_assert(offsetof(ConfigRecord, smtpServer) == 0x1790);
static_assert(offsetof(ConfigRecord, tossedAreasList) == 0x17E0);
static_assert(offsetof(ConfigRecord, sentEchomailPath) == 0x1810);
static_assert(offsetof(ConfigRecord, prePostDecompress16) == 0x1840);
static_assert(offsetof(ConfigRecord, prePostCompress16) == 0x18A0);
static_assert(offsetof(ConfigRecord, decompressLines16Extra) == 0x1900);
static_assert(offsetof(ConfigRecord, compressLines16Extra) == 0x1A80);
static_assert(offsetof(ConfigRecord, uplinks) == 0x1C00);
static_assert(offsetof(ConfigRecord, decompressLines) == 0x2C00);
static_assert(offsetof(ConfigRecord, decompressLines) + 48 * LINE_UC2 == 0x2D50);
static_assert(offsetof(ConfigRecord, decompressLines) + 48 * LINE_RAR == 0x2D80);
static_assert(offsetof(ConfigRecord, decompressLines) + 48 * LINE_GENERAL_UNPACKER == 0x2DB0);
static_assert(offsetof(ConfigRecord, decompressLines) + 48 * LINE_JAR == 0x2DE0);
static_assert(offsetof(ConfigRecord, prePostDecompress) == 0x2F00);
static_assert(offsetof(ConfigRecord, compressLines) == 0x2F60);
static_assert(offsetof(ConfigRecord, compressLines) + 48 * LINE_UC2 == 0x30B0);
static_assert(offsetof(ConfigRecord, compressLines) + 48 * LINE_RAR == 0x30E0);
static_assert(offsetof(ConfigRecord, compressLines) + 48 * LINE_CUSTOM == 0x3110);
static_assert(offsetof(ConfigRecord, compressLines) + 48 * LINE_JAR == 0x3140);
static_assert(offsetof(ConfigRecord, prePostCompress) == 0x3260);
static_assert(offsetof(ConfigRecord, netmailBoardSettings) == 0x32C0);
// A column sits inside a nested struct, so its place in the file is the sum of two offsets. The
// distance between neighbours gives the element size: options to status is 0x40, two bytes per
// AKA, and status to daysOld is 0x20, one byte.
#define ZARVO_COLUMN_AT(column, offset) \
    static_assert(offsetof(ConfigRecord, netmailBoardSettings) + offsetof(NetmailBoardSettings, column) == offset)
ZARVO_COLUMN_AT(comment, 0x32C0);
ZARVO_COLUMN_AT(qwkName, 0x3920);
ZARVO_COLUMN_AT(options, 0x3AC0);
ZARVO_COLUMN_AT(status, 0x3B00);
ZARVO_COLUMN_AT(daysOld, 0x3B20);
ZARVO_COLUMN_AT(maxMessages, 0x3B60);
ZARVO_COLUMN_AT(templateGrouping, 0x3BA0);
ZARVO_COLUMN_AT(attributes, 0x3BC0);
ZARVO_COLUMN_AT(allGroups, 0x3BE0);
ZARVO_COLUMN_AT(superBbsFlags, 0x3C00);
ZARVO_COLUMN_AT(aliases, 0x3C40);
ZARVO_COLUMN_AT(bbsGroup, 0x3C60);
ZARVO_COLUMN_AT(altGroups, 0x3CA0);
ZARVO_COLUMN_AT(minimumAge, 0x3D60);
ZARVO_COLUMN_AT(daysReceived, 0x3DA0);
ZARVO_COLUMN_AT(replyStatus, 0x3DE0);
ZARVO_COLUMN_AT(readSecurity, 0x3E00);
ZARVO_COLUMN_AT(readFlags, 0x3E40);
ZARVO_COLUMN_AT(writeSecurity, 0x3F40);
ZARVO_COLUMN_AT(writeFlags, 0x3F80);
ZARVO_COLUMN_AT(sysopSecurity, 0x4080);
ZARVO_COLUMN_AT(sysopFlags, 0x40C0);
ZARVO_COLUMN_AT(templateSecurity, 0x41C0);
ZARVO_COLUMN_AT(templateFlags, 0x4200);
#undef ZARVO_COLUMN_AT
static_assert(offsetof(ConfigRecord, netmailBoards) == 0x4500);
static_assert(offsetof(ConfigRecord, netmailBoards) + 31 * 2 == 0x453E);
static_assert(offsetof(ConfigRecord, akas) == 0x4580);
// The last entry is checked as well as the first, which catches a wrong element size: 31 * 10 =
// 310 = 0x136, and 0x4580 + 0x136 = 0x46B6.
static_assert(offsetof(ConfigRecord, akas) + 31 * sizeof(AkaEntry) == 0x46B6);
static_assert(offsetof(ConfigRecord, reserved46C0) == 0x46C0);

// The range of ZARVO.CFG that the mail processor writes back after a run.
constexpr std::size_t CONFIG_UPLINKS_OFFSET = offsetof(ConfigRecord, uplinks);
// Only this table and the serial floor are written after a run. The clamped limits and upper-cased
// topics in memory therefore never replace what the SysOp stored.
constexpr std::size_t CONFIG_UPLINKS_SIZE = sizeof(ConfigRecord::uplinks);
// Used for two writes: reserveSerials stores a raised floor here and syncs it while the run is
// going, and writeBackConfig stores the final one at the end.
constexpr std::size_t CONFIG_SERIAL_FLOOR_OFFSET = offsetof(ConfigRecord, runSerialFloor);

// Fills a record as the configuration program creates a new one.
void initNewConfigRecord(ConfigRecord& record);
