// The demo helpers, run as a SysOp runs them: they make a node or a packet
// only where they are asked to and never over one that is there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/names.h"
#include "support/run_program.h"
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

}  // namespace
