/*
 * Makes node, area and uplink records in memory and moves lists of them to and from record files.
 * Writing and reading both go through one buffer that the record layer hands out on opening: a
 * record is copied in before its write and copied out after its read. The global config must be
 * filled before node records are made.
 */
#include "tools/lib/record_fixtures.h"

#include <cstring>

#include "shared/config.h"
#include "shared/record_file.h"
#include "shared/text_field.h"

namespace {

// Record must be trivially copyable and match the file type, since its raw bytes go into the
// buffer.
template <class Record>
bool writeRecordFile(std::uint16_t fileType, const std::vector<Record>& records) {
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (!openRecordFile(fileType, header, buffer)) return false;
    bool ok = true;
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::memcpy(buffer, &records[i], sizeof(Record));
        // After a failed write the remaining ones are skipped, but the loop runs on to the close.
        ok = ok && writeRecord(fileType, static_cast<int>(i));
    }
    // Set after the records, and only when all were written; the list must hold at most 65535 for
    // the cast to keep its size.
    ok = ok && setRecordCount(fileType, static_cast<std::uint16_t>(records.size()));
    // The close stands first so that an earlier failure cannot skip it.
    return closeRecordFile(fileType) && ok;
}

}  // namespace

NodeRecord makeNodeRecord(const NodeAddress& address) {
    // Takes the default compression as it is at this moment; a later change of config does not
    // reach the record.
    NodeRecord node = defaultNodeRecord(config.defaultCompression);
    node.address = address;
    return node;
}

UplinkRecord makeUplinkRecord(const NodeAddress& address, std::string_view areasFile) {
    UplinkRecord uplink{};
    uplink.address = address;
    setFieldText(uplink.areaFixProgram, "AreaFix");
    setFieldText(uplink.areaFixPassword, "UPPWD");
    setFieldText(uplink.areasFileName, areasFile);
    uplink.areasFileType = UPLINK_LIST_NAME_DESCRIPTION;
    uplink.authorizedGroups = GROUP_A;
    return uplink;
}

AreaRecord makeAreaRecord(std::string_view tag, std::initializer_list<NodeAddress> links) {
    AreaRecord area{};
    setFieldText(area.tag, tag);
    area.options = AREA_ACTIVE;
    area.groups = GROUP_A;
    for (const NodeAddress& link : links) addExport(area, link);
    return area;
}

void addExport(AreaRecord& area, const NodeAddress& address, std::uint16_t flags) {
    // The count doubles as the index of the free slot: with two links present the new one goes to
    // exports[2]. A full list drops the link without a sign to the caller.
    const unsigned count = exportCount(area, MAX_EXPORTS);
    if (count < MAX_EXPORTS) area.exports[count] = {address, flags};
}

bool writeNodeFile(const std::vector<NodeRecord>& nodes) { return writeRecordFile(RECORD_FILE_NODES, nodes); }

bool writeAreaFile(const std::vector<AreaRecord>& areas) { return writeRecordFile(RECORD_FILE_AREAS, areas); }

bool writeAreaDefaults(const AreaDefaults& defaults) {
    return writeRecordFile(RECORD_FILE_AREA_DEFAULTS, std::vector<AreaDefaults>{defaults});
}

std::vector<NodeRecord> readNodeFile() {
    std::vector<NodeRecord> nodes;
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (!openRecordFile(RECORD_FILE_NODES, header, buffer)) return nodes;
    // A failed read ends the loop and the records before it are still returned, so a short or
    // empty result can also mean failure.
    for (int i = 0; i < header->recordCount && readRecord(RECORD_FILE_NODES, i); ++i) {
        NodeRecord node;
        std::memcpy(&node, buffer, sizeof node);
        nodes.push_back(node);
    }
    closeRecordFile(RECORD_FILE_NODES);
    return nodes;
}

std::vector<AreaRecord> readAreaFile() {
    std::vector<AreaRecord> areas;
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (!openRecordFile(RECORD_FILE_AREAS, header, buffer)) return areas;
    for (int i = 0; i < header->recordCount && readRecord(RECORD_FILE_AREAS, i); ++i) {
        AreaRecord area;
        // Copied out before the next read uses the buffer again.
        std::memcpy(&area, buffer, sizeof area);
        areas.push_back(area);
    }
    closeRecordFile(RECORD_FILE_AREAS);
    return areas;
}
