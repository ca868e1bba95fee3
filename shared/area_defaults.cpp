#include "shared/area_defaults.h"

#include <cstring>

#include "platform/names.h"
#include "shared/config.h"
#include "shared/record_file.h"

namespace {

bool areaDefaultsFileExists() {
    return platform::fileExists(
        platform::resolveName(configDirectory, recordFileInfo[RECORD_FILE_AREA_DEFAULTS].fileName));
}

}  // namespace

bool readStoredAreaDefaults(AreaDefaults& defaults) {
    if (!areaDefaultsFileExists()) return false;
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (openRecordFile(RECORD_FILE_AREA_DEFAULTS, header, buffer) != 1) return false;
    const bool read = header->recordCount == 0 || readRecord(RECORD_FILE_AREA_DEFAULTS, 0) == 1;
    if (read && header->recordCount > 0) {
        std::memcpy(&defaults, buffer, sizeof defaults);
        // The defaults' flag sets are in the current order whatever +283
        // holds (releases before the mark left 0 there); the areas made
        // from them carry the mark.
        defaults.flagsSwappedMark = FLAGS_SWAPPED_MARK;
    }
    closeRecordFile(RECORD_FILE_AREA_DEFAULTS);
    return read;
}

AreaDefaults readAreaDefaults(const std::function<void(std::string_view text)>& report) {
    AreaDefaults defaults = builtInAreaDefaults();
    if (areaDefaultsFileExists() && !readStoredAreaDefaults(defaults))
        report("Can't read ZARVO.ARD, new areas get the built-in defaults");
    return defaults;
}
