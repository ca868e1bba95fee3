#include "mailproc/dupe_base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/faults.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/crc32.h"
#include "shared/message_buffer.h"
#include "shared/packet_commit.h"
#include "shared/text_field.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

constexpr std::uint32_t AREA_A = 0x11111111;
constexpr std::uint32_t AREA_B = 0x22222222;

std::uint32_t wordAt(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

void putWord(std::string& bytes, std::size_t offset, std::uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// The ith of serials that differ only above the low byte: with the same
// names and subject their keys all go into bucket 0.
std::string serial(unsigned i) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", (i + 1) << 8);
    return text;
}

std::size_t slotOffset(std::uint32_t size, std::uint32_t bucket, std::uint32_t slot) {
    return 1280 + (std::size_t{bucket} * size * 4 + slot) * 4;
}

class DupeBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        config = ConfigRecord{};
        config.mailOptions = MAIL_DUPE_DETECTION;
        config.dupRecords = 16;
        configDirectory = dir.path();
    }
    void TearDown() override {
        saveDupeBase();
        platform::faults::failWriteAfter(0);
        config = ConfigRecord{};
        configDirectory.clear();
    }

    // An echomail message with a MSGID line; serial in hexadecimal.
    MessageBuffer& withMsgid(const std::string& address, const std::string& serial, const char* from = "Joe",
                             const char* to = "All", const char* subject = "Test") {
        message.clear();
        setFieldText(message.from, from);
        setFieldText(message.to, to);
        setFieldText(message.subject, subject);
        message.text.assign("AREA:TEST\r\x01MSGID: " + address + " " + serial + "\rHello\r");
        return message;
    }

    // A message without MSGID, keyed by names and date.
    MessageBuffer& plain(std::uint16_t minute, std::uint16_t second, const std::string& origin = "") {
        message.clear();
        setFieldText(message.from, "Joe");
        setFieldText(message.to, "All");
        setFieldText(message.subject, "Test");
        message.year = 1996;
        message.month = 1;
        message.day = 3;
        message.hour = 9;
        message.minute = minute;
        message.second = second;
        message.text.assign("Hello\r" + origin);
        return message;
    }

    std::string dupeFile() const { return dir.read(DUPE_FILE_NAME); }
    // What a load says when there is no database yet.
    std::string createdText() const { return "Creating new duplicate database " + dir.file(DUPE_FILE_NAME); }

    TempDir dir;
    LogCapture log;
    MessageBuffer message{64 * 1024};
};

TEST_F(DupeBaseTest, SmallSettingIsRaisedTo16AndTheFileHasItsLayout) {
    config.dupRecords = 10;
    loadDupeBase();
    saveDupeBase();
    std::string bytes = dupeFile();
    ASSERT_EQ(bytes.size(), 16u * 4096 + 1280);
    std::string signature("Zarvo Dup File rev. 1.0\x1A");
    signature.resize(128, '\0');
    EXPECT_EQ(bytes.substr(0, 128), signature);
    EXPECT_EQ(wordAt(bytes, 128), 256u);
    EXPECT_EQ(wordAt(bytes, 132), 256u);
    EXPECT_EQ(wordAt(bytes, 136), 16u);
    EXPECT_EQ(wordAt(bytes, 140), 16u * 4096 + 1280);
    EXPECT_EQ(bytes.substr(144), std::string(bytes.size() - 144, '\0'));
    EXPECT_EQ(log.texts(), std::vector<std::string>{createdText()});
}

TEST_F(DupeBaseTest, MsgidKeyLandsInItsBucketByteForByte) {
    // The first letter of the addressee is 0x8E: it must count as the byte
    // 0x8E, not as a negative number.
    loadDupeBase();
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "12345678", "Joe", "\x8E" "rger", "Test"), AREA_A), 0);
    commitDupes();
    saveDupeBase();
    const std::uint32_t key = 0x12345678u ^ std::uint32_t{'J'} << 24 ^ 0x8Eu << 16 ^ std::uint32_t{'T'} << 8;
    const std::uint32_t final = key ^ crc32Upper("2:280/1") ^ AREA_A;
    std::string bytes = dupeFile();
    EXPECT_EQ(wordAt(bytes, slotOffset(16, 0x78, 0)), final);
    EXPECT_EQ(wordAt(bytes, 256 + 0x78 * 4), 1u);
    EXPECT_EQ(wordAt(bytes, 256 + 0x77 * 4), 0u);
}

