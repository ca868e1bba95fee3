#include "setup/editor_calls.h"

#include <string>
#include <string_view>

#include "setup/ui/dialogs.h"

namespace {

int notBuiltYet(std::string_view what) {
    showMessage(std::string(what) + " is not built yet");
    return 0;
}

int listAreaConfigItem() { return notBuiltYet("List area config"); }
int listNodeConfigItem() { return notBuiltYet("List node config"); }
int listPackRulesItem() { return notBuiltYet("List pack config"); }
int listGroupsItem() { return notBuiltYet("List groups"); }
int listNodeAreasItem() { return notBuiltYet("List member"); }
int listHudsonBoardsItem() { return notBuiltYet("List Hudson boards"); }
int listJamAreasItem() { return notBuiltYet("List JAM boards"); }
int listPassthroughAreasItem() { return notBuiltYet("List PT areas"); }
int listGeneralConfigItem() { return notBuiltYet("List general info"); }

int importAreasBbsItem() { return notBuiltYet("Import Areas.BBS"); }
int importRaAreaInfoItem() { return notBuiltYet("Import RA info"); }
int importFolderFdItem() { return notBuiltYet("Import Folder.FD"); }
int importBackboneDescriptionsItem() { return notBuiltYet("Import Backbone.NA"); }
int importTosScanAreasItem() { return notBuiltYet("Import AreaFile.FD"); }
int importTosScanNodesItem() { return notBuiltYet("Import NodeFile.FD"); }
int importGEchoAreasItem() { return notBuiltYet("Import AREAFILE.GE"); }
int importGEchoNodesItem() { return notBuiltYet("Import NODEFILE.GE"); }
int importFastEchoAreasItem() { return notBuiltYet("Import FE areas"); }
int importFastEchoNodesItem() { return notBuiltYet("Import FE nodes"); }
int importIMailAreasItem() { return notBuiltYet("Import IMAIL.Ar"); }
int importIMailNodesItem() { return notBuiltYet("Import IMAIL.Nd"); }

}  // namespace

int runPackManagerItem() { return notBuiltYet("The Pack Manager"); }
int runNodeManagerItem() { return notBuiltYet("The Node Manager"); }
int runAreaManagerItem() { return notBuiltYet("The Area Manager"); }
int editAreaDefaultsItem() { return notBuiltYet("The AreaMgr defaults form"); }
int editNetmailBoardItem(int) { return notBuiltYet("The netmail board form"); }

const ExchangeItem LISTING_ITEMS[9] = {
    {"List area config", listAreaConfigItem, "List area configuration"},
    {"List node config", listNodeConfigItem, "List node configuration"},
    {"List pack config", listPackRulesItem, "List Pack Manager configuration"},
    {"List groups", listGroupsItem, "List all existing groups and the areas belonging to them"},
    {"List member", listNodeAreasItem, "List all conferences received by one system"},
    {"List Hudson boards", listHudsonBoardsItem, "List Hudson message base boards"},
    {"List JAM boards", listJamAreasItem, "List JAM message base boards"},
    {"List PT areas", listPassthroughAreasItem, "List all passthrough areas"},
    {"List general info", listGeneralConfigItem, "List general configuration"},
};

const ExchangeItem IMPORT_ITEMS[12] = {
    {"Import Areas.BBS", importAreasBbsItem, "Convert Areas.BBS into Zarvo.Ar"},
    {"Import RA info", importRaAreaInfoItem, "Import RA area (security) info into an existing Zarvo areas file"},
    {"Import Folder.FD", importFolderFdItem, "Convert FrontDoor's Folder.FD into Zarvo.Ar"},
    {"Import Backbone.NA", importBackboneDescriptionsItem, "Import descriptions from Backbone.NA into Zarvo.AR"},
    {"Import AreaFile.FD", importTosScanAreasItem, "Convert TosScan's AreaFile.FD into Zarvo.Ar"},
    {"Import NodeFile.FD", importTosScanNodesItem, "Convert TosScan's NodeFile.FD into Zarvo.Nod"},
    {"Import AREAFILE.GE", importGEchoAreasItem, "Convert GECHO's AREAFILE.GE into Zarvo.Ar (GECHO 1.00 and up)"},
    {"Import NODEFILE.GE", importGEchoNodesItem, "Convert GECHO's NODEFILE.GE into Zarvo.Nod (GECHO 1.00 and up)"},
    {"Import FE areas", importFastEchoAreasItem, "Convert FastEcho's areas into Zarvo.Ar (FastEcho 1.46 and up)"},
    {"Import FE nodes", importFastEchoNodesItem, "Convert FastEcho's nodes into Zarvo.Nod (FastEcho 1.46 and up)"},
    {"Import IMAIL.Ar", importIMailAreasItem, "Convert IMAIL's IMAIL.AR into Zarvo.Ar (IMAIL 1.40 and up)"},
    {"Import IMAIL.Nd", importIMailNodesItem, "Convert IMAIL's IMAIL.Nd into Zarvo.Nod (IMAIL 1.40 and up)"},
};
