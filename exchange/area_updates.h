// Updates of the areas in ZARVO.AR from other programs' files: the BBS
// settings of each area from RemoteAccess's or EleBBS's MESSAGES.RA, and the
// descriptions from a backbone area list (BACKBONE.NA). The count and order
// of the areas do not change; the file is rewritten whole under a temporary
// name, so a failure leaves it as it was.
#pragma once

#include "exchange/dialogs.h"

void importRaAreaInfo(Dialogs& dialogs);
void importBackboneDescriptions(Dialogs& dialogs);
