#include "setup/editor_calls.h"

#include "exchange/area_converters.h"
#include "exchange/area_updates.h"
#include "exchange/listings.h"
#include "exchange/node_converters.h"
#include "setup/area_form.h"
#include "setup/area_manager.h"
#include "setup/node_manager.h"
#include "setup/pack_editor.h"
#include "setup/ui/toolkit_dialogs.h"

namespace {

// A converter, area update or listing with the toolkit's dialog boxes. It
// writes its own files, so the configuration record is unchanged.
template <void (*operation)(Dialogs&)>
int withToolkitDialogs() {
    ToolkitDialogs dialogs;
    operation(dialogs);
    return 0;
}

}  // namespace

// The editors save their own files; the configuration record is unchanged.
int runPackManagerItem() {
    runPackManagerEditor();
    return 0;
}

int runNodeManagerItem() {
    runNodeManager();
    return 0;
}

// The Area Manager writes ZARVO.AR itself; a change there counts as a change
// of the configuration, so that leaving the program offers to save and
// exports the areas to the BBS files.
int runAreaManagerItem() { return runAreaManager() ? 1 : 0; }
int editAreaDefaultsItem() { return editAreaDefaults(); }
int editNetmailBoardItem(int aka) { return editNetmailBoard(aka); }

const ExchangeItem LISTING_ITEMS[9] = {
    {"List area config", withToolkitDialogs<listAreaConfig>, "List area configuration"},
    {"List node config", withToolkitDialogs<listNodeConfig>, "List node configuration"},
    {"List pack config", withToolkitDialogs<listPackRules>, "List Pack Manager configuration"},
    {"List groups", withToolkitDialogs<listGroups>, "List all existing groups and the areas belonging to them"},
    {"List member", withToolkitDialogs<listNodeAreas>, "List all conferences received by one system"},
    {"List Hudson boards", withToolkitDialogs<listHudsonBoards>, "List Hudson message base boards"},
    {"List JAM boards", withToolkitDialogs<listJamAreas>, "List JAM message base boards"},
    {"List PT areas", withToolkitDialogs<listPassthroughAreas>, "List all passthrough areas"},
    {"List general info", withToolkitDialogs<listGeneralConfig>, "List general configuration"},
};

const ExchangeItem IMPORT_ITEMS[12] = {
    {"Import Areas.BBS", withToolkitDialogs<importAreasBbs>, "Convert Areas.BBS into Zarvo.Ar"},
    {"Import RA info", withToolkitDialogs<importRaAreaInfo>, "Import RA area (security) info into an existing Zarvo areas file"},
    {"Import Folder.FD", withToolkitDialogs<importFolderFd>, "Convert FrontDoor's Folder.FD into Zarvo.Ar"},
    {"Import Backbone.NA", withToolkitDialogs<importBackboneDescriptions>, "Import descriptions from Backbone.NA into ZARVO.AR"},
    {"Import AreaFile.FD", withToolkitDialogs<importTosScanAreas>, "Convert TosScan's AreaFile.FD into Zarvo.Ar"},
    {"Import NodeFile.FD", withToolkitDialogs<importTosScanNodes>, "Convert TosScan's NodeFile.FD into Zarvo.Nod"},
    {"Import AREAFILE.GE", withToolkitDialogs<importGEchoAreas>, "Convert GECHO's AREAFILE.GE into Zarvo.Ar (GECHO 1.00 and up)"},
    {"Import NODEFILE.GE", withToolkitDialogs<importGEchoNodes>, "Convert GECHO's NODEFILE.GE into Zarvo.Nod (GECHO 1.00 and up)"},
    {"Import FE areas", withToolkitDialogs<importFastEchoAreas>, "Convert FastEcho's areas into Zarvo.Ar (FastEcho 1.46 and up)"},
    {"Import FE nodes", withToolkitDialogs<importFastEchoNodes>, "Convert FastEcho's nodes into Zarvo.Nod (FastEcho 1.46 and up)"},
    {"Import IMAIL.Ar", withToolkitDialogs<importIMailAreas>, "Convert IMAIL's IMAIL.AR into Zarvo.Ar (IMAIL 1.40 and up)"},
    {"Import IMAIL.Nd", withToolkitDialogs<importIMailNodes>, "Convert IMAIL's IMAIL.Nd into Zarvo.Nod (IMAIL 1.40 and up)"},
};
