/*
 * Runs the file services against real files in temporary directories: switches, logged opens,
 * seeks, moves, deletes and the building of paths. The fixture puts zarvoOpenFile and a recording
 * logger into the global services, so the code under test reports into the list of logged lines
 * and a recording screen, which the tests then read. An open can fail, log, and through the log
 * open a file again, so several tests count lines rather than look for one. The services, the
 * release hook and the screen sink are global, so they are put back after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/log.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace {

struct LogLine {
    std::string text;
    std::uint16_t level;
};

std::vector<LogLine> logged;
// The log's own file, opened through the program's open service for every
// line as the real log does.
std::string logFilePath;

// Stands in for the log service. Because it opens the log through the service, an open that fails
// for lack of handles can lead to a second failing open from in here, and the lines of that inner
// failure are recorded ahead of the line being written.
void recordLogEntry(std::string_view text, std::uint16_t level, unsigned errorlevel) {
    int handle = openFile(logFilePath, platform::OPEN_WRITE | platform::OPEN_APPEND, platform::MODE_PRIVATE);
    if (handle >= 0) platform::closeFile(handle);
    logged.push_back({std::string(text), level});
    // Ending the run comes last, so a test that catches the exit still finds the line that caused
    // it.
    if (errorlevel != 0) endRun(static_cast<int>(errorlevel));
}

bool showed(const RecordingSink& sink, std::string_view text) {
    return std::any_of(sink.finished.begin(), sink.finished.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the assignments below, or TearDown would put the test's own services
        // back.
        saved = services;
        services.openFile = zarvoOpenFile;
        services.logEntry = recordLogEntry;
        logged.clear();
        // The recording logger opens this file without OPEN_CREATE. If it did not exist, every
        // logged line would bring a failed open of its own.
        dir.write("ZARVO.LOG", "");
        logFilePath = dir.file("ZARVO.LOG");
        // Failed opens are logged from the start; a test that needs another mask sets its own, and
        // the next SetUp resets it.
        config.logMask = LOG_OPEN_ERRORS;
        setReleaseFileHandle(nullptr);
        screenSetSink(&screen);
    }
    void TearDown() override {
        // The sink is a member of the fixture, so the global pointer to it has to go before the
        // fixture does.
        screenSetSink(nullptr);
        setReleaseFileHandle(nullptr);
        services = saved;
    }

    // Counts lines rather than testing for one, so that a message logged twice fails a test that
    // expects it once.
    int linesWith(std::string_view text) const {
        return static_cast<int>(std::count_if(logged.begin(), logged.end(), [&](const LogLine& line) {
            return line.text.find(text) != std::string::npos;
        }));
    }

    ProgramServices saved{};
    TempDir dir;
    RecordingSink screen;
};

// ---- switches ----

struct SwitchCase {
    std::vector<const char*> arguments;
    std::uint32_t allowed;
    std::uint32_t mask;       // when the run goes on
    // The program name counts too: "Toss /A /B" leaves 1.
    int argumentsLeft;        // when the run goes on
    int exitCode;             // 0: the run goes on
    const char* screenText;   // shown, or nullptr
    const char* logText;      // logged, or nullptr
};

// Switches are taken from the end backwards, each letter setting its bit: /A gives 0x1 and /B 0x2,
// together 0x3. The first argument that is no switch ends the taking, so a path with a leading
// slash may stand before /A, but behind it the run ends with code 4. A letter outside the allowed
// mask, such as /C with 0x3, ends the run as well.
TEST_F(FilesTest, ParseSwitchesTakesSwitchesOffTheEnd) {
    const SwitchCase cases[] = {
        {{"Toss", "/A", "/B"}, 0x3, 0x3, 1, 0, nullptr, nullptr},
        {{"Toss", "-a", "/b"}, 0x3, 0x3, 1, 0, nullptr, nullptr},
        {{"Toss"}, 0x3, 0, 1, 0, nullptr, nullptr},
        {{"Pack", "/home/fido/pack.rules", "/A"}, 0x1, 0x1, 2, 0, nullptr, nullptr},
        {{"Toss", "/A", "X"}, 0x3, 0, 0, 4, "Switches should be last on command line", nullptr},
        {{"Toss", "/A", "/tmp/in"}, 0x3, 0, 0, 4, "Switches should be last on command line", nullptr},
        {{"Toss", "-AB"}, 0x3, 0, 0, 4, "Illegal switch: -AB", "Bad parameters"},
        {{"Toss", "-1"}, 0x3, 0, 0, 4, "Illegal switch: -1", "Bad parameters"},
        {{"Toss", "/C"}, 0x3, 0, 0, 4, nullptr, "Illegal switch: /C"},
    };
    for (const SwitchCase& c : cases) {
        std::string line;
        for (const char* argument : c.arguments) line += std::string(argument) + ' ';
        SCOPED_TRACE(line);
        logged.clear();
        screen.finished.clear();
        std::vector<char*> argv;
        // The pointers lead to string literals and no null pointer follows the last one, so the
        // parser may drop arguments but must not write into them, and has to go by argc.
        for (const char* argument : c.arguments) argv.push_back(const_cast<char*>(argument));
        int argc = static_cast<int>(argv.size());
        int exitCode = 0;
        std::uint32_t mask = 0;
        try {
            // The call lowers argc itself as it takes switches off. When the run ends instead,
            // mask keeps its 0 and is not looked at.
            mask = parseSwitches(argc, argv.data(), c.allowed);
        } catch (const RunExit& exit) {
            exitCode = exit.code;
        }
        EXPECT_EQ(exitCode, c.exitCode);
        if (c.exitCode == 0) {
            EXPECT_EQ(mask, c.mask);
            EXPECT_EQ(argc, c.argumentsLeft);
            EXPECT_TRUE(logged.empty());
        }
        if (c.screenText) {
            EXPECT_TRUE(showed(screen, c.screenText));
        }
        if (c.logText) {
            EXPECT_EQ(linesWith(c.logText), 1);
        }
        // Both kinds of illegal switch log this line exactly once, /C in addition to its own
        // message. Misplaced switches are reported on the screen only.
        bool badParameters = c.logText != nullptr;
        EXPECT_EQ(linesWith("Bad parameters"), badParameters ? 1 : 0);
    }
}

// ---- the open service ----

TEST_F(FilesTest, AFailedOpenIsLoggedOnceWhenTheMaskAsksForIt) {
    std::string missing = dir.file("NOWHERE.PKT");
    const struct {
        std::uint16_t mask;
        int lines;
    } cases[] = {{0x0001, 0}, {LOG_OPEN_ERRORS, 1}, {LOG_ALWAYS, 1}};
    for (const auto& c : cases) {
        config.logMask = c.mask;
        // The JAM open goes through a nested open, yet a missing file must still give one line,
        // not one for each level.
        for (auto open : {zarvoOpenFile, openFileForJam}) {
            logged.clear();
            EXPECT_EQ(open(missing, platform::OPEN_READ, platform::MODE_PRIVATE), -1);
            // The cause has to survive the logging, during which the log file was opened and
            // closed.
            EXPECT_EQ(platform::lastError(), platform::ErrorKind::NotFound);
            ASSERT_EQ(static_cast<int>(logged.size()), c.lines) << c.mask;
            if (c.lines == 0) continue;
            EXPECT_EQ(logged[0].text, "Error opening " + missing + ": No such file or directory");
            EXPECT_EQ(logged[0].level, LOG_OPEN_ERRORS);
        }
    }
}

// One call silences one whole open, both levels of the JAM open included. The plain open that
// follows logs again, which shows that the suppression was used up.
TEST_F(FilesTest, SuppressingAnOpenErrorLastsOneOpen) {
    std::string missing = dir.file("NOWHERE.PKT");
    suppressNextOpenError();
    EXPECT_EQ(openFileForJam(missing, platform::OPEN_READ, platform::MODE_PRIVATE), -1);
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(zarvoOpenFile(missing, platform::OPEN_READ, platform::MODE_PRIVATE), -1);
    EXPECT_EQ(logged.size(), 1u);
}

// Lowers the process's limit of open files for one test.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t files) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        // Only the soft limit is lowered, and never above its present value. The hard limit stays,
        // so the destructor can raise the soft one again without privileges.
        lowered.rlim_cur = std::min(files, saved_.rlim_cur);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

struct OpenPacket {
    int handle;
    int messages;
};
std::vector<OpenPacket> openPackets;

// The release hook for the open service: 0 means a handle was freed and the open can be tried
// again, 1 that there is nothing left to close. Among packets of equal size the first goes.
int closeSmallestPacket() {
    if (openPackets.empty()) return 1;
    auto smallest = std::min_element(openPackets.begin(), openPackets.end(),
                                     [](const OpenPacket& a, const OpenPacket& b) { return a.messages < b.messages; });
    platform::closeFile(smallest->handle);
    openPackets.erase(smallest);
    return 0;
}

// Opens the file until the process is out of handles.
std::vector<int> exhaustHandles(const std::string& path) {
    std::vector<int> handles;
    // Uses the platform's open rather than the service, so filling up neither logs nor calls the
    // release hook. The caller has to close what it gets.
    for (int handle; (handle = platform::openFile(path, platform::OPEN_READ)) >= 0;) handles.push_back(handle);
    return handles;
}

// Fills the process with handles and lets three of them play packets of 5, 2 and 9 messages. The
// open then has to close the packet with 2, take the handle it freed and log nothing.
TEST_F(FilesTest, OutOfHandlesTheSmallestPacketIsClosed) {
    dir.write("ZARVO.LOG.SRC", "x");
    std::string path = dir.file("ZARVO.LOG.SRC");
    OpenFileLimit limit(64);
    std::vector<int> filler = exhaustHandles(path);
    ASSERT_EQ(platform::lastError(), platform::ErrorKind::TooManyFiles);
    ASSERT_GE(filler.size(), 3u);
    openPackets.clear();
    for (int messages : {5, 2, 9}) {
        // Each handle moves from one list to the other, so it has one owner and is not closed
        // twice.
        openPackets.push_back({filler.back(), messages});
        filler.pop_back();
    }
    setReleaseFileHandle(closeSmallestPacket);

    int handle = zarvoOpenFile(path, platform::OPEN_READ, platform::MODE_PRIVATE);
    EXPECT_GE(handle, 0);
    ASSERT_EQ(openPackets.size(), 2u);
    EXPECT_EQ(openPackets[0].messages, 5);
    EXPECT_EQ(openPackets[1].messages, 9);
    EXPECT_TRUE(logged.empty());
    if (handle >= 0) filler.push_back(handle);

    // Once every packet is closed the open gives up. The shortage is logged
    // at both levels of the JAM code's nested open and once more when the
    // log opens its file for the "Error opening" line; the log's own opens
    // start no further release.
    config.logMask = LOG_ALWAYS;
    // The handles of the two packets left stay open but move to the filler. The hook then finds no
    // packet and returns 1 while the process is still full.
    for (const OpenPacket& packet : openPackets) filler.push_back(packet.handle);
    openPackets.clear();
    for (int extra : exhaustHandles(path)) filler.push_back(extra);
    EXPECT_EQ(openFileForJam(path, platform::OPEN_READ, platform::MODE_PRIVATE), -1);
    EXPECT_EQ(platform::lastError(), platform::ErrorKind::TooManyFiles);
    EXPECT_EQ(linesWith("ERROR: Not enough file handles available"), 3);
    EXPECT_EQ(linesWith("Error opening " + path), 1);
    for (int open : filler) platform::closeFile(open);
}

// An offset of -1 is refused from the start of the file, but from the end it is legal: in a file
// of 3 bytes it leads to position 2.
TEST_F(FilesTest, AnIllegalSeekIsRefusedWithItsSiteCode) {
    dir.write("A", "abc");
    int handle = platform::openFile(dir.file("A"), platform::OPEN_READ);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(seekFile(handle, -1, platform::Whence::Start, 3), -1);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].text, "Illegal Seek operation, code 3");
    EXPECT_EQ(logged[0].level, LOG_ALWAYS);
    EXPECT_EQ(seekFile(handle, -1, platform::Whence::End, 3), 2);
    platform::closeFile(handle);
}

// ---- moving files ----

// A directory on another file system than the temporary directory.
class SharedMemoryDir {
public:
    SharedMemoryDir() : path_("/dev/shm/zarvo-test-" + std::to_string(std::random_device{}()) + "/") {
        std::error_code error;
        // The error-code overloads keep the constructor and destructor from throwing where
        // /dev/shm is missing; the tests then see an unusable directory and skip.
        usable_ = std::filesystem::create_directory(path_, error);
    }
    ~SharedMemoryDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    bool usable() const { return usable_; }
    std::string file(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
    bool usable_ = false;
};

std::string contentsOf(const std::string& path) {
    std::string contents;
    platform::readWholeFile(path, contents);
    return contents;
}

// A target that exists makes the move fail with -1 and leaves both files as they were, so a packet
// waiting under that name is not lost.
TEST_F(FilesTest, MoveWithinAFileSystemRenamesAndNeverReplaces) {
    dir.write("A.PKT", "packet");
    dir.write("B.PKT", "other");
    EXPECT_EQ(moveFile(dir.file("A.PKT"), dir.file("B.PKT")), -1);
    EXPECT_EQ(dir.read("A.PKT"), "packet");
    EXPECT_EQ(dir.read("B.PKT"), "other");
    EXPECT_EQ(moveFile(dir.file("A.PKT"), dir.file("C.PKT")), 0);
    EXPECT_EQ(dir.read("C.PKT"), "packet");
    EXPECT_FALSE(platform::fileExists(dir.file("A.PKT")));
}

TEST_F(FilesTest, MoveAcrossFileSystemsCopiesKeepingDateAndMode) {
    SharedMemoryDir other;
    if (!other.usable()) GTEST_SKIP() << "no /dev/shm";
    std::string source = other.file("0000FFFE.MO0");
    std::string contents(100000, '\0');
    // 13 is odd, so the pattern runs through all 256 byte values, zero included, before it
    // repeats. A copy that stops at a NUL or shifts the data by a few bytes would show.
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 13);
    ASSERT_TRUE(platform::writeFileAtomically(source, contents.data(), contents.size(), 0640));
    // Set outright, since the umask may have taken bits from the mode given at creation.
    std::filesystem::permissions(source, std::filesystem::perms(0640));
    // The date comes after the writing, which would set it to the present.
    ASSERT_TRUE(platform::setFileTime(source, 900'000'000));

    EXPECT_EQ(moveFile(source, dir.file("0000FFFE.MO0")), 0);
    EXPECT_FALSE(platform::fileExists(source));
    EXPECT_EQ(dir.read("0000FFFE.MO0"), contents);
    platform::DirEntry entry;
    ASSERT_TRUE(platform::statEntry(dir.file("0000FFFE.MO0"), entry));
    EXPECT_EQ(entry.mtime, 900'000'000u);
    EXPECT_EQ(entry.mode, 0640u);
}

// A rename cannot cross file systems, so the move has to copy, and the copy must refuse an
// existing target just as the rename does. The source stays, so nothing is lost.
TEST_F(FilesTest, MoveAcrossFileSystemsNeverReplacesATarget) {
    SharedMemoryDir other;
    if (!other.usable()) GTEST_SKIP() << "no /dev/shm";
    std::string source = other.file("BUNDLE.SU0");
    ASSERT_TRUE(platform::writeFileAtomically(source, "new", 3));
    dir.write("BUNDLE.SU0", "old bundle");
    EXPECT_EQ(moveFile(source, dir.file("BUNDLE.SU0")), -1);
    EXPECT_EQ(contentsOf(source), "new");
    EXPECT_EQ(dir.read("BUNDLE.SU0"), "old bundle");
}

// The mask ignores case, so "*.SU?" takes a.su0 as well as B.SU1. The hidden file and the
// directory fit the mask by their endings and must stay all the same.
TEST_F(FilesTest, DeleteFilesTakesMatchingNormalFilesOnly) {
    for (const char* name : {"a.su0", "B.SU1", "c.pkt", ".hidden.su2"}) dir.write(name, "x");
    dir.makeDir("D.SU3");
    EXPECT_EQ(deleteFiles(dir.path(), "*.SU?"), 0);
    EXPECT_FALSE(platform::fileExists(dir.file("a.su0")));
    EXPECT_FALSE(platform::fileExists(dir.file("B.SU1")));
    EXPECT_TRUE(platform::fileExists(dir.file("c.pkt")));
    EXPECT_TRUE(platform::fileExists(dir.file(".hidden.su2")));
    EXPECT_TRUE(platform::isDirectory(dir.file("D.SU3")));
}

TEST_F(FilesTest, SemaphoreFileIsRewritten) {
    // The old text is longer on purpose: without truncation the file would read "rescan longer old
    // text".
    dir.write("FDRESCAN.NOW", "a much longer old text");
    std::string stored = dir.path();
    // Drops the trailing slash, so the service has to add the separator itself.
    stored.pop_back();
    EXPECT_EQ(writeSemaphoreFile(stored, "FDRESCAN.NOW", "rescan"), 0);
    EXPECT_EQ(dir.read("FDRESCAN.NOW"), "rescan");
}

// ---- directories and paths ----

TEST_F(FilesTest, CheckDirectoryWantsAnExistingDirectory) {
    std::string withoutSlash = dir.path().substr(0, dir.path().size() - 1);
    std::string backslashed = dir.path();
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    dir.write("FILE", "x");
    const struct {
        std::string path;
        int result;
    } cases[] = {
        {dir.path(), 1},       {withoutSlash, 1},         {backslashed, 1},
        {"/", 0},              {"\\", 0},                 {"", 0},
        {"C:\\", 0},           {"C:\\FD\\IN\\", 0},       {dir.file("missing/"), 0},
        {dir.file("FILE"), 0},
    };
    for (const auto& c : cases) {
        logged.clear();
        EXPECT_EQ(checkDirectory(c.path, "Inbound"), c.result) << c.path;
        if (c.result == 1) {
            EXPECT_TRUE(logged.empty()) << c.path;
        } else {
            ASSERT_EQ(logged.size(), 1u) << c.path;
            EXPECT_EQ(logged[0].text, "The Inbound directory does not exist");
            EXPECT_EQ(logged[0].level, LOG_ALWAYS);
        }
    }
}

TEST_F(FilesTest, DiskFreeBytesOfTheFileSystem) {
    EXPECT_GT(diskFreeBytes(dir.path()), 0);
    // The failure value is -1 and not 0, so a missing directory can be told from a full disk.
    EXPECT_EQ(diskFreeBytes(dir.file("missing/")), -1);
}

// The second argument, when not empty, replaces the first as the directory: "/fido/" and "/log"
// give "/log/ZARVO.LOG". With both empty the bare name comes back, without a leading slash that
// would point it at the root.
TEST_F(FilesTest, MakePathJoinsWithOneSeparator) {
    EXPECT_EQ(makePath("/fido/", "", "ZARVO.LOG"), "/fido/ZARVO.LOG");
    EXPECT_EQ(makePath("/fido/", "/log", "ZARVO.LOG"), "/log/ZARVO.LOG");
    EXPECT_EQ(makePath("", "\\fido\\log\\", "ZARVO.LOG"), "/fido/log/ZARVO.LOG");
    EXPECT_EQ(makePath("", "", "ZARVO.LOG"), "ZARVO.LOG");
    EXPECT_EQ(hostPath("\\fido\\in\\"), "/fido/in/");
}

// Slashes, backslashes and colons in a tag become underscores, and a leading dot gets one in
// front: "../x" turns into ".._x" and then "_.._x". An empty tag still gives a name, "_".
TEST_F(FilesTest, NewAreaBasePathKeepsTheTagInsideTheDirectory) {
    const struct {
        const char* tag;
        const char* path;
    } cases[] = {
        {"FIDO.GER", "/jam/FIDO.GER"},
        {"Linux-Talk_2", "/jam/Linux-Talk_2"},
        {"../x", "/jam/_.._x"},
        {"/etc", "/jam/_etc"},
        {"a\\b", "/jam/a_b"},
        {".hidden", "/jam/_.hidden"},
        {"C:AUTOEXEC", "/jam/C_AUTOEXEC"},
        {"", "/jam/_"},
    };
    auto nothingTaken = [](const std::string&) { return false; };
    for (const auto& c : cases) EXPECT_EQ(makeNewAreaBasePath("/jam/", c.tag, nothingTaken), c.path) << c.tag;
    EXPECT_EQ(makeNewAreaBasePath("\\jam", std::string(80, 'A'), nothingTaken), "/jam/" + std::string(50, 'A'));
    // The added underscore counts towards the limit of 50 characters, so of the 60 letters 48
    // remain after "_.".
    EXPECT_EQ(makeNewAreaBasePath("/jam/", "." + std::string(60, 'B'), nothingTaken),
              "/jam/_." + std::string(48, 'B'));
}

// Numbers start at 2, and the name is cut so that name and suffix together stay within 50
// characters: "_9" leaves room for 48 letters, "_10" for 47. The tags "A/B" and "A_B" meet in the
// same cleaned name, so both are offered A_B_3.
TEST_F(FilesTest, NewAreaBasePathTakesTheNextFreeNumber) {
    const std::string longName(50, 'L');
    std::set<std::string> taken = {"/jam/A_B", "/jam/A_B_2", "/jam/" + longName};
    for (int number = 2; number <= 9; ++number)
        taken.insert("/jam/" + longName.substr(0, 48) + "_" + std::to_string(number));
    // Only looks the path up and does not add the results, so the rows do not depend on their
    // order.
    auto inUse = [&](const std::string& path) { return taken.contains(path); };
    const struct {
        std::string tag;
        std::string path;
    } cases[] = {
        {"FREE", "/jam/FREE"},
        {"A/B", "/jam/A_B_3"},
        {"A_B", "/jam/A_B_3"},
        {longName + "EXTRA", "/jam/" + longName.substr(0, 47) + "_10"},
    };
    for (const auto& c : cases) EXPECT_EQ(makeNewAreaBasePath("/jam/", c.tag, inUse), c.path) << c.tag;
}

}  // namespace
