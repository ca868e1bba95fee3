// The pickers of the area form in a real terminal: the editors' demo runs one
// of them in tmux at 80 x 25 on the first area of ZARVO.AR (or on the whole
// file for the global operations), driven with keys as a SysOp drives it;
// then ZARVO.AR is read back.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/names.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/record_file.h"
#include "shared/text_field.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Runs one picker at a time in tmux, mostly from tables: a case gives the areas to write, the keys
// and awaited texts as steps, and what the areas must hold afterwards. run starts the demo in the
// mode it is given, plays the steps and returns the program's last line, which tells whether
// anything changed. ZARVO.AR is written anew before a picker is started, so the cases do not
// depend on one another. Export lists are compared as text made by describe. Reading them uses the
// global config, which writeConfig has to set first.
const NodeAddress OURS{2, 280, 1, 0};

// Keys sent (send-keys names), then text typed, then what the screen shows.
struct Step {
    // run skips a part that is empty. With no text to show, nothing is awaited and the next keys
    // follow at once.
    std::vector<std::string> keys;
    std::string typed;
    std::string shows;
};

struct Link {
    NodeAddress address;
    // Zero is a link without a flag, so a case can write just the address for a plain link.
    std::uint16_t flags = 0;
};

AreaRecord area(const char* tag, std::vector<Link> links, std::uint32_t groups = GROUP_A) {
    AreaRecord record = makeAreaRecord(tag);
    record.groups = groups;
    for (const Link& link : links) addExport(record, link.address, link.flags);
    return record;
}

// The arguments decide the kind of area: a board above 0 makes a Hudson area, board 0 with a JAM
// base a JAM area, and neither of them a pass-through area. A board code can be given with all
// three, also where the pickers do not allow one.
AreaRecord jamArea(const char* tag, std::uint16_t hudsonBoard, const char* jamBase, std::uint16_t boardCode) {
    AreaRecord record = makeAreaRecord(tag);
    record.hudsonBoard = hudsonBoard;
    setFieldText(record.jamBase, jamBase);
    record.boardCode = boardCode;
    return record;
}

// The count depends on config.maxExports, so config has to match the file the record was read
// from.
std::vector<Link> linksOf(const AreaRecord& record) {
    std::vector<Link> links;
    for (unsigned i = 0; i < exportCount(record, config.maxExports); ++i)
        links.push_back({record.exports[i].address, record.exports[i].flags});
    return links;
}

// One string for the whole list lets a failed comparison print addresses and flags, and makes the
// order count as well.
std::string describe(const std::vector<Link>& links) {
    std::string text;
    for (const Link& link : links) text += formatNodeAddress(link.address) + "/" + std::to_string(link.flags) + " ";
    return text;
}

// Links 1:1/1 to 1:1/count.
std::vector<Link> numberedLinks(std::uint16_t count) {
    // Addresses rise with the index, so the list is already sorted and index 8 holds node 9. count
    // has to be below 65535, where the 16-bit counter would wrap to 0 and the loop would not end.
    std::vector<Link> links;
    for (std::uint16_t node = 1; node <= count; ++node) links.push_back({{1, 1, node, 0}});
    return links;
}

// As many links as "Max exports" 64 allows.
std::vector<Link> fullList() { return numberedLinks(64); }

// Links 1:1/1 to 1:1/20, the ones at these indexes with these flags.
std::vector<Link> twentyLinks(std::initializer_list<std::pair<int, std::uint16_t>> flags) {
    std::vector<Link> links = numberedLinks(20);
    // Indexes start at 0: the pair {19, flag} marks the last link, 1:1/20.
    for (const auto& [index, flag] : flags) links[index].flags = flag;
    return links;
}

// The demo's last line, above tmux's note that the program ended.
std::string lastLine(const std::string& screen) {
    // Each pass takes one line and steps over it and its newline. Where no newline follows, substr
    // takes the rest and the position passes the end, which stops the loop. A screen of "changed",
    // a blank line and "Pane is dead" gives "changed"; an empty screen gives an empty string.
    std::string last, line;
    for (std::size_t at = 0; at < screen.size(); at += line.size() + 1) {
        line = screen.substr(at, screen.find('\n', at) - at);
        if (!line.empty() && line.rfind("Pane is dead", 0) != 0) last = line;
    }
    return last;
}

class AreaPickersTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        record = makeNodeConfig(node, OURS);
        // The full-list cases rely on exactly this limit, and the size of an area record on disk
        // follows from it.
        record.maxExports = 64;
        record.akas[1].address = NodeAddress{2, 280, 2, 0};
        writeConfig();
    }
    // The demo gets its settings from disk, the record functions in this process from the globals.
    // Both are set here together, so a test that alters record has to call this again before it
    // starts the demo.
    void writeConfig() {
        ASSERT_TRUE(writeNode(node, record));
        config = record;
        configDirectory = node.root;
    }
    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"ZARVO", node.root}};
    }
    // Runs the demo's picker through the steps until it ends; its last line.
    std::string run(const std::string& mode, const std::string& firstScreen, const std::vector<Step>& steps) {
        // The function returns a value, which rules out ASSERT. After a missed text the remaining
        // keys are therefore still sent, and later failures may only follow from the first one.
        TmuxSession session(std::string(EDITORS_DEMO_PATH) + " " + mode, environment());
        EXPECT_TRUE(session.waitFor(firstScreen)) << session.capture();
        for (const Step& step : steps) {
            if (!step.keys.empty()) session.sendKeys(step.keys);
            if (!step.typed.empty()) session.type(step.typed);
            if (!step.shows.empty()) {
                EXPECT_TRUE(session.waitFor(step.shows)) << step.shows << "\n" << session.capture();
            }
        }
        EXPECT_TRUE(session.waitForEnd()) << session.capture();
        return lastLine(session.capture());
    }
    // Zeroes the signature of every area in the file, so that a record the
    // picker writes back shows by its signature.
    void blankSignatures(std::size_t areas) {
        // 50 bytes stand before the first record, and a signature is the first two bytes of its
        // record, so that of area i is at 50 + i * size. The size fits only a file written with
        // the same maxExports. Two bytes replace two, so nothing behind them moves.
        std::string file = dir.read("node/ZARVO.AR");
        const std::size_t size = areaRecordDiskSize(config.maxExports);
        for (std::size_t i = 0; i < areas; ++i) file.replace(50 + i * size, 2, 2, '\0');
        dir.write("node/ZARVO.AR", file);
    }

    TempDir dir;
    // Built from dir, which therefore has to be declared first: members are initialised in the
    // order of their declaration.
    NodeLayout node{dir.makeDir("node")};
    ConfigRecord record;
};

