/*
 * Runs a program under strace, turns the trace into a list of calls and checks the order in which
 * files and directories were written, changed, removed and synced. runTraced hands each trace line
 * to parseCall and keeps the calls that succeeded, in trace order; a call's position in that list
 * serves as its time. Some checks replay the list through a SyncLedger, which remembers when each
 * path was last written, changed and synced, while others keep a little state of their own. An
 * empty list of problems means the order held.
 */
#include "support/syscall_trace.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

// The sets hold the names as strace prints them. A call in none of them leaves no mark in the
// ledger, so a new way of writing or syncing must be added here to be seen.
const std::set<std::string> WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2", "ftruncate", "fallocate"};
const std::set<std::string> SYNCS = {"fsync", "fdatasync"};
const std::set<std::string> OPENS = {"open", "openat", "creat"};
const std::set<std::string> REMOVALS = {"unlink", "unlinkat", "rmdir"};
const std::set<std::string> MADE = {"mkdir", "mkdirat"};
const std::set<std::string> TWO_NAMES = {"rename", "renameat", "renameat2", "link", "linkat"};

// Paths are compared as plain strings throughout, so each spelling has to be brought to one form:
// "/w/in/../out/a" becomes "/w/out/a". This works on the text alone and follows no symbolic links.
std::string normal(std::string path) {
    const std::string deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return std::filesystem::path(path).lexically_normal().string();
}

std::string parentOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// "name(arguments) = result": the handles' paths that -y shows in <...>
// and the quoted names, each made absolute against the handle before it
// (AT_FDCWD<directory>) or the working directory. Calls that failed give
// nothing.
bool parseCall(std::string line, const std::string& workingDirectory, TracedCall& call) {
    // Each call begins with the number of its process.
    const std::size_t digits = line.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos || line[digits] != ' ') return false;
    const std::string process = line.substr(0, digits);
    line.erase(0, line.find_first_not_of(' ', digits));
    if (line.starts_with("<...")) return false;  // the end of a call another one interrupted
    // strace pads the arguments to a column before " = ".
    const std::size_t open = line.find('(');
    // The last " = " is taken, since a file name may contain one too.
    const std::size_t result = line.rfind(" = ");
    if (open == std::string::npos || result == std::string::npos || line.compare(result + 3, 2, "-1") == 0)
        return false;
    // The last character before the padding, normally the closing bracket. Quoted text after it
    // belongs to the result and is not a name.
    const std::size_t equals = line.find_last_not_of(' ', result);
    call = TracedCall{};
    call.name = line.substr(0, open);
    call.process = process;
    call.creates = line.find("O_CREAT") != std::string::npos;
    call.replaces = (call.name.starts_with("rename") && line.find("RENAME_NOREPLACE") == std::string::npos);
    std::string base = workingDirectory;
    // For renameat(AT_FDCWD</w>, "a", AT_FDCWD</w>, "out/b") = 0 this collects the names /w/a and
    // /w/out/b and no handle. For openat(AT_FDCWD</w>, "a", O_CREAT) = 3</w/a> it collects the
    // name /w/a and the handle /w/a, the returned handle coming last.
    for (std::size_t at = open + 1; at < line.size(); ++at) {
        if (line[at] == '<') {
            const std::size_t end = line.find('>', at);
            const std::string path = normal(line.substr(at + 1, end - at - 1));
            if (line.compare(at >= 8 ? at - 8 : 0, 8, "AT_FDCWD") == 0)
                base = path;
            else
                call.handlePaths.push_back(path);
            // Jumping to the closing bracket keeps quotes inside a path from being read as a name.
            at = end;
        } else if (line[at] == '"' && at < equals) {
            std::string name;
            // A backslash makes the next character part of the name, so an escaped quote does not
            // end it.
            for (++at; at < line.size() && line[at] != '"'; ++at) name += line[at] == '\\' ? line[++at] : line[at];
            call.names.push_back(normal(name.starts_with('/') ? name : base + "/" + name));
            // A directory handle applies only to the name right after it.
            base = workingDirectory;
        }
    }
    return true;
}

}  // namespace

bool canTraceSystemCalls() { return !findProgram("strace").empty(); }

ProgramResult runUnderStrace(const std::vector<std::string>& straceOptions, const std::vector<std::string>& argv,
                             const std::vector<std::pair<std::string, std::string>>& environment,
                             const std::string& workingDirectory) {
    // The path is empty when strace is not installed, so callers ask canTraceSystemCalls first.
    std::vector<std::string> command = {findProgram("strace")};
    command.insert(command.end(), straceOptions.begin(), straceOptions.end());
    command.insert(command.end(), argv.begin(), argv.end());
    std::vector<std::pair<std::string, std::string>> tracedEnvironment = environment;
    const std::optional<std::string> sanitizerOptions = platform::getEnvironment("ASAN_OPTIONS");
    // Options already set for this process are kept, with the new one last: "abort_on_error=1"
    // becomes "abort_on_error=1:detect_leaks=0".
    tracedEnvironment.emplace_back("ASAN_OPTIONS", sanitizerOptions.value_or("") + ":detect_leaks=0");
    return runCaptured(command, tracedEnvironment, workingDirectory);
}

