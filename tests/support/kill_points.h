// Crash tests run a built program killed before its Nth change of a file
// (ZARVO_TEST_KILL_AT_CHANGE, platform/faults.h), then again to the end, and
// compare what it leaves with a run never interrupted. These helpers find
// the points to kill at and read what the runs leave in common places.
#pragma once

#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

// The largest n in [low, high) for which holds(n), given that it holds for
// low and, once it fails, for no larger n: for instance the number of
// changes a whole run makes (holds: killed at n, the run was killed), or
// the last change before a commit point.
template <class Predicate>
int lastChangeWhere(Predicate holds, int low, int high) {
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        (holds(middle) ? low : high) = middle;
    }
    return low;
}

// ZARVO2 with these arguments on the node in `directory`, killed before its
// killAtChange-th change of a file; 0 runs it to the end. The environment
// adds to the node's.
ProgramResult runZarvo2(const std::string& directory, std::vector<std::string> arguments, int killAtChange = 0,
                        std::vector<std::pair<std::string, std::string>> environment = {});
// MUDREY2 the same way.
ProgramResult runMudrey2(const std::string& directory, std::vector<std::string> arguments, int killAtChange = 0,
                         std::vector<std::pair<std::string, std::string>> environment = {});

// A crash test's run on a node of its own.
struct KilledRun {
    // Lays out a fresh node in the directory.
    std::function<void(TempDir& dir)> makeNode;
    // Runs the program there, killed before change killAt; 0 runs it to the end.
    std::function<ProgramResult(const TempDir& dir, int killAt)> run;
};

// The changes of files a whole run makes, fewer than high: the last change
// killed at which the run is still killed.
int changesOfWholeRun(const KilledRun& run, int high);

// Every so many kill points are killed once more, in their recovery, at a
// change drawn below a limit.
struct SecondKill {
    int every;
    int below;
};

// For each kill point in turn, on a fresh node: the run killed there (and
// killed once more as `second` says), then run to the end, which must end
// with 0; `check` looks at what it left, told the point's index and a text
// that says where it was killed. Stops at the first failure.
void expectEveryKillRecovers(const KilledRun& run, const std::vector<int>& killPoints, int total, SecondKill second,
                             std::mt19937& random,
                             const std::function<void(const TempDir& dir, std::size_t point, const std::string& where)>& check);

// count points spread over a run of total changes, one drawn in each of
// count equal slices of its first nine tenths (the count of changes varies
// slightly from run to run: names are taken from the clock).
std::vector<int> spreadKillPoints(int total, int count, std::mt19937& random);

// The files of directory whose extension is the given one (".QQQ"), case
// ignored, sorted; none when there is no such directory.
std::vector<std::string> filesWithExtension(const std::string& directory, const std::string& extension);

// The destination node, subject and text of every message in the packets,
// as "node|subject|text"; a packet that is damaged or not terminated is a
// problem.
void addPacketMessages(const std::vector<std::string>& paths, std::vector<std::string>& messages,
                       std::vector<std::string>& problems);
