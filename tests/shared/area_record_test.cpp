/*
 * Pins the byte layout of an area record and the results of the functions that edit, repair and
 * convert it. Helpers build a record with a chosen export list, the call under test works on it,
 * and the outcome is read through the typed members or as raw bytes, which ties the logic to the
 * disk offsets. An export list ends at the first zone 0 or at the last slot in use, and the list
 * and repair tests rest on that rule. A converted old record carries no flag mark, so the repair
 * has to follow the conversion to put its flag sets in the current order.
 */
#include "shared/area_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/text_field.h"
#include "support/record_layout.h"

namespace {

#define AREA_FIELD(member, offset, width) FIELD_LAYOUT(AreaRecord, member, offset, width)

TEST(AreaRecordLayout, EveryFieldAtItsOffsetAndWidth) {
    const FieldLayout fields[] = {
        AREA_FIELD(signature, 0, 2),        AREA_FIELD(writeLevel, 2, 2),
        AREA_FIELD(tag, 4, 51),             AREA_FIELD(comment, 55, 51),
        AREA_FIELD(options, 106, 2),        AREA_FIELD(boardCode, 108, 2),
        AREA_FIELD(reserved110, 110, 1),    AREA_FIELD(jamBase, 111, 61),
        AREA_FIELD(hudsonBoard, 172, 2),    AREA_FIELD(origin, 174, 59),
        AREA_FIELD(originAka, 233, 2),      AREA_FIELD(groups, 235, 4),
        AREA_FIELD(oldSeenByAkas, 239, 2),  AREA_FIELD(maxMessages, 241, 2),
        AREA_FIELD(daysOld, 243, 2),        AREA_FIELD(daysReceived, 245, 2),
        AREA_FIELD(readSecurity, 247, 2),   AREA_FIELD(readFlags, 249, 4),
        AREA_FIELD(readNotFlags, 253, 4),   AREA_FIELD(writeSecurity, 257, 2),
        AREA_FIELD(writeFlags, 259, 4),     AREA_FIELD(writeNotFlags, 263, 4),
        AREA_FIELD(sysopSecurity, 267, 2),  AREA_FIELD(sysopFlags, 269, 4),
        AREA_FIELD(sysopNotFlags, 273, 4),  AREA_FIELD(templateSecurity, 277, 2),
        AREA_FIELD(templateFlags, 279, 4),  AREA_FIELD(flagsSwappedMark, 283, 1),
        AREA_FIELD(netReplyArea, 284, 2),   AREA_FIELD(areaType, 286, 1),
        AREA_FIELD(bbsAttributes, 287, 1),  AREA_FIELD(allGroups, 288, 1),
        AREA_FIELD(bbsGroup, 289, 2),       AREA_FIELD(altGroups, 291, 6),
        AREA_FIELD(status, 297, 1),         AREA_FIELD(qwkName, 298, 13),
        AREA_FIELD(minimumAge, 311, 2),     AREA_FIELD(superBbsFlags, 313, 2),
        AREA_FIELD(replyStatus, 315, 1),    AREA_FIELD(templateGrouping, 316, 1),
        AREA_FIELD(aliases, 317, 1),        AREA_FIELD(lastTossed, 318, 4),
        AREA_FIELD(lastScanned, 322, 4),    AREA_FIELD(seenByAkas, 326, 4),
        AREA_FIELD(runFlags, 330, 1),       AREA_FIELD(reserved331, 331, 181),
        AREA_FIELD(exports, 512, 2560),
    };
    // The table runs without gaps: each offset is the previous offset plus its width, up to the
    // exports at 512 + 2560 = 3072 bytes. A new field therefore has to come out of a reserved
    // range, or every later offset moves.
    expectFieldsInOrder(fields, AREA_RECORD_SIZE);
}

TEST(AreaRecordLayout, NumbersAreLittleEndian) {
    AreaRecord record{};
    record.boardCode = 0x1234;
    record.groups = 0x03020100;
    // Slot 1 rather than slot 0, so that the entry size is tested as well: 512 + 10 puts it at
    // byte 522. Net 280 is 0x0118 and needs both of its bytes, stored as 24, 1.
    record.exports[1] = ExportEntry{{2, 280, 5, 7}, EXPORT_LOCKED};
    std::vector<std::uint8_t> bytes = recordBytes(record);
    EXPECT_EQ(bytes[108], 0x34);
    EXPECT_EQ(bytes[109], 0x12);
    EXPECT_EQ(bytesValue(bytes, 235, 4), 0x03020100u);
    const std::vector<std::uint8_t> entry(bytes.begin() + 522, bytes.begin() + 532);
    EXPECT_EQ(entry, (std::vector<std::uint8_t>{2, 0, 24, 1, 5, 0, 7, 0, 4, 0}));
}

// The size is 512 bytes plus 10 for each export slot, with the slot count held between 64 and 256.
// So 100 gives 1512, while 0 and 63 count as 64 and give 1152, and 257 and 65535 count as 256 and
// give 3072.
TEST(AreaRecordSize, OnDiskFollowsMaxExportsWithinItsRange) {
    const std::pair<unsigned, std::size_t> cases[] = {
        {64, 1152}, {100, 1512}, {256, 3072}, {0, 1152}, {63, 1152}, {257, 3072}, {65535, 3072},
    };
    for (auto [maxExports, size] : cases) EXPECT_EQ(areaRecordDiskSize(maxExports), size) << maxExports;
}

// A record whose export list holds these addresses in this order.
AreaRecord withExports(const std::vector<NodeAddress>& addresses) {
    // Starts zeroed, so the slot after the last address has zone 0 and ends the list. The
    // addresses are stored in the order given, unsorted, which lets tests build lists that break
    // the order. More than 256 addresses would run past the array.
    AreaRecord record{};
    for (std::size_t i = 0; i < addresses.size(); ++i) record.exports[i] = ExportEntry{addresses[i], 0};
    return record;
}

// Reads just the slots that exportCount reports, so a comparison with the expected addresses also
// checks where the list ends.
std::vector<NodeAddress> listedAddresses(const AreaRecord& record, unsigned maxExports) {
    std::vector<NodeAddress> addresses;
    for (unsigned i = 0; i < exportCount(record, maxExports); ++i) addresses.push_back(record.exports[i].address);
    return addresses;
}

// n distinct ascending addresses 1:1/1, 1:1/2, ...
std::vector<NodeAddress> ascending(unsigned n) {
    std::vector<NodeAddress> addresses;
    for (unsigned i = 1; i <= n; ++i) addresses.push_back({1, 1, static_cast<std::uint16_t>(i), 0});
    return addresses;
}

TEST(ExportList, InsertKeepsAddressOrderAndRefusesARepeat) {
    AreaRecord record = withExports({{1, 1, 1, 0}, {2, 280, 1, 0}, {2, 280, 10, 0}});
    // Marks the entry just before the insertion point: its flags must stay with 2:280/1, and the
    // new entry at index 2 must start with flags 0 rather than inherit any.
    record.exports[1].flags = EXPORT_READ_ONLY;
    EXPECT_EQ(insertExportNode(record, {2, 280, 5, 0}, 64), 1);
    EXPECT_EQ(listedAddresses(record, 64),
              (std::vector<NodeAddress>{{1, 1, 1, 0}, {2, 280, 1, 0}, {2, 280, 5, 0}, {2, 280, 10, 0}}));
    EXPECT_EQ(valueOf(record.exports[1].flags), EXPORT_READ_ONLY);
    EXPECT_EQ(valueOf(record.exports[2].flags), 0);
    // The same address again returns 0 and leaves the count at 4; the return value tells whether
    // the list changed.
    EXPECT_EQ(insertExportNode(record, {2, 280, 5, 0}, 64), 0);
    EXPECT_EQ(exportCount(record, 64), 4u);
}

// Values with the top bit set would sort first if they were compared as signed numbers. Net 0x8000
// has to come after net 1, and point 0xFFFF after point 1. Zone decides before the other parts, so
// 1:65535/65535.65535 still precedes 2:1/1.
TEST(ExportList, ComparesEveryPartUnsigned) {
    AreaRecord record = withExports({{2, 1, 1, 0}});
    EXPECT_EQ(insertExportNode(record, {2, 0x8000, 1, 0}, 64), 1);
    EXPECT_EQ(insertExportNode(record, {2, 1, 1, 0xFFFF}, 64), 1);
    EXPECT_EQ(insertExportNode(record, {2, 1, 1, 1}, 64), 1);
    EXPECT_EQ(insertExportNode(record, {1, 0xFFFF, 0xFFFF, 0xFFFF}, 64), 1);
    EXPECT_EQ(listedAddresses(record, 64),
              (std::vector<NodeAddress>{{1, 0xFFFF, 0xFFFF, 0xFFFF}, {2, 1, 1, 0}, {2, 1, 1, 1},
                                        {2, 1, 1, 0xFFFF}, {2, 0x8000, 1, 0}}));
}

TEST(ExportList, AFullListTakesNoMoreAndReadersStopAtMaxExports) {
    AreaRecord record = withExports(ascending(64));
    // A nonzero zone here means that the slot limit alone keeps readers out, not an end mark.
    record.exports[64] = ExportEntry{{1, 1, 500, 0}, 0};  // beyond the slots in use
    EXPECT_EQ(exportCount(record, 64), 64u);
    EXPECT_EQ(findExport(record, {1, 1, 500, 0}, 64), -1);
    EXPECT_EQ(insertExportNode(record, {1, 1, 100, 0}, 64), 0);
    EXPECT_EQ(listedAddresses(record, 64), ascending(64));

    // The same 64 addresses with one more slot in use: 1:1/100 sorts after 1:1/64 and takes the
    // 65th slot, so the refusal above came from the limit and not from the address.
    AreaRecord wider = withExports(ascending(64));
    EXPECT_EQ(insertExportNode(wider, {1, 1, 100, 0}, 65), 1);
    EXPECT_EQ(exportCount(wider, 65), 65u);
}

// The record has room for 256 entries, so a count of 65535 must act as 256 in counting, inserting
// and deleting, or the loops would leave the array. At the other end a count of 0 acts as 64,
// although 255 entries are still listed.
TEST(ExportList, HostileMaxExportsStaysWithinTheRecord) {
    AreaRecord record = withExports(ascending(256));
    EXPECT_EQ(exportCount(record, 65535), 256u);
    EXPECT_EQ(insertExportNode(record, {1, 1, 1000, 0}, 65535), 0);
    EXPECT_EQ(deleteExportNode(record, {1, 1, 256, 0}, 65535), 1);
    EXPECT_EQ(exportCount(record, 65535), 255u);
    EXPECT_EQ(exportCount(record, 0), 64u);
}

TEST(ExportList, AStaleSlotAfterTheEndNeverJoinsTheList) {
    AreaRecord record = withExports({{1, 1, 1, 0}});
    // Zone 0 ends the list whatever the other parts and the flags hold. Inserting 1:1/2 overwrites
    // this slot, and with it the end mark, so the insert has to write a new end into slot 2;
    // otherwise 9:9/9.9 would become the third entry.
    record.exports[1] = ExportEntry{{0, 5, 5, 5}, EXPORT_LOCKED};  // ends the list
    record.exports[2] = ExportEntry{{9, 9, 9, 9}, 0};              // left over
    EXPECT_EQ(findExport(record, {9, 9, 9, 9}, 64), -1);
    EXPECT_EQ(insertExportNode(record, {1, 1, 2, 0}, 64), 1);
    EXPECT_EQ(listedAddresses(record, 64), (std::vector<NodeAddress>{{1, 1, 1, 0}, {1, 1, 2, 0}}));
}

// In an unsorted list the repeat sits behind the place where it would be inserted: 1:1/1 sorts
// before 2:280/10 but is stored at index 1. The search for a repeat therefore has to cover the
// whole list and not stop at the insertion point.
TEST(ExportList, InsertRefusesAnAddressListedOutOfOrder) {
    AreaRecord record = withExports({{2, 280, 10, 0}, {1, 1, 1, 0}});
    EXPECT_EQ(insertExportNode(record, {1, 1, 1, 0}, 64), 0);
    EXPECT_EQ(exportCount(record, 64), 2u);
}

TEST(ExportList, DeleteMovesTheRestDownWithTheirFlags) {
    AreaRecord record = withExports({{1, 1, 1, 0}, {1, 1, 2, 0}, {1, 1, 3, 0}});
    // The flags belong to 1:1/3, which moves from slot 2 to slot 1 when 1:1/2 goes. The vacated
    // slot 2 must be wholly zero, flags included.
    record.exports[2].flags = EXPORT_WRITE_ONLY;
    // Deleting an address that is not listed returns 0 and moves nothing.
    EXPECT_EQ(deleteExportNode(record, {1, 1, 4, 0}, 64), 0);
    EXPECT_EQ(deleteExportNode(record, {1, 1, 2, 0}, 64), 1);
    EXPECT_EQ(listedAddresses(record, 64), (std::vector<NodeAddress>{{1, 1, 1, 0}, {1, 1, 3, 0}}));
    EXPECT_EQ(valueOf(record.exports[1].flags), EXPORT_WRITE_ONLY);
    EXPECT_EQ(recordBytes(record.exports[2]), recordBytes(ExportEntry{}));
}

// With all 64 slots taken there is no zone 0 to move down, so the delete has to create the end
// itself. Node 64 moves from slot 63 to slot 62, and slot 63 gets zone 0.
TEST(ExportList, DeleteFromAFullListLeavesAnEnd) {
    AreaRecord record = withExports(ascending(64));
    EXPECT_EQ(deleteExportNode(record, {1, 1, 1, 0}, 64), 1);
    EXPECT_EQ(exportCount(record, 64), 63u);
    EXPECT_EQ(record.exports[62].address, (NodeAddress{1, 1, 64, 0}));
    EXPECT_EQ(valueOf(record.exports[63].address.zone), 0);
}

// An entry behind the first zone 0 is out of reach even when its address matches. The last lookup
// differs from slot 0 in the point alone, so all four parts take part in the match.
TEST(ExportList, FindStopsAtTheFirstZoneZero) {
    AreaRecord record = withExports({{1, 1, 1, 0}, {0, 0, 0, 0}, {1, 1, 3, 0}});
    EXPECT_EQ(findExport(record, {1, 1, 1, 0}, 64), 0);
    EXPECT_EQ(findExport(record, {1, 1, 3, 0}, 64), -1);
    EXPECT_EQ(findExport(record, {1, 1, 1, 1}, 64), -1);
}

// The access flags exclude one another, so setting one clears the others, and toggling the one
// that is set leaves none. Bits outside that group, such as 0x0100, must pass through: locked +
// 0x0100 becomes write-only + 0x0100, then 0x0100 alone.
TEST(ExportFlags, ToggleSwitchesOneAccessFlagAndClearsTheOthers) {
    ExportEntry entry{{1, 1, 1, 0}, static_cast<std::uint16_t>(EXPORT_LOCKED | 0x0100)};
    toggleExportFlag(entry, EXPORT_WRITE_ONLY);
    EXPECT_EQ(valueOf(entry.flags), EXPORT_WRITE_ONLY | 0x0100);
    toggleExportFlag(entry, EXPORT_WRITE_ONLY);
    EXPECT_EQ(valueOf(entry.flags), 0x0100);
    toggleExportFlag(entry, EXPORT_READ_ONLY);
    EXPECT_EQ(valueOf(entry.flags), EXPORT_READ_ONLY | 0x0100);
}

// A record that needs none of the repairs.
AreaRecord sound() {
    // Both addresses are in ascending order, the tag ends with a NUL, one valid group is set and
    // the flag mark is present. Each repair test breaks one of these conditions or adds its own
    // damage, so the base has to stay free of repairs.
    AreaRecord record = withExports({{1, 1, 1, 0}, {2, 280, 1, 0}});
    setFieldText(record.tag, "AREA");
    record.groups = 0x4;
    record.flagsSwappedMark = FLAGS_SWAPPED_MARK;
    return record;
}

// Bytes without a defined meaning and slots outside the 64 in use must survive unchanged. The
// return value 0 reports that nothing was altered.
TEST(AreaRepairs, ASoundRecordIsLeftAsItIs) {
    AreaRecord record = sound();
    record.options = 0x2488;  // reserved bits
    record.reserved110 = 7;
    record.reserved331[100] = 9;
    record.exports[100].flags = 5;  // beyond the slots in use
    const std::vector<std::uint8_t> before = recordBytes(record);
    EXPECT_EQ(repairAreaRecord(record, 64), 0);
    EXPECT_EQ(recordBytes(record), before);
}

TEST(AreaRepairs, SortsTheExportListWithItsFlags) {
    AreaRecord record = sound();
    // Out of order at the front, with different flags on each entry, so a sort that moved the
    // addresses without their flags would show.
    record.exports[0] = ExportEntry{{2, 280, 10, 0}, EXPORT_LOCKED};
    record.exports[1] = ExportEntry{{1, 1, 1, 0}, EXPORT_READ_ONLY};
    record.exports[2] = ExportEntry{{2, 280, 1, 0}, 0};
    EXPECT_EQ(repairAreaRecord(record, 64), 1);
    EXPECT_EQ(listedAddresses(record, 64),
              (std::vector<NodeAddress>{{1, 1, 1, 0}, {2, 280, 1, 0}, {2, 280, 10, 0}}));
    EXPECT_EQ(valueOf(record.exports[0].flags), EXPORT_READ_ONLY);
    EXPECT_EQ(valueOf(record.exports[2].flags), EXPORT_LOCKED);
    // A second run finds the list in order and reports 0.
    EXPECT_EQ(repairAreaRecord(record, 64), 0);
}

// Each text fills its field to the last byte. The repair puts a NUL in that byte and so gives up
// the last character: 51 bytes of tag become 50 characters and 13 bytes of QWK name become 12.
TEST(AreaRepairs, TextsWithoutNulEndWithinTheirFields) {
    AreaRecord record = sound();
    std::memset(record.tag, 'T', sizeof record.tag);
    std::memset(record.comment, 'C', sizeof record.comment);
    std::memset(record.jamBase, 'J', sizeof record.jamBase);
    std::memset(record.origin, 'O', sizeof record.origin);
    std::memset(record.qwkName, 'Q', sizeof record.qwkName);
    EXPECT_EQ(fieldText(record.tag).size(), 51u);  // a read is bounded even before the repair
    repairAreaRecord(record, 64);
    const std::vector<std::uint8_t> bytes = recordBytes(record);
    // The last byte of each text field, its offset plus its width minus 1; for the tag that is 4 +
    // 51 - 1 = 54.
    for (std::size_t last : {54, 105, 171, 232, 310}) EXPECT_EQ(bytes[last], 0) << last;
    EXPECT_EQ(fieldText(record.tag), std::string(50, 'T'));
    EXPECT_EQ(fieldText(record.qwkName), std::string(12, 'Q'));
}

// An origin AKA above 32 is lowered to 32. Groups keep just the low 26 bits, and a set that ends
// up empty becomes GROUP_A: 0x04000002 loses its top bit and leaves 2, while 0xFC000000 loses
// everything and falls back.
TEST(AreaRepairs, OriginAkaAndGroups) {
    struct Case {
        std::uint16_t originAka;
        std::uint32_t groups;
        std::uint16_t repairedAka;
        std::uint32_t repairedGroups;
    };
    const Case cases[] = {
        {0, 0x00000001, 0, 0x00000001},       {31, 0x02000000, 31, 0x02000000},
        {32, 0x0000000C, 32, 0x0000000C},     {33, 0x04000002, 32, 0x00000002},
        {0xFFFF, 0xFC000000, 32, GROUP_A},    {5, 0, 5, GROUP_A},
    };
    for (const Case& c : cases) {
        AreaRecord record = sound();
        record.originAka = c.originAka;
        record.groups = c.groups;
        repairAreaRecord(record, 64);
        EXPECT_EQ(valueOf(record.originAka), c.repairedAka) << c.originAka;
        EXPECT_EQ(valueOf(record.groups), c.repairedGroups) << c.groups;
    }
}

// The 16-bit set is widened into the 32-bit one and then cleared. If the wider set already holds
// something, it wins and both stay as they are, so no later choice is overwritten.
TEST(AreaRepairs, OldSeenByAkasMoveOnlyIntoAnEmptySet) {
    AreaRecord record = sound();
    record.oldSeenByAkas = 0x8005;
    repairAreaRecord(record, 64);
    EXPECT_EQ(valueOf(record.seenByAkas), 0x8005u);
    EXPECT_EQ(valueOf(record.oldSeenByAkas), 0);

    AreaRecord both = sound();
    both.oldSeenByAkas = 0x0003;
    both.seenByAkas = 0x00010000;
    repairAreaRecord(both, 64);
    EXPECT_EQ(valueOf(both.seenByAkas), 0x00010000u);
    EXPECT_EQ(valueOf(both.oldSeenByAkas), 0x0003);
}

// Slot 2 ends the list, so slots 2 to 99 are zeroed, even those with a nonzero zone. Slot 100 is
// the first one outside the 100 in use and keeps its contents.
TEST(AreaRepairs, SlotsAfterTheListAreZeroedUpToMaxExports) {
    AreaRecord record = sound();
    record.exports[2] = ExportEntry{{0, 1, 2, 3}, EXPORT_LOCKED};
    record.exports[3] = ExportEntry{{4, 5, 6, 7}, EXPORT_READ_ONLY};
    record.exports[99] = ExportEntry{{4, 5, 6, 8}, 0};
    record.exports[100] = ExportEntry{{4, 5, 6, 9}, 0};  // not in use with 100 slots
    repairAreaRecord(record, 100);
    for (int i = 2; i < 100; ++i) EXPECT_EQ(recordBytes(record.exports[i]), recordBytes(ExportEntry{})) << i;
    EXPECT_EQ(record.exports[100].address, (NodeAddress{4, 5, 6, 9}));
    EXPECT_EQ(exportCount(record, 100), 2u);
}

// The 24 bytes are all different, so a set that lands in the wrong place, or with its bytes
// reversed, cannot pass unnoticed.
void setFlagSets(AreaRecord& record) {
    const std::uint8_t read[4] = {1, 2, 3, 4}, readNot[4] = {5, 6, 7, 8};
    const std::uint8_t write[4] = {9, 10, 11, 12}, writeNot[4] = {13, 14, 15, 16};
    const std::uint8_t sysop[4] = {17, 18, 19, 20}, sysopNot[4] = {21, 22, 23, 24};
    std::memcpy(record.readFlags, read, 4);
    std::memcpy(record.readNotFlags, readNot, 4);
    std::memcpy(record.writeFlags, write, 4);
    std::memcpy(record.writeNotFlags, writeNot, 4);
    std::memcpy(record.sysopFlags, sysop, 4);
    std::memcpy(record.sysopNotFlags, sysopNot, 4);
}

// Without the mark each pair of flag sets is taken as stored the other way round, so the repair
// exchanges the read, write and SysOp pairs. The template flags have no counterpart and must stay
// where they are.
TEST(AreaRepairs, FlagSetsInTheOlderOrderAreExchangedExactlyOnce) {
    AreaRecord record = sound();
    setFlagSets(record);
    record.flagsSwappedMark = 0;
    std::memcpy(record.templateFlags, "\x31\x32\x33\x34", 4);
    repairAreaRecord(record, 64);
    const std::vector<std::uint8_t> bytes = recordBytes(record);
    // Bytes 249 to 282: three blocks of two exchanged sets, each followed by a two-byte security
    // level that is 0, and then the template flags.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 249, bytes.begin() + 283),
              (std::vector<std::uint8_t>{5, 6, 7, 8, 1, 2, 3, 4, 0, 0, 13, 14, 15, 16, 9, 10, 11,
                                         12, 0, 0, 21, 22, 23, 24, 17, 18, 19, 20, 0, 0,
                                         0x31, 0x32, 0x33, 0x34}));
    EXPECT_EQ(record.flagsSwappedMark, 'Y');

