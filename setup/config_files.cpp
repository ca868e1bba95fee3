#include "setup/config_files.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/area_defaults.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/files.h"
#include "shared/record_file.h"
#include "shared/text_field.h"
#include "setup/file_set.h"
#include "setup/ui/dialogs.h"

AreaDefaults areaDefaults;
std::uint16_t maxExportsEdited = MIN_EXPORTS;
NewAreaEntry newAreas[MAX_NEW_AREAS];
std::size_t newAreaCount = 0;

namespace {

constexpr const char* AREA_DEFAULTS_FILE_NAME = "ZARVO.ARD";
constexpr const char* AREA_DEFAULTS_KEPT_NAME = "ZARVO.ARD.BAK";
// The name the record layer rebuilds its files under before it renames them.
constexpr const char* RECORD_LAYER_WORK_NAME = "ZARVO.$$$";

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

void keepEditedMaxExportsInRange() {
    if (maxExportsEdited >= MIN_EXPORTS) return;
    maxExportsEdited = MIN_EXPORTS;
    const std::string least = std::to_string(MIN_EXPORTS);
    showMessage(least + " is the least Max exports: " + least + " is taken");
}

void takeEditedMaxExports() {
    const std::uint16_t edited = std::max<std::uint16_t>(maxExportsEdited, MIN_EXPORTS);
    if (edited == config.maxExports) return;
    if (edited < config.maxExports) {
        const std::vector<std::string> lines = linksBeyond(edited);
        if (!lines.empty()) {
            showMessageLines(" Max exports ", lines);
            if (askYesNo("Drop these links and lower Max exports ?", 'N') != 'Y') {
                maxExportsEdited = config.maxExports;
                return;
            }
        }
    }
    config.maxExports = edited;
    maxExportsEdited = edited;
}

namespace {

// The records of the kind's file as stored, laid out by `storedExports`,
// with its creation time; false when the file is refused or cannot be
// read (lastError() tells which).
bool readStoredRecords(std::uint16_t fileType, std::uint16_t storedExports, std::uint32_t& created,
                       std::vector<std::string>& records) {
    const std::uint16_t inForce = config.maxExports;
    config.maxExports = storedExports;
    platform::clearLastError();
    const bool read = readRecordFileImage(fileType, created, records);
    config.maxExports = inForce;
    return read;
}

// ZARVO.AR laid out by the configuration's "Max exports" into `image`,
// empty for a missing file; false when the stored file is refused or
// cannot be read.
bool areasAtMaxExports(std::uint16_t storedExports, std::string& image) {
    image.clear();
    if (!platform::fileExists(configPath(recordFileInfo[RECORD_FILE_AREAS].fileName))) return true;
    std::uint32_t created = 0;
    std::vector<std::string> records;
    if (!readStoredRecords(RECORD_FILE_AREAS, storedExports, created, records)) return false;
    image = recordFileImage(RECORD_FILE_AREAS, created, records);
    return true;
}

// Whether two images of a record file hold the same records.
bool sameRecords(const std::string& a, const std::string& b) {
    return a.compare(sizeof(ConfigFileHeader), std::string::npos, b, sizeof(ConfigFileHeader)) == 0;
}

// The edited defaults as ZARVO.ARD stores them, in the current order of
// the flag sets, which the areas copied from them carry on; the file
// keeps its creation time, and is left as it is when it holds them already.
bool stageAreaDefaults(FileSet& save, std::uint16_t storedExports) {
    areaDefaults.flagsSwappedMark = FLAGS_SWAPPED_MARK;
    const std::vector<std::string> edited{std::string(reinterpret_cast<const char*>(&areaDefaults), sizeof areaDefaults)};
    const RecordFileInfo& info = recordFileInfo[RECORD_FILE_AREA_DEFAULTS];
    std::uint32_t created = platform::wallNow();
    std::vector<std::string> stored;
    const bool there = !storedDefaultsUnreadable && platform::fileExists(configPath(info.fileName)) &&
                       readStoredRecords(RECORD_FILE_AREA_DEFAULTS, storedExports, created, stored);
    const std::string image = recordFileImage(RECORD_FILE_AREA_DEFAULTS, created, edited);
    if (there && config.maxExports == storedExports &&
        sameRecords(image, recordFileImage(RECORD_FILE_AREA_DEFAULTS, created, stored)))
        return true;
    return save.add(info.fileName, image, info.createMode);
}

// ZARVO.CFG, unless it holds the configuration already.
bool stageConfigRecord(FileSet& save) {
    const std::string bytes(reinterpret_cast<const char*>(&config), sizeof config);
    std::string stored;
    if (platform::readWholeFile(configPath(CONFIG_FILE_NAME), stored) && stored == bytes) return true;
    return save.add(CONFIG_FILE_NAME, bytes, platform::MODE_PRIVATE);
}

// An unreadable ZARVO.ARD is moved aside rather than overwritten: a file
// that is only unreadable for now still holds the SysOp's defaults.
bool keepUnreadableDefaultsAside() {
    if (!storedDefaultsUnreadable) return true;
    if (!platform::renameNoReplace(configPath(AREA_DEFAULTS_FILE_NAME), configPath(AREA_DEFAULTS_KEPT_NAME))) {
        showMessage("Can't keep ZARVO.ARD as ZARVO.ARD.BAK: " + platform::lastErrorText());
        return false;
    }
    storedDefaultsUnreadable = false;
    return true;
}

// ZARVO.AR at the new "Max exports" into `areas`; false, shown, when the
// save cannot go on. A ZARVO.AR that the record layer refuses keeps the
// stored value; one that cannot be read for now (a read-only file
// system, say) fails the save, so that a retry takes what was typed.
bool convertAreas(std::uint16_t storedExports, std::string& areas) {
    if (config.maxExports == storedExports || areasAtMaxExports(storedExports, areas)) return true;
    if (platform::lastError() != platform::ErrorKind::None) {
        showMessage("Can't convert ZARVO.AR to the new Max exports: " + platform::lastErrorText());
        return false;
    }
    showMessage("Can't convert ZARVO.AR to the new Max exports; it stays " + std::to_string(storedExports));
    config.maxExports = storedExports;
    maxExportsEdited = storedExports;
    return true;
}

}  // namespace

bool saveConfiguration(std::uint16_t storedExports) {
    std::string areas;
    if (!convertAreas(storedExports, areas)) return false;
    FileSet save;
    const auto stageAreas = [&] {
        return areas.empty() ||
               save.add(recordFileInfo[RECORD_FILE_AREAS].fileName, areas, recordFileInfo[RECORD_FILE_AREAS].createMode);
    };
    // The other programs take record files laid out for more exports than
    // ZARVO.CFG says, never for fewer: grown files go in place before it,
    // shrunk ones after it.
    const bool staged = config.maxExports > storedExports
                            ? stageAreas() && stageAreaDefaults(save, storedExports) && stageConfigRecord(save)
                            : stageConfigRecord(save) && stageAreas() && stageAreaDefaults(save, storedExports);
    return staged && keepUnreadableDefaultsAside() && save.replaceAll();
}

void removeStoppedSaveFiles() {
    finishStoppedFileSet({CONFIG_FILE_NAME, recordFileInfo[RECORD_FILE_AREAS].fileName,
                          recordFileInfo[RECORD_FILE_AREA_DEFAULTS].fileName, recordFileInfo[RECORD_FILE_NODES].fileName});
    if (platform::fileExists(configPath(RECORD_LAYER_WORK_NAME))) platform::removeFile(configPath(RECORD_LAYER_WORK_NAME));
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

void keepQueuedNewAreas() {
    const std::string path = configPath(NEW_AREA_FILE_NAME);
    if (newAreaCount == 0) {
        if (platform::fileExists(path) && !platform::removeFile(path)) showMessage("Can't remove " + path);
        return;
    }
    if (!platform::writeFileAtomically(path, newAreas, newAreaCount * sizeof(NewAreaEntry)))
        showMessage("Can't write to " + path);
}
