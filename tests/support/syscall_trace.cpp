#include "support/syscall_trace.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

const std::set<std::string> WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2", "ftruncate", "fallocate"};
const std::set<std::string> SYNCS = {"fsync", "fdatasync"};
const std::set<std::string> OPENS = {"open", "openat", "creat"};
const std::set<std::string> REMOVALS = {"unlink", "unlinkat", "rmdir"};
const std::set<std::string> MADE = {"mkdir", "mkdirat"};
const std::set<std::string> TWO_NAMES = {"rename", "renameat", "renameat2", "link", "linkat"};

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
bool parseCall(const std::string& line, const std::string& workingDirectory, TracedCall& call) {
    // strace pads the arguments to a column before " = ".
    const std::size_t open = line.find('(');
    const std::size_t result = line.rfind(" = ");
    if (open == std::string::npos || result == std::string::npos || line.compare(result + 3, 2, "-1") == 0)
        return false;
    const std::size_t equals = line.find_last_not_of(' ', result);
    call = TracedCall{line.substr(0, open), {}, {}};
    call.creates = line.find("O_CREAT") != std::string::npos;
    std::string base = workingDirectory;
    for (std::size_t at = open + 1; at < line.size(); ++at) {
        if (line[at] == '<') {
            const std::size_t end = line.find('>', at);
            const std::string path = normal(line.substr(at + 1, end - at - 1));
            if (line.compare(at >= 8 ? at - 8 : 0, 8, "AT_FDCWD") == 0)
                base = path;
            else
                call.handlePaths.push_back(path);
            at = end;
        } else if (line[at] == '"' && at < equals) {
            std::string name;
            for (++at; at < line.size() && line[at] != '"'; ++at) name += line[at] == '\\' ? line[++at] : line[at];
            call.names.push_back(normal(name.starts_with('/') ? name : base + "/" + name));
            base = workingDirectory;
        }
    }
    return true;
}

}  // namespace

bool canTraceSystemCalls() { return !findProgram("strace").empty(); }

TracedRun runTraced(const std::vector<std::string>& argv,
                    const std::vector<std::pair<std::string, std::string>>& environment,
                    const std::string& workingDirectory, const std::string& inject) {
    TempDir scratch;
    const std::string traceFile = scratch.file("trace");
    std::vector<std::string> traced = {findProgram("strace"), "-y", "-qq", "-s", "0", "-o", traceFile,
                                       "-e", "trace=%file,%desc"};
    if (!inject.empty()) traced.insert(traced.end(), {"-e", "inject=" + inject});
    traced.insert(traced.end(), argv.begin(), argv.end());
    // The leak checker of a sanitized build cannot run under a tracer: it
    // would end the traced program with an error of its own.
    std::vector<std::pair<std::string, std::string>> tracedEnvironment = environment;
    const std::optional<std::string> sanitizerOptions = platform::getEnvironment("ASAN_OPTIONS");
    tracedEnvironment.emplace_back("ASAN_OPTIONS", sanitizerOptions.value_or("") + ":detect_leaks=0");
    TracedRun run;
    run.result = runCaptured(traced, tracedEnvironment, workingDirectory);
    std::ifstream in(traceFile);
    for (std::string line; std::getline(in, line);)
        if (TracedCall call; parseCall(line, workingDirectory, call)) run.calls.push_back(std::move(call));
    return run;
}

std::vector<std::string> unsyncedAtCommitPoints(const std::vector<TracedCall>& calls, const std::string& root,
                                                const std::function<bool(const std::string&)>& isCommitPoint,
                                                const std::function<bool(const std::string&)>& watched) {
    std::map<std::string, std::size_t> lastWrite, lastChange, lastSync, removedAt;
    std::string top = normal(root);
    while (top.size() > 1 && top.back() == '/') top.pop_back();
    const auto under = [&top](const std::string& path) { return path == top || path.starts_with(top + "/"); };
    std::vector<std::pair<std::size_t, std::string>> commitPoints;
    std::vector<std::string> problems;
    const auto checkAt = [&](std::size_t point, const std::string& input) {
        const auto check = [&](const std::map<std::string, std::size_t>& changes, const std::string& what) {
            for (const auto& [path, change] : changes) {
                if (!under(path) || !watched(path)) continue;
                if (removedAt.contains(path) && removedAt[path] > change) continue;
                if (!lastSync.contains(path) || lastSync[path] < change)
                    problems.push_back(what + " " + path + " is not synced before " + input + " goes");
            }
        };
        check(lastWrite, "file");
        check(lastChange, "directory");
        commitPoints.emplace_back(point, input);
    };
    const auto changed = [&](const std::string& path, std::size_t at) { lastChange[parentOf(path)] = at; };
    for (std::size_t at = 0; at < calls.size(); ++at) {
        const TracedCall& call = calls[at];
        if (WRITES.contains(call.name) && !call.handlePaths.empty()) lastWrite[call.handlePaths[0]] = at;
        if (SYNCS.contains(call.name) && !call.handlePaths.empty()) lastSync[call.handlePaths[0]] = at;
        if (OPENS.contains(call.name) && call.creates && !call.handlePaths.empty())
            changed(call.handlePaths.back(), at);
        if ((REMOVALS.contains(call.name) || MADE.contains(call.name)) && !call.names.empty()) {
            if (REMOVALS.contains(call.name) && isCommitPoint(call.names[0])) checkAt(at, call.names[0]);
            if (REMOVALS.contains(call.name)) removedAt[call.names[0]] = at;
            changed(call.names[0], at);
        }
        if (TWO_NAMES.contains(call.name) && call.names.size() == 2) {
            changed(call.names[0], at);
            changed(call.names[1], at);
            for (auto* times : {&lastWrite, &lastSync})
                if (const auto old = times->find(call.names[0]); old != times->end()) {
                    (*times)[call.names[1]] = old->second;
                    times->erase(old);
                }
        }
    }
    // Each commit point itself is put on disk.
    for (const auto& [point, input] : commitPoints)
        if (!lastSync.contains(parentOf(input)) || lastSync[parentOf(input)] < point)
            problems.push_back("directory of " + input + " is not synced after it goes");
    return problems;
}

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
            synced = false;
        } else if (isInput(call.names[0]) && (commitPoint.empty() || !synced)) {
            problems.push_back(call.names[0] + " goes before its commit point is on disk");
        }
    }
    return problems;
}
