// ZARVO2 run as a batch file runs it: command words, usage texts, switches,
// start-up refusals with their exit codes, the run lock and a clean run.
#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/locks.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/text_field.h"
#include "support/held_lock.h"
#include "support/quick_answers.h"
#include "support/run_program.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"

namespace {

const NodeAddress MAIN_ADDRESS{2, 5020, 999, 0};

// A node laid out in a temporary directory, with its configuration in memory
// so a test can change it before writing it.
class Node {
public:
    Node() : layout_{dir_.path()}, config_(makeNodeConfig(layout_, MAIN_ADDRESS)) {}

    ConfigRecord& config() { return config_; }
    const NodeLayout& layout() const { return layout_; }
    const TempDir& dir() const { return dir_; }
    void write() { ASSERT_TRUE(writeNode(layout_, config_)); }

    ProgramResult run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), ZARVO2_PATH);
        return runCaptured(arguments, {{"ZARVO", dir_.path()}});
    }
    // Starts a run in the background, its output going to `output`.
    bool start(ServerProcess& process, std::vector<std::string> arguments, const std::string& output) const {
        arguments.insert(arguments.begin(), ZARVO2_PATH);
        return process.start(arguments, output, {{"ZARVO", dir_.path()}});
    }
    // Stores the configuration as KELPIN2 saves it.
    void save() {
        ASSERT_TRUE(platform::writeFileAtomically(layout_.configFile(), &config_, sizeof config_,
                                                  platform::MODE_PRIVATE));
    }
    std::string lockFile() const { return layout_.messageBase() + LOCK_FILE_NAME; }
    std::string log() const { return dir_.read("zarvo.log"); }

private:
    TempDir dir_;
    NodeLayout layout_;
    ConfigRecord config_;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CommandWords, AnySpellingOfTossRunsToss) {
    for (const char* word : {"TOSS", "toss", "T", "t", "Toss"}) {
        Node node;
        node.write();
        ProgramResult result = node.run({word});
        EXPECT_EQ(result.exitCode, 0) << word << "\n" << result.output;
        EXPECT_TRUE(contains(node.log(), "Zarvo/2 1.60 - TOSS\n")) << word;
    }
}

// The list of commands, asked for or not: a batch file that mistypes the
// command word sees exit code 4, as for a bad switch, and the word that was
// not understood.
TEST(CommandWords, UnknownOrMissingWordShowsGeneralUsage) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    const Case cases[] = {
        {{}, 0}, {{"--help"}, 0}, {{"-h"}, 0}, {{"Tosss"}, 4}, {{"TOSSX"}, 4},
        {{"X"}, 4}, {{"Tos"}, 4}, {{"--toss"}, 4}, {{"-H"}, 4},
    };
    for (const Case& c : cases) {
        const std::string call = c.arguments.empty() ? "(none)" : c.arguments[0];
        Node node;  // no ZARVO.CFG: nothing may read it
        ProgramResult result = node.run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << call;
        EXPECT_TRUE(contains(result.output, "   ZARVO2 <command> [parameters]\n")) << call;
        EXPECT_TRUE(contains(result.output, "   About    Show the version and what the program was built for\n"))
            << call;
        EXPECT_TRUE(contains(result.output, "Enter 'ZARVO2 <command> ?' for more information about [parameters]\n"))
            << call;
        EXPECT_EQ(contains(result.output, "Unknown command: " + call + "\n"), c.exitCode == 4) << result.output;
    }
}

// What the command line alone answers (the usage texts, a mistyped command
// word, a refused switch) comes at once, also while another program holds
// the run lock, and touches no file of the node: no lock file, no log,
// nothing made or changed.
TEST(CommandWords, AnswersFromTheCommandLineComeAtOnceAndTouchNoFile) {
    const std::vector<std::vector<std::string>> calls = {
        {}, {"--help"}, {"-h"}, {"Tosss"}, {"toss", "?"}, {"T", "/?"}, {"Scan", "--help"}, {"pack", "-?"},
        {"about"}, {"toss", "/C"},
    };
    for (const bool lockHeld : {false, true}) {
        Node node;
        node.config().activeTimeOut = 30;  // a wait for the lock would show and last 30 seconds
        node.write();
        std::optional<HeldLock> lock;
        if (lockHeld) lock.emplace(node.lockFile());
        SCOPED_TRACE(lockHeld ? "lock held" : "lock free");
        expectAnsweredAtOnceTouchingNothing(node.dir(), calls, [&](const auto& call) { return node.run(call); });
    }
}

