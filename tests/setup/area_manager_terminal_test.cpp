// The Area Manager in a real terminal: the editors' demo runs it in tmux at
// 80 x 25 over a node's configuration directory, driven with keys as a SysOp
// drives it; then ZARVO.AR, its previous-release copy and Zarvo.BDE are read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/new_area_entry.h"
#include "shared/text_field.h"
#include "support/area_mgr_node.h"
#include "support/editors_demo_terminal.h"
#include "support/tmux_session.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Drives the area editor through tmux with real keys and judges it twice: by the text on the
// screen while it runs, and by the files it leaves once it has ended. A test first puts
// configuration, defaults and areas on disk, because the demo is a separate program that gets them
// from there; then startManager launches it, keys go in, and leave or expectEnd waits for its end.
// Keys and screen are not synchronised, so a wait for text has to stand wherever the next key or
// check depends on the last one. The second fixture builds on a mail processing node and makes its
// own session.
const NodeAddress SENDER{2, 280, 9, 0};

// Keeps the order of the file, so one comparison checks both which areas are left and how they are
// sorted.
std::vector<std::string> tagsOf(const std::vector<AreaRecord>& areas) {
    std::vector<std::string> tags;
    for (const AreaRecord& area : areas) tags.emplace_back(fieldText(area.tag));
    return tags;
}

// The static helpers use ASSERT, which returns only from the helper itself: after a failed wait
// inside insertArea or leave the test goes on to its own next check.
class AreaManagerTerminal : public EditorsDemoTerminal {
protected:
    // All other defaults stay as built in. The JAM test expects a new base to be jamDirectory
    // followed directly by a file name.
    void useDefaults(NewAreaBase base, const std::string& jamDirectory = "") {
        AreaDefaults defaults = builtInAreaDefaults();
        defaults.hudsonBoard = base;
        setFieldText(defaults.jamBase, jamDirectory);
        ASSERT_TRUE(writeAreaDefaults(defaults));
    }
    std::unique_ptr<TmuxSession> startManager() const { return startDemo("areas"); }
    // Ins, the tag typed into the new area's form, and F10.
    static void insertArea(TmuxSession& session, const std::string& tag) {
        press(session, {"IC"});
        // The form has to be open before the next keys are sent, or they could still reach the
        // area screen.
        ASSERT_TRUE(session.waitFor("Name of the area (echo tag)")) << session.capture();
        press(session, {"Enter"});
        session.type(tag);
        // Nothing is awaited after F10, so the caller has to wait for the counter, which also
        // shows where the new area was sorted in.
        press(session, {"Enter", "F10"});
    }
    // Leaves the Area Manager with F10; the demo's last line tells whether
    // anything changed.
    static void leave(TmuxSession& session, const std::string& verdict = "changed") {
        press(session, {"F10"});
        expectEnd(session, verdict);
    }
    // The newline in front of the verdict keeps "changed" from being found inside "unchanged".
    static void expectEnd(TmuxSession& session, const std::string& verdict) {
        ASSERT_TRUE(session.waitForEnd()) << session.capture();
        EXPECT_NE(session.capture().find("\n" + verdict), std::string::npos) << session.capture();
    }
};

