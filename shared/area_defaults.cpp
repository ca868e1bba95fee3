#include "shared/area_defaults.h"

#include <cstring>

#include "platform/names.h"
#include "shared/config.h"
#include "shared/record_file.h"

namespace {

// Copies record 0, when the file has one, over the defaults; false when the
// file cannot be opened or its record cannot be read whole.
bool readStoredDefaults(AreaDefaults& defaults) {
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (openRecordFile(RECORD_FILE_AREA_DEFAULTS, header, buffer) != 1) return false;
    const bool read = header->recordCount == 0 || readRecord(RECORD_FILE_AREA_DEFAULTS, 0) == 1;
    if (read && header->recordCount > 0) std::memcpy(&defaults, buffer, sizeof defaults);
    closeRecordFile(RECORD_FILE_AREA_DEFAULTS);
    return read;
}

}  // namespace

AreaDefaults readAreaDefaults(const std::function<void(std::string_view text)>& report) {
    AreaDefaults defaults = builtInAreaDefaults();
    const char* name = recordFileInfo[RECORD_FILE_AREA_DEFAULTS].fileName;
    if (platform::fileExists(platform::resolveName(configDirectory, name)) && !readStoredDefaults(defaults))
        report("Can't read ZARVO.ARD, new areas get the built-in defaults");
    return defaults;
}
