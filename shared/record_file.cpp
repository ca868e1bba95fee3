/*
 * Keeps files made of a header and records of one fixed size, with at most one open file per kind,
 * held in states. openRecordFile checks the header, converts a file of another record size, and
 * hands out pointers to the header and to a single record buffer, through which readRecord and
 * writeRecord pass their data. Inserting, deleting, moving, converting and replacing go through
 * rebuildFile, which writes a complete new file and renames it over the old one. closeRecordFile
 * stores a changed header and fits the file's length to the record count, so it must end each
 * series of changes.
 */
#include "shared/record_file.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/services.h"
#include "shared/text_field.h"

// Indexed by fileType, so the rows must keep the order of the RECORD_FILE_ constants. The area
// kinds' 3072 bytes are the 512 before the exports plus 256 entries of 10.
const RecordFileInfo recordFileInfo[RECORD_FILE_KINDS] = {
    {"ZARVO.CFG", "Zarvo Configuration File rev. 1.1", RECORD_FILE_REVISION, 0x0102, {'C', 'F'}, 18432,
     platform::MODE_PRIVATE},
    {"ZARVO.NOD", "Zarvo Node File rev. 1.1", RECORD_FILE_REVISION, 0x0202, {'N', 'O'}, 256, platform::MODE_PRIVATE},
    {"ZARVO.AR", "Zarvo Area File rev. 1.1", RECORD_FILE_REVISION, 0x0402, {'A', 'E'}, 3072, platform::MODE_SHARED},
    {"ZARVO.ARD", "Zarvo Area File rev. 1.1", RECORD_FILE_REVISION, 0x0401, {'A', 'D'}, 3072, platform::MODE_SHARED},
};

// Nonzero lets records below the size in force through the first header check, to be converted;
// after the conversion the size is tested regardless.
std::uint16_t allowSmallerRecords = 0;
bool refuseUncountedRecords = false;
// When set, an empty file's header waits for the first change, and the close removes a file that
// its open created and nothing changed.
bool removeUnwrittenNewFiles = false;

