// The Area Manager's table of areas: sorted places, free boards, the names of
// new JAM bases, the board numbers taken on load, opening ZARVO.AR (an old
// headerless file converted, a damaged one left alone) and the copy in the
// previous release's layout.
#include "setup/area_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "shared/config.h"
#include "shared/record_file.h"
#include "shared/text_field.h"
#include "setup/area_edit.h"
#include "setup/area_pickers.h"
#include "setup/open_areas.h"
#include "support/record_files_screen.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Exercises the Area Manager's table in memory and the area file it is loaded from. The table
// tests build their summaries by hand and pass them straight to the functions under test; those
// about numbers and JAM bases also depend on the global configuration and the map of used numbers,
// which are cleared before each test. The file tests put ZARVO.AR into a test directory. There
// openAreaFile provides the header in openAreas and closeAreaFile takes it away again, so loading
// the table and writing the copy belong between the two calls.
AreaSummary summaryOf(const char* tag, const char* jamBase = "") {
    AreaSummary summary;
    summary.tag = tag;
    summary.jamBase = jamBase;
    return summary;
}

// The tags stay in the order given, so a test that needs a sorted table has to list them sorted.
AreaSummaries summariesOf(std::initializer_list<const char*> tags) {
    AreaSummaries summaries;
    for (const char* tag : tags) summaries.push_back(summaryOf(tag));
    return summaries;
}

TEST(AreaList, SortedPlaceIsFoundAmongTheOtherAreas) {
    const AreaSummaries areas = summariesOf({"A", "B", "C", "E"});
    struct Case {
        const char* tag;
        // The index of the area being renamed, which is left out of the search, or -1 for a new
        // area. The place counts without that area: with B left out, A, C and E remain and D goes
        // to 2, before E.
        int except;
        int place;
    } cases[] = {
        {"D", 1, 2},   // B renamed D moves forward past C
        {"0", 3, 0},   // E renamed to sort first
        {"C", 2, 2},   // unchanged
        {"F", 0, 3},   // the first area moved to the end
        {"AA", -1, 1}, // a new area
        {"B", -1, 1},  // a new area before an equal tag
        {"\xC4", -1, 4},  // bytes above 127 sort after letters
    };
    for (const Case& c : cases) EXPECT_EQ(sortedAreaPlace(areas, c.tag, c.except), c.place) << c.tag;
    // C stands at index 2, so it is in use for the area at 0 but not for itself. Tags that differ
    // in case are different tags.
    EXPECT_TRUE(areaTagInUse(areas, "C", 0));
    EXPECT_FALSE(areaTagInUse(areas, "C", 2));
    EXPECT_FALSE(areaTagInUse(areas, "c", -1));
}

class AreaListBoards : public ::testing::Test {
protected:
    // Both are globals, so numbers left by an earlier test would otherwise count as taken.
    void SetUp() override {
        config = ConfigRecord{};
        usedNumberMap.reset();
    }
};

TEST_F(AreaListBoards, ANewAreaPassesOverTheBoardsAndCodesTheAreasTookOnLoad) {
    config.badBoard = 1;
    config.dupBoard = 3;
    config.recoveryBoard = 5;
    config.netmailBoards[7] = 2;
    AreaSummaries areas = summariesOf({"A", "B", "C"});
    areas[0].hudsonBoard = 4;
    areas[1].boardCode = 6;
    areas[2].hudsonBoard = 250;  // out of range, so no board
    markUsedNumbers(areas);
    // The configuration takes 1, 3 and 5 and a netmail board takes 2; the areas add board 4 and
    // code 6. Boards and codes share one range of numbers, so 7 is the first one free.
    EXPECT_EQ(lowestFreeAreaBoard(), 7);
    // Number n is bit n - 1 of the map.
    usedNumberMap.set(7 - 1);  // a board given up in this run stays taken
    EXPECT_EQ(lowestFreeAreaBoard(), 8);
}

