// Every target is written under a temporary name and put in place only when
// complete: a write that fails leaves the old file whole and is reported, and
// the new file keeps the owner, group and mode of the old one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/auto_export.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "shared/config.h"
#include "platform/names.h"
#include "shared/record_file.h"
#include "shared/text_field.h"
#include "support/export_fixture.h"
#include "support/file_access.h"

namespace {

// Drives the exports through a table of targets while writes are made to fail, files can't be
// created or the area file is damaged. ExportFaultsTest::prepare turns one row into a
// configuration with that target alone, and the tests then lay old files in its directory, run
// autoExport and check contents, reports and directory listing. The reports pile up in the fixture
// and the fault setting is global, so loops clear the one before a run and reset the other after
// it.
struct Target {
    const char* file;
    // The name as the reports spell it, which for the two lists differs in case from the name on
    // disk.
    const char* shown;
    std::uint16_t bbsProgram;
    std::uint16_t mailerType;
    int kind;                        // 0 AREAS.BBS, 1 AREAS.GLD, 2 folder file, 3 BBS file
    // 0 leaves the size unchecked, as for the two text lists.
    std::size_t size;                // of the complete file
};

// Some tests pick rows by index: 4 is the oldest MESSAGES.RA, 6 the one of BBS_RA_250 and 9
// BOARDS.BBS. A new row belongs at the end, or those indexes have to follow. The sizes are records
// times record length, so 16 * 122 stands for 16 folders.
const Target TARGETS[] = {
    {"AREAS.BBS", "Areas.BBS", 0, 0, 0, 0},
    {"AREAS.GLD", "Areas.GLD", 0, 0, 1, 0},
    {"FOLDER.FD", "FOLDER.FD", 0, MAILER_FRONTDOOR, 2, 16 * 122},
    {"IMFOLDER.CFG", "IMFOLDER.CFG", 0, MAILER_INTERMAIL, 2, 16 * 186},
    {"MESSAGES.RA", "MESSAGES.RA", BBS_RA_BEFORE_200, 0, 3, 200 * 128},
    {"MESSAGES.RA", "MESSAGES.RA", BBS_RA_200, 0, 3, 251 * 224},
    {"MESSAGES.RA", "MESSAGES.RA", BBS_RA_250, 0, 3, 251 * 224},
    {"MESSAGES.RA", "MESSAGES.RA", BBS_ELEBBS, 0, 3, 251 * 224},
    {"MESSAGES.PB", "MESSAGES.PB", BBS_PROBOARD, 0, 3, 251 * 500},
    {"BOARDS.BBS", "BOARDS.BBS", BBS_SUPERBBS, 0, 3, 200 * 70},
    {"MSGCFG.DAT", "MSGCFG.DAT", BBS_QUICKBBS, 0, 3, 200 * 148},
    {"MBOARDS.DAT", "MBOARDS.DAT", BBS_TAG, 0, 3, 12 * 505},
};

class ExportFaultsTest : public AutoExportTest {
protected:
    // Sets up the run for one target alone and returns its directory.
    std::string prepare(const Target& t) {
        // Both numbers are set for each row, so nothing remains of the row before it in a loop.
        config.bbsProgram = t.bbsProgram;
        config.mailerType = t.mailerType;
        switch (t.kind) {
        case 0: onlyTarget(config.areasBbsPath); return dirs.tosser();
        case 1: onlyTarget(config.areasGldPath); return dirs.editor();
        case 2: onlyTarget(config.folderFilePath); return dirs.mailer();
        default: onlyTarget(config.bbsAreaFilePath); return dirs.bbs();
        }
    }
};

TEST_F(ExportFaultsTest, AFailedWriteLeavesTheOldFileAndIsReported) {
    const std::string old = "the old file\r\n";
    for (const Target& t : TARGETS) {
        SCOPED_TRACE(std::string(t.file) + " of " + std::to_string(t.bbsProgram));
        std::string directory = prepare(t);
        // dir.write takes a name relative to the fixture's directory, so that part is cut off the
        // front of the full path.
        dir.write(directory.substr(dir.path().size()) + t.file, old);
        // The SuperBBS export updates CONFIG.BBS as well, so the file has to be there before the
        // names are listed.
        if (t.bbsProgram == BBS_SUPERBBS) dir.write("bbs/CONFIG.BBS", std::string(1290, 'c'));
        const std::vector<std::string> before = namesIn(directory);
        // The first write fails with nothing written yet, the third with part of the new file
        // already there. For BBS_RA_250 the second write goes to MESSAGES.RDX and is reported
        // under that name, which a test of its own covers.
        for (int failingWrite : {1, 3}) {
            reports.clear();
            platform::faults::failWriteAfter(failingWrite);
            autoExport();
            platform::faults::failWriteAfter(0);
            EXPECT_EQ(readFile(directory + t.file), old) << failingWrite;
            EXPECT_EQ(reports, std::vector<std::string>{"Can't write " + std::string(t.shown)}) << failingWrite;
            EXPECT_EQ(namesIn(directory), before) << "no temporary file is left";
        }
        // The same export without a fault must succeed, which shows that the failures above came
        // from the fault and not from the setup.
        reports.clear();
        autoExport();
        EXPECT_TRUE(reports.empty());
        if (t.size != 0) {
            EXPECT_EQ(readFile(directory + t.file).size(), t.size);
        }
        EXPECT_NE(readFile(directory + t.file), old);
        // Several rows share the BBS directory, so it is emptied to keep one row's files out of
        // the next row's listing.
        for (const std::string& name : namesIn(directory)) platform::removeFile(directory + name);
    }
}

// Run as root, as a BBS's files are often updated: every replaced file stays
// the BBS account's, with its mode, CONFIG.BBS and MESSAGES.RDX included.
TEST_F(ExportFaultsTest, AReplacedTargetKeepsTheOwnerGroupAndModeOfTheOldFile) {
    if (!mayGiveFilesAway()) GTEST_SKIP() << "only root may give a file to another account";
    for (const Target& t : TARGETS) {
        SCOPED_TRACE(std::string(t.file) + " of " + std::to_string(t.bbsProgram));
        const std::string directory = prepare(t);
        // The names are compared with the directory listing in order, so further files are added
        // behind the first in alphabetical order.
        std::vector<std::string> names = {t.file};
        if (t.bbsProgram == BBS_SUPERBBS) names.push_back("CONFIG.BBS");
        if (t.bbsProgram == BBS_RA_250 || t.bbsProgram == BBS_ELEBBS) names.push_back("MESSAGES.RDX");
        for (const std::string& name : names) {
            dir.write(directory.substr(dir.path().size()) + name, std::string(1290, 'c'));
            ASSERT_TRUE(giveAccess(directory + name, BBS_ACCESS));
        }
        reports.clear();
        autoExport();
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(namesIn(directory), names) << "no other file is made";
        for (const std::string& name : names) {
            // Proves that the file was really replaced; an untouched file would pass the check of
            // its access without showing anything.
            EXPECT_NE(readFile(directory + name), std::string(1290, 'c')) << name;
            EXPECT_EQ(fileAccess(directory + name), BBS_ACCESS) << name;
            platform::removeFile(directory + name);
        }
    }
}

// The two files belong together: when the index can't be written, the records must not be put in
// place either, or the old index would stand beside new records.
TEST_F(ExportFaultsTest, AFailedWriteOfMessagesRdxKeepsMessagesRaToo) {
    std::string directory = prepare(TARGETS[6]);
    dir.write("bbs/MESSAGES.RA", "old ra");
    dir.write("bbs/MESSAGES.RDX", "old rdx");
    platform::faults::failWriteAfter(2);  // the first index entry
    autoExport();
    EXPECT_EQ(reports, std::vector<std::string>{"Can't write MESSAGES.RDX"});
    EXPECT_EQ(readFile(directory + "MESSAGES.RA"), "old ra");
    EXPECT_EQ(readFile(directory + "MESSAGES.RDX"), "old rdx");
}

TEST_F(ExportFaultsTest, AFailedUpdateOfConfigBbsKeepsIt) {
    prepare(TARGETS[9]);
    const std::string before(1500, 'c');
    dir.write("bbs/CONFIG.BBS", before);
    // The writes are counted from 1 and BOARDS.BBS takes one per record, so number 201 is the
    // first for CONFIG.BBS.
    platform::faults::failWriteAfter(201);  // after the 200 records of BOARDS.BBS
    autoExport();
    EXPECT_EQ(reports, std::vector<std::string>{"Could not update CONFIG.BBS"});
    EXPECT_EQ(readFile(dirs.bbs() + "CONFIG.BBS"), before);
    // Unlike MESSAGES.RA with its index, BOARDS.BBS stays in place when the second file fails.
    EXPECT_EQ(readFile(dirs.bbs() + "BOARDS.BBS").size(), 200 * 70u);
}

TEST_F(ExportFaultsTest, ATargetThatCannotBeCreatedIsReportedAndTheOthersGoOn) {
    for (const Target& t : TARGETS) {
        // Only the BBS files are tried here. BBS_ELEBBS is left out, as its file has the same name
        // as the RemoteAccess ones.
        if (t.kind != 3 || t.bbsProgram == BBS_ELEBBS) continue;
        SCOPED_TRACE(t.file);
        prepare(t);
        // Replaces the path set by prepare with a directory that doesn't exist, and the next line
        // turns on a second target that can be written.
        setFieldText(config.bbsAreaFilePath, dir.path() + "missing/");
        setFieldText(config.areasBbsPath, dirs.tosser());
        reports.clear();
        autoExport();
        EXPECT_EQ(reports, std::vector<std::string>{"Can't open " + std::string(t.shown) + " for output"});
        EXPECT_TRUE(exists(dirs.tosser() + "AREAS.BBS"));
    }
}

// The new content goes under the name found on disk; a second file in capitals beside it would
// leave two where case matters.
TEST_F(ExportFaultsTest, AnExistingFileIsReplacedWhateverTheCaseOfItsName) {
    prepare(TARGETS[4]);
    dir.write("bbs/messages.ra", "old");
    autoExport();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(namesIn(dirs.bbs()), std::vector<std::string>{"messages.ra"});
    EXPECT_EQ(readFile(dirs.bbs() + "messages.ra").size(), 200 * 128u);
}

TEST_F(ExportFaultsTest, AnAreaFileWhoseCountOverrunsItsRecordsChangesNothing) {
    // The header claims more areas than the file holds (and more than the
    // system's limit): every target stops at the first missing record.
    std::string areaFile;
    ASSERT_TRUE(platform::readWholeFile(dir.path() + "ZARVO.AR", areaFile));
    // The count is stored low byte first: 9000 is 0x2328, so 0x28 goes to offset 46 and 0x23 to
    // offset 47.
    areaFile[46] = static_cast<char>(9000 & 0xFF);
    areaFile[47] = static_cast<char>(9000 >> 8);
    dir.write("ZARVO.AR", areaFile);
    config.bbsProgram = BBS_RA_250;
    for (const std::string& d : {dirs.tosser() + "AREAS.BBS", dirs.editor() + "AREAS.GLD", dirs.mailer() + "FOLDER.FD",
                                 dirs.bbs() + "MESSAGES.RA"})
        dir.write(d.substr(dir.path().size()), "old");
    autoExport();
    for (const std::string& d : {dirs.tosser() + "AREAS.BBS", dirs.editor() + "AREAS.GLD", dirs.mailer() + "FOLDER.FD",
                                 dirs.bbs() + "MESSAGES.RA"})
        EXPECT_EQ(readFile(d), "old") << d;
    // AREAS.BBS, AREAS.GLD, the folder file and the board slots.
    EXPECT_EQ(reports, std::vector<std::string>(4, "Could not read Area File for AutoExport"));
}

TEST_F(ExportFaultsTest, AnAreaFileThatCannotBeOpenedIsReported) {
    dir.write("ZARVO.AR", "not an area file at all, not even its header .....");
    autoExport();
    // One report for the whole run, not one for each target as with a missing record: without a
    // readable header no target is started.
    EXPECT_EQ(reports, std::vector<std::string>{"Could not open Area File for AutoExport"});
    EXPECT_FALSE(exists(dirs.tosser() + "AREAS.BBS"));
}

}  // namespace
