#include "mailproc/scan_batch.h"

#include "mailproc/dupe_base.h"
#include "mailproc/netmail_dir.h"
#include "mailproc/packet_writer.h"
#include "msgbase/msg_file_journal.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/files.h"
#include "shared/log.h"
#include "shared/packet_commit.h"
#include "shared/services.h"

bool ScanBatch::begin() {
    if (running()) return true;
    const std::string path = scanBatchPath();
    tag_ = makeUnitFile(path);
    if (tag_.empty()) return false;
    beginDupeUnit(tag_);
    // The marks file after the outbound: a kill between the two may leave
    // the committed batch's messages unmarked, to go out again, but never
    // marked with their mail taken back.
    if (beginOutboundUnit(tag_) != 0 || !forgetMarkedBatch()) {
        // Left, the file would stand for the batch committed before it.
        deleteFile(path);
        tag_.clear();
        return false;
    }
    startMsgFileJournal(tag_);
    return true;
}

bool ScanBatch::forgetMarkedBatch() {
    if (!repeatsCommittedTag(markedTag_, tag_)) return true;
    // Every mark it keeps is due: the batch it named has committed.
    if (!writeScanMarks({}, {}, unmade_)) return false;
    markedTag_.clear();
    return true;
}

bool ScanBatch::holds(const ScanMark& mark) const {
    for (const std::vector<ScanMark>* marks : {&marks_, &unmade_})
        for (const ScanMark& each : *marks)
            if (each.sameMessage(mark)) return true;
    return false;
}

void ScanBatch::add(ScanMark mark) { marks_.push_back(std::move(mark)); }

int ScanBatch::commit(const ScanMarker& mark) {
    if (!running()) return 0;
    // What the batch wrote is on disk before its stores commit, and before
    // its commit point; the messages are marked only once that is on disk,
    // and the marks before the marks file goes.
    if (!makeWritesDurable() || checkpointOutboundPackets(tag_) != 0 || commitMsgFiles(tag_) != 0) return 1;
    commitDupes(tag_);
    // The marks that failed at an earlier commit stay in the marks file.
    if (!writeScanMarks(tag_, marks_, unmade_) || !makeWritesDurable()) return 1;
    markedTag_ = tag_;
    if (!deleteIfThere(scanBatchPath())) return 1;
    // Not on disk, the commit point may be undone: the marks wait in their
    // file for the next start.
    if (!makeWritesDurable()) return 1;
    endMsgFileJournal();
    tag_.clear();
    const std::vector<ScanMark> failed = makeScanMarks(marks_, mark);
    marks_.clear();
    unmade_.insert(unmade_.end(), failed.begin(), failed.end());
    if (!unmade_.empty() || !makeWritesDurable()) return 2;
    deleteFile(scanMarksPath());
    markedTag_.clear();
    return 0;
}

bool recoverScanBatch(const ScanMarker& mark, const ScanMarksFinisher& finish) {
    if (!applyPendingScanMarks(mark, finish)) return false;
    if (platform::fileExists(scanBatchPath())) deleteFile(scanBatchPath());
    return true;
}
