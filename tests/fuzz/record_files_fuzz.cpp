// The record files on any bytes: the input's three parts as ZARVO.NOD,
// ZARVO.AR and ZARVO.ARD (an empty part leaves its file out). Each file is
// opened through the record layer (which checks its header and converts
// other record sizes), read record by record, given a record in front and
// had it taken out again; then the run's node and area tables are loaded
// from the files and the areas' times stored, as every command does. A run
// that ends on a fatal error (RunExit) is one way for a damaged file to go.
#include <cstdlib>

#include "fuzz_support.h"
#include "mailproc/run_tables.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/message_buffer.h"
#include "shared/record_file.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

long noNetmail(MessageBuffer&, int, int) { return 0; }

void setUp() {
    quietScreen();
    config = ConfigRecord{};
    config.akas[0] = {{2, 280, 1, 0}, 0};
    config.akas[1] = {{1, 100, 1, 0}, 0};
    config.maxExports = 64;
    config.uplinks[0].address = {2, 280, 5, 0};
    configDirectory = scratchDirectory();
    setFieldText(config.sysopName, "The Sysop");
    openLog("FUZZ", 0);
    if (!allocateMessageBuffers(16)) std::abort();
}

void readEveryRecord(std::uint16_t kind) {
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (!openRecordFile(kind, header, buffer)) return;
    for (int index = 0; index < header->recordCount; ++index)
        if (!readRecord(kind, index)) break;
    if (header->recordCount > 0 && insertRecord(kind, 0)) deleteRecord(kind, 0);
    closeRecordFile(kind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (setUp(), true);
    (void)ready;
    const std::vector<std::string_view> parts = splitParts(data, size, 3);
    clearScratchDirectory();
    const std::uint16_t kinds[] = {RECORD_FILE_NODES, RECORD_FILE_AREAS, RECORD_FILE_AREA_DEFAULTS};
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (!parts[i].empty()) writeBytes(scratchDirectory() + recordFileInfo[kinds[i]].fileName, parts[i]);
    for (std::uint16_t kind : kinds) readEveryRecord(kind);
    try {
        loadNodeTable();
        loadAreaTable(noNetmail);
        saveAreaTimes();
    } catch (const RunExit&) {
    }
    return 0;
}
