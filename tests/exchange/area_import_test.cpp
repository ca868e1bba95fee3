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

// Gives the converter tests the raw bytes of ZARVO.AR for before-and-after comparison, and a way
// to start without that file. Whether it exists decides the script: with it, the converter first
// asks to add, overwrite or cancel, so the answers begin with A, O or C. In the answers, "@"
// stands where tests that build their own dialogs put the path of the source.
class AreaImportTest : public AutoExportTest {
protected:
    std::string areaFile() const { return readFile(dir.file("ZARVO.AR")); }
    void removeAreaFile() { platform::removeFile(dir.file("ZARVO.AR")); }
};

// Reads the export list up to its first entry with zone 0. An address stored behind such an entry
// would not show up here, so a gap in the list makes the comparison fail.
std::vector<NodeAddress> links(const AreaRecord& area) {
    std::vector<NodeAddress> list;
    for (const ExportEntry& entry : area.exports) {
        if (entry.address.zone == 0) break;
        list.push_back(entry.address);
    }
    return list;
}

// Keeps the order of the file, so comparing the result also checks that the areas were written
// sorted by tag.
std::vector<std::string> tags(const std::vector<AreaRecord>& areas) {
    std::vector<std::string> list;
    for (const AreaRecord& area : areas) list.emplace_back(fieldText(area.tag));
    return list;
}

// First line of each AREAS.BBS source that the tests write. It yields no area: one area line after
// it gives "1 areas processed".
const char* const HEADER_LINE = "2:280/1 ! Sam SysOp\r\n";

TEST_F(AreaImportTest, AreasBbsLineGivesBoardTagSortedLinksAndComment) {
    removeAreaFile();
    // Missing address parts come from the address before: after 2:280/1, "2" is 2:280/2, ".1" is
    // 2:280/2.1 and "281/5" is 2:281/5. The final 280/2 repeats a link and is stored once, which
    // leaves four. The line "7" has a board but no tag and makes no area. The source also mixes CR
    // LF with a bare LF, and a tab with spaces.
    ScriptedDialogs dialogs = run(importAreasBbs, std::string(HEADER_LINE) + "; a comment line\r\n" +
                                                      "001 echo.one 2:280/1 2 .1 281/5 280/2 ;First words\r\n" +
                                                      "P ECHO\tpassed\n" + "7\r\n");
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"2 areas processed"});
    std::vector<AreaRecord> areas = readAreaFile();
    // Tags are stored in upper case, and ECHO sorts before ECHO.ONE although it came later in the
    // source.
    ASSERT_EQ(tags(areas), (std::vector<std::string>{"ECHO", "ECHO.ONE"}));
    const AreaRecord& one = areas[1];
    // The unary plus, here and below, makes a promoted temporary, so gtest binds no reference to
    // the record's member and prints a one-byte value as a number.
    EXPECT_EQ(+one.hudsonBoard, 1);
    // The comment ends at the first space: "First words" leaves "First".
    EXPECT_EQ(fieldText(one.comment), "First");
    EXPECT_EQ(links(one), (std::vector<NodeAddress>{{2, 280, 1, 0}, {2, 280, 2, 0}, {2, 280, 2, 1}, {2, 281, 5, 0}}));
    EXPECT_EQ(+one.groups, GROUP_A);
    // Masked to two bits, because other options may be set as well without harm to this check.
    EXPECT_EQ(one.options & (AREA_ACTIVE | AREA_AREAFIX), AREA_ACTIVE | AREA_AREAFIX);
    EXPECT_EQ(+areas[0].hudsonBoard, 0);
    // An area without a comment in the source gets its tag as the comment.
    EXPECT_EQ(fieldText(areas[0].comment), "ECHO");
    // The net and node carry over from the line before.
    EXPECT_EQ(links(areas[0]), (std::vector<NodeAddress>{}));
}

// The comment stands at the very end of the line, so finding it in the record shows that the line
// was read whole and not continued as a second area.
TEST_F(AreaImportTest, AreasBbsLineOverLongIsOneArea) {
    removeAreaFile();
    std::string line = "002 LONG.ONE 2:5000/1000";
    for (int node = 1001; node <= 1250; ++node) line += " " + std::to_string(node);
    // Checks the premise: 24 characters plus 250 nodes of 5 characters each make 1274. A shorter
    // line would let the test pass without trying a long one.
    ASSERT_GT(line.size(), 1023u);
    ScriptedDialogs dialogs = run(importAreasBbs, std::string(HEADER_LINE) + line + " ;Long\r\n");
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"1 areas processed"});
    std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(tags(areas), std::vector<std::string>{"LONG.ONE"});
    // The source names 251 links, 2:5000/1000 to 2:5000/1250; those past the limit are dropped
    // without a message.
    EXPECT_EQ(links(areas[0]).size(), 64u);  // the configured "Max exports"
    EXPECT_EQ(fieldText(areas[0].comment), "Long");
}

