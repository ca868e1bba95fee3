#include "setup/config_files.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/area_defaults.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/files.h"
#include "shared/record_file.h"
#include "shared/text_field.h"
#include "setup/ui/dialogs.h"

AreaDefaults areaDefaults;
std::uint16_t maxExportsEdited = MIN_EXPORTS;
NewAreaEntry newAreas[MAX_NEW_AREAS];
std::size_t newAreaCount = 0;

namespace {

constexpr const char* AREA_DEFAULTS_FILE_NAME = "ZARVO.ARD";
constexpr const char* AREA_DEFAULTS_KEPT_NAME = "ZARVO.ARD.BAK";

// ZARVO.ARD was there at the last load but could not be read.
bool storedDefaultsUnreadable = false;

std::string configPath(std::string_view name) { return platform::resolveName(configDirectory, name); }

// Case-insensitive comparison of two directories, a trailing separator aside.
bool sameDirectoryText(std::string a, std::string b) {
    auto trim = [](std::string& text) {
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    };
    trim(a);
    trim(b);
    return a == b;
}

}  // namespace

ConfigLoad loadConfigRecord() {
    config = ConfigRecord{};
    const int handle = platform::openFile(configPath(CONFIG_FILE_NAME), platform::OPEN_READ);
    if (handle < 0) {
        if (platform::lastError() != platform::ErrorKind::NotFound) return ConfigLoad::Unreadable;
        initNewConfigRecord(config);
        return ConfigLoad::Missing;
    }
    // One byte more than the record, so that a longer file is told apart.
    std::vector<char> bytes(sizeof config + 1);
    const long got = platform::readFile(handle, bytes.data(), bytes.size());
    platform::closeFile(handle);
    if (got < 0) return ConfigLoad::Unreadable;
    if (got == 0) {
        initNewConfigRecord(config);
        return ConfigLoad::Empty;
    }
    if (static_cast<std::size_t>(got) != OLD102_CONFIG_SIZE && static_cast<std::size_t>(got) != sizeof config)
        return ConfigLoad::Damaged;
    std::memcpy(&config, bytes.data(), static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) == OLD102_CONFIG_SIZE) {
        convertOld102Config(config);
        return ConfigLoad::Converted;
    }
    return ConfigLoad::Current;
}

void normaliseConfigRecord() {
    clampConfigSettings();
    maxExportsEdited = config.maxExports;
    if (config.tearLineType == 2) config.tearLineType = TEAR_EMPTY_TID;
    if (config.tearLineType == 4) config.tearLineType = TEAR_ABSENT_TID;
    if (config.bbsProgram == BBS_RA_BEFORE_200 && (config.generalOptions & GEN_OLD_RA_200)) {
        config.bbsProgram = BBS_RA_200;
        config.generalOptions &= static_cast<std::uint16_t>(~GEN_OLD_RA_200);
    }
}

bool saveConfigRecord() {
    return platform::writeFileAtomically(configPath(CONFIG_FILE_NAME), &config, sizeof config, platform::MODE_PRIVATE);
}

namespace {

constexpr std::size_t LISTED_AREAS = 10;

// Lines that name the areas whose export lists hold more than `limit`
// links, with how many each would lose; empty when none would.
std::vector<std::string> linksBeyond(unsigned limit) {
    std::vector<std::string> lines;
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (openRecordFile(RECORD_FILE_AREAS, header, buffer) != 1) return lines;
    const auto& area = *reinterpret_cast<const AreaRecord*>(buffer);
    unsigned areas = 0, links = 0;
    for (int i = 0; i < header->recordCount && readRecord(RECORD_FILE_AREAS, i) == 1; ++i) {
        const unsigned count = exportCount(area, config.maxExports);
        if (count <= limit) continue;
        ++areas;
        links += count - limit;
        if (areas <= LISTED_AREAS)
            lines.push_back(std::string(fieldText(area.tag)) + ": " + std::to_string(count - limit) + " of " +
                            std::to_string(count) + " links");
    }
    closeRecordFile(RECORD_FILE_AREAS);
    if (areas == 0) return lines;
    if (areas > LISTED_AREAS) lines.push_back("and " + std::to_string(areas - LISTED_AREAS) + " more areas");
    lines.insert(lines.begin(), {"Max exports " + std::to_string(limit) + " drops " + std::to_string(links) +
                                     " links of " + std::to_string(areas) + " areas:",
                                 ""});
    return lines;
}

}  // namespace

