// MUDREY2 run as a SysOp's batch file runs it: command words and letters,
// usage texts, switches, start-up refusals with their exit codes and the run
// lock shared with the other programs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "maint/maint_node.h"
#include "platform/file.h"
#include "platform/locks.h"
#include "platform/names.h"
#include "shared/text_field.h"
#include "support/held_lock.h"
#include "support/quick_answers.h"
#include "support/server_process.h"

namespace {

// A row passes when its line occurs somewhere in the output, so several rows give the same
// arguments to check different lines of one text.
TEST(MudreyCommands, UsageTextsAndAboutEndWithExitCodeZero) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const Case cases[] = {
        {{}, "Usage:   MUDREY2 <command> [parameters]\n"},
        {{"--help"}, "Usage:   MUDREY2 <command> [parameters]\n"},
        {{"-h"}, "Enter 'MUDREY2 <command> ?' for more information about [parameters]\n"},
        {{"about"}, "About Mudrey:\n"},
        {{}, "    About     Show the version and what the program was built for\n"},
        {{"maint", "?"}, "Switches:                                                         [/B][/F][/O]\n"},
        {{"A"}, "    Version          : Zarvo/2 1.60\n"},
        {{"maint", "?"}, "    /X   Delete messages with bad dates or bad board numbers (Hudson only)\n"},
        {{"M", "/?"}, "Usage:   MUDREY2 Maint [JAM areas][/H][/J][/Q][/C][/D][/N][/P][/R][/T][/U][/X]\n"},
        {{"delete", "?"}, "    MUDREY2 Delete <board>\n"},
        {{"U", "??"}, "    MUDREY2 Undelete <board>\n"},
        {{"move", "?"}, "    MUDREY2 Move <old board> <new board>\n"},
        {{"delete"}, "    MUDREY2 Delete <board>\n"},
        {{"Move", "1"}, "    MUDREY2 Move <old board> <new board>\n"},
        {{"sort", "?"}, "         and still have correct lastread pointers!\n"},
        {{"S", "?"}, "    MUDREY2 Stat\n"},
        {{"Post", "?"}, "    MUDREY2 Post <file>|- <area tag> [options] [/C] [/D] [/H] [/P]\n"},
        {{"Post", "x"}, "    MUDREY2 Post <file>|- <area tag> [options] [/C] [/D] [/H] [/P]\n"},
        {{"Post", "?"}, "    /K   Kill/sent     (netmail directory: always set)\n"},
        {{"Post", "?"}, "    /F   File attach        (netmail only)\n"},
        {{"Post", "?"}, "    /E   Erase sent file    (file attach)\n"},
        {{"Post", "?"}, "    /T   Truncate sent file (file attach)\n"},
        {{"Post", "--help"}, "    -dest <address>  (netmail only)\n"},
        {{"Stat", "--help"}, "    MUDREY2 Stat\n"},
        {{"export", "TAG"}, "    /K           Show kludges\n"},
        {{"G", "?"}, "    /N   Renumber messages\n"},
        {{"w", "?"}, "    /A   AutoUpdate config files\n"},
        {{"notify", "?"}, "    /N   Send Node Status report\n"},
    };
    MaintNode node;
    // The node is complete, so a run that went on past its usage text would find a configuration
    // to work from and a log to write.
    ASSERT_TRUE(node.write());
    for (const Case& c : cases) {
        ProgramResult result = node.run(c.arguments);
        // The row without arguments has no first word, so the failure text gets a substitute
        // instead of reading past the end of an empty vector.
        std::string call = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(result.exitCode, 0) << call << "\n" << result.output;
        EXPECT_TRUE(includes(result.output, c.line)) << call << "\n" << result.output;
    }
    // The runs share one node, so a single look at the log after the loop covers them together.
    // The text sought is how a run's log line begins, as in "Zarvo/2 1.60 - MAINT /P".
    EXPECT_FALSE(includes(node.log(), "Zarvo/2 1.60 - ")) << "usage texts open no log";
}

