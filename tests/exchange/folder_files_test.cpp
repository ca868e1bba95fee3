// FOLDER.FD and IMFOLDER.CFG, read record by record with the published layouts.
#include <gtest/gtest.h>

#include <string>

#include "exchange/auto_export.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/export_fixture.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Exports the folder list for either mailer and compares single records with fields given by
// offset, width and value. The fixture yields ten folders before the first area: four directories,
// three boards and three netmail AKAs. The areas follow from record 10 on, which the later tests
// count on. Both layouts carry the same access mark and user mask at their own offsets, so small
// helpers add them to the expected fields.
constexpr std::size_t FD_SIZE = 122;
constexpr std::size_t IM_SIZE = 186;
constexpr std::uint32_t ALL = 0xFFFFFFFF;

// The fields every FOLDER.FD record carries: access mark and user mask.
RecordField fdAccess() { return num(111, 4, ALL); }
// 0x3FF sets the ten lowest bits.
RecordField fdUsers() { return num(115, 4, 0x3FF); }
// The same two values as in FOLDER.FD, 55 bytes further on.
RecordField imAccess() { return num(166, 4, ALL); }
RecordField imUsers() { return num(170, 4, 0x3FF); }

TEST_F(AutoExportTest, FolderFdListsFoldersBoardsAndAreas) {
    onlyTarget(config.folderFilePath);
    autoExport();
    EXPECT_TRUE(reports.empty());
    std::string f = readFile(dirs.mailer() + "FOLDER.FD");
    // The size has to be right before records are picked out by index: 4 directories, 3 boards, 3
    // AKAs and 6 areas make 16.
    ASSERT_EQ(f.size(), 16 * FD_SIZE);
    // The netmail directories have 0x08000000 set in the word at 107, which personal mail and sent
    // echomail lack.
    expectRecord(f, FD_SIZE, 0, {text(0, 65, dirs.sent()), text(65, 41, "Sent netmail"), num(107, 4, 0x48000024), fdAccess(), fdUsers()});
    expectRecord(f, FD_SIZE, 1, {text(0, 65, dirs.received()), text(65, 41, "Received netmail"), num(107, 4, 0x48000024), fdAccess(), fdUsers()});
    expectRecord(f, FD_SIZE, 2, {text(0, 65, dirs.personal()), text(65, 41, "Personal mail"), num(107, 4, 0x40000024), fdAccess(), fdUsers()});
    expectRecord(f, FD_SIZE, 3, {text(0, 65, dirs.sentEcho()), text(65, 41, "Sent echomail"), num(107, 4, 0x40000024), fdAccess(), fdUsers()});
    // A Hudson board has no path; its number stands at 120, and 0x10000000 is set in the word at
    // 107.
    expectRecord(f, FD_SIZE, 4, {text(65, 41, "Duplicate messages"), num(107, 4, 0x50000024), fdAccess(), fdUsers(), num(120, 2, 10)});
    expectRecord(f, FD_SIZE, 5, {text(65, 41, "Bad messages"), num(107, 4, 0x50000024), fdAccess(), fdUsers(), num(120, 2, 11)});
    expectRecord(f, FD_SIZE, 6, {text(65, 41, "Recovery board"), num(107, 4, 0x50000024), fdAccess(), fdUsers(), num(120, 2, 12)});
    // AKA 3 shares AKA 0's board and gets no folder; AKA 25's origin stops at 19.
    expectRecord(f, FD_SIZE, 7, {text(65, 41, "NETMAIL MAIN"), num(107, 4, 0x18000016), fdAccess(), fdUsers(), num(120, 2, 1)});
    // The AKA number stands twice, at 106 and at 119. For AKA 25 the two differ, as only the first
    // is held to 19.
    expectRecord(f, FD_SIZE, 8, {text(65, 41, "Second netmail"), num(106, 1, 1), num(107, 4, 0x18000014), fdAccess(), fdUsers(), num(119, 1, 1), num(120, 2, 2)});
    expectRecord(f, FD_SIZE, 9, {text(65, 41, "NETMAIL AKA 25"), num(106, 1, 19), num(107, 4, 0x18000014), fdAccess(), fdUsers(), num(119, 1, 25), num(120, 2, 3)});
    // The areas in file order: the pass-through and the inactive area are no folders.
    expectRecord(f, FD_SIZE, 10, {text(65, 41, "ALPHA"), num(106, 1, 3), num(107, 4, 0x90000006), fdAccess(), fdUsers(), num(119, 1, 3), num(120, 2, 20)});
    // A JAM area has its path at 0 and no board number, and 0x01000000 takes the place of the
    // 0x10000000 of a Hudson board.
    expectRecord(f, FD_SIZE, 11, {text(0, 65, "/bbs/jam/beta"), text(65, 41, "BETA"), num(107, 4, 0x41000010), fdAccess(), fdUsers()});
    expectRecord(f, FD_SIZE, 12, {text(0, 65, "/bbs/jam/delta"), text(65, 41, "DELTA"), num(106, 1, 1), num(107, 4, 0x81000004), fdAccess(), fdUsers(), num(119, 1, 1)});
    // EPSILON's 15 is expected at 106 but not at 119, while DELTA's 1 above stands in both places.
    // IMFOLDER.CFG has the 15 twice.
    expectRecord(f, FD_SIZE, 13, {text(0, 65, "/bbs/jam/epsilon"), text(65, 41, "EPSILON"), num(106, 1, 15), num(107, 4, 0x81000004), fdAccess(), fdUsers()});
    expectRecord(f, FD_SIZE, 14, {text(65, 41, "ETA"), num(107, 4, 0x90000004), fdAccess(), fdUsers(), num(120, 2, 41)});
    expectRecord(f, FD_SIZE, 15, {text(65, 41, "KAPPA"), num(107, 4, 0x90000004), fdAccess(), fdUsers(), num(120, 2, 2)});
    // The mailer type decides which file is written; the other one must not appear beside it.
    EXPECT_FALSE(exists(dirs.mailer() + "IMFOLDER.CFG"));
}