TEST_F(AreaPickersTerminal, TheExportListEditorKeepsItsListSortedWithoutDuplicatesAndSetsOneFlag) {
    // Named in sorted order. The order goes by number: compared as text, 2:280/10 would come
    // before 2:280/5.
    const NodeAddress a{1, 1, 1, 0}, b{2, 280, 1, 0}, c{2, 280, 5, 0}, d{2, 280, 10, 0};
    struct Case {
        const char* name;
        std::vector<Link> before;
        std::vector<Step> steps;
        std::vector<Link> after;
        const char* result;
    };
    // In the bare-number case 5 becomes 2:280/5 and lands at index 1; the locked 2:280/10 moves to
    // index 2 and has to take its flag along. L, R and W replace one another's flag and leave the
    // cursor where it is. The paging case thus visits indexes 0, 8, 19, 11 and 0: from 8 PgDn goes
    // to the last entry and from 11 PgUp to the first, not to 16 and 3.
    const Case cases[] = {
        {"an insert lands at its sorted place, a second one is refused",
         {{a}, {b}, {d}},
         {{{"IC"}, "2:280/5", "Insert node"},
          {{"Enter"}, "", " 2:280/5"},
          {{"IC"}, "2:280/5", ""},
          {{"Enter"}, "", "Nodenumber is already in list"},
          {{"Enter", "Escape"}, "", ""}},
         {{a}, {b}, {c}, {d}},
         "changed"},
        {"a node typed as a bare number is taken on the area's origin AKA and carries no flags",
         {{b}, {d, EXPORT_LOCKED}},
         {{{"IC"}, "5", ""}, {{"Enter"}, "", " 2:280/5"}, {{"Escape"}, "", ""}},
         {{b}, {c}, {d, EXPORT_LOCKED}},
         "changed"},
        {"W on a locked entry leaves it write-only", {{b, EXPORT_LOCKED}}, {{{}, "w", "w/o"}, {{"Escape"}, "", ""}},
         {{b, EXPORT_WRITE_ONLY}}, "changed"},
        {"W twice clears the flag", {{b, EXPORT_LOCKED}}, {{{}, "W", "w/o"}, {{}, "W", ""}, {{"Escape"}, "", ""}},
         {{b}}, "changed"},
        {"L and R on the current entry", {{a}, {b}},
         {{{}, "l", "lock"}, {{"Down"}, "r", "r/o"}, {{"Escape"}, "", ""}},
         {{a, EXPORT_LOCKED}, {b, EXPORT_READ_ONLY}}, "changed"},
        {"Del removes the current entry after the question", {{a}, {b}, {d}},
         {{{"Down", "DC"}, "", "Delete this node ?"}, {{}, "y", ""}, {{"Escape"}, "", ""}},
         {{a}, {d}}, "changed"},
        {"a full list takes no insert", fullList(),
         {{{"IC"}, "", "Export list is full"}, {{"Enter"}, "", ""}, {{"Escape"}, "", ""}}, fullList(), "unchanged"},
        {"PgDn and PgUp move by 8 entries, or to the last and first", twentyLinks({}),
         {{{"PgDn"}, "l", ""}, {{"PgDn"}, "r", ""}, {{"PgUp"}, "w", ""}, {{"PgUp"}, "l", ""}, {{"Escape"}, "", ""}},
         twentyLinks({{0, EXPORT_LOCKED}, {8, EXPORT_LOCKED}, {11, EXPORT_WRITE_ONLY}, {19, EXPORT_READ_ONLY}}),
         "changed"},
        {"Esc alone changes nothing", {{a}}, {{{"Escape"}, "", ""}}, {{a}}, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeAreaFile({area("ALPHA", c.before)}));
        // The last line is compared as a whole, so "unchanged" cannot pass for "changed".
        EXPECT_EQ(run("exports", " Nodes ", c.steps), c.result);
        const std::vector<AreaRecord> areas = readAreaFile();
        ASSERT_EQ(areas.size(), 1u);
        EXPECT_EQ(describe(linksOf(areas[0])), describe(c.after));
    }
}

