// KELPIN2 in tmux saving a node's configuration: a save is whole or not at
// all. A save that fails or is stopped (killed at each change of a file)
// leaves files on which ZARVO2 and MUDREY2 run, no export to a node that
// is gone, and no temporary file that the next run does not clear; the
// next run puts back the old files of a save stopped while they went in
// place, and a save that fails puts them back itself; the
// areas the mail processor queued stay queued until they are answered.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/new_area_entry.h"
#include "shared/text_field.h"
#include "support/kelpin_tmux_run.h"
#include "support/run_program.h"
#include "tools/lib/record_fixtures.h"

namespace {

constexpr const char* RECORD_FILES[] = {"ZARVO.CFG", "ZARVO.AR", "ZARVO.ARD", "ZARVO.NOD"};
constexpr NodeAddress LINK_1{2, 280, 2, 0}, LINK_2{2, 280, 3, 0}, LINK_3{2, 280, 4, 0};
// Where a record file's header keeps when the file was made, and a time
// long before any run of a test.
constexpr std::size_t CREATED = 38;
const std::string OLD_TIME("\x00\x10\x20\x30", 4);

class WholeSave : public KelpinTmuxRun {
protected:
    void SetUp() override {
        KelpinTmuxRun::SetUp();
        if (IsSkipped()) return;
        configDirectory = dir.path();
        makeNode();
    }

    // A node that ZARVO2 tosses and MUDREY2 maintains: three links, two
    // areas that export to the first two, "Max exports" at `maxExports`.
    void makeNode(std::uint16_t maxExports = 100) {
        ConfigRecord record = kelpinNewConfig();
        record.akas[0].address = NodeAddress{2, 280, 1, 0};
        record.maxExports = maxExports;
        record.badBoard = 1;
        record.dupBoard = 2;
        setFieldText(record.logFileName, dir.file("zarvo.log"));
        const struct {
            char (&slot)[DIRECTORY_SLOT];
            const char* name;
        } directories[] = {{record.messageBasePath, "msgbase"},
                           {record.netmailPath, "netmail"},
                           {record.inboundPath, "inbound"},
                           {record.outboundPath, "outbound"}};
        for (const auto& directory : directories)
            if (!platform::isDirectory(dir.file(directory.name))) setFieldText(directory.slot, dir.makeDir(directory.name));
            else setFieldText(directory.slot, dir.file(directory.name) + "/");
        config = record;
        storeConfig(record);
        AreaDefaults defaults = builtInAreaDefaults();
        setFieldText(defaults.origin, "A node saved whole");
        ASSERT_TRUE(writeAreaDefaults(defaults));
        ASSERT_TRUE(writeNodeFile({makeNodeRecord(LINK_1), makeNodeRecord(LINK_2), makeNodeRecord(LINK_3)}));
        ASSERT_TRUE(writeAreaFile({makeAreaRecord("ECHO.ONE", {LINK_1, LINK_2}), makeAreaRecord("ECHO.TWO", {LINK_1})}));
        for (const char* name : {"ZARVO.AR", "ZARVO.ARD", "ZARVO.NOD"}) {
            std::string bytes = dir.read(name);
            bytes.replace(CREATED, 4, OLD_TIME);
            dir.write(name, bytes);
        }
    }

    // A fresh node, with nothing left of the last run.
    void remakeNode() {
        for (const char* name : RECORD_FILES) platform::removeFile(dir.file(name));
        platform::removeFile(dir.file("exit-code"));
        makeNode();
    }

    // No file of a save is left in the directory: no new file, no second
    // name of an old one, no list of a set.
    void expectNoSaveFilesLeft() const {
        for (const char* pattern : {"*.$$$", "*.$BK", "ZARVO.$SV"})
            EXPECT_EQ(platform::findFiles(dir.path(), pattern).size(), 0u) << pattern;
    }

    // The program ends with `code`, the record files as `before`, and no
    // file of a save left.
    void expectEndLeaving(TmuxSession& session, const std::string& code, const std::vector<std::string>& before) const {
        ASSERT_TRUE(session.waitForEnd()) << session.capture();
        EXPECT_EQ(exitCode(), code);
        EXPECT_TRUE(recordFiles() == before);
        expectNoSaveFilesLeft();
    }