// Round trip: the exporter writes AREAS.BBS from the fixture's areas, the importer overwrites
// ZARVO.AR from it, and both sets are compared by position. That works because the areas are in
// the same order on both sides.
TEST_F(AreaImportTest, AreasBbsWrittenByAutoExportReadsBackToTheSameAreasAndLinks) {
    onlyTarget(config.areasBbsPath);
    autoExport();
    // Has to be read before the import, since the answer "O" replaces the file. The pointers in
    // listed refer to this vector, so it must stay unchanged until the end.
    std::vector<AreaRecord> before = readAreaFile();
    ScriptedDialogs dialogs({"O", dirs.tosser() + "AREAS.BBS"});
    importAreasBbs(dialogs);
    std::vector<AreaRecord> after = readAreaFile();
    std::vector<const AreaRecord*> listed;  // AREAS.BBS holds the active areas with a message base
    for (const AreaRecord& area : before)
        if ((area.options & AREA_ACTIVE) && (area.hudsonBoard != 0 || !fieldText(area.jamBase).empty()))
            listed.push_back(&area);
    // An ASSERT, not an EXPECT: the loop indexes both lists with one counter and would run past
    // the shorter one.
    ASSERT_EQ(after.size(), listed.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(fieldText(listed[i]->tag));
        EXPECT_EQ(fieldText(after[i].tag), fieldText(listed[i]->tag));
        // A JAM base takes precedence: an area that has one must read back with board 0, whatever
        // board its record held before.
        EXPECT_EQ(+after[i].hudsonBoard, fieldText(listed[i]->jamBase).empty() ? listed[i]->hudsonBoard : 0);
        EXPECT_EQ(fieldText(after[i].jamBase), fieldText(listed[i]->jamBase));
        EXPECT_EQ(links(after[i]), links(*listed[i]));
    }
}

// Tags are compared without regard to case, both with the areas already in the file and with those
// just imported. "alpha" meets the existing ALPHA and asks; after the answer "S", "Alpha" and
// "new.one" are skipped without a question. Of four lines only NEW.ONE is added.
TEST_F(AreaImportTest, AddAsksOnceForRepeatedTagsAndKeepsTheExistingArea) {
    std::vector<AreaRecord> before = readAreaFile();
    ScriptedDialogs dialogs = run(importAreasBbs,
                                  std::string(HEADER_LINE) + "077 alpha\r\n078 Alpha\r\n079 NEW.ONE\r\n080 new.one\r\n",
                                  {"A", "@", "S"});
    EXPECT_EQ(dialogs.questions, (std::vector<std::string>{"ZARVO.AR already exists. [A]dd, [O]verwrite, [C]ancel ?",
                                                           "ALPHA is listed more than once. [S]kip, [A]bort ?"}));
    std::vector<AreaRecord> after = readAreaFile();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(+after[0].hudsonBoard, +before[0].hudsonBoard);  // ALPHA as it was
    // With Add, the message counts the whole file, the kept areas included, not just the new ones.
    EXPECT_EQ(dialogs.messages.back(), std::to_string(after.size()) + " areas processed");
}

// A2 repeats board 5 and asks; after "C" it gets board 0, and A4, which repeats board 6, is
// cleared without a question. A1 and A3 keep their boards as the first users.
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
    // The count is 2 for the two areas on board 201. Board 0 of A6 means no board and is not
    // counted. The second 201 raises no question about repeated use either, as an invalid board is
    // cleared rather than taken.
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"2 board numbers outside 1 to 200 were cleared",
                                                          "7 areas processed"}));
}

