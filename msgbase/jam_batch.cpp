#include "msgbase/jam_batch.h"

#include <algorithm>

void JamBatch::add(const std::string& basePath, MessageBuffer& message) {
    auto [found, isNew] = byPath_.try_emplace(basePath, bases_.size());
    if (isNew) bases_.push_back({basePath, {}});
    JamPendingMessages& messages = bases_[found->second].messages;
    bytes_ -= messages.bytes();
    messages.add(message, false);
    bytes_ += messages.bytes();
}

void JamBatch::clear() {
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

// Opens and locks the group's bases, has their lengths noted, appends, and
// lets go of every base: with a new ModCounter where messages were added.
bool JamBatch::appendGroup(std::size_t first, std::size_t end, const BeforeChange& beforeChange) {
    std::vector<JamOpenBase> held(end - first);
    std::vector<JamBaseNote> notes;
    bool ok = true;
    for (std::size_t i = first; ok && i < end; ++i) {
        JamOpenBase& base = held[i - first];
        JamBaseNote note{bases_[i].path, {}};
        ok = base.openFiles(note.basePath, true) && base.lock() && base.measure(note.lengths);
        if (ok) notes.push_back(std::move(note));
    }
    ok = ok && beforeChange(notes);
    std::vector<bool> written(held.size(), false);
    for (std::size_t i = first; ok && i < end; ++i) {
        std::uint32_t number = 0;
        ok = bases_[i].messages.appendTo(held[i - first], number);
        written[i - first] = ok;
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (written[i])
            held[i].unlock();
        else
            held[i].releaseLock();
        held[i].close();
    }
    return ok;
}