// A batch file that mistypes the command word sees exit code 4, as for a
// bad switch, the word that was not understood and the list of commands.
TEST(MudreyCommands, AnUnknownCommandWordEndsWithExitCodeFour) {
    MaintNode node;
    ASSERT_TRUE(node.write());
    // "Postt" and "Mant" are one letter away from real commands and must not be taken for them.
    // "-H" is refused although "-h" shows the usage text: the help switch depends on case, the
    // command words do not.
    for (const char* word : {"Frob", "nonsense", "Postt", "--post", "-H", "Mant"}) {
        ProgramResult result = node.run({word});
        EXPECT_EQ(result.exitCode, 4) << word << "\n" << result.output;
        EXPECT_TRUE(includes(result.output, "Unknown command: " + std::string(word) + "\n")) << result.output;
        EXPECT_TRUE(includes(result.output, "Enter 'MUDREY2 <command> ?' for more information about [parameters]\n"))
            << word << "\n" << result.output;
    }
    EXPECT_FALSE(includes(node.log(), "Zarvo/2 1.60 - ")) << "a wrong command word opens no log";
}

// What the command line alone answers (the usage texts, a mistyped command
// word, a refused switch) comes at once, also while another program holds
// the run lock, and touches no file of the node: no lock file, no log,
// nothing made or changed.
TEST(MudreyCommands, AnswersFromTheCommandLineComeAtOnceAndTouchNoFile) {
    // The calls mix answers that end with 0 and refusals that end with 4. In "Post x /C" the
    // switch does not count as the missing area tag, and in "Maint /P Area1" the order is wrong,
    // not the switch.
    const std::vector<std::vector<std::string>> calls = {
        {}, {"--help"}, {"Mant"}, {"Maint", "?"}, {"M", "/?"}, {"Post", "?"}, {"Post", "x"},
        {"Post", "x", "/C"}, {"delete"}, {"about"}, {"Maint", "/Z"}, {"Maint", "/P", "Area1"},
    };
    for (const bool lockHeld : {false, true}) {
        MaintNode node;
        node.config().activeTimeOut = 30;  // a wait for the lock would show and last 30 seconds
        // The time-out has to be set before this call, which puts the configuration on disk where
        // the program reads it.
        ASSERT_TRUE(node.write());
        // Empty in the first pass. In the second the lock stays held until the end of the loop
        // body, and being declared after the node it goes before the node does.
        std::optional<HeldLock> lock;
        if (lockHeld) lock.emplace(node.base() + LOCK_FILE_NAME);
        SCOPED_TRACE(lockHeld ? "lock held" : "lock free");
        expectAnsweredAtOnceTouchingNothing(node.dir(), calls, [&](const auto& call) { return node.run(call); });
    }
}

TEST(MudreyCommands, WordAndLetterInAnyCaseRunTheSameCommand) {
    // The first entry spells out its type because the compiler takes the element type of the list
    // from it; the bare inner lists after it could not supply one.
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"maint", "/p"}, {"M", "/P"}, {"MAINT", "-P"}}) {
        // A new node for each spelling, as the log line left by an earlier one would otherwise
        // satisfy the check below.
        MaintNode node;
        ASSERT_TRUE(node.write());
        ProgramResult result = node.run(arguments);
        EXPECT_EQ(result.exitCode, 0) << arguments[0] << "\n" << result.output;
        // The log shows one form whatever was typed: "M /P" and "MAINT -P" both become "MAINT /P".
        EXPECT_TRUE(includes(node.log(), "Zarvo/2 1.60 - MAINT /P\n")) << arguments[0] << "\n" << node.log();
    }
}

