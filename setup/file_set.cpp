#include "setup/file_set.h"

#include <algorithm>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/record_file.h"
#include "setup/ui/dialogs.h"

namespace {

constexpr const char* NEW_SUFFIX = ".$$$";
constexpr const char* OLD_SUFFIX = ".$BK";
constexpr const char* SET_LIST_NAME = "ZARVO.$SV";
// Before each path ZARVO.$SV lists: whether the set found a file there.
constexpr char HAD_OLD = '+';
constexpr char HAD_NONE = '-';

std::string setListPath() { return platform::resolveName(configDirectory, SET_LIST_NAME); }

std::string linkedConfigPath(std::string_view name) {
    return platform::linkedPath(platform::resolveName(configDirectory, name));
}

bool writeSynced(const std::string& path, const std::string& bytes, unsigned mode) {
    const int handle =
        platform::openFile(path, platform::OPEN_WRITE | platform::OPEN_CREATE | platform::OPEN_TRUNCATE, mode);
    if (handle < 0) return false;
    bool ok = platform::writeFile(handle, bytes.data(), bytes.size()) >= 0 && platform::syncFile(handle);
    ok = platform::closeFile(handle) == 0 && ok;
    return ok;
}

// The file at path as it was before the set: its second name back over
// it, or, where it had none, no file. The second name goes too when the
// rename left it (both names of one file).
bool restoreOld(const std::string& path, bool hadOld) {
    const std::string old = path + OLD_SUFFIX;
    if (!hadOld) return !platform::fileExists(path) || platform::removeFile(path);
    if (!platform::fileExists(old)) return true;  // put back already
    return platform::replaceFile(old, path) && (!platform::fileExists(old) || platform::removeFile(old)) &&
           platform::syncDirectoryOf(path);
}

bool removeSecondName(const std::string& path) {
    const std::string old = path + OLD_SUFFIX;
    return !platform::fileExists(old) || platform::removeFile(old);
}

// The file at path under its second name too: a link, or, on a file
// system without links, a copy.
bool keepSecondName(const std::string& path, unsigned mode) {
    const std::string old = path + OLD_SUFFIX;
    if (!removeSecondName(path)) return false;
    if (platform::linkFile(path, old)) return true;
    std::string bytes;
    return platform::readWholeFile(path, bytes) && writeSynced(old, bytes, mode);
}

// The set ZARVO.$SV lists is put back, the last file first, and the list
// removed; true when there was none.
bool undoListedSet() {
    std::string list;
    if (!platform::fileExists(setListPath())) return true;
    if (!platform::readWholeFile(setListPath(), list)) return false;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = std::min(list.find('\n', start), list.size());
        if (end > start + 1) lines.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (!restoreOld(line->substr(1), line->front() == HAD_OLD) || !platform::syncDirectoryOf(line->substr(1)))
            return false;
    return platform::removeFile(setListPath()) && platform::syncDirectoryOf(setListPath());
}

}  // namespace

FileSet::~FileSet() { removeNewFiles(); }

void FileSet::removeNewFiles() const {
    for (const File& file : files_)
        if (platform::fileExists(file.path + NEW_SUFFIX)) platform::removeFile(file.path + NEW_SUFFIX);
}

bool FileSet::add(std::string_view name, const std::string& bytes, unsigned mode) {
    const std::string path = linkedConfigPath(name);
    if (!writeSynced(path + NEW_SUFFIX, bytes, mode)) {
        const std::string reason = platform::lastErrorText();
        // None is left while the box waits for a key: a hang-up there ends the run.
        platform::removeFile(path + NEW_SUFFIX);
        removeNewFiles();
        showMessage("Can't write to " + std::string(name) + ": " + reason);
        return false;
    }
    files_.push_back({path, std::string(name), mode});
    return true;
}

