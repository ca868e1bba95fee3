/*
 * Turns the waiting entries of ZARVO.BDE into area records: the area file is read whole into an
 * AreaList, then each usable, unknown tag gets a record built from the defaults and inserted at
 * its place in tag order. The list mirrors the file, so an index in it is a record number, and it
 * must follow each insertion before the next search. Records pass through the one buffer that
 * openRecordFile hands out. The entry file is deleted last, once the areas are closed and on disk.
 */
#include "maint/add_new.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/auto_export.h"
#include "maint/services.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/area_defaults.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/new_area_entry.h"
#include "shared/record_file.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

// ZARVO.BDE is read up to this many bytes; a last entry that is cut short
// by up to one byte still counts, a shorter rest is left out.
constexpr std::size_t NEW_AREA_FILE_LIMIT = 3050;

// The areas of ZARVO.AR as AddNew needs them, in file order.
struct AreaList {
    // Upper-case tags in ascending order, as the binary search of position() needs them; jamPaths
    // runs parallel, one path for each tag, empty for an area without a JAM base.
    std::vector<std::string> tags;
    std::vector<std::string> jamPaths;
    bool usedBoards[MAX_HUDSON_BOARD + 1] = {};

    // Zero and numbers above the last board are ignored, so callers can pass the board of a JAM or
    // pass-through area unchecked.
    void markUsed(unsigned board) {
        if (board >= 1 && board <= MAX_HUDSON_BOARD) usedBoards[board] = true;
    }
    // Boards 1, 2 and 4 in use give 3; 0 means that none is free.
    std::uint16_t firstFreeBoard() const {
        for (unsigned board = 1; board <= MAX_HUDSON_BOARD; ++board)
            if (!usedBoards[board]) return static_cast<std::uint16_t>(board);
        return 0;
    }
    // Where a tag belongs in tag order; `present` when an area has it.
    std::size_t position(const std::string& tag, bool& present) const {
        // With the tags ALPHA and GAMMA, BETA gives 1 and not present, which is also the record
        // number to insert it at; GAMMA gives 1 and present.
        auto at = std::lower_bound(tags.begin(), tags.end(), tag);
        present = at != tags.end() && *at == tag;
        return static_cast<std::size_t>(at - tags.begin());
    }
};

AreaDefaults readTemplate() {
    return readAreaDefaults([](std::string_view text) { logEntry(text, LOG_ALWAYS, 0); });
}

// Stops at the first record that cannot be read: with a partial list, existing areas would look
// new and their boards free. The boards of the configuration are marked first, so that no new area
// lands on one of them.
bool readAreaList(const ConfigFileHeader& header, const std::uint8_t* buffer, AreaList& list) {
    list.markUsed(config.badBoard);
    list.markUsed(config.dupBoard);
    list.markUsed(config.recoveryBoard);
    for (std::uint16_t board : config.netmailBoards) list.markUsed(board);
    for (int i = 0; i < header.recordCount; ++i) {
        if (readRecord(RECORD_FILE_AREAS, i) != 1) return false;
        const auto& area = *reinterpret_cast<const AreaRecord*>(buffer);
        list.markUsed(area.hudsonBoard);
        list.markUsed(area.boardCode);
        list.tags.emplace_back(upperCase(fieldText(area.tag)));
        list.jamPaths.emplace_back(fieldText(area.jamBase));
    }
    return true;
}

// The entries of ZARVO.BDE, their texts ended within their fields.
std::vector<NewAreaEntry> readNewAreaEntries(bool& found) {
    std::string bytes;
    found = platform::readWholeFile(platform::resolveName(configDirectory, NEW_AREA_FILE_NAME), bytes);
    if (!found) return {};
    bytes.resize(std::min(bytes.size(), NEW_AREA_FILE_LIMIT));
    // Adding one before the division lets a file one byte short of two entries count as two; the
    // missing byte keeps its initial value.
    std::vector<NewAreaEntry> entries((bytes.size() + 1) / sizeof(NewAreaEntry));
    if (entries.empty()) return entries;
    std::memcpy(entries.data(), bytes.data(), std::min(bytes.size(), entries.size() * sizeof(NewAreaEntry)));
    for (NewAreaEntry& entry : entries) {
        entry.tag[MAX_AREA_TAG] = '\0';
        if (entry.destinationAka >= MAX_AKAS) entry.destinationAka = 0;
    }
    return entries;
}

