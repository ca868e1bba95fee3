// A built program run under strace, and the rule every commit of it must
// keep on the trace: before its input is deleted, every file written is
// synced after its last write, and every directory in which an entry was
// made, renamed or removed is synced after that change.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"

// One system call that succeeded: its name, the paths of its file-handle
// arguments (and of the handle it returned), and its string arguments made
// absolute against the directory the program ran in.
struct TracedCall {
    std::string name;
    std::vector<std::string> handlePaths;
    std::vector<std::string> names;
    bool creates = false;  // an open that may make the file
};

struct TracedRun {
    ProgramResult result;
    std::vector<TracedCall> calls;
};

// Whether strace can be run here.
bool canTraceSystemCalls();
// Runs argv in workingDirectory under strace, recording the calls that
// write, sync, make, rename and remove files; inject is a fault strace puts
// in (its -e inject= text, "fsync:error=EIO:when=3+"), none when empty.
TracedRun runTraced(const std::vector<std::string>& argv,
                    const std::vector<std::pair<std::string, std::string>>& environment,
                    const std::string& workingDirectory, const std::string& inject = {});

// Where the trace breaks the rule at each removal that isCommitPoint picks
// (by its absolute path), for the files and directories under root that
// watched picks; one line for each file or directory not synced in time.
std::vector<std::string> unsyncedAtCommitPoints(const std::vector<TracedCall>& calls, const std::string& root,
                                                const std::function<bool(const std::string&)>& isCommitPoint,
                                                const std::function<bool(const std::string&)>& watched);

// Where an input (a removal that isInput picks) goes before a commit point
// (a removal that isCommitPoint picks) made since that file was last made
// is synced: one line for each.
std::vector<std::string> inputsGoneBeforeTheirCommit(const std::vector<TracedCall>& calls,
                                                     const std::function<bool(const std::string&)>& isCommitPoint,
                                                     const std::function<bool(const std::string&)>& isInput);
