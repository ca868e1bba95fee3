/*
 * Reads and changes area export lists in two separate ways. Linking and unlinking go through
 * withAreaFile, which opens the file and hands out the record layer's one buffer; changeArea reads
 * a record into that buffer, changes it there and writes it back. Removing nodes instead edits a
 * whole file image in memory and leaves the saving to the caller. The lists readAreaLinks fills
 * come back through storeAreaLinks, which compares each entry's mark with the list it now stands
 * in and passes the differences to changeNodeLinks.
 */
#include "setup/node_links.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/group_texts.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/record_file.h"
#include "shared/text_field.h"
#include "setup/file_set.h"
#include "setup/ui/dialogs.h"

namespace {

// Opens ZARVO.AR around `work`, which gets the header and the record
// buffer as an area; false when the file cannot be opened.
template <typename Work>
bool withAreaFile(Work work) {
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (openRecordFile(RECORD_FILE_AREAS, header, buffer) != 1) return false;
    // The area is the record buffer itself, so each readRecord replaces its contents; `work` must
    // not keep either reference, as the file is closed next.
    work(*header, *reinterpret_cast<AreaRecord*>(buffer));
    closeRecordFile(RECORD_FILE_AREAS);
    return true;
}

// Reads the area, lets `change` change it and writes it back, repaired as
// on loading, when it did.
template <typename Change>
bool changeArea(int index, AreaRecord& area, Change change) {
    // `area` has to be the buffer from withAreaFile, since reading and writing go through that
    // buffer and not through the argument.
    if (readRecord(RECORD_FILE_AREAS, index) != 1) return false;
    repairAreaRecord(area, config.maxExports);
    if (!change(area)) return false;
    return writeRecord(RECORD_FILE_AREAS, index) == 1;
}

}  // namespace

int removeNodesFromExportLists(const std::vector<NodeAddress>& nodes, std::string& areaFile) {
    areaFile.clear();
    std::uint32_t created = 0;
    std::vector<std::string> records;
    if (!readRecordFileImage(RECORD_FILE_AREAS, created, records)) return -1;
    int changed = 0;
    for (std::string& record : records) {
        AreaRecord area{};
        // A record shorter than AreaRecord leaves the rest of the area zero, a longer one is cut.
        std::memcpy(&area, record.data(), std::min(record.size(), sizeof area));
        repairAreaRecord(area, config.maxExports);
        bool unlinked = false;
        // The deletion stands left of the ||, so it runs for every node; the other way round it
        // would stop after the first one found.
        for (const NodeAddress& node : nodes) unlinked = deleteExportNode(area, node, config.maxExports) == 1 || unlinked;
        if (!unlinked) continue;
        ++changed;
        record.assign(reinterpret_cast<const char*>(&area), sizeof area);
    }
    if (changed > 0) areaFile = recordFileImage(RECORD_FILE_AREAS, created, records);
    return changed;
}

bool changeNodeLinks(const NodeAddress& node, const std::vector<int>& link, const std::vector<int>& unlink) {
    return withAreaFile([&](const ConfigFileHeader& header, AreaRecord& area) {
        for (int index : link) {
            if (index < 0 || index >= header.recordCount) continue;
            changeArea(index, area, [&](AreaRecord& a) {
                // An area already linked is not written, so the node never gets a second entry.
                if (findExport(a, node, config.maxExports) >= 0) return false;
                if (insertExportNode(a, node, config.maxExports) == 1) return true;
                showMessage("Export list of " + std::string(fieldText(a.tag)) + " is full");
                return false;
            });
        }
        for (int index : unlink)
            if (index >= 0 && index < header.recordCount)
                changeArea(index, area, [&](AreaRecord& a) { return deleteExportNode(a, node, config.maxExports) == 1; });
    });
}

bool readAreaLinks(const NodeAddress& node, std::uint32_t groups, std::vector<AreaLink>& active,
                   std::vector<AreaLink>& other) {
    active.clear();
    other.clear();
    return withAreaFile([&](const ConfigFileHeader& header, AreaRecord& area) {
        const int count = std::min<int>(header.recordCount, MAX_AREA_LINKS);
        for (int i = 0; i < count; ++i) {
            if (readRecord(RECORD_FILE_AREAS, i) != 1) continue;
            char text[64];
            // The tag is padded to or cut at 50 characters behind one blank, 53 characters in all
            // with the group letter; nextWithLetter relies on the tag starting at position 1.
            std::snprintf(text, sizeof text, " %-50.50s %c", fieldText(area.tag).data(), groupLetterOfHighestBit(area.groups));
            if (findExport(area, node, config.maxExports) >= 0)
                active.push_back({text, LINK_WAS_ACTIVE, i});
            else if (area.groups & groups)
                other.push_back({text, LINK_WAS_OTHER, i});
        }
    });
}

bool storeAreaLinks(const NodeAddress& node, const std::vector<AreaLink>& active, const std::vector<AreaLink>& other) {
    std::vector<int> link, unlink;
    // An entry moved over and back has its old mark in its old list and causes no change; one
    // marked LINK_WAS_OTHER with areaIndex 7 in `active` puts 7 into `link`.
    for (auto entry = active.rbegin(); entry != active.rend(); ++entry)
        if (entry->mark == LINK_WAS_OTHER) link.push_back(entry->areaIndex);
    for (auto entry = other.rbegin(); entry != other.rend(); ++entry)
        if (entry->mark == LINK_WAS_ACTIVE) unlink.push_back(entry->areaIndex);
    return changeNodeLinks(node, link, unlink);
}