namespace {

constexpr std::uint16_t HEADER_SIZE = sizeof(ConfigFileHeader);
constexpr int MAX_RECORD_COUNT = 65535;

// The export list of an area record: ten-byte entries from offset 512, as
// many as the configuration's maxExports (64 to 256).
constexpr int MIN_EXPORTS = 64;
constexpr int MAX_EXPORTS = 256;
constexpr int EXPORT_ENTRY_SIZE = 10;
constexpr int EXPORTS_OFFSET = 512;

// The old area layout (records below 1152 bytes): 64 bare addresses at 247
// and 265 bytes of further fields behind them.
constexpr std::uint16_t OLD_LAYOUT_BELOW = EXPORTS_OFFSET + MIN_EXPORTS * EXPORT_ENTRY_SIZE;
constexpr int OLD_EXPORTS_OFFSET = 247;
constexpr int OLD_ADDRESS_SIZE = 8;
constexpr int OLD_FIELDS_OFFSET = OLD_EXPORTS_OFFSET + MIN_EXPORTS * OLD_ADDRESS_SIZE;
constexpr int OLD_FIELDS_SIZE = EXPORTS_OFFSET - OLD_EXPORTS_OFFSET;
constexpr int AREA_OPTIONS_OFFSET = 106;
constexpr std::uint16_t AREA_BBS_EXPORT = 0x1000;

struct RecordFileState {
    int handle = -1;
    std::string path;
    // Has the kind's largest record size, whatever the file's own. Callers hold a pointer into it,
    // so it must not be resized before the close.
    std::vector<std::uint8_t> recordBuffer;
    bool dirty = false;
    bool createdByOpen = false;  // the file was missing and the open made it
    bool headerUnstored = false;  // an empty file's header, to go in with its first record
    ConfigFileHeader header{};
};

RecordFileState states[RECORD_FILE_KINDS];

// Gives one record of a rebuilt file: fills the cleared buffer for index.
using RecordSource = std::function<bool(int index, std::uint8_t* record)>;
// Fills the cleared buffer of a record written whole by the caller.
using RecordFiller = std::function<void(int index, std::uint8_t* record)>;

bool isOpenableKind(std::uint16_t fileType) {
    return fileType >= RECORD_FILE_NODES && fileType < RECORD_FILE_KINDS;
}

bool isAreaKind(std::uint16_t fileType) {
    return fileType == RECORD_FILE_AREAS || fileType == RECORD_FILE_AREA_DEFAULTS;
}

// The state of the kind's open file, or null.
RecordFileState* openState(std::uint16_t fileType) {
    if (!isOpenableKind(fileType) || states[fileType].handle < 0) return nullptr;
    return &states[fileType];
}

// Starts from the header size the file itself states, so a longer header is stepped over. The
// product is 64-bit because readRecord and writeRecord accept an index without an upper limit.
std::int64_t recordOffset(const ConfigFileHeader& header, int index) {
    return header.headerSize + std::int64_t{index} * header.recordSize;
}

// The header of a file rebuilt from an open one with another count.
ConfigFileHeader rebuiltHeader(const ConfigFileHeader& old, int count) {
    ConfigFileHeader header = old;
    // rebuildFile writes just HEADER_SIZE bytes of header, so the record offsets must start from
    // that and not from a longer old header.
    header.headerSize = HEADER_SIZE;
    header.recordCount = static_cast<std::uint16_t>(count);
    header.lastModified = platform::wallNow();
    return header;
}

bool headerAcceptable(std::uint16_t fileType, const ConfigFileHeader& header, bool afterConversion) {
    const RecordFileInfo& info = recordFileInfo[fileType];
    // Smaller records pass only while a conversion can still enlarge them. The upper limit,
    // largestRecord, holds in both cases and keeps reads inside the record buffers.
    bool sizeTested = allowSmallerRecords == 0 || afterConversion;
    return std::memcmp(header.headerText, "Zarvo", 5) == 0 && header.headerSize >= HEADER_SIZE &&
           header.recordSize > 0 && header.recordSize <= info.largestRecord &&
           (!sizeTested || header.recordSize >= recordSizeUsed(fileType)) && header.dataType == info.dataType;
}

bool beyondCount(const ConfigFileHeader& header, std::int64_t length) {
    return length > recordOffset(header, header.recordCount);
}

bool storeHeader(const RecordFileState& state) {
    return platform::writeAt(state.handle, 0, &state.header, HEADER_SIZE);
}

void closeHandle(RecordFileState& state) {
    if (state.handle >= 0) platform::closeFile(state.handle);
    state.handle = -1;
}

void stampSignature(std::uint16_t fileType, RecordFileState& state) {
    std::memcpy(state.recordBuffer.data(), recordFileInfo[fileType].signature, 2);
}

// NAME.$$$ beside path; empty when the file name has no extension.
std::string temporaryPath(const std::string& path) {
    std::size_t dot = path.rfind('.');
    std::size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a directory: /my.dir/ZARVO gives nothing,
    // /cfg/ZARVO.NOD gives /cfg/ZARVO.$$$. Kinds in one directory share this name, so their
    // rebuilds must not overlap.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(0, dot + 1) + "$$$";
}

// Writes header and its records to NAME.$$$, syncs it and renames it over
// path. Returns the new file's handle, or -1 with path left as it was.
int rebuildFile(std::uint16_t fileType, const std::string& named, const ConfigFileHeader& header,
                const RecordSource& source) {
    const std::string path = platform::linkedPath(named);
    std::string temp = temporaryPath(path);
    if (temp.empty()) return -1;
    int handle = openFile(temp, platform::OPEN_READWRITE | platform::OPEN_CREATE | platform::OPEN_TRUNCATE |
                                    platform::DENY_ALL, recordFileInfo[fileType].createMode);
    if (handle < 0) return -1;
    // Sized for the largest record, since source may read an old record longer than the new size.
    // Just header.recordSize bytes are written, and what a shorter old record leaves unfilled
    // stays zero.
    std::vector<std::uint8_t> record(recordFileInfo[fileType].largestRecord);
    bool ok = platform::writeAt(handle, 0, &header, HEADER_SIZE);
    for (int i = 0; ok && i < header.recordCount; ++i) {
        std::fill(record.begin(), record.end(), 0);
        ok = source(i, record.data()) &&
             platform::writeAt(handle, recordOffset(header, i), record.data(), header.recordSize);
    }
    // The sync must come before the rename, or a power cut could leave path naming a file whose
    // records never reached the disk.
    ok = ok && platform::syncFile(handle) && platform::replaceFile(temp, path, recordFileInfo[fileType].createMode);
    if (ok) return handle;
    platform::closeFile(handle);
    platform::removeFile(temp);
    return -1;
}

// The caller's records with the kind's signature stamped on each.
RecordSource signedRecords(std::uint16_t fileType, const RecordFiller& fill) {
    // Holds fill by reference, so the source must not outlive it. The signature goes on last, over
    // whatever fill put there.
    return [fileType, &fill](int index, std::uint8_t* record) {
        fill(index, record);
        std::memcpy(record, recordFileInfo[fileType].signature, 2);
        return true;
    };
}

// Rebuilds the open file with a new header and switches to the new file.
int replaceContents(std::uint16_t fileType, RecordFileState& state, const ConfigFileHeader& header,
                    const RecordSource& source) {
    // source reads the old file through state's handle and header, so both are exchanged only
    // after the rebuild. On failure the old file stays open and unchanged.
    int handle = rebuildFile(fileType, state.path, header, source);
    if (handle < 0) return 0;
    platform::closeFile(state.handle);
    state.handle = handle;
    state.header = header;
    state.headerUnstored = false;
    state.dirty = true;
    return 1;
}

bool readOldRecord(const RecordFileState& state, int index, std::uint8_t* record) {
    return platform::readAt(state.handle, recordOffset(state.header, index), record, state.header.recordSize);
}

// Turns a record of the old area layout into the current one: the 64
// addresses become export entries and the fields behind them move up.
void convertOldAreaLayout(std::uint8_t* record, std::uint16_t recordSize) {
    // Set aside first: the fields, moved from 759 to 247, overwrite the front addresses, and the
    // entries from 512 on overwrite the rest along with the fields' old place. For the same reason
    // the move must precede the loop.
    std::uint8_t addresses[MIN_EXPORTS * OLD_ADDRESS_SIZE];
    std::memcpy(addresses, record + OLD_EXPORTS_OFFSET, sizeof addresses);
    std::memmove(record + OLD_EXPORTS_OFFSET, record + OLD_FIELDS_OFFSET, OLD_FIELDS_SIZE);
    for (int i = 0; i < MIN_EXPORTS; ++i) {
        // Address 1, for example, was at 247 + 8 = 255 and goes to 512 + 10 = 522.
        std::uint8_t* entry = record + EXPORTS_OFFSET + i * EXPORT_ENTRY_SIZE;
        std::memcpy(entry, addresses + i * OLD_ADDRESS_SIZE, OLD_ADDRESS_SIZE);
        std::memset(entry + OLD_ADDRESS_SIZE, 0, EXPORT_ENTRY_SIZE - OLD_ADDRESS_SIZE);
    }
    // Clears the exports past the 64th. recordSize is the new size and must be at least 1152, or
    // the length would wrap around.
    std::memset(record + OLD_LAYOUT_BELOW, 0, recordSize - OLD_LAYOUT_BELOW);
    std::uint16_t options = 0;
    std::memcpy(&options, record + AREA_OPTIONS_OFFSET, sizeof options);
    options |= AREA_BBS_EXPORT;
    std::memcpy(record + AREA_OPTIONS_OFFSET, &options, sizeof options);
}

// Rewrites the open file with the record size in force; the file is closed
// afterwards, converted or not.
bool convertRecordFile(std::uint16_t fileType, RecordFileState& state) {
    const ConfigFileHeader& old = state.header;
    ConfigFileHeader converted = newRecordFileHeader(fileType, old.recordCount, old.created);
    // From 1152 bytes up the records already have ten-byte entries, and the rebuild merely pads
    // them with zeros or cuts them to the new size.
    bool oldAreaLayout = isAreaKind(fileType) && old.recordSize < OLD_LAYOUT_BELOW;
    int handle = rebuildFile(fileType, state.path, converted, [&](int index, std::uint8_t* record) {
        if (!readOldRecord(state, index, record)) return false;
        if (oldAreaLayout) convertOldAreaLayout(record, converted.recordSize);
        return true;
    });
    closeHandle(state);
    return handle >= 0 && platform::closeFile(handle) == 0;
}

enum class OpenCheck { Ready, Convert, Refused };

// Opens (or creates) the kind's file and checks its header.
OpenCheck openAndCheck(std::uint16_t fileType, RecordFileState& state, bool afterConversion) {
    state.path = platform::resolveName(configDirectory, recordFileInfo[fileType].fileName);
    state.header = ConfigFileHeader{};
    state.dirty = false;
    state.headerUnstored = false;
    // Must be asked before the open, which creates a missing file.
    state.createdByOpen = !platform::fileExists(state.path);
    state.handle = openFile(state.path, platform::OPEN_READWRITE | platform::OPEN_CREATE | platform::DENY_ALL,
                            recordFileInfo[fileType].createMode);
    if (state.handle < 0) return OpenCheck::Refused;
    std::int64_t length = platform::fileLength(state.handle);
    if (length == 0) {
        state.header = newRecordFileHeader(fileType, 0, platform::wallNow());
        state.header.lastModified = state.header.created;
        // Held back so that a file nothing is written to stays empty until the close decides
        // whether to remove it.
        state.headerUnstored = removeUnwrittenNewFiles;
        return state.headerUnstored || storeHeader(state) ? OpenCheck::Ready : OpenCheck::Refused;
    }
    // The order matters: the length is tested before the read, and the header's sizes before
    // beyondCount computes with them.
    if (length < HEADER_SIZE || !platform::readAt(state.handle, 0, &state.header, HEADER_SIZE) ||
        !headerAcceptable(fileType, state.header, afterConversion) ||
        (refuseUncountedRecords && beyondCount(state.header, length)))
        return OpenCheck::Refused;
    return state.header.recordSize == recordSizeUsed(fileType) ? OpenCheck::Ready : OpenCheck::Convert;
}

}  // namespace