TEST_F(AreaManagerTerminal, AreasAddedGetTheLowestFreeBoardsAndStayInTagOrderThroughRenamesAndDeletes) {
    // Boards 1, 3 and 2 are used by the configuration, 4 by MIDDLE, and 5 counts as used because
    // it is JAMMED's board code. The new areas then get 6 (ZULU), 7 (ALPHA) and 8 (MIKE), in the
    // order they are inserted and not in tag order.
    record.badBoard = 1;
    record.dupBoard = 3;
    record.netmailBoards[4] = 2;
    saveConfig();
    useDefaults(NEW_AREA_HUDSON);
    AreaRecord middle = makeAreaRecord("MIDDLE");
    middle.hudsonBoard = 4;
    AreaRecord jammed = makeAreaRecord("JAMMED");
    setFieldText(jammed.jamBase, dir.path() + "jam/JAMMED");
    jammed.boardCode = 5;
    ASSERT_TRUE(writeAreaFile({jammed, middle}));

    auto session = startManager();
    ASSERT_TRUE(session->waitFor(" 1/2 ")) << session->capture();
    insertArea(*session, "ZULU");
    ASSERT_TRUE(session->waitFor(" 3/3 ")) << session->capture();
    insertArea(*session, "ALPHA");
    ASSERT_TRUE(session->waitFor(" 1/4 ")) << session->capture();
    insertArea(*session, "MIKE");
    ASSERT_TRUE(session->waitFor(" 4/5 ")) << session->capture();

    // ALPHA renamed NOVEMBER moves forward past JAMMED, MIDDLE and MIKE, and
    // stays current.
    press(*session, {"Home"});
    ASSERT_TRUE(session->waitFor(" 1/5 ")) << session->capture();
    press(*session, {"F1", "Enter"});
    session->type("NOVEMBER");
    press(*session, {"Enter", "F10"});
    ASSERT_TRUE(session->waitFor(" 4/5 ")) << session->capture();
    // The keys of the area screen are awaited too, so that the capture checked next does not come
    // from the form.
    ASSERT_TRUE(session->waitFor("Del Delete")) << session->capture();
    EXPECT_NE(session->capture().find("Area name    NOVEMBER"), std::string::npos) << session->capture();

    // A tag that another area has is refused; N goes back to the form with
    // the typed tag, Y gives the change up.
    press(*session, {"F1", "Enter"});
    session->type("ZULU");
    press(*session, {"Enter"});
    ASSERT_TRUE(session->waitFor("Area name    ZULU")) << session->capture();
    press(*session, {"F10"});
    ASSERT_TRUE(session->waitFor("Area name is already in use. Discard changes ?")) << session->capture();
    press(*session, {"n"});
    // Without this wait the question still on the screen could satisfy the same wait after the
    // next F10, and y would be sent too early.
    ASSERT_TRUE(session->waitForGone("Discard changes ?")) << session->capture();
    ASSERT_TRUE(session->waitFor("Area name    ZULU")) << session->capture();
    press(*session, {"F10"});
    ASSERT_TRUE(session->waitFor("Area name is already in use. Discard changes ?")) << session->capture();
    press(*session, {"y"});
    ASSERT_TRUE(session->waitFor("Area name    NOVEMBER")) << session->capture();

    press(*session, {"DC"});
    ASSERT_TRUE(session->waitFor("Delete this entry ?")) << session->capture();
    press(*session, {"y"});
    // NOVEMBER was fourth of five; ZULU behind it moves up to fourth of four and becomes the
    // current area.
    ASSERT_TRUE(session->waitFor(" 4/4 ")) << session->capture();
    ASSERT_TRUE(session->waitFor("Area name    ZULU")) << session->capture();
    leave(*session);

    const std::vector<AreaRecord> areas = readAreaFile();
    EXPECT_EQ(tagsOf(areas), (std::vector<std::string>{"JAMMED", "MIDDLE", "MIKE", "ZULU"}));
    ASSERT_EQ(areas.size(), 4u);
    // Boards are not renumbered: 7 went with the deleted area, and MIKE keeps 8 and ZULU 6. The
    // unary plus hands EXPECT_EQ a copied number instead of the record's field.
    EXPECT_EQ(+areas[0].boardCode, 5);
    EXPECT_EQ(+areas[1].hudsonBoard, 4);
    EXPECT_EQ(+areas[2].hudsonBoard, 8);
    EXPECT_EQ(+areas[3].hudsonBoard, 6);
    for (const AreaRecord& area : areas) EXPECT_TRUE(area.options & AREA_ACTIVE) << fieldText(area.tag);
}

