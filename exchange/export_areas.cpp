/*
 * Feeds the writers of the export files with areas from the area file and with the boards and
 * directories set in the global configuration. An AreaFile has to be opened first; its passes
 * share one record, so a pointer from one read shows other data after the next. nameOrder and
 * boardSlots run before the writing and keep indexes, names and slot numbers instead of records.
 * fillSlot then looks a slot up in that table and reads the area it finds again. writeTarget
 * surrounds the writing of a target and turns failures into messages.
 */
#include "exchange/export_areas.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "exchange/replacement_file.h"
#include "shared/address.h"
#include "shared/config.h"
#include "shared/kludges.h"
#include "shared/record_file.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

// Compares two names as the system compares tags: ASCII letters folded to
// upper case, other bytes as they are.
int compareNoCase(std::string_view a, std::string_view b) {
    // The common length is compared first and the shorter name wins a tie, so "NET" sorts before
    // "NETMAIL".
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes above 127 sort after the ASCII characters whether or not
        // plain char is signed.
        unsigned char x = static_cast<unsigned char>(asciiUpper(a[i]));
        unsigned char y = static_cast<unsigned char>(asciiUpper(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool generalOption(std::uint16_t bit) { return (config.generalOptions & bit) != 0; }

}  // namespace

AreaFile::~AreaFile() {
    if (open_) closeRecordFile(RECORD_FILE_AREAS);
}

bool AreaFile::open() {
    ConfigFileHeader* header = nullptr;
    // header is still null if the open fails, which is why the count is taken from it only on
    // success. With a count of 0 the loops over the areas do nothing.
    open_ = openRecordFile(RECORD_FILE_AREAS, header, buffer_) == 1;
    count_ = open_ ? header->recordCount : 0;
    return open_;
}

const AreaRecord* AreaFile::read(unsigned index) {
    // The tests run left to right: a closed file or an index past the count gives null before the
    // record layer is asked.
    if (!open_ || index >= count_ || readRecord(RECORD_FILE_AREAS, static_cast<int>(index)) != 1) return nullptr;
    // The caller gets a pointer to this copy, not into the raw buffer. A failed read leaves the
    // copy as it was.
    std::memcpy(&current_, buffer_, sizeof current_);
    return &current_;
}

bool AreaFile::forEach(const std::function<void(unsigned index, const AreaRecord& area)>& visit) {
    // visit receives a reference to the shared current record, so a visitor that calls read()
    // itself finds its area changed. A file that was not opened has count 0 and gives true without
    // a visit.
    for (unsigned i = 0; i < count_; ++i) {
        const AreaRecord* area = read(i);
        if (!area) return false;
        visit(i, *area);
    }
    return true;
}

std::string_view areaTag(const AreaRecord& area) { return fieldText(area.tag); }
std::string_view areaComment(const AreaRecord& area) { return fieldText(area.comment); }
std::string_view areaJamPath(const AreaRecord& area) { return fieldText(area.jamBase); }
std::string_view areaOrigin(const AreaRecord& area) { return fieldText(area.origin); }
std::string_view areaQwkName(const AreaRecord& area) { return fieldText(area.qwkName); }

bool hasHudsonBoard(const AreaRecord& area) { return area.hudsonBoard != 0; }
bool isJamArea(const AreaRecord& area) { return !areaJamPath(area).empty(); }
bool isPassThrough(const AreaRecord& area) { return !hasHudsonBoard(area) && !isJamArea(area); }
bool isActive(const AreaRecord& area) { return (area.options & AREA_ACTIVE) != 0; }
bool isLocal(const AreaRecord& area) { return (area.options & AREA_LOCAL) != 0; }
bool isBbsExported(const AreaRecord& area) { return isActive(area) && (area.options & AREA_BBS_EXPORT) != 0; }

std::string_view areaName(const AreaRecord& area, bool useComment) {
    std::string_view comment = areaComment(area);
    return useComment && !comment.empty() ? comment : areaTag(area);
}

NodeAddress originAkaAddress(const AreaRecord& area) { return akaEntry(area.originAka).address; }

std::uint16_t ownNetmailBoard(int aka) {
    // aka indexes the table unchecked and must be from 0 to MAX_AKAS - 1. If AKAs 0 and 3 both
    // have board 12, netmailBoardAka(12) gives 0, so AKA 3 gets 0 here and the board is listed
    // once.
    std::uint16_t board = config.netmailBoards[aka];
    return board != 0 && netmailBoardAka(board) == aka ? board : 0;
}

int netmailBoardAka(unsigned board) {
    // Board 0 would match the first AKA that has no board, so callers rule 0 out beforehand, as
    // ownNetmailBoard does.
    for (int aka = 0; aka < MAX_AKAS; ++aka)
        if (config.netmailBoards[aka] == board) return aka;
    return -1;
}

std::string_view netmailBoardComment(int aka) { return fieldText(config.netmailBoardSettings.comment[aka]); }

bool nameOrder(AreaFile& areas, std::vector<unsigned>& order) {
    order.resize(areas.count());
    // The identity order is the whole result without the option, and the starting point of the
    // sort with it.
    for (unsigned i = 0; i < order.size(); ++i) order[i] = i;
    if (!generalOption(GEN_FOLDER_USE_COMMENT)) return true;
    // The names are copied into strings because areaName returns a view into the record that the
    // next read overwrites.
    std::vector<std::string> keys(areas.count());
    if (!areas.forEach([&](unsigned i, const AreaRecord& area) { keys[i] = areaName(area, true); })) return false;
    std::sort(order.begin(), order.end(), [&](unsigned a, unsigned b) {
        int c = compareNoCase(keys[a], keys[b]);
        // Falling back on the index makes this a strict total order, so it does not matter that
        // std::sort is unstable. Records 2 and 5 with the same name come out as 5, 2.
        return c != 0 ? c < 0 : a > b;
    });
    return true;
}

std::uint16_t boardSlotOf(const AreaRecord& area) {
    // A Hudson board in range wins over the board code. A JAM area without a board and with code
    // 300 gets slot 300, with code 5000 it gets 0. A board of 201 is out of range but not
    // pass-through, so that area falls back on its code.
    if (area.hudsonBoard >= 1 && area.hudsonBoard <= MAX_HUDSON_BOARD) return area.hudsonBoard;
    if (isPassThrough(area) || area.boardCode > MAX_BOARD_CODE) return 0;
    return area.boardCode;
}

bool boardSlots(AreaFile& areas, BoardSlots& slots) {
    slots.slot.assign(areas.count(), 0);
    slots.jam.assign(areas.count(), false);
    // Starting at 200 makes the board files cover all Hudson slots however few areas there are; an
    // area with code 350 raises the end to 350.
    slots.highest = MAX_HUDSON_BOARD;
    return areas.forEach([&](unsigned i, const AreaRecord& area) {
        slots.slot[i] = boardSlotOf(area);
        slots.jam[i] = isJamArea(area);
        slots.highest = std::max<unsigned>(slots.highest, slots.slot[i]);
    });
}

int BoardSlots::firstArea(unsigned s, bool nonJamOnly) const {
    // Slot 0 means "no slot", so s should be 1 or more; 0 would find the first area without a
    // slot.
    for (std::size_t i = 0; i < slot.size(); ++i)
        if (slot[i] == s && !(nonJamOnly && jam[i])) return static_cast<int>(i);
    return -1;
}

// Gathers the fields into a struct of its own, with the QWK name copied to a string, so the result
// outlives the next read of the area file. A new setting has to be added here and in
// netmailBoardSettings; left out of one, it keeps its default of 0 there without any error.
BoardSettings areaBoardSettings(const AreaRecord& area) {
    BoardSettings b;
    b.status = area.status;
    b.attributes = area.bbsAttributes;
    b.allGroups = area.allGroups;
    b.replyStatus = area.replyStatus;
    b.templateGrouping = area.templateGrouping;
    b.daysOld = area.daysOld;
    b.daysReceived = area.daysReceived;
    b.maxMessages = area.maxMessages;
    b.minimumAge = area.minimumAge;
    b.superBbsFlags = area.superBbsFlags;
    b.group = area.bbsGroup;
    for (int i = 0; i < 3; ++i) b.altGroups[i] = area.altGroups[i];
    b.readSecurity = area.readSecurity;
    b.writeSecurity = area.writeSecurity;
    b.sysopSecurity = area.sysopSecurity;
    b.templateSecurity = area.templateSecurity;
    std::memcpy(b.readFlags, area.readFlags, 4);
    std::memcpy(b.readNotFlags, area.readNotFlags, 4);
    std::memcpy(b.writeFlags, area.writeFlags, 4);
    std::memcpy(b.writeNotFlags, area.writeNotFlags, 4);
    std::memcpy(b.sysopFlags, area.sysopFlags, 4);
    std::memcpy(b.sysopNotFlags, area.sysopNotFlags, 4);
    std::memcpy(b.templateFlags, area.templateFlags, 4);
    b.qwkName = areaQwkName(area);
    return b;
}

// The configuration holds one array per setting, indexed by AKA, instead of one record per board,
// and pairs the flags with their "not" flags in one element. aka is not checked and must lie
// within the table.
BoardSettings netmailBoardSettings(int aka) {
    const NetmailBoardSettings& n = config.netmailBoardSettings;
    BoardSettings b;
    b.status = n.status[aka];
    b.attributes = n.attributes[aka];
    b.allGroups = n.allGroups[aka];
    b.replyStatus = n.replyStatus[aka];
    b.templateGrouping = n.templateGrouping[aka];
    b.daysOld = n.daysOld[aka];
    b.daysReceived = n.daysReceived[aka];
    b.maxMessages = n.maxMessages[aka];
    b.minimumAge = n.minimumAge[aka];
    b.superBbsFlags = n.superBbsFlags[aka];
    b.group = n.bbsGroup[aka];
    for (int i = 0; i < 3; ++i) b.altGroups[i] = n.altGroups[aka][i];
    b.readSecurity = n.readSecurity[aka];
    b.writeSecurity = n.writeSecurity[aka];
    b.sysopSecurity = n.sysopSecurity[aka];
    b.templateSecurity = n.templateSecurity[aka];
    std::memcpy(b.readFlags, n.readFlags[aka].flags, 4);
    std::memcpy(b.readNotFlags, n.readFlags[aka].notFlags, 4);
    std::memcpy(b.writeFlags, n.writeFlags[aka].flags, 4);
    std::memcpy(b.writeNotFlags, n.writeFlags[aka].notFlags, 4);
    std::memcpy(b.sysopFlags, n.sysopFlags[aka].flags, 4);
    std::memcpy(b.sysopNotFlags, n.sysopFlags[aka].notFlags, 4);
    std::memcpy(b.templateFlags, n.templateFlags[aka].flags, 4);
    b.qwkName = fieldText(n.qwkName[aka]);
    return b;
}

std::string netmailBoardName(int aka) {
    std::string_view comment = netmailBoardComment(aka);
    if (!comment.empty()) return std::string(comment);
    if (aka == 0) return "Netmail Main";
    // "%2u" pads to two places: AKA 3 gives two spaces before the 3, AKA 12 one space. The text
    // needs at most 12 + 10 characters and the NUL, so 32 bytes are enough.
    char name[32];
    std::snprintf(name, sizeof name, "Netmail AKA %2u", static_cast<unsigned>(aka));
    return name;
}

bool fillSlot(AreaFile& areas, const BoardSlots& slots, unsigned s, bool nonJamOnly, SlotFill& fill) {
    // Cleared first, so a caller can use one SlotFill for a run of slots without an area pointer
    // left over from the slot before.
    fill = SlotFill{};
    fill.aka = netmailBoardAka(s);
    if (fill.aka >= 0) {
        fill.content = SlotContent::NetmailBoard;
        return true;
    }
    // A special board claims its slot even when the option is off: the return comes before the
    // area lookup, so with the bad board on 15 slot 15 stays empty although an area may use board
    // 15 too.
    if (specialBoardInSlot(s, fill.special)) {
        if (generalOption(GEN_INCLUDE_BDR)) fill.content = SlotContent::SpecialBoard;
        return true;
    }
    // Only the first area counts. If areas 4 and 9 share slot 30 and area 4 is inactive, the slot
    // is empty and area 9 is not tried.
    int index = slots.firstArea(s, nonJamOnly);
    if (index < 0) return true;
    fill.area = areas.read(static_cast<unsigned>(index));
    if (!fill.area) return false;
    // fill.area is set even when the content stays Empty, so callers must go by content and not by
    // the pointer.
    if (isBbsExported(*fill.area)) fill.content = SlotContent::Area;
    return true;
}

bool isTrailingArea(const AreaRecord& area) {
    // Slot 0 is what keeps these areas out of the numbered slots; an area with a slot is left to
    // fillSlot, so it is not written twice.
    return isBbsExported(area) && isJamArea(area) && boardSlotOf(area) == 0;
}

std::vector<SpecialBoardInfo> specialBoards() {
    std::vector<SpecialBoardInfo> boards;
    // The order of this list is both the order of listing and the order of testing in
    // specialBoardInSlot. Boards set to 0 are dropped, so slot 0 matches no special board.
    for (SpecialBoardInfo info : {SpecialBoardInfo{SpecialBoard::Duplicates, config.dupBoard},
                                  SpecialBoardInfo{SpecialBoard::Bad, config.badBoard},
                                  SpecialBoardInfo{SpecialBoard::Recovery, config.recoveryBoard}})
        if (info.board != 0) boards.push_back(info);
    return boards;
}

bool specialBoardInSlot(unsigned s, SpecialBoard& kind) {
    for (const SpecialBoardInfo& info : specialBoards())
        if (info.board == s) {
            // kind is written on a match alone; after false it still holds the caller's value.
            kind = info.kind;
            return true;
        }
    return false;
}

std::vector<NetmailFolder> netmailFolders() {
    std::string_view sent = fieldText(config.sentNetmailPath);
    std::string_view received = fieldText(config.receivedNetmailPath);
    // Testing that the path is set keeps two empty paths, which are equal too, from producing a
    // folder without a directory.
    if (!sent.empty() && sent == received) return {{"Sent/Received netmail", sent}};
    std::vector<NetmailFolder> folders;
    if (!sent.empty()) folders.push_back({"Sent netmail", sent});
    if (!received.empty()) folders.push_back({"Received netmail", received});
    return folders;
}

std::string cannotOpenText(std::string_view shownName) {
    return "Can't open " + std::string(shownName) + " for output";
}

std::string cannotWriteText(std::string_view shownName) { return "Can't write " + std::string(shownName); }

bool writeTarget(std::string_view directory, std::string_view fileName, std::string_view shownName,
                 const std::function<bool(ReplacementFile& file)>& write) {
    ReplacementFile file(directory, fileName);
    if (!file.create()) {
        reportError(cannotOpenText(shownName));
        return false;
    }
    // A false from write is reported as an unreadable area file, so a callback must not use it for
    // trouble with the output.
    if (!write(file)) {
        reportError(AREA_FILE_READ_ERROR);
        return false;
    }
    // install() runs only after finish() has succeeded, so an incomplete file does not take the
    // place of the old one.
    if (file.finish() && file.install()) return true;
    reportError(cannotWriteText(shownName));
    return false;
}