TEST_F(DupeBaseTest, AreaTagIsPartOfTheKey) {
    loadDupeBase();
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "abcd"), AREA_A), 0);
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "abcd"), AREA_B), 0);
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "abcd"), AREA_A), 1);
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "ABCD"), AREA_B), 1);
}

TEST_F(DupeBaseTest, FirstLettersOfNamesAndSubjectTellMessagesApart) {
    loadDupeBase();
    ASSERT_EQ(isDuplicate(withMsgid("2:280/1", "1000", "Joe", "All", "Test"), AREA_A), 0);
    struct Case {
        const char* from;
        const char* to;
        const char* subject;
        int expected;
    };
    const Case cases[] = {
        {"Kim", "All", "Test", 0},
        {"Joe", "Bob", "Test", 0},
        {"Joe", "All", "Rest", 0},
        {"Jim", "Ann", "Toast", 1},  // only the first letters count
    };
    for (const Case& c : cases)
        EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "1000", c.from, c.to, c.subject), AREA_A), c.expected)
            << c.from << " " << c.to << " " << c.subject;
}

TEST_F(DupeBaseTest, MessageWithoutMsgidIsKeyedByNamesDateToTheMinuteAndOrigin) {
    loadDupeBase();
    EXPECT_EQ(isDuplicate(plain(5, 7), AREA_A), 0);
    EXPECT_EQ(isDuplicate(plain(5, 59), AREA_A), 1);
    EXPECT_EQ(isDuplicate(plain(6, 7), AREA_A), 0);
    EXPECT_EQ(isDuplicate(plain(5, 7, " * Origin: Home (2:280/1)\r"), AREA_A), 0);
    EXPECT_EQ(isDuplicate(plain(5, 7, " * Origin: Home (1:1/1) (2:280/1)\r"), AREA_A), 1);
    EXPECT_EQ(isDuplicate(plain(5, 7, " * Origin: Home (2:280/2)\r"), AREA_A), 0);
}

TEST_F(DupeBaseTest, IgnoreMsgidKeysByNamesAndDate) {
    config.mailOptions |= MAIL_IGNORE_MSGID;
    loadDupeBase();
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "1000"), AREA_A), 0);
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "2000"), AREA_A), 1);
}

TEST_F(DupeBaseTest, OnlyCommittedKeysSurviveASave) {
    loadDupeBase();
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "1"), AREA_A), 0);
    commitDupes();
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "2"), AREA_A), 0);
    saveDupeBase();

    loadDupeBase();
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "1"), AREA_A), 1);
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "2"), AREA_A), 0);  // tossed again: new
    saveDupeBase();
    std::string bytes = dupeFile();
    EXPECT_EQ(wordAt(bytes, 256 + 0x02 * 4), 0u);  // the uncommitted key's bucket
    EXPECT_EQ(wordAt(bytes, slotOffset(16, 0x02, 0)), 0u);
}

TEST_F(DupeBaseTest, CommittedKeysSurviveARunThatNeverSaved) {
    loadDupeBase();
    isDuplicate(withMsgid("2:280/1", "100"), AREA_A);
    commitDupes();
    saveDupeBase();
    EXPECT_FALSE(platform::fileExists(dir.file(DUPE_JOURNAL_NAME)));

    // A run that commits two packets and is killed before its save.
    loadDupeBase();
    isDuplicate(withMsgid("2:280/1", "200"), AREA_A);
    commitDupes();
    isDuplicate(withMsgid("2:280/1", "300"), AREA_A);
    commitDupes();
    isDuplicate(withMsgid("2:280/1", "400"), AREA_A);  // its packet was never committed
    EXPECT_EQ(dir.read(DUPE_JOURNAL_NAME).size(), 2u * (8 + 8));  // each commit: its mark and its key

    loadDupeBase();  // the next run
    for (const char* committed : {"100", "200", "300"})
        EXPECT_EQ(isDuplicate(withMsgid("2:280/1", committed), AREA_A), 1) << committed;
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "400"), AREA_A), 0);
    commitDupes();
    saveDupeBase();
    EXPECT_FALSE(platform::fileExists(dir.file(DUPE_JOURNAL_NAME)));

    loadDupeBase();
    for (const char* committed : {"100", "200", "300", "400"})
        EXPECT_EQ(isDuplicate(withMsgid("2:280/1", committed), AREA_A), 1) << committed;
}

