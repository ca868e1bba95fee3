/*
 * Opens, loads and closes ZARVO.AR for the Area Manager and works out board numbers, sorted places
 * and JAM base names from the loaded summaries. A successful openAreaFile has to come first:
 * loading and the previous release's copy both read through the shared openAreas, whose single
 * record buffer each readRecord refills. Loading turns every record into a summary, and
 * markUsedNumbers then settles the board numbers in those summaries and in usedNumberMap without
 * touching the file. The tag and name functions need only the summaries or names passed to them.
 */
#include "setup/area_list.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/new_area_entry.h"
#include "shared/record_file.h"
#include "shared/text_field.h"
#include "setup/area_edit.h"
#include "setup/config_files.h"
#include "setup/open_areas.h"
#include "setup/ui/dialogs.h"

namespace {

std::string areaFilePath() {
    return platform::resolveName(configDirectory, recordFileInfo[RECORD_FILE_AREAS].fileName);
}

bool opened() {
    // openAreas is set only once the open has succeeded, so a refused open leaves it as it was.
    // The record pointer is a typed view of the layer's buffer, not a copy.
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (openRecordFile(RECORD_FILE_AREAS, header, buffer) != 1) return false;
    openAreas.header = header;
    openAreas.record = reinterpret_cast<AreaRecord*>(buffer);
    return true;
}

// A file of an older release: whole 768-byte records and no header text.
bool isHeaderlessAreaFile(const std::string& bytes) {
    // An empty file needs its own test because 0 also divides evenly by the record size. The text
    // test keeps out a file with a header whose length happens to be a multiple of 768, such as
    // 1536.
    return !bytes.empty() && bytes.size() % sizeof(OldAreaRecord) == 0 && bytes.compare(0, 5, "Zarvo") != 0;
}

// Rewrites ZARVO.AR from the old records in `bytes`, in one step.
bool convertHeaderlessAreaFile(const std::string& bytes) {
    const int count = static_cast<int>(std::min<std::size_t>(bytes.size() / sizeof(OldAreaRecord), MAX_AREAS));
    return replaceRecordFile(RECORD_FILE_AREAS, count, [&](int index, std::uint8_t* record) {
               OldAreaRecord old;
               // Copied into a local record because the bytes of a string need not be aligned for
               // the structure.
               std::memcpy(&old, bytes.data() + index * sizeof old, sizeof old);
               const AreaRecord converted = convertOldAreaRecord(old);
               std::memcpy(record, &converted, sizeof converted);
           }) == 1;
}

void markNumber(unsigned number) {
    // Number 1 sits in bit 0. A 0, meaning no board, and numbers past BOARD_NUMBERS are skipped,
    // so callers can pass a field unchecked.
    if (number >= 1 && number <= BOARD_NUMBERS) usedNumberMap.set(number - 1);
}

bool numberMarked(unsigned number) { return number >= 1 && number <= BOARD_NUMBERS && usedNumberMap.test(number - 1); }

// The open file in the previous release's layout; false when a record
// cannot be read.
bool previousReleaseImage(std::string& image) {
    const int count = openAreas.header->recordCount;
    const ConfigFileHeader header = previousReleaseHeader(*openAreas.header, count, sizeof(PreviousReleaseAreaRecord));
    image.assign(reinterpret_cast<const char*>(&header), sizeof header);
    image.reserve(sizeof header + count * sizeof(PreviousReleaseAreaRecord));
    for (int i = 0; i < count; ++i) {
        // Each read replaces the contents of openAreas.record, so anything unsaved in that buffer
        // is lost.
        if (readRecord(RECORD_FILE_AREAS, i) != 1) return false;
        const PreviousReleaseAreaRecord old = previousReleaseAreaRecord(*openAreas.record);
        image.append(reinterpret_cast<const char*>(&old), sizeof old);
    }
    return true;
}

}  // namespace

AreaSummary makeAreaSummary(const AreaRecord& record) {
    AreaSummary summary;
    summary.tag = fieldText(record.tag);
    summary.comment = fieldText(record.comment);
    summary.jamBase = fieldText(record.jamBase);
    summary.boardCode = record.boardCode;
    summary.reserved110 = record.reserved110;
    summary.hudsonBoard = record.hudsonBoard;
    summary.options = record.options;
    summary.originAka = record.originAka;
    summary.groups = record.groups;
    return summary;
}

AreaFileOpen openAreaFile() {
    if (opened()) return AreaFileOpen::Opened;
    if (reportUncountedRecords(RECORD_FILE_AREAS, "ZARVO.AR")) return AreaFileOpen::Refused;
    std::string bytes;
    if (!platform::readWholeFile(areaFilePath(), bytes) || !isHeaderlessAreaFile(bytes)) {
        showMessage("Can't open ZARVO.AR");
        return AreaFileOpen::Refused;
    }
    // The second opened() is needed because the failed one left openAreas unset; it also proves
    // that the rewritten file is accepted.
    if (!convertHeaderlessAreaFile(bytes) || !opened()) {
        showMessage("Can't convert old Areas file");
        return AreaFileOpen::Refused;
    }
    return AreaFileOpen::Converted;
}

