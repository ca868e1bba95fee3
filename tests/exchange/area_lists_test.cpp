// AREAS.BBS and AREAS.GLD as the tosser and the editor read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "exchange/auto_export.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/export_fixture.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Runs the auto export over the fixture's areas, or over areas written for one test, and compares
// the resulting list files with text put together by hand. A test first picks its target path,
// then changes the configuration or the area file, calls autoExport and reads the list back from
// the tosser's or the editor's directory. padded and areadef build the expected columns, while
// readLinks expands shortened links into whole addresses. Configuration and area file outlive a
// run, so the loops set what they vary anew before the next one.
std::string padded(const std::string& text, std::size_t width) {
    // Text as long as the width or longer comes back uncut; without that test the unsigned
    // subtraction would wrap to a huge count.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// An AREADEF line of a board or an area: the description in quotes, then the
// letter right-aligned in the 44 columns after the description's start, with
// at least one blank before it.
std::string areadef(const std::string& name, const std::string& description, char letter, const std::string& rest) {
    // A description of 10 characters gets 43 - 10 = 33 blanks, so that text, closing quote and
    // blanks fill the 44 columns. At 42 one blank is left; from 43 on the other branch keeps that
    // one blank and the letter moves right. The comparison adds 1 instead of subtracting, as the
    // sizes are unsigned.
    std::size_t blanks = description.size() + 1 < 44 ? 43 - description.size() : 1;
    return "AREADEF " + padded(name, 20) + " \"" + description + "\"" + std::string(blanks, ' ') + letter + " " +
           rest + "\r\n";
}

// Compared as exact text, so the export has to see this very moment and version. The day of the
// month is filled to two places with a blank, hence the two blanks before the 2.
const char* const TIME_LINE = "; Created by Zarvo/2 1.60 - Thu Jan  2 02:03:04 2025\r\n";

// GAMMA is absent from the expected text because pass-through areas are listed only on request,
// which the next test turns on.
TEST_F(AutoExportTest, AreasBbsListsTheAreasWithBasesAndTheirShortenedLinks) {
    onlyTarget(config.areasBbsPath);
    autoExport();
    EXPECT_TRUE(reports.empty());
    // A Hudson area starts with its board in three digits, a JAM area with "!" and its base path
    // in 29 columns. One blank ends the name column and one more precedes each link, so areas
    // without links end in a single blank. ALPHA's items read as 2:280/1, 2:280/2, 2:281/5,
    // 2:281/5.1 and 3:1/1: what equals the address before is left out.
    std::string expected = std::string("2:280/1 ! Sam SysOp\r\n") + TIME_LINE +
                           "020 " + padded("ALPHA", 19) + "  2:280/1 2 281/5 .1 3:1/1\r\n" +
                           "!" + padded("/bbs/jam/beta", 29) + " " + padded("BETA", 19) + " \r\n" +
                           "!" + padded("/bbs/jam/delta", 29) + " " + padded("DELTA", 19) + " \r\n" +
                           "!" + padded("/bbs/jam/epsilon", 29) + " " + padded("EPSILON", 19) + " \r\n" +
                           "041 " + padded("ETA", 19) + " \r\n" +
                           "002 " + padded("KAPPA", 19) + " \r\n";
    EXPECT_EQ(readFile(dirs.tosser() + "AREAS.BBS"), expected);
}

// The first line carries the main address only when its zone is not 0, and the point only when
// that is not 0: zone 0 leaves the SysOp's name alone, point 7 gives 2:280/1.7.
TEST_F(AutoExportTest, AreasBbsHeaderAndPassThroughAreas) {
    struct Case {
        const char* name;
        NodeAddress main;
        bool includePassThrough;
        const char* firstLine;
        bool gammaListed;
    } cases[] = {
        {"main address", {2, 280, 1, 0}, false, "2:280/1 ! Sam SysOp\r\n", false},
        {"point main address", {2, 280, 1, 7}, false, "2:280/1.7 ! Sam SysOp\r\n", false},
        {"no main address", {0, 280, 1, 0}, false, "Sam SysOp\r\n", false},
        {"pass-through included", {2, 280, 1, 0}, true, "2:280/1 ! Sam SysOp\r\n", true},
    };
    onlyTarget(config.areasBbsPath);
    for (const Case& c : cases) {
        config.akas[0].address = c.main;
        // The whole option word is assigned, so the pass-through bit of one case can't carry over
        // into the next.
        config.generalOptions = c.includePassThrough ? GEN_AREAS_BBS_INCLUDE_PT : 0;
        autoExport();
        std::string file = readFile(dirs.tosser() + "AREAS.BBS");
        EXPECT_EQ(file.substr(0, file.find('\n') + 1), c.firstLine) << c.name;
        // The time line has to start right behind the first line end, whatever the length of the
        // header before it.
        EXPECT_EQ(file.find(TIME_LINE), file.find('\n') + 1) << c.name;
        std::string gamma = "P   " + padded("GAMMA", 19) + "  2:280/2\r\n";
        // One comparison covers both outcomes: the GAMMA line must be there when listed and must
        // be missing when not.
        EXPECT_EQ(file.find(gamma) != std::string::npos, c.gammaListed) << c.name;
    }
}

// How a tosser reads the links of an AREAS.BBS line: each item completes the
// address before it (for the first, 0:0/0.0) with what it leaves out.
std::vector<NodeAddress> readLinks(const std::string& items) {
    std::vector<NodeAddress> links;
    // All zeros, so that a first item that leaves something out is completed with 0:0/0.0.
    NodeAddress before{};
    std::size_t at = 0;
    while ((at = items.find_first_not_of(' ', at)) != std::string::npos) {
        // For the last item find returns npos; npos - at is still larger than what remains, and
        // substr stops at the end of the text.
        std::string item = items.substr(at, items.find(' ', at) - at);
        at += item.size();
        // Starts as a copy of the address before; the parts the item names then replace the copied
        // ones.
        NodeAddress address = before;
        std::size_t colon = item.find(':'), slash = item.find('/'), dot = item.find('.');
        // stoul stops at the first character that is no digit, so "2:280/1" yields 2 here and its
        // remainder "280/1" yields the net 280 below.
        if (colon != std::string::npos) address.zone = static_cast<std::uint16_t>(std::stoul(item));
        if (slash != std::string::npos)
            address.net = static_cast<std::uint16_t>(std::stoul(item.substr(colon == std::string::npos ? 0 : colon + 1)));
        // Only an item that begins with a dot keeps the node before it: ".1" after 2:281/5 is
        // 2:281/5.1. A bare number such as "2" has neither slash nor dot and is a node.
        if (dot != 0)
            address.node = static_cast<std::uint16_t>(std::stoul(item.substr(slash == std::string::npos ? 0 : slash + 1)));
        // The point is the one part that is not inherited: "6" after 1:2/3.5 is 1:2/6.0, not
        // 1:2/6.5.
        address.point = dot == std::string::npos ? 0 : static_cast<std::uint16_t>(std::stoul(item.substr(dot + 1)));
        links.push_back(address);
        before = address;
    }
    return links;
}

// The lists change one part at a time: point, node, net, zone. From 1:7/8.9 to 2:7/8.9 only the
// zone differs, yet net and node have to be written again, since readLinks takes the net and node
// of an item from around its slash.
TEST_F(AutoExportTest, AreasBbsLinksReadBackAsTheExportList) {
    const std::vector<std::vector<NodeAddress>> lists = {
        {{2, 280, 1, 0}, {2, 280, 2, 0}, {2, 281, 5, 0}, {2, 281, 5, 1}, {3, 1, 1, 0}},
        {{1, 2, 3, 4}, {1, 2, 3, 5}, {1, 2, 6, 0}, {1, 7, 8, 9}, {2, 7, 8, 9}, {2, 7, 9, 0}},
        {{21, 1, 1, 1}},
    };
    onlyTarget(config.areasBbsPath);
    for (const std::vector<NodeAddress>& list : lists) {
        // The area file is replaced by one that holds this single area, so the line found below
        // can't belong to an earlier list.
        std::vector<AreaRecord> areas = {makeAreaRecord("LINKED")};
        areas[0].hudsonBoard = 9;
        for (const NodeAddress& link : list) addExport(areas[0], link);
        ASSERT_TRUE(writeAreaFile(areas));
        autoExport();
        std::string file = readFile(dirs.tosser() + "AREAS.BBS");
        std::string prefix = "009 " + padded("LINKED", 19) + " ";
        std::size_t line = file.find(prefix);
        // Must hold before start is computed: with npos the sum would wrap and point at an
        // unrelated place in the file.
        ASSERT_NE(line, std::string::npos);
        std::size_t start = line + prefix.size();
        // Cuts from behind the name column up to the line end; the extra blank in front of the
        // first link is skipped by readLinks.
        std::vector<NodeAddress> read = readLinks(file.substr(start, file.find("\r\n", start) - start));
        EXPECT_EQ(read, list);
    }
}

// With 64 links in use the list must close right behind the last one, which the line end appended
// to the expected text checks.
TEST_F(AutoExportTest, AreasBbsLinksStopAtMaxExports) {
    std::vector<AreaRecord> areas = {makeAreaRecord("FULL")};
    areas[0].hudsonBoard = 5;
    for (unsigned i = 0; i < 64; ++i) areas[0].exports[i] = {{2, 280, static_cast<std::uint16_t>(i + 1), 0}, 0};
    ASSERT_TRUE(writeAreaFile(areas));
    onlyTarget(config.areasBbsPath);
    autoExport();
    std::string expected = "005 " + padded("FULL", 19) + "  2:280/1";
    // The nodes 2 to 64 share zone and net with the first link, so a bare number is expected for
    // each of them.
    for (unsigned i = 2; i <= 64; ++i) expected += " " + std::to_string(i);
    std::string file = readFile(dirs.tosser() + "AREAS.BBS");
    EXPECT_NE(file.find(expected + "\r\n"), std::string::npos) << file;
}

TEST_F(AutoExportTest, AreasBbsReadsTextFieldsWithinTheirWidths) {
    // A tag filling its field without a NUL runs into the comment behind it
    // unless it is read within its width.
    std::vector<AreaRecord> areas = {makeAreaRecord("X")};
    std::fill(std::begin(areas[0].tag), std::end(areas[0].tag), 'T');
    setFieldText(areas[0].comment, "COMMENT");
    areas[0].hudsonBoard = 5;
    // An origin past the table must not be looked up: AREAS.GLD is expected to show 0/0.0 and the
    // group letter A.
    areas[0].originAka = 40;  // outside the AKA table
    ASSERT_TRUE(writeAreaFile(areas));
    onlyTarget(config.areasBbsPath);
    // Switches the second list on again after onlyTarget, so one run writes both files from the
    // same record.
    setFieldText(config.areasGldPath, dirs.editor());
    autoExport();
    // The tag fills all 51 characters of its field, more than the 19 columns of the list, and is
    // expected whole and followed by the single blank of an area without links.
    EXPECT_NE(readFile(dirs.tosser() + "AREAS.BBS").find("005 " + std::string(51, 'T') + " \r\n"), std::string::npos);
    EXPECT_NE(readFile(dirs.editor() + "AREAS.GLD")
                  .find(areadef(std::string(51, 'T'), "COMMENT", 'A', "Echo Hudson 5 0/0.0 (Loc)")),
              std::string::npos);
}

TEST_F(AutoExportTest, AreasGldListsDirectoriesBoardsAndAreas) {
    onlyTarget(config.areasGldPath);
    autoExport();
    EXPECT_TRUE(reports.empty());
    // The eight fixed entries are spelled out because their letter stands 23 columns after the
    // description's start, not 44 as areadef puts it. The boards and areas follow in the order of
    // the AKA table and of the area file, KAPPA with a description of 45 characters that pushes
    // its letter right.
    std::string expected =
        "AREADEF NETMAIL              \"Netmail area\"          0 Net FIDO " + dirs.netmail() + " .    (Loc)\r\n" +
        "AREADEF SENT_NETMAIL         \"Sent netmail\"          0 Net FIDO " + dirs.sent() + " . (R/O Loc)\r\n" +
        "AREADEF RCVD_NETMAIL         \"Received netmail\"      0 Net FIDO " + dirs.received() + " . (R/O Loc)\r\n" +
        "AREADEF PERSONAL_MAIL        \"Personal mail\"         0 Local FIDO " + dirs.personal() + " . (R/O Loc)\r\n" +
        "AREADEF SENT_ECHOMAIL        \"Sent echomail\"         0 Local FIDO " + dirs.sentEcho() + " . (R/O Loc)\r\n" +
        "AREADEF DUP_MSGS             \"Duplicate messages\"    0 Local Hudson 10 . (R/O Loc)\r\n" +
        "AREADEF BAD_MSGS             \"Bad messages\"          0 Local Hudson 11 . (R/O Loc)\r\n" +
        "AREADEF RECOVERY_BOARD       \"Recovery board\"        0 Local Hudson 12 . (R/O Loc)\r\n" +
        areadef("NETMAIL_MAIN", "Netmail Main", '0', "Net Hudson 1 2:280/1.0 (Loc)") +
        areadef("NETMAIL_AKA_1", "Second netmail", '0', "Net Hudson 2 2:281/2.0 (Loc)") +
        areadef("NETMAIL_AKA_25", "Netmail AKA (use comment)", '0', "Net Hudson 3 3:1/25.0 (Loc)") +
        areadef("ALPHA", "Alpha echo", 'C', "Echo Hudson 20 2:280/5.1 (R/O Loc)") +
        areadef("BETA", "", 'A', "Local JAM /bbs/jam/beta 3:1/25.0 (Loc)") +
        areadef("DELTA", "", 'A', "Echo JAM /bbs/jam/delta 2:281/2.0 (Loc)") +
        areadef("EPSILON", "", 'A', "Echo JAM /bbs/jam/epsilon 2:280/15.0 (Loc)") +
        areadef("ETA", "", 'A', "Echo Hudson 41 2:280/1.0 (Loc)") +
        areadef("KAPPA", std::string(45, 'k'), 'K', "Echo Hudson 2 2:280/1.0 (Loc)");
    EXPECT_EQ(readFile(dirs.editor() + "AREAS.GLD"), expected);
}

// The line of the area ALPHA in AREAS.GLD.
std::string alphaLine(const std::string& file) {
    std::size_t alpha = file.find("AREADEF ALPHA");
    // The line is returned with its line end, or empty when there is none. The search is for a
    // prefix, so an area whose name merely begins with ALPHA must not stand earlier in the file.
    return alpha == std::string::npos ? "" : file.substr(alpha, file.find('\n', alpha) + 1 - alpha);
}

// Equal paths for sent and received netmail merge into one SENT_RCVD entry. The comparison heeds
// case, so /n/sent/ and /n/SENT/ stay two entries, and an empty path yields none.
TEST_F(AutoExportTest, AreasGldNetmailDirectories) {
    onlyTarget(config.areasGldPath);
    struct Case {
        const char* sent;
        const char* received;
        std::vector<std::string> lines;
    } cases[] = {
        {"/n/sent/", "/n/sent/",
         {"AREADEF SENT_RCVD            \"Sent/Received netmail\" 0 Net FIDO /n/sent/ . (R/O Loc)\r\n"}},
        {"/n/sent/", "/n/SENT/",
         {"AREADEF SENT_NETMAIL         \"Sent netmail\"          0 Net FIDO /n/sent/ . (R/O Loc)\r\n",
          "AREADEF RCVD_NETMAIL         \"Received netmail\"      0 Net FIDO /n/SENT/ . (R/O Loc)\r\n"}},
        {"", "/n/rcvd/",
         {"AREADEF RCVD_NETMAIL         \"Received netmail\"      0 Net FIDO /n/rcvd/ . (R/O Loc)\r\n"}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        setFieldText(config.sentNetmailPath, c.sent);
        setFieldText(config.receivedNetmailPath, c.received);
        autoExport();
        std::string file = readFile(dirs.editor() + "AREAS.GLD");
        std::string lines;
        // The leading underscore passes over the plain NETMAIL entry, the trailing blank over
        // names that go on. The count from the line end before to the line's own takes in that
        // line end: with them at 99 and 180, 81 characters from 100 on are copied.
        for (std::size_t at = file.find("_NETMAIL "); at != std::string::npos; at = file.find("_NETMAIL ", at + 1))
            lines += file.substr(file.rfind('\n', at) + 1, file.find('\n', at) - file.rfind('\n', at));
        // Runs once at the most, as the step sets the position to npos.
        for (std::size_t at = file.find("SENT_RCVD"); at != std::string::npos; at = std::string::npos)
            lines += file.substr(file.rfind('\n', at) + 1, file.find('\n', at) - file.rfind('\n', at));
        std::string expected;
        for (const std::string& line : c.lines) expected += line;
        EXPECT_EQ(lines, expected) << c.sent << " " << c.received;
    }
}

// The blanks are given as numbers and not through areadef, so the width rule is checked
// independently: 41 characters leave 43 - 41 = 2 blanks, and from 42 on there is one.
TEST_F(AutoExportTest, AreasGldDescriptionWidthKeepsABlankBeforeTheGroup) {
    onlyTarget(config.areasGldPath);
    struct Case {
        std::size_t commentLength;
        std::size_t blanks;
    } cases[] = {{10, 33}, {41, 2}, {42, 1}, {43, 1}, {44, 1}, {45, 1}, {50, 1}};
    for (const Case& c : cases) {
        // Starts from a new copy of the fixture's areas in each round; the first of them is ALPHA,
        // the area alphaLine looks for.
        std::vector<AreaRecord> areas = exportFixtureAreas();
        setFieldText(areas[0].comment, std::string(c.commentLength, 'a'));
        ASSERT_TRUE(writeAreaFile(areas));
        autoExport();
        EXPECT_EQ(alphaLine(readFile(dirs.editor() + "AREAS.GLD")),
                  "AREADEF ALPHA                \"" + std::string(c.commentLength, 'a') + "\"" +
                      std::string(c.blanks, ' ') + "C Echo Hudson 20 2:280/5.1 (R/O Loc)\r\n")
            << c.commentLength;
    }
}

TEST_F(AutoExportTest, AreasGldReadOnlyExceptForProBoard) {
    onlyTarget(config.areasGldPath);
    // Counts through the program numbers, which requires them to be consecutive with these two at
    // the ends; a program numbered outside them would not be tested.
    for (std::uint16_t program = BBS_RA_BEFORE_200; program <= BBS_ELEBBS; ++program) {
        config.bbsProgram = program;
        autoExport();
        std::string line = alphaLine(readFile(dirs.editor() + "AREAS.GLD"));
        const char* end = program == BBS_PROBOARD ? " 2:280/5.1 (Loc)\r\n" : " 2:280/5.1 (R/O Loc)\r\n";
        EXPECT_EQ(line.substr(line.size() - std::string(end).size()), end) << program;
    }
}

TEST_F(AutoExportTest, NothingIsWrittenWithoutDirectories) {
    // A NUL in the first byte makes a path field empty. An empty path turns its target off without
    // a report.
    config.areasBbsPath[0] = config.areasGldPath[0] = config.folderFilePath[0] = config.bbsAreaFilePath[0] = '\0';
    autoExport();
    EXPECT_TRUE(reports.empty());
    for (const std::string& d : {dirs.tosser(), dirs.editor(), dirs.mailer(), dirs.bbs()})
        EXPECT_TRUE(namesIn(d).empty()) << d;
}

}  // namespace