// The keys of an inbound packet's commit are kept only once the packet is
// deleted: a packet left on disk is tossed again and must not find its own keys.
TEST_F(DupeBaseTest, KeysOfAPacketStillThereAreNotReplayed) {
    const std::string first = dir.file("FIRST.PKT"), second = dir.file("SECOND.PKT");
    dir.write("FIRST.PKT", "x");
    dir.write("SECOND.PKT", "x");
    loadDupeBase();
    isDuplicate(withMsgid("2:280/1", "100"), AREA_A);
    commitDupes(first);
    ASSERT_TRUE(platform::removeFile(first));
    isDuplicate(withMsgid("2:280/1", "200"), AREA_A);
    commitDupes(second);  // killed before the packet was deleted

    loadDupeBase();  // the next run
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "100"), AREA_A), 1);
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "200"), AREA_A), 0);
}

TEST_F(DupeBaseTest, ASaveDropsTheKeysOfAPacketNotDeleted) {
    const std::string packet = dir.file("LEFT.PKT");
    dir.write("LEFT.PKT", "x");
    loadDupeBase();
    isDuplicate(withMsgid("2:280/1", "100"), AREA_A);
    commitDupes();
    isDuplicate(withMsgid("2:280/1", "200"), AREA_A);
    commitDupes(packet);  // the packet could not be deleted
    saveDupeBase();

    loadDupeBase();
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "100"), AREA_A), 1);
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "200"), AREA_A), 0);
}

// A packet under the very tag of the last commit (one that arrived under the
// name and the marks of the packet committed there) gets that commit's keys
// journaled again naming none first: a kill or a stop while it is under way
// keeps the keys of the committed packet, and drops only its own.
TEST_F(DupeBaseTest, APacketUnderTheTagOfTheLastCommitNeverDropsItsKeys) {
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "stopped");
        TempDir run;
        configDirectory = run.path();
        run.write("00000001.PKT", "x");
        const std::string tag = inboundPacketTag(run.file("00000001.PKT"));
        loadDupeBase();
        isDuplicate(withMsgid("2:280/1", "100"), AREA_A);
        commitDupes(tag);
        // The packet still there with the committed one's tag stands for a
        // new packet that repeats its name and marks.
        beginDupeUnit(tag);
        isDuplicate(withMsgid("2:280/1", "200"), AREA_A);
        if (!killed) saveDupeBase();

        loadDupeBase();  // the next run
        EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "100"), AREA_A), 1);
        EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "200"), AREA_A), 0);
        saveDupeBase();
    }
}

TEST_F(DupeBaseTest, DamagedJournalEntriesArePassedOver) {
    loadDupeBase();
    isDuplicate(withMsgid("2:280/1", "100"), AREA_A);
    commitDupes();
    std::string journal = dir.read(DUPE_JOURNAL_NAME);
    ASSERT_EQ(journal.size(), 16u);  // the commit's mark, then the key
    std::string bad = journal;
    putWord(bad, 8, 256);  // no such bucket
    dir.write(DUPE_JOURNAL_NAME, bad + journal + journal.substr(0, 5));

    loadDupeBase();
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "100"), AREA_A), 1);
    commitDupes();
    saveDupeBase();
    EXPECT_EQ(wordAt(dupeFile(), 256 + 0x00 * 4), 1u);
}

TEST_F(DupeBaseTest, SixtyFifthKeyOfABucketOverwritesTheOldest) {
    loadDupeBase();
    for (unsigned i = 0; i < 65; ++i) ASSERT_EQ(isDuplicate(withMsgid("2:280/1", serial(i)), AREA_A), 0) << i;
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", serial(1)), AREA_A), 1);
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", serial(64)), AREA_A), 1);
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", serial(0)), AREA_A), 0);
}