std::uint16_t recordSizeUsed(std::uint16_t fileType) {
    if (fileType >= RECORD_FILE_KINDS) return 0;
    std::uint16_t largest = recordFileInfo[fileType].largestRecord;
    if (!isAreaKind(fileType)) return largest;
    // With maxExports 100 the size is 3072 - (256 - 100) * 10 = 1512, that is 512 plus 100
    // entries. The clamp keeps it between 1152 and 3072.
    int exports = std::clamp<int>(config.maxExports, MIN_EXPORTS, MAX_EXPORTS);
    return static_cast<std::uint16_t>(largest - (MAX_EXPORTS - exports) * EXPORT_ENTRY_SIZE);
}

ConfigFileHeader newRecordFileHeader(std::uint16_t fileType, std::uint16_t count, std::uint32_t created) {
    const RecordFileInfo& info = recordFileInfo[fileType];
    ConfigFileHeader header{};
    setFieldText(header.headerText, std::string(info.headerText) + '\x1A');
    header.revision = info.revision;
    header.dataType = info.dataType;
    header.headerSize = HEADER_SIZE;
    header.created = created;
    header.lastModified = platform::wallNow();
    header.recordCount = count;
    header.recordSize = recordSizeUsed(fileType);
    return header;
}

// Returns 1 with pointers to use until the close, or 0 with both null, also when the kind is
// already open.
int openRecordFile(std::uint16_t fileType, ConfigFileHeader*& header, std::uint8_t*& recordBuffer) {
    header = nullptr;
    recordBuffer = nullptr;
    if (!isOpenableKind(fileType) || states[fileType].handle >= 0) return 0;
    RecordFileState& state = states[fileType];
    // Runs at most twice: a converted file is opened and checked afresh, and one that still asks
    // for conversion is refused instead of looping.
    for (bool converted = false;; converted = true) {
        OpenCheck check = openAndCheck(fileType, state, converted);
        if (check == OpenCheck::Ready) break;
        if (check == OpenCheck::Refused || converted || !convertRecordFile(fileType, state)) {
            closeHandle(state);
            return 0;
        }
    }
    state.recordBuffer.assign(recordFileInfo[fileType].largestRecord, 0);
    header = &state.header;
    recordBuffer = state.recordBuffer.data();
    return 1;
}

