// What the JAM writers of this folder share: one base with its four files
// open, its lock and its header, and messages converted for a base and
// appended to it together. The one base a process keeps open between
// messages (jam_base.h) is one of these; a batch (jam_batch.h) keeps several
// open and locks a group of them while it appends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/jam_base.h"
#include "msgbase/jam_lock.h"
#include "platform/names.h"

struct JamOpenBase {
    std::string path;
    std::array<std::string, 4> names;
    std::array<int, 4> handles{-1, -1, -1, -1};
    std::array<platform::FileIdentity, 4> identities{};  // of the files open on handles
    bool open = false;
    bool createMissing = true;
    bool locked = false;
    JamBaseHeader header{};
    std::uint32_t nextIndexPosition = 1;  // 1-based, for jamReadNextIndex

    int handle(std::size_t file) const { return handles[file]; }
    // The length of one of the four files (JHR ... JLR), -1 on an error.
    std::int64_t length(std::size_t file) const;

    // Opens the files of basePath and reads its header, as jamOpenBase says.
    bool openFiles(const std::string& basePath, bool createMissingFiles);
    void close();
    // Takes the base's lock and reads its header afresh, as jamLockBase says.
    bool lock();
    // Raises ModCounter and lets go of the lock; false when the header could
    // not be updated (the lock goes all the same).
    bool unlock();
    // Lets go of the lock without touching the header.
    void releaseLock();
    bool measure(JamBaseLengths& lengths) const;
    // Back to lengths and header: the index first, so that no record ever
    // points past the end of the header file.
    bool restore(const JamBaseLengths& lengths, const JamBaseHeader& before);

private:
    bool filesStillCurrent() const;
    bool writeNewHeader();
    bool readHeader(bool writeNew);
    bool reopen();
};

// Messages converted for one base, kept in memory and appended together:
// their texts as the .jdt will hold them, their headers with subfields as
// the .jhr will (message numbers and text offsets filled when appended), and
// the receivers' CRCs for the index.
class JamPendingMessages {
public:
    // Converts message as jamWriteMessage does: the lines that go into
    // subfields leave its text.
    void add(MessageBuffer& message, bool isLocal);
    std::size_t bytes() const { return headers_.size() + texts_.size(); }
    bool empty() const { return entries_.empty(); }
    // The lengths of a base whose lengths are before once the messages are
    // appended to it.
    JamBaseLengths lengthsAfter(const JamBaseLengths& before) const;
    // Whether the messages fit into base after lengths before, and the
    // number the first one gets there: known before anything is written.
    bool fitAfter(const JamOpenBase& base, const JamBaseLengths& before, std::uint32_t& firstNumber) const;

    // Appends the messages to base, whose lock this process holds and whose
    // lengths since it was locked are before: the texts, the headers, the
    // index records, then ActiveMsgs with a new ModCounter in one write of
    // the base header: the caller lets go of the lock without another.
    // firstNumber is the number the first one got. On any failure the base
    // goes back to before and false is returned. The messages are spent
    // either way.
    bool appendTo(JamOpenBase& base, const JamBaseLengths& before, std::uint32_t& firstNumber);
    // Drops the messages; their buffers stay for the next ones.
    void clear();

private:
    bool write(JamOpenBase& base, const JamBaseLengths& before, std::uint32_t firstNumber);

    struct Entry {
        std::size_t headerAt;  // in headers_
        std::uint32_t userCrc;
    };
    std::string headers_;
    std::string texts_;
    std::vector<Entry> entries_;
    std::vector<char> subfields_;  // reused for each message
};

// Whether this run locks JAM bases; lives for the run.
extern JamLocking jamLocking;