TEST_F(AutoExportTest, ImFolderCfgForInterMail) {
    onlyTarget(config.folderFilePath);
    config.mailerType = MAILER_INTERMAIL;
    autoExport();
    EXPECT_TRUE(reports.empty());
    std::string f = readFile(dirs.mailer() + "IMFOLDER.CFG");
    ASSERT_EQ(f.size(), 16 * IM_SIZE);
    expectRecord(f, IM_SIZE, 0, {text(0, 65, dirs.sent()), text(66, 39, "Sent netmail"), text(106, 41, "Sent netmail"), num(158, 4, 0x48000024), imAccess(), imUsers()});
    expectRecord(f, IM_SIZE, 2, {text(0, 65, dirs.personal()), text(66, 39, "Personal mail"), text(106, 41, "Personal mail"), num(158, 4, 0x40000024), imAccess(), imUsers()});
    // Byte 65 tells the kind of base here: 1 for a Hudson board, 4 for a JAM area, and no value
    // for a directory.
    expectRecord(f, IM_SIZE, 4, {num(65, 1, 1), text(66, 39, "Duplicate messages"), text(106, 41, "Duplicate messages"), num(148, 2, 10), num(158, 4, 0x50000024), imAccess(), imUsers()});
    expectRecord(f, IM_SIZE, 7, {num(65, 1, 1), text(66, 39, "NETMAIL MAIN"), text(106, 41, "NETMAIL MAIN"), num(148, 2, 1), num(158, 4, 0x18000016), imAccess(), imUsers()});
    // This layout has both a name and a title. The name is made from the AKA number, while the
    // title takes the comment; AKA 25 below shows the same text in both.
    expectRecord(f, IM_SIZE, 8, {num(65, 1, 1), text(66, 39, "NETMAIL AKA 1"), num(105, 1, 1), text(106, 41, "Second netmail"), num(147, 1, 1), num(148, 2, 2), num(158, 4, 0x18000014), imAccess(), imUsers()});
    expectRecord(f, IM_SIZE, 9, {num(65, 1, 1), text(66, 39, "NETMAIL AKA 25"), num(105, 1, 19), text(106, 41, "NETMAIL AKA 25"), num(147, 1, 25), num(148, 2, 3), num(158, 4, 0x18000014), imAccess(), imUsers()});
    expectRecord(f, IM_SIZE, 10, {num(65, 1, 1), text(66, 39, "ALPHA"), num(105, 1, 3), text(106, 41, "ALPHA"), num(147, 1, 3), num(148, 2, 20), num(158, 4, 0x90000006), imAccess(), imUsers()});
    // The word at 158 lacks the 0x01000000 that FOLDER.FD sets for JAM, as byte 65 already says
    // so.
    expectRecord(f, IM_SIZE, 11, {text(0, 65, "/bbs/jam/beta"), num(65, 1, 4), text(66, 39, "BETA"), text(106, 41, "BETA"), num(158, 4, 0x40000010), imAccess(), imUsers()});
    expectRecord(f, IM_SIZE, 13, {text(0, 65, "/bbs/jam/epsilon"), num(65, 1, 4), text(66, 39, "EPSILON"), num(105, 1, 15), text(106, 41, "EPSILON"), num(147, 1, 15), num(158, 4, 0x80000004), imAccess(), imUsers()});
    EXPECT_FALSE(exists(dirs.mailer() + "FOLDER.FD"));
}