    // The four record files as they are, "-" for one that is missing.
    std::vector<std::string> recordFiles() const {
        std::vector<std::string> files;
        for (const char* name : RECORD_FILES)
            files.push_back(platform::fileExists(dir.file(name)) ? dir.read(name) : "-");
        return files;
    }

    // ZARVO2 Toss and MUDREY2 Stat run on what the files hold, and no area
    // exports to a node that ZARVO.NOD does not hold.
    void expectTheProgramsRun(const std::string& where) const {
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{ZARVO2_PATH, "Toss"}, std::vector<std::string>{MUDREY2_PATH, "Stat"}}) {
            const ProgramResult result = runCaptured(command, {{"ZARVO", dir.path()}});
            EXPECT_EQ(result.exitCode, 0) << where << ": " << command[0] << "\n" << result.output;
        }
        config = storedConfig();
        std::vector<NodeAddress> nodes;
        for (const NodeRecord& node : readNodeFile()) nodes.push_back(node.address);
        for (const AreaRecord& area : readAreaFile())
            for (unsigned i = 0; i < exportCount(area, config.maxExports); ++i) {
                const NodeAddress& link = area.exports[i].address;
                EXPECT_NE(std::find(nodes.begin(), nodes.end(), link), nodes.end())
                    << where << ": " << fieldText(area.tag) << " exports to " << link.net << "/" << link.node;
            }
    }

    // Whether the running program comes to show `text` (or, `gone`, to
    // no longer show it) within five seconds; false once it has ended.
    static bool whileRunning(TmuxSession& session, const std::string& text, bool gone = false) {
        return whileRunning(session, [&](const std::string& screen) { return (screen.find(text) == std::string::npos) == gone; });
    }
    static bool whileRunning(TmuxSession& session, const std::function<bool(const std::string& screen)>& shows) {
        for (int waited = 0; waited < 5000; waited += 50) {
            if (session.waitForEnd(50)) return false;
            if (shows(session.capture())) return true;
        }
        return false;
    }

    // Keys to "Max exports" (System info, Miscellaneous), `value` typed,
    // and out to the save question; false when the program ended first.
    static bool setMaxExports(TmuxSession& session, const std::string& value) {
        if (!whileRunning(session, " Main ")) return false;
        session.pressEach({"s", "Enter", "m", "Enter", "Down", "Enter"});
        session.type(value);
        session.pressEach({"Enter"});
        if (!whileRunning(session, "Max exports         " + value + " ")) return false;
        session.pressEach({"Escape", "Escape", "Escape"});
        return whileRunning(session, "Save changes ?");
    }

    // Once `told` is shown, Enter, and "Not saved. Try again" asked; false
    // when the program ended first or showed neither.
    static bool toldAndAskedAgain(TmuxSession& session, const std::string& told) {
        if (!whileRunning(session, told)) return false;
        session.pressEach({"Enter"});
        return whileRunning(session, "Not saved. Try again (N leaves without saving) ?");
    }

    // KELPIN2 under `strace`, "Max exports" raised to 120 and saved, until
    // the save is refused with `told` and "Not saved. Try again" asked.
    std::unique_ptr<TmuxSession> refusedRaise(const std::string& strace, const std::string& told) const {
        auto session = run({.strace = strace});
        EXPECT_TRUE(setMaxExports(*session, "120")) << session->capture();
        session->pressEach({"y"});
        EXPECT_TRUE(toldAndAskedAgain(*session, told)) << session->capture();
        return session;
    }

    // Deletes the first link in the Node Manager and saves with F10;
    // false when the program ended first.
    static bool deleteFirstLink(TmuxSession& session) {
        if (!whileRunning(session, " Main ")) return false;
        session.pressEach({"n", "Enter"});
        if (!whileRunning(session, " 1/3 ")) return false;
        session.pressEach({"DC"});
        if (!whileRunning(session, "Delete this entry")) return false;
        session.pressEach({"y"});
        if (!whileRunning(session, " 1/2 ")) return false;
        session.pressEach({"F10"});
        return whileRunning(session, " 1/2 ", true);
    }

    // After a run killed part way through putting a save in place (its
    // list of the set left): the next run puts back the old files, so the
    // node is as it was before the save, with nothing of the save left.
    void expectTheNextRunToPutBackTheOldFiles(const std::string& where) {
        platform::removeFile(dir.file("exit-code"));
        auto next = run();
        ASSERT_TRUE(whileRunning(*next, " Main ")) << where << "\n" << next->capture();
        next->pressEach({"Escape"});
        ASSERT_TRUE(next->waitForEnd()) << where << "\n" << next->capture();
        EXPECT_EQ(exitCode(), "0") << where;
        expectNoSaveFilesLeft();
        config = storedConfig();
        EXPECT_EQ(config.maxExports, 100) << where;
        constexpr std::size_t RECORD_SIZE = 48;
        const std::string atStoredExports("\xE8\x05", 2);  // 1512: the area records at 100 exports
        for (const char* name : {"ZARVO.AR", "ZARVO.ARD"})
            EXPECT_EQ(dir.read(name).substr(RECORD_SIZE, 2), atStoredExports) << where << ": " << name;
        EXPECT_EQ(readNodeFile().size(), 3u) << where;
        const std::vector<AreaRecord> areas = readAreaFile();
        ASSERT_EQ(areas.size(), 2u) << where;
        EXPECT_EQ(exportCount(areas[0], config.maxExports), 2u) << where;
    }

    // For each change of a file from the first, a fresh node and a run
    // killed before it, driven by `drive`, then `check`; until a run is
    // no longer killed, which is checked too. A run killed while it put a
    // save in place is followed by one that puts back the old files.
    void killAtEveryChange(const std::function<void(TmuxSession&)>& drive,
                           const std::function<void(const std::string& where)>& check) {
        bool whole = false;
        int stopsInPlacing = 0;
        for (int change = 1; !whole && change < 40; ++change) {
            const std::string where = "killed at change " + std::to_string(change);
            SCOPED_TRACE(where);
            for (const char* name : RECORD_FILES) platform::removeFile(dir.file(name));
            platform::removeFile(dir.file("exit-code"));
            ASSERT_NO_FATAL_FAILURE(makeNode());
            auto session = run({.faults = {{"ZARVO_TEST_KILL_AT_CHANGE", std::to_string(change)}}});
            drive(*session);
            ASSERT_TRUE(session->waitForEnd()) << session->capture();
            whole = exitCode() != "137";
            session.reset();
            const bool stoppedInPlacing = platform::fileExists(dir.file("ZARVO.$SV"));
            check(where);
            expectTheProgramsRun(where);
            if (stoppedInPlacing) {
                ++stopsInPlacing;
                expectTheNextRunToPutBackTheOldFiles(where);
            }
            if (HasFailure()) return;
        }
        EXPECT_TRUE(whole);
        EXPECT_GT(stopsInPlacing, 0);
    }
};

