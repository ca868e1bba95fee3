// Crash tests run a built program killed before its Nth change of a file
// (ZARVO_TEST_KILL_AT_CHANGE, platform/faults.h), then again to the end, and
// compare what it leaves with a run never interrupted. These helpers find
// the points to kill at and read what the runs leave in common places.
#pragma once

#include <random>
#include <string>
#include <vector>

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