// The record of a new area made from the defaults, or false when it cannot
// get a base of its own.
bool makeNewArea(const AreaDefaults& defaults, const NewAreaEntry& entry, AreaList& list, AreaRecord& area) {
    std::string tag(fieldText(entry.tag));
    area = defaults;
    if (area.groups == 0) area.groups = GROUP_A;
    area.options |= AREA_ACTIVE;
    setFieldText(area.comment, tag);
    setFieldText(area.tag, upperCase(tag));
    insertExportNode(area, entry.origin, config.maxExports);
    area.originAka = entry.destinationAka;
    area.boardCode = 0;
    area.hudsonBoard = 0;
    // The copied path must go, since the defaults' path merely serves newJamBasePath as input;
    // left here, it would make a Hudson or pass-through area look like a JAM one.
    setFieldText(area.jamBase, "");
    switch (newAreaBase(defaults)) {
    case NEW_AREA_HUDSON:
        area.hudsonBoard = list.firstFreeBoard();
        return true;
    case NEW_AREA_JAM: {
        std::string path = newJamBasePath(fieldText(defaults.jamBase), upperCase(tag),
                                          (config.generalOptions & GEN_LONG_FILE_NAMES) != 0, list.jamPaths);
        setFieldText(area.jamBase, path);
        return !path.empty();
    }
    case NEW_AREA_PASS_THROUGH:
        return true;
    }
    return true;
}

// Belongs right after a successful insertRecord at the same index; without it later record numbers
// would be off and a board or path could be handed out twice.
void insertArea(AreaList& list, std::size_t at, const AreaRecord& area) {
    list.tags.insert(list.tags.begin() + static_cast<std::ptrdiff_t>(at), std::string(fieldText(area.tag)));
    list.jamPaths.insert(list.jamPaths.begin() + static_cast<std::ptrdiff_t>(at), std::string(fieldText(area.jamBase)));
    list.markUsed(area.hudsonBoard);
}

}  // namespace

void addNewAreas(std::uint32_t switchMask) {
    const AreaDefaults defaults = readTemplate();
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (openRecordFile(RECORD_FILE_AREAS, header, buffer) == 1) {
        AreaList list;
        bool found = false;
        unsigned added = 0, present = 0;
        bool complete = readAreaList(*header, buffer, list);
        std::vector<NewAreaEntry> entries = complete ? readNewAreaEntries(found) : std::vector<NewAreaEntry>{};
        // Runs from the last entry to the first: when a tag occurs twice, the later entry makes
        // the area and the earlier one is counted as already present.
        for (auto entry = entries.rbegin(); complete && entry != entries.rend(); ++entry) {
            std::string_view tag = fieldText(entry->tag);
            if (!isUsableAreaTag(tag)) {
                logEntry("Area " + std::string(tag) + " is not a usable tag, not added", LOG_ALWAYS, 0);
                continue;
            }
            const std::string upperTag = upperCase(tag);
            bool known = false;
            std::size_t at = list.position(upperTag, known);
            if (known) {
                ++present;
                logEntry("Area " + upperTag + " is already present", LOG_ALWAYS, 0);
                continue;
            }
            AreaRecord area;
            if (!makeNewArea(defaults, *entry, list, area)) {
                logEntry("No message base name left for area " + upperTag, LOG_ALWAYS, 0);
                continue;
            }
            std::memcpy(buffer, &area, sizeof area);
            complete = insertRecord(RECORD_FILE_AREAS, static_cast<int>(at)) == 1;
            if (!complete) break;
            insertArea(list, at, area);
            ++added;
            logEntry("Adding area " + upperTag, LOG_ALWAYS, 0);
        }
        // The close comes first in the expression so that it also runs when complete is already
        // false.
        complete = closeRecordFile(RECORD_FILE_AREAS) == 1 && complete;
        if (added + present > 0) screenNewLine();
        logEntry("Areas added: " + std::to_string(added) + ", areas already present: " + std::to_string(present),
                 LOG_ALWAYS, 0);
        // Entries that could not be taken in stay for the next run, and all
        // of them until the areas they made are on disk.
        complete = complete && makeWritesDurable();
        if (complete) platform::removeFile(platform::resolveName(configDirectory, NEW_AREA_FILE_NAME));
        else logEntry("Can't update ZARVO.AR, Zarvo.BDE is kept", LOG_ALWAYS, 0);
    }
    // Stands outside the block above, so the export also runs when ZARVO.AR could not be opened or
    // nothing was added.
    if (switchMask & switchOf('A')) autoExport();
}
