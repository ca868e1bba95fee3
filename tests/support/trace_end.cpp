#include "support/trace_end.h"

#include <algorithm>
#include <filesystem>

std::vector<std::string> unsyncedAtTheEnd(const std::vector<TracedCall>& calls, const std::string& root,
                                          const std::function<bool(const std::string&)>& watched) {
    // The end as a removal after the last call, whose own directory needs
    // no sync.
    const std::string end = (std::filesystem::path(root) / "(end of the run)").lexically_normal().string();
    // Calls on what watched leaves out change no directory that counts: a
    // run lock removed at the very end need not be on disk.
    std::vector<TracedCall> ended;
    for (const TracedCall& call : calls)
        if (std::all_of(call.names.begin(), call.names.end(), watched) &&
            std::all_of(call.handlePaths.begin(), call.handlePaths.end(), watched))
            ended.push_back(call);
    ended.push_back(TracedCall{"unlink", {}, {end}});
    std::vector<std::string> problems =
        unsyncedAtCommitPoints(ended, root, [&end](const std::string& path) { return path == end; }, watched);
    std::erase_if(problems, [&end](const std::string& line) {
        return line == "directory of " + end + " is not synced after it goes";
    });
    return problems;
}

bool holdsMail(const std::string& path) {
    return !path.ends_with(".log") && !path.ends_with("ZARVO.LOC") && !path.ends_with("ZARVO.CFG");
}
