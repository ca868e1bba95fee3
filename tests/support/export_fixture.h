// A configuration directory for the tests of AutoExport: a configuration with
// AKAs, netmail boards, special boards and the netmail directories, and an
// area file with areas of every kind (Hudson, JAM, both, pass-through,
// inactive, not exported to the BBS). Beside it, a reader of fixed-size
// records written from the published layouts: each expected record is built
// from its fields (offset, width, value) on zeros and compared whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "shared/area_record.h"
#include "shared/config_record.h"
#include "shared/services.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

// The directories of the fixture below its root.
struct ExportDirectories {
    std::string root;  // ends in '/'
    std::string tosser() const { return root + "tosser/"; }  // AREAS.BBS
    std::string editor() const { return root + "editor/"; }  // AREAS.GLD
    std::string mailer() const { return root + "mailer/"; }  // folder file
    std::string bbs() const { return root + "bbs/"; }        // board files
    std::string messageBase() const { return root + "msgbase/"; }
    std::string netmail() const { return root + "netmail/"; }
    std::string sent() const { return root + "sent/"; }
    std::string received() const { return root + "rcvd/"; }
    std::string personal() const { return root + "personal/"; }
    std::string sentEcho() const { return root + "sentecho/"; }
};

// The fixture's configuration, its directories made; every target set.
ConfigRecord exportFixtureConfig(const ExportDirectories& dirs);
// The same settings put into a configuration made elsewhere (its main
// address 2:280/1 and its message base and netmail directories those of
// the fixture's directories).
void applyExportFixture(ConfigRecord& config, const ExportDirectories& dirs);
// The fixture's areas in file order (sorted by tag):
//   0 ALPHA    Hudson 20, exported, five links, origin AKA 3, read-only
//   1 BETA     JAM, board code 250, local, origin AKA 25
//   2 DELTA    JAM and Hudson 30, origin AKA 1
//   3 EPSILON  JAM without board code, internet type, private, origin AKA 15
//   4 ETA      Hudson 41, not exported to the BBS
//   5 GAMMA    pass-through, one link
//   6 KAPPA    Hudson 2 (AKA 1's netmail board), a 45-character comment
//   7 ZETA     Hudson 40, inactive
std::vector<AreaRecord> exportFixtureAreas();

// One field of an expected record.
struct RecordField {
    enum Kind { Number, Text, Pascal };
    std::size_t offset;
    std::size_t width;
    Kind kind;
    std::uint32_t number;
    std::string text;
};
// A little-endian number.
RecordField num(std::size_t offset, std::size_t width, std::uint32_t value);
// A NUL-terminated text, zero-filled to the width.
RecordField text(std::size_t offset, std::size_t width, std::string value);
// A length byte, then the characters, zero-filled to the width (length byte included).
RecordField pascal(std::size_t offset, std::size_t width, std::string value);

std::string expectedRecord(std::size_t size, const std::vector<RecordField>& fields);
// Compares record `index` (0-based) of the file's bytes with the record built
// from the fields; a gtest failure names the first differing offsets.
void expectRecord(const std::string& file, std::size_t size, std::size_t index,
                  const std::vector<RecordField>& fields);

// A test in the fixture's configuration directory (the run's configuration
// and configuration directory set), with a fixed clock and the texts that
// reportError receives; the import operations run with scripted dialogs.
class AutoExportTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The whole of a file the run wrote; empty when there is none.
    std::string readFile(const std::string& path) const;
    bool exists(const std::string& path) const;
    // Names in a directory, sorted.
    std::vector<std::string> namesIn(const std::string& directory) const;
    // Only this target directory set (to the fixture's), the others empty.
    void onlyTarget(char (&directory)[48]);
    // Runs a converter or area update on a source file with these contents;
    // "@" among the answers stands for its name.
    ScriptedDialogs run(void (*operation)(Dialogs&), const std::string& source,
                        std::vector<std::string> answers = {"@"});

    TempDir dir;
    ExportDirectories dirs;
    platform::FakeClock clock{platform::makeWallTime({2025, 0, 2, 2, 3, 4, 0})};
    static std::vector<std::string> reports;

private:
    ProgramServices saved_{};
};