TEST_F(AreaPickersTerminal, GlobalInsertDeleteAndReplaceRewriteEveryAreaOfTheChosenGroups) {
    const NodeAddress hub{2, 280, 1, 0}, old{2, 280, 7, 0}, fresh{2, 280, 8, 0}, other{2, 280, 99, 0};
    constexpr std::uint32_t GROUP_B = 2;
    struct Case {
        const char* name;
        std::vector<AreaRecord> before;
        const char* item;   // the hot letter of the submenu item
        std::vector<std::string> addresses;
        const char* report;
        const char* notice;  // shown after the report, or nullptr
        std::vector<std::vector<Link>> after;
    };
    // B1 is outside group A and has to stay as it was, even where it lists the node to be deleted
    // or replaced. An insert goes to the sorted place: behind 2:280/1 in A1, in front of 2:280/99
    // in A2. The report counts changed areas out of the two selected, so two full lists give 0 of
    // 2 and a notice.
    const Case cases[] = {
        {"insert into the areas of group A",
         {area("A1", {{hub}}), area("A2", {{other}}), area("B1", {{hub}}, GROUP_B)},
         "i", {"2:280/7"}, "2 of 2 selected records changed", nullptr,
         {{{hub}, {old}}, {{old}, {other}}, {{hub}}}},
        {"insert into full lists changes no area",
         {area("A1", fullList()), area("A2", fullList()), area("B1", {{hub}}, GROUP_B)},
         "i", {"2:280/7"}, "0 of 2 selected records changed",
         "Export list full in 2 areas: the node was not inserted there",
         {fullList(), fullList(), {{hub}}}},
        {"delete from the areas that list the node",
         {area("A1", {{hub}, {old}}), area("A2", {{hub}}), area("B1", {{old}}, GROUP_B)},
         "d", {"2:280/7"}, "1 of 2 selected records changed", nullptr,
         {{{hub}}, {{hub}}, {{old}}}},
        {"replace of a node in no area",
         {area("A1", {{hub}}), area("A2", {{hub}}), area("B1", {{old}}, GROUP_B)},
         "r", {"2:280/7", "2:280/8"}, "0 of 2 selected records changed", nullptr,
         {{{hub}}, {{hub}}, {{old}}}},
        {"replace keeps the link's flags",
         {area("A1", {{hub}, {old, EXPORT_READ_ONLY}}), area("A2", {{hub}}), area("B1", {{old}}, GROUP_B)},
         "r", {"2:280/7", "2:280/8"}, "1 of 2 selected records changed", nullptr,
         {{{hub}, {fresh, EXPORT_READ_ONLY}}, {{hub}}, {{old}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeAreaFile(c.before));
        // Done between writing the file and starting the demo, so a signature found afterwards was
        // put there by the demo.
        blankSignatures(c.before.size());
        std::vector<Step> steps{{{}, c.item, ""}, {{"Enter"}, "", ""}};
        // The comma joins both calls into the loop's single statement. Replace has two addresses,
        // the old one and then the new one, and Enter ends each.
        for (const std::string& address : c.addresses) steps.push_back({{}, address, ""}), steps.push_back({{"Enter"}, "", ""});
        // The group picker has to be open before the letter is typed, or it could go to the
        // address field.
        steps.push_back({{}, "", " Groups "});
        steps.push_back({{}, "a", ""});
        steps.push_back({{"Enter"}, "", c.report});
        steps.push_back({{"Enter"}, "", ""});
        if (c.notice) steps.push_back({{}, "", c.notice}), steps.push_back({{"Enter"}, "", ""});
        steps.push_back({{"Escape"}, "", ""});
        // The returned line is not used: the report awaited in the steps and the file read below
        // give the result.
        run("globalexport", " Export ", steps);
        const std::vector<AreaRecord> areas = readAreaFile();
        ASSERT_EQ(areas.size(), c.after.size());
        for (std::size_t i = 0; i < areas.size(); ++i) {
            EXPECT_EQ(describe(linksOf(areas[i])), describe(c.after[i])) << fieldText(areas[i].tag);
            // Every area of group A is written back, changed or not; B is not.
            const bool selected = areas[i].groups == GROUP_A;
            // The length is passed because a blanked signature starts with a NUL and would
            // otherwise become an empty string.
            EXPECT_EQ(std::string(areas[i].signature, 2), selected ? std::string("AE") : std::string(2, '\0'))
                << fieldText(areas[i].tag);
        }
    }
}

// Each area of ZARVO.AR: its tag, groups and links.
std::string describeAreas(const std::vector<AreaRecord>& areas) {
    // Tag, groups and links are all that goes into the text, so a comparison of two such texts
    // covers just these fields.
    std::string text;
    for (const AreaRecord& area : areas)
        text += std::string(fieldText(area.tag)) + " " + std::to_string(area.groups) + ": " + describe(linksOf(area)) + "\n";
    return text;
}

// Each picker says on the screen what its keys do, the keys that are not
// plain moves above all; they do what it says.
TEST_F(AreaPickersTerminal, EachPickerShowsWhatItsKeysDo) {
    // Inside this test node is the address of the linked system and hides the fixture's member of
    // the same name.
    const NodeAddress hub{2, 280, 1, 0}, node{2, 280, 7, 0}, added{2, 280, 9, 0};
    constexpr std::uint32_t GROUP_B = 2;
    const std::vector<AreaRecord> before{area("A1", {{hub}, {node}}), area("A2", {{hub}}), area("B1", {{hub}}, GROUP_B)};
    struct Case {
        const char* name;
        const char* mode;
        const char* firstScreen;
        std::vector<Step> toPicker;
        const char* help;
        std::vector<Step> inPicker;
        std::vector<AreaRecord> after;
    };
    // A1 lists 2:280/7 and A2 does not. Del among the node's active areas therefore takes it out
    // of A1, and Enter among the non-active ones adds it to A2, in both cases without moving the
    // cursor first. The group filter changes only what is shown, so its case expects the areas as
    // they were.
    const Case cases[] = {
        {"the groups of a global insert: Ins takes them all", "globalexport", " Export ",
         {{{}, "i", ""}, {{"Enter"}, "2:280/9", ""}, {{"Enter"}, "", ""}},
         "Select groups (letter = on/off, Ins or + = all, Del or - = none, Enter = done)",
         {{{"IC", "Enter"}, "", "3 of 3 selected records changed"}, {{"Enter"}, "", ""}, {{"Escape"}, "", ""}},
         {area("A1", {{hub}, {node}, {added}}), area("A2", {{hub}, {added}}), area("B1", {{hub}, {added}}, GROUP_B)}},
        {"the group of an area: its letter", "areaform", " Echo mail areas ", {{{}, "g", ""}, {{"Enter"}, "", ""}},
         "Select group (press its letter)", {{{}, "b", ""}, {{"F10"}, "", ""}},
         {area("A1", {{hub}, {node}}, GROUP_B), area("A2", {{hub}}), area("B1", {{hub}}, GROUP_B)}},
        {"the Area Manager's group filter: Enter shows all", "areas", "Del Delete", {{{"F4"}, "", ""}},
         "Select group to show (Enter = all groups)", {{{"Enter"}, "", " All groups "}, {{"F10"}, "", ""}}, before},
        {"the export list: L, R and W on the frame", "exports", " Nodes ", {},
         " L lock  R r/o  W w/o ", {{{}, "r", "r/o"}, {{"Escape"}, "", ""}},
         {area("A1", {{hub, EXPORT_READ_ONLY}, {node}}), area("A2", {{hub}}), area("B1", {{hub}}, GROUP_B)}},
        {"a node's active areas: Del disconnects", "nodes", " 1/1 ", {{{"F8"}, "", ""}},
         "Ins Connect  Del Disconnect  A-Z Go to tag  Esc Done", {{{"DC"}, "", ""}, {{"Escape"}, "", "F1 Edit"},
                                                                 {{"Escape"}, "", ""}},
         {area("A1", {{hub}}), area("A2", {{hub}}), area("B1", {{hub}}, GROUP_B)}},
        {"a node's non-active areas: Enter connects", "nodes", " 1/1 ", {{{"F8"}, "", " Active areas "}, {{"IC"}, "", ""}},
         "Enter Connect  A-Z Go to tag  Esc Cancel", {{{"Enter"}, "", "Ins Connect"}, {{"Escape"}, "", "F1 Edit"},
                                                     {{"Escape"}, "", ""}},
         {area("A1", {{hub}, {node}}), area("A2", {{hub}, {node}}), area("B1", {{hub}}, GROUP_B)}},
    };
    // The cases with mode nodes need this record. Its group is that of A1 and A2, while B1 belongs
    // to another.
    NodeRecord linked = makeNodeRecord(node);
    linked.groups = GROUP_A;
    ASSERT_TRUE(writeNodeFile({linked}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeAreaFile(before));
        std::vector<Step> steps = c.toPicker;
        // The help text is a step between the way to the picker and the picker's own keys, so
        // those keys are held back until it shows.
        steps.push_back({{}, "", c.help});
        steps.insert(steps.end(), c.inPicker.begin(), c.inPicker.end());
        run(c.mode, c.firstScreen, steps);
        EXPECT_EQ(describeAreas(readAreaFile()), describeAreas(c.after));
    }
}

TEST_F(AreaPickersTerminal, TheBoardGridPassesOverUsedBoardsAndAHudsonBoardEndsTheJamBase) {
    // EDITED comes first although B1 sorts before it, because the picker works on the first record
    // and the checks read areas[0]. B1 to B200 then use up boards 1 to 200.
    std::vector<AreaRecord> everyBoardUsed{jamArea("EDITED", 0, "/fido/jam/edited", 0)};
    for (std::uint16_t board = 1; board <= 200; ++board)
        everyBoardUsed.push_back(jamArea(("B" + std::to_string(board)).c_str(), board, "", 0));
    struct Case {
        const char* name;
        std::vector<AreaRecord> areas;
        std::vector<Step> steps;
        std::uint16_t board;
        const char* jamBase;
        std::uint16_t boardCode;
        const char* result;
    };
    // Typing 3 moves the grid on from the used board to a later free one; Left then passes back
    // over 3 and stops at 2. A chosen board empties the JAM base and sets the code to 0. None
    // keeps the base, but a code only above 200: 300 stays, 150 becomes 0. Enter counts as a
    // change even when the value is the same, as with board 7; Esc does not.
    const Case cases[] = {
        {"with every board used only None can be chosen", everyBoardUsed,
         {{{"Right", "Down", "Home", "Left", "Up", "Enter"}, "", ""}}, 0, "/fido/jam/edited", 0, "changed"},
        {"250 typed is None", {jamArea("EDITED", 5, "", 0)}, {{{}, "250", ""}, {{"Enter"}, "", ""}}, 0, "", 0,
         "changed"},
        {"a used board typed moves on to the next free one",
         {jamArea("EDITED", 0, "", 0), jamArea("THREE", 3, "", 0), jamArea("FOUR", 0, "/fido/four", 4)},
         {{{}, "3", ""}, {{"Enter"}, "", ""}, {{"Left", "Enter"}, "", ""}}, 2, "", 0, "changed"},
        {"a Hudson board empties the JAM base and ends the board code",
         {jamArea("EDITED", 0, "/fido/jam/edited", 300)}, {{{"Home", "Enter"}, "", ""}}, 1, "", 0, "changed"},
        {"None keeps a board code above 200 with the JAM base",
         {jamArea("EDITED", 0, "/fido/jam/edited", 300)}, {{{"End", "Enter"}, "", ""}}, 0, "/fido/jam/edited", 300,
         "changed"},
        {"None ends a board code of 200 or less",
         {jamArea("EDITED", 0, "/fido/jam/edited", 150)}, {{{"End", "Enter"}, "", ""}}, 0, "/fido/jam/edited", 0,
         "changed"},
        {"the area keeps its own board", {jamArea("EDITED", 7, "", 0)}, {{{"Enter"}, "", ""}}, 7, "", 0, "changed"},
        {"Esc changes nothing", {jamArea("EDITED", 0, "/fido/jam/edited", 150)}, {{{"Escape"}, "", ""}}, 0,
         "/fido/jam/edited", 150, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeAreaFile(c.areas));
        EXPECT_EQ(run("areaboard", " Available boardnumbers ", c.steps), c.result);
        const std::vector<AreaRecord> areas = readAreaFile();
        ASSERT_FALSE(areas.empty());
        EXPECT_EQ(areas[0].hudsonBoard, c.board);
        EXPECT_EQ(fieldText(areas[0].jamBase), c.jamBase);
        EXPECT_EQ(areas[0].boardCode, c.boardCode);
    }
}

TEST_F(AreaPickersTerminal, TheBoardCodeSpinnerTakesOnlyFreeCodesOfJamAreas) {
    struct Case {
        const char* name;
        std::vector<AreaRecord> areas;
        const char* firstScreen;
        std::vector<Step> steps;
        std::uint16_t boardCode;
        const char* result;
    };
    // Codes 1, 2, 201 and 202 are taken, the first as ONE's Hudson board and the others as board
    // codes. So Down from None leads to 3, and 201 typed leads to 203.
    const std::vector<AreaRecord> taken{jamArea("EDITED", 0, "/fido/jam/edited", 0), jamArea("ONE", 1, "", 0),
                                        jamArea("TWO", 0, "/fido/two", 2), jamArea("CODE", 0, "/fido/code", 201),
                                        jamArea("CODE2", 0, "/fido/code2", 202)};
    // In the first two cases the message takes the place of the picker, and Enter closes it. The
    // code 9 they start with reads back as 0 although the last line says unchanged. For a JAM area
    // End reaches 4096, which no area in the list uses.
    const Case cases[] = {
        {"a Hudson area has no board code", {jamArea("EDITED", 5, "", 9)},
         "Board codes can only be used for non-Hudson areas", {{{"Enter"}, "", ""}}, 0, "unchanged"},
        {"a pass-through area has no board code", {jamArea("EDITED", 0, "", 9)},
         "Board codes cannot be used for pass-through areas", {{{"Enter"}, "", ""}}, 0, "unchanged"},
        {"Down from None passes over the used codes", taken, "None",
         {{{"Down"}, "", "   6"}, {{"Enter"}, "", ""}}, 3, "changed"},
        {"a used code typed moves on to the next free one", taken, "None",
         {{{}, "201", ""}, {{"Enter"}, "", "203"}, {{"Enter"}, "", ""}}, 203, "changed"},
        {"a free code typed is taken", taken, "None", {{{}, "4000", ""}, {{"Enter"}, "", ""}}, 4000, "changed"},
        {"End goes to the highest free code", taken, "None", {{{"End", "Enter"}, "", ""}}, 4096, "changed"},
        {"Esc keeps the code", {jamArea("EDITED", 0, "/fido/jam/edited", 300)}, " 300",
         {{{"Down", "Escape"}, "", ""}}, 300, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeAreaFile(c.areas));
        EXPECT_EQ(run("boardcode", c.firstScreen, c.steps), c.result);
        const std::vector<AreaRecord> areas = readAreaFile();
        ASSERT_FALSE(areas.empty());
        EXPECT_EQ(areas[0].boardCode, c.boardCode);
    }
}

TEST_F(AreaPickersTerminal, ANetmailBoardOfAnotherAkaIsTakenOnlyWhileDupeNetBoardsAreChecked) {
    struct Case {
        bool checkDupes;
        const char* result;
    };
    // AKA 0 has board 11, an area board 12; board 11 typed for AKA 1.
    const Case cases[] = {{true, "board 13"}, {false, "board 11"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.checkDupes);
        // Set anew in both rounds and written by writeConfig below; the configuration from SetUp
        // has neither these boards nor the option.
        record.netmailBoards[0] = 11;
        record.netmailBoards[1] = 10;
        record.msgBaseOptions = c.checkDupes ? MB_CHECK_DUPE_NET_BOARDS : 0;
        writeConfig();
        ASSERT_TRUE(writeAreaFile({jamArea("TWELVE", 12, "", 0)}));
        TmuxSession session(std::string(EDITORS_DEMO_PATH) + " netmailboard", environment());
        ASSERT_TRUE(session.waitFor(" Available boardnumbers ")) << session.capture();
        session.type("11");
        session.sendKeys({"Enter"});
        // With the check on, the first Enter only moves the grid to 13 and a second one takes it;
        // the entry field has to close in between, or that Enter could go to it. With the check
        // off the first Enter already takes 11 and ends the demo. The picker's title is spelled
        // "boardnumbers", so it does not keep this wait from succeeding.
        if (c.checkDupes) {
            ASSERT_TRUE(session.waitForGone("Board number")) << session.capture();
            session.sendKeys({"Enter"});
        }
        ASSERT_TRUE(session.waitForEnd()) << session.capture();
        EXPECT_NE(session.capture().find(c.result), std::string::npos) << session.capture();
    }
}

TEST_F(AreaPickersTerminal, TheOtherAkasPickerMarksTheChosenAkas) {
    ASSERT_TRUE(writeAreaFile({area("ALPHA", {})}));
    TmuxSession session(std::string(EDITORS_DEMO_PATH) + " otherakas", environment());
    ASSERT_TRUE(session.waitFor(" Other AKAs ")) << session.capture();
    EXPECT_TRUE(session.waitFor(" Main   : 2:280/1")) << session.capture();
    session.sendKeys({"Down", "Enter"});
    // The address is the one SetUp gives to akas[1], and the square behind it is the mark that
    // Enter sets.
    ASSERT_TRUE(session.waitFor(" AKA  1 : 2:280/2                  \u25A0")) << session.capture();
    session.sendKeys({"End"});
    ASSERT_TRUE(session.waitFor(" AKA 31 : ")) << session.capture();
    // AKA 31 is marked first. Home goes to Main, where two Enters set the mark and take it off
    // again, so bit 0 has to come out clear while AKA 1 stays marked.
    session.sendKeys({"Enter", "Home", "Enter", "Enter", "Escape"});
    ASSERT_TRUE(session.waitForEnd()) << session.capture();
    EXPECT_NE(session.capture().find("changed"), std::string::npos);
    const std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(areas.size(), 1u);
    // Copied to a local because EXPECT_EQ takes its arguments by reference.
    const std::uint32_t seenByAkas = areas[0].seenByAkas;
    // Bit n stands for AKA n, so AKAs 1 and 31 give 0x80000002. The ones are unsigned because a
    // signed 1 shifted by 31 would reach the sign bit.
    EXPECT_EQ(seenByAkas, (1u << 1) | (1u << 31));
}

}  // namespace
