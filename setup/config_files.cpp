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
// Added to the name of each file of a save while it is written.
constexpr const char* SAVE_SUFFIX = ".$$$";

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

// The files of one save: each is written whole beside its own under the
// name with SAVE_SUFFIX added and synced, and put in place only once all of
// them are written, so that a failure leaves every file as it was. They go
// in place one by one in the order they were added; a file not put in
// place is removed, before a failure is shown: a hang-up while the box
// waits for a key leaves none of them.
class StagedSave {
public:
    StagedSave() = default;
    StagedSave(const StagedSave&) = delete;
    StagedSave& operator=(const StagedSave&) = delete;
    ~StagedSave() { discard(); }

    // False, shown, when the file could not be written.
    bool add(std::string_view name, const std::string& bytes, unsigned mode) {
        const std::string path = platform::linkedPath(configPath(name));
        if (!writeStaged(path + SAVE_SUFFIX, bytes, mode)) {
            discard();
            showMessage("Can't write to " + std::string(name));
            return false;
        }
        files_.push_back({path, std::string(name), mode});
        return true;
    }
    // Each rename is on disk before the next is made. False, shown, when
    // one could not be made.
    bool putInPlace() {
        while (!files_.empty()) {
            const Staged& file = files_.front();
            if (!platform::replaceFile(file.path + SAVE_SUFFIX, file.path, file.mode) ||
                !platform::syncDirectoryOf(file.path)) {
                const std::string failed = file.name;
                discard();
                showMessage("Can't write to " + failed);
                return false;
            }
            files_.erase(files_.begin());
        }
        return true;
    }

private:
    struct Staged {
        std::string path;
        std::string name;  // as the user is told of it
        unsigned mode;
    };

    void discard() {
        for (const Staged& file : files_) platform::removeFile(file.path + SAVE_SUFFIX);
        files_.clear();
    }

    static bool writeStaged(const std::string& path, const std::string& bytes, unsigned mode) {
        const int handle =
            platform::openFile(path, platform::OPEN_WRITE | platform::OPEN_CREATE | platform::OPEN_TRUNCATE, mode);
        if (handle < 0) return false;
        bool ok = platform::writeFile(handle, bytes.data(), bytes.size()) >= 0 && platform::syncFile(handle);
        ok = platform::closeFile(handle) == 0 && ok;
        if (!ok) platform::removeFile(path);
        return ok;
    }

    std::vector<Staged> files_;
};

// A record file of the kind laid out by the configuration in force: a new
// header and the records, each cut or filled with zeros to the record size
// and signed.
std::string recordFileImage(std::uint16_t fileType, std::uint32_t created, const std::vector<std::string>& records) {
    const ConfigFileHeader header = newRecordFileHeader(fileType, static_cast<std::uint16_t>(records.size()), created);
    std::string image(reinterpret_cast<const char*>(&header), sizeof header);
    for (std::string record : records) {
        record.resize(header.recordSize, '\0');
        record.replace(0, 2, recordFileInfo[fileType].signature, 2);
        image += record;
    }
    return image;
}

// ZARVO.AR as stored, laid out by `storedExports`, into `created` and
// `records`; false when the record layer refuses it.
bool readStoredAreas(std::uint16_t storedExports, std::uint32_t& created, std::vector<std::string>& records) {
    const std::uint16_t inForce = config.maxExports;
    config.maxExports = storedExports;
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    bool read = openRecordFile(RECORD_FILE_AREAS, header, buffer) == 1;
    if (read) {
        created = header->created;
        // Copied: the packed header's members take no reference.
        const std::size_t recordSize = header->recordSize;
        for (int i = 0; read && i < header->recordCount; ++i) {
            read = readRecord(RECORD_FILE_AREAS, i) == 1;
            records.emplace_back(reinterpret_cast<const char*>(buffer), recordSize);
        }
        read = closeRecordFile(RECORD_FILE_AREAS) == 1 && read;
    }
    config.maxExports = inForce;
    return read;
}

// ZARVO.AR laid out by the configuration's "Max exports" into `image`,
// empty for a missing file; false when the stored file is refused.
bool areasAtMaxExports(std::uint16_t storedExports, std::string& image) {
    image.clear();
    if (!platform::fileExists(configPath(recordFileInfo[RECORD_FILE_AREAS].fileName))) return true;
    std::uint32_t created = 0;
    std::vector<std::string> records;
    if (!readStoredAreas(storedExports, created, records)) return false;
    image = recordFileImage(RECORD_FILE_AREAS, created, records);
    return true;
}

// The edited defaults as ZARVO.ARD stores them, in the current order of
// the flag sets, which the areas copied from them carry on.
std::string areaDefaultsImage() {
    areaDefaults.flagsSwappedMark = FLAGS_SWAPPED_MARK;
    return recordFileImage(RECORD_FILE_AREA_DEFAULTS, platform::wallNow(),
                           {std::string(reinterpret_cast<const char*>(&areaDefaults), sizeof areaDefaults)});
}

bool stageConfigRecord(StagedSave& save) {
    return save.add(CONFIG_FILE_NAME, std::string(reinterpret_cast<const char*>(&config), sizeof config),
                    platform::MODE_PRIVATE);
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

bool stageAreaDefaults(StagedSave& save) {
    return save.add(recordFileInfo[RECORD_FILE_AREA_DEFAULTS].fileName, areaDefaultsImage(),
                    recordFileInfo[RECORD_FILE_AREA_DEFAULTS].createMode);
}

}  // namespace

bool saveConfiguration(std::uint16_t storedExports) {
    std::string areas;
    if (config.maxExports != storedExports && !areasAtMaxExports(storedExports, areas)) {
        showMessage("Can't convert ZARVO.AR to the new Max exports; it stays " + std::to_string(storedExports));
        config.maxExports = storedExports;
        maxExportsEdited = storedExports;
    }
    StagedSave save;
    const auto stageAreas = [&] {
        return areas.empty() ||
               save.add(recordFileInfo[RECORD_FILE_AREAS].fileName, areas, recordFileInfo[RECORD_FILE_AREAS].createMode);
    };
    // The other programs take record files laid out for more exports than
    // ZARVO.CFG says, never for fewer: grown files go in place before it,
    // shrunk ones after it.
    const bool staged = config.maxExports > storedExports
                            ? stageAreas() && stageAreaDefaults(save) && stageConfigRecord(save)
                            : stageConfigRecord(save) && stageAreas() && stageAreaDefaults(save);
    return staged && keepUnreadableDefaultsAside() && save.putInPlace();
}

void removeStoppedSaveFiles() {
    std::vector<std::string> names{RECORD_LAYER_WORK_NAME};
    for (const char* name : {CONFIG_FILE_NAME, recordFileInfo[RECORD_FILE_AREAS].fileName,
                             recordFileInfo[RECORD_FILE_AREA_DEFAULTS].fileName})
        names.push_back(std::string(name) + SAVE_SUFFIX);
    for (const std::string& name : names)
        if (platform::fileExists(configPath(name))) platform::removeFile(configPath(name));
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
