/*
 * Holds the shared handle on the open area file and runs work over its areas. Both functions give
 * an empty result while no header is set, then walk the records by index. Every read lands in the
 * one record buffer, so an area must be dealt with before the next is read.
 */
#include "setup/open_areas.h"

#include "shared/config.h"
#include "shared/text_field.h"

OpenAreas openAreas;

namespace {

constexpr std::uint32_t GROUP_A = 1;

// An area with groups 0 counts as 1: a call with groups 3 takes it, one with groups 2 passes it
// over.
std::uint32_t groupsOf(const AreaRecord& area) { return area.groups != 0 ? area.groups : GROUP_A; }

}  // namespace

AreasChanged changeAreasInGroups(std::uint32_t groups, const std::function<bool(AreaRecord&)>& change) {
    AreasChanged count;
    if (openAreas.header == nullptr) return count;
    for (int i = 0; i < openAreas.header->recordCount; ++i) {
        if (readRecord(RECORD_FILE_AREAS, i) != 1) break;
        if ((groupsOf(*openAreas.record) & groups) == 0) continue;
        // Written back as every record this program writes: repaired, its
        // flag sets in the current order with the mark.
        repairAreaRecord(*openAreas.record, config.maxExports);
        if (change(*openAreas.record)) ++count.changed;
        ++count.selected;
        if (writeRecord(RECORD_FILE_AREAS, i) != 1) break;
    }
    return count;
}

std::vector<std::string> jamBasesInUse() {
    std::vector<std::string> bases;
    if (openAreas.header == nullptr) return bases;
    for (int i = 0; i < openAreas.header->recordCount; ++i)
        if (readRecord(RECORD_FILE_AREAS, i) == 1) bases.emplace_back(fieldText(openAreas.record->jamBase));
    return bases;
}