TEST(MudreyCommands, BadSwitchesEndWithExitCodeFour) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    // Switches are judged per command: /K belongs to Post and is refused for Maint, /B belongs to
    // Maint and is refused for Sort. The message repeats the switch as typed, so "-Z" keeps its
    // dash. In the last row /P itself is good, but a parameter follows it.
    const Case cases[] = {
        {{"Maint", "/P", "/Z"}, "Illegal switch: /Z\n"},
        {{"Maint", "/K"}, "Illegal switch: /K\n"},
        {{"Maint", "-Z"}, "Illegal switch: -Z\n"},
        {{"Sort", "/B"}, "Illegal switch: /B\n"},
        {{"Maint", "/P", "Area1"}, "Switches should be last on command line\n"},
    };
    for (const Case& c : cases) {
        MaintNode node;
        ASSERT_TRUE(node.write());
        ProgramResult result = node.run(c.arguments);
        EXPECT_EQ(result.exitCode, 4) << c.line << result.output;
        EXPECT_TRUE(includes(result.output, c.line)) << result.output;
        EXPECT_FALSE(includes(node.log(), "MAINT")) << "no log before the switches are good";
    }
}

TEST(MudreyStartUp, RefusalsShowTheirTextAndExitCode) {
    struct Case {
        const char* name;
        void (*change)(MaintNode& node);
        int exitCode;
        std::string line;
    };
    // The first row damages the written file, while the others alter the configuration in memory.
    // Its expected line stops before the directory, whose length differs from machine to machine
    // and can break the line.
    const Case cases[] = {
        {"short ZARVO.CFG",
         [](MaintNode& node) {
             // One byte less than a full record is enough for the file to be refused.
             std::string bytes = node.dir().read("ZARVO.CFG");
             node.dir().write("ZARVO.CFG", bytes.substr(0, bytes.size() - 1));
         },
         4, "Can't read ZARVO.CFG in "},
        {"no main address", [](MaintNode& node) { node.config().akas[0].address.zone = 0; }, 4,
         "Main nodenumber not defined in Kelpin\n"},
        {"no inbound", [](MaintNode& node) { node.config().inboundPath[0] = '\0'; }, 4,
         "Not all subdirectories are defined in Kelpin\n"},
        {"missing outbound",
         [](MaintNode& node) { setFieldText(node.config().outboundPath, node.dir().file("gone/")); }, 4,
         "Please enter the required subdirectories first!\n"},
    };
    for (const Case& c : cases) {
        MaintNode node;
        // Changes in memory must come before write() to reach the disk. The short file is the
        // exception: it can be cut only once write() has made it, so that row's change comes
        // after.
        if (std::string(c.name) != "short ZARVO.CFG") c.change(node);
        ASSERT_TRUE(node.write());
        if (std::string(c.name) == "short ZARVO.CFG") c.change(node);
        ProgramResult result = node.run({"stat"});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << "\n" << result.output;
        EXPECT_TRUE(includes(result.output, c.line)) << c.name << "\n" << result.output;
        EXPECT_FALSE(includes(node.log(), "STAT")) << c.name;
    }
}

// A configuration error, as for ZARVO2.
TEST(MudreyStartUp, AnUnreadableConfigurationNamesTheDirectorySearched) {
    // write() is not called here, so the program finds no ZARVO.CFG in the directory it searches.
    MaintNode node;
    ProgramResult result = node.run({"stat"});
    EXPECT_EQ(result.exitCode, 4);
    // The line breaks are taken out of a copy, so that a failure still shows the output as it was
    // printed.
    std::string shown = result.output;
    std::erase(shown, '\n');  // a long path breaks the line at 80 columns
    EXPECT_TRUE(includes(shown, "Can't read ZARVO.CFG in " + node.dir().path() + " (named by ZARVO)")) << result.output;
}

TEST(MudreyStartUp, ShortConfigurationEndsTheRunBeforeTheLockIsTaken) {
    MaintNode node;
    ASSERT_TRUE(node.write());
    std::string bytes = node.dir().read("ZARVO.CFG");
    node.dir().write("ZARVO.CFG", bytes.substr(0, bytes.size() - 1));
    // Taken after the file is cut short, so the comparison sees what the run did and not the
    // test's own change.
    const auto before = node.dir().state();
    EXPECT_EQ(node.run({"stat"}).exitCode, 4);
    EXPECT_EQ(node.dir().state(), before);
}

