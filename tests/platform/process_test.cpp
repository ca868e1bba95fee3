/*
 * Runs small shell scripts from a temporary directory to check how programs are started and found;
 * the fixture puts PATH back after each test, since changing it affects the whole process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { savedPath = platform::getEnvironment("PATH").value_or(""); }
    void TearDown() override { platform::setEnvironment("PATH", savedPath); }

    std::string makeScript(const std::string& name, const std::string& body) {
        dir.write(name, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(dir.file(name), std::filesystem::perms::owner_all);
        return dir.file(name);
    }

    TempDir dir;
    std::string savedPath;
};

TEST_F(ProgramTest, ReportsExitCodesSignalsAndStartFailures) {
    EXPECT_EQ(platform::runProgram({makeScript("three", "exit 3")}), 3);
    // The shell kills itself, $$ being its own process id, so signal 9 is reported as 137.
    EXPECT_EQ(platform::runProgram({makeScript("killed", "kill -9 $$")}), 128 + 9);
    EXPECT_EQ(platform::runProgram({dir.file("missing")}), -1);
    EXPECT_EQ(platform::lastErrno(), ENOENT);
}

TEST_F(ProgramTest, RunsInTheGivenDirectoryOnly) {
    std::string work = dir.makeDir("work");
    EXPECT_EQ(platform::runProgram({makeScript("here", "pwd > here.txt"), "ignored"}, work), 0);
    // The path from makeDir ends in a separator that pwd does not print.
    EXPECT_EQ(dir.read("work/here.txt"), work.substr(0, work.size() - 1) + "\n");
}

TEST_F(ProgramTest, FindsProgramsOnlyAlongAbsolutePathElements) {
    std::string script = makeScript("zarvo-probe", "exit 0");
    dir.write("not-executable", "data");
    std::string relative = std::filesystem::relative(dir.path()).string();
    // Puts a relative path, an empty element and a dot before the saved PATH; none of the three
    // may lead to the script.
    platform::setEnvironment("PATH", relative + "::.:" + savedPath);
    EXPECT_EQ(platform::findProgram("zarvo-probe"), "");
    platform::setEnvironment("PATH", relative + ":" + dir.path() + ":" + savedPath);
    EXPECT_EQ(platform::findProgram("zarvo-probe"), script);
    EXPECT_EQ(platform::findProgram(script), script);
    EXPECT_EQ(platform::findProgram(dir.file("not-executable")), "");
    // Directories carry execute bits too, so those alone do not make a program.
    EXPECT_EQ(platform::findProgram(dir.path()), "");
    EXPECT_EQ(platform::findProgram(""), "");
}

}  // namespace
