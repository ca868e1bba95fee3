// MESSAGES.RA, MESSAGES.RDX and MESSAGES.PB, read record by record with the
// published layouts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "exchange/auto_export.h"
#include "platform/names.h"
#include "shared/config.h"
#include "support/export_fixture.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Record lengths in bytes. Slots count from 1 and records from 0, so ALPHA in slot 20 is record 19
// and begins at byte 19 * 224 = 4256 of the larger layout.
constexpr std::size_t RA_SMALL = 128;
constexpr std::size_t RA_LARGE = 224;
constexpr std::size_t PB_SIZE = 500;
constexpr std::uint32_t SECURITY = 32000;

// The slots the fixture fills: the netmail boards 1 to 3, the special boards
// 10 to 12, ALPHA at 20, DELTA (JAM and Hudson) at 30 and BETA (board code)
// at 250; the inactive ZETA (40) and ETA (41, not for the BBS) leave theirs
// empty.
const std::set<unsigned> SMALL_FILLED = {1, 2, 3, 10, 11, 12, 20};
// Slot 251 is no board number: it is the record added behind the last slot for EPSILON. Slot 30 is
// listed here but not in SMALL_FILLED, because the smaller layout leaves DELTA's slot empty.
const std::set<unsigned> LARGE_FILLED = {1, 2, 3, 10, 11, 12, 20, 30, 250, 251};

TEST_F(AutoExportTest, MessagesRaOfTheOldRemoteAccess) {
    onlyTarget(config.bbsAreaFilePath);
    config.bbsProgram = BBS_RA_BEFORE_200;
    autoExport();
    EXPECT_TRUE(reports.empty());
    std::string f = readFile(dirs.bbs() + "MESSAGES.RA");
    // The records below are found by offset, so a wrong size has to end the test here.
    ASSERT_EQ(f.size(), 200 * RA_SMALL);
    // The arguments of num are offset, width and value; those of pascal are offset, width with the
    // length byte, and text. The name in pascal(0, 41) thus takes bytes 0 to 40 and the next field
    // begins at 41.
    expectRecord(f, RA_SMALL, 0, {pascal(0, 41, "Netmail Main"), num(41, 1, 1), num(42, 1, 2), num(43, 1, 0x01), num(44, 1, 5), num(45, 1, 9), num(46, 2, 300), num(48, 2, 5), num(50, 4, 0x11), num(54, 2, 6), num(60, 2, 7)});
    expectRecord(f, RA_SMALL, 1, {pascal(0, 41, "Second netmail"), num(41, 1, 1), num(127, 1, 1)});
    expectRecord(f, RA_SMALL, 2, {pascal(0, 41, "Netmail AKA 25"), num(41, 1, 1), num(127, 1, 25)});
    expectRecord(f, RA_SMALL, 9, {pascal(0, 41, "Duplicate messages"), num(42, 1, 3), num(48, 2, SECURITY), num(54, 2, SECURITY), num(60, 2, SECURITY)});
    expectRecord(f, RA_SMALL, 10, {pascal(0, 41, "Bad messages"), num(42, 1, 3), num(48, 2, SECURITY), num(54, 2, SECURITY), num(60, 2, SECURITY)});
    expectRecord(f, RA_SMALL, 11, {pascal(0, 41, "Recovery board"), num(42, 1, 3), num(48, 2, SECURITY), num(54, 2, SECURITY), num(60, 2, SECURITY)});
    expectRecord(f, RA_SMALL, 19, {pascal(0, 41, "ALPHA"), num(41, 1, 2), num(42, 1, 3), num(43, 1, 0x4B), num(44, 1, 0x1E), num(45, 1, 20), num(46, 2, 500), num(48, 2, 10), num(50, 4, 0x01), num(54, 2, 20), num(56, 4, 0x02), num(60, 2, 100), num(62, 4, 0x00010000), pascal(66, 61, "Alpha origin"), num(127, 1, 3)});
    // Slot 30 is among those checked as empty: DELTA, a JAM area, must leave nothing behind in
    // this layout even though it has a Hudson board.
    for (unsigned s = 1; s <= 200; ++s)
        if (!SMALL_FILLED.count(s)) expectRecord(f, RA_SMALL, s - 1, {});
    EXPECT_FALSE(exists(dirs.bbs() + "MESSAGES.RDX"));
}

