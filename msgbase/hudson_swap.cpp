#include "msgbase/hudson_swap.h"

#include <utility>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/files.h"
#include "shared/log.h"
#include "shared/services.h"
#include "shared/stopped_run_files.h"

namespace {

// The swap record (HUDSON_SWAP_RECORD_NAME): this first line, then one line
// per file, the temporary name and the file's name separated by a tab.
// Written whole and atomically, so it is either absent or complete.
constexpr std::string_view SWAP_SIGNATURE = "Zarvo rebuilt Hudson files\n";

std::string swapRecordPath() { return hudsonPath(HUDSON_SWAP_RECORD_NAME); }

std::string swapRecordText(const std::vector<HudsonRebuiltFile>& files) {
    std::string text(SWAP_SIGNATURE);
    for (const HudsonRebuiltFile& file : files) text += file.temporary + '\t' + file.name + '\n';
    return text;
}

// false when the record is damaged.
bool parseSwapRecord(std::string_view text, std::vector<HudsonRebuiltFile>& files) {
    if (!text.starts_with(SWAP_SIGNATURE)) return false;
    text.remove_prefix(SWAP_SIGNATURE.size());
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::size_t tab = text.find('\t');
        if (end == std::string_view::npos || tab == std::string_view::npos || tab > end) return false;
        files.push_back({std::string(text.substr(tab + 1, end - tab - 1)), std::string(text.substr(0, tab))});
        text.remove_prefix(end + 1);
    }
    return true;
}

// Every temporary file still there replaces its file; those already renamed
// are gone. Then the record goes: only once the renames are on disk, since a
// power cut could otherwise keep its removal without all of them, and the
// removal is put on disk too.
bool renameIntoPlace(const std::vector<HudsonRebuiltFile>& files) {
    for (const HudsonRebuiltFile& file : files) {
        std::string temporary = hudsonPath(file.temporary);
        if (!platform::fileExists(temporary)) continue;
        if (!platform::replaceFile(temporary, hudsonPath(file.name))) return false;
    }
    const std::string record = swapRecordPath();
    return platform::syncDirectoryOf(record) && platform::removeFile(record) && platform::syncDirectoryOf(record);
}

std::string withExtension(const std::string& name, std::string_view extension) {
    std::size_t dot = name.rfind('.');
    return name.substr(0, dot) + "." + std::string(extension);
}

}  // namespace

HudsonRebuild::HudsonRebuild(std::vector<HudsonRebuiltFile> files)
    : files_(std::move(files)), handles_(files_.size()) {}

HudsonRebuild::~HudsonRebuild() { abandon(); }

std::string HudsonRebuild::temporaryPath(std::size_t i) const { return hudsonDirectory() + files_[i].temporary; }

int HudsonRebuild::create(std::size_t i) {
    handles_[i] = HudsonFile(openFile(temporaryPath(i),
                                      platform::OPEN_READWRITE | platform::OPEN_CREATE | platform::OPEN_TRUNCATE |
                                          platform::DENY_NONE,
                                      platform::MODE_SHARED));
    return handles_[i].get();
}

bool HudsonRebuild::syncAndClose() {
    bool synced = true;
    for (HudsonFile& file : handles_) {
        synced = synced && file && platform::syncFile(file.get());
        file.close();
    }
    return synced;
}

bool HudsonRebuild::keepBackups(std::string_view extension) const {
    for (const HudsonRebuiltFile& file : files_) {
        std::string old = hudsonPath(file.name);
        if (!platform::fileExists(old)) continue;
        std::string backup = hudsonPath(withExtension(file.name, extension));
        if (platform::fileExists(backup) && !platform::removeFile(backup)) return false;
        if (!platform::linkFile(old, backup)) return false;
    }
    return true;
}

bool HudsonRebuild::replace(std::string_view backupExtension) {
    if (done_) return true;
    // A swap left unfinished comes first: its record must not be overwritten.
    if (!syncAndClose() || !finishHudsonSwap() || (!backupExtension.empty() && !keepBackups(backupExtension))) {
        abandon();
        return false;
    }
    std::string record = swapRecordText(files_);
    if (!platform::writeFileAtomically(swapRecordPath(), record.data(), record.size(), platform::MODE_SHARED)) {
        abandon();
        return false;
    }
    // From here on the new files are the base.
    done_ = true;
    return renameIntoPlace(files_);
}

void HudsonRebuild::abandon() {
    if (done_) return;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        handles_[i].close();
        std::string path = temporaryPath(i);
        if (platform::fileExists(path)) platform::removeFile(path);
    }
}

bool finishHudsonSwap() {
    std::string path = swapRecordPath();
    if (!platform::fileExists(path)) return true;
    std::string text;
    std::vector<HudsonRebuiltFile> files;
    if (!platform::readWholeFile(path, text) || !parseSwapRecord(text, files)) {
        logEntry("Can't finish replacing the message base files: " + path + " is damaged", LOG_ALWAYS, 0);
        return false;
    }
    if (renameIntoPlace(files)) return true;
    logEntry("Can't finish replacing the message base files", LOG_ALWAYS, 0);
    return false;
}
