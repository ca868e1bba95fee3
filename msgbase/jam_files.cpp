#include "msgbase/jam_files.h"

#include "platform/file.h"
#include "platform/names.h"
#include "shared/kludges.h"

namespace {

// Present only while a swap is under way; spelled exactly as here, so that
// its absence costs one look-up.
std::string swapMarker(const std::string& basePath) { return basePath + ".$sw"; }

std::string spelled(std::string_view extension, bool upper) {
    std::string result(extension);
    for (char& c : result) c = upper ? asciiUpper(c) : asciiLower(c);
    return result;
}

bool baseSpelledUpper(const std::string& basePath) {
    std::string header = platform::resolvePath(basePath + ".jhr");
    return header.ends_with("JHR");
}

// The header file goes last: a writer that opens the base meanwhile finds
// the old header file, whose lock the rebuilding program holds.
constexpr std::array<std::string_view, 4> RENAME_ORDER = {"jdt", "jdx", "jlr", "jhr"};

void removeFiles(const std::string& basePath, char first) {
    for (std::string_view extension : JAM_EXTENSIONS) {
        std::string path = jamFileName(basePath, jamSiblingExtension(extension, first));
        if (platform::fileExists(path)) platform::removeFile(path);
    }
}

// The rebuilt files over the old ones; once that is on disk the marker goes,
// then the backups of an earlier rebuild when asked (one that cannot be
// deleted stays, and the base is good all the same), and that too is put on
// disk.
bool renameRebuiltFiles(const std::string& basePath, bool dropBackups) {
    for (std::string_view extension : RENAME_ORDER) {
        std::string rebuilt = jamFileName(basePath, jamSiblingExtension(extension, '$'));
        if (!platform::fileExists(rebuilt)) continue;
        if (!platform::replaceFile(rebuilt, jamFileName(basePath, extension))) return false;
    }
    const std::string marker = swapMarker(basePath);
    if (!platform::syncDirectoryOf(marker) || !platform::removeFile(marker)) return false;
    if (dropBackups) removeFiles(basePath, '!');
    return platform::syncDirectoryOf(marker);
}

// The marker, on disk with the rebuilt files' names before the first old
// file is replaced: from then on a stop is finished at the next open.
bool makeMarker(const std::string& basePath) {
    const std::string marker = swapMarker(basePath);
    const int handle =
        platform::openFile(marker, platform::OPEN_WRITE | platform::OPEN_CREATE | platform::OPEN_TRUNCATE);
    return handle >= 0 && platform::closeFile(handle) == 0 && platform::syncDirectoryOf(marker);
}

// A swap that did not start: the marker goes, and only once that is on disk
// the rebuilt files (else a next open could put some of them in place).
void dropRebuiltFiles(const std::string& basePath) {
    const std::string marker = swapMarker(basePath);
    if (platform::fileExists(marker) && !(platform::removeFile(marker) && platform::syncDirectoryOf(marker))) return;
    removeFiles(basePath, '$');
}

bool keepOldFiles(const std::string& basePath) {
    removeFiles(basePath, '!');
    for (std::string_view extension : JAM_EXTENSIONS) {
        std::string old = jamFileName(basePath, extension);
        if (!platform::fileExists(old)) continue;
        if (!platform::linkFile(old, jamFileName(basePath, jamSiblingExtension(extension, '!')))) return false;
    }
    return true;
}

}  // namespace

std::string jamFileName(const std::string& basePath, std::string_view extension) {
    std::string path = platform::resolvePath(basePath + "." + spelled(extension, false));
    if (platform::fileExists(path)) return path;
    return basePath + "." + spelled(extension, baseSpelledUpper(basePath));
}

bool jamCreationStopped(const std::string& basePath) {
    platform::DirEntry entry;
    return platform::statEntry(jamFileName(basePath, "jhr"), entry) && entry.size == 0;
}

std::string jamSiblingExtension(std::string_view extension, char first) {
    std::string result(extension);
    result[0] = first;
    return result;
}

bool jamSwapInRebuiltFiles(const std::string& basePath, bool keepBackups) {
    if ((keepBackups && !keepOldFiles(basePath)) || !makeMarker(basePath)) {
        dropRebuiltFiles(basePath);
        return false;
    }
    // From here on the rebuilt files are the base: a failure is finished at
    // the next open.
    return renameRebuiltFiles(basePath, !keepBackups);
}

bool jamFinishInterruptedSwap(const std::string& basePath, JamLocking& state) {
    if (!platform::fileExists(swapMarker(basePath))) return true;
    int header = platform::openFile(jamFileName(basePath, "jhr"), platform::OPEN_READWRITE);
    if (header < 0) return renameRebuiltFiles(basePath, false);
    JamLockResult lock = jamAcquireLock(header, state);
    bool finished = false;
    if (lock == JamLockResult::Held || lock == JamLockResult::Unlocked)
        finished = !platform::fileExists(swapMarker(basePath)) || renameRebuiltFiles(basePath, false);
    platform::closeFile(header);  // lets go of the lock
    return finished;
}
