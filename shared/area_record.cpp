/*
 * Edits the export list inside an area record, repairs loaded records and converts them to and
 * from older layouts. The list has no stored length: it ends at the first slot with zone 0 or at
 * the slot limit, so edits keep the used slots together, in address order, with a zeroed slot
 * behind them. Functions that take maxExports clamp it through exportSlotCount, and one record
 * needs the same value in each call. The mark byte tells whether the flag sets have been exchanged
 * yet, which keeps a repeated repair from undoing the first.
 */
#include "shared/area_record.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "shared/text_field.h"

namespace {

// Zone, net, node and point as one number, so that addresses order as the
// export list keeps them.
std::uint64_t addressKey(const NodeAddress& address) {
    // Each part has 16 bits to itself, so zone decides first, then net, node and point: 1:200/3
    // sorts before 2:1/1. Widening before the shift keeps the high parts from being lost.
    return std::uint64_t{address.zone} << 48 | std::uint64_t{address.net} << 32 |
           std::uint64_t{address.node} << 16 | address.point;
}

bool addressBefore(const ExportEntry& a, const ExportEntry& b) {
    return addressKey(a.address) < addressKey(b.address);
}

std::span<ExportEntry> exportList(AreaRecord& record, unsigned maxExports) {
    return {record.exports, exportCount(record, maxExports)};
}

// Zeroes the slots from `first` on, so that no stale slot can join the list
// when it grows.
void clearSlotsFrom(AreaRecord& record, unsigned first, unsigned maxExports) {
    unsigned slots = exportSlotCount(maxExports);
    // A full list passes first equal to the slot count, and nothing is cleared.
    if (first < slots) std::fill(record.exports + first, record.exports + slots, ExportEntry{});
}

int sortExportList(AreaRecord& record, unsigned maxExports) {
    std::span<ExportEntry> list = exportList(record, maxExports);
    // Equal neighbours count as sorted, so duplicates alone do not cause a write-back. The stable
    // sort keeps their order, and findExport goes on finding the same one.
    if (std::is_sorted(list.begin(), list.end(), addressBefore)) return 0;
    std::stable_sort(list.begin(), list.end(), addressBefore);
    return 1;
}

// Every text field ends within its width.
void terminateTexts(AreaRecord& record) {
    // A text that fills its whole field loses its last character here.
    record.tag[sizeof record.tag - 1] = '\0';
    record.comment[sizeof record.comment - 1] = '\0';
    record.jamBase[sizeof record.jamBase - 1] = '\0';
    record.origin[sizeof record.origin - 1] = '\0';
    record.qwkName[sizeof record.qwkName - 1] = '\0';
}

// Older releases kept 16 SEEN-BY AKAs at +239.
void moveOldSeenByAkas(AreaRecord& record) {
    // A set already in the new field wins; the old one is moved only into an empty field.
    if (record.seenByAkas != 0 || record.oldSeenByAkas == 0) return;
    record.seenByAkas = record.oldSeenByAkas;
    // Cleared so that the moved set cannot return if seenByAkas is emptied later.
    record.oldSeenByAkas = 0;
}

}  // namespace

void putFlagSetsInCurrentOrder(AreaRecord& record) {
    // A second exchange would bring back the older order, so the mark has to be tested first.
    if (record.flagsSwappedMark == FLAGS_SWAPPED_MARK) return;
    exchangeFlagSets(record);
    record.flagsSwappedMark = FLAGS_SWAPPED_MARK;
}

unsigned exportSlotCount(unsigned maxExports) {
    // 0 gives 64, 100 stays 100 and 1000 gives 256, which keeps slot indexes inside the exports
    // array.
    return std::clamp(maxExports, MIN_EXPORTS, MAX_EXPORTS);
}

std::size_t areaRecordDiskSize(unsigned maxExports) {
    // From 512 + 640 = 1152 bytes with 64 slots to 512 + 2560 = 3072 with 256, the size in memory.
    return AREA_RECORD_FIXED_SIZE + sizeof(ExportEntry) * exportSlotCount(maxExports);
}

