// The demo helpers and the set-up script, run as a SysOp runs them: the demo
// tools make a node or a packet only where they are asked to and never over
// one that is there, and the install script installs for each command what
// that command needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/names.h"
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

}  // namespace
