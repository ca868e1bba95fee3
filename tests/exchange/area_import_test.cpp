// The area converters: another program's area file in, ZARVO.AR out, with
// the user's answers scripted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/area_converters.h"
#include "exchange/auto_export.h"
#include "platform/faults.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/export_fixture.h"
#include "support/scripted_dialogs.h"
#include "tools/lib/record_fixtures.h"

namespace {

class AreaImportTest : public AutoExportTest {
protected:
    std::string areaFile() const { return readFile(dir.file("ZARVO.AR")); }
    void removeAreaFile() { platform::removeFile(dir.file("ZARVO.AR")); }
    // Runs a converter on a source file with these contents; "@" among the
    // answers stands for its name.
    ScriptedDialogs run(void (*converter)(Dialogs&), const std::string& source,
                        std::vector<std::string> answers = {"@"}) {
        dir.write("SOURCE", source);
        for (std::string& answer : answers)
            if (answer == "@") answer = dir.file("SOURCE");
        ScriptedDialogs dialogs(answers);
        converter(dialogs);
        return dialogs;
    }
};

std::vector<NodeAddress> links(const AreaRecord& area) {
    std::vector<NodeAddress> list;
    for (const ExportEntry& entry : area.exports) {
        if (entry.address.zone == 0) break;
        list.push_back(entry.address);
    }
    return list;
}

std::vector<std::string> tags(const std::vector<AreaRecord>& areas) {
    std::vector<std::string> list;
    for (const AreaRecord& area : areas) list.emplace_back(fieldText(area.tag));
    return list;
}

const char* const HEADER_LINE = "2:280/1 ! Sam SysOp\r\n";

TEST_F(AreaImportTest, AreasBbsLineGivesBoardTagSortedLinksAndComment) {
    removeAreaFile();
    ScriptedDialogs dialogs = run(importAreasBbs, std::string(HEADER_LINE) + "; a comment line\r\n" +
                                                      "001 echo.one 2:280/1 2 .1 281/5 280/2 ;First words\r\n" +
                                                      "P ECHO\tpassed\n" + "7\r\n");
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"2 areas processed"});
    std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(tags(areas), (std::vector<std::string>{"ECHO", "ECHO.ONE"}));
    const AreaRecord& one = areas[1];
    EXPECT_EQ(one.hudsonBoard, 1);
    EXPECT_EQ(fieldText(one.comment), "First");
    EXPECT_EQ(links(one), (std::vector<NodeAddress>{{2, 280, 1, 0}, {2, 280, 2, 0}, {2, 280, 2, 1}, {2, 281, 5, 0}}));
    EXPECT_EQ(one.groups, GROUP_A);
    EXPECT_EQ(one.options & (AREA_ACTIVE | AREA_AREAFIX), AREA_ACTIVE | AREA_AREAFIX);
    EXPECT_EQ(areas[0].hudsonBoard, 0);
    EXPECT_EQ(fieldText(areas[0].comment), "ECHO");
    // The net and node carry over from the line before.
    EXPECT_EQ(links(areas[0]), (std::vector<NodeAddress>{}));
}

TEST_F(AreaImportTest, AreasBbsLineOverLongIsOneArea) {
    removeAreaFile();
    std::string line = "002 LONG.ONE 2:5000/1000";
    for (int node = 1001; node <= 1250; ++node) line += " " + std::to_string(node);
    ASSERT_GT(line.size(), 1023u);
    ScriptedDialogs dialogs = run(importAreasBbs, std::string(HEADER_LINE) + line + " ;Long\r\n");
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"1 areas processed"});
    std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(tags(areas), std::vector<std::string>{"LONG.ONE"});
    EXPECT_EQ(links(areas[0]).size(), 64u);  // the configured "Max exports"
    EXPECT_EQ(fieldText(areas[0].comment), "Long");
}

TEST_F(AreaImportTest, AreasBbsWrittenByAutoExportReadsBackToTheSameAreasAndLinks) {
    onlyTarget(config.areasBbsPath);
    autoExport();
    std::vector<AreaRecord> before = readAreaFile();
    ScriptedDialogs dialogs({"O", dirs.tosser() + "AREAS.BBS"});
    importAreasBbs(dialogs);
    std::vector<AreaRecord> after = readAreaFile();
    std::vector<const AreaRecord*> listed;  // AREAS.BBS holds the active areas with a message base
    for (const AreaRecord& area : before)
        if ((area.options & AREA_ACTIVE) && (area.hudsonBoard != 0 || !fieldText(area.jamBase).empty()))
            listed.push_back(&area);
    ASSERT_EQ(after.size(), listed.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(fieldText(listed[i]->tag));
        EXPECT_EQ(fieldText(after[i].tag), fieldText(listed[i]->tag));
        EXPECT_EQ(after[i].hudsonBoard, fieldText(listed[i]->jamBase).empty() ? listed[i]->hudsonBoard : 0);
        EXPECT_EQ(fieldText(after[i].jamBase), fieldText(listed[i]->jamBase));
        EXPECT_EQ(links(after[i]), links(*listed[i]));
    }
}