TEST(CommandWords, QuestionMarkShowsTheCommandsUsageWithoutConfiguration) {
    struct Case {
        const char* word;
        const char* argument;
        const char* line;
    };
    const Case cases[] = {
        {"toss", "?", "    ZARVO2 Toss [/A] [/B]\n"},
        {"T", "/?", "    /B   Also scan bad message directory for valid echomail messages\n"},
        {"scan", "?", "    /S   Scan the entire message base (ignore EchoMail.BBS/JAM and NetMail.BBS)\n"},
        {"I", "-?", "    ZARVO2 Import [/A]\n"},
        {"pack", "?x", "    /L   Only pack messages that originated on your system\n"},
        {"mgr", "??", "    None\n"},
        {"Scan", "--help", "    ZARVO2 Scan [/A] [/E] [/N] [/S]\n"},
        {"pack", "?", "    ZARVO2 Pack [<node> [<node> ...] [VIA <node>] [/A] [/C] [/H] [/O] [/I] [/L]]\n"},
        {"m", "?", "    ZARVO2 Mgr\n"},
    };
    for (const Case& c : cases) {
        Node node;
        ProgramResult result = node.run({c.word, c.argument});
        EXPECT_EQ(result.exitCode, 0) << c.word;
        EXPECT_TRUE(contains(result.output, c.line)) << c.word << "\n" << result.output;
    }
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

TEST(Banner, IsItsFrameOfFourLinesWithTheVersionOnceWhenOutputIsNoTerminal) {
    Node node;
    ProgramResult result = node.run({});
    const std::vector<std::string> lines = linesOf(result.output);
    ASSERT_GE(lines.size(), 5u) << result.output;
    EXPECT_TRUE(contains(lines[1], "  Zarvo/2 1.60 ")) << result.output;
    EXPECT_EQ(lines[4], "Usage:") << result.output;
    EXPECT_EQ(result.output.find("Zarvo/2 1.60"), result.output.rfind("Zarvo/2 1.60")) << result.output;
}

TEST(CommandWords, AboutNeedsNoConfiguration) {
    Node node;
    ProgramResult result = node.run({"about"});
    EXPECT_EQ(result.exitCode, 0);
    for (const char* line : {"About Zarvo:\n", "    Version          : Zarvo/2 1.60\n",
                             "    Message bases    : JAM and Hudson\n", "    Max. areas       : 8000\n",
                             "    Max. nodes       : 1024\n"})
        EXPECT_TRUE(contains(result.output, line)) << line;
}

TEST(CommandWords, AboutNamesTheProcessorTheProgramWasBuiltFor) {
    // The tests run where they were built, so the kernel names that processor.
    struct utsname system {};
    ASSERT_EQ(::uname(&system), 0);
    Node node;
    ProgramResult result = node.run({"about"});
    EXPECT_TRUE(contains(result.output, "    Processor        : " + std::string(system.machine) + "\n"))
        << result.output;
}

TEST(Switches, RefusedSwitchesEndWithExitCodeFour) {
    struct Case {
        std::vector<std::string> arguments;
        const char* text;
    };
    const Case cases[] = {
        {{"toss", "/C"}, "Illegal switch: /C"},
        {{"mgr", "/A"}, "Illegal switch: /A"},
        {{"import", "/A", "/B"}, "Illegal switch: /B"},
        {{"toss", "/A", "X"}, "Switches should be last on command line"},
    };
    for (const Case& c : cases) {
        Node node;
        node.write();
        ProgramResult result = node.run(c.arguments);
        EXPECT_EQ(result.exitCode, 4) << c.text;
        EXPECT_TRUE(contains(result.output, c.text)) << result.output;
    }
}

TEST(Switches, AllowedSwitchesAppearInTheLogHeader) {
    Node node;
    node.write();
    ProgramResult result = node.run({"toss", "/b", "-A"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(contains(node.log(), "Zarvo/2 1.60 - TOSS /A /B\n")) << node.log();
}

// The screen's lines as one text: a long path breaks a line at 80 columns.
std::string withoutLineBreaks(std::string text) {
    std::erase(text, '\n');
    return text;
}

// The text names the directory searched and where it came from: the ZARVO
// variable, else the program's own directory.
TEST(StartUp, AnUnreadableConfigurationNamesTheDirectorySearched) {
    Node node;
    ProgramResult named = node.run({"toss"});
    EXPECT_EQ(named.exitCode, 4);
    EXPECT_TRUE(contains(withoutLineBreaks(named.output),
                         "Can't read ZARVO.CFG in " + node.dir().path() + " (named by ZARVO)"))
        << named.output;
    ProgramResult unnamed = runCaptured({ZARVO2_PATH, "toss"}, {{"ZARVO", ""}});
    EXPECT_EQ(unnamed.exitCode, 4);
    const std::string programDirectory = std::filesystem::path(ZARVO2_PATH).parent_path().string() + "/";
    EXPECT_TRUE(contains(withoutLineBreaks(unnamed.output),
                         "Can't read ZARVO.CFG in " + programDirectory +
                             " (the program's directory)Set ZARVO to the configuration directory"))
        << unnamed.output;
    EXPECT_TRUE(contains(unnamed.output, "\nSet ZARVO to the configuration directory\n")) << unnamed.output;
}

TEST(StartUp, RefusalsShowTheirTextAndExitWithFour) {
    struct Case {
        const char* name;
        void (*spoil)(Node&);
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        {"missing configuration", [](Node&) {}, {"Can't read ZARVO.CFG"}},
        {"short configuration",
         [](Node& node) {
             node.write();
             std::string bytes = node.dir().read("ZARVO.CFG");
             node.dir().write("ZARVO.CFG", bytes.substr(0, bytes.size() - 1));
         },
         {"Can't read ZARVO.CFG"}},
        {"revision 36",
         [](Node& node) {
             node.config().revision = 36;
             node.write();
         },
         {"ERROR: ZARVO.CFG is not created by Kelpin 0.94 or later.", "Running KELPIN2 will update the config files."}},
        {"revision 93",
         [](Node& node) {
             node.config().revision = 93;
             node.write();
         },
         {"ERROR: ZARVO.CFG is not created by Kelpin 0.94 or later."}},
        {"no main address",
         [](Node& node) {
             node.config().akas[0].address.zone = 0;
             node.write();
         },
         {"Main nodenumber not defined in Kelpin!"}},
        {"inbound not set",
         [](Node& node) {
             node.config().inboundPath[0] = '\0';
             node.write();
         },
         {"Not all required subdirectories are defined in Kelpin!"}},
        {"outbound missing",
         [](Node& node) {
             node.write();
             platform::removeDirectory(node.layout().outbound());
         },
         {"The outbound directory does not exist", "Please enter the required subdirectories first!"}},
    };
    for (const Case& c : cases) {
        Node node;
        c.spoil(node);
        ProgramResult result = node.run({"toss"});
        EXPECT_EQ(result.exitCode, 4) << c.name;
        for (const char* line : c.lines) EXPECT_TRUE(contains(result.output, line)) << c.name << "\n" << result.output;
    }
}

TEST(StartUp, OnlyRevisionThirtySixAsksToRunKelpin) {
    Node node;
    node.config().revision = 93;
    node.write();
    ProgramResult result = node.run({"toss"});
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_FALSE(contains(result.output, "Running KELPIN2 will update the config files."));
}

TEST(RunLock, GivesUpAfterTheActiveTimeOut) {
    Node node;
    node.config().activeTimeOut = 1;
    node.write();
    int holder = platform::openFile(node.layout().messageBase() + "ZARVO.LOC",
                                    platform::OPEN_WRITE | platform::OPEN_CREATE, platform::MODE_PRIVATE);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(platform::tryLockWholeFile(holder), platform::LockResult::Held);
    ProgramResult result = node.run({"toss"});
    platform::closeFile(holder);
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_TRUE(contains(result.output, "Waiting for another copy of Zarvo, Mudrey or Kelpin to finish..."));
    // The holder (this test) is named, so that a SysOp knows what to end.
    EXPECT_TRUE(contains(result.output, "ZARVO.LOC is held by mailproc_tests (process " +
                                            std::to_string(::getpid()) + ")"))
        << result.output;
    EXPECT_TRUE(contains(result.output, "Another copy of Zarvo, Mudrey or Kelpin did not finish in time..."));
    EXPECT_TRUE(contains(result.output, "Exiting..."));
}

// KELPIN2 saves the configuration while a Toss waits for the run lock: the
// Toss runs on what was saved, and its write-back of the uplink table keeps
// the uplink that was added.
TEST(RunLock, AnUplinkSavedWhileTheTossWaitedSurvivesTheToss) {
    Node node;
    node.write();
    HeldLock lock(node.lockFile());
    ASSERT_TRUE(lock.held());
    ServerProcess toss;
    const std::string output = node.dir().file("toss.out");
    ASSERT_TRUE(node.start(toss, {"toss"}, output));
    ASSERT_TRUE(waitForFileText(output, "Waiting for another copy", 10000));
    UplinkRecord& uplink = node.config().uplinks[0];
    uplink.address = {2, 5020, 1, 0};
    setFieldText(uplink.areaFixProgram, "AreaFix");
    setFieldText(uplink.areaFixPassword, "SECRET");
    node.save();
    lock.letGo();
    int exitCode = -1;
    ASSERT_TRUE(toss.waitForExit(20000, exitCode));
    EXPECT_EQ(exitCode, 0) << node.dir().read("toss.out");
    ConfigRecord stored{};
    ASSERT_TRUE(readConfigFile(node.layout().configFile(), stored));
    EXPECT_EQ(std::memcmp(stored.uplinks, node.config().uplinks, sizeof stored.uplinks), 0);
    EXPECT_EQ(fieldText(stored.uplinks[0].areaFixPassword), "SECRET");
}

// KELPIN2 moves the message base while a Toss waits for the lock in the old
// one: the Toss lets go of the old lock and takes the one where the other
// programs now take it, waiting there while another program holds it.
TEST(RunLock, AMessageBaseMovedWhileTheTossWaitedIsLockedWhereItIsNow) {
    Node node;
    node.write();
    HeldLock oldLock(node.lockFile());
    const std::string moved = node.dir().makeDir("moved");
    HeldLock newLock(moved + LOCK_FILE_NAME);
    ASSERT_TRUE(oldLock.held() && newLock.held());
    ServerProcess toss;
    const std::string output = node.dir().file("toss.out");
    ASSERT_TRUE(node.start(toss, {"toss"}, output));
    ASSERT_TRUE(waitForFileText(output, "Waiting for another copy", 10000));
    setFieldText(node.config().messageBasePath, moved);
    node.save();
    oldLock.letGo();
    // Taken, read again and let go: the old lock file is gone, and the Toss
    // waits for the new one.
    for (int tries = 0; tries < 200 && platform::fileExists(node.lockFile()); ++tries) pauseMs(50);
    EXPECT_FALSE(platform::fileExists(node.lockFile()));
    int exitCode = -1;
    EXPECT_FALSE(toss.waitForExit(1000, exitCode)) << node.dir().read("toss.out");
    newLock.letGo();
    ASSERT_TRUE(toss.waitForExit(20000, exitCode));
    EXPECT_EQ(exitCode, 0) << node.dir().read("toss.out");
    EXPECT_FALSE(platform::fileExists(moved + LOCK_FILE_NAME));
}

// The lock file goes with the run, however the run ends; none is left that
// names a process that is gone.
TEST(RunLock, TheLockFileGoesWhenTheRunEnds) {
    struct Case {
        const char* name;
        void (*change)(Node&);
        int exitCode;
    };
    const Case cases[] = {
        {"a clean run", [](Node&) {}, 0},
        {"a refusal after the lock is taken", [](Node& node) { node.config().akas[0].address.zone = 0; }, 4},
    };
    for (const Case& c : cases) {
        Node node;
        c.change(node);
        node.write();
        ProgramResult result = node.run({"toss"});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << "\n" << result.output;
        EXPECT_FALSE(platform::fileExists(node.lockFile())) << c.name;
    }
}

TEST(RunLock, AnUnopenableLockFileIsAnErrorAtOnce) {
    struct Case {
        const char* what;
        void (*spoil)(const std::string& lockPath);
        const char* reason;
    };
    const Case cases[] = {
        {"a directory", [](const std::string& path) { ASSERT_TRUE(platform::makeDirectory(path)); },
         "Is a directory"},
        {"a link to a place that is gone",
         [](const std::string& path) { std::filesystem::create_symlink(path + ".gone/ZARVO.LOC", path); },
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        Node node;
        node.config().activeTimeOut = 0;  // a wait would never end
        node.write();
        const std::string lockPath = node.layout().messageBase() + "ZARVO.LOC";
        c.spoil(lockPath);
        ProgramResult result = node.run({"toss"});
        EXPECT_EQ(result.exitCode, 4) << c.what;
        EXPECT_FALSE(contains(result.output, "Waiting for another copy")) << c.what;
        // The line may wrap at the screen's width.
        std::string text = result.output;
        std::erase(text, '\n');
        EXPECT_TRUE(contains(text, "Can't open " + lockPath + ": " + c.reason)) << c.what << "\n" << result.output;
    }
}

TEST(CleanRun, LogsHeaderStatisticsAndActiveTime) {
    Node node;
    node.write();
    ProgramResult result = node.run({"toss"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string log = node.log();
    EXPECT_TRUE(contains(log, "Zarvo/2 1.60 - TOSS\n"));
    EXPECT_TRUE(contains(log, "  Netmail: 0,  Personal: 0,  Hudson: 0,  JAMbase: 0\n")) << log;
    EXPECT_TRUE(contains(log, "  Msgbase net: 0, echo: 0, dup: 0, bad: 0\n"));
    EXPECT_TRUE(contains(log, "  Active:  0:0")) << log;
}

// The first run has no duplicate database: it says that it creates one, and
// reports no open error; the next run reads it without a word.
TEST(CleanRun, TheFirstRunSaysItCreatesTheDuplicateDatabase) {
    Node node;
    node.config().mailOptions |= MAIL_DUPE_DETECTION;
    node.config().logMask |= LOG_OPEN_ERRORS;
    node.write();
    const std::string created = "Creating new duplicate database " + node.dir().path() + "ZARVO32.DUP";
    ProgramResult first = node.run({"toss"});
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_TRUE(contains(withoutLineBreaks(first.output), created)) << first.output;
    EXPECT_TRUE(contains(node.log(), created + "\n")) << node.log();
    EXPECT_FALSE(contains(first.output, "Error opening")) << first.output;
    ASSERT_TRUE(platform::fileExists(node.dir().path() + "ZARVO32.DUP"));
    ProgramResult second = node.run({"toss"});
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_FALSE(contains(second.output, "ZARVO32.DUP")) << second.output;
}

TEST(CleanRun, ChangesTheConfigurationOnlyWhereTheRunWritesBack) {
    Node node;
    // Fill every byte the run must not touch with a pattern, keeping the
    // fields start-up checks.
    auto* bytes = reinterpret_cast<unsigned char*>(&node.config());
    for (std::size_t i = 0x2400; i < 0x4500; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    for (std::size_t i = 0x1200; i < 0x16F0; ++i) bytes[i] = static_cast<unsigned char>(i * 3);
    node.config().maxMessageSizeKb = 10;  // clamped in memory only
    node.config().badBoard = 250;
    node.write();
    const std::string before = node.dir().read("ZARVO.CFG");
    ProgramResult result = node.run({"toss"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string after = node.dir().read("ZARVO.CFG");
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        bool writtenBack = (i >= 0x24 && i < 0x28) || (i >= 0x1C00 && i < 0x2400);
        if (!writtenBack) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
}

TEST(ConfigDirectory, TakenFromZarvoWithOrWithoutSeparator) {
    Node node;
    node.write();
    std::string withoutSlash = node.dir().path().substr(0, node.dir().path().size() - 1);
    ProgramResult result = runCaptured({ZARVO2_PATH, "toss"}, {{"ZARVO", withoutSlash}});
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

TEST(ConfigDirectory, EmptyZarvoMeansTheProgramsOwnDirectory) {
    Node node;
    node.write();
    const std::string program = node.dir().file("ZARVO2");
    std::filesystem::create_symlink(ZARVO2_PATH, program);
    ProgramResult result = runCaptured({program, "toss"}, {{"ZARVO", ""}});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(contains(node.log(), "Zarvo/2 1.60 - TOSS\n"));
}

}  // namespace