    // The mark is what makes the exchange happen once. If the repair did not set it, this second
    // run would swap the sets back.
    const std::vector<std::uint8_t> saved = recordBytes(record);
    repairAreaRecord(record, 64);
    EXPECT_EQ(recordBytes(record), saved);
}

TEST(AreaDefaults, BuiltInDefaultsAndTheBaseOfNewAreas) {
    AreaDefaults expected{};
    expected.options = AREA_SECURITY;
    EXPECT_EQ(recordBytes(builtInAreaDefaults()), recordBytes(expected));

    // The Hudson board field of the defaults chooses the base: 1 and 2 name Hudson and JAM, and
    // any other number, whether 3, 200 or 0xFFFF, means pass-through.
    const std::pair<std::uint16_t, NewAreaBase> cases[] = {
        {0, NEW_AREA_PASS_THROUGH}, {1, NEW_AREA_HUDSON}, {2, NEW_AREA_JAM},
        {3, NEW_AREA_PASS_THROUGH}, {200, NEW_AREA_PASS_THROUGH}, {0xFFFF, NEW_AREA_PASS_THROUGH},
    };
    for (auto [stored, base] : cases) {
        AreaDefaults defaults = builtInAreaDefaults();
        defaults.hudsonBoard = stored;
        EXPECT_EQ(newAreaBase(defaults), base) << stored;
    }
}