TEST_F(AutoExportTest, FolderTitlesAndNamesAreCutToTheirFields) {
    onlyTarget(config.folderFilePath);
    config.mailerType = MAILER_INTERMAIL;
    // Adds the bit to the fixture's options; with it the title comes from the comment and the name
    // still from the tag.
    config.generalOptions |= GEN_FOLDER_USE_COMMENT;
    std::vector<AreaRecord> areas = {makeAreaRecord(std::string(50, 'N'))};
    areas[0].hudsonBoard = 7;
    setFieldText(areas[0].comment, std::string(50, 'c'));
    ASSERT_TRUE(writeAreaFile(areas));
    autoExport();
    std::string f = readFile(dirs.mailer() + "IMFOLDER.CFG");
    // The fields of 39 and 41 bytes keep one for the closing NUL, so 50 characters are cut to 38
    // and 40. The area is record 10, behind the ten fixed folders.
    expectRecord(f, IM_SIZE, 10, {num(65, 1, 1), text(66, 39, std::string(38, 'N')), text(106, 41, std::string(40, 'c')), num(148, 2, 7), num(158, 4, 0x90000004), imAccess(), imUsers()});
}

// With the option the areas are ordered by the title shown, regardless of case. CCC has no comment
// and is sorted by its tag, between Abc and same; of the two equal titles BBB's comes before
// AAA's.
TEST_F(AutoExportTest, NameOrderWithUseComment) {
    onlyTarget(config.folderFilePath);
    struct Case {
        bool useComment;
        std::vector<std::string> titles;
    } cases[] = {
        {false, {"AAA", "BBB", "CCC", "DDD"}},
        // Names equal but for case: the later record first.
        {true, {"Abc", "CCC", "same", "Same"}},
    };
    std::vector<AreaRecord> areas;
    // The first element names std::pair and so fixes the type of the list; the others are
    // converted to it.
    for (auto [tag, comment] : {std::pair{"AAA", "Same"}, {"BBB", "same"}, {"CCC", ""}, {"DDD", "Abc"}}) {
        areas.push_back(makeAreaRecord(tag));
        // The size is taken after the area was added, so the boards are 51 to 54, different for
        // each area.
        areas.back().hudsonBoard = static_cast<std::uint16_t>(50 + areas.size());
        setFieldText(areas.back().comment, comment);
    }
    ASSERT_TRUE(writeAreaFile(areas));
    for (const Case& c : cases) {
        config.generalOptions = c.useComment ? GEN_FOLDER_USE_COMMENT : 0;
        autoExport();
        std::string f = readFile(dirs.mailer() + "FOLDER.FD");
        // Ten fixed folders and the four areas; the loop below reads at computed offsets and
        // relies on this size.
        ASSERT_EQ(f.size(), 14 * FD_SIZE);
        // Reads each title up to its NUL: the second area's starts at (10 + 1) * 122 + 65 = 1407.
        for (std::size_t i = 0; i < c.titles.size(); ++i)
            EXPECT_EQ(std::string(f.c_str() + (10 + i) * FD_SIZE + 65), c.titles[i]) << i;
    }
}

}  // namespace