unsigned exportCount(const AreaRecord& record, unsigned maxExports) {
    unsigned slots = exportSlotCount(maxExports);
    unsigned count = 0;
    while (count < slots && record.exports[count].address.zone != 0) ++count;
    return count;
}

int findExport(const AreaRecord& record, const NodeAddress& address, unsigned maxExports) {
    unsigned count = exportCount(record, maxExports);
    // A plain scan, so it also works on a list that has not been sorted yet.
    for (unsigned i = 0; i < count; ++i)
        if (record.exports[i].address == address) return static_cast<int>(i);
    return -1;
}

int insertExportNode(AreaRecord& record, const NodeAddress& address, unsigned maxExports) {
    unsigned count = exportCount(record, maxExports);
    // The full test also guarantees that the slot at index count exists for the steps below.
    if (count == exportSlotCount(maxExports) || findExport(record, address, maxExports) >= 0)
        return 0;
    const ExportEntry entry{address, 0};
    // Takes in the free slot behind the list. The search stops short of it, so an address larger
    // than all others lands there.
    std::span<ExportEntry> grown(record.exports, count + 1);
    auto at = std::find_if(grown.begin(), grown.end() - 1,
                           [&](const ExportEntry& e) { return !addressBefore(e, entry); });
    clearSlotsFrom(record, count + 1, maxExports);
    // Works from the back so that no entry is overwritten before it has moved. The slot at index
    // count is filled by this or by the new entry, which is why clearing started one later.
    std::move_backward(at, grown.end() - 1, grown.end());
    *at = entry;
    return 1;
}

int deleteExportNode(AreaRecord& record, const NodeAddress& address, unsigned maxExports) {
    int index = findExport(record, address, maxExports);
    if (index < 0) return 0;
    std::span<ExportEntry> list = exportList(record, maxExports);
    // Removing B from A, B, C leaves A, C, C; zeroing the last slot of the old list then ends it
    // after C.
    std::move(list.begin() + index + 1, list.end(), list.begin() + index);
    list.back() = ExportEntry{};
    return 1;
}

void toggleExportFlag(ExportEntry& entry, std::uint16_t flag) {
    // All three access bits go before one is set. Flags 0x0011 switched with 0x0002 become 0x0012,
    // and switching again gives 0x0010.
    std::uint16_t others = entry.flags & ~EXPORT_ACCESS_FLAGS;
    entry.flags = (entry.flags & flag) ? others : static_cast<std::uint16_t>(others | flag);
}

int repairAreaRecord(AreaRecord& record, unsigned maxExports) {
    int resorted = sortExportList(record, maxExports);
    terminateTexts(record);
    if (record.originAka > ORIGIN_AKA_UNDEFINED) record.originAka = ORIGIN_AKA_UNDEFINED;
    // Masked before the test for 0, so a set with only bits above group Z also falls back to group
    // A.
    record.groups &= GROUP_SET_MASK;
    if (record.groups == 0) record.groups = GROUP_A;
    moveOldSeenByAkas(record);
    clearSlotsFrom(record, exportCount(record, maxExports), maxExports);
    putFlagSetsInCurrentOrder(record);
    // Only sorting is reported; the other repairs change the record without affecting the result.
    return resorted;
}

// Its own inverse, and it leaves the mark alone, so the caller must keep the mark in step.
void exchangeFlagSets(AreaRecord& record) {
    std::swap(record.readFlags, record.readNotFlags);
    std::swap(record.writeFlags, record.writeNotFlags);
    std::swap(record.sysopFlags, record.sysopNotFlags);
}

AreaDefaults builtInAreaDefaults() {
    // Zeroing makes the base pass-through and leaves all flag sets empty, so their order makes no
    // difference.
    AreaDefaults defaults{};
    defaults.options = AREA_SECURITY;
    return defaults;
}