// Every early end leaves ZARVO.AR byte for byte as it was.
TEST_F(AreaImportTest, AbortsAndBadSourcesLeaveTheAreaFileAsItWas) {
    // The cases stop at different stages: at the first question, at a repeated tag ("X" and "x"
    // are the same), at a repeated board, or on a source that cannot be used. The source cut short
    // is a 4-byte header, one whole 650-byte record and 100 bytes of the next. The GEcho header
    // gives a record size of 16, and its length of 6 is passed explicitly because the literal
    // contains NULs.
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
             // The source is this header and nothing more, while it promises 65535 records of 190
             // bytes, over 12 million bytes. The converter has to end with a read error instead of
             // relying on the count.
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
    // Read once for all cases: each must leave the file alone, so it also serves the next one. If
    // one case changes the file, the cases after it fail too.
    std::string original = areaFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> answers = c.answers;
        ScriptedDialogs dialogs;
        // This case goes around run, which takes a source text, because there must be no source
        // here. The name is wrapped in std::string so that == compares characters and not
        // pointers.
        if (std::string(c.name) == "missing source") {
            dialogs = ScriptedDialogs(answers);
            c.converter(dialogs);
        } else {
            dialogs = run(c.converter, c.source, answers);
        }
        EXPECT_EQ(areaFile(), original);
        // The cancel and abort cases carry a null pointer; for them only the file is compared.
        if (c.message) {
            // Calling back() on an empty vector is undefined, so the test must stop here when no
            // message was shown.
            ASSERT_FALSE(dialogs.messages.empty());
            EXPECT_EQ(dialogs.messages.back(), c.message);
        }
    }
}

TEST_F(AreaImportTest, FailedWriteLeavesTheAreaFileWhole) {
    std::string original = areaFile();
    // Written before the fault is set, so that the failing write falls in the converter and not in
    // the test's own preparation.
    dir.write("SOURCE", std::string(HEADER_LINE) + "1 X\r\n");
    ScriptedDialogs dialogs({"O", dir.file("SOURCE")});
    platform::faults::failWriteAfter(2);
    importAreasBbs(dialogs);
    // Set back right after the call; the fault is global state and would otherwise reach writes of
    // later tests.
    platform::faults::failWriteAfter(0);
    EXPECT_EQ(areaFile(), original);
    // The failure is the one message: no count of processed areas may follow a write that did not
    // succeed.
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Can't write file ZARVO.AR"});
    EXPECT_TRUE(platform::findFiles(dir.path(), "*.$$$").empty());
}

}  // namespace

namespace {

// A source record built from its published fields on zeros.
std::string record(std::size_t size, const std::vector<RecordField>& fields) { return expectedRecord(size, fields); }

// Adds four 2-byte numbers for each address (zone, net, node, point), with address i at offset + i
// * stride. A stride of 8 packs them tightly; a stride of 9 leaves one byte after each, so GEcho's
// links at 250 continue at 259.
std::vector<RecordField> withAddresses(std::vector<RecordField> fields, std::size_t offset, std::size_t stride,
                                       std::vector<NodeAddress> addresses) {
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        std::size_t at = offset + i * stride;
        const NodeAddress& a = addresses[i];
        fields.insert(fields.end(), {num(at, 2, a.zone), num(at + 2, 2, a.net), num(at + 4, 2, a.node), num(at + 6, 2, a.point)});
    }
    return fields;
}

