#include "msgbase/jam_batch.h"

#include <algorithm>

#include "platform/file.h"

void JamBatch::add(const std::string& basePath, MessageBuffer& message) {
    auto [found, isNew] = byPath_.try_emplace(basePath, bases_.size());
    if (isNew) {
        bases_.push_back({basePath, {}});
        if (!spare_.empty()) {
            bases_.back().messages = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    JamPendingMessages& messages = bases_[found->second].messages;
    bytes_ -= messages.bytes();
    messages.add(message, false);
    bytes_ += messages.bytes();
}

void JamBatch::clear() {
    for (Base& base : bases_) {
        base.messages.clear();
        spare_.push_back(std::move(base.messages));
    }
    bases_.clear();
    byPath_.clear();
    bytes_ = 0;
}

bool JamBatch::append(const BeforeChange& beforeChange) {
    bool ok = true;
    for (std::size_t first = 0; ok && first < bases_.size(); first += JAM_BATCH_BASES_HELD)
        ok = appendGroup(first, std::min(bases_.size(), first + JAM_BATCH_BASES_HELD), beforeChange);
    clear();
    return ok;
}

void JamBatch::closeBases() {
    for (auto& [path, base] : open_) base.files.close();
    open_.clear();
}

// Makes room for one more open base: the one whose last group is the
// oldest goes, never one of the current group.
bool JamBatch::closeLeastRecentlyUsed() {
    auto oldest = open_.end();
    for (auto it = open_.begin(); it != open_.end(); ++it)
        if (it->second.lastGroup < group_ && (oldest == open_.end() || it->second.lastGroup < oldest->second.lastGroup))
            oldest = it;
    if (oldest == open_.end()) return false;
    oldest->second.files.close();
    open_.erase(oldest);
    return true;
}

// Opens the base; when the process runs out of handles, bases kept open
// from earlier groups are closed to make room.
bool JamBatch::openBase(JamOpenBase& files, const std::string& path) {
    while (!files.openFiles(path, true))
        if (platform::lastError() != platform::ErrorKind::TooManyFiles || !closeLeastRecentlyUsed()) return false;
    return true;
}

JamOpenBase* JamBatch::lockedBase(const std::string& path) {
    auto found = open_.find(path);
    if (found == open_.end()) {
        if (open_.size() >= JAM_BATCH_BASES_HELD) closeLeastRecentlyUsed();
        found = open_.try_emplace(path).first;
    }
    OpenBase& base = found->second;
    base.lastGroup = group_;
    if ((base.files.open || openBase(base.files, path)) && base.files.lock()) return &base.files;
    base.files.close();
    open_.erase(found);
    return nullptr;
}

// Locks the group's bases, has their lengths noted, appends (with a new
// ModCounter where messages were added), and lets go of every lock.
bool JamBatch::appendGroup(std::size_t first, std::size_t end, const BeforeChange& beforeChange) {
    ++group_;
    std::vector<JamOpenBase*> held;
    std::vector<JamBaseNote> notes;
    bool ok = true;
    for (std::size_t i = first; ok && i < end; ++i) {
        JamBaseNote note{bases_[i].path, {}, {}};
        JamOpenBase* base = lockedBase(note.basePath);
        ok = base != nullptr;
        if (!ok) break;
        held.push_back(base);
        ok = base->measure(note.lengths);
        note.written = bases_[i].messages.lengthsAfter(note.lengths);
        notes.push_back(std::move(note));
    }
    ok = ok && beforeChange(notes);
    std::size_t written = 0;
    while (ok && written < held.size()) {
        std::uint32_t number = 0;
        ok = bases_[first + written].messages.appendTo(*held[written], notes[written].lengths, number);
        if (ok) ++written;
    }
    for (JamOpenBase* base : held) base->releaseLock();
    return ok;
}