// Each file there gets its second name, and ZARVO.$SV lists the set, all
// on disk before the first rename; empty, or what could not be done.
std::string FileSet::keepOldFiles() {
    std::string list;
    for (File& file : files_) {
        file.hadOld = platform::fileExists(file.path);
        if ((file.hadOld && !keepSecondName(file.path, file.mode)) || !platform::syncDirectoryOf(file.path))
            return "Can't keep the old " + file.name + ": " + platform::lastErrorText();
        list += (file.hadOld ? HAD_OLD : HAD_NONE) + file.path + '\n';
    }
    if (platform::writeFileAtomically(setListPath(), list.data(), list.size())) return "";
    return std::string("Can't write to ") + SET_LIST_NAME + ": " + platform::lastErrorText();
}

std::size_t FileSet::putBack(std::size_t placed) {
    for (std::size_t i = placed; i-- > 0;)
        if (!restoreOld(files_[i].path, files_[i].hadOld)) return i + 1;
    return 0;
}

void FileSet::report(const std::string& failed, const std::string& reason, std::size_t newLeft) const {
    if (newLeft == 0) {
        showMessage("Can't write to " + failed + ": " + reason);
        return;
    }
    std::string names;
    for (std::size_t i = 0; i < newLeft; ++i) names += (i ? ", " : "") + files_[i].name;
    showMessageLines(" Not saved ", {"Can't write to " + failed + ": " + reason,
                                     "The old files could not be put back: the new settings are in " + names + ".",
                                     "The next start puts back the old ones."});
}

bool FileSet::replaceAll() {
    if (files_.empty()) return true;
    if (!undoListedSet()) {
        showMessage("Can't put back the files of an earlier save: " + platform::lastErrorText());
        return false;
    }
    if (const std::string failure = keepOldFiles(); !failure.empty()) {
        for (const File& file : files_) removeSecondName(file.path);
        if (platform::fileExists(setListPath())) platform::removeFile(setListPath());
        removeNewFiles();
        showMessage(failure);
        return false;
    }
    std::size_t placed = 0;
    std::string failed;
    for (const File& file : files_) {
        failed = file.name;
        if (!platform::replaceFile(file.path + NEW_SUFFIX, file.path, file.mode)) break;
        ++placed;
        if (!platform::syncDirectoryOf(file.path)) break;
        failed.clear();
    }
    // The set is in place once its list is gone.
    if (failed.empty() && !(platform::removeFile(setListPath()) && platform::syncDirectoryOf(setListPath())))
        failed = SET_LIST_NAME;
    if (!failed.empty()) {
        const std::string reason = platform::lastErrorText();
        // Left when the old files cannot all be put back: the next run puts them back.
        const std::size_t newLeft = putBack(placed);
        if (newLeft == 0) undoListedSet();
        removeNewFiles();
        report(failed, reason, newLeft);
        return false;
    }
    for (const File& file : files_)
        if (removeSecondName(file.path)) platform::syncDirectoryOf(file.path);
    files_.clear();
    return true;
}

void finishStoppedFileSet(const std::vector<std::string>& names) {
    undoListedSet();
    for (const std::string& name : names) {
        const std::string path = linkedConfigPath(name);
        if (platform::fileExists(path + NEW_SUFFIX)) platform::removeFile(path + NEW_SUFFIX);
        if (removeSecondName(path)) platform::syncDirectoryOf(path);
    }
}

std::string recordFileImage(std::uint16_t fileType, std::uint32_t created, const std::vector<std::string>& records) {
    const ConfigFileHeader header = newRecordFileHeader(fileType, static_cast<std::uint16_t>(records.size()), created);
    std::string image(reinterpret_cast<const char*>(&header), sizeof header);
    for (std::string record : records) {
        record.resize(header.recordSize, '\0');
        record.replace(0, 2, recordFileInfo[fileType].signature, 2);
        image += record;
    }
    return image;
}

bool readRecordFileImage(std::uint16_t fileType, std::uint32_t& created, std::vector<std::string>& records) {
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (openRecordFile(fileType, header, buffer) != 1) return false;
    created = header->created;
    // Copied: the packed header's members take no reference.
    const std::size_t recordSize = header->recordSize;
    bool read = true;
    for (int i = 0; read && i < header->recordCount; ++i) {
        read = readRecord(fileType, i) == 1;
        records.emplace_back(reinterpret_cast<const char*>(buffer), recordSize);
    }
    return closeRecordFile(fileType) == 1 && read;
}
