/*
 * Supplies fixed export settings and areas, builds the bytes a fixed-size record should have, and
 * feeds import operations a source file and scripted answers. SetUp puts the settings into the
 * global config and writes the areas to disk; a file read with readFile can then go to
 * expectRecord. The values are tied together: areas name AKAs by index and one shares a netmail
 * board's number, so a change here changes what the expected records must say. TearDown restores
 * the services and drops the clock, but leaves config as it is.
 */
#include "support/export_fixture.h"

#include <gtest/gtest.h>

#include "platform/faults.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "tools/lib/record_fixtures.h"

namespace {

void setFlags(std::uint8_t (&field)[4], std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    field[0] = b0;
    field[1] = b1;
    field[2] = b2;
    field[3] = b3;
}

}  // namespace

ConfigRecord exportFixtureConfig(const ExportDirectories& dirs) {
    ConfigRecord c;
    initNewConfigRecord(c);
    applyExportFixture(c, dirs);
    return c;
}

// Changes only the fields named here, so a record made elsewhere keeps its other settings. The
// loop at the end makes the four target directories and the message base; the netmail, sent,
// received, personal and sent echomail directories are only named.
void applyExportFixture(ConfigRecord& c, const ExportDirectories& dirs) {
    c.maxExports = 64;
    c.generalOptions = GEN_INCLUDE_BDR;
    setFieldText(c.sysopName, "Sam SysOp");
    c.akas[0].address = {2, 280, 1, 0};
    c.akas[1].address = {2, 281, 2, 0};
    // The indexes have gaps: 2:280/5.1 is the third address set but has index 3, so code that
    // counted used AKAs instead of taking the index would give another number.
    c.akas[3].address = {2, 280, 5, 1};
    c.akas[15].address = {2, 280, 15, 0};
    c.akas[25].address = {3, 1, 25, 0};
    c.netmailBoards[0] = 1;
    c.netmailBoards[1] = 2;
    c.netmailBoards[3] = 1;  // shared with AKA 0: written once, under AKA 0
    c.netmailBoards[25] = 3;
    NetmailBoardSettings& n = c.netmailBoardSettings;
    setFieldText(n.comment[1], "Second netmail");
    setFieldText(n.qwkName[0], "NETQWK");
    n.status[0] = 2;
    n.attributes[0] = 0x81;
    // 0x0105 is 261, more than one byte holds; a writer that kept only the low byte would give 5.
    n.daysOld[0] = 0x0105;
    n.daysReceived[0] = 9;
    n.maxMessages[0] = 300;
    n.readSecurity[0] = 5;
    setFlags(n.readFlags[0].flags, 0x11, 0, 0, 0);
    setFlags(n.readFlags[0].notFlags, 0, 0x22, 0, 0);
    n.writeSecurity[0] = 6;
    n.sysopSecurity[0] = 7;
    n.templateSecurity[0] = 8;
    n.replyStatus[0] = 1;
    n.minimumAge[0] = 16;
    n.superBbsFlags[0] = 0x0008;
    n.bbsGroup[0] = 4;
    n.allGroups[0] = 1;
    n.templateGrouping[0] = 0x40;
    c.dupBoard = 10;
    c.badBoard = 11;
    c.recoveryBoard = 12;
    setFieldText(c.messageBasePath, dirs.messageBase());
    setFieldText(c.netmailPath, dirs.netmail());
    setFieldText(c.sentNetmailPath, dirs.sent());
    setFieldText(c.receivedNetmailPath, dirs.received());
    setFieldText(c.personalMailPath, dirs.personal());
    setFieldText(c.sentEchomailPath, dirs.sentEcho());
    setFieldText(c.areasBbsPath, dirs.tosser());
    setFieldText(c.areasGldPath, dirs.editor());
    setFieldText(c.folderFilePath, dirs.mailer());
    setFieldText(c.bbsAreaFilePath, dirs.bbs());
    for (const std::string& dir : {dirs.tosser(), dirs.editor(), dirs.mailer(), dirs.bbs(), dirs.messageBase()})
        platform::makeDirectory(dir);
}