// ZARVO2, KELPIN2 or another MUDREY2 holding ZARVO.LOC: the run waits for
// the configured time and gives up with exit code 4.
TEST(MudreyStartUp, WaitsForTheRunLockAndGivesUp) {
    MaintNode node;
    // Keeps the wait to a second; the run below has to sit it out in full before it gives up.
    node.config().activeTimeOut = 1;
    ASSERT_TRUE(node.write());
    int holder = platform::openFile(node.base() + "ZARVO.LOC", platform::OPEN_WRITE | platform::OPEN_CREATE);
    // Without the lock really held the run would simply succeed, and the checks on waiting would
    // fail for the wrong reason.
    ASSERT_EQ(platform::tryLockWholeFile(holder), platform::LockResult::Held);
    ProgramResult result = node.run({"maint", "/p"});
    EXPECT_EQ(result.exitCode, 4) << result.output;
    EXPECT_TRUE(includes(result.output, "Waiting for another copy of Zarvo, Mudrey or Kelpin to finish...\n"));
    EXPECT_TRUE(includes(result.output, "Another copy of Zarvo, Mudrey or Kelpin did not finish in time...\n"));
    EXPECT_FALSE(includes(node.log(), "MAINT"));
    // Closing the file releases the lock. The same command then ends with 0, which shows that the
    // lock alone caused the refusal.
    platform::closeFile(holder);
    EXPECT_EQ(node.run({"maint", "/p"}).exitCode, 0);
}

}  // namespace

namespace {

// KELPIN2 saves the configuration while a run waits for the lock: the run
// works from what was saved (here: the log it writes).
TEST(MudreyStartUp, AConfigurationSavedWhileTheRunWaitedIsTheOneUsed) {
    MaintNode node;
    ASSERT_TRUE(node.write());
    HeldLock lock(node.base() + LOCK_FILE_NAME);
    ASSERT_TRUE(lock.held());
    // Started in the background, because the test has to act while the program is still waiting;
    // node.run() returns after the program has ended.
    ServerProcess stat;
    const std::string output = node.dir().file("stat.out");
    ASSERT_TRUE(stat.start({MUDREY2_PATH, "stat"}, output, {{"ZARVO", node.dir().path()}}));
    // This text proves that the run has reached the lock. Were the configuration saved sooner, the
    // run could read the new one at its start and the test would show nothing.
    ASSERT_TRUE(waitForFileText(output, "Waiting for another copy", 10000));
    setFieldText(node.config().logFileName, node.dir().file("saved.log"));
    // Replacing the file in one step keeps the waiting program from ever reading a half-written
    // configuration. It must be done before the lock is let go, or the run could carry on with the
    // old one.
    ASSERT_TRUE(platform::writeFileAtomically(node.layout().configFile(), &node.config(), sizeof node.config(),
                                              platform::MODE_PRIVATE));
    lock.letGo();
    int exitCode = -1;
    ASSERT_TRUE(stat.waitForExit(20000, exitCode));
    EXPECT_EQ(exitCode, 0) << node.dir().read("stat.out");
    EXPECT_TRUE(includes(node.dir().read("saved.log"), "Zarvo/2 1.60 - STAT\n")) << node.dir().read("stat.out");
    // The usual log stays free of the run, so the log name read before the wait was not used.
    EXPECT_FALSE(includes(node.log(), "STAT"));
}

// The lock file goes with the run, however the run ends; none is left that
// names a process that is gone.
TEST(MudreyStartUp, TheLockFileGoesWhenTheRunEnds) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    // One run that succeeds and one that fails on its area: the second command line is well
    // formed, so the refusal comes from looking up the area and not from the usage check.
    const Case cases[] = {
        {{"stat"}, 0},
        {{"delete", "NO.SUCH.AREA"}, 4},
    };
    for (const Case& c : cases) {
        MaintNode node;
        ASSERT_TRUE(node.write());
        ProgramResult result = node.run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[0] << "\n" << result.output;
        EXPECT_FALSE(platform::fileExists(node.base() + LOCK_FILE_NAME)) << c.arguments[0];
    }
}

}  // namespace