// Opens the file for reading, without creating it, and leaves states alone. False also stands for
// a missing, unreadable or unacceptable file, so it does not prove the file in order.
bool holdsUncountedRecords(std::uint16_t fileType) {
    if (!isOpenableKind(fileType)) return false;
    const int handle = platform::openFile(platform::resolveName(configDirectory, recordFileInfo[fileType].fileName),
                                          platform::OPEN_READ);
    if (handle < 0) return false;
    ConfigFileHeader header{};
    const std::int64_t length = platform::fileLength(handle);
    const bool beyond = length >= HEADER_SIZE && platform::readAt(handle, 0, &header, HEADER_SIZE) &&
                        headerAcceptable(fileType, header, false) && beyondCount(header, length);
    platform::closeFile(handle);
    return beyond;
}

int readRecord(std::uint16_t fileType, int index) {
    RecordFileState* state = openState(fileType);
    if (!state || index < 0) return 0;
    std::uint8_t* buffer = state->recordBuffer.data();
    if (!readOldRecord(*state, index, buffer)) return 0;
    // Clears what an earlier, longer use left behind the record: with 1512-byte areas, the last
    // 1560 of the 3072 bytes.
    std::fill(buffer + state->header.recordSize, buffer + state->recordBuffer.size(), 0);
    return 1;
}