std::vector<AreaRecord> exportFixtureAreas() {
    constexpr std::uint16_t EXPORTED = AREA_ACTIVE | AREA_BBS_EXPORT;
    std::vector<AreaRecord> areas;

    AreaRecord alpha = makeAreaRecord("ALPHA", {{2, 280, 1, 0}, {2, 280, 2, 0}, {2, 281, 5, 0}, {2, 281, 5, 1},
                                                {3, 1, 1, 0}});
    alpha.options = EXPORTED;
    alpha.hudsonBoard = 20;
    setFieldText(alpha.comment, "Alpha echo");
    // Two bits set, the mask 0x14: the area is in two groups at once.
    alpha.groups = (1u << 2) | (1u << 4);
    alpha.originAka = 3;
    alpha.status = AREA_STATUS_READ_ONLY;
    alpha.bbsAttributes = 0xCB;
    setFieldText(alpha.origin, "Alpha origin");
    setFieldText(alpha.qwkName, "ALPHAQWK");
    alpha.maxMessages = 500;
    // 0x011E is 286; its low byte alone would read as 30.
    alpha.daysOld = 0x011E;
    alpha.daysReceived = 20;
    alpha.readSecurity = 10;
    setFlags(alpha.readFlags, 0x01, 0, 0, 0);
    setFlags(alpha.readNotFlags, 0, 0, 0, 0x80);
    alpha.writeSecurity = 20;
    setFlags(alpha.writeFlags, 0x02, 0, 0, 0);
    setFlags(alpha.writeNotFlags, 0, 0x04, 0, 0);
    alpha.sysopSecurity = 100;
    setFlags(alpha.sysopFlags, 0, 0, 0x01, 0);
    setFlags(alpha.sysopNotFlags, 0, 0, 0, 0x01);
    alpha.templateSecurity = 5;
    setFlags(alpha.templateFlags, 0x03, 0, 0, 0);
    alpha.netReplyArea = 7;
    alpha.allGroups = 1;
    alpha.bbsGroup = 0x0102;
    alpha.altGroups[0] = 3;
    alpha.altGroups[1] = 4;
    alpha.altGroups[2] = 0x0105;
    alpha.minimumAge = 18;
    alpha.superBbsFlags = 0x0110;
    alpha.replyStatus = 2;
    alpha.templateGrouping = 0x21;
    areas.push_back(alpha);

    AreaRecord beta = makeAreaRecord("BETA");
    beta.options = EXPORTED | AREA_LOCAL;
    setFieldText(beta.jamBase, "/bbs/jam/beta");
    beta.boardCode = 250;
    beta.groups = 0;
    beta.originAka = 25;
    beta.status = AREA_STATUS_PRIVATE;
    areas.push_back(beta);

    AreaRecord delta = makeAreaRecord("DELTA");
    delta.options = EXPORTED;
    setFieldText(delta.jamBase, "/bbs/jam/delta");
    // The area now has both a JAM base and a Hudson board, so an exporter has to choose between
    // them.
    delta.hudsonBoard = 30;
    delta.originAka = 1;
    areas.push_back(delta);

    AreaRecord epsilon = makeAreaRecord("EPSILON");
    epsilon.options = EXPORTED | AREA_PRIVATE;
    setFieldText(epsilon.jamBase, "/bbs/jam/epsilon");
    epsilon.areaType = AREA_TYPE_INTERNET;
    epsilon.originAka = 15;
    areas.push_back(epsilon);

    AreaRecord eta = makeAreaRecord("ETA");
    eta.hudsonBoard = 41;
    areas.push_back(eta);

    areas.push_back(makeAreaRecord("GAMMA", {{2, 280, 2, 0}}));

    AreaRecord kappa = makeAreaRecord("KAPPA");
    kappa.options = EXPORTED;
    // The same number as netmailBoards[1] in applyExportFixture; changing one without the other
    // loses the clash.
    kappa.hudsonBoard = 2;
    kappa.groups = 1u << 10;
    setFieldText(kappa.comment, std::string(45, 'k'));
    areas.push_back(kappa);

    AreaRecord zeta = makeAreaRecord("ZETA");
    // AREA_ACTIVE is left out while the export bit stays set, which tells a check of both bits
    // from a check of the export bit alone.
    zeta.options = AREA_BBS_EXPORT;
    zeta.hudsonBoard = 40;
    areas.push_back(zeta);
    return areas;
}

RecordField num(std::size_t offset, std::size_t width, std::uint32_t value) {
    return {offset, width, RecordField::Number, value, {}};
}

RecordField text(std::size_t offset, std::size_t width, std::string value) {
    return {offset, width, RecordField::Text, 0, std::move(value)};
}

RecordField pascal(std::size_t offset, std::size_t width, std::string value) {
    return {offset, width, RecordField::Pascal, 0, std::move(value)};
}