TracedRun runTraced(const std::vector<std::string>& argv,
                    const std::vector<std::pair<std::string, std::string>>& environment,
                    const std::string& workingDirectory, const std::string& inject) {
    TempDir scratch;
    // The trace has a file of its own, so strace's lines stay out of the program's captured
    // output. With -s 0 strace leaves out the data written but still prints file names in full,
    // and -y adds the handle paths that parseCall reads.
    const std::string traceFile = scratch.file("trace");
    // -f: the calls of the programs it starts (an archiver) too.
    std::vector<std::string> options = {"-f", "-y", "-qq", "-s", "0", "-o", traceFile, "-e", "trace=%file,%desc"};
    if (!inject.empty()) options.insert(options.end(), {"-e", "inject=" + inject});
    TracedRun run;
    run.result = runUnderStrace(options, argv, environment, workingDirectory);
    std::ifstream in(traceFile);
    for (std::string line; std::getline(in, line);)
        if (TracedCall call; parseCall(line, workingDirectory, call)) {
            // The first call recorded sets the process that the others are compared with, so it
            // must be added before the next line is judged.
            call.byStartedProgram = !run.calls.empty() && call.process != run.calls.front().process;
            run.calls.push_back(std::move(call));
        }
    return run;
}

namespace {

// What the trace has done to each file and directory so far: the last write
// of each file, the last change of each directory's entries, the last sync
// of each, and the last removal of each name.
class SyncLedger {
public:
    // Only the files under root that watched picks count (under the names
    // they end with), and only their entries change their directories.
    SyncLedger(const std::string& root, const std::function<bool(const std::string&)>& watched)
        : top_(normal(root)), watched_(watched) {
        while (top_.size() > 1 && top_.back() == '/') top_.pop_back();
    }

    // Takes in one call, with at as its position in the trace. Callers apply the calls in
    // ascending order, so a later event simply overwrites an earlier one.
    void apply(const TracedCall& call, std::size_t at) {
        if (WRITES.contains(call.name) && !call.handlePaths.empty()) lastWrite_[call.handlePaths[0]] = at;
        if (SYNCS.contains(call.name) && !call.handlePaths.empty()) lastSync_[call.handlePaths[0]] = at;
        // An open that may create counts as a change of the directory, even if the file was there
        // already, because the trace does not tell the two apart. The last handle is the one the
        // call returned.
        if (OPENS.contains(call.name) && call.creates && !call.handlePaths.empty())
            changed(call.handlePaths.back(), at);
        if (MADE.contains(call.name) && !call.names.empty()) changed(call.names[0], at);
        if (REMOVALS.contains(call.name) && !call.names.empty()) {
            // Each removal is noted by name, so that unsynced can pass over files that are gone;
            // only one that counts also marks its directory.
            removedAt_[call.names[0]] = at;
            if (counts(call.names[0])) lastRemoval_[parentOf(call.names[0])] = at;
        }
        if (TWO_NAMES.contains(call.name) && call.names.size() == 2) {
            changed(call.names[0], at);
            changed(call.names[1], at);
            // The file's history follows it to its new name. With a write to a.tmp at 3, a sync at
            // 4 and a rename to a at 5, the file a has its write at 3 covered by the sync at 4,
            // and only the directory change at 5 is still open.
            for (auto* times : {&lastWrite_, &lastSync_})
                if (const auto old = times->find(call.names[0]); old != times->end()) {
                    (*times)[call.names[1]] = old->second;
                    times->erase(old);
                }
        }
    }

    // One line for each file written, and each directory changed, since
    // its last sync, but the file aside; when is when it is asked. A
    // removal lost to a power cut brings a file back, which the runs' own
    // records tell apart: removals count only when removalsToo.
    std::vector<std::string> unsynced(const std::string& aside, bool directoriesToo, bool removalsToo,
                                      const std::string& when) const {
        std::vector<std::string> problems;
        const auto check = [&](const std::map<std::string, std::size_t>& changes, const std::string& what) {
            for (const auto& [path, change] : changes) {
                if (path == aside || !counts(path)) continue;
                // What was removed after its last change has nothing left to sync. If it was made
                // again later, the change is the newer of the two and is checked.
                if (const auto removed = removedAt_.find(path); removed != removedAt_.end() && removed->second > change)
                    continue;
                if (const auto sync = lastSync_.find(path); sync == lastSync_.end() || sync->second < change)
                    problems.push_back(what + " " + path + " is not synced " + when);
            }
        };
        check(lastWrite_, "file");
        std::map<std::string, std::size_t> changes = directoriesToo ? lastChange_ : decltype(lastChange_){};
        // Removals are merged into a copy of the changes, the later time winning, so that a
        // directory is reported once at most. A directory seen here for the first time starts at
        // 0.
        if (removalsToo)
            for (const auto& [directory, removal] : lastRemoval_) changes[directory] = std::max(changes[directory], removal);
        check(changes, "directory");
        return problems;
    }

