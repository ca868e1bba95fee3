// MUDREY2 AddNew: the unknown areas noted in ZARVO.BDE become areas of
// ZARVO.AR, and with /A the other programs' area files are rebuilt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exchange/auto_export.h"
#include "maint/add_new.h"
#include "maint/maint_node.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/new_area_entry.h"
#include "shared/record_file.h"
#include "shared/text_field.h"
#include "support/export_fixture.h"

namespace {

// Runs MUDREY2 on a node with a known set of areas and checks the area file, log and exported
// files it leaves. newArea() and newAreaFile() build the bytes of ZARVO.BDE, useDefaults() stores
// the defaults that new areas are made from, and areas() reads the result back. A run takes
// ZARVO.BDE in and adds to the area file, so tests that run several rounds write both again before
// each one. One test calls the function that names JAM bases directly, without a node.
NewAreaEntry newArea(const std::string& tag, NodeAddress origin, std::uint16_t aka) {
    NewAreaEntry entry{};
    // A longer tag is cut to the field, and one that fills it has no zero behind it; the rest of a
    // shorter one is zero from the initialisation.
    std::memcpy(entry.tag, tag.data(), std::min(tag.size(), sizeof entry.tag));
    entry.origin = origin;
    entry.destinationAka = aka;
    return entry;
}

std::string newAreaFile(const std::vector<NewAreaEntry>& entries) {
    // The file is the array of records as it lies in memory, with no header or separator.
    return std::string(reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(NewAreaEntry));
}

class AddNewTest : public ::testing::Test {
protected:
    // The AutoExport fixture in a node MUDREY2 runs on, with area defaults
    // of the given base.
    void SetUp() override {
        // The root must be set before applyExportFixture(), which is given dirs to configure the
        // node with.
        dirs.root = node.dir().path();
        applyExportFixture(node.config(), dirs);
        // Logs everything, since the tests look for single log lines.
        node.config().logMask = 0xFFFF;
        ASSERT_TRUE(node.write(exportFixtureAreas()));
    }
    void useDefaults(NewAreaBase base) {
        AreaDefaults defaults = builtInAreaDefaults();
        // In the defaults this field holds the kind of base for new areas, not a board number.
        defaults.hudsonBoard = base;
        setFieldText(defaults.jamBase, node.dir().path() + "jam/");
        // A group bit, value 8, by which a new area shows that it took the stored defaults.
        defaults.groups = 1u << 3;
        ASSERT_TRUE(writeAreaDefaults(defaults));
    }
    void writeNewAreas(const std::vector<NewAreaEntry>& entries) {
        node.dir().write("ZARVO.BDE", newAreaFile(entries));
    }
    std::vector<AreaRecord> areas() {
        // readAreaFile() works in the test's process, so its directory and configuration globals
        // are set from the node first. They stay set afterwards, and the AutoExport test calls
        // areas() just for that.
        configDirectory = node.dir().path();
        ::config = node.config();
        return readAreaFile();
    }