// Many keys, most buckets wrapped: each of the latest keys is still found,
// whatever else came into its bucket before it.
TEST_F(DupeBaseTest, TheLatestKeysOfEveryBucketAreFound) {
    loadDupeBase();
    const auto scattered = [](unsigned i) {
        char text[16];
        std::snprintf(text, sizeof text, "%08x", i * 2654435761u);
        return std::string(text);
    };
    constexpr unsigned KEYS = 20000, LATEST = 4000;
    for (unsigned i = 0; i < KEYS; ++i) ASSERT_EQ(isDuplicate(withMsgid("2:280/1", scattered(i)), AREA_A), 0) << i;
    for (unsigned i = KEYS - LATEST; i < KEYS; ++i)
        EXPECT_EQ(isDuplicate(withMsgid("2:280/1", scattered(i)), AREA_A), 1) << i;
}

TEST_F(DupeBaseTest, RollBackOfAWrappedRingClearsBothEnds) {
    loadDupeBase();
    for (unsigned i = 0; i < 62; ++i) isDuplicate(withMsgid("2:280/1", serial(i)), AREA_A);
    commitDupes();
    for (unsigned i = 62; i < 66; ++i) isDuplicate(withMsgid("2:280/1", serial(i)), AREA_A);
    saveDupeBase();
    std::string bytes = dupeFile();
    EXPECT_EQ(wordAt(bytes, 256), 62u);
    for (std::uint32_t slot : {0u, 1u, 62u, 63u}) EXPECT_EQ(wordAt(bytes, slotOffset(16, 0, slot)), 0u) << slot;
    EXPECT_NE(wordAt(bytes, slotOffset(16, 0, 2)), 0u);
    EXPECT_NE(wordAt(bytes, slotOffset(16, 0, 61)), 0u);
}

TEST_F(DupeBaseTest, ChangedSizeKeepsTheFirstSlotsOfEveryBucket) {
    loadDupeBase();
    for (const char* serial : {"100", "200", "300"}) isDuplicate(withMsgid("2:280/1", serial), AREA_A);
    commitDupes();
    saveDupeBase();

    config.dupRecords = 32;
    loadDupeBase();
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "300"), AREA_A), 1);
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "400"), AREA_A), 0);
    commitDupes();
    saveDupeBase();
    std::string bytes = dupeFile();
    ASSERT_EQ(bytes.size(), 32u * 4096 + 1280);
    EXPECT_EQ(wordAt(bytes, 136), 32u);
    EXPECT_EQ(wordAt(bytes, 256), 4u);

    config.dupRecords = 16;
    loadDupeBase();
    for (const char* serial : {"100", "200", "300", "400"})
        EXPECT_EQ(isDuplicate(withMsgid("2:280/1", serial), AREA_A), 1) << serial;
    EXPECT_EQ(log.texts(), std::vector<std::string>{createdText()});  // by the first load alone
}

TEST_F(DupeBaseTest, IndexBeyondASmallerTableRestartsTheBucket) {
    config.dupRecords = 32;
    loadDupeBase();
    saveDupeBase();
    std::string bytes = dupeFile();
    putWord(bytes, 256, 100);  // valid for 32 (128 slots), not for 16
    dir.write(DUPE_FILE_NAME, bytes);

    config.dupRecords = 16;
    loadDupeBase();
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "100"), AREA_A), 0);
    commitDupes();
    saveDupeBase();
    EXPECT_EQ(wordAt(dupeFile(), 256), 1u);
    EXPECT_EQ(log.texts(), std::vector<std::string>{createdText()});  // by the first load alone
}


struct Damage {
    const char* name;
    void (*apply)(std::string& bytes);
    bool keysKept;
    const char* logged;
};