NewAreaBase newAreaBase(const AreaDefaults& defaults) {
    switch (defaults.hudsonBoard) {
    case NEW_AREA_HUDSON:
        return NEW_AREA_HUDSON;
    case NEW_AREA_JAM:
        return NEW_AREA_JAM;
    default:
        return NEW_AREA_PASS_THROUGH;
    }
}

PreviousReleaseAreaRecord previousReleaseAreaRecord(const AreaRecord& record) {
    // The copy carries the flag sets in the older order and the 16-bit SEEN-BY
    // set whatever state the record was read in.
    AreaRecord copy = record;
    moveOldSeenByAkas(copy);
    // Bringing the copy to the current order first means one exchange gives the older order,
    // marked or not.
    putFlagSetsInCurrentOrder(copy);
    exchangeFlagSets(copy);
    copy.flagsSwappedMark = 0;
    // Only AKAs 0 to 15 fit; higher bits are dropped.
    copy.oldSeenByAkas = static_cast<std::uint16_t>(copy.seenByAkas);
    // This includes the undefined value 32, which becomes the main AKA.
    if (copy.originAka > 15) copy.originAka = 0;

    PreviousReleaseAreaRecord old{};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&copy);
    // The older layout has its export list between these two pieces, so the fixed part is split at
    // readSecurity. Moving a field in AreaRecord would change what is written here.
    std::memcpy(old.head, bytes, sizeof old.head);
    std::memcpy(old.tail, bytes + offsetof(AreaRecord, readSecurity), sizeof old.tail);
    // Limits the count to the 64 slots of the older record; later entries are left out.
    unsigned count = exportCount(copy, MIN_EXPORTS);
    for (unsigned i = 0; i < count; ++i) old.exports[i] = copy.exports[i].address;
    return old;
}

AreaRecord convertOldAreaRecord(const OldAreaRecord& old) {
    // Zeroing leaves the not-flag sets empty and the mark unset, so putFlagSetsInCurrentOrder will
    // still exchange the flags copied below.
    AreaRecord record{};
    std::memcpy(record.signature, AREA_SIGNATURE, sizeof record.signature);
    setFieldText(record.jamBase, fieldText(old.jamBase));
    record.templateGrouping = old.templateGrouping;
    std::memcpy(record.templateFlags, old.templateFlags, sizeof old.templateFlags);
    setFieldText(record.comment, fieldText(old.comment));
    record.groups = old.groups;
    record.hudsonBoard = old.hudsonBoard;
    record.originAka = old.originAka;
    // Bit numbers are the same in both widths, and oldSeenByAkas stays 0, so there is nothing left
    // to move later.
    record.seenByAkas = old.seenByAkas;
    record.bbsGroup = old.bbsGroup;
    for (int i = 0; i < 3; ++i) record.altGroups[i] = old.altGroups[i];
    record.options = old.options;
    record.daysOld = old.daysOld;
    record.maxMessages = old.maxMessages;
    record.daysReceived = old.daysReceived;
    record.templateSecurity = old.templateSecurity;
    record.readSecurity = old.readSecurity;
    std::memcpy(record.readFlags, old.readFlags, sizeof old.readFlags);
    record.writeSecurity = old.writeSecurity;
    std::memcpy(record.writeFlags, old.writeFlags, sizeof old.writeFlags);
    record.sysopSecurity = old.sysopSecurity;
    std::memcpy(record.sysopFlags, old.sysopFlags, sizeof old.sysopFlags);
    record.bbsAttributes = old.attributes;
    record.status = old.status;
    record.superBbsFlags = old.superBbsFlags;
    record.replyStatus = old.replyStatus;
    setFieldText(record.tag, fieldText(old.tag));
    setFieldText(record.qwkName, fieldText(old.qwkName));
    record.minimumAge = old.minimumAge;
    record.allGroups = old.allGroups;
    record.aliases = old.aliases;
    setFieldText(record.origin, fieldText(old.origin));
    // The order is kept as found, for repairAreaRecord to sort. Slots from 64 on are still zero
    // and end a full list.
    for (int i = 0; i < 64; ++i) record.exports[i] = ExportEntry{old.exports[i], 0};
    return record;
}
