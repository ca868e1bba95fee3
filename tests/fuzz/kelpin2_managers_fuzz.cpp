// KELPIN2's file readers and its Node and Area Managers on damaged files:
// the input's parts are the keys, then ZARVO.CFG (when empty, a sound one),
// ZARVO.NOD, ZARVO.AR, ZARVO.ARD and Zarvo.BDE (an empty part leaves its
// file out). The files are read as the program reads them at start; then
// the first key's byte picks the Node or the Area Manager, which runs on a
// scripted console that plays navigation keys only (each further byte one
// key), then Esc a few times to leave. Running out of keys ends the run.
#include <string>

#include "fuzz_support.h"
#include "setup/area_manager.h"
#include "setup/config_files.h"
#include "setup/node_manager.h"
#include "setup/ui/console.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"
#include "shared/config.h"
#include "shared/record_file.h"
#include "tools/lib/node_layout.h"

namespace {

constexpr Key NAVIGATION_KEYS[] = {KEY_UP,   KEY_DOWN, KEY_LEFT,      KEY_RIGHT, KEY_PGUP, KEY_PGDN,
                                   KEY_HOME, KEY_END,  KEY_TAB,       KEY_SHIFT_TAB, KEY_ENTER, KEY_ESC};
constexpr int ESC_TO_LEAVE = 6;

void writeFiles(const std::vector<std::string_view>& parts) {
    clearScratchDirectory();
    const NodeLayout layout{scratchDirectory()};
    if (parts[1].empty()) {
        ConfigRecord record = makeNodeConfig(layout, {2, 280, 1, 0});
        checkPathField(record.logFileName, layout.logFile());
        writeNode(layout, record);
    } else {
        writeBytes(layout.configFile(), parts[1]);
    }
    const char* names[] = {recordFileInfo[RECORD_FILE_NODES].fileName, recordFileInfo[RECORD_FILE_AREAS].fileName,
                           recordFileInfo[RECORD_FILE_AREA_DEFAULTS].fileName, NEW_AREA_FILE_NAME};
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (!parts[i + 2].empty()) writeBytes(layout.root + names[i], parts[i + 2]);
}

// As the program reads its files at start; false when ZARVO.CFG is unreadable.
bool readFiles() {
    if (loadConfigRecord() == ConfigLoad::Unreadable) return false;
    normaliseConfigRecord();
    // The copies in the previous release's layout would go wherever the
    // damaged record says.
    config.old102ConfigPath[0] = '\0';
    loadAreaDefaults();
    readNewAreas();
    return true;
}

void playKeys(ScriptedConsole& console, std::string_view bytes) {
    for (unsigned char byte : bytes) console.add(NAVIGATION_KEYS[byte % std::size(NAVIGATION_KEYS)]);
    for (int i = 0; i < ESC_TO_LEAVE; ++i) console.add(KEY_ESC);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> parts = splitParts(data, size, 6);
    if (parts[0].empty()) return 0;
    configDirectory = scratchDirectory();
    writeFiles(parts);
    // What the readers have to say goes to the console too.
    ScriptedConsole console;
    resetScreen();
    setConsole(&console);
    initScreen(0);
    playKeys(console, parts[0].substr(1));
    try {
        if (readFiles()) {
            if (parts[0][0] & 1) runAreaManager();
            else runNodeManager();
        }
    } catch (const ScriptEnded&) {
    }
    setConsole(nullptr);
    newAreaCount = 0;
    return 0;
}
