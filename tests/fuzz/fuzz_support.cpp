/*
 * Cuts one fuzz input into parts and turns them into files on disk for a target to read. The
 * scratch directory is made on first request and handed out as the same string until exit, when a
 * handler removes it. Plain parts are written byte for byte, while a journal part is parsed into a
 * list of writes, run through the real journal writer, then torn or damaged in memory and written
 * back. A file or directory that cannot be made, read or written ends the process, so a target
 * does not carry on with a half-made input.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/file.h"
#include "shared/screen.h"

std::vector<std::string_view> splitParts(const std::uint8_t* data, std::size_t size, std::size_t count) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    // Stops with one slot left, so the last part keeps any further separators as ordinary bytes:
    // with a count of 2, a second separator stays inside part two.
    while (parts.size() + 1 < count) {
        const std::size_t end = rest.find(PART_SEPARATOR);
        if (end == std::string_view::npos) break;
        parts.push_back(rest.substr(0, end));
        rest.remove_prefix(end + PART_SEPARATOR.size());
    }
    parts.push_back(rest);
    // Missing parts are empty views at the input's end, never null ones: the
    // code takes its texts from strings and fields.
    parts.resize(count, rest.substr(rest.size()));
    return parts;
}

namespace {

std::string makeScratchDirectory() {
    const char* parent = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so the pattern has to be
    // a writable string.
    std::string pattern = std::string(parent && *parent ? parent : "/tmp") + "/zf-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    return pattern + "/";
}

void removeScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchDirectory(), ignored);
}

}  // namespace

const std::string& scratchDirectory() {
    // Never destroyed: the exit handler still needs it.
    static const std::string* const directory = [] {
        auto* made = new std::string(makeScratchDirectory());
        std::atexit(removeScratchDirectory);
        return made;
    }();
    return *directory;
}

void pathTooLong(const std::string& path) {
    std::fprintf(stderr, "the path %s is too long for the configuration: set TMPDIR to a shorter directory\n",
                 path.c_str());
    std::abort();
}

void clearScratchDirectory() {
    for (const auto& entry : std::filesystem::directory_iterator(scratchDirectory()))
        std::filesystem::remove_all(entry.path());
}

void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
}

namespace {

// One write of a journal part and what befell it.
struct JournalWrite {
    std::string_view text;
    std::optional<std::size_t> tornAfter;  // the bytes of the write that reached the disk
    std::vector<std::size_t> flips;       // offsets of damaged bytes
};

void readJournalWords(std::string_view words, JournalWrite& write) {
    std::istringstream in{std::string(words)};
    std::size_t number = 0;
    for (std::string word; in >> word;) {
        // A missing or malformed number puts the stream in a failed state, which also ends the
        // loop: the words after it are dropped. A repeated "torn" overrides the earlier one, while
        // flips add up.
        if (word == "torn" && in >> number) write.tornAfter = number;
        if (word == "flip" && in >> number) write.flips.push_back(number);
    }
}

// The writes of the part; none when it does not begin with JOURNAL_WRITE.
std::vector<JournalWrite> journalWrites(std::string_view part) {
    const std::string nextWrite = "\n" + std::string(JOURNAL_WRITE);
    std::vector<JournalWrite> writes;
    while (part.starts_with(JOURNAL_WRITE)) {
        const std::size_t lineEnd = part.find('\n');
        JournalWrite write;
        // Without a line end the length wraps to a huge count, which substr cuts to what is left,
        // so the whole rest is read as words and the text is empty.
        readJournalWords(part.substr(JOURNAL_WRITE.size(), lineEnd - JOURNAL_WRITE.size()), write);
        part.remove_prefix(lineEnd == std::string_view::npos ? part.size() : lineEnd + 1);
        // The text keeps its last line end.
        const std::size_t next = part.find(nextWrite);
        // The match starts at the line end before the next marker, so one more byte keeps that
        // line end in the text and leaves the marker at the front. From "ab\n=write\ncd" the match
        // is at 2, the text is "ab\n" and "=write\ncd" remains.
        const std::size_t textEnd = next == std::string_view::npos ? part.size() : next + 1;
        write.text = part.substr(0, textEnd);
        part.remove_prefix(textEnd);
        writes.push_back(std::move(write));
    }
    return writes;
}

std::string fileBytes(const std::string& path) {
    std::string bytes;
    if (!platform::readWholeFile(path, bytes)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::abort();
    }
    return bytes;
}

// The file as a write that turned before into after left it when only its
// first count changed bytes reached the disk.
std::string tornWrite(const std::string& before, std::string after, std::size_t count) {
    std::size_t at = 0;
    while (at < before.size() && at < after.size() && before[at] == after[at]) ++at;
    // Skips count bytes from the first difference, then restores the old bytes behind them. With
    // "abcdef" before, "abXYef" after and a count of 1, the result is "abXdef". Bytes past the old
    // end stay as written, so the length is that of the new file.
    for (at += std::min(count, after.size() - at); at < before.size() && at < after.size(); ++at)
        after[at] = before[at];
    return after;
}

void writeThroughJournal(const std::string& path, const std::vector<JournalWrite>& writes) {
    std::string before;
    std::string after;
    std::vector<std::size_t> flips;
    {
        // The block closes the journal before the file is written anew below.
        platform::JournalFile journal;
        for (const JournalWrite& write : writes) {
            before = std::move(after);
            if (!journal.write(path, {{write.text.data(), write.text.size()}})) {
                std::fprintf(stderr, "cannot write the journal %s\n", path.c_str());
                std::abort();
            }
            after = fileBytes(path);
            flips.insert(flips.end(), write.flips.begin(), write.flips.end());
            if (write.tornAfter) {
                after = tornWrite(before, std::move(after), *write.tornAfter);
                // The run stopped here, so later writes are not made, and their flips are not
                // collected either.
                break;
            }
        }
    }
    // Damage comes last, on the final bytes, so a later write cannot undo it. Offsets wrap at the
    // file's size: 10 in a file of 4 bytes hits byte 2. The same offset given twice cancels out.
    for (const std::size_t flip : flips)
        if (!after.empty()) after[flip % after.size()] ^= '\xFF';
    writeBytes(path, after);
}

}  // namespace

void writeJournalPart(const std::string& path, std::string_view part) {
    const std::vector<JournalWrite> writes = journalWrites(part);
    if (!writes.empty())
        writeThroughJournal(path, writes);
    else if (!part.empty())
        writeBytes(path, part);
}

void quietScreen() {
    // Static because the screen is given its address, which must stay valid after this function
    // returns.
    static PlainLineSink nowhere([](std::string_view) {});
    screenSetSink(&nowhere);
    screenInit();
}
