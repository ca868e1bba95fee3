#include "support/record_order.h"

#include <filesystem>
#include <map>

namespace {

std::string parentOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// The path a call gives a file a name under: the target of a rename or a
// link, the file an open may make.
std::string madePath(const TracedCall& call) {
    if (call.name.starts_with("rename") || call.name.starts_with("link"))
        return call.names.size() == 2 ? call.names[1] : std::string();
    if (call.creates && !call.handlePaths.empty()) return call.handlePaths.back();
    return {};
}

std::string describe(const TracedCall& call) {
    std::string text = call.name;
    for (const auto* paths : {&call.handlePaths, &call.names})
        for (const std::string& path : *paths) text += " " + path;
    return text;
}

}  // namespace

std::vector<std::string> stepsBeforeTheirRecordIsOnDisk(const std::vector<TracedCall>& calls,
                                                         const std::function<bool(const std::string&)>& isRecord,
                                                         const std::function<bool(const TracedCall&)>& isStep) {
    std::map<std::string, std::string> pending;  // records not on disk yet, by their directory
    std::vector<std::string> problems;
    for (const TracedCall& call : calls) {
        if (isStep(call))
            for (const auto& [directory, record] : pending)
                problems.push_back(describe(call) + " comes before " + record + " is on disk");
        if ((call.name == "fsync" || call.name == "fdatasync") && !call.handlePaths.empty())
            pending.erase(call.handlePaths[0]);
        if (const std::string made = madePath(call); !made.empty() && isRecord(made)) pending[parentOf(made)] = made;
    }
    return problems;
}
