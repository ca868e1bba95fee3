// The node converters of the configuration program's import menu: each
// builds a new ZARVO.NOD from another program's node list and ends with a
// message.
#pragma once

#include "exchange/dialogs.h"

// TosScan's NODEFILE.FD.
void importTosScanNodes(Dialogs& dialogs);
// GEcho's NODEFILE.GE (GEcho 1.00 and up).
void importGEchoNodes(Dialogs& dialogs);
// The nodes of FastEcho's configuration (1.46 and up).
void importFastEchoNodes(Dialogs& dialogs);
// IMAIL's IMAIL.ND (IMAIL 1.40 and up).
void importIMailNodes(Dialogs& dialogs);