// Does not raise the record count. After writing at an index equal to the count the caller needs
// setRecordCount, or closeRecordFile cuts the new record off again.
int writeRecord(std::uint16_t fileType, int index) {
    RecordFileState* state = openState(fileType);
    if (!state || index < 0) return 0;
    if (state->headerUnstored && !storeHeader(*state)) return 0;
    state->headerUnstored = false;
    stampSignature(fileType, *state);
    // Set before the write, so that the close stores the header and sets the length even if the
    // write fails.
    state->dirty = true;
    return platform::writeAt(state->handle, recordOffset(state->header, index), state->recordBuffer.data(),
                             state->header.recordSize)
               ? 1
               : 0;
}

// Puts the buffer's record at index and moves the later ones up; an index equal to the count
// appends.
int insertRecord(std::uint16_t fileType, int index) {
    RecordFileState* state = openState(fileType);
    if (!state) return 0;
    int count = state->header.recordCount;
    if (index < 0 || index > count || count >= MAX_RECORD_COUNT) return 0;
    stampSignature(fileType, *state);
    return replaceContents(fileType, *state, rebuiltHeader(state->header, count + 1),
                           [&](int i, std::uint8_t* record) {
                               // Inserting at 2 into four records leaves 0 and 1 in place, and new
                               // 3 and 4 are old 2 and 3.
                               if (i != index) return readOldRecord(*state, i < index ? i : i - 1, record);
                               std::memcpy(record, state->recordBuffer.data(), state->header.recordSize);
                               return true;
                           });
}

int deleteRecord(std::uint16_t fileType, int index) {
    RecordFileState* state = openState(fileType);
    if (!state) return 0;
    int count = state->header.recordCount;
    if (index < 0 || index >= count) return 0;
    return replaceContents(fileType, *state, rebuiltHeader(state->header, count - 1),
                           [&](int i, std::uint8_t* record) {
                               return readOldRecord(*state, i < index ? i : i + 1, record);
                           });
}

