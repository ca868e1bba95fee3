// KELPIN2 run in tmux over a temporary configuration directory, as a SysOp
// runs it from a shell: keys sent, the screen read, the exit code kept in a
// file, and the records it leaves read back. For the setup tests, which
// know where KELPIN2 is built (KELPIN2_PATH).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "shared/config_record.h"
#include "shared/config_tables.h"
#include "support/kelpin_exit.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

// A new configuration as KELPIN2 keeps it: with the settings it brings into
// their ranges on loading.
inline ConfigRecord kelpinNewConfig() {
    ConfigRecord record{};
    initNewConfigRecord(record);
    record.maxExports = std::max<std::uint16_t>(record.maxExports, 64);
    record.maxMessageSizeKb = std::max<std::uint16_t>(record.maxMessageSizeKb, 45);
    return record;
}

// The record's bytes as ZARVO.CFG holds them.
inline std::string configBytes(const ConfigRecord& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// How a test starts KELPIN2.
struct KelpinTmuxStart {
    std::string exitCodeFile = "exit-code";  // in the test's directory
    int columns = 80, rows = 25;
    std::string after{};  // shell words run after the program, such as "echo done"
    // The test seams of platform/faults.h to arm.
    std::vector<std::pair<std::string, std::string>> faults{};
    // Options of strace, which then runs the program and puts in the faults
    // they name ("-e inject=rename:error=EIO:when=3"); none when empty.
    std::string strace{};
};

class KelpinTmuxRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    }

    // KELPIN2 started in the test's directory, which is its configuration
    // directory too.
    std::unique_ptr<TmuxSession> run(const KelpinTmuxStart& how = KelpinTmuxStart{}) const {
        const std::string traced = how.strace.empty() ? "" : "strace -f -qq -o /dev/null " + how.strace + " ";
        std::string command = "cd '" + dir.path() + "' && " + traced + std::string(KELPIN2_PATH) + "; echo $? >'" +
                              dir.file(how.exitCodeFile) + "'";
        if (!how.after.empty()) command += "; " + how.after;
        std::vector<std::pair<std::string, std::string>> environment{
            {"ZARVO", dir.path()}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
        environment.insert(environment.end(), how.faults.begin(), how.faults.end());
        // The leak checker of a sanitized build cannot run under a tracer.
        if (!how.strace.empty())
            environment.emplace_back("ASAN_OPTIONS", platform::getEnvironment("ASAN_OPTIONS").value_or("") + ":detect_leaks=0");
        return std::make_unique<TmuxSession>(command, environment, how.columns, how.rows);
    }
    // The exit code of the ended program; empty when it did not end.
    std::string exitCode(const std::string& exitCodeFile = "exit-code") const {
        return exitCodeWritten(dir.file(exitCodeFile));
    }

    void storeConfig(const ConfigRecord& record) const { dir.write("ZARVO.CFG", configBytes(record)); }
    ConfigRecord storedConfig() const {
        ConfigRecord record{};
        const std::string bytes = dir.read("ZARVO.CFG");
        std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
        return record;
    }

    TempDir dir;
};
