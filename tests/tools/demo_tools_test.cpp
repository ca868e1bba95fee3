// The demo helpers and the set-up script, run as a SysOp runs them: the demo
// tools make a node or a packet only where they are asked to and never over
// one that is there, the install script installs for each command what
// that command needs, the mailer's batch cycle runs the programs in the
// order the README gives, as the README shows it, and the README's examples
// of the maintenance program and its binkd configuration work as written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/names.h"
#include "support/binkd_mailer.h"
#include "support/run_program.h"
#include "support/stub_programs.h"
#include "support/temp_dir.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Tool {
    std::string name;
    std::string path;
};
const Tool DEMO_TOOLS[] = {{"make_demo_node", MAKE_DEMO_NODE_PATH}, {"make_demo_packets", MAKE_DEMO_PACKETS_PATH}};

TEST(DemoTools, OptionsAndWrongArgumentCountsShowTheUsageAndMakeNothing) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    const Case cases[] = {
        {{"--help"}, 0}, {{"-h"}, 0}, {{"--force"}, 2}, {{"-"}, 2}, {{}, 2}, {{"one", "two"}, 2},
    };
    for (const Tool& tool : DEMO_TOOLS) {
        for (const Case& c : cases) {
            TempDir dir;
            std::vector<std::string> argv = {tool.path};
            argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
            ProgramResult result = runCaptured(argv, {}, dir.path());
            const std::string what = tool.name + " " + testing::PrintToString(c.arguments);
            EXPECT_EQ(result.exitCode, c.exitCode) << what << "\n" << result.output;
            EXPECT_TRUE(contains(result.output, "usage: " + tool.name + " <")) << what << "\n" << result.output;
            EXPECT_EQ(platform::directoryNames(dir.path()), std::vector<std::string>{}) << what;
        }
    }
}

