// What a run of any program stopped before it finished leaves in the stores
// every program holding the run lock shares: the Hudson base (a swap of
// rebuilt files, a write or a merge past its last commit), the JAM bases and
// the *.MSG files of an inbound packet or a Scan batch whose commit did not
// complete, the unit of work that the journals of the outgoing packets and
// of the duplicate keys were last committed under, and the marks of a Scan
// batch that committed, and the files of a toss's group of packets once no
// store names it (msgbase/toss_group.h). Each program finishes all of it right after it takes
// the run lock, before it changes anything those recoveries name: a message
// posted meanwhile would otherwise take a number or a place that the next
// recovery takes for the stopped run's, and a rewrite of the Hudson base
// would move the headers that a re-tossed message's unit and the marks name.
#pragma once

#include "msgbase/hudson_files.h"

// Finishes every pending recovery of the shared stores, logging what it
// keeps and why. false when the Hudson base could not be settled now (the
// base must then not be changed; the next run tries again). Marks that
// cannot be made now wait in their file (logged).
bool finishPendingRecoveries(HudsonBase& base);