// The three programs share the 224-byte record and differ in area numbers, index file and the
// origin AKA of two JAM areas, so one set of expectations runs with those differences taken from
// the table. The cases also share one directory, so what one leaves there is seen by the next.
TEST_F(AutoExportTest, MessagesRaOfRemoteAccess2AndEleBbs) {
    onlyTarget(config.bbsAreaFilePath);
    struct Case {
        std::uint16_t program;
        bool numbered;    // area numbers and MESSAGES.RDX
        // Only BETA and EPSILON vary by program. DELTA, the JAM area that also has a Hudson board,
        // is expected to carry its AKA 1 in all three cases.
        unsigned betaAka;  // origin AKA 25
        unsigned epsilonAka;  // origin AKA 15
    } cases[] = {{BBS_RA_200, false, 0, 0}, {BBS_RA_250, true, 0, 0}, {BBS_ELEBBS, true, 25, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        config.bbsProgram = c.program;
        autoExport();
        EXPECT_TRUE(reports.empty());
        std::string f = readFile(dirs.bbs() + "MESSAGES.RA");
        // 250 slots, as BETA's board code reaches that far, and one record for EPSILON: 251 * 224
        // = 56224 bytes.
        ASSERT_EQ(f.size(), 251 * RA_LARGE);
        // Without area numbers the same two bytes hold 0 and nothing shifts, so the field lists
        // below serve all three programs.
        auto n = [&](unsigned number) { return num(0, 2, c.numbered ? number : 0); };
        expectRecord(f, RA_LARGE, 0, {n(1), pascal(4, 41, "Netmail Main"), num(45, 1, 1), num(46, 1, 2), num(47, 1, 0x01), num(48, 1, 5), num(49, 1, 9), num(50, 2, 300), num(52, 2, 5), num(54, 4, 0x11), num(58, 4, 0x2200), num(62, 2, 6), num(72, 2, 7), num(144, 1, 16), num(206, 2, 4), num(214, 1, 1)});
        expectRecord(f, RA_LARGE, 9, {n(10), pascal(4, 41, "Duplicate messages"), num(46, 1, 3), num(52, 2, SECURITY), num(62, 2, SECURITY), num(72, 2, SECURITY)});
        // Against the smaller layout the fields move by a growing distance: 4 bytes for the number
        // in front, then 4 more after each flag set, which is followed by a second one here. So
        // offset 50 becomes 54, 54 becomes 62, 60 becomes 72 and the origin line moves from 66 to
        // 82.
        expectRecord(f, RA_LARGE, 19, {n(20), pascal(4, 41, "ALPHA"), num(45, 1, 2), num(46, 1, 3), num(47, 1, 0x4B), num(48, 1, 0x1E), num(49, 1, 20), num(50, 2, 500), num(52, 2, 10), num(54, 4, 0x01), num(58, 4, 0x80000000), num(62, 2, 20), num(64, 4, 0x02), num(68, 4, 0x0400), num(72, 2, 100), num(74, 4, 0x00010000), num(78, 4, 0x01000000), pascal(82, 61, "Alpha origin"), num(143, 1, 3), num(144, 1, 18), num(206, 2, 0x0102), num(208, 2, 3), num(210, 2, 4), num(212, 2, 0x0105), num(214, 1, 1), num(215, 2, 7)});
        // A JAM area with a Hudson board keeps the board's slot.
        expectRecord(f, RA_LARGE, 29, {n(30), pascal(4, 41, "DELTA"), num(45, 1, 2), num(47, 1, 0x80), num(143, 1, 1), pascal(145, 61, "/bbs/jam/delta")});
        // A board code is itself the slot number: 250 gives record 249, and slots 201 to 249 exist
        // only as empty records in front of it.
        expectRecord(f, RA_LARGE, 249, {n(250), pascal(4, 41, "BETA"), num(45, 1, 0), num(46, 1, 1), num(47, 1, 0x80), num(143, 1, c.betaAka), pascal(145, 61, "/bbs/jam/beta")});
        // The JAM area without a slot follows the last slot.
        expectRecord(f, RA_LARGE, 250, {n(251), pascal(4, 41, "EPSILON"), num(45, 1, 3), num(47, 1, 0x80), num(143, 1, c.epsilonAka), pascal(145, 61, "/bbs/jam/epsilon")});
        // Where areas are numbered, an empty slot has its number too: slot 40 holds 40 in the
        // first two bytes.
        for (unsigned s = 1; s <= 250; ++s)
            if (!LARGE_FILLED.count(s)) expectRecord(f, RA_LARGE, s - 1, {n(s)});
        std::string index = readFile(dirs.bbs() + "MESSAGES.RDX");
        if (!c.numbered) {
            EXPECT_FALSE(exists(dirs.bbs() + "MESSAGES.RDX"));
            continue;
        }
        ASSERT_EQ(index.size(), 251 * 2u);
        // Unlike the records of MESSAGES.RA, the index has 0 for an empty slot: entry 29 holds 30
        // for DELTA, entry 39 holds 0 although record 39 is numbered 40.
        for (unsigned s = 1; s <= 251; ++s) expectRecord(index, 2, s - 1, {num(0, 2, LARGE_FILLED.count(s) ? s : 0)});
        // The next case must write its own index; one left over from this case would satisfy the
        // checks above.
        platform::removeFile(dirs.bbs() + "MESSAGES.RDX");
    }
}

TEST_F(AutoExportTest, MessagesPbOfProBoard) {
    onlyTarget(config.bbsAreaFilePath);
    config.bbsProgram = BBS_PROBOARD;
    autoExport();
    EXPECT_TRUE(reports.empty());
    std::string f = readFile(dirs.bbs() + "MESSAGES.PB");
    ASSERT_EQ(f.size(), 251 * PB_SIZE);
    // Flag sets are stored with their bits reversed: bit 0 alone is 0x80000000.
    expectRecord(f, PB_SIZE, 0, {num(0, 2, 1), num(2, 2, 1), text(4, 81, "Netmail Main"), num(85, 1, 2), num(86, 1, 1), num(170, 2, 5), num(172, 4, 0x88000000), num(176, 4, 0x00440000), num(180, 2, 6), num(190, 2, 7), num(264, 2, 9), num(266, 2, 0x0105), num(268, 2, 300), num(382, 1, 4), num(386, 1, 1), num(387, 1, 16)});
    expectRecord(f, PB_SIZE, 2, {num(0, 2, 3), num(2, 2, 3), text(4, 81, "Netmail AKA 25"), num(86, 1, 1), num(262, 2, 25)});
    expectRecord(f, PB_SIZE, 10, {num(0, 2, 11), num(2, 2, 11), text(4, 81, "Bad messages"), num(170, 2, SECURITY), num(180, 2, SECURITY), num(190, 2, SECURITY)});
    // The same flags as in MESSAGES.RA, reversed within 32 bits, so bit n becomes bit 31 - n:
    // 0x0400 is bit 10 and becomes bit 21, 0x00200000; 0x00010000 is bit 16 and becomes bit 15,
    // 0x00008000.
    expectRecord(f, PB_SIZE, 19, {num(0, 2, 20), num(2, 2, 20), text(4, 81, "ALPHA"), num(85, 1, 3), num(86, 1, 2), num(169, 1, 1), num(170, 2, 10), num(172, 4, 0x80000000), num(176, 4, 0x00000001), num(180, 2, 20), num(182, 4, 0x40000000), num(186, 4, 0x00200000), num(190, 2, 100), num(192, 4, 0x00008000), num(196, 4, 0x00000080), text(200, 62, "Alpha origin"), num(262, 2, 3), num(264, 2, 20), num(266, 2, 0x011E), num(268, 2, 500), num(306, 2, 7), text(308, 61, "ALPHA"), text(369, 13, "ALPHAQWK"), num(382, 1, 0x02), num(383, 1, 3), num(384, 1, 4), num(385, 1, 5), num(386, 1, 1), num(387, 1, 18)});
    // The second number, at offset 2, is 0 for the JAM areas, even for DELTA with its Hudson board
    // 30. Hudson boards and empty slots repeat the slot number there.
    expectRecord(f, PB_SIZE, 29, {num(0, 2, 30), num(2, 2, 0), text(4, 81, "DELTA"), num(86, 1, 2), num(87, 1, 3), text(88, 81, "/bbs/jam/delta"), num(262, 2, 1), text(308, 61, "DELTA")});
    expectRecord(f, PB_SIZE, 249, {num(0, 2, 250), text(4, 81, "BETA"), num(85, 1, 1), num(86, 1, 0), num(87, 1, 3), text(88, 81, "/bbs/jam/beta"), num(262, 2, 25), text(308, 61, "BETA")});
    expectRecord(f, PB_SIZE, 250, {num(0, 2, 251), text(4, 81, "EPSILON"), num(86, 1, 3), num(87, 1, 3), text(88, 81, "/bbs/jam/epsilon"), num(262, 2, 15), text(308, 61, "EPSILON")});
    for (unsigned s = 1; s <= 250; ++s)
        if (!LARGE_FILLED.count(s)) expectRecord(f, PB_SIZE, s - 1, {num(0, 2, s), num(2, 2, s)});
}

// With the option bits cleared, slot 10 must look like any unused slot of its layout, not like the
// board for duplicates.
TEST_F(AutoExportTest, SpecialBoardsStayEmptyWithoutIncludeBdr) {
    onlyTarget(config.bbsAreaFilePath);
    config.generalOptions = 0;
    struct Case {
        std::uint16_t program;
        const char* file;
        std::size_t size;
        // What an unused slot still holds. It differs by layout, so an empty slot cannot simply be
        // compared with zeros.
        std::vector<RecordField> numbering;  // of slot 10
    } cases[] = {
        {BBS_RA_BEFORE_200, "MESSAGES.RA", RA_SMALL, {}},
        {BBS_RA_200, "MESSAGES.RA", RA_LARGE, {}},
        {BBS_RA_250, "MESSAGES.RA", RA_LARGE, {num(0, 2, 10)}},
        {BBS_PROBOARD, "MESSAGES.PB", PB_SIZE, {num(0, 2, 10), num(2, 2, 10)}},
    };
    for (const Case& c : cases) {
        config.bbsProgram = c.program;
        autoExport();
        std::string f = readFile(dirs.bbs() + c.file);
        // Slot 10 is record 9; in MESSAGES.PB it covers bytes 4500 to 4999. The whole record is
        // compared, so a single field left from the special board fails the case.
        EXPECT_EQ(f.substr(9 * c.size, c.size), expectedRecord(c.size, c.numbering)) << c.program;
    }
}

// A board code becomes a slot number, so 60000 taken at its word would stretch the file to 60000
// records. The area must instead be handled like one that has no board.
TEST_F(AutoExportTest, BoardCodesOutsideTheirRangeMakeNoSlots) {
    std::vector<AreaRecord> areas = exportFixtureAreas();
    areas[1].boardCode = 60000;  // BETA: damaged or foreign
    ASSERT_TRUE(writeAreaFile(areas));
    onlyTarget(config.bbsAreaFilePath);
    config.bbsProgram = BBS_RA_250;
    autoExport();
    // Slots 1 to 200, then BETA and EPSILON as JAM areas without a slot.
    std::string f = readFile(dirs.bbs() + "MESSAGES.RA");
    // 200 slots and two appended records. With BETA's usual code 250 the slots alone would be 250.
    ASSERT_EQ(f.size(), 202 * RA_LARGE);
    // Byte 4 of a record is the length of the name, so byte 5 is its first letter. BETA comes
    // before EPSILON.
    EXPECT_EQ(f[200 * RA_LARGE + 5], 'B');
    EXPECT_EQ(f[201 * RA_LARGE + 5], 'E');
}

}  // namespace
