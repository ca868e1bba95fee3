#include "setup/open_areas.h"

OpenAreas openAreas;

namespace {

constexpr std::uint32_t GROUP_A = 1;

std::uint32_t groupsOf(const AreaRecord& area) { return area.groups != 0 ? area.groups : GROUP_A; }

}  // namespace

AreasChanged changeAreasInGroups(std::uint32_t groups, const std::function<bool(AreaRecord&)>& change) {
    AreasChanged count;
    if (openAreas.header == nullptr) return count;
    for (int i = 0; i < openAreas.header->recordCount; ++i) {
        if (readRecord(RECORD_FILE_AREAS, i) != 1) break;
        if ((groupsOf(*openAreas.record) & groups) == 0) continue;
        if (change(*openAreas.record)) ++count.changed;
        ++count.selected;
        if (writeRecord(RECORD_FILE_AREAS, i) != 1) break;
    }
    return count;
}
