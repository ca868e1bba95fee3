/*
 * Both imports follow one path: the areas are loaded into a vector, each is matched with an entry
 * of the other program's file, the matches are changed in memory, and finishUpdate stores the
 * vector and shows the count. ZARVO.AR is not written before that last step, so an early return
 * after an error leaves it alone. The RemoteAccess import picks one of two record layouts by the
 * configured BBS program and matches by board number or JAM path; the backbone import matches by
 * area tag.
 */
#include "exchange/area_updates.h"

#include <cstring>
#include <string>
#include <vector>

#include "exchange/export_areas.h"
#include "exchange/record_bytes.h"
#include "exchange/source_file.h"
#include "platform/file.h"
#include "shared/config.h"
#include "shared/kludges.h"
#include "shared/record_file.h"
#include "shared/text_field.h"

namespace {

// The areas of ZARVO.AR in file order; false when it cannot be read.
bool loadAreas(std::vector<AreaRecord>& areas) {
    AreaFile file;
    if (!file.open()) return false;
    areas.clear();
    return file.forEach([&](unsigned, const AreaRecord& area) {
        areas.push_back(area);
        // Works on the copy, as the callback gets the record itself as const. The order set here
        // also reaches the file for areas without a match, because storeAreas writes the whole
        // vector.
        putFlagSetsInCurrentOrder(areas.back());
    });
}

bool storeAreas(const std::vector<AreaRecord>& areas) {
    // The vector index becomes the record number and the vector size the record count, so no
    // element may be added, removed or moved between loading and storing. A result other than 1
    // counts as failure.
    return replaceRecordFile(RECORD_FILE_AREAS, static_cast<int>(areas.size()), [&](int index, std::uint8_t* record) {
               std::memcpy(record, &areas[index], sizeof(AreaRecord));
           }) == 1;
}

// Writes the updated areas and tells how many were changed.
void finishUpdate(Dialogs& dialogs, const std::vector<AreaRecord>& areas, unsigned changed, const char* counted) {
    // With no area changed the file is not rewritten, and the message gives a count of 0.
    if (changed > 0 && !storeAreas(areas)) {
        dialogs.showMessage("Can't write file ZARVO.AR");
        return;
    }
    dialogs.showMessage(std::to_string(changed) + counted);
}

// --- MESSAGES.RA ---------------------------------------------------------

// The fields of one MESSAGES.RA layout, at the offsets of its record.
template <std::size_t N>
struct RaLayout;

// A Field is an offset and a size. Each security level takes two bytes with its flags right
// behind: READ_SECURITY at 48, READ_FLAGS from 50 to 53, then WRITE_SECURITY at 54.
template <>
struct RaLayout<128> {
    static constexpr Field NAME{0, 41};
    static constexpr std::size_t STATUS = 42, ATTRIBUTE = 43, DAYS_OLD = 44, DAYS_RECEIVED = 45, MAX_MESSAGES = 46;
    static constexpr std::size_t READ_SECURITY = 48, WRITE_SECURITY = 54, SYSOP_SECURITY = 60;
    static constexpr Field READ_FLAGS{50, 4}, WRITE_FLAGS{56, 4}, SYSOP_FLAGS{62, 4};
    static constexpr Field ORIGIN{66, 59};
};

// The names shared with the 128-byte layout must stay the same, since takeCommonSettings is
// compiled for both. A second flag field after each security level moves WRITE_SECURITY from 54 to
// 62.
template <>
struct RaLayout<224> {
    static constexpr std::size_t AREA_NUMBER = 0;
    static constexpr Field NAME{4, 41};
    static constexpr std::size_t STATUS = 46, ATTRIBUTE = 47, DAYS_OLD = 48, DAYS_RECEIVED = 49, MAX_MESSAGES = 50;
    static constexpr std::size_t READ_SECURITY = 52, WRITE_SECURITY = 62, SYSOP_SECURITY = 72;
    static constexpr Field READ_FLAGS{54, 4}, READ_NOT_FLAGS{58, 4}, WRITE_FLAGS{64, 4}, WRITE_NOT_FLAGS{68, 4};
    static constexpr Field SYSOP_FLAGS{74, 4}, SYSOP_NOT_FLAGS{78, 4};
    static constexpr Field ORIGIN{82, 59};
    static constexpr std::size_t MINIMUM_AGE = 144;
    static constexpr Field JAM_PATH{145, 61};
    static constexpr std::size_t GROUP = 206, ALT_GROUPS = 208, ALL_GROUPS = 214, NET_REPLY_BOARD = 215;
};

// Name and origin go only into an empty comment or origin, so texts already in the area survive.
// The settings after them overwrite what the area had.
template <std::size_t N>
void takeCommonSettings(const RecordReader<N>& record, AreaRecord& area) {
    using L = RaLayout<N>;
    if (fieldText(area.comment).empty()) setFieldText(area.comment, record.template pascal<L::NAME>());
    if (fieldText(area.origin).empty()) setFieldText(area.origin, record.template pascal<L::ORIGIN>());
    area.status = static_cast<std::uint8_t>(record.template byte<L::STATUS>());
    area.bbsAttributes = static_cast<std::uint8_t>(record.template byte<L::ATTRIBUTE>());
    area.daysOld = static_cast<std::uint16_t>(record.template byte<L::DAYS_OLD>());
    area.daysReceived = static_cast<std::uint16_t>(record.template byte<L::DAYS_RECEIVED>());
    area.maxMessages = static_cast<std::uint16_t>(record.template u16<L::MAX_MESSAGES>());
    area.readSecurity = static_cast<std::uint16_t>(record.template u16<L::READ_SECURITY>());
    area.writeSecurity = static_cast<std::uint16_t>(record.template u16<L::WRITE_SECURITY>());
    area.sysopSecurity = static_cast<std::uint16_t>(record.template u16<L::SYSOP_SECURITY>());
    record.template copyBytes<L::READ_FLAGS>(area.readFlags);
    record.template copyBytes<L::WRITE_FLAGS>(area.writeFlags);
    record.template copyBytes<L::SYSOP_FLAGS>(area.sysopFlags);
}

// Adds what only the 224-byte record holds; the common part is read by the same code as for the
// older layout.
void takeSettings(const RecordReader<224>& record, AreaRecord& area) {
    using L = RaLayout<224>;
    takeCommonSettings(record, area);
    record.copyBytes<L::READ_NOT_FLAGS>(area.readNotFlags);
    record.copyBytes<L::WRITE_NOT_FLAGS>(area.writeNotFlags);
    record.copyBytes<L::SYSOP_NOT_FLAGS>(area.sysopNotFlags);
    area.minimumAge = static_cast<std::uint16_t>(record.byte<L::MINIMUM_AGE>());
    area.bbsGroup = static_cast<std::uint16_t>(record.u16<L::GROUP>());
    // ALT_GROUPS is the start of three 16-bit values, at 208, 210 and 212, which end right before
    // ALL_GROUPS at 214.
    area.altGroups[0] = static_cast<std::uint16_t>(record.u16<L::ALT_GROUPS>());
    area.altGroups[1] = static_cast<std::uint16_t>(record.u16<L::ALT_GROUPS + 2>());
    area.altGroups[2] = static_cast<std::uint16_t>(record.u16<L::ALT_GROUPS + 4>());
    area.allGroups = static_cast<std::uint8_t>(record.byte<L::ALL_GROUPS>());
    area.netReplyArea = static_cast<std::uint16_t>(record.u16<L::NET_REPLY_BOARD>());
}

bool isHudsonBoard(unsigned board) { return board >= 1 && board <= MAX_HUDSON_BOARD; }

// The older layout: the record of a Hudson board stands at its place.
unsigned updateFromOldLayout(const SourceFile& source, std::vector<AreaRecord>& areas) {
    unsigned changed = 0;
    for (AreaRecord& area : areas) {
        RecordReader<128> record;
        // Board 1 is at offset 0, board 3 at 2 * 128 = 256. The range test has to come first, as
        // board 0 would give a negative offset. An area whose record can't be read, such as one
        // past the end of the file, keeps its settings and is not counted.
        if (!isHudsonBoard(area.hudsonBoard) || !source.read(std::int64_t{area.hudsonBoard - 1} * 128, record)) continue;
        takeCommonSettings(record, area);
        ++changed;
    }
    return changed;
}

// The record number (from 1) of the area in the newer layout, 0 for none: a
// Hudson area by its board, a JAM area by its whole base path.
std::size_t matchingRecord(const std::vector<RecordReader<224>>& records, const AreaRecord& area) {
    // The first match wins. An area with a valid Hudson board is never compared by path, and one
    // without a board or a path matches nothing.
    for (std::size_t n = 1; n <= records.size(); ++n) {
        const RecordReader<224>& record = records[n - 1];
        if (isHudsonBoard(area.hudsonBoard)) {
            // For BBS_RA_200 the position counts, so board 5 takes the fifth record. The other
            // programs go by the number stored in the record, wherever it stands.
            bool byPlace = config.bbsProgram == BBS_RA_200;
            if (byPlace ? n == area.hudsonBoard : record.u16<RaLayout<224>::AREA_NUMBER>() == area.hudsonBoard) return n;
        } else if (!areaJamPath(area).empty() &&
                   equalsNoCase(record.pascal<RaLayout<224>::JAM_PATH>(), areaJamPath(area))) {
            return n;
        }
    }
    return 0;
}

// False when the file does not consist of whole records.
bool readNewLayout(const SourceFile& source, std::vector<RecordReader<224>>& records) {
    std::int64_t offset = 0;
    // Stops at the first record that can't be read whole; bytes still present at that offset mean
    // a partial record. A file of 500 bytes gives records at 0 and 224, has bytes left at 448 and
    // is refused. An empty file passes with no records.
    for (RecordReader<224> record; source.read(offset, record); offset += 224) records.push_back(record);
    return !source.hasBytesAt(offset);
}

}  // namespace

