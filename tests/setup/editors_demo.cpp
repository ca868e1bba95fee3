// The configuration program's editors on their own, for driving them in a
// real terminal: the configuration directory is $ZARVO (ZARVO.CFG is read
// when it is there) and the editor named on the command line runs until the
// user leaves it.
//
//   editors_demo pack|nodes      the Pack Manager editor, the Node Manager
//   editors_demo areaform        the first area of ZARVO.AR in the area form
//   editors_demo netmail N       the netmail board of AKA N (saved in ZARVO.CFG)
//   editors_demo defaults        the AreaMgr defaults (saved in ZARVO.ARD)
//   editors_demo global          a global change over the areas of ZARVO.AR
//   editors_demo areas           the Area Manager, with the AreaMgr defaults and
//                                the new areas of Zarvo.BDE read as at start-up
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/names.h"
#include "shared/config.h"
#include "shared/record_file.h"
#include "setup/area_edit.h"
#include "setup/area_form.h"
#include "setup/area_manager.h"
#include "setup/config_files.h"
#include "setup/node_manager.h"
#include "setup/open_areas.h"
#include "setup/pack_editor.h"
#include "setup/ui/screen.h"

namespace {

// Runs `work` with ZARVO.AR open as the Area Manager holds it; false when
// the file cannot be opened.
template <typename Work>
bool withOpenAreas(Work work) {
    std::uint8_t* buffer = nullptr;
    if (openRecordFile(RECORD_FILE_AREAS, openAreas.header, buffer) != 1) return false;
    openAreas.record = reinterpret_cast<AreaRecord*>(buffer);
    work();
    closeRecordFile(RECORD_FILE_AREAS);
    openAreas = {};
    return true;
}

// The first area in the form; written back when the form changed it.
bool editFirstArea() {
    bool changed = false;
    const bool opened = withOpenAreas([&] {
        if (openAreas.header->recordCount == 0 || readRecord(RECORD_FILE_AREAS, 0) != 1) return;
        areaEditBuffer = *openAreas.record;
        changed = runAreaForm(AREA_MODE_EDIT, false) != 0;
        if (!changed) return;
        *openAreas.record = areaEditBuffer;
        writeRecord(RECORD_FILE_AREAS, 0);
    });
    return opened && changed;
}

bool changeAreasGlobally() {
    bool changed = false;
    withOpenAreas([&] {
        areaEditBuffer = AreaRecord{};
        changed = runAreaForm(AREA_MODE_GLOBAL, true) != 0;
    });
    return changed;
}

bool editNetmailBoardOf(int aka) {
    const bool changed = editNetmailBoard(aka) != 0;
    return changed && saveConfigRecord();
}

bool editDefaults() {
    loadAreaDefaults();
    const bool changed = editAreaDefaults() != 0;
    return changed && saveAreaDefaults();
}

bool manageAreas() {
    loadAreaDefaults();
    readNewAreas();
    return runAreaManager();
}

bool runEditor(std::string_view editor, const char* argument) {
    if (editor == "pack") return runPackManagerEditor();
    if (editor == "nodes") return runNodeManager();
    if (editor == "areaform") return editFirstArea();
    if (editor == "netmail") return editNetmailBoardOf(std::atoi(argument));
    if (editor == "defaults") return editDefaults();
    if (editor == "areas") return manageAreas();
    return changeAreasGlobally();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view editor = argc >= 2 ? argv[1] : "";
    const bool known = editor == "pack" || editor == "nodes" || editor == "areaform" || editor == "defaults" ||
                       editor == "global" || editor == "areas" || (editor == "netmail" && argc == 3);
    if (!known) {
        std::fprintf(stderr, "usage: editors_demo pack|nodes|areaform|netmail N|defaults|global|areas\n");
        return 2;
    }
    configDirectory = findConfigDirectory(argv[0]);
    const std::string configFile = platform::resolveName(configDirectory, CONFIG_FILE_NAME);
    if (platform::fileExists(configFile) && !readConfigFile(configFile, config)) {
        std::fprintf(stderr, "cannot read %s\n", configFile.c_str());
        return 1;
    }
    allowSmallerRecords = 1;
    const std::string refusal = initScreen(0);
    if (!refusal.empty()) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return 1;
    }
    const bool changed = runEditor(editor, argc == 3 ? argv[2] : "");
    restoreScreen(5);
    std::printf("%s\n", changed ? "changed" : "unchanged");
    return 0;
}
