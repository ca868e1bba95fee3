// BOARDS.BBS with its block of CONFIG.BBS, MSGCFG.DAT and MBOARDS.DAT, read
// record by record with the published layouts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "exchange/auto_export.h"
#include "platform/names.h"
#include "shared/config.h"
#include "support/export_fixture.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Record lengths in bytes. BOARDS.BBS and MSGCFG.DAT have a fixed slot for each of 200 boards,
// while MBOARDS.DAT is a list without gaps.
constexpr std::size_t BOARDS_SIZE = 70;
constexpr std::size_t MSGCFG_SIZE = 148;
constexpr std::size_t MBOARDS_SIZE = 505;
constexpr std::uint32_t SECURITY = 32000;
// Offset in CONFIG.BBS of 200 bytes, one AKA number for each board. Board n is at 1090 + n - 1, so
// the block ends before byte 1290.
constexpr std::size_t AKA_BLOCK = 1090;

const std::set<unsigned> FILLED = {1, 2, 3, 10, 11, 12, 20};

// A CONFIG.BBS of `length` bytes whose every byte tells its offset.
std::string configBbs(std::size_t length) {
    std::string bytes(length, '\0');
    // As 7 is odd, any 256 bytes in a row all differ before the pattern repeats, so a write at a
    // slightly wrong place shows. Byte 1090 is (1090 * 7 + 3) % 256 = 209.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

// The AKA of a board is expected twice, at offset 69 of its BOARDS.BBS record and in the block of
// CONFIG.BBS; the two have to agree.
TEST_F(AutoExportTest, BoardsBbsAndTheAkaBlockOfConfigBbs) {
    onlyTarget(config.bbsAreaFilePath);
    config.bbsProgram = BBS_SUPERBBS;
    const std::string before = configBbs(2000);
    // The file has to be there before the export, which updates it but does not create it. It is
    // longer than the block needs, so that bytes behind the block can be checked too.
    dir.write("bbs/CONFIG.BBS", before);
    autoExport();
    EXPECT_TRUE(reports.empty());
    std::string f = readFile(dirs.bbs() + "BOARDS.BBS");
    ASSERT_EQ(f.size(), 200 * BOARDS_SIZE);
    expectRecord(f, BOARDS_SIZE, 0, {pascal(0, 31, "Netmail Main"), pascal(31, 13, "NETQWK"), num(44, 1, 1), num(45, 1, 2), num(47, 2, 5), num(49, 4, 0x11), num(53, 2, 6), num(59, 2, 7), num(66, 1, 1), num(67, 1, 16), num(68, 1, 0x08)});
    expectRecord(f, BOARDS_SIZE, 1, {pascal(0, 31, "Second netmail"), num(44, 1, 1), num(69, 1, 1)});
    expectRecord(f, BOARDS_SIZE, 2, {pascal(0, 31, "Netmail AKA 25"), num(44, 1, 1), num(69, 1, 25)});
    expectRecord(f, BOARDS_SIZE, 9, {pascal(0, 31, "Duplicate msgs"), pascal(31, 13, "Duplicates"), num(45, 1, 3), num(47, 2, SECURITY), num(53, 2, SECURITY), num(59, 2, SECURITY), num(66, 1, 3)});
    expectRecord(f, BOARDS_SIZE, 10, {pascal(0, 31, "Bad messages"), pascal(31, 13, "Bad messages"), num(45, 1, 3), num(47, 2, SECURITY), num(53, 2, SECURITY), num(59, 2, SECURITY), num(66, 1, 3)});
    expectRecord(f, BOARDS_SIZE, 11, {pascal(0, 31, "Recovery board"), pascal(31, 13, "Recovery"), num(45, 1, 3), num(47, 2, SECURITY), num(53, 2, SECURITY), num(59, 2, SECURITY), num(66, 1, 3)});
    expectRecord(f, BOARDS_SIZE, 19, {pascal(0, 31, "ALPHA"), pascal(31, 13, "ALPHAQWK"), num(44, 1, 3), num(45, 1, 3), num(46, 1, 3), num(47, 2, 10), num(49, 4, 0x01), num(53, 2, 20), num(55, 4, 0x02), num(59, 2, 100), num(61, 4, 0x00010000), num(65, 1, 'E'), num(66, 1, 2), num(67, 1, 18), num(68, 1, 0x15), num(69, 1, 3)});
    for (unsigned s = 1; s <= 200; ++s)
        if (!FILLED.count(s)) expectRecord(f, BOARDS_SIZE, s - 1, {});
    std::string expected = before;
    expected[AKA_BLOCK + 0] = 0;
    // The whole block is cleared before the AKAs are set, since a board without one must read 0
    // and not keep the old byte.
    for (std::size_t i = 0; i < 200; ++i) expected[AKA_BLOCK + i] = 0;
    expected[AKA_BLOCK + 1] = 1;
    expected[AKA_BLOCK + 2] = 25;
    // Board 20, ALPHA, at 1090 + 19 = 1109. Boards 2 and 3 above are at 1091 and 1092.
    expected[AKA_BLOCK + 19] = 3;
    // All 2000 bytes are compared, so the 1090 before the block and the 710 behind it must come
    // through unchanged.
    EXPECT_EQ(readFile(dirs.bbs() + "CONFIG.BBS"), expected);
}

// Tests both sides of the length limit and a missing file. When the update fails, BOARDS.BBS is
// still written in full and CONFIG.BBS stays as it was.
TEST_F(AutoExportTest, ConfigBbsMustHoldTheAkaBlock) {
    onlyTarget(config.bbsAreaFilePath);
    config.bbsProgram = BBS_SUPERBBS;
    struct Case {
        const char* name;
        // The limit is 1090 + 200 = 1290 bytes; at 1289 the byte of board 200 is missing.
        long length;  // -1: no CONFIG.BBS
        bool updated;
    } cases[] = {{"missing", -1, false}, {"too short", 1289, false}, {"just long enough", 1290, true}};
    for (const Case& c : cases) {
        // The reports are compared as a whole below, so one kept from an earlier case would fail
        // this one.
        reports.clear();
        platform::removeFile(dirs.bbs() + "CONFIG.BBS");
        if (c.length >= 0) dir.write("bbs/CONFIG.BBS", configBbs(static_cast<std::size_t>(c.length)));
        autoExport();
        EXPECT_EQ(readFile(dirs.bbs() + "BOARDS.BBS").size(), 200 * BOARDS_SIZE) << c.name;
        std::string after = readFile(dirs.bbs() + "CONFIG.BBS");
        if (c.updated) {
            EXPECT_TRUE(reports.empty()) << c.name;
            EXPECT_EQ(after.size(), static_cast<std::size_t>(c.length)) << c.name;
            // Board 3 has AKA 25. The pattern has 223 in this byte, so 25 can only come from the
            // update.
            EXPECT_EQ(after[AKA_BLOCK + 2], 25) << c.name;
        } else {
            EXPECT_EQ(reports, std::vector<std::string>{"Could not update CONFIG.BBS"}) << c.name;
            EXPECT_EQ(after, c.length < 0 ? "" : configBbs(static_cast<std::size_t>(c.length))) << c.name;
            // A missing file and an empty one both read as empty text, so only this check shows
            // that no CONFIG.BBS was created.
            EXPECT_EQ(exists(dirs.bbs() + "CONFIG.BBS"), c.length >= 0) << c.name;
        }
    }
}

TEST_F(AutoExportTest, MsgCfgDatOfQuickBbs) {
    onlyTarget(config.bbsAreaFilePath);
    config.bbsProgram = BBS_QUICKBBS;
    autoExport();
    EXPECT_TRUE(reports.empty());
    std::string f = readFile(dirs.bbs() + "MSGCFG.DAT");
    ASSERT_EQ(f.size(), 200 * MSGCFG_SIZE);
    expectRecord(f, MSGCFG_SIZE, 0, {pascal(0, 41, "Netmail Main"), num(41, 1, 1), num(42, 1, 2), num(106, 2, 300), num(108, 2, 9), num(110, 2, 0x0105), num(112, 2, 5), num(114, 4, 0x11), num(118, 2, 6), num(124, 2, 8), num(130, 2, 7), num(138, 1, 0x40)});
    expectRecord(f, MSGCFG_SIZE, 2, {pascal(0, 41, "Netmail AKA 25"), num(41, 1, 1), num(45, 1, 25)});
    expectRecord(f, MSGCFG_SIZE, 9, {pascal(0, 41, "Duplicate msgs"), num(42, 1, 3), num(112, 2, SECURITY), num(118, 2, SECURITY), num(124, 2, SECURITY), num(130, 2, SECURITY)});
    expectRecord(f, MSGCFG_SIZE, 19, {pascal(0, 41, "ALPHA"), num(41, 1, 3), num(42, 1, 3), num(43, 1, 1), num(44, 1, 1), num(45, 1, 3), pascal(46, 59, "Alpha origin"), num(105, 1, 1), num(106, 2, 500), num(108, 2, 20), num(110, 2, 0x011E), num(112, 2, 10), num(114, 4, 0x01), num(118, 2, 20), num(120, 4, 0x02), num(124, 2, 5), num(126, 4, 0x03), num(130, 2, 100), num(132, 4, 0x00010000), num(138, 1, 0x21)});
    for (unsigned s = 1; s <= 200; ++s)
        if (!FILLED.count(s) && s != 2) expectRecord(f, MSGCFG_SIZE, s - 1, {});
}

// MBOARDS.DAT has no slots: the 12 records are four folders, three special boards, three netmail
// boards and two echomail areas, and a board's number is stored in its record, not given by its
// place.
TEST_F(AutoExportTest, MboardsDatOfTag) {
    onlyTarget(config.bbsAreaFilePath);
    config.bbsProgram = BBS_TAG;
    config.generalOptions = 0;  // the special boards are listed whatever Include B/D/R says
    autoExport();
    EXPECT_TRUE(reports.empty());
    std::string f = readFile(dirs.bbs() + "MBOARDS.DAT");
    ASSERT_EQ(f.size(), 12 * MBOARDS_SIZE);
    // A folder has its own directory as path and no board number, so byte 67 is left out of the
    // list.
    auto folder = [&](std::size_t i, const char* name, const std::string& path) {
        expectRecord(f, MBOARDS_SIZE, i, {pascal(0, 65, name), num(65, 1, 1), num(66, 1, 1), pascal(68, 65, path), num(199, 1, '@')});
    };
    // Boards all have the message base directory as path and are told apart by the number in byte
    // 67. The kind in byte 65 is 1 for special boards and 3 for netmail; the echomail records
    // below have 2.
    auto board = [&](std::size_t i, const char* name, unsigned kind, unsigned number) {
        expectRecord(f, MBOARDS_SIZE, i, {pascal(0, 65, name), num(65, 1, kind), num(66, 1, 2), num(67, 1, number), pascal(68, 65, dirs.messageBase()), num(199, 1, '@')});
    };
    folder(0, "Personal mail", dirs.personal());
    folder(1, "Sent netmail", dirs.sent());
    folder(2, "Received netmail", dirs.received());
    folder(3, "Sent echomail", dirs.sentEcho());
    board(4, "Duplicate messages", 1, 10);
    board(5, "Bad messages", 1, 11);
    board(6, "Recovered messages", 1, 12);
    // This name and that of board 3 are expected in capitals, unlike in the slot files, where they
    // read "Netmail Main" and "Netmail AKA 25".
    board(7, "NETMAIL MAIN", 3, 1);
    board(8, "Second netmail", 3, 2);
    board(9, "NETMAIL AKA 25", 3, 3);
    // Record 10 because 4 + 3 + 3 records come first. The board number 20 appears twice, in one
    // byte at 67 and in two at 461.
    expectRecord(f, MBOARDS_SIZE, 10, {pascal(0, 65, "ALPHA"), num(65, 1, 2), num(66, 1, 2), num(67, 1, 20), pascal(68, 65, dirs.messageBase()), pascal(133, 66, "Alpha origin"), num(199, 1, 'E'), num(200, 1, 'A'), num(201, 1, 10), num(202, 1, 20), num(205, 2, 500), num(207, 2, 0x011E), num(228, 1, 2), pascal(251, 32, "ALPHA"), num(284, 1, 1), num(285, 1, 2), num(286, 2, 280), num(288, 2, 5), num(290, 2, 1), num(461, 2, 20), num(464, 2, 2), num(466, 2, 280), num(468, 2, 5), num(470, 2, 1), num(488, 1, 3), pascal(493, 11, "ALPHAQWK")});
    // KAPPA has the same board number as "Second netmail" in record 8. A list has room for both;
    // in BOARDS.BBS the slot of board 2 holds the netmail board.
    expectRecord(f, MBOARDS_SIZE, 11, {pascal(0, 65, "KAPPA"), num(65, 1, 2), num(66, 1, 2), num(67, 1, 2), pascal(68, 65, dirs.messageBase()), num(199, 1, 'K'), num(200, 1, 'A'), pascal(251, 32, "KAPPA"), num(461, 2, 2)});
}

TEST_F(AutoExportTest, GroupLettersOfTheBbsFiles) {
    onlyTarget(config.bbsAreaFilePath);
    struct Case {
        // Bit 0 is group A, and the highest bit set gives the letter: 0x14 has bits 2 and 4, C and
        // E, and yields E. With no bit set BOARDS.BBS gets '@', the character before 'A', while
        // MBOARDS.DAT gets 'A'.
        std::uint32_t groups;
        char boards;
        char mboards;
    } cases[] = {{0, '@', 'A'}, {1, 'A', 'A'}, {0x14, 'E', 'E'}};
    for (const Case& c : cases) {
        // A fresh copy for each case, so that only the groups of ALPHA differ from the fixture.
        std::vector<AreaRecord> areas = exportFixtureAreas();
        areas[0].groups = c.groups;
        ASSERT_TRUE(writeAreaFile(areas));
        config.bbsProgram = BBS_SUPERBBS;
        autoExport();
        // ALPHA is in slot 20 here, at byte 19 * 70 + 65 = 1395, but is the eleventh record of
        // MBOARDS.DAT, at 10 * 505 + 199 = 5249.
        EXPECT_EQ(readFile(dirs.bbs() + "BOARDS.BBS")[19 * BOARDS_SIZE + 65], c.boards) << c.groups;
        config.bbsProgram = BBS_TAG;
        autoExport();
        EXPECT_EQ(readFile(dirs.bbs() + "MBOARDS.DAT")[10 * MBOARDS_SIZE + 199], c.mboards) << c.groups;
    }
}

TEST_F(AutoExportTest, QwkNamesAreReadWithinTheirField) {
    std::vector<AreaRecord> areas = exportFixtureAreas();
    // A reader that looks for the NUL alone would run on into the members behind the field.
    std::fill(std::begin(areas[0].qwkName), std::end(areas[0].qwkName), 'Q');  // no NUL
    ASSERT_TRUE(writeAreaFile(areas));
    onlyTarget(config.bbsAreaFilePath);
    config.bbsProgram = BBS_SUPERBBS;
    // 1290 bytes is the shortest CONFIG.BBS that can be updated.
    dir.write("bbs/CONFIG.BBS", configBbs(1290));
    autoExport();
    std::string record = readFile(dirs.bbs() + "BOARDS.BBS").substr(19 * BOARDS_SIZE, BOARDS_SIZE);
    // The length byte 12 and 12 letters fill the 13 bytes from 31 to 43, so the next field, at 44,
    // is the first an overrun would damage.
    EXPECT_EQ(record.substr(31, 13), "\x0C" + std::string(12, 'Q'));
    EXPECT_EQ(record[44], 3);  // the type after it is intact
}

}  // namespace