bool closeAreaFile() {
    // Cleared before the close, whatever its result, so that no pointer into the layer's buffer
    // outlives the open file.
    openAreas = OpenAreas{};
    return closeRecordFile(RECORD_FILE_AREAS) == 1;
}

bool loadAreaSummaries(AreaSummaries& summaries) {
    summaries.clear();
    const int count = std::min<int>(openAreas.header->recordCount, MAX_AREAS);
    summaries.reserve(count);
    for (int i = 0; i < count; ++i) {
        if (readRecord(RECORD_FILE_AREAS, i) != 1) {
            showMessage("Can't read ZARVO.AR");
            return false;
        }
        // The write runs only when the repair returns 1, so loading a file in good order writes
        // nothing. The summary below is taken from the repaired buffer.
        if (repairAreaRecord(*openAreas.record, config.maxExports) == 1 && writeRecord(RECORD_FILE_AREAS, i) != 1) {
            showMessage("Can't write to ZARVO.AR");
            return false;
        }
        summaries.push_back(makeAreaSummary(*openAreas.record));
    }
    return true;
}

void markUsedNumbers(AreaSummaries& summaries) {
    usedNumberMap.reset();
    markNumber(config.recoveryBoard);
    markNumber(config.badBoard);
    markNumber(config.dupBoard);
    for (AreaSummary& area : summaries) {
        if (area.hudsonBoard > MAX_HUDSON_BOARD) area.hudsonBoard = 0;
        markNumber(area.hudsonBoard);
    }
    // A second pass, so that Hudson boards win whatever the file order: if area 0 has board code 5
    // and area 3 has Hudson board 5, area 0 loses its code. Of two areas with the same free code,
    // the earlier keeps it and the later gets 0.
    for (AreaSummary& area : summaries) {
        if (area.hudsonBoard != 0 || numberMarked(area.boardCode)) area.boardCode = 0;
        markNumber(area.boardCode);
    }
}

// Counts the smaller tags instead of searching, leaving out the edited area. With A, C, E and A
// renamed to D, only C is smaller, so the place is 1: taking A out and inserting there gives C, D,
// E. A result equal to the area's own index lets storeArea write it in place.
int sortedAreaPlace(const AreaSummaries& summaries, std::string_view tag, int except) {
    int place = 0;
    for (int i = 0; i < static_cast<int>(summaries.size()); ++i)
        if (i != except && summaries[i].tag < tag) ++place;
    return place;
}

bool areaTagInUse(const AreaSummaries& summaries, std::string_view tag, int except) {
    for (int i = 0; i < static_cast<int>(summaries.size()); ++i)
        if (i != except && summaries[i].tag == tag) return true;
    return false;
}

std::string newAreaJamBase(const AreaSummaries& summaries, std::string_view directory, std::string_view tag) {
    std::vector<std::string> taken;
    taken.reserve(summaries.size());
    for (const AreaSummary& area : summaries) taken.push_back(area.jamBase);
    return newAreaJamBase(taken, directory, tag);
}

std::string newAreaJamBase(const std::vector<std::string>& taken, std::string_view directory, std::string_view tag) {
    const bool longNames = (config.generalOptions & GEN_LONG_FILE_NAMES) != 0;
    const std::string base = newJamBasePath(directory, tag, longNames, taken, "");
    return base.empty() ? newJamBasePath(directory, "", longNames, taken, "") : base;
}

void writePreviousReleaseAreas() {
    const std::string directory = old102CopyDirectory();
    if (directory.empty()) return;
    const std::string path = platform::resolveName(directory, recordFileInfo[RECORD_FILE_AREAS].fileName);
    std::string image;
    // The whole image is built before the target is touched, so a record that cannot be read
    // leaves an earlier copy as it was.
    if (!previousReleaseImage(image)) {
        showMessage("Can't read ZARVO.AR");
        return;
    }
    if (!platform::writeFileAtomically(path, image.data(), image.size())) showMessage("Can't write to " + path);
}

namespace {

constexpr std::size_t SHOWN_DUPLICATE_TAGS = 8;

}  // namespace

void reportDuplicateAreaTags(const AreaSummaries& summaries) {
    std::map<std::string, int> holders;
    for (const AreaSummary& area : summaries) ++holders[area.tag];
    std::vector<std::string> lines;
    std::size_t tags = 0;
    // The count test comes first, so tags goes up only for duplicates, and it keeps rising after
    // the list is full. With 11 duplicate tags, 8 are listed and the line below reports 3 more.
    // The map yields them in tag order.
    for (const auto& [tag, count] : holders)
        if (count > 1 && tags++ < SHOWN_DUPLICATE_TAGS)
            lines.push_back("  " + tag + "  (" + std::to_string(count) + " areas)");
    if (tags == 0) return;
    if (tags > SHOWN_DUPLICATE_TAGS) lines.push_back("  ... and " + std::to_string(tags - SHOWN_DUPLICATE_TAGS) + " more");
    lines.insert(lines.begin(), {"ZARVO.AR holds these area tags more than once:", ""});
    lines.insert(lines.end(), {"", "Rename or delete all but one of each: until then an edit",
                               "of any of them is refused (\"Area name is already in use\")."});
    showMessageLines(" Duplicate area tags ", lines);
}
