#include "platform/written_files.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

#include "platform/file.h"
#include "platform/last_error.h"

namespace platform {

namespace {

struct OpenFile {
    std::string path;
    bool dirty = false;
};

struct Bookkeeping {
    std::mutex guard;
    std::map<int, OpenFile> openFiles;  // by handle: the files open for writing
    std::set<std::string> closedFiles;  // written and closed since their last sync
    std::set<std::string> directories;  // changed since their last sync
    std::set<std::string> arrivals;     // of these, those a file was renamed into from another
    std::set<std::string> departures;   // the directories those files left
};

// Never destroyed: handles of objects with static storage are closed at
// exit, after the destruction of this file's own objects.
Bookkeeping& bookkeeping() {
    static Bookkeeping* const state = new Bookkeeping;
    return *state;
}

std::string parentOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Syncs a file, or a directory, by its name; one that is gone needs nothing.
bool syncByName(const std::string& path, bool directory) {
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
    if (handle < 0) return errno == ENOENT || (setWriteFailure(path, errno), false);
    const bool ok = (directory ? ::fsync(handle) : ::fdatasync(handle)) == 0;
    const int reason = errno;
    ::close(handle);
    if (!ok) setWriteFailure(path, reason);
    return ok;
}

// A handle on something that cannot be synced (a pipe, a device) has
// nothing to put on disk.
bool syncOpenFile(int handle, const OpenFile& file) {
    if (::fdatasync(handle) == 0 || errno == EINVAL) return true;
    setWriteFailure(file.path, errno);
    return false;
}

bool syncEach(std::set<std::string>& paths, bool directory) {
    while (!paths.empty()) {
        if (!syncByName(*paths.begin(), directory)) return false;
        paths.erase(paths.begin());
    }
    return true;
}

// The directories files were renamed into from others, before the
// directories they left.
bool syncArrivals(Bookkeeping& w) {
    if (!syncEach(w.arrivals, true)) return false;
    w.departures.clear();
    return true;
}

}  // namespace

bool syncWrittenFiles() {
    Bookkeeping& w = bookkeeping();
    std::lock_guard lock(w.guard);
    for (auto& [handle, file] : w.openFiles) {
        if (!file.dirty) continue;
        if (!syncOpenFile(handle, file)) return false;
        file.dirty = false;
    }
    for (const std::string& directory : w.arrivals) w.directories.erase(directory);
    return syncEach(w.closedFiles, false) && syncArrivals(w) && syncEach(w.directories, true);
}

bool syncDirectoryOf(const std::string& path) {
    const std::string directory = parentOf(path);
    Bookkeeping& w = bookkeeping();
    std::lock_guard lock(w.guard);
    // A file that left this directory for another is kept there first: the
    // sync of its departure alone would lose it to a power cut.
    if (w.departures.contains(directory)) {
        for (const std::string& arrival : w.arrivals) w.directories.erase(arrival);
        if (!syncArrivals(w)) return false;
    }
    if (!syncByName(directory, true)) return false;
    w.directories.erase(directory);
    w.arrivals.erase(directory);
    return true;
}

void forgetWrittenFiles() {
    Bookkeeping& w = bookkeeping();
    std::lock_guard lock(w.guard);
    for (auto& entry : w.openFiles) entry.second.dirty = false;
    w.closedFiles.clear();
    w.directories.clear();
    w.arrivals.clear();
    w.departures.clear();
}

void noteWrittenElsewhere(const std::string& path) {
    Bookkeeping& w = bookkeeping();
    std::lock_guard lock(w.guard);
    w.closedFiles.insert(path);
    w.directories.insert(parentOf(path));
}

namespace written {

void opened(int handle, const std::string& path, bool creating) {
    Bookkeeping& w = bookkeeping();
    std::lock_guard lock(w.guard);
    if (const auto known = w.openFiles.find(handle); known != w.openFiles.end() && known->second.dirty)
        w.closedFiles.insert(known->second.path);
    w.openFiles[handle] = OpenFile{path, false};
    if (creating) w.directories.insert(parentOf(path));
}

void duplicated(int handle, int copy) {
    Bookkeeping& w = bookkeeping();
    std::lock_guard lock(w.guard);
    if (const auto known = w.openFiles.find(handle); known != w.openFiles.end())
        w.openFiles[copy] = OpenFile{known->second.path, false};
}

void wrote(int handle) {
    Bookkeeping& w = bookkeeping();
    std::lock_guard lock(w.guard);
    if (const auto known = w.openFiles.find(handle); known != w.openFiles.end()) known->second.dirty = true;
}

void synced(int handle) {
    Bookkeeping& w = bookkeeping();
    std::lock_guard lock(w.guard);
    if (const auto known = w.openFiles.find(handle); known != w.openFiles.end()) {
        known->second.dirty = false;
        w.closedFiles.erase(known->second.path);
    }
}

void closed(int handle) {
    Bookkeeping& w = bookkeeping();
    std::lock_guard lock(w.guard);
    const auto known = w.openFiles.find(handle);
    if (known == w.openFiles.end()) return;
    if (known->second.dirty) w.closedFiles.insert(known->second.path);
    w.openFiles.erase(known);
}

void entryMade(const std::string& path) {
    Bookkeeping& w = bookkeeping();
    std::lock_guard lock(w.guard);
    w.directories.insert(parentOf(path));
}

void removed(const std::string& path) {
    Bookkeeping& w = bookkeeping();
    std::lock_guard lock(w.guard);
    w.closedFiles.erase(path);
    w.directories.insert(parentOf(path));
}

void renamed(const std::string& oldPath, const std::string& newPath) {
    Bookkeeping& w = bookkeeping();
    std::lock_guard lock(w.guard);
    if (w.closedFiles.erase(oldPath) != 0) w.closedFiles.insert(newPath);
    for (auto& entry : w.openFiles)
        if (entry.second.path == oldPath) entry.second.path = newPath;
    const std::string from = parentOf(oldPath), to = parentOf(newPath);
    w.directories.insert(from);
    if (to == from) return;
    w.arrivals.insert(to);
    w.departures.insert(from);
}

}  // namespace written

}  // namespace platform