// A record with a distinct value in every byte of its fixed part, in the
// current flag order, with three export entries.
AreaRecord distinctArea() {
    AreaRecord record = distinctRecord<AreaRecord>();
    // The pattern would also fill the export slots, and nonzero zones there would lengthen the
    // list. Clearing them first leaves an end after the third entry.
    std::fill(std::begin(record.exports), std::end(record.exports), ExportEntry{});
    record.exports[0] = ExportEntry{{1, 2, 3, 4}, EXPORT_LOCKED};
    record.exports[1] = ExportEntry{{2, 280, 5, 0}, EXPORT_READ_ONLY};
    record.exports[2] = ExportEntry{{0xFFFF, 1, 1, 1}, 0};
    record.originAka = 20;
    record.seenByAkas = 0x00AB1234;
    record.flagsSwappedMark = FLAGS_SWAPPED_MARK;
    return record;
}

// The result has 830 bytes: bytes 0 to 246 as they are, 64 addresses of 8 bytes without flags, and
// then bytes 247 to 317. Everything after the addresses therefore sits at 759 plus its distance
// from 247.
TEST(PreviousReleaseArea, WrittenFieldByField) {
    const AreaRecord record = distinctArea();
    const std::vector<std::uint8_t> in = recordBytes(record);
    const std::vector<std::uint8_t> out = recordBytes(previousReleaseAreaRecord(record));
    ASSERT_EQ(out.size(), 830u);

    for (std::size_t i = 0; i < 247; ++i) {
        // The origin AKA and the old SEEN-BY set are converted rather than copied; they are
        // checked separately below.
        if (i == 233 || i == 234 || i == 239 || i == 240) continue;
        EXPECT_EQ(out[i], in[i]) << "byte " << i;
    }
    EXPECT_EQ(bytesValue(out, 233, 2), 0u);       // origin AKA above 15
    EXPECT_EQ(bytesValue(out, 239, 2), 0x1234u);  // the low 16 SEEN-BY AKAs

    const std::vector<std::uint8_t> addresses(out.begin() + 247, out.begin() + 759);
    std::vector<std::uint8_t> expected(512, 0);
    // Three addresses of four little-endian 16-bit numbers. The export flags have no place in this
    // list, so the locked and read-only marks are absent.
    const std::uint8_t listed[24] = {1, 0, 2, 0, 3, 0, 4, 0, 2, 0, 24, 1, 5, 0, 0, 0, 0xFF, 0xFF, 1, 0, 1, 0, 1, 0};
    std::copy(std::begin(listed), std::end(listed), expected.begin());
    EXPECT_EQ(addresses, expected);

    // Bytes 247..317 of the record, in the older flag order and unmarked.
    for (std::size_t k = 247; k <= 317; ++k) {
        // Finds the source of each output byte. The members of a flag pair lie 4 bytes apart, so
        // output byte 249 comes from 253 and output byte 253 from 249; bytes outside the three
        // pairs come from their own position.
        std::size_t from = k;
        if (k >= 249 && k < 253) from = k + 4;
        else if (k >= 253 && k < 257) from = k - 4;
        else if (k >= 259 && k < 263) from = k + 4;
        else if (k >= 263 && k < 267) from = k - 4;
        else if (k >= 269 && k < 273) from = k + 4;
        else if (k >= 273 && k < 277) from = k - 4;
        // The mark is written as 0 because the flag sets are now in the older order; copying it
        // would make a reader take them as already exchanged.
        if (k == 283) EXPECT_EQ(out[759 + k - 247], 0);
        else EXPECT_EQ(out[759 + k - 247], in[from]) << "record byte " << k;
    }
}

