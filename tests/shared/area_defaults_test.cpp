// The AreaMgr defaults as the programs read them from ZARVO.ARD.
#include "shared/area_defaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/names.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/record_layout.h"
#include "support/temp_dir.h"
#include "tools/lib/record_fixtures.h"

namespace {

constexpr std::size_t HEADER_SIZE = 50;
constexpr std::size_t RECORD_COUNT_AT = 46;

// Differs from the built-in defaults in base, origin and message limit, so a reader that falls
// back when it should not is caught by the comparison. It serves both as the record written and,
// with the mark added, as the one expected back.
AreaDefaults storedDefaults() {
    AreaDefaults defaults = builtInAreaDefaults();
    std::copy(std::begin(AREA_DEFAULTS_SIGNATURE), std::end(AREA_DEFAULTS_SIGNATURE), defaults.signature);
    defaults.hudsonBoard = NEW_AREA_JAM;
    setFieldText(defaults.jamBase, "/fido/jam/");
    setFieldText(defaults.origin, "Stored defaults");
    defaults.maxMessages = 77;
    return defaults;
}

TEST(AreaDefaultsFile, StoredRecordOrBuiltInDefaultsAndDamageReportedNotRepaired) {
    TempDir dir;
    configDirectory = dir.path();
    config.maxExports = 64;
    ASSERT_TRUE(writeAreaDefaults(storedDefaults()));
    const std::string stored = dir.read("ZARVO.ARD");
    // Guarantees that cutting 100 bytes off the end lands inside the record and leaves the 50-byte
    // header whole; otherwise that case would test a short header instead.
    ASSERT_GT(stored.size(), HEADER_SIZE + 100);
    std::string noRecord = stored.substr(0, HEADER_SIZE);
    noRecord[RECORD_COUNT_AT] = 0;
    std::string damaged = stored;
    damaged[0] = 'z';
    // Read back marked as holding the flag sets in the current order, as the
    // areas made from them are.
    AreaDefaults read = storedDefaults();
    read.flagsSwappedMark = FLAGS_SWAPPED_MARK;

    // A missing file and a file without a record are ordinary states and stay silent; a cut or
    // altered file gives the same built-in defaults but must be reported. The contents double as
    // what has to be on disk after the read.
    const struct {
        const char* what;
        bool present;
        std::string contents;
        AreaDefaults expected;
        bool reported;
    } cases[] = {
        {"missing", false, "", builtInAreaDefaults(), false},
        {"stored", true, stored, read, false},
        {"without a record", true, noRecord, builtInAreaDefaults(), false},
        {"record cut short", true, stored.substr(0, stored.size() - 100), builtInAreaDefaults(), true},
        {"damaged header", true, damaged, builtInAreaDefaults(), true},
        {"header cut short", true, stored.substr(0, 20), builtInAreaDefaults(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the setup or the previous case left, so that the missing case really starts
        // without a file.
        platform::removeFile(dir.file("ZARVO.ARD"));
        if (c.present) dir.write("ZARVO.ARD", c.contents);
        std::vector<std::string> reports;
        AreaDefaults defaults = readAreaDefaults([&](std::string_view text) { reports.emplace_back(text); });
        EXPECT_EQ(recordBytes(defaults), recordBytes(c.expected));
        EXPECT_EQ(reports, c.reported ? std::vector<std::string>{"Can't read ZARVO.ARD, new areas get the built-in defaults"}
                                      : std::vector<std::string>{});
        // Reading must neither create a missing file nor rewrite or delete a damaged one.
        EXPECT_EQ(platform::fileExists(dir.file("ZARVO.ARD")), c.present);
        EXPECT_EQ(c.present ? dir.read("ZARVO.ARD") : "", c.contents);
    }
}

}  // namespace
