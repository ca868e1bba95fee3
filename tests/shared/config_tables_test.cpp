/*
 * Checks the tables of the configuration record against literal byte offsets, and its conversion
 * from and to the 1.02 layout. Tests write through typed members and read raw bytes, or the
 * reverse, so a shifted member cannot hide behind code that shares the mistake. The offset tables
 * of archiver lines and netmail-board columns drive the checks for new records as well as both
 * directions of the conversion. A 1.02 record is built in place in a zeroed record, converted, and
 * either compared column by column or turned back into an image.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shared/config_record.h"
#include "shared/config_tables.h"
#include "shared/text_field.h"

namespace {

// The record as the bytes of ZARVO.CFG. Records are 18 KB: tests keep them
// on the heap.
std::unique_ptr<ConfigRecord> zeroRecord() { return std::make_unique<ConfigRecord>(); }

// Gives access to the record in place: a write through this pointer changes the record itself, and
// the pointer is valid only as long as the record lives.
std::uint8_t* bytesOf(ConfigRecord& record) { return reinterpret_cast<std::uint8_t*>(&record); }

// Assembles the number from single bytes, low byte first, so odd offsets such as 0x0853 need no
// alignment and the result does not depend on the machine's byte order.
std::uint16_t u16At(const std::uint8_t* bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

void putU16(std::uint8_t* bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Stops at the first NUL or at the width, so a field filled to its last byte is not read past its
// end.
std::string textAt(const std::uint8_t* bytes, std::size_t offset, std::size_t width) {
    const char* text = reinterpret_cast<const char*>(bytes + offset);
    return std::string(text, strnlen(text, width));
}

bool allZero(const std::uint8_t* bytes, std::size_t offset, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (bytes[offset + i] != 0) return false;
    return true;
}

// Uses the last entry, 31, of the 32-entry tables, because an error in entry size or table start
// is largest there. For the comments that is 0x32C0 + 31 * 51 = 0x38ED.
TEST(ConfigTables, EntriesLieAtTheirOffsets) {
    auto record = zeroRecord();
    const std::uint8_t* bytes = bytesOf(*record);
    record->akas[31].address.zone = 0x1234;
    record->akas[31].fakenet = 0x5678;
    record->netmailBoards[31] = 0x00C8;
    setFieldText(record->netmailBoardSettings.comment[31], "Last");
    record->netmailBoardSettings.readFlags[31].notFlags[3] = 0xAB;
    record->netmailBoardSettings.altGroups[31][2] = 0x2468;
    record->netmailBoardSettings.templateFlags[31].flags[0] = 0xCD;
    record->uplinks[31].address.net = 0x4321;
    setFieldText(record->uplinks[31].areasFileName, "UPLINK.LST");
    record->uplinks[31].authorizedGroups = 0x03020100;
    record->uplinks[31].originAka = 20;
    record->uplinks[31].options = UPLINK_ADD_PLUS | UPLINK_UNCONDITIONAL;
    EXPECT_EQ(u16At(bytes, 0x46B6), 0x1234);
    EXPECT_EQ(u16At(bytes, 0x46B6 + 8), 0x5678);
    EXPECT_EQ(u16At(bytes, 0x453E), 0x00C8);
    EXPECT_EQ(textAt(bytes, 0x32C0 + 31 * 51, 51), "Last");  // 0x38ED
    // One AKA has 8 bytes of flags: four set flags and then four not-flags, so notFlags[3] is byte
    // 7.
    EXPECT_EQ(bytes[0x3E40 + 31 * 8 + 7], 0xAB);              // 0x3F38 + 7
    EXPECT_EQ(u16At(bytes, 0x3CA0 + 31 * 6 + 4), 0x2468);
    EXPECT_EQ(bytes[0x4200 + 31 * 8], 0xCD);
    const std::size_t uplink = 0x1C00 + 31 * 64;
    EXPECT_EQ(u16At(bytes, uplink + 2), 0x4321);
    EXPECT_EQ(textAt(bytes, uplink + 34, 13), "UPLINK.LST");
    // The group set is little-endian: its lowest byte comes first, at 48, and its highest at 51.
    EXPECT_EQ(bytes[uplink + 48], 0x00);
    EXPECT_EQ(bytes[uplink + 51], 0x03);
    EXPECT_EQ(bytes[uplink + 52], 20);
    EXPECT_EQ(bytes[uplink + 53], 0x11);
    EXPECT_EQ(CONFIG_UPLINKS_OFFSET, 0x1C00u);
    EXPECT_EQ(CONFIG_UPLINKS_SIZE, 0x800u);
}

// Labels each archiver line with its own offset and checks which label every method returns. The
// order of the methods is not the order of the lines: the tenth line of the compression block,
// 0x3110, belongs to the custom method, while the tenth line of the decompression block, 0x2DB0,
// belongs to none. An unknown method such as 11 gives an empty command.
TEST(ConfigTables, MethodsRunTheirOwnLines) {
    struct Case {
        std::uint8_t method;
        std::size_t compressLine;    // 0 = none
        std::size_t decompressLine;  // 0 = none
    };
    const Case cases[] = {
        {ARCHIVE_ARC, 0x2F60, 0x2C00}, {ARCHIVE_ZIP, 0x2F90, 0x2C30}, {ARCHIVE_LZH, 0x2FC0, 0x2C60},
        {ARCHIVE_PAK, 0x2FF0, 0x2C90}, {ARCHIVE_ZOO, 0x3020, 0x2CC0}, {ARCHIVE_ARJ, 0x3050, 0x2CF0},
        {ARCHIVE_SQZ, 0x3080, 0x2D20}, {ARCHIVE_CUSTOM, 0x3110, 0},   {ARCHIVE_UC2, 0x30B0, 0x2D50},
        {ARCHIVE_RAR, 0x30E0, 0x2D80}, {ARCHIVE_JAR, 0x3140, 0x2DE0}, {11, 0, 0},
        {ARCHIVE_NONE, 0, 0},
    };
    auto record = zeroRecord();
    std::uint8_t* bytes = bytesOf(*record);
    // Every line of both blocks names its own offset, GUS included.
    for (std::size_t line = 0; line < 11; ++line) {
        for (std::size_t block : {0x2C00, 0x2F60}) {
            const std::string name = std::to_string(block + line * 48);
            std::memcpy(bytes + block + line * 48, name.c_str(), name.size() + 1);
        }
    }
    for (const Case& c : cases) {
        const std::string compress = c.compressLine ? std::to_string(c.compressLine) : "";
        const std::string decompress = c.decompressLine ? std::to_string(c.decompressLine) : "";
        EXPECT_EQ(compressionCommand(*record, c.method), compress) << int(c.method);
        EXPECT_EQ(decompressionCommand(*record, c.method), decompress) << int(c.method);
    }
}

TEST(ConfigTables, CommandLineWithoutNulEndsAtItsField) {
    auto record = zeroRecord();
    std::memset(record->compressLines[0].command, 'A', sizeof record->compressLines[0].command);
    // The memory size follows directly after the 46 command bytes, and 0x4242 is two letters B, so
    // a read past the field would show them at the end of the command.
    record->compressLines[0].memoryKb = 0x4242;
    EXPECT_EQ(compressionCommand(*record, ARCHIVE_ARC), std::string(46, 'A'));
}

// The default lines of a new record at the offsets of both blocks:
// 32-bit compression and decompression, 16-bit compression and decompression.
struct DefaultLine {
    // Each line takes 48 bytes, a 46-byte command and a 16-bit memory size. The 16-bit blocks are
    // not contiguous: their last three lines lie near 0x1900 and 0x1A80, so these offsets cannot
    // be computed from the first one.
    std::size_t compress32, decompress32, compress16, decompress16;
    const char* compress;
    const char* decompress;
};
const DefaultLine DEFAULT_LINES[] = {
    {0x2F60, 0x2C00, 0x0680, 0x0500, "arc a %a %f", "arc ew %a"},
    {0x2F90, 0x2C30, 0x06B0, 0x0530, "zip -j -q %a %f", "unzip -o -j -qq %a -d %f"},
    {0x2FC0, 0x2C60, 0x06E0, 0x0560, "", "lha eqw=%f %a"},
    {0x2FF0, 0x2C90, 0x0710, 0x0590, "", ""},
    {0x3020, 0x2CC0, 0x0740, 0x05C0, "", ""},
    {0x3050, 0x2CF0, 0x0770, 0x05F0, "arj a -e -y %a %f", "arj e -y %a %f/"},
    {0x3080, 0x2D20, 0x07A0, 0x0620, "", ""},
    {0x30B0, 0x2D50, 0x1A80, 0x1900, "", ""},
    {0x30E0, 0x2D80, 0x1AB0, 0x1930, "", "unrar-free -x %a %f/"},
    {0x3140, 0x2DE0, 0x1AE0, 0x1960, "", ""},
};
// GUS, "-?-", "Pre" and "Post" of both blocks.
const std::size_t EMPTY_LINES[] = {0x2DB0, 0x3110, 0x2F00, 0x2F30, 0x3260, 0x3290,
                                   0x0650, 0x07D0, 0x1840, 0x1870, 0x18A0, 0x18D0};

TEST(ConfigTables, NewRecordHasTheDefaultArchiverLines) {
    auto record = zeroRecord();
    // Fills the record with nonzero bytes first. Whatever the initialisation does not set or clear
    // itself shows up as 0x5A instead of passing as an accidental zero.
    std::memset(bytesOf(*record), 0x5A, sizeof(ConfigRecord));
    initNewConfigRecord(*record);
    const std::uint8_t* bytes = bytesOf(*record);
    for (const DefaultLine& line : DEFAULT_LINES) {
        for (std::size_t offset : {line.compress32, line.compress16}) {
            EXPECT_EQ(textAt(bytes, offset, 46), line.compress) << std::hex << offset;
            EXPECT_EQ(u16At(bytes, offset + 46), 0) << std::hex << offset;
        }
        for (std::size_t offset : {line.decompress32, line.decompress16}) {
            EXPECT_EQ(textAt(bytes, offset, 46), line.decompress) << std::hex << offset;
            EXPECT_EQ(u16At(bytes, offset + 46), 0) << std::hex << offset;
        }
    }
    for (std::size_t offset : EMPTY_LINES) EXPECT_TRUE(allZero(bytes, offset, 48)) << std::hex << offset;
    EXPECT_EQ(decompressionCommand(*record, ARCHIVE_RAR), "unrar-free -x %a %f/");
    EXPECT_EQ(bytes[1], CONFIG_REVISION);
    EXPECT_EQ(record->generalOptions, 0x001D | GEN_LONG_FILE_NAMES);
}

// The netmail-board columns of the 1.02 layout with the current columns they
// belong to: offset and size of one entry in each.
struct ColumnPair {
    // The old layout holds 11 AKAs and the current one 32. Where the sizes differ, 4 against 8 for
    // the flags, the old entry fills the first bytes and the rest, the not-flags, has no old
    // counterpart.
    const char* name;
    std::size_t oldOffset, oldSize, offset, size;
};
// The position in this table is also the column number passed to pattern(), so inserting or moving
// a row changes the numbers used in the typed checks further down.
const ColumnPair BOARD_COLUMNS[] = {
    {"options", 0x0853, 2, 0x3AC0, 2},
    {"template grouping", 0x0869, 1, 0x3BA0, 1},
    {"template security", 0x0874, 2, 0x41C0, 2},
    {"template flags", 0x088A, 4, 0x4200, 8},
    {"all groups", 0x08B6, 1, 0x3BE0, 1},
    {"aliases", 0x08C1, 1, 0x3C40, 1},
    {"BBS group", 0x08CC, 2, 0x3C60, 2},
    {"alternative groups", 0x08E2, 6, 0x3CA0, 6},
    {"QWK name", 0x0924, 13, 0x3920, 13},
    {"minimum age", 0x09B3, 2, 0x3D60, 2},
    {"days received", 0x09C9, 2, 0x3DA0, 2},
    {"reply status", 0x09DF, 1, 0x3DE0, 1},
    {"SuperBBS flags", 0x09EA, 2, 0x3C00, 2},
    {"status", 0x0CC7, 1, 0x3B00, 1},
    {"attributes", 0x0CD2, 1, 0x3BC0, 1},
    {"read security", 0x0CDD, 2, 0x3E00, 2},
    {"read flags", 0x0CF3, 4, 0x3E40, 8},
    {"write security", 0x0D1F, 2, 0x3F40, 2},
    {"write flags", 0x0D35, 4, 0x3F80, 8},
    {"SysOp security", 0x0D61, 2, 0x4080, 2},
    {"SysOp flags", 0x0D77, 4, 0x40C0, 8},
    {"days old", 0x0DA3, 2, 0x3B20, 2},
    {"maximum messages", 0x0DB9, 2, 0x3B60, 2},
    {"comment", 0x0DCF, 51, 0x32C0, 51},
};

// A byte that tells column, AKA and position apart.
std::uint8_t pattern(std::size_t column, int aka, std::size_t i) {
    // Example: column 6, AKA 5 gives 64 + 42 + 15 + 1 = 122 for its first byte and 123 for its
    // second, so the BBS group of that AKA reads 0x7B7A.
    return static_cast<std::uint8_t>(0x40 + column * 7 + aka * 3 + i + 1);
}

// A record as the configuration program reads a 1.02 file: its bytes, the
// rest of the record 0.
std::unique_ptr<ConfigRecord> old102Record() {
    auto record = zeroRecord();
    std::uint8_t* bytes = bytesOf(*record);
    for (std::size_t c = 0; c < std::size(BOARD_COLUMNS); ++c)
        for (int aka = 0; aka < 11; ++aka)
            for (std::size_t i = 0; i < BOARD_COLUMNS[c].oldSize; ++i)
                bytes[BOARD_COLUMNS[c].oldOffset + aka * BOARD_COLUMNS[c].oldSize + i] = pattern(c, aka, i);
    // Replaces the start of the pattern in one comment by readable text; the 17 bytes include the
    // NUL that separates it from the pattern behind it.
    std::memcpy(bytes + 0x0DCF + 5 * 51, "Netmail of AKA 5", 17);
    // The 16 old AKA entries of 10 bytes run from 0x002E to 0x00CE, where the 11 netmail boards
    // begin. The point at offset 6 stays 0.
    for (int aka = 0; aka < 16; ++aka) {
        putU16(bytes, 0x002E + aka * 10, static_cast<std::uint16_t>(aka + 1));          // zone
        putU16(bytes, 0x002E + aka * 10 + 2, 280);                                       // net
        putU16(bytes, 0x002E + aka * 10 + 4, static_cast<std::uint16_t>(aka));          // node
        putU16(bytes, 0x002E + aka * 10 + 8, static_cast<std::uint16_t>(27000 + aka));  // fakenet
    }
    for (int aka = 0; aka < 11; ++aka) putU16(bytes, 0x00CE + aka * 2, static_cast<std::uint16_t>(100 + aka));
    for (const DefaultLine& line : DEFAULT_LINES) {
        std::memcpy(bytes + line.compress16, line.compress, strlen(line.compress));
        std::memcpy(bytes + line.decompress16, line.decompress, strlen(line.decompress));
        // A nonzero memory size in the 16-bit lines lets the conversion test see that the new
        // 32-bit lines do not take it over.
        putU16(bytes, line.compress16 + 46, 512);
    }
    // Text in lines that are not to be carried over into the 32-bit blocks: GUS, the custom line
    // and "Pre". The conversion test expects their 32-bit counterparts to be empty.
    std::memcpy(bytes + 0x0650, "GUS.Exe x", 9);
    std::memcpy(bytes + 0x07D0, "Mine.Exe a", 10);
    std::memcpy(bytes + 0x1840, "Before.Exe", 10);
    std::memcpy(bytes + 0x0800, "old meaning", 11);
    std::memcpy(bytes + 0x0A00, "Group A", 7);
    bytes[0x1C00 + 3 * 64 + 52] = 7;  // uplink 3 sends from AKA 7
    return record;
}

TEST(Old102Layout, ConversionKeepsEachSettingWithItsAka) {
    auto record = old102Record();
    // The conversion works in place and clears the old columns, so the expected values have to
    // come from a copy taken before it.
    const auto old = std::make_unique<ConfigRecord>(*record);
    const std::uint8_t* oldBytes = bytesOf(*old);
    convertOld102Config(*record);
    const std::uint8_t* bytes = bytesOf(*record);
    for (const ColumnPair& column : BOARD_COLUMNS) {
        for (int aka = 0; aka < 32; ++aka) {
            for (std::size_t i = 0; i < column.size; ++i) {
                // AKAs 0 to 10 keep their old bytes. The other 21 AKAs, and the second half of the
                // widened flag entries, must be 0.
                const std::uint8_t expected =
                    aka < 11 && i < column.oldSize ? oldBytes[column.oldOffset + aka * column.oldSize + i] : 0;
                ASSERT_EQ(bytes[column.offset + aka * column.size + i], expected)
                    << column.name << " of AKA " << aka << " byte " << i;
            }
        }
        // The old place has to be emptied after the move, or its bytes would be taken for whatever
        // the current layout keeps there.
        EXPECT_TRUE(allZero(bytes, column.oldOffset, column.oldSize * 11)) << column.name;
    }
    // The same through the typed columns, for two AKAs.
    const NetmailBoardSettings& settings = record->netmailBoardSettings;
    EXPECT_EQ(fieldText(settings.comment[5]), "Netmail of AKA 5");
    EXPECT_EQ(settings.bbsGroup[5], pattern(6, 5, 0) | pattern(6, 5, 1) << 8);
    EXPECT_EQ(settings.bbsGroup[1], pattern(6, 1, 0) | pattern(6, 1, 1) << 8);
    EXPECT_EQ(settings.readFlags[5].flags[3], pattern(16, 5, 3));
    EXPECT_EQ(settings.readFlags[5].notFlags[0], 0);
    EXPECT_EQ(settings.sysopFlags[1].flags[0], pattern(20, 1, 0));
    EXPECT_EQ(settings.templateFlags[5].flags[2], pattern(3, 5, 2));
    EXPECT_EQ(settings.altGroups[5][2], pattern(7, 5, 4) | pattern(7, 5, 5) << 8);

    for (int aka = 0; aka < 32; ++aka) {
        const AkaEntry expected = aka < 16 ? AkaEntry{NodeAddress{std::uint16_t(aka + 1), 280, std::uint16_t(aka), 0},
                                                      std::uint16_t(27000 + aka)}
                                           : AkaEntry{};
        EXPECT_EQ(record->akas[aka].address, expected.address) << aka;
        EXPECT_EQ(record->akas[aka].fakenet, expected.fakenet) << aka;
        EXPECT_EQ(record->netmailBoards[aka], aka < 11 ? 100 + aka : 0) << aka;
    }
    // 0xB6 is 182: the 160 bytes of the 16 old AKAs plus the 22 bytes of the 11 old netmail
    // boards.
    EXPECT_TRUE(allZero(bytes, 0x002E, 0xB6));
    EXPECT_TRUE(allZero(bytes, 0x0800, 48));

    for (const DefaultLine& line : DEFAULT_LINES) {
        EXPECT_EQ(textAt(bytes, line.compress32, 46), line.compress);
        EXPECT_EQ(textAt(bytes, line.decompress32, 46), line.decompress);
        EXPECT_EQ(u16At(bytes, line.compress32 + 46), 0);  // the memory is not copied
        // The 16-bit lines are copied, not moved, so they must still be there.
        EXPECT_EQ(textAt(bytes, line.compress16, 46), line.compress);
    }
    for (std::size_t offset : {0x2DB0, 0x3110, 0x2F00, 0x2F30, 0x3260, 0x3290})
        EXPECT_TRUE(allZero(bytes, offset, 48)) << std::hex << offset;
    EXPECT_EQ(textAt(bytes, 0x0650, 46), "GUS.Exe x");
    EXPECT_EQ(textAt(bytes, 0x0A00, 27), "Group A");
    EXPECT_EQ(record->uplinks[3].originAka, 7);
}

TEST(Old102Layout, CopyPutsEachSettingBackWithItsAka) {
    auto record = old102Record();
    const auto old = std::make_unique<ConfigRecord>(*record);
    convertOld102Config(*record);
    // Has no counterpart in the 1.02 columns. The image is still expected to match the original
    // old bytes, so this value must not leak into them.
    record->netmailBoardSettings.readFlags[5].notFlags[0] = 0x77;  // the old layout has no room for it
    // AKA 16 and netmail board 11 are the first ones without a slot in the old layout, which ends
    // at AKA 15 and board 10. They have to be left out.
    record->akas[16].address = NodeAddress{2, 280, 16, 0};
    record->netmailBoards[11] = 150;
    setFieldText(record->netmailBoardSettings.comment[11], "AKA 11");
    // The old layout knows AKAs 0 to 15. Uplink 0 tests the highest number that is kept; uplinks 1
    // and 2, with 16 and 20, must fall back to 0 because those AKAs are missing from the copy.
    record->uplinks[0].originAka = 15;
    record->uplinks[1].originAka = 16;
    record->uplinks[2].originAka = 20;
    record->uplinks[31].originAka = 31;
    const auto before = std::make_unique<ConfigRecord>(*record);

    const Old102ConfigImage image = makeOld102ConfigCopy(*record);
    // The copy is made for another reader while the record stays in use, so building it must not
    // alter a single byte of the source.
    EXPECT_EQ(std::memcmp(bytesOf(*record), bytesOf(*before), sizeof(ConfigRecord)), 0);  // untouched
    for (const ColumnPair& column : BOARD_COLUMNS) {
        for (int aka = 0; aka < 11; ++aka)
            for (std::size_t i = 0; i < column.oldSize; ++i) {
                const std::size_t at = column.oldOffset + aka * column.oldSize + i;
                // Compared with the bytes from before the conversion: moving the columns there and
                // back has to restore each one at its old offset.
                ASSERT_EQ(image[at], bytesOf(*old)[at]) << column.name << " of AKA " << aka << " byte " << i;
            }
    }
    EXPECT_EQ(textAt(image.data(), 0x0DCF + 5 * 51, 51), "Netmail of AKA 5");
    EXPECT_EQ(u16At(image.data(), 0x002E + 15 * 10), 16);  // AKA 15's zone
    EXPECT_EQ(u16At(image.data(), 0x00CE + 10 * 2), 110);  // AKA 10's board
    EXPECT_EQ(image[0x1C00 + 0 * 64 + 52], 15);
    EXPECT_EQ(image[0x1C00 + 1 * 64 + 52], 0);
    EXPECT_EQ(image[0x1C00 + 2 * 64 + 52], 0);
    EXPECT_EQ(image[0x1C00 + 3 * 64 + 52], 7);
    EXPECT_EQ(textAt(image.data(), 0x0A00, 27), "Group A");
    EXPECT_EQ(textAt(image.data(), 0x0680, 46), "arc a %a %f");
}

// Fills just what the 1.02 layout can represent: 16 AKAs, 11 netmail boards, flags without
// not-flags, and uplinks that send from AKAs 0 to 15. Anything beyond that would be lost in the
// image and make the final comparison fail.
TEST(Old102Layout, WhatTheOldLayoutHoldsSurvivesTheRoundTrip) {
    auto record = zeroRecord();
    initNewConfigRecord(*record);
    for (int aka = 0; aka < 16; ++aka) {
        record->akas[aka].address = NodeAddress{2, 280, std::uint16_t(aka + 1), std::uint16_t(aka % 3)};
        // Odd AKAs get no fakenet, so both a set and an empty value make the trip.
        record->akas[aka].fakenet = std::uint16_t(aka % 2 ? 0 : 27000 + aka);
    }
    NetmailBoardSettings& settings = record->netmailBoardSettings;
    for (int aka = 0; aka < 11; ++aka) {
        const auto n = static_cast<std::uint8_t>(aka + 1);
        record->netmailBoards[aka] = std::uint16_t(190 + aka);
        setFieldText(settings.comment[aka], "Netmail " + std::to_string(aka));
        setFieldText(settings.qwkName[aka], "NET" + std::to_string(aka));
        settings.options[aka] = std::uint16_t(0x1111 * n);
        settings.status[aka] = n;
        settings.daysOld[aka] = std::uint16_t(10 * n);
        settings.maxMessages[aka] = std::uint16_t(100 * n);
        settings.templateGrouping[aka] = n;
        settings.attributes[aka] = std::uint8_t(2 * n);
        settings.allGroups[aka] = std::uint8_t(aka % 2);
        settings.superBbsFlags[aka] = std::uint16_t(0x0101 * n);
        settings.aliases[aka] = std::uint8_t(3 * n);
        settings.bbsGroup[aka] = std::uint16_t(0x0200 + n);
        // Each of the three groups gets its own value; for AKA 5 they are 0x0306, 0x0316 and
        // 0x0326, so groups that change places are noticed.
        for (int g = 0; g < 3; ++g) settings.altGroups[aka][g] = std::uint16_t(0x0300 + 16 * g + n);
        settings.minimumAge[aka] = std::uint16_t(18 + n);
        settings.daysReceived[aka] = std::uint16_t(5 * n);
        settings.replyStatus[aka] = std::uint8_t(n % 3);
        settings.readSecurity[aka] = std::uint16_t(n * 5);
        settings.writeSecurity[aka] = std::uint16_t(n * 6);
        settings.sysopSecurity[aka] = std::uint16_t(n * 7);
        settings.templateSecurity[aka] = std::uint16_t(n * 8);
        for (int b = 0; b < 4; ++b) {
            settings.readFlags[aka].flags[b] = std::uint8_t(n + b);
            settings.writeFlags[aka].flags[b] = std::uint8_t(n * 2 + b);
            settings.sysopFlags[aka].flags[b] = std::uint8_t(n * 3 + b);
            settings.templateFlags[aka].flags[b] = std::uint8_t(n * 4 + b);
        }
    }
    for (int u = 0; u < 16; ++u) {
        record->uplinks[u].address = NodeAddress{2, 280, std::uint16_t(500 + u), 0};
        setFieldText(record->uplinks[u].areaFixProgram, "AreaFix");
        setFieldText(record->uplinks[u].areaFixPassword, "SECRET" + std::to_string(u));
        record->uplinks[u].originAka = std::uint8_t(u);
    }
    setFieldText(record->sysopName, "Sys Op");

    const Old102ConfigImage image = makeOld102ConfigCopy(*record);
    auto back = zeroRecord();
    // The image goes into a zeroed record, the same state old102Record() builds, because the
    // conversion expects everything outside the old bytes to be 0.
    std::memcpy(bytesOf(*back), image.data(), image.size());
    convertOld102Config(*back);
    // Compares byte by byte instead of with one memcmp, so that a failure names the first offset
    // that differs.
    for (std::size_t offset = 0; offset < sizeof(ConfigRecord); ++offset)
        ASSERT_EQ(bytesOf(*back)[offset], bytesOf(*record)[offset]) << "offset 0x" << std::hex << offset;
}

}  // namespace