TEST(PreviousReleaseArea, OriginAkaUpTo15IsKept) {
    AreaRecord record = distinctArea();
    record.originAka = 15;
    EXPECT_EQ(bytesValue(recordBytes(previousReleaseAreaRecord(record)), 233, 2), 15u);
}

// An unmarked record already has the order the previous release expects, so an exchange would
// spoil it. Its 28 bytes from 249 on must arrive as they are. With the wide SEEN-BY set empty, the
// old 16-bit field supplies the value.
TEST(PreviousReleaseArea, ARecordInTheOlderOrderIsCopiedInThatOrder) {
    AreaRecord record = distinctArea();
    record.flagsSwappedMark = 0;
    record.seenByAkas = 0;
    record.oldSeenByAkas = 0x0042;
    const std::vector<std::uint8_t> in = recordBytes(record);
    const std::vector<std::uint8_t> out = recordBytes(previousReleaseAreaRecord(record));
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 759 + 2, out.begin() + 759 + 30),
              std::vector<std::uint8_t>(in.begin() + 249, in.begin() + 277));
    EXPECT_EQ(bytesValue(out, 239, 2), 0x0042u);
}

TEST(PreviousReleaseArea, OnlyTheFirst64AddressesAreCarried) {
    // Six addresses more than the older list can hold, while the fields behind the list are 0 in
    // the source, so any overrun would show as a nonzero byte there.
    AreaRecord record = withExports(ascending(70));
    const PreviousReleaseAreaRecord old = previousReleaseAreaRecord(record);
    EXPECT_EQ(old.exports[63], (NodeAddress{1, 1, 64, 0}));
    EXPECT_EQ(old.tail[0], 0);  // no 65th address spills into the fields after the list
}