// The moved record comes from the buffer, not from the file, so the caller must have it there
// first; edits made in the buffer are saved with the move.
int moveRecord(std::uint16_t fileType, int from, int to) {
    RecordFileState* state = openState(fileType);
    if (!state) return 0;
    int count = state->header.recordCount;
    if (from < 0 || from >= count || to < 0 || to >= count) return 0;
    stampSignature(fileType, *state);
    return replaceContents(fileType, *state, rebuiltHeader(state->header, count),
                           [&](int i, std::uint8_t* record) {
                               if (i == to) {
                                   std::memcpy(record, state->recordBuffer.data(), state->header.recordSize);
                                   return true;
                               }
                               // others is the place among the records that are not moved; old
                               // numbers at or past `from` are one higher. Moving 1 to 3 among
                               // five gives old 0, 2, 3, the buffer, then old 4.
                               const int others = i < to ? i : i - 1;
                               return readOldRecord(*state, others < from ? others : others + 1, record);
                           });
}

// Changes just the header in memory. The close writes it and sets the file length to match, so a
// lower count drops the records behind it.
int setRecordCount(std::uint16_t fileType, std::uint16_t count) {
    RecordFileState* state = openState(fileType);
    if (!state) return 0;
    state->header.recordCount = count;
    state->dirty = true;
    return 1;
}

// The kind counts as closed afterwards even when 0 is returned, and the buffer pointer from
// openRecordFile must no longer be used.
int closeRecordFile(std::uint16_t fileType) {
    RecordFileState* state = openState(fileType);
    if (!state) return 0;
    bool ok = true;
    if (state->dirty) {
        state->header.lastModified = platform::wallNow();
        ok = storeHeader(*state) &&
             platform::setFileLength(state->handle, recordOffset(state->header, state->header.recordCount));
    }
    // The call stands before ok so that the handle is closed even after an earlier failure; the
    // removal below is ordered the same way.
    ok = platform::closeFile(state->handle) == 0 && ok;
    state->handle = -1;
    if (removeUnwrittenNewFiles && state->createdByOpen && !state->dirty) ok = platform::removeFile(state->path) && ok;
    std::vector<std::uint8_t>().swap(state->recordBuffer);
    return ok ? 1 : 0;
}

// Builds the file from fill alone, without reading the existing one. Refused while the kind is
// open, since that handle would go on pointing to the replaced file.
int replaceRecordFile(std::uint16_t fileType, int count, const RecordFiller& fill) {
    if (!isOpenableKind(fileType) || states[fileType].handle >= 0 || count < 0 || count > MAX_RECORD_COUNT) return 0;
    std::string path = platform::resolveName(configDirectory, recordFileInfo[fileType].fileName);
    ConfigFileHeader header = newRecordFileHeader(fileType, static_cast<std::uint16_t>(count), platform::wallNow());
    int handle = rebuildFile(fileType, path, header, signedRecords(fileType, fill));
    return handle >= 0 && platform::closeFile(handle) == 0 ? 1 : 0;
}

ConfigFileHeader previousReleaseHeader(const ConfigFileHeader& header, std::size_t count, std::uint16_t recordSize) {
    ConfigFileHeader copy = header;
    const std::string text(fieldText(header.headerText));
    // The text is cut at the 0x1A that newRecordFileHeader puts behind it, so a node file's
    // becomes "Zarvo Node File rev. 1.1/conv"; without a 0x1A it is taken whole.
    setFieldText(copy.headerText, text.substr(0, text.find('\x1A')) + "/conv");
    copy.revision = PREVIOUS_RELEASE_REVISION;
    copy.headerSize = HEADER_SIZE;
    // The header's count has 16 bits, so count must not exceed 65535.
    copy.recordCount = static_cast<std::uint16_t>(count);
    copy.recordSize = recordSize;
    return copy;
}
