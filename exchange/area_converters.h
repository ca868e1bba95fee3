// The area converters of the configuration program's import menu: each
// builds a new ZARVO.AR from another program's area file, asking only about
// conflicts, and ends with a message.
#pragma once

#include "exchange/dialogs.h"

// A tosser's AREAS.BBS text area list.
void importAreasBbs(Dialogs& dialogs);
// FrontDoor's FOLDER.FD.
void importFolderFd(Dialogs& dialogs);
// TosScan's AREAFILE.FD.
void importTosScanAreas(Dialogs& dialogs);
// GEcho's AREAFILE.GE (GEcho 1.00 and up).
void importGEchoAreas(Dialogs& dialogs);
// The areas and their links from FastEcho's configuration (1.46 and up).
void importFastEchoAreas(Dialogs& dialogs);
// IMAIL's IMAIL.AR (IMAIL 1.40 and up).
void importIMailAreas(Dialogs& dialogs);