bool takeEditedMaxExports() {
    const std::uint16_t edited = std::max<std::uint16_t>(maxExportsEdited, MIN_EXPORTS);
    if (edited == config.maxExports) return false;
    if (edited < config.maxExports) {
        const std::vector<std::string> lines = linksBeyond(edited);
        if (!lines.empty()) {
            showMessageLines(" Max exports ", lines);
            if (askYesNo("Drop these links and lower Max exports ?", 'N') != 'Y') {
                maxExportsEdited = config.maxExports;
                return false;
            }
        }
    }
    config.maxExports = edited;
    maxExportsEdited = edited;
    return true;
}

bool convertAreasToMaxExports() {
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (openRecordFile(RECORD_FILE_AREAS, header, buffer) == 1 && closeRecordFile(RECORD_FILE_AREAS) == 1) return true;
    showMessage("Can't convert ZARVO.AR to the new Max exports");
    return false;
}

std::string old102CopyDirectory() {
    const std::string directory = hostPath(fieldText(config.old102ConfigPath));
    if (directory.empty() || !sameDirectoryText(directory, configDirectory)) return directory;
    showMessage("AutoExport for Zarvo 1.02 format should be set to another directory");
    return "";
}

void saveOld102Copy() {
    const std::string directory = old102CopyDirectory();
    if (directory.empty()) return;
    const Old102ConfigImage image = makeOld102ConfigCopy(config);
    if (!platform::writeFileAtomically(platform::resolveName(directory, CONFIG_FILE_NAME), image.data(), image.size(),
                                       platform::MODE_PRIVATE))
        showMessage("Can't write to " + platform::resolveName(directory, CONFIG_FILE_NAME));
}

bool reportUncountedRecords(std::uint16_t fileType, std::string_view name) {
    if (!holdsUncountedRecords(fileType)) return false;
    showMessage(std::string(name) + " holds more records than its header counts; it is left as it is");
    return true;
}

void loadAreaDefaults() {
    areaDefaults = builtInAreaDefaults();
    const std::string path = configPath(AREA_DEFAULTS_FILE_NAME);
    storedDefaultsUnreadable = platform::fileExists(path) && !readStoredAreaDefaults(areaDefaults);
}

void reportUnreadableAreaDefaults() {
    if (storedDefaultsUnreadable)
        showMessageLines(" ZARVO.ARD ", {"ZARVO.ARD could not be read: the built-in defaults are shown.",
                                         "A save keeps the file as ZARVO.ARD.BAK; until then it is left as it is."});
}

namespace {

// The unreadable ZARVO.ARD moved aside rather than overwritten: a file that
// is only unreadable for now still holds the SysOp's defaults.
bool keepUnreadableDefaultsAside() {
    if (!platform::renameNoReplace(configPath(AREA_DEFAULTS_FILE_NAME), configPath(AREA_DEFAULTS_KEPT_NAME))) {
        showMessage("Can't keep ZARVO.ARD as ZARVO.ARD.BAK: " + platform::lastErrorText());
        return false;
    }
    storedDefaultsUnreadable = false;
    return true;
}

}  // namespace

bool saveAreaDefaults() {
    if (storedDefaultsUnreadable && !keepUnreadableDefaultsAside()) return false;
    ConfigFileHeader* header = nullptr;
    std::uint8_t* record = nullptr;
    if (!openRecordFile(RECORD_FILE_AREA_DEFAULTS, header, record)) return false;
    // The defaults are edited as they are stored, in the current order; the
    // areas copied from them carry the mark on.
    areaDefaults.flagsSwappedMark = FLAGS_SWAPPED_MARK;
    std::memcpy(record, &areaDefaults, sizeof areaDefaults);
    const bool written = writeRecord(RECORD_FILE_AREA_DEFAULTS, 0) && setRecordCount(RECORD_FILE_AREA_DEFAULTS, 1);
    return closeRecordFile(RECORD_FILE_AREA_DEFAULTS) && written;
}

std::size_t readNewAreas() {
    std::fill(std::begin(newAreas), std::end(newAreas), NewAreaEntry{});
    newAreaCount = 0;
    const int handle = platform::openFile(configPath(NEW_AREA_FILE_NAME), platform::OPEN_READ);
    if (handle < 0) return 0;
    const long got = platform::readFile(handle, newAreas, sizeof newAreas);
    platform::closeFile(handle);
    if (got > 0) newAreaCount = std::min<std::size_t>((got + 1) / sizeof(NewAreaEntry), MAX_NEW_AREAS);
    return newAreaCount;
}

void removeNewAreasFile() { platform::removeFile(configPath(NEW_AREA_FILE_NAME)); }