TEST_F(AreaImportTest, AddAsksOnceForRepeatedTagsAndKeepsTheExistingArea) {
    std::vector<AreaRecord> before = readAreaFile();
    ScriptedDialogs dialogs = run(importAreasBbs,
                                  std::string(HEADER_LINE) + "077 alpha\r\n078 Alpha\r\n079 NEW.ONE\r\n080 new.one\r\n",
                                  {"A", "@", "S"});
    EXPECT_EQ(dialogs.questions, (std::vector<std::string>{"ZARVO.AR already exists. [A]dd, [O]verwrite, [C]ancel ?",
                                                           "ALPHA is listed more than once. [S]kip, [A]bort ?"}));
    std::vector<AreaRecord> after = readAreaFile();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after[0].hudsonBoard, before[0].hudsonBoard);  // ALPHA as it was
    EXPECT_EQ(dialogs.messages.back(), std::to_string(after.size()) + " areas processed");
}

TEST_F(AreaImportTest, BoardUsedTwiceAsksThenClearsSilently) {
    removeAreaFile();
    ScriptedDialogs dialogs = run(importAreasBbs,
                                  std::string(HEADER_LINE) + "5 A1\r\n5 A2\r\n6 A3\r\n6 A4\r\n201 A5\r\n0 A6\r\n201 A7\r\n",
                                  {"@", "C"});
    EXPECT_EQ(dialogs.questions, std::vector<std::string>{"Board 5 is used more than once. [C]lear board, [A]bort ?"});
    std::vector<AreaRecord> areas = readAreaFile();
    std::vector<unsigned> boards;
    for (const AreaRecord& area : areas) boards.push_back(area.hudsonBoard);
    EXPECT_EQ(boards, (std::vector<unsigned>{5, 0, 6, 0, 0, 0, 0}));
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"2 board numbers outside 1 to 200 were cleared",
                                                          "7 areas processed"}));
}

// Every early end leaves ZARVO.AR byte for byte as it was.
TEST_F(AreaImportTest, AbortsAndBadSourcesLeaveTheAreaFileAsItWas) {
    struct Case {
        const char* name;
        void (*converter)(Dialogs&);
        std::string source;
        std::vector<std::string> answers;
        const char* message;  // the last message, "" for none
    } cases[] = {
        {"cancelled", importAreasBbs, std::string(HEADER_LINE) + "1 X\r\n", {"C", "@"}, nullptr},
        {"abort on a repeated tag", importAreasBbs, std::string(HEADER_LINE) + "1 X\r\n2 x\r\n", {"O", "@", "A"}, nullptr},
        {"abort on a board used twice", importAreasBbs, std::string(HEADER_LINE) + "1 X\r\n1 Y\r\n", {"O", "@", "A"},
         nullptr},
        {"tag with a path", importAreasBbs, std::string(HEADER_LINE) + "1 ../../ETC\r\n", {"O", "@"},
         "The source file has an area tag that cannot be used: \"../../ETC\""},
        {"record cut short", importTosScanAreas, std::string(4 + 650 + 100, 'A'), {"O", "@"},
         "The source file ends inside a record"},
        {"huge FastEcho counts", importFastEchoAreas,
         [] {
             std::string header(4644, '\0');
             header[8] = header[9] = '\xFF';  // 65535 areas
             header[4630] = '\xBE';           // 190-byte area records
             header[4638] = 96;               // 96-byte node records
             return header;
         }(),
         {"O", "@"}, "Read error"},
        {"GEcho sizes", importGEchoAreas, std::string("\x06\x00\x10\x00\x00\x00", 6), {"O", "@"}, "Wrong record size"},
        {"missing source", importAreasBbs, "", {"O", ""}, "Can't find the requested file."},
    };
    std::string original = areaFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> answers = c.answers;
        ScriptedDialogs dialogs;
        if (std::string(c.name) == "missing source") {
            dialogs = ScriptedDialogs(answers);
            c.converter(dialogs);
        } else {
            dialogs = run(c.converter, c.source, answers);
        }
        EXPECT_EQ(areaFile(), original);
        if (c.message) {
            ASSERT_FALSE(dialogs.messages.empty());
            EXPECT_EQ(dialogs.messages.back(), c.message);
        }
    }
}

TEST_F(AreaImportTest, FailedWriteLeavesTheAreaFileWhole) {
    std::string original = areaFile();
    dir.write("SOURCE", std::string(HEADER_LINE) + "1 X\r\n");
    ScriptedDialogs dialogs({"O", dir.file("SOURCE")});
    platform::faults::failWriteAfter(2);
    importAreasBbs(dialogs);
    platform::faults::failWriteAfter(0);
    EXPECT_EQ(areaFile(), original);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Can't write file ZARVO.AR"});
    EXPECT_TRUE(platform::findFiles(dir.path(), "*.$$$").empty());
}

}  // namespace