TEST_F(AreaImportTest, TosScanAreaFile) {
    removeAreaFile();
    std::string source(4, '\0');
    // Two of the three links are the same and unsorted, so the result must hold two, in order. The
    // AKA byte 0x13 gives AKA 3, its low four bits.
    source += record(650, withAddresses({text(0, 51, "tos.echo"), num(102, 2, 0x0002 | 0x0040 | 0x0080),
                                         num(588, 1, 'C'), num(589, 1, 12), num(590, 1, 0x13), num(592, 2, 500),
                                         num(594, 2, 30), text(600, 50, "TosScan echo")},
                                        104, 8, {{2, 281, 5, 0}, {2, 280, 3, 0}, {2, 280, 3, 0}}));
    // Flag 0x0004 makes the area passthrough: the board 13 stored with it is not taken over. The
    // group "!" is no letter and falls back to group A.
    source += record(650, {text(0, 51, "PASSED"), num(102, 2, 0x0004), num(588, 1, '!'), num(589, 1, 13)});
    // This record and the next are left out, one for its flag 0x0010 and the other for the
    // non-zero number at offset 596. That is why four records give two areas.
    source += record(650, {text(0, 51, "SKIPPED"), num(102, 2, 0x0010)});
    source += record(650, {text(0, 51, "DELETED"), num(596, 4, 1)});
    ScriptedDialogs dialogs = run(importTosScanAreas, source);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"2 areas processed"});
    std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(tags(areas), (std::vector<std::string>{"PASSED", "TOS.ECHO"}));
    const AreaRecord& echo = areas[1];
    EXPECT_EQ(fieldText(echo.comment), "TosScan echo");
    // Compared as a whole, so an extra option fails too. AREA_ACTIVE and AREA_AREAFIX are set as
    // well as the three options that the source flags stand for.
    EXPECT_EQ(+echo.options, AREA_ACTIVE | AREA_AREAFIX | AREA_SECURITY | AREA_TINY_SEENBY | AREA_PRIVATE);
    // Group letters become bits counted from A: "C" is 2 places on, so bit 2.
    EXPECT_EQ(+echo.groups, 1u << 2);
    EXPECT_EQ(+echo.hudsonBoard, 12);
    EXPECT_EQ(+echo.originAka, 3);
    EXPECT_EQ(+echo.maxMessages, 500);
    EXPECT_EQ(+echo.daysOld, 30);
    EXPECT_EQ(links(echo), (std::vector<NodeAddress>{{2, 280, 3, 0}, {2, 281, 5, 0}}));
    EXPECT_EQ(+areas[0].hudsonBoard, 0);
    EXPECT_EQ(+areas[0].groups, GROUP_A);
    EXPECT_EQ(fieldText(areas[0].comment), "PASSED");
}

TEST_F(AreaImportTest, GEchoAreaFile) {
    removeAreaFile();
    // Builds a 6-byte header and the records. Each record is followed by 18 bytes, room for the
    // two 9-byte link entries that start at offset recordSize.
    auto file = [](unsigned recordSize, std::vector<std::vector<RecordField>> areas) {
        std::string source = record(6, {num(0, 2, 6), num(2, 2, recordSize), num(4, 2, 2)});
        for (const auto& fields : areas) source += record(recordSize + 18, fields);
        return source;
    };
    std::vector<RecordField> jam = withAddresses({text(0, 51, "ge.jam"), text(51, 61, "GEcho JAM"),
                                                  text(112, 61, "/msg/gejam"), num(226, 1, 'B'),
                                                  num(227, 2, 0x0002), num(230, 1, 40), num(235, 2, 100),
                                                  num(237, 2, 10), num(242, 1, 3)},
                                                 250, 9, {{2, 280, 9, 0}, {2, 280, 8, 0}});
    // The byte at offset 242 tells the bases apart: 1 here for a Hudson board, 3 in the record
    // above for a JAM path.
    std::vector<RecordField> hudson = {text(0, 51, "GE.HUDSON"), num(224, 2, 44), num(230, 1, 2), num(242, 1, 1)};
    std::vector<RecordField> skipped = {text(0, 51, "GE.SKIPPED"), num(227, 2, 0x0010)};
    ScriptedDialogs dialogs = run(importGEchoAreas, file(250, {jam, hudson, skipped}));
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"2 areas processed"});
    std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(tags(areas), (std::vector<std::string>{"GE.HUDSON", "GE.JAM"}));
    EXPECT_EQ(+areas[0].hudsonBoard, 44);
    EXPECT_EQ(+areas[0].originAka, 2);
    EXPECT_EQ(fieldText(areas[1].jamBase), "/msg/gejam");
    EXPECT_EQ(+areas[1].hudsonBoard, 0);
    EXPECT_EQ(+areas[1].options, AREA_AREAFIX | AREA_SECURITY);  // GEcho areas arrive inactive
    // The source has AKA 40, beyond the highest AKA 31, and it becomes 0. The Hudson area's AKA 2
    // is taken unchanged, so GEcho's numbers count from 0.
    EXPECT_EQ(+areas[1].originAka, 0);
    EXPECT_EQ(+areas[1].groups, 1u << 1);
    EXPECT_EQ(links(areas[1]), (std::vector<NodeAddress>{{2, 280, 8, 0}, {2, 280, 9, 0}}));

    // With 242-byte records the area type is not there: every area is Hudson.
    std::vector<RecordField> short242 = {text(0, 51, "GE.OLD"), num(224, 2, 45)};
    // ZARVO.AR exists by now from the first import, so this run has to answer the overwrite
    // question. Offset 242, where the longer records keep the type, is the first byte past a
    // 242-byte record.
    dialogs = run(importGEchoAreas, file(242, {short242}), {"O", "@"});
    areas = readAreaFile();
    ASSERT_EQ(tags(areas), std::vector<std::string>{"GE.OLD"});
    EXPECT_EQ(+areas[0].hudsonBoard, 45);
}

