#include "setup/node_links.h"

#include <cstring>
#include <string>

#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/record_file.h"
#include "shared/text_field.h"
#include "setup/ui/dialogs.h"

namespace {

// Opens ZARVO.AR around `work`, which gets the header and the record
// buffer as an area; false when the file cannot be opened.
template <typename Work>
bool withAreaFile(Work work) {
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (openRecordFile(RECORD_FILE_AREAS, header, buffer) != 1) return false;
    work(*header, *reinterpret_cast<AreaRecord*>(buffer));
    closeRecordFile(RECORD_FILE_AREAS);
    return true;
}

// Reads the area, lets `change` change it and writes it back when it did.
template <typename Change>
bool changeArea(int index, AreaRecord& area, Change change) {
    if (readRecord(RECORD_FILE_AREAS, index) != 1 || !change(area)) return false;
    return writeRecord(RECORD_FILE_AREAS, index) == 1;
}

}  // namespace

int removeNodeFromExportLists(const NodeAddress& node) {
    int changed = 0;
    const bool opened = withAreaFile([&](const ConfigFileHeader& header, AreaRecord& area) {
        for (int i = 0; i < header.recordCount; ++i)
            if (changeArea(i, area, [&](AreaRecord& a) { return deleteExportNode(a, node, config.maxExports) == 1; }))
                ++changed;
    });
    return opened ? changed : -1;
}

bool changeNodeLinks(const NodeAddress& node, const std::vector<int>& link, const std::vector<int>& unlink) {
    return withAreaFile([&](const ConfigFileHeader& header, AreaRecord& area) {
        for (int index : link) {
            if (index < 0 || index >= header.recordCount) continue;
            changeArea(index, area, [&](AreaRecord& a) {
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
