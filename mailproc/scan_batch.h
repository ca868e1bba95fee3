// Scan's unit of work: a batch of exported messages. What the batch writes
// (outgoing echomail, netmail files, the sent and personal copies, the
// duplicate keys) is noted by every store with the tag of a batch file,
// ZARVOSCN.TOK in the configuration directory, as the toss notes it with an
// inbound packet. At the batch's commit the stores commit, the marks the
// messages are to get in their bases are written to ZARVOSCN.MRK together
// with that tag, and the batch file is deleted: that is the commit point.
// Only then are the messages marked sent in their bases (msgbase/scan_marks.h).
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

#include <string>
#include <vector>

#include "msgbase/scan_marks.h"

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

// Start of a Scan, after the stores' own recovery: the marks a stop left
// are made and finished (applyPendingScanMarks), and the file of a batch
// that did not commit goes. false when a mark could not be made or finished
// (the marks file stays).
bool recoverScanBatch(const ScanMarker& mark, const ScanMarksFinisher& finish);