TEST_F(AreaImportTest, FastEchoAreasAndTheirNodes) {
    // Add keeps the fixture's areas; their boards count as used, and they
    // never receive FastEcho's nodes.
    const unsigned nodeSize = 100, areaSize = 200, maxAreas = 16;
    // The header tells how to walk the file: 2 nodes of 100 bytes and 4 areas of 200, after 10
    // bytes of extra data. Sizes or an offset taken as fixed would misread everything that follows
    // the header.
    std::string source = record(4644, {num(6, 2, 2), num(8, 2, 4), num(4630, 2, areaSize), num(4634, 2, maxAreas),
                                       num(4638, 2, nodeSize), num(4640, 4, 10)});
    source += std::string(10, 'x');  // the extra data
    // The area map starts at offset 95, highest bit first: 0x20 is area 2, 0xA0 is areas 0 and 2,
    // and 0x01 in the next byte is 8 + 7 = 15. These are the numbers stored at offset 54 of the
    // area records, not their positions: fe.one comes first but is area 2.
    std::vector<RecordField> node1 = withAddresses({num(95, 1, 0x20)}, 0, 8, {{2, 290, 1, 0}});   // area 2
    std::vector<RecordField> node2 = withAddresses({num(95, 1, 0xA0), num(96, 1, 0x01)}, 0, 8,
                                                   {{2, 290, 2, 0}});  // areas 0, 2 and 15
    source += record(nodeSize, node1) + record(nodeSize, node2);
    // Group 26 is one past the last letter (0 to 25) and falls back to group A, while the 3 of
    // FE.LOCAL gives bit 3.
    source += record(areaSize, {text(0, 52, "fe.one"), num(52, 2, 20), num(54, 2, 2), num(56, 2, 10),
                                num(58, 2, 20), num(60, 1, 1), num(61, 1, 26), num(62, 2, 0x0000),
                                num(64, 4, 0x02 | 0x10 | 0x40), num(68, 4, 0x5), num(76, 2, 7), num(78, 2, 8),
                                num(80, 2, 9), text(138, 52, "FastEcho one")});
    source += record(areaSize, {text(0, 52, "FE.LOCAL"), num(54, 2, 0), num(61, 1, 3), num(62, 2, 0x0023),
                                num(64, 4, 0x08 | 0x20), text(82, 56, "/msg/felocal")});
    // A tag that starts with a space marks a record to leave out. Node 2 is linked to its number
    // 15, and that link must not end up at another area.
    source += record(areaSize, {text(0, 52, " BLANK"), num(54, 2, 15)});
    source += record(areaSize, {text(0, 52, "FE.NET"), num(62, 2, 0x0010)});
    ScriptedDialogs dialogs = run(importFastEchoAreas, source, {"A", "@", "C"});
    EXPECT_EQ(dialogs.questions.back(), "Board 20 is used more than once. [C]lear board, [A]bort ?");
    std::vector<AreaRecord> areas = readAreaFile();
    // The areas kept by Add plus FE.ONE and FE.LOCAL; the other two source records are left out.
    ASSERT_EQ(areas.size(), 10u);
    // Looks an area up by tag, since the imported areas are sorted in among the kept ones.
    // ADD_FAILURE does not stop the test, so an empty record is returned and the checks go on.
    auto find = [&](const char* tag) {
        for (const AreaRecord& area : areas)
            if (fieldText(area.tag) == tag) return area;
        ADD_FAILURE() << tag;
        return AreaRecord{};
    };
    AreaRecord one = find("FE.ONE");
    EXPECT_EQ(+one.hudsonBoard, 0);  // board 20 is ALPHA's
    EXPECT_EQ(fieldText(one.comment), "FastEcho one");
    EXPECT_EQ(+one.readSecurity, 10);
    EXPECT_EQ(+one.writeSecurity, 20);
    EXPECT_EQ(+one.writeLevel, 20);
    EXPECT_EQ(+one.originAka, 1);
    EXPECT_EQ(+one.groups, GROUP_A);
    EXPECT_EQ(+one.options, AREA_ACTIVE | AREA_AREAFIX | AREA_TINY_SEENBY | AREA_IMPORT_SEENBY | AREA_KEEP_SYSOP);
    EXPECT_EQ(+one.seenByAkas, 0x5u);
    EXPECT_EQ(+one.daysOld, 7);
    EXPECT_EQ(+one.maxMessages, 8);
    EXPECT_EQ(+one.daysReceived, 9);
    EXPECT_EQ(links(one), (std::vector<NodeAddress>{{2, 290, 1, 0}, {2, 290, 2, 0}}));
    AreaRecord local = find("FE.LOCAL");
    // An exact value again: unlike FE.ONE, this area comes out neither active nor open to AreaFix.
    EXPECT_EQ(+local.options, AREA_LOCAL);
    EXPECT_EQ(fieldText(local.jamBase), "/msg/felocal");
    EXPECT_EQ(+local.groups, 1u << 3);
    EXPECT_EQ(links(local), (std::vector<NodeAddress>{{2, 290, 2, 0}}));
    EXPECT_EQ(links(find("ALPHA")), links(exportFixtureAreas()[0]));
}

