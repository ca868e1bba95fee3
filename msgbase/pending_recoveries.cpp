#include "msgbase/pending_recoveries.h"

#include "msgbase/dupe_journal.h"
#include "msgbase/hudson_writer.h"
#include "msgbase/jam_journal.h"
#include "msgbase/msg_file_journal.h"
#include "msgbase/outbound_journal.h"
#include "msgbase/scan_marks.h"
#include "msgbase/toss_group.h"
#include "platform/file.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/message_buffer.h"

namespace {

// The marks a stopped Scan left, made in the real base.
void applyStoppedScanMarks() {
    if (!platform::fileExists(scanMarksPath())) return;
    HudsonWriter writer;
    openHudsonForToss(writer, 1);
    MessageBuffer scratch(std::size_t{config.maxMessageSizeKb} * 1024);
    const auto mark = [&writer, &scratch](const ScanMark& each) { return markScannedMessage(writer, each, scratch); };
    const auto finish = [&writer](const std::vector<ScanMark>& marks) { return finishScanMarks(writer, marks); };
    applyPendingScanMarks(mark, finish);
    closeHudsonForToss(writer);
}

}  // namespace

bool finishPendingRecoveries(HudsonBase& base) {
    recoverJamJournal();
    const bool msgFilesSettled = recoverMsgFileJournal();
    // The real base first: a merge that reached its commit finishes before
    // the working copy it took from is looked at.
    const bool settled = recoverHudsonBase(base, 1) == 0 && recoverHudsonBase(base, 0) == 0;
    // The mail processor finishes its outgoing packets and its duplicate
    // keys itself, but the unit of work they were last committed under is
    // judged now, while what its tag names (a bad-board header) is as the
    // stopped run left it.
    const bool journalsSettled = settleOutboundJournal() && settleDupeJournal();
    // The stopped toss's group file goes only once no store names it any
    // more, and that is on disk.
    if (tossGroupLeft() && msgFilesSettled && settled && journalsSettled && makeWritesDurable())
        finishStoppedTossGroup();
    if (settled) applyStoppedScanMarks();
    return settled;
}
