#include "msgbase/pending_recoveries.h"

#include "msgbase/dupe_journal.h"
#include "msgbase/hudson_writer.h"
#include "msgbase/jam_journal.h"
#include "msgbase/msg_file_journal.h"
#include "msgbase/outbound_journal.h"

bool finishPendingRecoveries(HudsonBase& base) {
    recoverJamJournal();
    recoverMsgFileJournal();
    // The real base first: a merge that reached its commit finishes before
    // the working copy it took from is looked at.
    const bool settled = recoverHudsonBase(base, 1) == 0 && recoverHudsonBase(base, 0) == 0;
    // The mail processor finishes its outgoing packets and its duplicate
    // keys itself, but the unit of work they were last committed under is
    // judged now, while what its tag names (a bad-board header) is as the
    // stopped run left it.
    settleOutboundJournal();
    settleDupeJournal();
    return settled;
}