// The BBS flag sets of a new area are the defaults' as the SysOp set them,
// in the current order: they keep that order however often the area is
// read and written again.
TEST_F(AreaManagerTerminal, ANewAreaKeepsTheFlagSetsOfTheDefaultsThroughLaterEdits) {
    // The two sets get different bits, so an exchange between them would show in the file.
    AreaDefaults defaults = builtInAreaDefaults();
    defaults.readFlags[0] = 0x01;
    defaults.readNotFlags[0] = 0x02;
    ASSERT_TRUE(writeAreaDefaults(defaults));

    auto session = startManager();
    ASSERT_TRUE(session->waitFor("Ins Insert")) << session->capture();
    insertArea(*session, "ALPHA");
    ASSERT_TRUE(session->waitFor(" 1/1 ")) << session->capture();
    leave(*session);
    // Called after both sessions: the first call shows what a new area is given, the second what
    // is left of it after it was read, renamed and written again.
    const auto expectFlagsOfTheDefaults = [](const std::string& tag) {
        const std::vector<AreaRecord> areas = readAreaFile();
        ASSERT_EQ(areas.size(), 1u);
        EXPECT_EQ(fieldText(areas[0].tag), tag);
        EXPECT_EQ(areas[0].flagsSwappedMark, FLAGS_SWAPPED_MARK);
        EXPECT_EQ(+areas[0].readFlags[0], 0x01);
        EXPECT_EQ(+areas[0].readNotFlags[0], 0x02);
    };
    expectFlagsOfTheDefaults("ALPHA");

    // leave has already seen the first demo end, so its file is complete before the second demo
    // reads it.
    session = startManager();
    ASSERT_TRUE(session->waitFor(" 1/1 ")) << session->capture();
    press(*session, {"F1", "Enter"});
    session->type("BRAVO");
    press(*session, {"Enter", "F10"});
    ASSERT_TRUE(session->waitFor("Area name    BRAVO")) << session->capture();
    leave(*session);
    expectFlagsOfTheDefaults("BRAVO");
}

// A new area left without a tag: Enter (the default N) goes back to the
// form, Esc on the question gives the area up as Y does.
TEST_F(AreaManagerTerminal, EscOnTheDiscardQuestionGivesUpANewAreaWithoutATag) {
    ASSERT_TRUE(writeAreaFile({makeAreaRecord("ALPHA")}));
    // Raw bytes rather than records, so that the last check also catches a change in a field no
    // test compares.
    const std::string before = dir.read("node/ZARVO.AR");

    auto session = startManager();
    ASSERT_TRUE(session->waitFor(" 1/1 ")) << session->capture();
    // A tag begun and given up leaves the new area changed but nameless.
    press(*session, {"IC"});
    ASSERT_TRUE(session->waitFor("Name of the area (echo tag)")) << session->capture();
    press(*session, {"Enter"});
    session->type("BETA");
    // The first Escape drops the text being typed, the second leaves the form and brings up the
    // question. Further down no field is open, and one Escape is enough.
    press(*session, {"Escape", "Escape"});
    ASSERT_TRUE(session->waitFor("Area name field is empty. Discard current record ?")) << session->capture();
    press(*session, {"Enter"});
    ASSERT_TRUE(session->waitForGone("Discard current record ?")) << session->capture();
    ASSERT_TRUE(session->waitFor("Name of the area (echo tag)")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitFor("Area name field is empty. Discard current record ?")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForGone("Discard current record ?")) << session->capture();
    ASSERT_TRUE(session->waitFor("Area name    ALPHA")) << session->capture();
    ASSERT_TRUE(session->waitFor(" 1/1 ")) << session->capture();
    // The demo reports a change although the new area was given up; the file still has to hold the
    // same bytes.
    leave(*session);
    EXPECT_EQ(dir.read("node/ZARVO.AR"), before);
}

