// A built program run under strace, and the rule every commit of it must
// keep on the trace: before its input is deleted, every file written is
// synced after its last write, and every directory in which an entry was
// made, renamed or removed is synced after that change.
#pragma once

#include <functional>
#include <optional>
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
    bool creates = false;   // an open that may make the file
    bool replaces = false;  // a rename that replaces a file of the new name
    std::string process;            // the number of the process that made it
    bool byStartedProgram = false;  // made by a program the run started (an archiver)
};

struct TracedRun {
    ProgramResult result;
    std::vector<TracedCall> calls;
};

// Whether strace can be run here.
bool canTraceSystemCalls();
// Runs argv under strace with its options (faults to inject, calls to
// follow) and the environment given, in workingDirectory (the current one
// when empty). A sanitized build's leak checker is off: it cannot run under
// a tracer and would end the program with an error of its own.
ProgramResult runUnderStrace(const std::vector<std::string>& straceOptions, const std::vector<std::string>& argv,
                             const std::vector<std::pair<std::string, std::string>>& environment,
                             const std::string& workingDirectory = {});
// Runs argv in workingDirectory under strace, recording the calls that
// write, sync, make, rename and remove files; inject is a fault strace puts
// in (its -e inject= text, "fsync:error=EIO:when=3+"), none when empty.
TracedRun runTraced(const std::vector<std::string>& argv,
                    const std::vector<std::pair<std::string, std::string>>& environment,
                    const std::string& workingDirectory, const std::string& inject = {});

// Mail a call gives up, and what must be on disk before it: every file
// written and every directory changed, or, for a file that replaces mail
// under its name (the new file of a swap), every file written.
struct MailGiven {
    std::string path;
    bool directoriesToo = true;
};
// Whether a call gives up mail: a removal, a rename over it, a write that
// marks it. None when it gives up none.
using MailGoes = std::function<std::optional<MailGiven>(const TracedCall&)>;
// The removal of a file that picks picks.
std::optional<MailGiven> removalOf(const TracedCall& call, const std::function<bool(const std::string&)>& picks);
// A rename that replaces a file that picks picks.
std::optional<MailGiven> replacementOf(const TracedCall& call,
                                       const std::function<bool(const std::string&)>& picks);
// A write to (or a truncation of) a file that picks picks.
std::optional<MailGiven> writeTo(const TracedCall& call, const std::function<bool(const std::string&)>& picks);

// Where the trace breaks the rule at each call that gives up mail, for the
// files and directories under root that watched picks (the file given up
// aside): one line for each file or directory not synced before it, and
// for each such change not synced itself after it.
std::vector<std::string> unsyncedWhereMailGoes(const std::vector<TracedCall>& calls, const std::string& root,
                                               const MailGoes& mailGoes,
                                               const std::function<bool(const std::string&)>& watched);
// The same at each removal that isCommitPoint picks (by its absolute path).
std::vector<std::string> unsyncedAtCommitPoints(const std::vector<TracedCall>& calls, const std::string& root,
                                                const std::function<bool(const std::string&)>& isCommitPoint,
                                                const std::function<bool(const std::string&)>& watched);
// What the run left unsynced when it ended, of the files and directories
// under root that watched picks: one line for each.
std::vector<std::string> unsyncedAtTheEnd(const std::vector<TracedCall>& calls, const std::string& root,
                                          const std::function<bool(const std::string&)>& watched);

// Where a record of a commit (a rename over a file that isRecord picks)
// takes the place of the one before while a removal, made before it, of a
// file under root that watched picks is not on disk: one line for each. A
// commit point that a power cut took back would be judged by a record that
// no longer names its unit.
std::vector<std::string> removalsUnsyncedAtRecords(const std::vector<TracedCall>& calls, const std::string& root,
                                                   const std::function<bool(const std::string&)>& isRecord,
                                                   const std::function<bool(const std::string&)>& watched);

// Where a directory that a file (under root, that watched picks) was renamed
// out of, into another directory, is synced before the one it went into: a
// power cut then would keep the file in neither. One line for each.
std::vector<std::string> departuresSyncedBeforeArrivals(const std::vector<TracedCall>& calls, const std::string& root,
                                                        const std::function<bool(const std::string&)>& watched);

// Where an input (a removal that isInput picks) goes before a commit point
// (a removal that isCommitPoint picks) made since that file was last made
// is synced: one line for each.
std::vector<std::string> inputsGoneBeforeTheirCommit(const std::vector<TracedCall>& calls,
                                                     const std::function<bool(const std::string&)>& isCommitPoint,
                                                     const std::function<bool(const std::string&)>& isInput);