TEST_F(AreaImportTest, IMailAreaFile) {
    removeAreaFile();
    std::string source =
        record(893, withAddresses({text(0, 51, "im.local"), num(176, 1, 'D'), num(177, 1, 3), num(194, 1, 0x93),
                                   num(195, 1, 33), num(276, 4, 0x01 | 0x04 | 0x08), num(280, 1, 14),
                                   num(281, 2, 900)},
                                  353, 9, {{2, 280, 4, 0}, {0, 0, 0, 0}, {2, 280, 3, 0}}));
    // 0xA3 differs from the 0x93 of IM.LOCAL just in the high four bits, and the record is
    // dropped.
    source += record(893, {text(0, 51, "IM.SKIPPED"), num(194, 1, 0xA3)});
    source += record(893, {text(0, 51, "IM.OTHER"), num(194, 1, 0x05)});
    // Has the same type byte 0x0F as IM.PASS, which is imported, so it is the flag 0x20 at offset
    // 276 that drops this one.
    source += record(893, {text(0, 51, "IM.FLAGGED"), num(194, 1, 0x0F), num(276, 4, 0x20)});
    source += record(893, {text(0, 51, "IM.PASS"), text(51, 125, "Passing"), num(177, 1, 40), num(194, 1, 0x0F)});
    ScriptedDialogs dialogs = run(importIMailAreas, source);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"2 areas processed"});
    std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(tags(areas), (std::vector<std::string>{"IM.LOCAL", "IM.PASS"}));
    EXPECT_EQ(+areas[0].options, AREA_AREAFIX | AREA_LOCAL | AREA_ACTIVE | AREA_TINY_SEENBY | AREA_SECURITY);
    EXPECT_EQ(+areas[0].hudsonBoard, 33);
    // IMail counts AKAs from 1: the 3 in the source is AKA 2 here. The 40 of IM.PASS is out of
    // range and becomes 0.
    EXPECT_EQ(+areas[0].originAka, 2);
    EXPECT_EQ(+areas[0].groups, 1u << 3);
    EXPECT_EQ(+areas[0].daysOld, 14);
    EXPECT_EQ(+areas[0].maxMessages, 900);
    // The list ends at the slot with zone 0. Had the converter skipped that slot and read on,
    // 2:280/3 would be here too.
    EXPECT_EQ(links(areas[0]), (std::vector<NodeAddress>{{2, 280, 4, 0}}));
    EXPECT_EQ(+areas[1].originAka, 0);
    EXPECT_EQ(fieldText(areas[1].comment), "Passing");
}

TEST_F(AreaImportTest, FolderFdEchoFolders) {
    removeAreaFile();
    std::string source = record(122, {text(0, 65, "/msg/jam/fdjam"), text(65, 41, "Fd jam"),
                                      num(107, 4, 0x81000004), num(119, 1, 0x12)});
    source += record(122, {text(65, 41, "FDHUDSON"), num(107, 4, 0x90000010), num(120, 2, 9)});
    source += record(122, {text(65, 41, "NETMAIL"), num(107, 4, 0x48000024)});
    ScriptedDialogs dialogs = run(importFolderFd, source);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"2 areas processed"});
    std::vector<AreaRecord> areas = readAreaFile();
    // A folder has a title instead of a tag: "Fd jam" is put in upper case with its space made an
    // underscore, while the comment keeps the title as written. NETMAIL is left out.
    ASSERT_EQ(tags(areas), (std::vector<std::string>{"FDHUDSON", "FD_JAM"}));
    EXPECT_EQ(fieldText(areas[1].comment), "Fd jam");
    EXPECT_EQ(fieldText(areas[1].jamBase), "/msg/jam/fdjam");
    // The AKA is in the low four bits: 0x12 gives 2.
    EXPECT_EQ(+areas[1].originAka, 2);
    EXPECT_TRUE(areas[1].options & AREA_ACTIVE);
    EXPECT_EQ(+areas[0].hudsonBoard, 9);
    EXPECT_TRUE(areas[0].options & AREA_PRIVATE);
    EXPECT_TRUE(areas[0].options & AREA_AREAFIX);
}