TEST(OldAreaFile, RecordMappedIntoTheCurrentLayout) {
    OldAreaRecord old = distinctRecord<OldAreaRecord>();
    // The text now fills all its bytes, so the conversion must stop at the width of the field
    // instead of looking for a NUL.
    old.jamBase[17] = 'J';             // no NUL within its 18 bytes
    // What follows the NUL must not be carried over; the bytes after QWK in the new field are
    // expected to be 0.
    std::memcpy(old.qwkName, "QWK\0garbage!", 12);
    for (int i = 0; i < 64; ++i) old.exports[i] = NodeAddress{2, 280, static_cast<std::uint16_t>(i + 1), 0};
    const AreaRecord record = convertOldAreaRecord(old);
    const std::vector<std::uint8_t> in = recordBytes(old);
    const std::vector<std::uint8_t> out = recordBytes(record);

    struct Moved {
        std::size_t from, size, to;
    };
    // Source offset, size and target offset of the numbers that move unchanged. For example, the 4
    // bytes at 76 become the groups at 235.
    const Moved numbers[] = {
        {20, 1, 316}, {21, 4, 279}, {76, 4, 235}, {80, 2, 172}, {82, 2, 233}, {86, 2, 289},
        {94, 2, 106}, {98, 2, 243}, {100, 2, 241}, {102, 2, 245}, {104, 2, 277}, {106, 2, 247},
        {108, 4, 249}, {112, 2, 257}, {114, 4, 259}, {118, 2, 267}, {120, 4, 269}, {124, 1, 287},
        {125, 1, 297}, {126, 2, 313}, {128, 1, 315}, {193, 2, 311}, {195, 1, 288}, {196, 1, 317},
    };
    for (const Moved& m : numbers)
        EXPECT_EQ(bytesValue(out, m.to, m.size), bytesValue(in, m.from, m.size)) << "old offset " << m.from;
    EXPECT_EQ(valueOf(record.seenByAkas), bytesValue(in, 84, 2));  // widened
    // The old record keeps each alternative group in one byte; the current one uses 16 bits, so
    // three bytes spread over six.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(valueOf(record.altGroups[i]), in[88 + i]) << i;

    EXPECT_EQ(fieldText(record.jamBase), std::string(reinterpret_cast<const char*>(&in[1]), 18));
    EXPECT_EQ(fieldText(record.comment), std::string(reinterpret_cast<const char*>(&in[25]), 50));
    EXPECT_EQ(fieldText(record.tag), std::string(reinterpret_cast<const char*>(&in[129]), 50));
    EXPECT_EQ(fieldText(record.origin), std::string(reinterpret_cast<const char*>(&in[197]), 58));
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 298, out.begin() + 311),
              (std::vector<std::uint8_t>{'Q', 'W', 'K', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    EXPECT_EQ(std::string(record.signature, 2), "AE");
    // The conversion copies the flag sets in their old order, so it must leave the mark unset for
    // the repair to exchange them.
    EXPECT_EQ(record.flagsSwappedMark, 0);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(record.exports[i].address, old.exports[i]) << i;
        EXPECT_EQ(valueOf(record.exports[i].flags), 0) << i;
    }
    // Everything the old record does not fill starts at zero.
    for (std::size_t offset : {2, 3, 108, 109, 110, 239, 240, 283, 284, 286, 318, 322, 330, 400})
        EXPECT_EQ(out[offset], 0) << offset;
    // Byte 1152 = 512 + 64 * 10 is the low byte of the zone in the 65th slot, so the converted
    // list ends after its 64 addresses.
    EXPECT_EQ(out[1152], 0);
}

// Shows the two steps together: bytes stored in the old read flags end up in the current read-not
// flags once the converted record is repaired. The old record has no second set, so the current
// read flags become 0.
TEST(OldAreaFile, ItsFlagSetsAreExchangedOnLoad) {
    OldAreaRecord old{};
    old.exports[0] = NodeAddress{1, 1, 1, 0};
    std::memcpy(old.readFlags, "\x01\x02\x03\x04", 4);
    AreaRecord record = convertOldAreaRecord(old);
    repairAreaRecord(record, 64);
    EXPECT_EQ(std::vector<std::uint8_t>(record.readNotFlags, record.readNotFlags + 4),
              (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(record.readFlags[0], 0);
}

}  // namespace
