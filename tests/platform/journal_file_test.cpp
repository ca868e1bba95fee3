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

std::string page(const std::string& text) { return text + std::string(PAGE - text.size(), '\n'); }

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// What a reader of the journal makes of it: its text without the line ends
// that fill the page.
std::string textOf(const std::string& contents) {
    const std::size_t end = contents.find_last_not_of('\n');
    return end == std::string::npos ? std::string() : contents.substr(0, end + 1) + "\n";
}

TEST(JournalFile, ATextThatFitsAPageIsWrittenOverTheSameFile) {
    TempDir dir;
    const std::string path = dir.file("ZARVOPKT.LEN");
    platform::JournalFile journal;
    ASSERT_TRUE(writeText(journal, path, "inbound a\n1 0 x\n"));
    EXPECT_EQ(dir.read("ZARVOPKT.LEN"), page("inbound a\n1 0 x\n"));
    const ino_t first = inodeOf(path);
    ASSERT_TRUE(writeText(journal, path, "inbound b\n"));
    EXPECT_EQ(dir.read("ZARVOPKT.LEN"), page("inbound b\n"));
    EXPECT_EQ(inodeOf(path), first);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(JournalFile, ALongerTextReplacesTheFileWholeAndAShortOneMakesItAPageAgain) {
    TempDir dir;
    const std::string path = dir.file("journal");
    const std::string longText = std::string(PAGE, 'x') + "\n";
    platform::JournalFile journal;
    ASSERT_TRUE(writeText(journal, path, "short\n"));
    ASSERT_TRUE(writeText(journal, path, longText));
    EXPECT_EQ(dir.read("journal"), longText);
    ASSERT_TRUE(writeText(journal, path, "short again\n"));
    EXPECT_EQ(dir.read("journal"), page("short again\n"));
}

TEST(JournalFile, AFileRemovedUnderItIsWrittenAgainUnderItsName) {
    TempDir dir;
    const std::string path = dir.file("journal");
    platform::JournalFile journal;
    ASSERT_TRUE(writeText(journal, path, "first\n"));
    fs::remove(path);
    ASSERT_TRUE(writeText(journal, path, "second\n"));
    EXPECT_EQ(dir.read("journal"), page("second\n"));
}

TEST(JournalFile, ClearLeavesNoTextAndRemoveNoFile) {
    TempDir dir;
    const std::string path = dir.file("journal");
    platform::JournalFile journal;
    ASSERT_TRUE(writeText(journal, path, "notes\n"));
    ASSERT_TRUE(journal.clear(path));
    EXPECT_EQ(dir.read("journal"), std::string(PAGE, '\n'));
    EXPECT_TRUE(journal.isOpen());
    ASSERT_TRUE(journal.remove(path));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(journal.isOpen());
}

// Killed before any change of the file, a run of writes leaves no file or
// one of the texts whole, never a mixture.
TEST(JournalFile, AKillAtAnyChangeLeavesOneOfTheTextsWhole) {
    const std::vector<std::string> texts = {"first 1 0 x\n", "second 2 1 x\n3 0 y\n",
                                            std::string(PAGE + 10, 'y') + "\n", "third 3 2 x\n", "fourth\n"};
    for (int killAt = 1;; ++killAt) {
        TempDir dir;
        const std::string path = dir.file("journal");
        const int ended = runInChild([&] {
            platform::faults::killAtChange(killAt);
            platform::JournalFile journal;
            for (const std::string& text : texts)
                if (!writeText(journal, path, text)) throw std::runtime_error("not written");
        });
        ASSERT_TRUE(ended == 0 || ended == -SIGKILL) << "killed at " << killAt;
        if (fs::exists(path)) {
            const std::string left = textOf(dir.read("journal"));
            EXPECT_NE(std::find(texts.begin(), texts.end(), left), texts.end()) << "killed at " << killAt;
        }
        if (ended == 0) {
            EXPECT_EQ(textOf(dir.read("journal")), texts.back());
            break;
        }
    }
}

}  // namespace
