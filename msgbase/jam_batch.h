// Messages for several JAM bases gathered in memory and appended base by
// base, each base's messages with one write per file under one taking of its
// lock. Before a group of bases changes, their lengths go to the caller, who
// keeps them to cut the bases back should its unit of work not complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "msgbase/jam_base.h"
#include "msgbase/jam_open_base.h"

// A base about to change, its lengths before the change and those the
// change will leave.
struct JamBaseNote {
    std::string basePath;
    JamBaseLengths lengths;
    JamBaseLengths written;
};

// At most this many bases are locked at once while a batch is appended, and
// kept open between appends.
constexpr std::size_t JAM_BATCH_BASES_HELD = 64;

class JamBatch {
public:
    using BeforeChange = std::function<bool(const std::vector<JamBaseNote>&)>;

    JamBatch() = default;
    JamBatch(const JamBatch&) = delete;
    JamBatch& operator=(const JamBatch&) = delete;
    ~JamBatch() { closeBases(); }

    // Converts message as jamWriteMessage does for mail from elsewhere (the
    // lines that go into subfields leave its text) and keeps it for basePath.
    void add(const std::string& basePath, MessageBuffer& message);
    // The bytes kept.
    std::size_t bytes() const { return bytes_; }
    bool empty() const { return bases_.empty(); }

    // Appends every message kept, in the order added within each base, and
    // empties the batch. The bases are taken in groups: each base of a group
    // is opened (created when missing) and locked, and the group's lengths
    // before and after the append go to beforeChange; when it returns false
    // nothing of the group is written. false when beforeChange refused or a
    // base could not be opened, locked or written; the base that failed is
    // as it was, the groups before it stay written. The bases stay open,
    // unlocked, for the next append.
    bool append(const BeforeChange& beforeChange);
    // Drops what is kept.
    void clear();
    // Closes the bases kept open: for a caller done with JAM for a while.
    void closeBases();

private:
    struct Base {
        std::string path;
        JamPendingMessages messages;
    };
    struct OpenBase {
        JamOpenBase files;
        std::uint64_t lastGroup = 0;
    };
    bool appendGroup(std::size_t first, std::size_t end, const BeforeChange& beforeChange);
    // The base at path, open and locked for the current group; nullptr when
    // it cannot be opened or locked.
    JamOpenBase* lockedBase(const std::string& path);
    bool closeLeastRecentlyUsed();
    bool openBase(JamOpenBase& files, const std::string& path);

    std::vector<Base> bases_;
    // The emptied messages of earlier batches: their buffers, grown to a
    // batch's size, serve the next batch's bases.
    std::vector<JamPendingMessages> spare_;
    std::unordered_map<std::string, std::size_t> byPath_;
    std::size_t bytes_ = 0;
    std::unordered_map<std::string, OpenBase> open_;
    std::uint64_t group_ = 0;
};
