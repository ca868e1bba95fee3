/*
 * Runs a program on fresh nodes, kills it at chosen changes and checks that a later run without a
 * kill ends with exit code 0. The kill point reaches the program through an environment variable.
 * changesOfWholeRun finds a total from which spreadKillPoints can pick points, and
 * expectEveryKillRecovers goes through them. The remaining functions gather packet files and their
 * messages in a form that can be compared.
 */
#include "support/kill_points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "platform/file.h"
#include "platform/names.h"
#include "support/packet_checker.h"

namespace {

ProgramResult runOnNode(const char* program, const std::string& directory, std::vector<std::string> arguments,
                        int killAtChange, std::vector<std::pair<std::string, std::string>> environment) {
    environment.emplace_back("ZARVO", directory);
    // With 0 or less the variable is not added, and the run is meant to reach its end.
    if (killAtChange > 0) environment.emplace_back("ZARVO_TEST_KILL_AT_CHANGE", std::to_string(killAtChange));
    arguments.insert(arguments.begin(), program);
    return runCaptured(arguments, environment);
}

}  // namespace

ProgramResult runZarvo2(const std::string& directory, std::vector<std::string> arguments, int killAtChange,
                        std::vector<std::pair<std::string, std::string>> environment) {
    return runOnNode(ZARVO2_PATH, directory, std::move(arguments), killAtChange, std::move(environment));
}

ProgramResult runMudrey2(const std::string& directory, std::vector<std::string> arguments, int killAtChange,
                         std::vector<std::pair<std::string, std::string>> environment) {
    return runOnNode(MUDREY2_PATH, directory, std::move(arguments), killAtChange, std::move(environment));
}

int changesOfWholeRun(const KilledRun& run, int high) {
    // An exit code of -1 is taken as a killed run. Each probe builds its own node, because an
    // earlier run would have changed the files.
    return lastChangeWhere(
        [&](int killAt) {
            TempDir dir;
            run.makeNode(dir);
            return run.run(dir, killAt).exitCode == -1;
        },
        1, high);
}

void expectEveryKillRecovers(const KilledRun& run, const std::vector<int>& killPoints, int total, SecondKill second,
                             std::mt19937& random,
                             const std::function<void(const TempDir& dir, std::size_t point, const std::string& where)>& check) {
    for (std::size_t point = 0; point < killPoints.size(); ++point) {
        const int killAt = killPoints[point];
        const std::string where = "killed at change " + std::to_string(killAt) + " of " + std::to_string(total);
        TempDir dir;
        run.makeNode(dir);
        run.run(dir, killAt);
        // Every second.every-th point, starting with the first, is killed again during the run
        // that follows: every = 3 picks points 0, 3 and 6. The second kill falls at change 1 to
        // second.below, so neither value may be 0.
        if (point % second.every == 0) run.run(dir, 1 + static_cast<int>(random() % second.below));
        const ProgramResult result = run.run(dir, 0);
        // A failed ASSERT leaves this function only; the calling test goes on unless it looks for
        // the failure.
        ASSERT_EQ(result.exitCode, 0) << where << result.output;
        check(dir, point, where);
        // HasFailure covers the whole test so far, so a failure from before this call also ends
        // the loop after one point.
        if (::testing::Test::HasFailure()) break;
    }
}

std::vector<int> spreadKillPoints(int total, int count, std::mt19937& random) {
    std::vector<int> points;
    // One random point is drawn from each equal slice of the first nine tenths, in ascending
    // order. For total 1000 and count 10 a slice is 90, and the last point is at most 1 + 810 + 89
    // = 900. The minimum of 1 keeps the remainder below from dividing by zero; count itself must
    // not be 0.
    const int slice = std::max(total * 9 / 10 / count, 1);
    for (int point = 0; point < count; ++point) points.push_back(1 + point * slice + static_cast<int>(random() % slice));
    return points;
}

std::vector<std::string> filesWithExtension(const std::string& directory, const std::string& extension) {
    std::vector<std::string> paths;
    if (!platform::isDirectory(directory)) return paths;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string ext = entry.path().extension().string();
        // Only the file's side is raised to capitals, so the extension asked for must be in
        // capitals and start with its dot.
        std::transform(ext.begin(), ext.end(), ext.begin(), ::toupper);
        if (ext == extension) paths.push_back(entry.path().string());
    }
    // A directory is listed in no set order; sorting makes the result repeatable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

void addPacketMessages(const std::vector<std::string>& paths, std::vector<std::string>& messages,
                       std::vector<std::string>& problems) {
    for (const std::string& path : paths) {
        std::string bytes;
        platform::readWholeFile(path, bytes);
        CheckedPacket packet = checkPacket(bytes);
        // A packet without its end mark is a problem even when error is empty. The messages that
        // were read from it are added all the same.
        if (!packet.error.empty() || !packet.terminated) problems.push_back(path + ": " + packet.error);
        // Joins node, subject and text into one string. A message that occurs twice gives two
        // entries, so duplicates stay visible.
        for (const CheckedPacketMessage& message : packet.messages)
            messages.push_back(std::to_string(packet.header.destinationNode) + "|" + message.subject + "|" +
                               message.text);
    }
}
