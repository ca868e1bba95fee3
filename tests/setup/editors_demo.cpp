// The configuration program's editors on their own, for driving them in a
// real terminal: the configuration directory is $ZARVO (ZARVO.CFG is read
// when it is there) and the editor named on the command line runs until the
// user leaves it.
//
//   editors_demo pack|nodes|exports|areaboard|boardcode|otherakas|netmailboard|globalexport
//   editors_demo areaform|netmail N|defaults|global
//   editors_demo areas
//
// The area pickers work on the first area of ZARVO.AR, written back when the
// picker ends, with the numbers its areas take marked as the Area Manager
// marks them; netmailboard picks AKA 1's netmail board and prints it;
// globalexport holds ZARVO.AR open as the Area Manager does. The area form
// edits the first area with ZARVO.AR held open (written back when changed),
// the netmail board of AKA N (ZARVO.CFG saved when changed), the AreaMgr
// defaults (ZARVO.ARD saved when changed) and a global change. The Area
// Manager runs with the AreaMgr defaults and the new areas of Zarvo.BDE read
// as at start-up.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/names.h"
#include "shared/config.h"
#include "shared/record_file.h"
#include "setup/area_edit.h"
#include "setup/area_form.h"
#include "setup/area_manager.h"
#include "setup/area_pickers.h"
#include "setup/config_files.h"
#include "setup/node_manager.h"
#include "setup/open_areas.h"
#include "setup/pack_editor.h"
#include "setup/ui/screen.h"

namespace {

// A line the editor leaves for after the screen is given back.
std::string reportLine;
// What follows the editor's name on the command line.
const char* editorArgument = "";

bool loadFirstArea() {
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (!openRecordFile(RECORD_FILE_AREAS, header, buffer)) return false;
    for (int index = 0; index < header->recordCount && readRecord(RECORD_FILE_AREAS, index); ++index) {
        AreaRecord area;
        std::memcpy(&area, buffer, sizeof area);
        if (index == 0) areaEditBuffer = area;
        if (area.hudsonBoard >= 1 && area.hudsonBoard <= MAX_HUDSON_BOARD) usedNumberMap.set(area.hudsonBoard - 1);
        if (area.boardCode >= 1 && area.boardCode <= MAX_BOARD_CODE) usedNumberMap.set(area.boardCode - 1);
    }
    loadedAreaBoard = areaEditBuffer.hudsonBoard;
    return closeRecordFile(RECORD_FILE_AREAS) == 1;
}

bool saveFirstArea() {
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (!openRecordFile(RECORD_FILE_AREAS, header, buffer)) return false;
    std::memcpy(buffer, &areaEditBuffer, sizeof areaEditBuffer);
    const bool written = writeRecord(RECORD_FILE_AREAS, 0) == 1;
    return closeRecordFile(RECORD_FILE_AREAS) == 1 && written;
}

int pickAkaOneNetmailBoard() {
    areaEditBuffer.hudsonBoard = config.netmailBoards[1];
    const int chosen = pickNetmailBoard(&areaEditBuffer.hudsonBoard);
    reportLine = "board " + std::to_string(areaEditBuffer.hudsonBoard);
    return chosen;
}

// Runs `work` with ZARVO.AR held open as the Area Manager holds it.
int withOpenAreas(int (*work)()) {
    std::uint8_t* buffer = nullptr;
    if (!openRecordFile(RECORD_FILE_AREAS, openAreas.header, buffer)) return 0;
    openAreas.record = reinterpret_cast<AreaRecord*>(buffer);
    const int changed = work();
    closeRecordFile(RECORD_FILE_AREAS);
    openAreas = {};
    return changed;
}

int runGlobalExport() { return withOpenAreas(runExportSubmenu); }

int editFirstAreaInForm() {
    if (!loadFirstArea()) return 0;
    return withOpenAreas([] {
        if (runAreaForm(AREA_MODE_EDIT, false) == 0) return 0;
        *openAreas.record = areaEditBuffer;
        return writeRecord(RECORD_FILE_AREAS, 0);
    });
}

int changeAreasGlobally() {
    return withOpenAreas([] {
        areaEditBuffer = AreaRecord{};
        return runAreaForm(AREA_MODE_GLOBAL, true);
    });
}

int editNetmailBoardOfArgument() {
    loadAreaDefaults();
    return editNetmailBoard(std::atoi(editorArgument)) != 0 && saveConfiguration(config.maxExports);
}

int editDefaults() {
    loadAreaDefaults();
    return editAreaDefaults() != 0 && saveConfiguration(config.maxExports);
}

int manageAreas() {
    loadAreaDefaults();
    readNewAreas();
    return runAreaManager();
}

struct Editor {
    std::string_view name;
    int (*run)();
    bool onFirstArea;
};

const Editor EDITORS[] = {
    {"pack", [] { return static_cast<int>(runPackManagerEditor()); }, false},
    {"nodes", [] { return static_cast<int>(runNodeManager()); }, false},
    {"exports", editExportList, true},
    {"areaboard", [] { return pickAreaBoard(&areaEditBuffer.hudsonBoard); }, true},
    {"boardcode", [] { return pickBoardCode(&areaEditBuffer.boardCode); }, true},
    {"otherakas", [] { return pickOtherAkas(&areaEditBuffer.seenByAkas); }, true},
    {"netmailboard", pickAkaOneNetmailBoard, false},
    {"globalexport", runGlobalExport, false},
    {"areaform", editFirstAreaInForm, false},
    {"netmail", editNetmailBoardOfArgument, false},
    {"defaults", editDefaults, false},
    {"global", changeAreasGlobally, false},
    {"areas", manageAreas, false},
};

}  // namespace

int main(int argc, char** argv) {
    const std::string_view name = argc == 2 || (argc == 3 && std::string_view(argv[1]) == "netmail") ? argv[1] : "";
    if (argc == 3) editorArgument = argv[2];
    const Editor* editor = nullptr;
    for (const Editor& candidate : EDITORS)
        if (candidate.name == name) editor = &candidate;
    if (editor == nullptr) {
        std::fprintf(stderr, "usage: editors_demo pack|nodes|exports|areaboard|boardcode|otherakas|netmailboard|globalexport"
                             "|areaform|netmail N|defaults|global|areas\n");
        return 2;
    }
    configDirectory = findConfigDirectory(argv[0]);
    const std::string configFile = platform::resolveName(configDirectory, CONFIG_FILE_NAME);
    if (platform::fileExists(configFile) && !readConfigFile(configFile, config)) {
        std::fprintf(stderr, "cannot read %s\n", configFile.c_str());
        return 1;
    }
    const std::string refusal = initScreen(0);
    if (!refusal.empty()) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return 1;
    }
    if (editor->onFirstArea && !loadFirstArea()) {
        restoreScreen(5);
        std::fprintf(stderr, "cannot read the first area of ZARVO.AR\n");
        return 1;
    }
    const bool changed = editor->run() != 0;
    if (editor->onFirstArea && !saveFirstArea()) {
        restoreScreen(5);
        std::fprintf(stderr, "cannot write the first area of ZARVO.AR\n");
        return 1;
    }
    restoreScreen(5);
    if (!reportLine.empty()) std::printf("%s\n", reportLine.c_str());
    std::printf("%s\n", changed ? "changed" : "unchanged");
    return 0;
}