// A raised "Max exports" on a ZARVO.AR that the save cannot lay out anew
// (its header counts one record less than it holds) keeps the stored
// value, says so, and saves the rest.
TEST_F(WholeSave, MaxExportsThatZarvoArCannotTakeKeepsTheStoredValue) {
    std::string overcounted = dir.read("ZARVO.AR");
    overcounted[46] = '\x01';
    dir.write("ZARVO.AR", overcounted);
    auto session = run();
    ASSERT_TRUE(setMaxExports(*session, "120")) << session->capture();
    session->pressEach({"y"});
    ASSERT_TRUE(session->waitFor("Can't convert ZARVO.AR to the new Max exports; it stays 100")) << session->capture();
    session->pressEach({"Enter"});
    ASSERT_TRUE(session->waitFor("Could not open Area File for AutoExport")) << session->capture();
    session->pressEach({"Enter"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_EQ(exitCode(), "0");
    EXPECT_EQ(storedConfig().maxExports, 100);
    EXPECT_EQ(dir.read("ZARVO.AR"), overcounted);
    expectTheProgramsRun("after the save");
}

// A raised "Max exports" while the file system refuses ZARVO.AR (read-only
// at the save's first open of it): the reason is told and nothing is saved;
// the retry, once the file system takes it again, saves the value typed.
TEST_F(WholeSave, ASaveTheFileSystemRefusesSaysWhyAndItsRetryKeepsWhatWasTyped) {
    auto session = refusedRaise("-P '" + dir.file("ZARVO.AR") + "' -e trace=openat -e inject=openat:error=EROFS:when=1",
                                "Can't convert ZARVO.AR to the new Max exports: Read-only file system");
    ASSERT_FALSE(HasFailure());
    session->pressEach({"y"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_EQ(exitCode(), "0");
    EXPECT_EQ(storedConfig().maxExports, 120);
    expectTheProgramsRun("after the retry");
    config.maxExports = 120;
    const std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(exportCount(areas[0], 120), 2u);
}

// "Max exports" raised and lowered, killed at every change of the save:
// each stop leaves files the programs run on, with every link kept.
TEST_F(WholeSave, AKillAnywhereInASaveOfNewMaxExportsLeavesFilesTheProgramsRunOn) {
    for (const std::string value : {"120", "64"}) {
        SCOPED_TRACE("Max exports " + value);
        killAtEveryChange(
            [&](TmuxSession& session) {
                if (setMaxExports(session, value)) session.pressEach({"y"});
            },
            [&](const std::string& where) {
                const std::uint16_t saved = storedConfig().maxExports;
                EXPECT_TRUE(saved == 100 || saved == std::stoi(value)) << where << ": " << saved;
                config.maxExports = saved;
                const std::vector<AreaRecord> areas = readAreaFile();
                ASSERT_EQ(areas.size(), 2u) << where;
                EXPECT_EQ(exportCount(areas[0], saved), 2u) << where;
            });
    }
}

// "Max exports" raised and lowered, with an I/O error at each rename in
// turn, left with N after "Not saved": the files already put in place are
// put back, so the four record files are as they were, with no file of
// the save left. Past the last rename the save is whole, and the record
// files keep the times they were made.
TEST_F(WholeSave, AFailedRenameInASaveOfNewMaxExportsPutsBackWhatItReplaced) {
    for (const std::string value : {"120", "64"}) {
        bool saved = false;
        for (int rename = 1; !saved && rename < 12; ++rename) {
            SCOPED_TRACE("Max exports " + value + ", rename " + std::to_string(rename));
            ASSERT_NO_FATAL_FAILURE(remakeNode());
            // An area whose links past 64 a lower value drops.
            AreaRecord wide = makeAreaRecord("ECHO.WIDE");
            for (std::uint16_t node = 1; node <= 70; ++node) addExport(wide, {2, 281, node, 0});
            ASSERT_TRUE(writeAreaFile({makeAreaRecord("ECHO.ONE", {LINK_1, LINK_2}), wide}));
            const std::vector<std::string> before = recordFiles();
            auto session = run({.strace = "-e trace=rename -e inject=rename:error=EIO:when=" + std::to_string(rename)});
            ASSERT_TRUE(setMaxExports(*session, value)) << session->capture();
            session->pressEach({"y"});
            if (value == "64") {
                ASSERT_TRUE(session->waitFor("ECHO.WIDE: 6 of 70 links")) << session->capture();
                session->pressEach({"Enter"});
                ASSERT_TRUE(session->waitFor("Drop these links and lower Max exports ?")) << session->capture();
                session->pressEach({"y"});
            }
            saved = !whileRunning(*session, "Can't write to ZARVO.");
            if (saved) {
                EXPECT_EQ(exitCode(), "0");
                EXPECT_EQ(storedConfig().maxExports, std::stoi(value));
                for (const std::size_t file : {1, 2})
                    EXPECT_EQ(dir.read(RECORD_FILES[file]).substr(CREATED, 4), before[file].substr(CREATED, 4))
                        << RECORD_FILES[file];
                EXPECT_EQ(before[2].substr(CREATED, 4), OLD_TIME);
                expectNoSaveFilesLeft();
                break;
            }
            ASSERT_TRUE(toldAndAskedAgain(*session, ": Input/output error")) << session->capture();
            session->pressEach({"n"});
            expectEndLeaving(*session, "3", before);
            if (HasFailure()) return;
        }
        EXPECT_TRUE(saved);
    }
}

// When the files already put in place cannot be put back either (every
// rename from the third on fails), the user is told which files hold the
// new settings, and the next run puts back the old ones.
TEST_F(WholeSave, FilesThatCannotBePutBackAreNamedAndPutBackByTheNextRun) {
    const std::vector<std::string> before = recordFiles();
    auto session = refusedRaise("-e trace=rename -e inject=rename:error=EIO:when=3+",
                                "The old files could not be put back: the new settings are in ZARVO.AR.");
    ASSERT_FALSE(HasFailure());
    session->pressEach({"n"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_EQ(exitCode(), "3");
    EXPECT_FALSE(recordFiles() == before);
    session.reset();

    platform::removeFile(dir.file("exit-code"));
    auto next = run();
    ASSERT_TRUE(next->waitFor(" Main ")) << next->capture();
    next->pressEach({"Escape"});
    expectEndLeaving(*next, "0", before);
}

// A save whose first write fails (as on a full disk), left with N: the
// exit says so, and nothing was written.
TEST_F(WholeSave, AFailedSaveLeftWithoutSavingWritesNothing) {
    platform::removeFile(dir.file("ZARVO.AR"));
    const std::vector<std::string> before = recordFiles();
    auto session = run({.faults = {{"ZARVO_TEST_FAIL_WRITE", "1"}}});
    ASSERT_TRUE(setMaxExports(*session, "120")) << session->capture();
    session->pressEach({"y"});
    ASSERT_TRUE(session->waitFor("Can't write to ZARVO.")) << session->capture();
    session->pressEach({"Enter"});
    ASSERT_TRUE(session->waitFor("Not saved. Try again (N leaves without saving) ?")) << session->capture();
    session->pressEach({"n"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_EQ(exitCode(), "3");
    EXPECT_TRUE(recordFiles() == before);
    EXPECT_EQ(platform::findFiles(dir.path(), "*.$$$").size(), 0u);
}

// The temporary files a stopped save leaves are cleared by the next run.
TEST_F(WholeSave, TheNextRunClearsWhatAStoppedSaveLeft) {
    const std::vector<std::string> left = {"ZARVO.$$$", "ZARVO.CFG.$$$", "ZARVO.AR.$$$", "ZARVO.ARD.$$$"};
    for (const std::string& name : left) dir.write(name, "left by a killed save");
    const std::vector<std::string> before = recordFiles();
    auto session = run();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    session->pressEach({"Escape"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_EQ(exitCode(), "0");
    for (const std::string& name : left) EXPECT_FALSE(platform::fileExists(dir.file(name))) << name;
    EXPECT_TRUE(recordFiles() == before);
}

// Each program that takes the run lock removes the work files that runs
// killed while they wrote them left: those of the atomic writes in the
// configuration directory and the directories of the mail, and the
// sorted Hudson files of a Sort stopped before its swap. Files of the
// same kinds of name that are not the programs' own stay, and so do the
// sorted files that a stopped swap names: they are the new base, which
// ZARVO2 and MUDREY2 put in place.
TEST_F(WholeSave, EachProgramRemovesTheWorkFilesOfStoppedRuns) {
    const std::vector<std::string> left = {
        "Zarvo.BDE.tmp~",        "ZARVO.PCK.tmp~",        "ZARVO32.DUP.tmp~",      "outbound/ZARVOANN.LST.tmp~",
        "netmail/LASTREAD.tmp~", "msgbase/ZVLINK.BBS.tmp~", "msgbase/MSGHDR.!!!", "msgbase/MSGIDX.!!!",
        "msgbase/MSGTOIDX.!!!",  "msgbase/MSGINFO.!!!"};
    const std::vector<std::string> kept = {"msgbase/MESSAGES.!!!", "outbound/MAILER.tmp~~", "inbound/INBOUND.tmp~"};
    const struct {
        const char* name;
        std::vector<std::string> command;  // empty: KELPIN2, left with Esc
    } programs[] = {
        {"KELPIN2", {}},
        {"ZARVO2 Toss", {ZARVO2_PATH, "Toss"}},
        {"MUDREY2 Stat", {MUDREY2_PATH, "Stat"}},
    };
    for (const auto& program : programs) {
        SCOPED_TRACE(program.name);
        for (const std::string& name : left) dir.write(name, "left by a killed run");
        for (const std::string& name : kept) dir.write(name, "another program's");
        if (program.command.empty()) {
            auto session = run();
            ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
            session->pressEach({"Escape"});
            ASSERT_TRUE(session->waitForEnd()) << session->capture();
            EXPECT_EQ(exitCode(), "0");
        } else {
            const ProgramResult result = runCaptured(program.command, {{"ZARVO", dir.path()}});
            EXPECT_EQ(result.exitCode, 0) << result.output;
        }
        for (const std::string& name : left) EXPECT_FALSE(platform::fileExists(dir.file(name))) << name;
        for (const std::string& name : kept) EXPECT_EQ(dir.read(name), "another program's") << name;
        expectTheProgramsRun(program.name);
    }

    // A Sort stopped in its swap: KELPIN2 leaves the new base to MUDREY2,
    // which puts it in place.
    const std::string sorted = dir.read("msgbase/MSGHDR.BBS");
    dir.write("msgbase/MSGHDR.!!!", sorted);
    dir.write("msgbase/ZVSWAP.BBS", "Zarvo rebuilt Hudson files\nMSGHDR.!!!\tMSGHDR.BBS\n");
    auto session = run();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    session->pressEach({"Escape"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    EXPECT_TRUE(platform::fileExists(dir.file("msgbase/MSGHDR.!!!")));
    EXPECT_TRUE(platform::fileExists(dir.file("msgbase/ZVSWAP.BBS")));
    expectTheProgramsRun("after the stopped swap");
    EXPECT_FALSE(platform::fileExists(dir.file("msgbase/MSGHDR.!!!")));
    EXPECT_FALSE(platform::fileExists(dir.file("msgbase/ZVSWAP.BBS")));
    EXPECT_EQ(dir.read("msgbase/MSGHDR.BBS"), sorted);
}

// A save that cannot write ZARVO.CFG (the disk full) after the area files
// were written, the terminal hung up while the box says so: no work file
// of the save is left.
TEST_F(WholeSave, AHangUpAtAFailedSaveLeavesNoWorkFile) {
    const std::vector<std::string> before = recordFiles();
    auto session = run({.faults = {{"ZARVO_TEST_NO_SPACE_FOR", "ZARVO.CFG.$$$"}}});
    ASSERT_TRUE(setMaxExports(*session, "120")) << session->capture();
    session->pressEach({"y"});
    ASSERT_TRUE(session->waitFor("Can't write to ZARVO.CFG")) << session->capture();
    session.reset();  // the terminal hangs up
    EXPECT_EQ(platform::findFiles(dir.path(), "*.$$$").size(), 0u);
    EXPECT_TRUE(recordFiles() == before);
}

// A node deleted in the Node Manager and saved, killed at every change:
// no area is left exporting to a node that ZARVO.NOD no longer holds.
TEST_F(WholeSave, AKillAnywhereInSavingADeletedNodeLeavesNoLinkToIt) {
    killAtEveryChange(
        [](TmuxSession& session) {
            if (deleteFirstLink(session)) session.pressEach({"Escape", "n"});
        },
        [](const std::string&) {});
}

// A node deleted and saved while a new file of the save cannot be made
// (no space left at the open of each in turn): the reason is told, and
// ZARVO.AR and ZARVO.NOD stay as they were, every link kept.
TEST_F(WholeSave, ADeletedNodeThatCannotBeSavedLeavesTheNodesAndTheirLinks) {
    std::string newFiles;
    for (const char* name : {"ZARVO.$$$", "ZARVO.AR.$$$", "ZARVO.NOD.$$$"}) newFiles += " -P '" + dir.file(name) + "'";
    bool saved = false;
    for (int open = 1; !saved && open < 6; ++open) {
        SCOPED_TRACE("open " + std::to_string(open));
        ASSERT_NO_FATAL_FAILURE(remakeNode());
        const std::vector<std::string> before = recordFiles();
        auto session = run({.strace = newFiles + " -e trace=openat -e inject=openat:error=ENOSPC:when=" +
                                      std::to_string(open)});
        ASSERT_TRUE(whileRunning(*session, " Main ")) << session->capture();
        session->pressEach({"n", "Enter"});
        ASSERT_TRUE(whileRunning(*session, " 1/3 ")) << session->capture();
        session->pressEach({"DC"});
        ASSERT_TRUE(whileRunning(*session, "Delete this entry")) << session->capture();
        session->pressEach({"y"});
        ASSERT_TRUE(whileRunning(*session, " 1/2 ")) << session->capture();
        session->pressEach({"F10"});
        std::string screen;
        ASSERT_TRUE(whileRunning(*session, [&](const std::string& shown) {
            screen = shown;
            return shown.find("Can't write to ZARVO.") != std::string::npos || shown.find(" 1/2 ") == std::string::npos;
        })) << session->capture();
        saved = screen.find("Can't write to ZARVO.") == std::string::npos;
        if (saved) {
            session->pressEach({"Escape"});
            ASSERT_TRUE(session->waitForEnd()) << session->capture();
            EXPECT_EQ(readNodeFile().size(), 2u);
            expectTheProgramsRun("after the save");
            break;
        }
        EXPECT_NE(screen.find("No space left on device"), std::string::npos) << screen;
        session->pressEach({"Enter", "Escape"});
        ASSERT_TRUE(whileRunning(*session, "Save changes in node setup ?")) << session->capture();
        session->pressEach({"n"});
        ASSERT_TRUE(whileRunning(*session, " Node Manager ", true)) << session->capture();
        session->pressEach({"Escape"});
        expectEndLeaving(*session, "0", before);
        if (HasFailure()) return;
    }
    EXPECT_TRUE(saved);
}

std::string newAreaEntry(const char* tag) {
    NewAreaEntry entry{};
    setFieldText(entry.tag, tag);
    entry.origin = LINK_1;
    return std::string(reinterpret_cast<const char*>(&entry), sizeof entry);
}

// Zarvo.BDE keeps each queued area until it is added or declined: a
// hang-up after the first loses neither the one added nor the other.
TEST_F(WholeSave, QueuedNewAreasStayQueuedUntilAnswered) {
    const std::string first = newAreaEntry("NEW.FIRST"), last = newAreaEntry("NEW.LAST");
    dir.write("Zarvo.BDE", first + last);
    auto session = run();
    ASSERT_TRUE(session->waitFor("New areas found. Install in AreaManager ?")) << session->capture();
    session->pressEach({"y"});
    // The last queued area first.
    ASSERT_TRUE(session->waitFor("Add this area?")) << session->capture();
    ASSERT_NE(session->capture().find("NEW.LAST"), std::string::npos) << session->capture();
    EXPECT_EQ(dir.read("Zarvo.BDE"), first + last);
    session->pressEach({"y", "F10"});
    ASSERT_TRUE(session->waitFor("NEW.FIRST")) << session->capture();
    ASSERT_TRUE(session->waitFor("Add this area?")) << session->capture();
    EXPECT_EQ(dir.read("Zarvo.BDE"), first);
    session.reset();  // the terminal hangs up
    EXPECT_EQ(dir.read("Zarvo.BDE"), first);
    std::vector<std::string> tags;
    for (const AreaRecord& area : readAreaFile()) tags.emplace_back(fieldText(area.tag));
    EXPECT_EQ(tags, (std::vector<std::string>{"ECHO.ONE", "ECHO.TWO", "NEW.LAST"}));

    // Declined, the last one leaves the queue, and the file goes.
    auto again = run();
    ASSERT_TRUE(again->waitFor("New areas found. Install in AreaManager ?")) << again->capture();
    again->pressEach({"y"});
    ASSERT_TRUE(again->waitFor("Add this area?")) << again->capture();
    again->pressEach({"n"});
    ASSERT_TRUE(again->waitForGone("Add this area?")) << again->capture();
    ASSERT_TRUE(again->waitFor("/3 ")) << again->capture();
    EXPECT_FALSE(platform::fileExists(dir.file("Zarvo.BDE")));
}

}  // namespace
