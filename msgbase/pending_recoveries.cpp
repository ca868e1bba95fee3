#include "msgbase/pending_recoveries.h"

#include "msgbase/hudson_writer.h"
#include "msgbase/jam_journal.h"
#include "msgbase/msg_file_journal.h"

bool finishPendingRecoveries(HudsonBase& base) {
    recoverJamJournal();
    recoverMsgFileJournal();
    // The real base first: a merge that reached its commit finishes before
    // the working copy it took from is looked at.
    return recoverHudsonBase(base, 1) == 0 && recoverHudsonBase(base, 0) == 0;
}