TEST_F(AreaListBoards, NumbersTakenOnLoadKeepTheFirstUserOfANumber) {
    config.badBoard = 9;
    AreaSummaries areas = summariesOf({"A", "B", "C", "D", "E"});
    areas[0].hudsonBoard = 250;  // out of range
    areas[1].hudsonBoard = 5;
    areas[1].boardCode = 300;    // a Hudson area keeps no code
    areas[2].boardCode = 5;      // taken by B's board
    areas[3].boardCode = 300;
    areas[4].boardCode = 300;    // taken by D
    // The call also corrects the table, setting a refused number to 0. B's code 300 is dropped
    // without being marked, which leaves 300 free for D, and E then finds it taken.
    markUsedNumbers(areas);
    EXPECT_EQ(areas[0].hudsonBoard, 0);
    EXPECT_EQ(areas[1].boardCode, 0);
    EXPECT_EQ(areas[2].boardCode, 0);
    EXPECT_EQ(areas[3].boardCode, 300);
    EXPECT_EQ(areas[4].boardCode, 0);
    for (unsigned number : {5u, 9u, 300u}) EXPECT_TRUE(usedNumberMap.test(number - 1)) << number;
    // Just 5, 9 and 300 are marked, so the board out of range has left no trace in the map.
    EXPECT_EQ(usedNumberMap.count(), 3u);
}

TEST_F(AreaListBoards, NewJamBasesAreNamedAfterTheTagAndCountedUp) {
    struct Case {
        const char* tag;
        std::vector<const char*> taken;
        bool longNames;
        const char* base;
    } cases[] = {
        {"COMPUTER.GAMES", {}, false, "/jam/COMPUTER"},
        {"COMPUTER.GAMES", {"/JAM/computer"}, false, "/jam/COMPUTE0"},
        {"COMPUTER.GAMES", {"/jam/COMPUTER", "/jam/COMPUTE0"}, false, "/jam/COMPUTE1"},
        {"COMPUTER.GAMES", {}, true, "/jam/COMPUTERGAMES"},
        {"AB9", {"/jam/AB9"}, false, "/jam/A00"},
        {"---", {}, false, "/jam/"},       // nothing to name it after
        {"9", {"/jam/9"}, false, "/jam/"},  // every name taken
    };
    for (const Case& c : cases) {
        config.generalOptions = c.longNames ? GEN_LONG_FILE_NAMES : 0;
        AreaSummaries areas;
        for (const char* base : c.taken) areas.push_back(summaryOf("X", base));
        // The dot is dropped and the name cut to 8 characters unless long names are on. A taken
        // name, compared without regard to case, is counted up from its end: COMPUTER becomes
        // COMPUTE0, then COMPUTE1. In AB9 the 9 turns to 0 and carries into the B, giving A00.
        // With no character left to carry into, the result is the directory alone.
        EXPECT_EQ(newAreaJamBase(areas, "/jam/", c.tag), c.base) << c.tag;
    }
}

using AreaFile = RecordFilesScreen;

TEST_F(AreaFile, AnOldHeaderlessFileIsConverted) {
    std::string bytes;
    for (const char* tag : {"FIRST", "SECOND"}) {
        // The old records are written one after another with no header, and all but three of their
        // fields are zero. Group A, expected below, is therefore not in the file.
        OldAreaRecord old{};
        setFieldText(old.tag, tag);
        old.hudsonBoard = 12;
        old.exports[0] = NodeAddress{2, 280, 5, 0};
        bytes.append(reinterpret_cast<const char*>(&old), sizeof old);
    }
    dir.write("ZARVO.AR", bytes);
    EXPECT_EQ(openAreaFile(), AreaFileOpen::Converted);
    ASSERT_NE(openAreas.header, nullptr);
    EXPECT_EQ(+openAreas.header->recordCount, 2);
    AreaSummaries areas;
    EXPECT_TRUE(loadAreaSummaries(areas));
    EXPECT_TRUE(closeAreaFile());
    EXPECT_EQ(openAreas.header, nullptr);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[1].tag, "SECOND");
    EXPECT_EQ(+areas[1].groups, GROUP_A);
    const std::vector<AreaRecord> records = readAreaFile();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(+records[0].hudsonBoard, 12);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(records[0].exports[0].address, (NodeAddress{2, 280, 5, 0}));
}