    // One line for each directory with a removal not synced since; when
    // is when it is asked.
    std::vector<std::string> unsyncedRemovals(const std::string& when) const {
        std::vector<std::string> problems;
        for (const auto& [directory, removal] : lastRemoval_)
            if (!syncedSince(directory, removal)) problems.push_back("removal in " + directory + " is not synced " + when);
        return problems;
    }

    // Only a sync later than at counts. A path that was never synced gives false.
    bool syncedSince(const std::string& path, std::size_t at) const {
        const auto sync = lastSync_.find(path);
        return sync != lastSync_.end() && sync->second > at;
    }

private:
    bool counts(const std::string& path) const {
        // The added slash keeps a neighbour such as /w/box2 from counting as part of /w/box.
        return (path == top_ || path.starts_with(top_ + "/")) && watched_(path);
    }
    // The entry's own path decides whether it counts, but the time is kept for its parent, since
    // syncing the directory is what makes a new or renamed entry last.
    void changed(const std::string& path, std::size_t at) {
        if (counts(path)) lastChange_[parentOf(path)] = at;
    }

    std::string top_;
    std::function<bool(const std::string&)> watched_;
    // Positions in the trace by path: lastWrite_ and removedAt_ by the file's name, lastChange_
    // and lastRemoval_ by the directory, and lastSync_ by either.
    std::map<std::string, std::size_t> lastWrite_, lastChange_, lastRemoval_, lastSync_, removedAt_;
};

}  // namespace

std::optional<MailGiven> removalOf(const TracedCall& call, const std::function<bool(const std::string&)>& picks) {
    if (REMOVALS.contains(call.name) && !call.names.empty() && picks(call.names[0])) return MailGiven{call.names[0]};
    return std::nullopt;
}

std::optional<MailGiven> replacementOf(const TracedCall& call,
                                       const std::function<bool(const std::string&)>& picks) {
    // The second name is the one replaced. The false asks only for written files to be synced
    // first, not directories.
    if (call.replaces && call.names.size() == 2 && picks(call.names[1])) return MailGiven{call.names[1], false};
    return std::nullopt;
}

std::optional<MailGiven> writeTo(const TracedCall& call, const std::function<bool(const std::string&)>& picks) {
    if (WRITES.contains(call.name) && !call.handlePaths.empty() && picks(call.handlePaths[0]))
        return MailGiven{call.handlePaths[0]};
    return std::nullopt;
}

// Works in two passes: the replay checks what had to be on disk before each point, and the loop
// after it, with the ledger complete, checks that the point itself was synced later.
std::vector<std::string> unsyncedWhereMailGoes(const std::vector<TracedCall>& calls, const std::string& root,
                                               const MailGoes& mailGoes,
                                               const std::function<bool(const std::string&)>& watched) {
    SyncLedger ledger(root, watched);
    std::vector<std::pair<std::size_t, std::string>> points;
    std::vector<std::string> problems;
    for (std::size_t at = 0; at < calls.size(); ++at) {
        if (const std::optional<MailGiven> mail = mailGoes(calls[at])) {
            // What goes may itself have been written before: a mark
            // written again.
            const std::string when = "before " + mail->path + " goes (" + calls[at].name + ")";
            // The ledger is asked before the call is applied, so the call's own change is not held
            // against it. Removals still open are left out here.
            for (std::string& problem : ledger.unsynced(mail->path, mail->directoriesToo, false, when))
                problems.push_back(std::move(problem));
            points.emplace_back(at, mail->path);
        }
        ledger.apply(calls[at], at);
    }
    // Each such change is put on disk itself.
    for (const auto& [point, mail] : points) {
        // A write is made lasting by syncing the file, a removal or rename by syncing the
        // directory. With /w/in/a removed at 7, a sync of /w/in at 9 satisfies this and one at 6
        // does not.
        const bool entryChanged = !WRITES.contains(calls[point].name);
        if (!ledger.syncedSince(entryChanged ? parentOf(mail) : mail, point))
            problems.push_back((entryChanged ? "directory of " : "file ") + mail + " is not synced after it goes (" +
                               calls[point].name + ")");
    }
    return problems;
}