void importRaAreaInfo(Dialogs& dialogs) {
    unsigned program = config.bbsProgram;
    if (program != BBS_RA_BEFORE_200 && program != BBS_RA_200 && program != BBS_RA_250 && program != BBS_ELEBBS) {
        dialogs.showMessage("This function only supports RemoteAccess");
        return;
    }
    SourceFile source(dialogs.askFileName(" MESSAGES.RA file "));
    if (!source.isOpen()) {
        dialogs.showMessage("Can't find the requested file.");
        return;
    }
    std::vector<AreaRecord> areas;
    if (!loadAreas(areas)) {
        dialogs.showMessage("Can't open file ZARVO.AR");
        return;
    }
    if (program == BBS_RA_BEFORE_200) {
        dialogs.showWorking();
        // The update runs while the arguments are evaluated, and areas is passed by reference, so
        // finishUpdate stores the changed records.
        finishUpdate(dialogs, areas, updateFromOldLayout(source, areas), " areas processed");
        return;
    }
    bool setBoardCode = dialogs.askYesNo("Also set Board Code?", 'Y') == 'Y';
    dialogs.showWorking();
    std::vector<RecordReader<224>> records;
    // The whole source is read before the first area changes, so a truncated file can't lead to a
    // partial update.
    if (!readNewLayout(source, records)) {
        dialogs.showMessage("The source file ends inside a record");
        return;
    }
    unsigned changed = 0;
    for (AreaRecord& area : areas) {
        std::size_t n = matchingRecord(records, area);
        if (n == 0) continue;
        takeSettings(records[n - 1], area);
        // The board code is the record number counted from 1, as matchingRecord returns it. A
        // matched area without a JAM path gets 0.
        if (setBoardCode) area.boardCode = static_cast<std::uint16_t>(areaJamPath(area).empty() ? 0 : n);
        ++changed;
    }
    finishUpdate(dialogs, areas, changed, " areas processed");
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The description on the first line that names the tag as its first word;
// empty when there is none.
std::string_view descriptionOf(std::string_view text, std::string_view tag) {
    // The result points into text, which must outlive it. The tag has to start the line and be
    // followed by a blank or the line end, so FOO does not match FOOBAR. A line with nothing after
    // the tag ends the search with an empty result.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        std::string_view line = text.substr(start, end - start);
        if (line.size() >= tag.size() && equalsNoCase(line.substr(0, tag.size()), tag) &&
            (line.size() == tag.size() || isBlank(line[tag.size()]))) {
            std::size_t from = line.find_first_not_of(" \t", tag.size());
            // The cut to 50 characters comes before the trimming, so a cut right after a blank
            // leaves none at the end.
            std::string_view description = from == std::string_view::npos ? "" : line.substr(from, 50);
            while (!description.empty() && isBlank(description.back())) description.remove_suffix(1);
            return description;
        }
        // Skips one character only, so the LF of a CR LF pair yields an extra empty line, in which
        // a tag with any characters can't be found.
        start = end + 1;
    }
    return {};
}

}  // namespace

void importBackboneDescriptions(Dialogs& dialogs) {
    std::string path = dialogs.askFileName(" BACKBONE.NA file ");
    std::string text;
    if (path.empty() || !platform::readWholeFile(path, text)) {
        dialogs.showMessage("Can't find the requested file.");
        return;
    }
    std::vector<AreaRecord> areas;
    if (!loadAreas(areas)) {
        dialogs.showMessage("Can't open file ZARVO.AR");
        return;
    }
    dialogs.showWorking();
    unsigned changed = 0;
    for (AreaRecord& area : areas) {
        std::string_view description = descriptionOf(text, areaTag(area));
        // A tag that is not listed and one listed without text both leave the comment alone. A
        // description that is found replaces an existing comment, unlike in the RemoteAccess
        // import.
        if (description.empty()) continue;
        setFieldText(area.comment, description);
        ++changed;
    }
    finishUpdate(dialogs, areas, changed, " descriptions imported");
}
