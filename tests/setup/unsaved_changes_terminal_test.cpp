// KELPIN2 in tmux at 80 x 25 over a node's files: what reaches ZARVO.CFG,
// ZARVO.AR, ZARVO.ARD and ZARVO.NOD is what the SysOp saved, byte for byte,
// and nothing else; areas it makes or rewrites carry their flag sets as set.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/new_area_entry.h"
#include "shared/text_field.h"
#include "support/area_mgr_node.h"
#include "support/kelpin_exit.h"
#include "support/kelpin_tmux_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"
#include "tools/lib/record_fixtures.h"

namespace {

// A new configuration as KELPIN2 keeps it, with a main address.
ConfigRecord nodeRecord() {
    ConfigRecord record = kelpinNewConfig();
    record.akas[0].address = NodeAddress{2, 280, 1, 0};
    return record;
}

// Links 2:281/1 and on, `count` of them.
AreaRecord areaWithLinks(const char* tag, unsigned count) {
    AreaRecord area = makeAreaRecord(tag);
    for (unsigned i = 0; i < count; ++i) addExport(area, NodeAddress{2, 281, static_cast<std::uint16_t>(i + 1), 0});
    return area;
}

// The flag sets a SysOp set as 'x' on read flag 1 and 'o' (not-flag) on
// read flag 2, stored as a release before the mark at +283 stored them:
// flags and not-flags exchanged, no mark.
AreaRecord withOldOrderFlags(AreaRecord record) {
    record.readNotFlags[0] = 0x01;
    record.readFlags[0] = 0x02;
    record.flagsSwappedMark = 0;
    return record;
}

// Defaults with read flag 1 set and read flag 2 as a not-flag, as the
// defaults form shows them, from a release that left +283 at 0.
AreaDefaults defaultsOfAnOlderRelease() {
    AreaDefaults defaults = builtInAreaDefaults();
    defaults.readFlags[0] = 0x01;
    defaults.readNotFlags[0] = 0x02;
    defaults.flagsSwappedMark = 0;
    return defaults;
}

// The flag sets of defaultsOfAnOlderRelease, marked as in the current order.
void expectFlagsOfTheDefaults(const AreaRecord& area) {
    EXPECT_EQ(area.flagsSwappedMark, FLAGS_SWAPPED_MARK);
    EXPECT_EQ(+area.readFlags[0], 0x01);
    EXPECT_EQ(+area.readNotFlags[0], 0x02);
}

class UnsavedChanges : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        writeConfig(nodeRecord());
    }
    void writeConfig(const ConfigRecord& record) {
        config = record;
        configDirectory = dir.path();
        dir.write("ZARVO.CFG", configBytes(record));
    }
    // Defaults that give new areas JAM bases under `jam`, and `area` alone
    // in ZARVO.AR with its base there, named after its tag.
    static void writeJamArea(const std::string& jam, AreaRecord area) {
        AreaDefaults defaults = builtInAreaDefaults();
        defaults.hudsonBoard = NEW_AREA_JAM;
        setFieldText(defaults.jamBase, jam);
        ASSERT_TRUE(writeAreaDefaults(defaults));
        setFieldText(area.jamBase, jam + std::string(fieldText(area.tag)));
        ASSERT_TRUE(writeAreaFile({area}));
    }
    // KELPIN2 on the test's directory (ZARVO empty: the program's own).
    std::unique_ptr<TmuxSession> start(const std::vector<std::pair<std::string, std::string>>& faults = {},
                                       const std::string& program = KELPIN2_PATH,
                                       const std::string& zarvo = "") {
        std::vector<std::pair<std::string, std::string>> variables = {
            {"ZARVO", zarvo.empty() && program == KELPIN2_PATH ? dir.path() : zarvo},
            {"LANG", "C.UTF-8"},
            {"LC_ALL", "C.UTF-8"}};
        variables.insert(variables.end(), faults.begin(), faults.end());
        platform::removeFile(dir.file("exit-code"));
        return std::make_unique<TmuxSession>(program + "; echo $? >" + dir.file("exit-code"), variables);
    }
    std::string exitStatus() const {
        std::string code;
        for (int tries = 0; tries < 100; ++tries) {
            if (platform::readWholeFile(dir.file("exit-code"), code) && !code.empty() && code.back() == '\n')
                return code.substr(0, code.size() - 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }
    static void press(TmuxSession& session, const std::vector<std::string>& keys) {
        for (const std::string& key : keys) session.sendKeys({key});
    }
    // The Area Manager from the main menu, showing `shown`.
    static void openAreaManager(TmuxSession& session, const std::string& shown) {
        ASSERT_TRUE(session.waitFor(" Main ")) << session.capture();
        press(session, {"a", "Enter"});
        ASSERT_TRUE(session.waitFor(shown)) << session.capture();
    }
    // Back to the main menu from the Area Manager and out, answering the
    // save question when one is asked.
    void leaveAreaManager(TmuxSession& session, const std::string& answer = "n") {
        press(session, {"Escape"});
        ASSERT_TRUE(session.waitForGone(" Echo mail areas ")) << session.capture();
        press(session, {"Escape"});
        if (!answer.empty()) {
            ASSERT_TRUE(answerSaveQuestion(session, answer));
        }
        ASSERT_TRUE(session.waitForEnd()) << session.capture();
    }

    TempDir dir;
};


// "Max exports" lowered from 256 to 64 where an area has 100 links: opening
// the Area Manager and answering N changes nothing; a save says which links
// go and asks, N keeping 256 and Y laying ZARVO.AR out for 64.
TEST_F(UnsavedChanges, ALowerMaxExportsCutsLinksOnlyWhenSavedAndConfirmed) {
    ConfigRecord record = nodeRecord();
    record.maxExports = 256;
    writeConfig(record);
    ASSERT_TRUE(writeAreaFile({areaWithLinks("BIG", 100), areaWithLinks("SMALL", 10)}));
    const std::string storedConfig = dir.read("ZARVO.CFG");
    const std::string storedAreas = dir.read("ZARVO.AR");
    for (const std::string answer : {"", "n", "y"}) {
        SCOPED_TRACE("dropping the links: " + answer);
        auto session = start();
        ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
        // System info, Miscellaneous, Max exports.
        press(*session, {"s", "Enter", "m", "Enter", "Down", "Enter"});
        session->type("64");
        press(*session, {"Enter"});
        ASSERT_TRUE(session->waitFor("Max exports         64 ")) << session->capture();
        press(*session, {"Escape", "Escape"});
        ASSERT_NO_FATAL_FAILURE(openAreaManager(*session, " 1/2 "));
        press(*session, {"Escape"});
        ASSERT_TRUE(session->waitForGone(" Echo mail areas ")) << session->capture();
        EXPECT_EQ(dir.read("ZARVO.AR"), storedAreas);
        press(*session, {"Escape"});
        ASSERT_TRUE(session->waitFor("Save changes ?")) << session->capture();
        if (answer.empty()) {
            ASSERT_TRUE(answerSaveQuestion(*session, "n"));
            EXPECT_EQ(exitStatus(), "0");
            EXPECT_EQ(dir.read("ZARVO.CFG"), storedConfig);
            EXPECT_EQ(dir.read("ZARVO.AR"), storedAreas);
            continue;
        }
        press(*session, {"y"});
        ASSERT_TRUE(session->waitFor("Max exports 64 drops 36 links of 1 areas:")) << session->capture();
        EXPECT_NE(session->capture().find("BIG: 36 of 100 links"), std::string::npos) << session->capture();
        EXPECT_EQ(session->capture().find("SMALL"), std::string::npos) << session->capture();
        press(*session, {"Enter"});
        ASSERT_TRUE(session->waitFor("Drop these links and lower Max exports ?")) << session->capture();
        press(*session, {answer});
        ASSERT_TRUE(session->waitFor(UNSET_SETTINGS_TEXT)) << session->capture();
        press(*session, {"Enter"});
        ASSERT_TRUE(session->waitForEnd()) << session->capture();
        EXPECT_EQ(exitStatus(), "0");
        if (answer == "n") {
            EXPECT_EQ(dir.read("ZARVO.CFG"), storedConfig);
            EXPECT_EQ(dir.read("ZARVO.AR"), storedAreas);
            continue;
        }
        record.maxExports = 64;
        EXPECT_EQ(dir.read("ZARVO.CFG"), configBytes(record));
        config = record;
        const std::vector<AreaRecord> areas = readAreaFile();
        ASSERT_EQ(areas.size(), 2u);
        EXPECT_EQ(dir.read("ZARVO.AR").size(), 50u + 2 * 1152u);
        EXPECT_EQ(exportCount(areas[0], 64), 64u);
        EXPECT_TRUE(areas[0].exports[63].address == (NodeAddress{2, 281, 64, 0}));
        EXPECT_EQ(exportCount(areas[1], 64), 10u);
    }
}

// Renaming ALPHA to ZULU moves it from the first place to the last. A kill
// at any change of the files leaves ZARVO.AR as it was or as it is to be,
// never with the area twice.
TEST_F(UnsavedChanges, AKillWhileARenamedAreaMovesLeavesItOnce) {
    ASSERT_TRUE(writeAreaFile({areaWithLinks("ALPHA", 2), areaWithLinks("BRAVO", 1), areaWithLinks("CHARLIE", 1)}));
    const std::string storedAreas = dir.read("ZARVO.AR");
    const std::vector<std::string> before = {"ALPHA", "BRAVO", "CHARLIE"}, after = {"BRAVO", "CHARLIE", "ZULU"};
    // The changes before the store are those of the start; once the store
    // is done the move is over.
    bool stored = false;
    for (int change = 1; !stored && change < 30; ++change) {
        SCOPED_TRACE(change);
        dir.write("ZARVO.AR", storedAreas);
        auto session = start({{"ZARVO_TEST_KILL_AT_CHANGE", std::to_string(change)}});
        ASSERT_NO_FATAL_FAILURE(openAreaManager(*session, " 1/3 "));
        press(*session, {"F1", "Enter"});
        session->type("ZULU");
        press(*session, {"Enter", "F10"});
        for (int waited = 0; !stored && waited < 10000 && !session->waitForEnd(50); waited += 50)
            stored = session->capture().find(" 3/3 ") != std::string::npos;
        session.reset();
        std::vector<std::string> tags;
        for (const AreaRecord& area : readAreaFile()) tags.emplace_back(fieldText(area.tag));
        EXPECT_TRUE(tags == before || tags == after) << ::testing::PrintToString(tags);
        if (tags == before) {
            EXPECT_EQ(dir.read("ZARVO.AR"), storedAreas);
        }
        if (stored) {
            EXPECT_EQ(tags, after);
        }
    }
    EXPECT_TRUE(stored);
}

// With ZARVO unset, KELPIN2 works in its own directory (in an install,
// where the programs are): looking at the Area and Node Managers and
// leaving without saving leaves nothing there, the lock file included.
TEST_F(UnsavedChanges, LookingWithoutSavingCreatesNothingInTheProgramsDirectory) {
    const std::string own = dir.makeDir("bin");
    std::filesystem::copy_file(KELPIN2_PATH, own + "KELPIN2");
    auto session = start({}, own + "KELPIN2", "");
    ASSERT_NO_FATAL_FAILURE(openAreaManager(*session, "**** Empty ****"));
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForGone("**** Empty ****")) << session->capture();
    press(*session, {"n", "Enter"});
    ASSERT_TRUE(session->waitFor(" Node Manager ")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForGone(" Node Manager ")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(answerSaveQuestion(*session, "n"));
    EXPECT_EQ(exitStatus(), "0");
    EXPECT_EQ(platform::directoryNames(own), std::vector<std::string>{"KELPIN2"});
}

// New areas take the defaults' flag sets as the defaults form shows them,
// and the mark that says so, whatever ZARVO.ARD holds at +283 (0 in a file
// of a release before the mark): made by Import Areas.BBS, by Ins in the
// Area Manager, by MUDREY2 AddNew and by the area manager of ZARVO2.
TEST_F(UnsavedChanges, NewAreasCarryTheDefaultsFlagSetsInTheCurrentOrder) {
    ConfigRecord record = nodeRecord();
    // The directories every MUDREY2 run needs.
    setFieldText(record.messageBasePath, dir.makeDir("msgbase"));
    setFieldText(record.netmailPath, dir.makeDir("netmail"));
    setFieldText(record.inboundPath, dir.makeDir("inbound"));
    setFieldText(record.outboundPath, dir.makeDir("outbound"));
    writeConfig(record);
    ASSERT_TRUE(writeAreaDefaults(defaultsOfAnOlderRelease()));

    // Import config, Import Areas.BBS.
    dir.write("AREAS.BBS", "2:280/1 ! Sam SysOp\r\n001 ECHO.ONE 2:280/2\r\n");
    auto session = start();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    press(*session, {"i", "Enter", "i", "Enter", "Enter"});
    ASSERT_TRUE(session->waitFor(" Source file ")) << session->capture();
    session->type(dir.file("AREAS.BBS"));
    press(*session, {"Enter"});
    ASSERT_TRUE(session->waitFor("1 areas processed")) << session->capture();
    press(*session, {"Enter", "Escape", "Escape"});
    // Ins in the Area Manager.
    ASSERT_NO_FATAL_FAILURE(openAreaManager(*session, " 1/1 "));
    press(*session, {"IC"});
    ASSERT_TRUE(session->waitFor("Name of the area (echo tag)")) << session->capture();
    press(*session, {"Enter"});
    session->type("ECHO.TWO");
    press(*session, {"Enter", "F10"});
    ASSERT_TRUE(session->waitFor(" 2/2 ")) << session->capture();
    ASSERT_NO_FATAL_FAILURE(leaveAreaManager(*session));
    // MUDREY2 AddNew.
    NewAreaEntry entry{};
    setFieldText(entry.tag, "ECHO.THREE");
    entry.origin = NodeAddress{2, 280, 2, 0};
    dir.write("ZARVO.BDE", std::string(reinterpret_cast<const char*>(&entry), sizeof entry));
    const ProgramResult added = runCaptured({MUDREY2_PATH, "AddNew"}, {{"ZARVO", dir.path()}});
    EXPECT_EQ(added.exitCode, 0) << added.output;

    const std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(areas.size(), 3u);
    for (const AreaRecord& area : areas) {
        SCOPED_TRACE(fieldText(area.tag));
        expectFlagsOfTheDefaults(area);
    }
}

// Ins with JAM defaults: the base is named after the tag as soon as it is
// typed, so the new area is added without a question. Esc on a question
// about an area that holds a typed comment goes back to the form with it.
TEST_F(UnsavedChanges, ANewAreaGetsAJamBaseNamedAfterItsTagAndEscKeepsWhatWasTyped) {
    ConfigRecord record = nodeRecord();
    record.generalOptions &= static_cast<std::uint16_t>(~GEN_LONG_FILE_NAMES);
    writeConfig(record);
    const std::string jam = dir.makeDir("jam");
    ASSERT_NO_FATAL_FAILURE(writeJamArea(jam, makeAreaRecord("COMPUTER")));

    auto session = start();
    ASSERT_NO_FATAL_FAILURE(openAreaManager(*session, " 1/1 "));
    // A comment, no tag: the question, and Esc back to the form.
    press(*session, {"IC"});
    ASSERT_TRUE(session->waitFor("Name of the area (echo tag)")) << session->capture();
    press(*session, {"Down", "Enter"});
    session->type("Games of all kinds");
    press(*session, {"Enter", "F10"});
    ASSERT_TRUE(session->waitFor("Area name field is empty. Discard current record ?")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForGone("Discard current record ?")) << session->capture();
    ASSERT_TRUE(session->waitFor("Comment      Games of all kinds")) << session->capture();
    // The tag names the base: COMPUTER is taken, so it is counted up.
    press(*session, {"Enter"});
    session->type("COMPUTER.GAMES");
    press(*session, {"Enter"});
    ASSERT_TRUE(session->waitFor("JAM MB name  " + jam + "COMPUTE0")) << session->capture();
    press(*session, {"F10"});
    ASSERT_TRUE(session->waitFor(" 2/2 ")) << session->capture();
    ASSERT_NO_FATAL_FAILURE(leaveAreaManager(*session));

    const std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(fieldText(areas[1].tag), "COMPUTER.GAMES");
    EXPECT_EQ(fieldText(areas[1].comment), "Games of all kinds");
    EXPECT_EQ(fieldText(areas[1].jamBase), jam + "COMPUTE0");
}

// F6 copies an area but not its JAM base: the copy's base is named after
// its tag under the defaults' directory.
TEST_F(UnsavedChanges, ACopiedAreaGetsAJamBaseOfItsOwn) {
    const std::string jam = dir.makeDir("jam");
    ASSERT_NO_FATAL_FAILURE(writeJamArea(jam, areaWithLinks("ORIGINAL", 2)));

    auto session = start();
    ASSERT_NO_FATAL_FAILURE(openAreaManager(*session, " 1/1 "));
    press(*session, {"F6"});
    ASSERT_TRUE(session->waitFor("Name of the area (echo tag)")) << session->capture();
    ASSERT_TRUE(session->waitFor("JAM MB name  " + jam + " ")) << session->capture();
    press(*session, {"Enter"});
    session->type("COPIED");
    press(*session, {"Enter"});
    ASSERT_TRUE(session->waitFor("JAM MB name  " + jam + "COPIED ")) << session->capture();
    press(*session, {"F10"});
    ASSERT_TRUE(session->waitFor(" 1/2 ")) << session->capture();
    ASSERT_NO_FATAL_FAILURE(leaveAreaManager(*session));

    const std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(fieldText(areas[0].tag), "COPIED");
    EXPECT_EQ(fieldText(areas[0].jamBase), jam + "COPIED");
    EXPECT_EQ(exportCount(areas[0], config.maxExports), 2u);
    EXPECT_EQ(fieldText(areas[1].jamBase), jam + "ORIGINAL");
}

// A global change of the BBS read flags over an area that an older release
// wrote (no mark at +283) stores them as set, in the current order with the
// mark: the area shows "x-------" when it is read again, not "o-------".
TEST_F(UnsavedChanges, AGlobalChangeOfFlagsOnAnOlderRecordStoresThemInTheCurrentOrder) {
    AreaRecord older = withOldOrderFlags(areaWithLinks("OLDER", 1));
    older.writeFlags[0] = 0x04;  // a not-flag 3 in the older order
    ASSERT_TRUE(writeAreaFile({older}));
    auto session = start();
    ASSERT_NO_FATAL_FAILURE(openAreaManager(*session, " 1/1 "));
    press(*session, {"F3"});
    ASSERT_TRUE(session->waitFor("Change global")) << session->capture();
    // BBS info, the read flags of group A: flag 1 set.
    press(*session, {"b", "Enter"});
    ASSERT_TRUE(session->waitFor(" RemoteAccess Info ")) << session->capture();
    press(*session, {"Home", "Up", "Up", "Up", "Up", "Enter", "1", "Enter"});
    ASSERT_TRUE(session->waitFor("*A flag      x-------")) << session->capture();
    press(*session, {"Escape", "F10"});
    ASSERT_TRUE(session->waitFor(" Groups ")) << session->capture();
    press(*session, {"a", "Enter"});
    ASSERT_TRUE(session->waitFor("1 of 1 selected records changed")) << session->capture();
    press(*session, {"Enter"});
    ASSERT_TRUE(session->waitForGone("selected records changed")) << session->capture();
    ASSERT_NO_FATAL_FAILURE(leaveAreaManager(*session));

    const std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].flagsSwappedMark, FLAGS_SWAPPED_MARK);
    EXPECT_EQ(+areas[0].readFlags[0], 0x01);
    EXPECT_EQ(+areas[0].readNotFlags[0], 0x00);
    EXPECT_EQ(+areas[0].writeFlags[0], 0x00);
    EXPECT_EQ(+areas[0].writeNotFlags[0], 0x04);
}

// An area ZARVO2's area manager creates for a request forwarded to the
// uplink takes the defaults' flag sets in the current order too.
class DefaultsOfRequestedAreas : public AreaMgrNode {};

TEST_F(DefaultsOfRequestedAreas, AnAreaCreatedForARequestCarriesTheDefaultsFlagSetsInTheCurrentOrder) {
    ASSERT_TRUE(writeAreaDefaults(defaultsOfAnOlderRelease()));
    writeRequest(LINK_A, PASSWORD_A, "+NEW.AREA\r");
    const ProgramResult answered = runMgr();
    ASSERT_EQ(answered.exitCode, 0) << answered.output;
    const std::vector<AreaRecord> areas = readAreaFile();
    const AreaRecord* created = area(areas, "NEW.AREA");
    ASSERT_NE(created, nullptr);
    expectFlagsOfTheDefaults(*created);
}

}  // namespace