    MaintNode node;
    ExportDirectories dirs;
};

TEST_F(AddNewTest, NewAreasGoIntoTheAreaFileInTagOrderWithSafeJamBases) {
    useDefaults(NEW_AREA_JAM);
    // Eight entries: four are added, Alpha is already there in upper case, and three have tags
    // that cannot be used because of slashes or control characters.
    writeNewAreas({
        newArea("net.dev-news", {2, 280, 7, 0}, 1),
        newArea("../x", {2, 280, 9, 0}, 0),
        newArea("a/../../../../etc", {2, 280, 9, 0}, 0),
        newArea("bad\x01tag\x1b[2J", {2, 280, 9, 0}, 0),
        newArea(std::string(60, 'L'), {2, 280, 9, 0}, 0),
        newArea("---", {2, 280, 9, 0}, 40),
        newArea("Alpha", {2, 280, 9, 0}, 0),
        newArea("aaa.new", {2, 280, 8, 0}, 3),
    });
    // Taken once ZARVO.BDE is in place, so that name has to be removed from the list again before
    // the comparison at the end.
    const std::vector<std::string> before = platform::directoryNames(node.dir().path());
    ProgramResult result = node.run({"AddNew"});
    EXPECT_EQ(result.exitCode, 0) << result.output;

    std::vector<AreaRecord> list = areas();
    std::vector<std::string> tags;
    for (const AreaRecord& area : list) tags.emplace_back(fieldText(area.tag));
    // The eight areas of the fixture and four new ones. Tags are stored in upper case and cut to
    // 50 characters, and "---" comes first because a hyphen sorts before letters.
    EXPECT_EQ(tags, (std::vector<std::string>{"---", "AAA.NEW", "ALPHA", "BETA", "DELTA", "EPSILON", "ETA", "GAMMA",
                                              "KAPPA", std::string(50, 'L'), "NET.DEV-NEWS", "ZETA"}));
    const std::string jam = node.dir().path() + "jam/";
    // index is the place in the sorted list above. The comment keeps the tag as it was spelled in
    // ZARVO.BDE. The address number 40 noted for "---" is not usable and becomes 0, while 3 and 1
    // are kept.
    struct Expected {
        std::size_t index;
        std::string comment;
        std::string jamBase;
        NodeAddress link;
        std::uint16_t originAka;
    } expected[] = {
        {0, "---", jam + "AREA", {2, 280, 9, 0}, 0},
        {1, "aaa.new", jam + "AAANEW", {2, 280, 8, 0}, 3},
        {9, std::string(50, 'L'), jam + "LLLLLLLL", {2, 280, 9, 0}, 0},
        {10, "net.dev-news", jam + "NETDEVNE", {2, 280, 7, 0}, 1},
    };
    for (const Expected& e : expected) {
        const AreaRecord& area = list[e.index];
        EXPECT_EQ(fieldText(area.comment), e.comment);
        EXPECT_EQ(fieldText(area.jamBase), e.jamBase);
        EXPECT_EQ(area.exports[0].address, e.link) << e.comment;
        // A zone of 0 in the second place means that the system the mail came from is the only
        // link. The unary plus makes a plain value of the field for the macro.
        EXPECT_EQ(+area.exports[1].address.zone, 0) << e.comment;
        EXPECT_EQ(+area.originAka, e.originAka) << e.comment;
        EXPECT_EQ(area.options & AREA_ACTIVE, +AREA_ACTIVE);
        EXPECT_EQ(+area.groups, 1u << 3);
        EXPECT_EQ(+area.hudsonBoard, 0);
    }
    std::string log = node.log();
    EXPECT_TRUE(includes(log, "Adding area NET.DEV-NEWS\n")) << log;
    EXPECT_TRUE(includes(log, "Area ALPHA is already present\n")) << log;
    EXPECT_TRUE(includes(log, "Areas added: 4, areas already present: 1\n")) << log;
    EXPECT_TRUE(includes(log, "Area ../x is not a usable tag, not added\n")) << log;
    // ZARVO.BDE is taken in; nothing else appears anywhere but in ZARVO.AR.
    EXPECT_FALSE(platform::fileExists(node.dir().path() + "ZARVO.BDE"));
    std::vector<std::string> after = platform::directoryNames(node.dir().path());
    std::erase(after, "zarvo.log");
    std::vector<std::string> expectedNames = before;
    std::erase(expectedNames, "ZARVO.BDE");
    EXPECT_EQ(after, expectedNames);
    // The JAM paths are only entered in the records; the directory itself is not created.
    EXPECT_FALSE(platform::isDirectory(node.dir().path() + "jam"));
}

TEST_F(AddNewTest, ANewHudsonAreaTakesTheFirstFreeBoard) {
    useDefaults(NEW_AREA_HUDSON);
    writeNewAreas({newArea("NEW.HUDSON", {2, 280, 7, 0}, 0)});
    // AddNew is started here by its one-letter form.
    ASSERT_EQ(node.run({"W"}).exitCode, 0);
    // Boards 1 to 3 are netmail boards; 2 is KAPPA's too.
    std::vector<AreaRecord> list = areas();
    // Eight areas and the new one; NEW.HUDSON sorts between KAPPA and ZETA, which puts it at index
    // 7.
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(fieldText(list[7].tag), "NEW.HUDSON");
    EXPECT_EQ(+list[7].hudsonBoard, 4);
    // The defaults name a JAM directory as well, but an area on a Hudson board must not get a path
    // from it.
    EXPECT_EQ(fieldText(list[7].jamBase), "");
}

TEST_F(AddNewTest, WithoutNewAreasNothingChanges) {
    useDefaults(NEW_AREA_HUDSON);
    ProgramResult result = node.run({"AddNew"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(includes(node.log(), "Areas added: 0, areas already present: 0\n")) << node.log();
    EXPECT_EQ(areas().size(), 8u);
}

// Defaults that cannot be read are logged and left for the SysOp to look
// at; the new area gets the built-in defaults, pass-through in group A.
TEST_F(AddNewTest, UnreadableDefaultsAreLoggedAndKept) {
    useDefaults(NEW_AREA_HUDSON);
    // Valid defaults are written first and then damaged, so each case differs from a readable file
    // in one respect only.
    const std::string stored = node.dir().read("ZARVO.ARD");
    std::string damaged = stored;
    damaged[0] = 'z';
    const struct {
        const char* what;
        std::string contents;
    } cases[] = {{"damaged header", damaged}, {"record cut short", stored.substr(0, stored.size() - 100)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts back the area file without the NEW.AREA of the round before; with the log removed
        // too, the line found below can only come from this round.
        ASSERT_TRUE(node.write(exportFixtureAreas()));
        node.dir().write("ZARVO.ARD", c.contents);
        platform::removeFile(node.dir().file("zarvo.log"));
        writeNewAreas({newArea("NEW.AREA", {2, 280, 7, 0}, 0)});
        ASSERT_EQ(node.run({"AddNew"}).exitCode, 0);
        EXPECT_TRUE(includes(node.log(), "Can't read ZARVO.ARD, new areas get the built-in defaults\n")) << node.log();
        EXPECT_EQ(node.dir().read("ZARVO.ARD"), c.contents);
        std::vector<AreaRecord> list = areas();
        ASSERT_EQ(list.size(), 9u);
        EXPECT_EQ(fieldText(list[7].tag), "NEW.AREA");
        // The stored defaults ask for a Hudson board, so a 0 here shows that they were not used.
        EXPECT_EQ(+list[7].hudsonBoard, 0);
        EXPECT_EQ(+list[7].groups, GROUP_A);
        EXPECT_EQ(list[7].options & (AREA_ACTIVE | AREA_SECURITY), AREA_ACTIVE | AREA_SECURITY);
    }
}

// ZARVO.BDE of any length: whole entries count, and so does a last one a
// byte short; a shorter rest (a file of text lines, say) is left out, and
// no more than 50 entries are read.
TEST_F(AddNewTest, ANewAreaFileOfAnyLengthGivesItsWholeEntries) {
    useDefaults(NEW_AREA_PASS_THROUGH);
    std::vector<NewAreaEntry> entries;
    // Numbers from 100 to 159 give tags of equal length that are all different, so no entry is
    // counted as already present.
    for (int i = 0; i < 60; ++i) entries.push_back(newArea("NEW.AREA" + std::to_string(100 + i), {2, 280, 7, 0}, 1));
    const std::string full = newAreaFile(entries);
    // An entry is 61 bytes long. 120 bytes are one entry and 59 bytes, which do not count; 121 are
    // one and 60, which do. Likewise 3048 is 49 entries and 59 bytes, 3049 is 49 and 60, and 3050
    // is exactly 50. From there on the limit holds, up to the full 60 entries in 3660 bytes.
    const struct {
        std::size_t length;
        unsigned added;
    } cases[] = {{1, 0}, {34, 0}, {59, 0}, {60, 1}, {61, 1}, {66, 1}, {120, 1}, {121, 2}, {122, 2},
                 {3048, 49}, {3049, 50}, {3050, 50}, {3051, 50}, {3111, 50}, {3660, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        ASSERT_TRUE(node.write(exportFixtureAreas()));
        platform::removeFile(node.dir().file("zarvo.log"));
        node.dir().write("ZARVO.BDE", full.substr(0, c.length));
        ProgramResult result = node.run({"AddNew"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_TRUE(includes(node.log(), "Areas added: " + std::to_string(c.added) + ", areas already present: 0\n"))
            << node.log();
        EXPECT_EQ(areas().size(), 8u + c.added);
        // The file is removed even when it was too short to give a single entry.
        EXPECT_FALSE(platform::fileExists(node.dir().path() + "ZARVO.BDE"));
    }
}

// Only letters and digits of the tag are kept, in upper case, cut to eight unless long names are
// allowed; if nothing is left the name is AREA. While a name is taken, whatever its case, it is
// counted up from its last character: a letter becomes 0, a digit goes up by one, and 9 becomes 0
// and carries to the left. So NETDEVNE gives NETDEVN0 and A9 gives 00. "9" has nothing to carry
// into, and the result is an empty path.
TEST(NewJamBasePath, CleanedNamesCountedUpWhileTaken) {
    struct Case {
        const char* tag;
        bool longNames;
        std::vector<std::string> taken;
        const char* path;
    } cases[] = {
        {"NET.DEV-NEWS", false, {}, "/bbs/jam/NETDEVNE"},
        {"NET.DEV-NEWS", false, {"/bbs/jam/netdevne"}, "/bbs/jam/NETDEVN0"},
        {"NET.DEV-NEWS", false, {"/bbs/jam/NETDEVNE", "/bbs/jam/NETDEVN0"}, "/bbs/jam/NETDEVN1"},
        {"NET.DEV-NEWS", true, {}, "/bbs/jam/NETDEVNEWS"},
        {"A9", false, {"/bbs/jam/A9"}, "/bbs/jam/00"},
        {"../../x", false, {}, "/bbs/jam/X"},
        {"---", false, {}, "/bbs/jam/AREA"},
        {"9", false, {"/bbs/jam/9"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(newJamBasePath("/bbs/jam", c.tag, c.longNames, c.taken), c.path) << c.tag;
}

// Each BBS program and both folder files: AddNew /A writes the files that
// AutoExport writes for the resulting area file, byte for byte (the time
// line of AREAS.BBS aside).
TEST_F(AddNewTest, WithSwitchAAutoExportRebuildsEveryTarget) {
    useDefaults(NEW_AREA_PASS_THROUGH);
    // The new area is pass-through, and without this option it would be missing from AREAS.BBS,
    // where it is looked for below.
    node.config().generalOptions |= GEN_AREAS_BBS_INCLUDE_PT;
    node.dir().write("bbs/CONFIG.BBS", std::string(1290, 'c'));
    // Indexed by the value of bbsProgram, so the order must follow the constants from
    // BBS_RA_BEFORE_200 to BBS_ELEBBS.
    const std::vector<std::vector<std::string>> files = {
        {"MESSAGES.RA"}, {"BOARDS.BBS", "CONFIG.BBS"}, {"MSGCFG.DAT"}, {"MBOARDS.DAT"},
        {"MESSAGES.RA"}, {"MESSAGES.RA", "MESSAGES.RDX"}, {"MESSAGES.PB"}, {"MESSAGES.RA", "MESSAGES.RDX"},
    };
    for (std::uint16_t program = BBS_RA_BEFORE_200; program <= BBS_ELEBBS; ++program) {
        for (std::uint16_t mailer : {MAILER_FRONTDOOR, MAILER_INTERMAIL}) {
            SCOPED_TRACE(std::to_string(program) + "/" + std::to_string(mailer));
            node.config().bbsProgram = program;
            node.config().mailerType = mailer;
            ASSERT_TRUE(node.write(exportFixtureAreas()));
            // Removes the exports of the round before, so that a file found later was written by
            // this run. The BBS directory is not emptied, which leaves the CONFIG.BBS written at
            // the start in place.
            for (const std::string& d : {dirs.tosser(), dirs.editor(), dirs.mailer()})
                for (const std::string& name : platform::directoryNames(d)) platform::removeFile(d + name);
            writeNewAreas({newArea("NEW.AREA", {2, 280, 7, 0}, 0)});
            ProgramResult result = node.run({"AddNew", "/A"});
            ASSERT_EQ(result.exitCode, 0) << result.output;
            EXPECT_FALSE(includes(node.log(), "Can't")) << node.log();

            std::vector<std::string> written;
            std::vector<std::string> names = {dirs.tosser() + "AREAS.BBS", dirs.editor() + "AREAS.GLD",
                                              dirs.mailer() + (mailer == MAILER_INTERMAIL ? "IMFOLDER.CFG" : "FOLDER.FD")};
            for (const std::string& name : files[program]) names.push_back(dirs.bbs() + name);
            for (const std::string& name : names) {
                std::string bytes;
                EXPECT_TRUE(platform::readWholeFile(name, bytes)) << name;
                // Added even if the read failed, so that written and names keep the same indexes.
                written.push_back(bytes);
            }
            EXPECT_NE(written[0].find("P   NEW.AREA             2:280/7\r\n"), std::string::npos) << written[0];

            areas();  // the run's configuration and directory, in this process
            // Writes to the same paths as the run did, which is why the run's bytes were read into
            // memory beforehand.
            autoExport();
            for (std::size_t i = 0; i < names.size(); ++i) {
                std::string again;
                platform::readWholeFile(names[i], again);
                if (i == 0) {  // the time line
                    // Empties the second line of AREAS.BBS in both texts and keeps its line end.
                    // The offset is found once, in the run's text, and holds for both as long as
                    // their first lines are equally long.
                    std::size_t second = written[i].find('\n') + 1;
                    written[i].erase(second, written[i].find('\n', second) - second);
                    again.erase(second, again.find('\n', second) - second);
                }
                EXPECT_EQ(written[i], again) << names[i];
            }
        }
    }
}

}  // namespace