TEST_F(AreaManagerTerminal, QueuedNewAreasAreOfferedAndGetJamBasesCountedUp) {
    // Without long file names, the bases get names of eight characters.
    record.generalOptions &= static_cast<std::uint16_t>(~GEN_LONG_FILE_NAMES);
    saveConfig();
    const std::string jam = dir.makeDir("jam");
    useDefaults(NEW_AREA_JAM, jam);
    // This area already uses the eight-character name that both queued computer tags shorten to,
    // which forces the counted names.
    AreaRecord computer = makeAreaRecord("COMPUTER");
    setFieldText(computer.jamBase, jam + "COMPUTER");
    ASSERT_TRUE(writeAreaFile({computer}));
    std::string queue;
    // The queue is plain records one after the other, without a header. Taken from the end,
    // computer.gaming gets COMPUTE0, computer.games gets COMPUTE1, and --- comes last.
    for (const char* tag : {"---", "computer.games", "computer.gaming"}) {
        NewAreaEntry entry{};
        setFieldText(entry.tag, tag);
        entry.origin = SENDER;
        entry.destinationAka = 3;
        queue.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    }
    dir.write("node/Zarvo.BDE", queue);

    auto session = startManager();
    // The last queued area first.
    ASSERT_TRUE(session->waitFor("Add this area?")) << session->capture();
    EXPECT_NE(session->capture().find("Area name    COMPUTER.GAMING"), std::string::npos) << session->capture();
    press(*session, {"y"});
    // The digit replaces the last letter, so COMPUTER becomes COMPUTE0 and the name stays at eight
    // characters.
    ASSERT_TRUE(session->waitFor("JAM MB name  " + jam + "COMPUTE0")) << session->capture();
    press(*session, {"F10"});
    ASSERT_TRUE(session->waitFor("Area name    COMPUTER.GAMES ")) << session->capture();
    ASSERT_TRUE(session->waitFor("Add this area?")) << session->capture();
    press(*session, {"y", "F10"});
    ASSERT_TRUE(session->waitFor("Area name    --- ")) << session->capture();
    ASSERT_TRUE(session->waitFor("Add this area?")) << session->capture();
    press(*session, {"y", "F10"});
    // Nothing to name the last one after: its base is the bare directory.
    ASSERT_TRUE(session->waitFor("Invalid JAM base name. Discard current record ?")) << session->capture();
    press(*session, {"y"});
    // The area given up is not counted: three remain, and COMPUTER.GAMES, the last one accepted,
    // is current.
    ASSERT_TRUE(session->waitFor(" 2/3 ")) << session->capture();
    // Checked before leave, so the queue file has to be gone while the Area Manager is still
    // running.
    EXPECT_FALSE(platform::fileExists(node.root + "Zarvo.BDE"));
    leave(*session);

    const std::vector<AreaRecord> areas = readAreaFile();
    EXPECT_EQ(tagsOf(areas), (std::vector<std::string>{"COMPUTER", "COMPUTER.GAMES", "COMPUTER.GAMING"}));
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_EQ(fieldText(areas[1].jamBase), jam + "COMPUTE1");
    EXPECT_EQ(fieldText(areas[2].jamBase), jam + "COMPUTE0");
    // The tag is stored in capitals, while the comment keeps the spelling of the queued entry.
    EXPECT_EQ(fieldText(areas[1].comment), "computer.games");
    EXPECT_EQ(fieldText(areas[2].comment), "computer.gaming");
    // The sender is the area's one export, the entry's destinationAka becomes the origin AKA, and
    // with JAM defaults no Hudson board is given.
    for (const AreaRecord* area : {&areas[1], &areas[2]}) {
        EXPECT_EQ(exportCount(*area, config.maxExports), 1u);
        EXPECT_EQ(area->exports[0].address, SENDER);
        EXPECT_EQ(+area->originAka, 3);
        EXPECT_EQ(+area->hudsonBoard, 0);
    }
}

TEST_F(AreaManagerTerminal, AGlobalChangeOfDaysOldOverAGroupReportsTheChangedRecords) {
    std::vector<AreaRecord> before;
    // A failed ASSERT inside the helper leaves only the helper; the macro then ends this test as
    // well, before it works on incomplete areas.
    ASSERT_NO_FATAL_FAILURE(writeAreasOfTwoGroups(SENDER, before));

    auto session = startManager();
    ASSERT_TRUE(session->waitFor(" 1/4 ")) << session->capture();
    press(*session, {"F3"});
    ASSERT_TRUE(session->waitFor("Set to Yes for a non-echomail area")) << session->capture();
    press(*session, {"d", "Enter"});
    session->type("30");
    press(*session, {"Enter"});
    ASSERT_TRUE(session->waitFor("*# Days old   30")) << session->capture();
    ASSERT_NO_FATAL_FAILURE(applyToGroupA(*session));
    ASSERT_TRUE(session->waitFor(" 1/4 ")) << session->capture();
    // The text awaited in the global form contains this one, so the counter of the area screen is
    // awaited first.
    ASSERT_TRUE(session->waitFor("# Days old   30")) << session->capture();
    leave(*session);

    expectDaysOldChangedInGroupA(before, 30);
}

