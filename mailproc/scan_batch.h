// Scan's unit of work: a batch of exported messages. What the batch writes
// (outgoing echomail, netmail files, the sent and personal copies, the
// duplicate keys) is noted by every store with the tag of a batch file,
// ZARVOSCN.TOK in the configuration directory, as the toss notes it with an
// inbound packet. At the batch's commit the stores commit, the marks the
// messages are to get in their bases are written to ZARVOSCN.MRK together
// with that tag, and the batch file is deleted: that is the commit point.
// Only then are the messages marked sent in their bases.
//
// After a stop: while the batch file is there, the stores go back to the
// commit before it (their own recovery) and the marks file, if any, is
// dropped; once it is gone, the marks file's marks are made again. So a
// message is never sent twice nor marked without having been sent. A batch
// file made again may look like the one deleted before it (the same inode,
// size and times): before such a batch writes anything, each store whose
// last commit names that one, the marks file too, is written again naming
// none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/message_buffer.h"

constexpr const char* SCAN_BATCH_NAME = "ZARVOSCN.TOK";
constexpr const char* SCAN_MARKS_NAME = "ZARVOSCN.MRK";

// A message to be marked sent: a Hudson header index, or a JAM message
// number with its base path.
struct ScanMark {
    enum Kind : char { Hudson = 'H', Jam = 'J' };
    Kind kind = Hudson;
    std::uint32_t number = 0;
    std::string jamPath;
    // The message as it was exported, kept when the base stores that text
    // ("Update text after Scan"); without it only the marks are set.
    std::shared_ptr<MessageBuffer> exported;
    // scanMarkCheck of the message: a mark made at the next start finds its
    // message by number, which maintenance of the base may have given to
    // another message meanwhile.
    std::uint32_t check = 0;

    bool sameMessage(const ScanMark& other) const;
};

// What tells a message apart from the others of its base, whatever its
// place: its names, subject and date (to the minute: the Hudson reader makes
// up the seconds). Never 0.
std::uint32_t scanMarkCheck(const MessageBuffer& message);

// Marks one message: true when done.
using ScanMarker = std::function<bool(const ScanMark&)>;

class ScanBatch {
public:
    // The batch file's tag for the stores; begins the batch when none runs
    // (false when its file cannot be made).
    bool begin();
    const std::string& tag() const { return tag_; }
    bool running() const { return !tag_.empty(); }
    // Whether a message waits in the batch to be marked, or waits for a
    // mark that failed.
    bool holds(const ScanMark& mark) const;
    void add(ScanMark mark);
    std::size_t size() const { return marks_.size(); }
    // Commits the stores under the batch's tag, then marks the messages.
    // 0 done; 1 when the commit failed (nothing of the batch is kept: the
    // next start takes it back); 2 when committed but a mark failed now or
    // at an earlier commit (logged; the marks files of the later commits
    // keep it too, apart from their batch's own marks, and the next start
    // makes it, whether the batch of that file committed or not).
    int commit(const ScanMarker& mark);

private:
    // Before the batch writes anything: when the marks file names a batch
    // under the very same tag, it is written again naming none, so that a
    // next start cannot take this batch for that one and leave its marks.
    // false when it cannot be written (logged).
    bool forgetMarkedBatch();

    std::string tag_;
    // The tag of the batch that the marks file names, when one is left.
    std::string markedTag_;
    std::vector<ScanMark> marks_;
    // Marks that failed: a base locked for long is not waited for again.
    std::vector<ScanMark> unmade_;
};

// Completes what a stop in the middle of marking may have left of the
// marks, after they have been made again: true when done.
using ScanMarksFinisher = std::function<bool(const std::vector<ScanMark>&)>;

// Start of a Scan, after the stores' own recovery: the marks of a batch
// committed before a stop are made again and finished; a batch that did not
// commit is forgotten, but not the marks of earlier batches that its marks
// file carries. false when a mark could not be made or finished (the marks
// file stays).
bool recoverScanBatch(const ScanMarker& mark, const ScanMarksFinisher& finish);
