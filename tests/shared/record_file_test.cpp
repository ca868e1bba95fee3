/*
 * Exercises the record files, each a header followed by records of one size, from opening and
 * conversion to inserting and deleting. A test often writes a file by hand, opens it, works
 * through the shared header and buffer, closes it and compares the bytes on disk. Opening hands
 * out both pointers, and reads and writes go through that one buffer, so a record must be placed
 * there before it is written or inserted. Changes that rebuild a file go through ZARVO.$$$, which
 * must be gone afterwards. A fake clock and injected write failures make times and errors
 * repeatable.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/record_file.h"
#include "shared/text_field.h"
#include "support/file_access.h"
#include "support/temp_dir.h"

namespace {

// In hex this is 0x3B9ACA00, seen as the bytes 00 CA 9A 3B in the header expected below.
constexpr std::uint32_t NOW = 1'000'000'000;
// Differs from NOW, so a test can tell a time kept from the old file from one newly stamped.
constexpr std::uint32_t OLD_TIME = 123'456'789;

std::uint16_t u16At(const std::string& bytes, std::size_t offset) {
    std::uint16_t value = 0;
    // Copied rather than read through a cast pointer, since the offset may not be aligned. The two
    // bytes must lie within the string.
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// A header as another release or a damaged disk may have left it; bytes
// between 50 and headerSize are filled with 0x77.
std::string headerBytes(std::uint16_t fileType, std::uint16_t count, std::uint16_t recordSize,
                        std::uint16_t headerSize = 50) {
    // The type is used as an index without a check, so it must be one the table holds.
    const RecordFileInfo& info = recordFileInfo[fileType];
    ConfigFileHeader header{};
    setFieldText(header.headerText, std::string(info.headerText) + '\x1A');
    header.revision = info.revision;
    header.dataType = info.dataType;
    header.headerSize = headerSize;
    header.created = OLD_TIME;
    header.lastModified = OLD_TIME;
    header.recordCount = count;
    header.recordSize = recordSize;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    // A header size below 50 is written into the field, but all 50 bytes still follow. A case with
    // 49 thus tests the field and not a short file.
    bytes.resize(headerSize < 50 ? 50 : headerSize, '\x77');
    return bytes;
}

// A record whose every byte tells the record and the offset apart.
std::string patternRecord(std::size_t size, int seed) {
    std::string record(size, '\0');
    // Seed 1 starts with 32, 39, 46 and seed 2 with 63. Neighbouring seeds differ by 31 at each
    // offset, so a record that was mixed up or moved by some bytes does not compare equal.
    for (std::size_t i = 0; i < size; ++i) record[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed) * 31 + 1) & 0xFF);
    return record;
}

std::string recordIn(const std::string& file, std::size_t headerSize, std::size_t recordSize, int index) {
    // The start must lie within the file, or substr throws; a record cut short comes back shorter
    // and then fails the comparison.
    return file.substr(headerSize + static_cast<std::size_t>(index) * recordSize, recordSize);
}

class RecordFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The record files are looked for in this directory, so each test works on its own files.
        configDirectory = dir.path();
        // 64 export slots give area records of 1152 bytes, the size that many tests count on.
        config.maxExports = 64;
        allowSmallerRecords = 0;
        platform::setClock(&clock);
    }
    void TearDown() override {
        // A test may end with a file still open, after a failed ASSERT for one, and open files are
        // kept outside the fixture. Closing a kind that is not open merely returns 0.
        for (std::uint16_t fileType = RECORD_FILE_NODES; fileType < RECORD_FILE_KINDS; ++fileType)
            closeRecordFile(fileType);
        platform::faults::failWriteAfter(0);
        // The clock is a member of the fixture, so the pointer to it must be withdrawn before the
        // fixture is destroyed.
        platform::setClock(nullptr);
        allowSmallerRecords = 0;
    }

    // Sets both members on success; a refused open leaves them null, even if they pointed to an
    // open file before.
    int open(std::uint16_t fileType) { return openRecordFile(fileType, header, buffer); }

    // Writes records into a freshly created node file and closes it.
    void writeNodes(int count) {
        ASSERT_EQ(open(RECORD_FILE_NODES), 1);
        for (int i = 0; i < count; ++i) {
            std::string record = patternRecord(256, i);
            std::memcpy(buffer, record.data(), record.size());
            // Records may be written beyond the current count. The count is set afterwards, and
            // until then the header does not include them.
            ASSERT_EQ(writeRecord(RECORD_FILE_NODES, i), 1);
        }
        ASSERT_EQ(setRecordCount(RECORD_FILE_NODES, static_cast<std::uint16_t>(count)), 1);
        ASSERT_EQ(closeRecordFile(RECORD_FILE_NODES), 1);
    }

    std::string nodeRecord(const std::string& file, int index) { return recordIn(file, 50, 256, index); }

    // Writing or inserting puts the kind's two-letter signature over the first two bytes, so an
    // expected record needs the same change.
    std::string stamped(std::string record, const char* signature) {
        record.replace(0, 2, signature, 2);
        return record;
    }

    TempDir dir;
    platform::FakeClock clock{NOW};
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
};

TEST_F(RecordFileTest, CreatesAnEmptyPrivateNodeFile) {
    ASSERT_EQ(open(RECORD_FILE_NODES), 1);
    ASSERT_NE(header, nullptr);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(int{header->recordCount}, 0);
    ASSERT_EQ(closeRecordFile(RECORD_FILE_NODES), 1);

    // The lengths are given because the parts hold zero bytes, at which a plain literal would end.
    // 25 characters and 7 zeros make the 32 bytes of text. After them come revision, data type,
    // header size 0x32 = 50, two times, a count of 0 and the record size 0x0100 = 256: 50 bytes in
    // all.
    std::string expected = std::string("Zarvo Node File rev. 1.1\x1A", 25) + std::string(7, '\0') +
                           std::string("\x10\x01\x02\x02\x32\x00", 6) + std::string("\x00\xCA\x9A\x3B", 4) +
                           std::string("\x00\xCA\x9A\x3B", 4) + std::string("\x00\x00\x00\x01", 4);
    EXPECT_EQ(dir.read("ZARVO.NOD"), expected);
    platform::DirEntry entry;
    ASSERT_TRUE(platform::statEntry(dir.file("ZARVO.NOD"), entry));
    // Only the owner may read and write the node file, which holds passwords.
    EXPECT_EQ(entry.mode, 0600u);
}

TEST_F(RecordFileTest, AreaRecordSizeFollowsMaxExports) {
    const struct {
        std::uint16_t maxExports;
        std::uint16_t size;
    } cases[] = {{64, 1152}, {100, 1512}, {256, 3072}, {0, 1152}, {1000, 3072}};
    // The size is 512 + 10 for each export slot, with the slots held between 64 and 256. 100 gives
    // 512 + 1000 = 1512; 0 counts as 64 and 1000 as 256. Node records do not depend on it.
    for (const auto& c : cases) {
        config.maxExports = c.maxExports;
        EXPECT_EQ(recordSizeUsed(RECORD_FILE_AREAS), c.size) << c.maxExports;
        EXPECT_EQ(recordSizeUsed(RECORD_FILE_AREA_DEFAULTS), c.size) << c.maxExports;
        EXPECT_EQ(recordSizeUsed(RECORD_FILE_NODES), 256);
    }
}

TEST_F(RecordFileTest, FewerExportSlotsDropTheEntriesBeyondThem) {
    // The records have room for 256 exports while the config asks for 64, so opening alone
    // triggers a conversion.
    std::string file = headerBytes(RECORD_FILE_AREAS, 2, 3072) + patternRecord(3072, 1) + patternRecord(3072, 2);
    dir.write("ZARVO.AR", file);
    ASSERT_EQ(open(RECORD_FILE_AREAS), 1);
    EXPECT_EQ(int{header->recordSize}, 1152);
    EXPECT_EQ(int{header->recordCount}, 2);
    // A conversion keeps the time of creation and stamps only the time of the last change.
    EXPECT_EQ(std::uint32_t{header->created}, OLD_TIME);
    EXPECT_EQ(std::uint32_t{header->lastModified}, NOW);
    ASSERT_EQ(closeRecordFile(RECORD_FILE_AREAS), 1);

    std::string converted = dir.read("ZARVO.AR");
    ASSERT_EQ(converted.size(), 50u + 2 * 1152);
    // The first 512 bytes and 64 entries of 10 stay, 1152 in all. The entries beyond them are
    // lost.
    EXPECT_EQ(recordIn(converted, 50, 1152, 0), patternRecord(3072, 1).substr(0, 1152));
    EXPECT_EQ(recordIn(converted, 50, 1152, 1), patternRecord(3072, 2).substr(0, 1152));
    EXPECT_FALSE(platform::fileExists(dir.file("ZARVO.$$$")));
}

TEST_F(RecordFileTest, SmallerRecordsAreConvertedOnlyWhenAllowed) {
    config.maxExports = 100;
    std::string file = headerBytes(RECORD_FILE_AREAS, 1, 1152) + patternRecord(1152, 3);
    dir.write("ZARVO.AR", file);
    // 1152 is less than the 1512 now in use. Without leave to enlarge, the open fails and the file
    // stays as it was.
    EXPECT_EQ(open(RECORD_FILE_AREAS), 0);
    EXPECT_EQ(header, nullptr);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(dir.read("ZARVO.AR"), file);

    allowSmallerRecords = 1;
    // The refused open has left nothing open, so the same kind can be tried again at once.
    ASSERT_EQ(open(RECORD_FILE_AREAS), 1);
    EXPECT_EQ(int{header->recordSize}, 1512);
    ASSERT_EQ(readRecord(RECORD_FILE_AREAS, 0), 1);
    // The 360 new bytes are room for 36 more exports and must be zero, not leftovers of the
    // buffer.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 1512), patternRecord(1152, 3) + std::string(360, '\0'));
    ASSERT_EQ(closeRecordFile(RECORD_FILE_AREAS), 1);
    EXPECT_EQ(dir.read("ZARVO.AR").size(), 50u + 1512);
}

TEST_F(RecordFileTest, OldAreaLayoutGainsExportEntriesAndTheBbsExportOption) {
    allowSmallerRecords = 1;
    config.maxExports = 100;
    // The old layout has 1024 bytes: 64 exports of 8 bytes from 247 to 758, then 265 bytes up to
    // the end. The new one puts those 265 bytes at 247 and starts the exports at 512, with 10
    // bytes each.
    std::string old = patternRecord(1024, 4);
    // The option word gets a known value, 0x0001, so that the bit added by the conversion can be
    // told from the ones kept.
    old[106] = 0x01;
    old[107] = 0x00;
    dir.write("ZARVO.AR", headerBytes(RECORD_FILE_AREAS, 1, 1024) + old);

    ASSERT_EQ(open(RECORD_FILE_AREAS), 1);
    ASSERT_EQ(readRecord(RECORD_FILE_AREAS, 0), 1);
    std::string record(reinterpret_cast<char*>(buffer), 1512);
    EXPECT_EQ(record.substr(0, 106), old.substr(0, 106));
    // 0x0001 becomes 0x1001: bit 0x1000 is set and the bit already there survives.
    EXPECT_EQ(u16At(record, 106), 0x1001);
    EXPECT_EQ(record.substr(108, 247 - 108), old.substr(108, 247 - 108));
    EXPECT_EQ(record.substr(247, 265), old.substr(759, 265));
    for (int i = 0; i < 64; ++i) {
        std::size_t entry = 512 + static_cast<std::size_t>(i) * 10;
        // Entry 1, for example, moves from 255 to 522. Its two added bytes are zero.
        EXPECT_EQ(record.substr(entry, 8), old.substr(247 + static_cast<std::size_t>(i) * 8, 8)) << i;
        EXPECT_EQ(record.substr(entry + 8, 2), std::string(2, '\0')) << i;
    }
    EXPECT_EQ(record.substr(1152), std::string(1512 - 1152, '\0'));
}

TEST_F(RecordFileTest, RefusesForeignOrDamagedFilesAndLeavesThemAlone) {
    std::string lowerCase = headerBytes(RECORD_FILE_AREAS, 0, 1152);
    lowerCase[0] = 'z';
    std::string wrongType = headerBytes(RECORD_FILE_AREA_DEFAULTS, 0, 1152);
    std::string shortHeader = headerBytes(RECORD_FILE_AREAS, 0, 1152, 49);
    // Each case has one thing wrong. The records of no size are tried with smaller records
    // allowed, since the rule for those would otherwise be enough to refuse them.
    const struct {
        const char* what;
        std::uint16_t fileType;
        const char* name;
        std::string contents;
        std::uint16_t allowSmaller;
    } cases[] = {
        {"product name in lower case", RECORD_FILE_AREAS, "ZARVO.AR", lowerCase, 0},
        {"area defaults' data type", RECORD_FILE_AREAS, "ZARVO.AR", wrongType, 0},
        {"header size 49", RECORD_FILE_AREAS, "ZARVO.AR", shortHeader, 0},
        {"node records above 256 bytes", RECORD_FILE_NODES, "ZARVO.NOD",
         headerBytes(RECORD_FILE_NODES, 1, 300) + patternRecord(300, 5), 0},
        {"area records above 3072 bytes", RECORD_FILE_AREAS, "ZARVO.AR",
         headerBytes(RECORD_FILE_AREAS, 1, 4000) + patternRecord(4000, 6), 1},
        {"records of no size", RECORD_FILE_NODES, "ZARVO.NOD", headerBytes(RECORD_FILE_NODES, 3, 0), 1},
        {"truncated header", RECORD_FILE_NODES, "ZARVO.NOD", headerBytes(RECORD_FILE_NODES, 0, 256).substr(0, 20), 0},
        {"records missing", RECORD_FILE_AREAS, "ZARVO.AR", headerBytes(RECORD_FILE_AREAS, 2, 3072) + patternRecord(3072, 7), 0},
    };
    for (const auto& c : cases) {
        allowSmallerRecords = c.allowSmaller;
        dir.write(c.name, c.contents);
        EXPECT_EQ(open(c.fileType), 0) << c.what;
        EXPECT_EQ(header, nullptr) << c.what;
        EXPECT_EQ(buffer, nullptr) << c.what;
        // A refusal must not change the file, since its contents may belong to another program or
        // still be worth saving.
        EXPECT_EQ(dir.read(c.name), c.contents) << c.what;
        EXPECT_FALSE(platform::fileExists(dir.file("ZARVO.$$$"))) << c.what;
        // A refused open leaves nothing behind to close.
        EXPECT_EQ(closeRecordFile(c.fileType), 0) << c.what;
    }
}

TEST_F(RecordFileTest, RefusesKindsOutsideTheTableAndASecondOpen) {
    // A config file and kind 4 are refused although they are numbers a caller could pass.
    EXPECT_EQ(open(RECORD_FILE_CONFIG), 0);
    EXPECT_EQ(open(4), 0);
    ASSERT_EQ(open(RECORD_FILE_NODES), 1);
    // Kept apart because the refused second open sets the fixture's pointer to null. The first
    // header must stay usable after that.
    ConfigFileHeader* first = header;
    EXPECT_EQ(open(RECORD_FILE_NODES), 0);
    EXPECT_EQ(header, nullptr);
    // The node file being open does not help: a kind that was not opened itself cannot be read.
    EXPECT_EQ(readRecord(RECORD_FILE_AREAS, 0), 0);
    EXPECT_EQ(int{first->recordCount}, 0);
    EXPECT_EQ(closeRecordFile(RECORD_FILE_NODES), 1);
    EXPECT_EQ(closeRecordFile(RECORD_FILE_NODES), 0);
}

TEST_F(RecordFileTest, FindsTheFileWithoutRegardToCase) {
    std::string file = headerBytes(RECORD_FILE_NODES, 1, 256) + patternRecord(256, 8);
    // Names on disk may be in lower case. The existing file must be used, and no second one made
    // under the upper-case name.
    dir.write("zarvo.nod", file);
    ASSERT_EQ(open(RECORD_FILE_NODES), 1);
    EXPECT_EQ(int{header->recordCount}, 1);
    ASSERT_EQ(readRecord(RECORD_FILE_NODES, 0), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 256), patternRecord(256, 8));
    EXPECT_FALSE(platform::fileExists(dir.file("ZARVO.NOD")));
}

TEST_F(RecordFileTest, InsertMovesTheTailUpAndAtTheCountAppends) {
    writeNodes(2);
    ASSERT_EQ(open(RECORD_FILE_NODES), 1);
    std::string added = patternRecord(256, 10);
    std::memcpy(buffer, added.data(), added.size());
    // Index 1 puts the new record between the two old ones and moves old record 1 to index 2. The
    // count is then 3, so index 3 appends.
    ASSERT_EQ(insertRecord(RECORD_FILE_NODES, 1), 1);
    std::string appended = patternRecord(256, 11);
    std::memcpy(buffer, appended.data(), appended.size());
    ASSERT_EQ(insertRecord(RECORD_FILE_NODES, 3), 1);
    EXPECT_EQ(int{header->recordCount}, 4);
    // With four records, 4 would be the last index allowed; 5 would leave a gap.
    EXPECT_EQ(insertRecord(RECORD_FILE_NODES, 5), 0);
    EXPECT_EQ(insertRecord(RECORD_FILE_NODES, -1), 0);
    ASSERT_EQ(closeRecordFile(RECORD_FILE_NODES), 1);

    std::string file = dir.read("ZARVO.NOD");
    ASSERT_EQ(file.size(), 50u + 4 * 256);
    // The count stands at 46, after 32 bytes of text, three 16-bit numbers and two times of 4
    // bytes.
    EXPECT_EQ(u16At(file, 46), 4);
    EXPECT_EQ(nodeRecord(file, 0), stamped(patternRecord(256, 0), "NO"));
    EXPECT_EQ(nodeRecord(file, 1), stamped(added, "NO"));
    EXPECT_EQ(nodeRecord(file, 2), stamped(patternRecord(256, 1), "NO"));
    EXPECT_EQ(nodeRecord(file, 3), stamped(appended, "NO"));
    EXPECT_FALSE(platform::fileExists(dir.file("ZARVO.$$$")));
}

// An insert rebuilds the file under NAME.$$$: the new file stays the account's
// that owned the old one, with its mode, but the node file with its
// passwords never gets more than its owner's read and write.
TEST_F(RecordFileTest, ARebuiltFileKeepsTheOwnerAndModeOfTheOldFile) {
    // Changing a file's owner needs root, so under another account the test is skipped rather than
    // failed.
    if (!mayGiveFilesAway()) GTEST_SKIP() << "only root may give a file to another account";
    struct Case {
        std::uint16_t fileType;
        FileAccess old, expected;
    } cases[] = {
        {RECORD_FILE_AREAS, BBS_ACCESS, BBS_ACCESS},
        {RECORD_FILE_NODES, {0664, 4321, 4321}, {0600, 4321, 4321}},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(recordFileInfo[c.fileType].fileName);
        SCOPED_TRACE(path);
        ASSERT_EQ(open(c.fileType), 1);
        // Two records come from the count alone, as their contents do not matter here. The insert
        // at 1 then rebuilds the file.
        ASSERT_EQ(setRecordCount(c.fileType, 2), 1);
        ASSERT_EQ(closeRecordFile(c.fileType), 1);
        // Owner and mode are changed while the file is closed, so the next open and insert meet
        // them as another program would have left them.
        ASSERT_TRUE(giveAccess(path, c.old));
        ASSERT_EQ(open(c.fileType), 1);
        ASSERT_EQ(insertRecord(c.fileType, 1), 1);
        ASSERT_EQ(closeRecordFile(c.fileType), 1);
        EXPECT_EQ(int{u16At(dir.read(recordFileInfo[c.fileType].fileName), 46)}, 3);
        EXPECT_EQ(fileAccess(path), c.expected);
    }
}

TEST_F(RecordFileTest, DeleteMovesTheTailDownAndShrinksTheFile) {
    writeNodes(3);
    ASSERT_EQ(open(RECORD_FILE_NODES), 1);
    // Three records end at index 2. Unlike an insert, a delete may not name the count itself.
    EXPECT_EQ(deleteRecord(RECORD_FILE_NODES, 3), 0);
    EXPECT_EQ(deleteRecord(RECORD_FILE_NODES, -1), 0);
    ASSERT_EQ(deleteRecord(RECORD_FILE_NODES, 2), 1);
    // The file is read while still open: it must shrink with the delete and not only when it is
    // closed.
    EXPECT_EQ(dir.read("ZARVO.NOD").size(), 50u + 2 * 256);
    ASSERT_EQ(deleteRecord(RECORD_FILE_NODES, 0), 1);
    EXPECT_EQ(int{header->recordCount}, 1);
    ASSERT_EQ(closeRecordFile(RECORD_FILE_NODES), 1);

    std::string file = dir.read("ZARVO.NOD");
    ASSERT_EQ(file.size(), 50u + 256);
    EXPECT_EQ(u16At(file, 46), 1);
    // With records 2 and 0 deleted, the middle one remains, moved down to index 0.
    EXPECT_EQ(nodeRecord(file, 0), stamped(patternRecord(256, 1), "NO"));
}

TEST_F(RecordFileTest, DeleteFromAnEmptyFileIsRefused) {
    ASSERT_EQ(open(RECORD_FILE_NODES), 1);
    // Index 0 is not below a count of 0, so the count cannot wrap around to 65535.
    EXPECT_EQ(deleteRecord(RECORD_FILE_NODES, 0), 0);
    EXPECT_EQ(int{header->recordCount}, 0);
    ASSERT_EQ(closeRecordFile(RECORD_FILE_NODES), 1);
    EXPECT_EQ(dir.read("ZARVO.NOD").size(), 50u);
}

TEST_F(RecordFileTest, CountSetToZeroLeavesTheHeaderAlone) {
    writeNodes(2);
    ASSERT_EQ(open(RECORD_FILE_NODES), 1);
    // Setting the count also cuts the file: without its two records just the 50 bytes of header
    // are left.
    ASSERT_EQ(setRecordCount(RECORD_FILE_NODES, 0), 1);
    ASSERT_EQ(closeRecordFile(RECORD_FILE_NODES), 1);
    std::string file = dir.read("ZARVO.NOD");
    ASSERT_EQ(file.size(), 50u);
    EXPECT_EQ(u16At(file, 46), 0);
}

TEST_F(RecordFileTest, ReadPastTheEndFails) {
    writeNodes(1);
    ASSERT_EQ(open(RECORD_FILE_NODES), 1);
    EXPECT_EQ(readRecord(RECORD_FILE_NODES, 0), 1);
    // With one record, index 1 is the first past the end. Negative indexes are refused for reading
    // and writing, so they cannot reach into the header.
    EXPECT_EQ(readRecord(RECORD_FILE_NODES, 1), 0);
    EXPECT_EQ(readRecord(RECORD_FILE_NODES, -1), 0);
    EXPECT_EQ(writeRecord(RECORD_FILE_NODES, -1), 0);
}

TEST_F(RecordFileTest, AStaleTemporaryFileDoesNotLeakIntoAConversion) {
    // The leftover is far larger than the converted file. If it were reused without being emptied,
    // its tail would stay behind the records, which the check of the size would show.
    dir.write("ZARVO.$$$", std::string(1 << 20, '\x55'));
    std::string file = headerBytes(RECORD_FILE_AREAS, 1, 3072) + patternRecord(3072, 12);
    dir.write("ZARVO.AR", file);
    ASSERT_EQ(open(RECORD_FILE_AREAS), 1);
    ASSERT_EQ(closeRecordFile(RECORD_FILE_AREAS), 1);
    std::string converted = dir.read("ZARVO.AR");
    ASSERT_EQ(converted.size(), 50u + 1152);
    EXPECT_EQ(recordIn(converted, 50, 1152, 0), patternRecord(3072, 12).substr(0, 1152));
    EXPECT_FALSE(platform::fileExists(dir.file("ZARVO.$$$")));
}

TEST_F(RecordFileTest, RecordsStartAtTheHeaderSize) {
    // The records start at byte 64, as the header says, and not at 50. The 14 bytes between are
    // filled with 0x77, so reading from the wrong place shows.
    std::string file = headerBytes(RECORD_FILE_AREAS, 2, 3072, 64) + patternRecord(3072, 13) + patternRecord(3072, 14);
    dir.write("ZARVO.AR", file);
    ASSERT_EQ(open(RECORD_FILE_AREAS), 1);
    // A conversion writes a new header of 50 bytes, so the extra bytes are dropped.
    EXPECT_EQ(int{header->headerSize}, 50);
    ASSERT_EQ(readRecord(RECORD_FILE_AREAS, 1), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 1152), patternRecord(3072, 14).substr(0, 1152));
    ASSERT_EQ(closeRecordFile(RECORD_FILE_AREAS), 1);
    EXPECT_EQ(dir.read("ZARVO.AR").size(), 50u + 2 * 1152);

    // Here the record size already fits, so nothing is converted and the header stays 64 bytes
    // long. Reads and writes must keep to that start.
    std::string sameSize = headerBytes(RECORD_FILE_NODES, 1, 256, 64) + patternRecord(256, 15);
    dir.write("ZARVO.NOD", sameSize);
    ASSERT_EQ(open(RECORD_FILE_NODES), 1);
    ASSERT_EQ(readRecord(RECORD_FILE_NODES, 0), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 256), patternRecord(256, 15));
    ASSERT_EQ(writeRecord(RECORD_FILE_NODES, 0), 1);
    ASSERT_EQ(closeRecordFile(RECORD_FILE_NODES), 1);
    std::string written = dir.read("ZARVO.NOD");
    ASSERT_EQ(written.size(), 64u + 256);
    // The header size stands at 36, after the text, the revision and the data type.
    EXPECT_EQ(u16At(written, 36), 64);
    // The extra header bytes must survive a write and a close, since the file was not rebuilt.
    EXPECT_EQ(written.substr(50, 14), std::string(14, '\x77'));
    EXPECT_EQ(recordIn(written, 64, 256, 0), stamped(patternRecord(256, 15), "NO"));
}

TEST_F(RecordFileTest, AFailedWriteDuringInsertOrDeleteLosesNoRecord) {
    writeNodes(3);
    std::string before = dir.read("ZARVO.NOD");
    ASSERT_EQ(open(RECORD_FILE_NODES), 1);
    // The rebuilt file takes a header and a write per record.
    const struct {
        int (*change)(std::uint16_t, int);
        int writes;
    } changes[] = {{insertRecord, 1 + 4}, {deleteRecord, 1 + 2}};
    // An insert at 0 writes the header and 4 records, a delete the header and 2. The inner loop
    // fails each of these writes in turn, so no point of the rebuild goes untested.
    for (const auto& change : changes) {
        for (int failingWrite = 1; failingWrite <= change.writes; ++failingWrite) {
            platform::faults::failWriteAfter(failingWrite);
            EXPECT_EQ(change.change(RECORD_FILE_NODES, 0), 0) << failingWrite;
            // The injected failure is switched off before the next round, and 0 is the value that
            // does so.
            platform::faults::failWriteAfter(0);
            // The count in memory must still agree with the file, or the next change would work
            // with the wrong number of records.
            EXPECT_EQ(int{header->recordCount}, 3);
            EXPECT_EQ(dir.read("ZARVO.NOD"), before) << failingWrite;
            EXPECT_FALSE(platform::fileExists(dir.file("ZARVO.$$$")));
        }
    }
    // After the failures the file must still be open on the old contents, so the records are read
    // once more through the same handle.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(readRecord(RECORD_FILE_NODES, i), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 256), nodeRecord(before, i)) << i;
    }
    ASSERT_EQ(closeRecordFile(RECORD_FILE_NODES), 1);
    EXPECT_EQ(dir.read("ZARVO.NOD"), before);
}

TEST_F(RecordFileTest, AFailedConversionKeepsTheOldFile) {
    std::string file = headerBytes(RECORD_FILE_AREAS, 2, 3072) + patternRecord(3072, 16) + patternRecord(3072, 17);
    dir.write("ZARVO.AR", file);
    // Failing at the third write, not the first, breaks the conversion off when part of the new
    // file has been written. The old file may be replaced only by a complete one.
    platform::faults::failWriteAfter(3);
    EXPECT_EQ(open(RECORD_FILE_AREAS), 0);
    EXPECT_EQ(dir.read("ZARVO.AR"), file);
    EXPECT_FALSE(platform::fileExists(dir.file("ZARVO.$$$")));
}

}  // namespace