TEST(DemoTools, ANodeIsLaidOutOnlyWhereNoneIs) {
    TempDir dir;
    ProgramResult made = runCaptured({MAKE_DEMO_NODE_PATH, dir.path() + "node"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_TRUE(platform::fileExists(dir.file("node/ZARVO.CFG")));

    // Any file of a node, in any case, keeps the directory as it is.
    for (const char* name : {"ZARVO.CFG", "zarvo.nod", "Zarvo.Ar", "ZARVO.ARD"}) {
        TempDir other;
        other.write(name, "the SysOp's own");
        ProgramResult result = runCaptured({MAKE_DEMO_NODE_PATH, other.path()});
        EXPECT_EQ(result.exitCode, 1) << name << "\n" << result.output;
        EXPECT_TRUE(contains(result.output, "holds a node already")) << name << "\n" << result.output;
        EXPECT_EQ(platform::directoryNames(other.path()), std::vector<std::string>{name});
        EXPECT_EQ(other.read(name), "the SysOp's own") << name;
    }
}

TEST(DemoTools, ThePacketIsWrittenOnlyWhereNoneOfItsNameIs) {
    TempDir dir;
    ProgramResult made = runCaptured({MAKE_DEMO_PACKETS_PATH, dir.path()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_EQ(platform::directoryNames(dir.path()), std::vector<std::string>{"0000D3E0.PKT"});

    TempDir other;
    other.write("0000d3e0.pkt", "a packet from a real link");
    ProgramResult result = runCaptured({MAKE_DEMO_PACKETS_PATH, other.path()});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(platform::directoryNames(other.path()), std::vector<std::string>{"0000d3e0.pkt"});
    EXPECT_EQ(other.read("0000d3e0.pkt"), "a packet from a real link");
}

// The packages the install script asks apt-get for, on a machine that has
// none of them; the script runs with stand-ins for dpkg, apt-get and sudo.
class InstallScript : public ::testing::Test {
protected:
    void SetUp() override {
        stubs.make("dpkg", "exit 1");
        stubs.make("apt-get", "printf '%s\\n' \"$*\" >> '" + dir.file("apt-get") + "'");
        stubs.make("sudo", "exec \"$@\"");
    }
    ProgramResult install(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv = {std::string(SOURCE_DIR) + "/tools/install-deps.sh"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runCaptured(argv);
    }
    std::set<std::string> installed() const {
        std::set<std::string> packages;
        if (!platform::fileExists(dir.file("apt-get"))) return packages;
        std::istringstream calls(dir.read("apt-get"));
        for (std::string call; std::getline(calls, call);) {
            std::istringstream words(call);
            std::string word;
            words >> word;
            if (word != "install") continue;
            while (words >> word)
                if (word[0] != '-') packages.insert(word);
        }
        return packages;
    }

    TempDir dir;
    StubPrograms stubs{dir.path() + "bin"};
};

TEST_F(InstallScript, InstallsForEachCommandWhatItNeeds) {
    const std::vector<std::string> peers = {"crashmail", "jamnntpd", "binkd", "unzip",      "arj",
                                            "arc",       "lhasa",    "unrar-free", "p7zip-full"};
    const std::vector<std::string> testLibraries = {"googletest", "libgtest-dev", "libbenchmark-dev"};
    const std::vector<std::string> build = {"g++", "cmake", "ninja-build"};

    ProgramResult demo = install({"demo"});
    ASSERT_EQ(demo.exitCode, 0) << demo.output;
    std::set<std::string> wanted(build.begin(), build.end());
    wanted.insert("zip");  // makes the demo's bundle
    EXPECT_EQ(installed(), wanted);

    std::filesystem::remove(dir.file("apt-get"));
    ProgramResult test = install({"test"});
    ASSERT_EQ(test.exitCode, 0) << test.output;
    for (const std::vector<std::string>* list : {&build, &testLibraries, &peers})
        for (const std::string& package : *list) EXPECT_TRUE(installed().contains(package)) << package;
}

TEST_F(InstallScript, WithoutAKnownCommandShowsTheUsageAndInstallsNothing) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    const Case cases[] = {{{"--help"}, 0}, {{}, 2}, {{"all"}, 2}, {{"demo", "test"}, 2}};
    for (const Case& c : cases) {
        ProgramResult result = install(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_TRUE(contains(result.output, "usage: ")) << result.output;
        EXPECT_TRUE(installed().empty());
    }
}

std::string sourceFile(const std::string& name) {
    std::ifstream in(std::string(SOURCE_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// tools/zarvo-cycle.sh with stand-ins for ZARVO2 and MUDREY2 that note each
// call with the ZARVO it got and end with the exit code a case gives them;
// ZARVO names the node's directory, made for the run.
class CycleScript : public ::testing::Test {
protected:
    struct Run {
        int exitCode;
        std::vector<std::string> calls;
    };
    // failing: "ZARVO2 Scan" and the like, with the exit code of that call.
    Run runCycle(const std::vector<std::string>& arguments, const std::map<std::string, int>& failing) const {
        for (const char* program : {"ZARVO2", "MUDREY2"}) {
            std::string body = std::string("printf '%s\\n' \"$ZARVO ") + program + " $*\" >> '" + dir.file("calls") +
                               "'\ncase \"$*\" in\n";
            for (const auto& [call, code] : failing)
                if (call.starts_with(std::string(program) + " "))
                    body += "  '" + call.substr(std::string(program).size() + 1) + "') exit " + std::to_string(code) +
                            " ;;\n";
            stubs.make(program, body + "esac\nexit 0");
        }
        std::filesystem::remove(dir.file("calls"));
        std::vector<std::string> argv = {std::string(SOURCE_DIR) + "/tools/zarvo-cycle.sh"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const ProgramResult result = runCaptured(argv, {{"ZARVO", zarvo}});
        Run run{result.exitCode, {}};
        std::istringstream calls(platform::fileExists(dir.file("calls")) ? dir.read("calls") : "");
        for (std::string call; std::getline(calls, call);) run.calls.push_back(call);
        return run;
    }

    TempDir dir;
    StubPrograms stubs{dir.path() + "bin"};
    std::string zarvo = dir.makeDir("node");
};

TEST_F(CycleScript, RunsTheProgramsInOrderAndStopsAtAFailure) {
    const std::vector<std::string> cycle = {"ZARVO2 Toss", "ZARVO2 Scan", "ZARVO2 Pack"};
    const std::vector<std::string> nightly = {"MUDREY2 AddNew /A", "ZARVO2 Toss /B", "MUDREY2 Maint /D /N /P /B",
                                              "MUDREY2 Sort"};
    auto first = [](const std::vector<std::string>& calls, std::size_t count) {
        return std::vector<std::string>(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(count));
    };
    std::vector<std::string> whole = nightly;
    whole.insert(whole.end(), cycle.begin(), cycle.end());
    struct Case {
        std::vector<std::string> arguments;
        std::map<std::string, int> failing;
        int exitCode;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {{}, {}, 0, cycle},
        {{}, {{"ZARVO2 Toss", 50}}, 0, cycle},  // done; the working copy is merged next time
        {{}, {{"ZARVO2 Toss", 1}}, 1, first(cycle, 1)},
        {{}, {{"ZARVO2 Toss", 5}}, 5, first(cycle, 1)},
        {{}, {{"ZARVO2 Scan", 4}}, 4, first(cycle, 2)},
        {{}, {{"ZARVO2 Pack", 1}}, 1, cycle},
        {{"nightly"}, {}, 0, whole},
        {{"nightly"}, {{"MUDREY2 Maint /D /N /P /B", 1}}, 1, first(whole, 3)},
    };
    for (const Case& c : cases) {
        const Run run = runCycle(c.arguments, c.failing);
        const std::string what = testing::PrintToString(c.arguments) + " " + testing::PrintToString(c.failing);
        EXPECT_EQ(run.exitCode, c.exitCode) << what;
        std::vector<std::string> expected;
        for (const std::string& call : c.calls) expected.push_back(zarvo + " " + call);
        EXPECT_EQ(run.calls, expected) << what;
    }
}

// A node directory that is not there ends the cycle as a configuration error
// before any program runs.
TEST_F(CycleScript, WithoutTheNodeDirectoryNothingRuns) {
    zarvo = dir.path() + "gone/";
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"nightly"}}) {
        const Run run = runCycle(arguments, {});
        EXPECT_EQ(run.exitCode, 4) << testing::PrintToString(arguments);
        EXPECT_EQ(run.calls, std::vector<std::string>{}) << testing::PrintToString(arguments);
    }
}

// Toss takes the packets of the directory it starts in too, and deletes them:
// the cycle, started on the demo node from a directory where a packet is kept
// for a look, leaves that packet as it was.
TEST(CycleScriptOnANode, APacketWhereTheCycleStartsStaysThere) {
    TempDir dir;
    const std::string node = dir.path() + "node/";
    ASSERT_EQ(runCaptured({MAKE_DEMO_NODE_PATH, node}).exitCode, 0);
    const std::string kept = dir.makeDir("kept");
    ASSERT_EQ(runCaptured({MAKE_DEMO_PACKETS_PATH, kept}).exitCode, 0);
    const std::vector<std::string> packets = platform::directoryNames(kept);
    ASSERT_EQ(packets.size(), 1u);
    const std::string packet = dir.read("kept/" + packets[0]);
    const char* path = std::getenv("PATH");
    const std::string programs = std::filesystem::path(MUDREY2_PATH).parent_path().string();
    const ProgramResult result = runCaptured({std::string(SOURCE_DIR) + "/tools/zarvo-cycle.sh"},
                                             {{"ZARVO", node}, {"PATH", programs + ":" + (path ? path : "/bin")}}, kept);
    const std::string log = dir.read("node/zarvo.log");
    EXPECT_EQ(result.exitCode, 0) << result.output << log;
    EXPECT_TRUE(contains(log, " - PACK")) << log;  // the whole cycle ran
    EXPECT_EQ(platform::directoryNames(kept), packets) << log;
    EXPECT_EQ(dir.read("kept/" + packets[0]), packet);
}

// A SysOp copies the script from the README: it shows the file line by line.
TEST(CycleScriptInReadme, TheReadmeShowsTheScriptAsItIs) {
    const std::string script = sourceFile("tools/zarvo-cycle.sh");
    ASSERT_FALSE(script.empty());
    std::istringstream lines(script);
    std::string shown;
    for (std::string line; std::getline(lines, line);) shown += line.empty() ? "\n" : "    " + line + "\n";
    EXPECT_TRUE(contains(sourceFile("README.md"), shown)) << shown;
}

// The examples of the maintenance program's table in the README: the last
// cell of each row, without its backquotes.
std::vector<std::string> readmeMaintenanceExamples() {
    std::istringstream readme(sourceFile("README.md"));
    std::vector<std::string> examples;
    bool inTable = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("| command |") && line.ends_with("| example on the demo node |")) {
            inTable = true;
            continue;
        }
        if (!inTable) continue;
        if (!line.starts_with("|")) break;
        const std::size_t open = line.rfind("| `");
        if (open == std::string::npos || !line.ends_with("` |")) continue;  // the row under the heading
        examples.push_back(line.substr(open + 3, line.size() - open - 6));
    }
    return examples;
}

// The demo node of tools/demo.sh in dir/demo/node/ after its first toss;
// empty when a step failed, which is reported.
std::string tossedDemoNode(const TempDir& dir) {
    const std::string node = dir.makeDir("demo") + "node/";
    for (const std::vector<std::string>& step :
         {std::vector<std::string>{MAKE_DEMO_NODE_PATH, node}, {MAKE_DEMO_PACKETS_PATH, node + "inbound"},
          {ZARVO2_PATH, "Toss"}}) {
        const ProgramResult result = runCaptured(step, {{"ZARVO", node}}, dir.path());
        if (result.exitCode != 0) {
            ADD_FAILURE() << step[0] << " ended with exit code " << result.exitCode << "\n" << result.output;
            return {};
        }
    }
    return node;
}

// Each example, typed into a shell on the demo node after its first toss,
// runs its command: exit code 0 and no usage text, which a missing or
// swallowed argument (an unquoted "#dup") would show instead.
TEST(ReadmeExamples, EveryMaintenanceCommandRunsAsWrittenOnTheDemoNode) {
    TempDir dir;
    const std::string node = tossedDemoNode(dir);
    ASSERT_FALSE(node.empty());
    const char* path = std::getenv("PATH");
    const std::vector<std::pair<std::string, std::string>> shell = {
        {"ZARVO", node},
        {"PATH", std::filesystem::path(MUDREY2_PATH).parent_path().string() + ":" + (path ? path : "/usr/bin:/bin")}};

    std::set<std::string> commands;
    for (const std::string& example : readmeMaintenanceExamples()) {
        std::istringstream words(example);
        std::string program, command;
        words >> program >> command;
        EXPECT_EQ(program, "MUDREY2") << example;
        commands.insert(command);
        const ProgramResult result = runCaptured({"/bin/sh", "-c", example}, shell, dir.path());
        EXPECT_EQ(result.exitCode, 0) << example << "\n" << result.output;
        EXPECT_FALSE(contains(result.output, "Usage:")) << example << "\n" << result.output;
    }
    EXPECT_EQ(commands, (std::set<std::string>{"Maint", "Delete", "Undelete", "Move", "Sort", "Stat", "Post", "Export",
                                               "MsgM", "Notify", "AddNew", "About"}));
}

// Every file under the directory, by its path below it.
std::set<std::string> filesUnder(const std::string& directory) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(directory).string());
    return files;
}

// The backups the README says Maint /B keeps: the `*.X` names of its
// sentence on the switch.
std::vector<std::string> readmeMaintBackups() {
    const std::string readme = sourceFile("README.md");
    const std::size_t start = readme.find("`/B` keeps the old files");
    const std::string sentence = readme.substr(start, readme.find(". ", start) - start);
    std::vector<std::string> names;
    for (std::size_t at = sentence.find("`*."); at != std::string::npos; at = sentence.find("`*.", at + 1))
        names.push_back(sentence.substr(at + 1, sentence.find('`', at + 1) - at - 1));
    return names;
}

// The nightly line of the README's table on the demo node, which has a
// Hudson and a JAM area: the files it leaves beside the bases are the
// backups the README names, and it leaves each of them.
TEST(ReadmeExamples, MaintKeepsTheBackupsTheReadmeNames) {
    TempDir dir;
    const std::string node = tossedDemoNode(dir);
    ASSERT_FALSE(node.empty());
    const std::set<std::string> before = filesUnder(node);
    const ProgramResult maintained = runCaptured({MUDREY2_PATH, "Maint", "/D", "/N", "/P", "/B"}, {{"ZARVO", node}});
    ASSERT_EQ(maintained.exitCode, 0) << maintained.output;

    const std::vector<std::string> backups = readmeMaintBackups();
    ASSERT_FALSE(backups.empty());
    std::map<std::string, int> kept;
    for (const std::string& file : filesUnder(node)) {
        if (before.contains(file)) continue;
        const std::string name = std::filesystem::path(file).filename().string();
        int matches = 0;
        for (const std::string& backup : backups)
            if (platform::wildcardMatch(backup, name)) ++kept[backup], ++matches;
        EXPECT_EQ(matches, 1) << file;
    }
    for (const std::string& backup : backups) EXPECT_GT(kept[backup], 0) << backup;
}

// The README's line that copies the area manager's sample texts, run from
// the top of the repository with its node directory put in a temporary one:
// it copies every file of samples/.
TEST(ReadmeExamples, TheSampleTextsAreCopiedAsWritten) {
    const std::string readme = sourceFile("README.md");
    const std::size_t start = readme.find("\n    cp samples/");
    ASSERT_NE(start, std::string::npos);
    std::string line = readme.substr(start + 5, readme.find('\n', start + 1) - start - 5);
    TempDir dir;
    line.replace(line.find("~/fido/"), std::string("~/fido/").size(), dir.path());
    const ProgramResult copied = runCaptured({"/bin/sh", "-c", line}, {}, SOURCE_DIR);
    ASSERT_EQ(copied.exitCode, 0) << line << "\n" << copied.output;
    EXPECT_EQ(filesUnder(dir.path()), filesUnder(std::string(SOURCE_DIR) + "/samples")) << line;
}

// The README's binkd configuration, its node directory put in a temporary
// one, as binkd reads it.
TEST(ReadmeExamples, BinkdTakesTheConfigurationAsWritten) {
    const std::string binkd = BinkdMailer::program();
    if (binkd.empty()) GTEST_SKIP() << "binkd is not installed";
    TempDir dir;
    for (const char* directory : {"outbound", "inbound", "insecure"}) dir.makeDir(directory);
    std::istringstream readme(sourceFile("README.md"));
    std::string configuration;
    bool inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("    sysname ")) inBlock = true;
        if (!inBlock) continue;
        if (!line.starts_with("    ")) break;
        for (std::size_t at; (at = line.find("/home/sysop/fido/")) != std::string::npos;)
            line.replace(at, std::string("/home/sysop/fido/").size(), dir.path());
        configuration += line.substr(4) + "\n";
    }
    ASSERT_TRUE(contains(configuration, "\nexec \"")) << configuration;
    dir.write("binkd.cfg", configuration);
    const ProgramResult checked = runCaptured({binkd, "-d", dir.file("binkd.cfg")});
    EXPECT_EQ(checked.exitCode, 0) << configuration << checked.output;
}

}  // namespace