// AREAS.BBS and FOLDER.FD start each area from the AreaMgr defaults;
// defaults that cannot be read are reported, kept, and the built-in ones used.
TEST_F(AreaImportTest, AreasBbsAndFolderFdStartFromTheAreaDefaults) {
    AreaDefaults defaults = builtInAreaDefaults();
    // The built-in value is 0, so 77 in an imported area shows that the stored defaults were used.
    defaults.maxMessages = 77;
    ASSERT_TRUE(writeAreaDefaults(defaults));
    // Kept as bytes, so that the cases can put back the file whole, with its first byte changed,
    // or one byte short.
    const std::string stored = dir.read("ZARVO.ARD");
    std::string damaged = stored;
    damaged[0] = 'z';
    const std::string folderFd = record(122, {text(65, 41, "FDHUDSON"), num(107, 4, 0x90000010), num(120, 2, 9)});
    const struct {
        const char* what;
        void (*converter)(Dialogs&);
        std::string source;
        std::string defaultsFile;
        std::vector<std::string> messages;
        unsigned maxMessages;
    } cases[] = {
        {"AREAS.BBS, stored", importAreasBbs, std::string(HEADER_LINE) + "9 AREA\r\n", stored, {"1 areas processed"}, 77},
        {"FOLDER.FD, stored", importFolderFd, folderFd, stored, {"1 areas processed"}, 77},
        {"AREAS.BBS, damaged", importAreasBbs, std::string(HEADER_LINE) + "9 AREA\r\n", damaged,
         {"Can't read ZARVO.ARD, new areas get the built-in defaults", "1 areas processed"}, 0},
        {"FOLDER.FD, cut short", importFolderFd, folderFd, stored.substr(0, stored.size() - 1),
         {"Can't read ZARVO.ARD, new areas get the built-in defaults", "1 areas processed"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are set up anew in each pass: a ZARVO.AR from the pass before would bring the
        // question about adding, and its ZARVO.ARD may be a damaged one.
        removeAreaFile();
        dir.write("ZARVO.ARD", c.defaultsFile);
        ScriptedDialogs dialogs = run(c.converter, c.source);
        EXPECT_EQ(dialogs.messages, c.messages);
        std::vector<AreaRecord> areas = readAreaFile();
        ASSERT_EQ(areas.size(), 1u);
        EXPECT_EQ(+areas[0].maxMessages, c.maxMessages);
        EXPECT_EQ(dir.read("ZARVO.ARD"), c.defaultsFile);
    }
}

}  // namespace

namespace {

// One board used by 300 areas: asked once, every later use cleared (a
// counter of one byte would take the 257th use for a free board).
TEST_F(AreaImportTest, BoardUsedManyTimes) {
    removeAreaFile();
    std::string source = HEADER_LINE;
    // Numbers from 1000 to 1299 keep the tags equally long, so sorting leaves them in source order
    // and the first user of the board stays first.
    for (int n = 0; n < 300; ++n) source += "9 AREA" + std::to_string(1000 + n) + "\r\n";
    ScriptedDialogs dialogs = run(importAreasBbs, source, {"@", "C"});
    EXPECT_EQ(dialogs.questions.size(), 1u);
    std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(areas.size(), 300u);
    unsigned onBoard = 0;
    // The comparison adds 1 or 0. The sum of 1 with board 9 on the first area means that the other
    // 299 were cleared.
    for (const AreaRecord& area : areas) onBoard += area.hudsonBoard == 9;
    EXPECT_EQ(onBoard, 1u);
    EXPECT_EQ(+areas[0].hudsonBoard, 9);
}

}  // namespace
