/*
 * Puts a journal file through rewrites, growth, removal, torn writes, damage and kills, and checks
 * what a reader then makes of it. The tests write through one JournalFile object, which can stay
 * open between writes, and read back by path with readJournalFile, so the checks rest on the bytes
 * in the file and not on the writer's state. The reader gives a state beside the text, which tells
 * a whole journal from a torn, damaged or missing one. Inode numbers show whether a write went
 * over the same file or put another in its place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/faults.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t PAGE = 4096;

bool writeText(platform::JournalFile& journal, const std::string& path, const std::string& text) {
    return journal.write(path, {{text.data(), text.size()}});
}

// Gives 0 when the file cannot be examined.
ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// What a reader of the journal makes of it, and the text it goes by.
struct Read {
    platform::JournalState state;
    std::string text;
};
Read readBack(const std::string& path) {
    Read read{platform::JournalState::Missing, {}};
    read.state = platform::readJournalFile(path, read.text);
    return read;
}

// For places where the journal must be whole. Another state is reported but does not stop the
// test, and the text is returned all the same.
std::string textOf(const std::string& path) {
    const Read read = readBack(path);
    EXPECT_EQ(read.state, platform::JournalState::Whole) << path;
    return read.text;
}

TEST(JournalFile, ATextThatFitsASlotIsWrittenOverTheSameFile) {
    TempDir dir;
    const std::string path = dir.file("ZARVOPKT.LEN");
    platform::JournalFile journal;
    ASSERT_TRUE(writeText(journal, path, "inbound a\n1 0 x\n"));
    EXPECT_EQ(textOf(path), "inbound a\n1 0 x\n");
    const ino_t first = inodeOf(path);
    for (const char* text : {"inbound b\n", "inbound c\n2 1 x\n", "inbound d\n"}) {
        ASSERT_TRUE(writeText(journal, path, text));
        EXPECT_EQ(textOf(path), text);
    }
    // The same inode after three more writes means that the file was written over, not replaced by
    // a new one under its name.
    EXPECT_EQ(inodeOf(path), first);
    // One entry in the directory: the writes left no helper file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(JournalFile, ALongerTextReplacesTheFileWithSlotsItFits) {
    TempDir dir;
    const std::string path = dir.file("journal");
    const std::string longText = std::string(PAGE, 'x') + "\n";
    platform::JournalFile journal;
    ASSERT_TRUE(writeText(journal, path, "short\n"));
    ASSERT_TRUE(writeText(journal, path, longText));
    EXPECT_EQ(textOf(path), longText);
    const ino_t replaced = inodeOf(path);
    // A shorter text and one two bytes longer, 4099 instead of 4097, must both fit the file as it
    // now is. Its slots do not shrink again for a short text.
    for (const std::string& text : {std::string("short again\n"), longText + "y\n"}) {
        ASSERT_TRUE(writeText(journal, path, text));
        EXPECT_EQ(textOf(path), text);
    }
    EXPECT_EQ(inodeOf(path), replaced);
}

TEST(JournalFile, AFileRemovedUnderItIsWrittenAgainUnderItsName) {
    TempDir dir;
    const std::string path = dir.file("journal");
    platform::JournalFile journal;
    ASSERT_TRUE(writeText(journal, path, "first\n"));
    // The journal object still has the removed file open. Writing on into that would succeed and
    // yet leave nothing under the name.
    fs::remove(path);
    ASSERT_TRUE(writeText(journal, path, "second\n"));
    EXPECT_EQ(textOf(path), "second\n");
}

TEST(JournalFile, ClearLeavesNoTextAndRemoveNoFile) {
    TempDir dir;
    const std::string path = dir.file("journal");
    platform::JournalFile journal;
    ASSERT_TRUE(writeText(journal, path, "notes\n"));
    ASSERT_TRUE(journal.clear(path));
    // A cleared journal is still whole, with an empty text; it is neither damaged nor missing.
    EXPECT_EQ(textOf(path), "");
    EXPECT_TRUE(journal.isOpen());
    ASSERT_TRUE(journal.remove(path));
    EXPECT_EQ(readBack(path).state, platform::JournalState::Missing);
    EXPECT_FALSE(journal.isOpen());
}

// A power cut in a write leaves its first sectors new and the rest as they
// were: the reader goes by the last text synced before it, and says so. A
// clear that never reached the disk does not let a torn write that follows
// it bring back an older text.
TEST(JournalFile, ATornWriteLeavesTheLastTextSyncedBeforeIt) {
    // Each text is over 1500 bytes and so needs three sectors of 512. Tearing after one or two of
    // them therefore leaves the new text incomplete.
    const std::string older = "older " + std::string(1500, 'o') + "\n";
    const std::string last = "last " + std::string(1500, 'l') + "\n";
    const std::string next = "next " + std::string(1500, 'n') + "\n";
    for (const bool clearedFirst : {false, true})
        for (const std::size_t torn : {std::size_t{512}, std::size_t{1024}}) {
            TempDir dir;
            const std::string path = dir.file("journal");
            platform::JournalFile journal;
            ASSERT_TRUE(writeText(journal, path, older));
            ASSERT_TRUE(writeText(journal, path, last));
            // Taken before the clear, so in the cleared case the file built below looks as if the
            // clear had not reached the disk.
            const std::string before = dir.read("journal");
            if (clearedFirst) {
                ASSERT_TRUE(journal.clear(path));
            }
            ASSERT_TRUE(writeText(journal, path, next));
            const std::string after = dir.read("journal");
            // Equal sizes let the two copies be compared byte by byte at the same positions.
            ASSERT_EQ(after.size(), before.size());
            // The sector where the write began, and those after it up to torn.
            std::size_t at = 0;
            while (at < before.size() && before[at] == after[at]) ++at;
            // Goes back to the start of the sector, as a disk writes whole ones: a first
            // difference at 4100 gives 4096.
            at -= at % 512;
            std::string tornFile = before;
            tornFile.replace(at, torn, after, at, torn);
            dir.write("journal", tornFile);
            const Read read = readBack(path);
            EXPECT_EQ(read.state, platform::JournalState::Torn) << torn << " bytes, cleared " << clearedFirst;
            // The expected text is last in both cases. After a clear, neither the older text nor
            // an empty one will do.
            EXPECT_EQ(read.text, last) << torn << " bytes, cleared " << clearedFirst;
        }
}

// A file that holds no whole text is told apart from a missing one.
TEST(JournalFile, AFileWithNoWholeTextIsDamaged) {
    // The empty file counts here as well: it exists, so it must read as damaged and not as
    // missing.
    const std::vector<std::pair<const char*, std::string>> damages = {
        {"garbage", std::string(2 * PAGE, '\xA5')},
        {"zero bytes", ""},
        {"a page of line ends", std::string(PAGE, '\n')},
        {"a page of zeros", std::string(PAGE, '\0')},
    };
    for (const auto& [what, contents] : damages) {
        TempDir dir;
        dir.write("journal", contents);
        EXPECT_EQ(readBack(dir.file("journal")).state, platform::JournalState::Damaged) << what;
    }
    TempDir dir;
    EXPECT_EQ(readBack(dir.file("journal")).state, platform::JournalState::Missing);
}

// Killed before any change of the file, a run of writes leaves no file or
// one of the texts whole, never a mixture.
TEST(JournalFile, AKillAtAnyChangeLeavesOneOfTheTextsWhole) {
    // The third text, of 4107 bytes, is longer than a page and stands between short ones, so the
    // kills also fall around a write that needs larger slots.
    const std::vector<std::string> texts = {"first 1 0 x\n", "second 2 1 x\n3 0 y\n",
                                            std::string(PAGE + 10, 'y') + "\n", "third 3 2 x\n", "fourth\n"};
    // Has no upper bound because the number of changes is not known here. Each round kills one
    // change later, until a child gets through all its writes and ends with 0.
    for (int killAt = 1;; ++killAt) {
        TempDir dir;
        const std::string path = dir.file("journal");
        const int ended = runInChild([&] {
            platform::faults::killAtChange(killAt);
            platform::JournalFile journal;
            // A refused write throws, so the child does not go on as if the text were in the file.
            for (const std::string& text : texts)
                if (!writeText(journal, path, text)) throw std::runtime_error("not written");
        });
        ASSERT_TRUE(ended == 0 || ended == -SIGKILL) << "killed at " << killAt;
        // No file is a fair outcome for a kill that came before the first text had its name.
        if (fs::exists(path)) {
            const std::string left = textOf(path);
            // Which of the texts is left is not checked, just that it is one of them and, through
            // textOf, that it reads as whole.
            EXPECT_NE(std::find(texts.begin(), texts.end(), left), texts.end()) << "killed at " << killAt;
        }
        if (ended == 0) {
            // A run that was not killed must leave the last text, not merely one of them.
            EXPECT_EQ(textOf(path), texts.back());
            break;
        }
    }
}

}  // namespace