TEST_F(AreaManagerTerminal, AnOldHeaderlessFileIsConvertedAndCopiedForThePreviousRelease) {
    std::string old;
    for (const char* tag : {"FIRST", "SECOND"}) {
        // Old records hold bare addresses in exports, current ones an address with flags. SENDER
        // is looked up in the second area later to see that links survive the conversion.
        OldAreaRecord area{};
        setFieldText(area.tag, tag);
        area.groups = GROUP_A;
        area.exports[0] = SENDER;
        old.append(reinterpret_cast<const char*>(&area), sizeof area);
    }
    dir.write("node/ZARVO.AR", old);
    setFieldText(record.old102ConfigPath, dir.makeDir("old"));
    saveConfig();
    {
        auto session = startManager();
        ASSERT_TRUE(session->waitFor(" 1/2 ")) << session->capture();
        ASSERT_TRUE(session->waitFor("Area name    FIRST")) << session->capture();
        // No key changed anything: the conversion alone counts as a change, and that is enough for
        // the copy to be written.
        leave(*session);
    }
    const std::vector<AreaRecord> areas = readAreaFile();
    EXPECT_EQ(tagsOf(areas), (std::vector<std::string>{"FIRST", "SECOND"}));
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[1].exports[0].address, SENDER);
    const std::string copy = dir.read("old/ZARVO.AR");
    // 50 bytes stand before two records of 830 bytes, 1710 in all. The second record starts at 880
    // and its tag four bytes later, at 884; the NUL is compared too, to see that the tag ends
    // there.
    ASSERT_EQ(copy.size(), 50u + 2 * 830u);
    EXPECT_EQ(copy.substr(50 + 830 + 4, 7), std::string("SECOND") + '\0');

    // Leaving without a change writes no copy; the copy is refused in the
    // configuration directory itself.
    platform::removeFile(dir.file("old/ZARVO.AR"));
    {
        auto session = startManager();
        ASSERT_TRUE(session->waitFor(" 1/2 ")) << session->capture();
        leave(*session, "unchanged");
    }
    EXPECT_FALSE(platform::fileExists(dir.file("old/ZARVO.AR")));
    setFieldText(record.old102ConfigPath, node.root);
    saveConfig();
    {
        auto session = startManager();
        ASSERT_TRUE(session->waitFor(" 1/2 ")) << session->capture();
        // The copy is due only after a change, so an area is deleted. The message then comes
        // between F10 and the end, which is why expectEnd is used here instead of leave.
        press(*session, {"DC"});
        ASSERT_TRUE(session->waitFor("Delete this entry ?")) << session->capture();
        press(*session, {"y"});
        ASSERT_TRUE(session->waitFor(" 1/1 ")) << session->capture();
        press(*session, {"F10"});
        ASSERT_TRUE(session->waitFor("AutoExport for Zarvo 1.02 format should be set to another directory"))
            << session->capture();
        press(*session, {"Enter"});
        expectEnd(*session, "changed");
    }
    // The refusal concerns the copy alone: the deletion is saved, and the file still reads as
    // current records.
    EXPECT_EQ(tagsOf(readAreaFile()), (std::vector<std::string>{"SECOND"}));
}

// A linked system that connects itself to an area through the mail
// processor's area manager is in the area's export list in the Area Manager.
class AreaManagerAfterRequests : public AreaMgrNode {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so the node is not built when tmux is missing.
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        AreaMgrNode::SetUp();
    }
};

TEST_F(AreaManagerAfterRequests, ALinkMadeByRequestIsShownInTheAreasExportList) {
    // Checked before the request as well, so that the link found afterwards must come from the run
    // in between.
    ASSERT_EQ(link("PASS.AREA", LINK_A), nullptr);
    writeRequest(LINK_A, PASSWORD_A, "+PASS.AREA\r");
    const ProgramResult answered = runMgr();
    ASSERT_EQ(answered.exitCode, 0) << answered.output;
    ASSERT_NE(link("PASS.AREA", LINK_A), nullptr);

    // ZARVO points the demo to the node's directory. The UTF-8 locale is needed for the frame
    // character in the text awaited below.
    TmuxSession session(std::string(EDITORS_DEMO_PATH) + " areas",
                        {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"ZARVO", dir_.path()}});
    ASSERT_TRUE(session.waitFor("Del Delete")) << session.capture();
    session.type("PASS.AREA");
    ASSERT_TRUE(session.waitFor("Area name    PASS.AREA ")) << session.capture();
    // The blank after the address keeps a longer number, such as 2:280/50, from matching.
    ASSERT_TRUE(session.waitFor("│ Export       2:280/5 ")) << session.capture();
    session.sendKeys({"F10"});
    ASSERT_TRUE(session.waitForEnd()) << session.capture();
}

}  // namespace