TEST_F(AreaFile, AFileWithADamagedHeaderIsNotConverted) {
    ASSERT_TRUE(writeAreaFile({makeAreaRecord("ALPHA")}));
    std::string bytes = dir.read("ZARVO.AR");
    // One byte of the header is changed and the rest left intact, so the file must be refused and
    // not taken for an old one without a header.
    bytes[34] = 0x01;  // the data type of ZARVO.ARD
    dir.write("ZARVO.AR", bytes);
    // The expected text and the key are queued before the call, because openAreaFile shows its
    // message and waits for the key before it returns.
    expectShown("Can't open ZARVO.AR");
    console.add(KEY_ENTER);
    EXPECT_EQ(openAreaFile(), AreaFileOpen::Refused);
    EXPECT_EQ(openAreas.header, nullptr);
    EXPECT_EQ(dir.read("ZARVO.AR"), bytes);
}

TEST_F(AreaFile, ThePreviousReleaseCopyHoldsEveryAreaIn830Bytes) {
    const std::string copies = dir.makeDir("old");
    setFieldText(config.old102ConfigPath, copies);
    AreaRecord alpha = makeAreaRecord("ALPHA", {{2, 280, 5, 0}});
    alpha.originAka = 20;
    ASSERT_TRUE(writeAreaFile({alpha, makeAreaRecord("BETA")}));
    ASSERT_EQ(openAreaFile(), AreaFileOpen::Opened);
    writePreviousReleaseAreas();
    EXPECT_TRUE(closeAreaFile());
    const std::string copy = dir.read("old/ZARVO.AR");
    ASSERT_EQ(copy.size(), 50u + 2 * 830u);
    EXPECT_EQ(copy.substr(0, 30), std::string("Zarvo Area File rev. 1.1/conv") + '\0');
    // The length is given because the string starts with a zero byte, at which a plain C string
    // would end.
    EXPECT_EQ(copy.substr(32, 2), std::string("\x00\x01", 2));
    // The record size with its low byte first: 0x033E is 830.
    EXPECT_EQ(copy.substr(48, 2), std::string("\x3E\x03", 2));
    EXPECT_EQ(copy.substr(50 + 4, 5), "ALPHA");
    EXPECT_EQ(copy[50 + 233], 0);  // origin AKA above 15
    // The address 2:280/5.0 as four 16-bit numbers, low byte first: 280 is 0x0118, stored as 18
    // 01.
    EXPECT_EQ(copy.substr(50 + 247, 8), std::string("\x02\x00\x18\x01\x05\x00\x00\x00", 8));
    EXPECT_EQ(copy.substr(50 + 830 + 4, 4), "BETA");
}

TEST_F(AreaFile, NoPreviousReleaseCopyGoesIntoTheConfigurationDirectory) {
    // The copy has the same file name as the area file, so in this directory it would replace the
    // file it is made from.
    setFieldText(config.old102ConfigPath, dir.path());
    ASSERT_TRUE(writeAreaFile({makeAreaRecord("ALPHA")}));
    const std::string areas = dir.read("ZARVO.AR");
    ASSERT_EQ(openAreaFile(), AreaFileOpen::Opened);
    expectShown("AutoExport for Zarvo 1.02 format should be set to another directory");
    console.add(KEY_ENTER);
    writePreviousReleaseAreas();
    EXPECT_TRUE(closeAreaFile());
    EXPECT_EQ(dir.read("ZARVO.AR"), areas);
}

}  // namespace
