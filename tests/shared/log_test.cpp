/*
 * Checks the log end to end: the bytes of single lines in each style, the header at the start of a
 * run, the choice between screen and file, fatal entries that end the run, and the separate
 * AreaMgr log. The fixture points the program's global state at a stopped clock, a recording
 * screen and log names in a temporary directory, and puts it back afterwards. Tests then set the
 * style or mask, usually call openLog to create the file, log something, and compare the whole
 * file and the finished screen lines. A fatal entry arrives as a RunExit exception, which
 * exitCodeOf turns into a number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/process.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace {

// Wednesday, 3 January 1996, 09:05:07.
std::uint32_t testTime() {
    // The month counts from 0, so 0 is January.
    return platform::makeWallTime({.year = 1996, .month = 0, .day = 3, .hour = 9, .minute = 5, .second = 7});
}

// The tag brings its own trailing blank, the only gap before the text in the Binkley style. 127 is
// the longest line, line end included.
const LogFormat MUDREY_FORMAT{"Mudrey/2 1.60", "MUDREY ", 127};

// The levels passed to the fatal exit hook, one entry for each call. SetUp empties it, as it
// outlives a single test.
std::vector<std::uint16_t> hookLevels;
void recordHook(std::uint16_t level) { hookLevels.push_back(level); }
// A hook that fails itself: its own fatal entry throws a second RunExit, with code 1, while the
// first one is still being handled.
void failingHook(std::uint16_t level) {
    hookLevels.push_back(level);
    zarvoLogEntry("Can't save the duplicate database", LOG_ALWAYS, 1);
}

// The exit code a fatal log entry ends the run with; -1 when it returned.
int exitCodeOf(std::string_view text, std::uint16_t level, unsigned errorlevel) {
    // Leaving by exception instead of ending the process is what lets the test go on and inspect
    // the log and screen afterwards.
    try {
        zarvoLogEntry(text, level, errorlevel);
    } catch (const RunExit& exit) {
        return exit.code;
    }
    return -1;
}

class LogTest : public ::testing::Test {
protected:
    // The services are saved before logEntry is replaced, and the recording sink is in place
    // before screenInit runs. The log name is set after the config is reset, which would clear it
    // again. areaMgrLogName stays empty unless a test sets it.
    void SetUp() override {
        savedServices = services;
        services.logEntry = zarvoLogEntry;
        platform::setClock(&clock);
        screenSetSink(&screen);
        screenInit();
        config = ConfigRecord{};
        config.logMask = 0x007F;
        setLogName(config.logFileName, "ZARVO.LOG");
        hookLevels.clear();
    }
    // The clock and screen are members of the fixture, so the global pointers to them must be
    // withdrawn before they are destroyed. Format and hook are reset too, or they would carry over
    // into the next test.
    void TearDown() override {
        setFatalExitHook(nullptr);
        setLogFormat(ZARVO_LOG_FORMAT);
        config = ConfigRecord{};
        screenSetSink(nullptr);
        platform::setClock(nullptr);
        services = savedServices;
    }

    // The name in the temporary directory, stored in DOS form with
    // backslashes when asked.
    template <std::size_t N>
    void setLogName(char (&field)[N], const std::string& name, bool dosForm = false) {
        std::string path = dir.file(name);
        if (dosForm) std::replace(path.begin(), path.end(), '/', '\\');
        setFieldText(field, path);
        // Reading the field back catches a path that was cut to the field's size. The ASSERT
        // returns from this helper only; the calling test runs on.
        ASSERT_EQ(fieldText(field), path) << "temporary directory path too long for the field";
    }

    // The bytes writeLogLine writes for the text.
    std::string lineFor(std::string_view text) {
        // The scratch file is truncated on each call, so the result is just this one line. Writing
        // straight to a handle also passes by the mask, the levels and the configured log name.
        int handle = platform::openFile(dir.file("line"), platform::OPEN_WRITE | platform::OPEN_CREATE |
                                                              platform::OPEN_TRUNCATE);
        EXPECT_GE(handle, 0);
        EXPECT_GT(writeLogLine(handle, text), 0);
        platform::closeFile(handle);
        return dir.read("line");
    }

    TempDir dir;
    // Stands still until a test advances it, which makes the time stamps exact.
    platform::FakeClock clock{testTime()};
    // finished holds the completed screen lines, and events the calls to the sink in order.
    RecordingSink screen;
    ProgramServices savedServices{};
};

// FrontDoor pads the hour with a blank where the other styles use a zero. Style 7 is none of the
// four and falls back to the FrontDoor form.
TEST_F(LogTest, LinesCarryTheTimeStampOfEachStyle) {
    struct Case {
        std::uint16_t style;
        const char* line;
    };
    const Case cases[] = {
        {LOG_STYLE_FRONTDOOR, "   9:05:07  text\n"},
        {LOG_STYLE_QUICKBBS, "03-Jan-96 09:05  text\n"},
        {LOG_STYLE_DBRIDGE, "01/03/96 09:05  text\n"},
        {LOG_STYLE_BINKLEY, "> 03 Jan 96 09:05:07 ZARVO  text\n"},
        {7, "   9:05:07  text\n"},
    };
    for (const Case& c : cases) {
        config.logStyle = c.style;
        EXPECT_EQ(lineFor("text"), c.line) << "style " << c.style;
    }
}

TEST_F(LogTest, AnotherProgramsFormatChangesTheBinkleyTag) {
    setLogFormat(MUDREY_FORMAT);
    config.logStyle = LOG_STYLE_BINKLEY;
    EXPECT_EQ(lineFor("text"), "> 03 Jan 96 09:05:07 MUDREY text\n");
}

// The limit of 287 covers stamp, text and line end, so a longer stamp leaves less for the text.
// The FrontDoor stamp takes 12 characters, which leaves 274 of the 1000.
TEST_F(LogTest, LongTextsAreCutToTheLineLimit) {
    const std::string text(1000, 'x');
    for (std::uint16_t style : {0, 1, 2, 3}) {
        config.logStyle = style;
        // The line for an empty text, less its line end, is the bare stamp of this style.
        std::string stamp = lineFor("");
        stamp.pop_back();
        std::string line = lineFor(text);
        EXPECT_EQ(line.size(), 287u) << "style " << style;
        EXPECT_EQ(line.substr(0, stamp.size()), stamp);
        // The first character after the stamp that is not x must be the final one: the text is cut
        // without a mark, and the line end survives the cut.
        EXPECT_EQ(line.find_first_not_of('x', stamp.size()), line.size() - 1);
        EXPECT_EQ(line.back(), '\n');
    }
    // The shorter limit belongs to the format, not to the style, which is still the last one of
    // the loop.
    setLogFormat(MUDREY_FORMAT);
    EXPECT_EQ(lineFor(text).size(), 127u);
}

// Each control byte becomes one question mark, so CR LF gives two. The text stays on a single
// line, and what follows the break cannot pass for an entry with its own stamp.
TEST_F(LogTest, ControlBytesInTheTextCannotSplitOrForgeLines) {
    EXPECT_EQ(lineFor("From Bob\r\n   9:05:07  Fake\x01MSGID"), "   9:05:07  From Bob??   9:05:07  Fake?MSGID\n");
}

// The log is text for people, as the screen is: the arrows and box lines of
// the system's own lines (code page 437) are UTF-8 under a UTF-8 locale, so
// that grep and pagers read them, and stay code page 437 under another.
TEST_F(LogTest, TheSystemsArrowsAndLinesFollowTheLocale) {
    struct Case {
        const char* locale;
        std::string line;
    };
    // Byte 0x10 is the arrow head here and is kept or translated, though it is a control code by
    // value; 0x01 in the test above is replaced. Both spellings, UTF-8 and utf8, have to be
    // recognised.
    const Case cases[] = {
        {"C.UTF-8", "   9:05:07  Bad ══► .DST\n   9:05:07             └─ 3k\n"},
        {"en_GB.utf8", "   9:05:07  Bad ══► .DST\n   9:05:07             └─ 3k\n"},
        {"C", "   9:05:07  Bad \xCD\xCD\x10 .DST\n   9:05:07             \xC0\xC4 3k\n"},
    };
    // LC_ALL overrides the other locale variables, so setting it alone decides the case. It
    // belongs to the whole process and must be put back; an unset variable is remembered as such,
    // because setting it to an empty text is not the same.
    const std::optional<std::string> saved = platform::getEnvironment("LC_ALL");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        platform::setEnvironment("LC_ALL", c.locale);
        EXPECT_EQ(lineFor("Bad \xCD\xCD\x10 .DST") + lineFor("           \xC0\xC4 3k"), c.line);
    }
    if (saved) platform::setEnvironment("LC_ALL", *saved);
    else platform::unsetEnvironment("LC_ALL");
}

// The second argument of openLog is a bit set of switches, the lowest bit being /A: 0x3 prints as
// "/A /B". FrontDoor and Binkley separate runs by an empty line, QuickBBS by a row of asterisks,
// and D'Bridge by nothing.
TEST_F(LogTest, OpenLogWritesTheRunHeaderOfEachStyle) {
    const std::string header = "Zarvo/2 1.60 - TOSS /A /B";
    struct Case {
        std::uint16_t style;
        std::string log;
    };
    const Case cases[] = {
        {LOG_STYLE_FRONTDOOR, "\n----------  Wed  3 Jan 96, " + header + "\n"},
        {LOG_STYLE_QUICKBBS, "03-Jan-96 09:05  " + std::string(50, '*') + "\n03-Jan-96 09:05  " + header + "\n"},
        {LOG_STYLE_DBRIDGE, "01/03/96 09:05  " + header + "\n"},
        {LOG_STYLE_BINKLEY, "\n> 03 Jan 96 09:05:07 ZARVO  " + header + "\n"},
    };
    for (const Case& c : cases) {
        // openLog appends, so the file of the previous style has to go before the whole content
        // can be compared.
        std::filesystem::remove(dir.file("ZARVO.LOG"));
        config.logStyle = c.style;
        EXPECT_TRUE(openLog("TOSS", 0x3));
        EXPECT_EQ(dir.read("ZARVO.LOG"), c.log) << "style " << c.style;
    }
    // openLog also notes the start of the run, from which the active time is counted later.
    EXPECT_EQ(runStartTime(), testTime());
    // A mailer under another account may share the log: it follows the umask.
    const mode_t umask = ::umask(0);
    ::umask(umask);
    // The umask can only be read by setting it, hence the pair of calls above. With a umask of 022
    // the log must have mode 0644.
    auto permissions = std::filesystem::status(dir.file("ZARVO.LOG")).permissions();
    EXPECT_EQ(permissions & std::filesystem::perms::all, std::filesystem::perms(0666 & ~umask));
}

// The mailer's line must survive in front of the header. Bit 25 is the last letter, /Z.
TEST_F(LogTest, OpenLogAppendsToAnExistingLog) {
    dir.write("ZARVO.LOG", "mailer line\n");
    config.logStyle = LOG_STYLE_DBRIDGE;
    openLog("SCAN", 1u << 25);
    EXPECT_EQ(dir.read("ZARVO.LOG"), "mailer line\n01/03/96 09:05  Zarvo/2 1.60 - SCAN /Z\n");
}

// An empty name is a choice and not an error: the mask is cleared as after a failed open, but no
// warning is shown.
TEST_F(LogTest, NoLogNameTurnsLoggingOff) {
    config.logFileName[0] = '\0';
    EXPECT_FALSE(openLog("TOSS", 0));
    EXPECT_EQ(config.logMask, 0);
    EXPECT_TRUE(screen.finished.empty());
}

// The directory does not exist and openLog does not create it. Clearing the mask spares later
// entries of ordinary levels further attempts; the warning appears once, followed by an empty
// line.
TEST_F(LogTest, AnUnopenableLogIsReportedAndTurnsLoggingOff) {
    setLogName(config.logFileName, "missing/ZARVO.LOG");
    EXPECT_FALSE(openLog("TOSS", 0));
    EXPECT_EQ(config.logMask, 0);
    EXPECT_EQ(screen.finished, (std::vector<std::string>{"WARNING: Can't open log file", ""}));
}

// Screen and file are decided separately. Level 0 goes to the screen only, LOG_NO_SCREEN to the
// file only, and LOG_ALWAYS reaches the file even with an empty mask. LOG_INBOUND is logged under
// mask 0x8000 but not under 0x0040, while it is shown either way.
TEST_F(LogTest, MaskAndLevelDecideWhatIsShownAndLogged) {
    struct Case {
        std::uint16_t mask, level;
        bool logged, shown;
    };
    const Case cases[] = {
        {0x0040, LOG_INBOUND, false, true},  {0x0040, LOG_STATISTICS, true, true},
        {0x0040, LOG_ALWAYS, true, true},    {0x8000, LOG_INBOUND, true, true},
        {0x8000, LOG_NO_SCREEN, true, false}, {0x8000, 0, false, true},
        {0x0000, LOG_ALWAYS, true, true},    {0x0000, LOG_PACK, false, true},
    };
    for (const Case& c : cases) {
        // The log is emptied rather than removed, because an entry does not create a missing file
        // and nothing would then be logged.
        dir.write("ZARVO.LOG", "");
        screen.finished.clear();
        config.logMask = c.mask;
        zarvoLogEntry("line", c.level, 0);
        EXPECT_EQ(dir.read("ZARVO.LOG"), c.logged ? "   9:05:07  line\n" : "")
            << "mask " << c.mask << " level " << c.level;
        EXPECT_EQ(screen.finished, c.shown ? std::vector<std::string>{"line"} : std::vector<std::string>{})
            << "mask " << c.mask << " level " << c.level;
    }
}

// Creating the file is left to openLog. For this reason the tests that skip openLog write an empty
// log first.
TEST_F(LogTest, LoggingALineNeverCreatesTheLog) {
    zarvoLogEntry("line", LOG_ALWAYS, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("ZARVO.LOG")));
}

// An errorlevel other than 0 makes the entry fatal. It adds a second line naming the errorlevel,
// calls the hook with the level of the entry, and restores the screen as the last event before
// RunExit is thrown.
TEST_F(LogTest, AFatalEntryLogsTheErrorlevelSavesAndEndsTheRun) {
    dir.write("ZARVO.LOG", "");
    setFatalExitHook(recordHook);
    EXPECT_EQ(exitCodeOf("Disk full", LOG_ALWAYS, 4), 4);
    EXPECT_EQ(dir.read("ZARVO.LOG"), "   9:05:07  Disk full\n   9:05:07  Exiting with errorlevel 4\n");
    EXPECT_EQ(screen.finished, (std::vector<std::string>{"Disk full", "Exiting with errorlevel 4"}));
    EXPECT_EQ(hookLevels, std::vector<std::uint16_t>{LOG_ALWAYS});
    EXPECT_EQ(screen.events.back().substr(0, 7), "restore");
}

// The level also governs what a fatal entry leaves behind: with 0 the exit line stays out of the
// log as well, and the hook is not called. The exit code is unaffected.
TEST_F(LogTest, AFatalEntryOfLevelZeroIsShownButNotLoggedOrSaved) {
    dir.write("ZARVO.LOG", "");
    setFatalExitHook(recordHook);
    EXPECT_EQ(exitCodeOf("Usage", 0, 3), 3);
    EXPECT_EQ(dir.read("ZARVO.LOG"), "");
    EXPECT_EQ(screen.finished, (std::vector<std::string>{"Usage", "Exiting with errorlevel 3"}));
    EXPECT_TRUE(hookLevels.empty());
}

// The hook's own fatal entry must not call the hook again, or the two would call each other
// without end. The run then ends with the code of the later failure, 1 instead of 4, and the
// screen is still restored.
TEST_F(LogTest, AFailureWhileSavingEndsTheRunWithoutSavingAgain) {
    setFatalExitHook(failingHook);
    EXPECT_EQ(exitCodeOf("Disk full", LOG_ALWAYS, 4), 1);
    EXPECT_EQ(hookLevels.size(), 1u);
    EXPECT_EQ(screen.events.back().substr(0, 7), "restore");
}

// openLog writes only the main header; the AreaMgr log is begun by the first logAreaMgr call, so a
// run without requests leaves no header there. The lines go to that log and to the screen, not to
// the main log, and the headers are not shown on the screen.
TEST_F(LogTest, AreaMgrLogGetsItsHeaderOnceAtTheFirstLine) {
    setLogName(config.areaMgrLogName, "AREAMGR.LOG");
    openLog("MGR", 0);
    logAreaMgr("one");
    logAreaMgr("two");
    EXPECT_EQ(dir.read("AREAMGR.LOG"),
              "\n----------  Wed  3 Jan 96, Zarvo/2 1.60 - AreaMgr\n   9:05:07  one\n   9:05:07  two\n");
    EXPECT_EQ(dir.read("ZARVO.LOG"), "\n----------  Wed  3 Jan 96, Zarvo/2 1.60 - MGR\n");
    EXPECT_EQ(screen.finished, (std::vector<std::string>{"one", "two"}));
}

// The header has the same shape as that of the main log, here a row of 50 asterisks, with AreaMgr
// in place of the command.
TEST_F(LogTest, AreaMgrLogHeaderInTheOtherStyles) {
    setLogName(config.areaMgrLogName, "AREAMGR.LOG");
    config.logStyle = LOG_STYLE_QUICKBBS;
    openLog("MGR", 0);
    logAreaMgr("one");
    EXPECT_EQ(dir.read("AREAMGR.LOG"), "03-Jan-96 09:05  " + std::string(50, '*') +
                                           "\n03-Jan-96 09:05  Zarvo/2 1.60 - AreaMgr\n03-Jan-96 09:05  one\n");
}

// Names that differ only in case count as one log, so the line goes to the file openLog already
// opened, under the main log's spelling. A second header or a second file would split one log in
// two. The last check needs a file system that tells case apart.
TEST_F(LogTest, AreaMgrLogNamedLikeTheMainLogApartFromCaseGetsNoHeader) {
    setLogName(config.logFileName, "zarvo.log");
    setLogName(config.areaMgrLogName, "ZARVO.LOG");
    openLog("MGR", 0);
    logAreaMgr("one");
    EXPECT_EQ(dir.read("zarvo.log"), "\n----------  Wed  3 Jan 96, Zarvo/2 1.60 - MGR\n   9:05:07  one\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("ZARVO.LOG")));
}

// Log names stored in DOS form, as every other path of the configuration
// may be: the backslashes are separators.
TEST_F(LogTest, StoredBackslashesInLogNamesAreSeparators) {
    // Only the stored names have backslashes; the files are read back under their normal paths,
    // which proves the conversion.
    setLogName(config.logFileName, "ZARVO.LOG", true);
    setLogName(config.areaMgrLogName, "AREAMGR.LOG", true);
    ASSERT_TRUE(openLog("MGR", 0));
    zarvoLogEntry("line", LOG_ALWAYS, 0);
    logAreaMgr("request");
    EXPECT_EQ(dir.read("ZARVO.LOG"), "\n----------  Wed  3 Jan 96, Zarvo/2 1.60 - MGR\n   9:05:07  line\n");
    EXPECT_EQ(dir.read("AREAMGR.LOG"),
              "\n----------  Wed  3 Jan 96, Zarvo/2 1.60 - AreaMgr\n   9:05:07  request\n");

    // The same file named once with '/' and once with '\' is one log.
    std::filesystem::remove(dir.file("ZARVO.LOG"));
    // The two names now differ in separators and in case at once, and the comparison has to ignore
    // both: one header, one file.
    setLogName(config.logFileName, "ZARVO.LOG");
    setLogName(config.areaMgrLogName, "zarvo.log", true);
    ASSERT_TRUE(openLog("MGR", 0));
    logAreaMgr("request");
    EXPECT_EQ(dir.read("ZARVO.LOG"), "\n----------  Wed  3 Jan 96, Zarvo/2 1.60 - MGR\n   9:05:07  request\n");
}

// With no AreaMgr log name set, the lines fall back to the main log. The mask is cleared after
// openLog and still does not hold them back, unlike an ordinary zarvoLogEntry line.
TEST_F(LogTest, AreaMgrLinesGoToTheMainLogWithoutLevelFilter) {
    openLog("MGR", 0);
    config.logMask = 0;
    logAreaMgr("one");
    EXPECT_EQ(dir.read("ZARVO.LOG"), "\n----------  Wed  3 Jan 96, Zarvo/2 1.60 - MGR\n   9:05:07  one\n");
}

// 75 seconds print as 1:15, and the stamp moves from 9:05:07 to 9:06:22. The empty line set before
// the entry appears on the screen only.
TEST_F(LogTest, ActiveTimeIsTheRunsLengthInMinutesAndSeconds) {
    openLog("TOSS", 0);
    clock.advanceSeconds(75);
    screen.finished.clear();
    logActiveTime();
    EXPECT_EQ(dir.read("ZARVO.LOG"), "\n----------  Wed  3 Jan 96, Zarvo/2 1.60 - TOSS\n   9:06:22  Active:  1:15\n");
    EXPECT_EQ(screen.finished, (std::vector<std::string>{"", "Active:  1:15"}));
}

}  // namespace