// Starts from zeros and writes the fields in the given order, so a byte that no field covers is
// expected to be zero, and where fields overlap the later one wins.
std::string expectedRecord(std::size_t size, const std::vector<RecordField>& fields) {
    std::string record(size, '\0');
    for (const RecordField& field : fields) {
        EXPECT_LE(field.offset + field.width, size) << "field at " << field.offset;
        // EXPECT_LE lets the function go on after a failure, so a field that reaches past the end
        // is skipped here before it is written.
        if (field.offset + field.width > size) continue;
        switch (field.kind) {
        case RecordField::Number:
            // The low byte goes first: 0x0105 in width 2 gives 05 01. A field wider than 4 bytes
            // is filled with zeros whatever its number, because shifting a 32-bit value by 32 or
            // more is undefined.
            for (std::size_t i = 0; i < field.width; ++i)
                record[field.offset + i] = static_cast<char>(field.width > 4 ? 0 : (field.number >> (8 * i)) & 0xFF);
            break;
        case RecordField::Text:
            // Strictly less, so that a NUL remains after the text: a width of 36 takes at most 35
            // characters.
            EXPECT_LT(field.text.size(), field.width) << field.text;
            record.replace(field.offset, field.text.size(), field.text);
            break;
        case RecordField::Pascal:
            // The length byte takes one place of the width, so a width of 36 takes 35 characters
            // here too.
            EXPECT_LT(field.text.size(), field.width) << field.text;
            record[field.offset] = static_cast<char>(field.text.size());
            record.replace(field.offset + 1, field.text.size(), field.text);
            break;
        }
    }
    return record;
}

void expectRecord(const std::string& file, std::size_t size, std::size_t index,
                  const std::vector<RecordField>& fields) {
    // The whole record must lie in the file: index 2 at 100 bytes needs 300. The assertion leaves
    // only this function, and the calling test goes on. Bytes after the record are not looked at,
    // so the file's length needs a check of its own.
    ASSERT_LE((index + 1) * size, file.size()) << "record " << index + 1 << " is missing";
    std::string actual = file.substr(index * size, size);
    std::string expected = expectedRecord(size, fields);
    std::string differences;
    int shown = 0;
    // At most eight differing bytes are listed, though one is enough to fail.
    for (std::size_t i = 0; i < size && shown < 8; ++i) {
        if (actual[i] == expected[i]) continue;
        differences += " @" + std::to_string(i) + ": " + std::to_string(static_cast<unsigned char>(actual[i])) +
                       " not " + std::to_string(static_cast<unsigned char>(expected[i]));
        ++shown;
    }
    EXPECT_TRUE(differences.empty()) << "record " << index + 1 << " of " << size << " bytes:" << differences;
}

// Static because the lambda that SetUp puts into services captures nothing and so has no fixture
// object to store into. It outlives a single test, hence the clear in SetUp.
std::vector<std::string> AutoExportTest::reports;

void AutoExportTest::SetUp() {
    dirs.root = dir.path();
    configDirectory = dir.path();
    config = exportFixtureConfig(dirs);
    ASSERT_TRUE(writeAreaFile(exportFixtureAreas()));
    platform::setClock(&clock);
    reports.clear();
    // Copied before reportError is replaced; a later copy would make TearDown put the test's own
    // lambda back.
    saved_ = services;
    services.reportError = [](std::string_view text) { reports.emplace_back(text); };
}

// The clock is a member of the fixture, so the platform must let go of its pointer before this
// object is destroyed.
void AutoExportTest::TearDown() {
    services = saved_;
    platform::setClock(nullptr);
    platform::faults::failWriteAfter(0);
}

std::string AutoExportTest::readFile(const std::string& path) const {
    std::string contents;
    platform::readWholeFile(path, contents);
    return contents;
}

bool AutoExportTest::exists(const std::string& path) const { return platform::fileExists(path); }

std::vector<std::string> AutoExportTest::namesIn(const std::string& directory) const {
    return platform::directoryNames(directory);
}

// Sets all four targets again first, so a test can call it for one target after another. The one
// to keep is recognised by its address: the argument must be one of these four fields of the
// global config, as a copy with the same text would leave all four empty.
void AutoExportTest::onlyTarget(char (&directory)[48]) {
    setFieldText(config.areasBbsPath, dirs.tosser());
    setFieldText(config.areasGldPath, dirs.editor());
    setFieldText(config.folderFilePath, dirs.mailer());
    setFieldText(config.bbsAreaFilePath, dirs.bbs());
    for (char* field : {config.areasBbsPath, config.areasGldPath, config.folderFilePath, config.bbsAreaFilePath})
        if (field != directory) field[0] = '\0';
}

// Writes the source into the test's directory before the operation starts, and returns the dialogs
// so that the test can look at them afterwards. Only an answer that is exactly "@" is replaced by
// the file's name.
ScriptedDialogs AutoExportTest::run(void (*operation)(Dialogs&), const std::string& source,
                                    std::vector<std::string> answers) {
    dir.write("SOURCE", source);
    for (std::string& answer : answers)
        if (answer == "@") answer = dir.file("SOURCE");
    ScriptedDialogs dialogs(answers);
    operation(dialogs);
    return dialogs;
}