const Damage DAMAGES[] = {
    {"empty file", [](std::string& b) { b.clear(); }, false, "Dup file damaged (short header"},
    {"short header", [](std::string& b) { b.resize(1000); }, false, "Dup file damaged (short header"},
    {"truncated table", [](std::string& b) { b.resize(b.size() - 1); }, false, "Dup file damaged (wrong size"},
    {"longer than its header", [](std::string& b) { b += "x"; }, false, "Dup file damaged (wrong size"},
    {"bucket count", [](std::string& b) { putWord(b, 128, 255); }, false, "Dup file damaged (wrong size"},
    {"size zero", [](std::string& b) { putWord(b, 136, 0); putWord(b, 140, 1280); b.resize(1280); }, false,
     "Dup file damaged (wrong size"},
    // A size so large that size × 4096 + 1280 wraps to the real length in 32 bits.
    {"size wrapping", [](std::string& b) { putWord(b, 136, 0x100010); }, false, "Dup file damaged (wrong size"},
    {"index out of range", [](std::string& b) { putWord(b, 256, 64); putWord(b, 260, 0xFFFFFFFF); }, true,
     "Dup file damaged (bucket index out of range"},
};

class DupeDamageTest : public DupeBaseTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DupeDamageTest, DamagedFileTakesItsDefinedPath) {
    const Damage& damage = GetParam();
    loadDupeBase();
    isDuplicate(withMsgid("2:280/1", "100"), AREA_A);
    commitDupes();
    saveDupeBase();
    std::string bytes = dupeFile();
    damage.apply(bytes);
    dir.write(DUPE_FILE_NAME, bytes);

    loadDupeBase();
    EXPECT_EQ(log.count(damage.logged), 1u) << testing::PrintToString(log.texts());
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "100"), AREA_A), damage.keysKept ? 1 : 0);
    // Many more keys into the buckets whose index was damaged: no write
    // outside the table (the sanitizer build watches), and a sound file.
    for (unsigned i = 0; i < 200; ++i) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "%x", (i + 2) << 8 | (i & 1));
        isDuplicate(withMsgid("2:280/1", serial), AREA_A);
    }
    commitDupes();
    saveDupeBase();
    bytes = dupeFile();
    ASSERT_EQ(bytes.size(), 16u * 4096 + 1280);
    EXPECT_LT(wordAt(bytes, 256), 64u);
    EXPECT_LT(wordAt(bytes, 260), 64u);
}

INSTANTIATE_TEST_SUITE_P(Damages, DupeDamageTest, ::testing::ValuesIn(DAMAGES),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

TEST_F(DupeBaseTest, FailedWriteKeepsTheOldFileAndSays) {
    loadDupeBase();
    isDuplicate(withMsgid("2:280/1", "100"), AREA_A);
    commitDupes();
    saveDupeBase();
    const std::string before = dupeFile();

    loadDupeBase();
    isDuplicate(withMsgid("2:280/1", "200"), AREA_A);
    commitDupes();
    platform::faults::failWriteAfter(2);  // the table, after the header
    saveDupeBase();
    EXPECT_TRUE(log.contains("Can't write to dup file"));
    EXPECT_EQ(dupeFile(), before);
    EXPECT_FALSE(platform::fileExists(dir.file(std::string(DUPE_FILE_NAME) + ".tmp~")));

    // The journal still holds the key that the failed save could not keep.
    loadDupeBase();
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "200"), AREA_A), 1);
}

TEST_F(DupeBaseTest, DetectionOffLoadsNothingAndFindsNothing) {
    config.mailOptions = 0;
    loadDupeBase();
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "100"), AREA_A), 0);
    EXPECT_EQ(isDuplicate(withMsgid("2:280/1", "100"), AREA_A), 0);
    saveDupeBase();
    EXPECT_FALSE(platform::fileExists(dir.file(DUPE_FILE_NAME)));
}

TEST_F(DupeBaseTest, SecondSaveDoesNothing) {
    loadDupeBase();
    saveDupeBase();
    dir.write(DUPE_FILE_NAME, "marker");
    saveDupeBase();
    EXPECT_EQ(dupeFile(), "marker");
}

TEST(FindDword, SearchesOnlyTheFirstCountWords) {
    const std::uint32_t words[] = {5, 0, 7, 9};
    EXPECT_TRUE(findDword(words, 7, 3));
    EXPECT_FALSE(findDword(words, 9, 3));
    EXPECT_FALSE(findDword(words, 5, 0));
}

}  // namespace