std::vector<std::string> unsyncedAtCommitPoints(const std::vector<TracedCall>& calls, const std::string& root,
                                                const std::function<bool(const std::string&)>& isCommitPoint,
                                                const std::function<bool(const std::string&)>& watched) {
    return unsyncedWhereMailGoes(
        calls, root, [&](const TracedCall& call) { return removalOf(call, isCommitPoint); }, watched);
}

std::vector<std::string> unsyncedAtTheEnd(const std::vector<TracedCall>& calls, const std::string& root,
                                          const std::function<bool(const std::string&)>& watched) {
    SyncLedger ledger(root, watched);
    for (std::size_t at = 0; at < calls.size(); ++at) ledger.apply(calls[at], at);
    // No file is set aside, as an empty path matches none in the trace, and both directory changes
    // and removals must be synced by now.
    return ledger.unsynced({}, true, true, "when the run ends");
}

std::vector<std::string> removalsUnsyncedAtRecords(const std::vector<TracedCall>& calls, const std::string& root,
                                                   const std::function<bool(const std::string&)>& isRecord,
                                                   const std::function<bool(const std::string&)>& watched) {
    SyncLedger ledger(root, watched);
    std::vector<std::string> problems;
    for (std::size_t at = 0; at < calls.size(); ++at) {
        // Asked before the replacement is applied, so only removals made earlier in the trace are
        // held against the record.
        if (const std::optional<MailGiven> record = replacementOf(calls[at], isRecord))
            for (std::string& problem : ledger.unsyncedRemovals("before " + record->path + " is replaced"))
                problems.push_back(std::move(problem));
        ledger.apply(calls[at], at);
    }
    return problems;
}

std::vector<std::string> departuresSyncedBeforeArrivals(const std::vector<TracedCall>& calls, const std::string& root,
                                                        const std::function<bool(const std::string&)>& watched) {
    // The slash is added and doubled ones collapse, so "/w" and "/w/" both give "/w/", and /w2
    // does not match the prefix.
    const std::string top = normal(root + "/");
    // By the directory a file left: the files that went into another
    // directory not synced since.
    std::map<std::string, std::vector<std::string>> departed;
    std::vector<std::string> problems;
    for (const TracedCall& call : calls) {
        // Only moves between directories matter, since within one directory a single sync covers
        // both names. The root and watched are tested on the new name, and moves made by started
        // programs are left out.
        if (call.name.starts_with("rename") && call.names.size() == 2 && !call.byStartedProgram &&
            call.names[1].starts_with(top) && watched(call.names[1]) &&
            parentOf(call.names[0]) != parentOf(call.names[1]))
            departed[parentOf(call.names[0])].push_back(call.names[1]);
        if (!SYNCS.contains(call.name) || call.handlePaths.empty()) continue;
        const std::string& synced = call.handlePaths[0];
        // Arrivals are cleared before departures are judged: files that went into the synced
        // directory are now kept there. After a move from /w/in to /w/out, syncing /w/out first
        // empties the list, while syncing /w/in first reports the file.
        for (auto& [directory, files] : departed)
            std::erase_if(files, [&](const std::string& file) { return parentOf(file) == synced; });
        for (const std::string& file : departed[synced])
            problems.push_back("directory " + synced + " is synced before " + file + " that left it is kept where it went");
        // Forgotten once reported, so a second sync of the same directory does not repeat the
        // line.
        departed.erase(synced);
    }
    return problems;
}

// Follows one commit point at a time through the trace: removing it opens the commit, syncing its
// directory puts that on disk, and only then may inputs go.
std::vector<std::string> inputsGoneBeforeTheirCommit(const std::vector<TracedCall>& calls,
                                                     const std::function<bool(const std::string&)>& isCommitPoint,
                                                     const std::function<bool(const std::string&)>& isInput) {
    std::string commitPoint;  // removed since its file was last made
    bool synced = false;
    std::vector<std::string> problems;
    for (const TracedCall& call : calls) {
        if (OPENS.contains(call.name) && call.creates && !call.handlePaths.empty() &&
            isCommitPoint(call.handlePaths.back()))
            commitPoint.clear();
        if (SYNCS.contains(call.name) && !call.handlePaths.empty() && !commitPoint.empty() &&
            call.handlePaths[0] == parentOf(commitPoint))
            synced = true;
        if (!REMOVALS.contains(call.name) || call.names.empty()) continue;
        if (isCommitPoint(call.names[0])) {
            commitPoint = call.names[0];
            // An earlier sync cannot cover this removal, so the directory must be synced again.
            synced = false;
        } else if (isInput(call.names[0]) && (commitPoint.empty() || !synced)) {
            // Reached when no commit point has been removed since its file was made, or when its
            // directory is not yet synced. Each such input gives its own line.
            problems.push_back(call.names[0] + " goes before its commit point is on disk");
        }
    }
    return problems;
}
