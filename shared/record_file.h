// Files of fixed-size records behind a 50-byte header: the nodes (ZARVO.NOD),
// the areas (ZARVO.AR) and the area defaults (ZARVO.ARD) in the configuration
// directory. The layer checks a file's header on open, creates a missing
// file and converts a file whose record size differs from the one the
// configuration asks for. One file of each kind is open at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#pragma pack(push, 1)
struct ConfigFileHeader {
    char headerText[32];         // the kind's text, Ctrl-Z, then NULs
    std::uint16_t revision;      // RECORD_FILE_REVISION
    std::uint16_t dataType;      // the kind's data type
    std::uint16_t headerSize;    // records start here; at least 50
    std::uint32_t created;       // local wall-clock seconds
    std::uint32_t lastModified;  // local wall-clock seconds
    std::uint16_t recordCount;
    std::uint16_t recordSize;    // bytes per record on disk
};
#pragma pack(pop)
static_assert(sizeof(ConfigFileHeader) == 50);
static_assert(offsetof(ConfigFileHeader, headerText) == 0);
static_assert(offsetof(ConfigFileHeader, revision) == 32);
static_assert(offsetof(ConfigFileHeader, dataType) == 34);
static_assert(offsetof(ConfigFileHeader, headerSize) == 36);
static_assert(offsetof(ConfigFileHeader, created) == 38);
static_assert(offsetof(ConfigFileHeader, lastModified) == 42);
static_assert(offsetof(ConfigFileHeader, recordCount) == 46);
static_assert(offsetof(ConfigFileHeader, recordSize) == 48);

constexpr std::uint16_t RECORD_FILE_REVISION = 0x0110;
// The revision of the copies written in the previous release's layouts.
constexpr std::uint16_t PREVIOUS_RELEASE_REVISION = 0x0100;

// The kinds, the fileType argument of every call.
enum RecordFileType : std::uint16_t {
    RECORD_FILE_CONFIG = 0,  // ZARVO.CFG: read whole at start-up, never opened here
    RECORD_FILE_NODES = 1,
    RECORD_FILE_AREAS = 2,
    RECORD_FILE_AREA_DEFAULTS = 3,
};
constexpr int RECORD_FILE_KINDS = 4;

struct RecordFileInfo {
    const char* fileName;
    const char* headerText;
    std::uint16_t revision;
    std::uint16_t dataType;
    char signature[2];
    std::uint16_t largestRecord;
    unsigned createMode;  // private for the files that hold passwords
};
extern const RecordFileInfo recordFileInfo[RECORD_FILE_KINDS];

// Set by the configuration program so that files with smaller or older
// records are accepted and converted; 0 in the other programs.
extern std::uint16_t allowSmallerRecords;
// Set by the configuration program, which writes its files back cut to their
// counts: a file holding bytes beyond the records its header counts is then
// refused on open rather than cut at close. The other programs read the
// counted records and leave the rest alone.
extern bool refuseUncountedRecords;
// Set by the configuration program, which leaves nothing on disk that the
// SysOp did not save: a file that an open created because it was missing,
// and that nothing was written to, goes again when it is closed, and an
// empty file gets its header only with the first record written to it.
extern bool removeUnwrittenNewFiles;

// The record size the current configuration asks for: the largest size, for
// the area kinds less ten bytes per export slot below 256.
std::uint16_t recordSizeUsed(std::uint16_t fileType);
// The header of a new file of the kind with count records of the size in
// use, changed now.
ConfigFileHeader newRecordFileHeader(std::uint16_t fileType, std::uint16_t count, std::uint32_t created);

// Every call returns 1 on success and 0 on failure. Record indexes count from
// 0 and are checked: read and write need 0 <= index, insert
// 0 <= index <= count < 65535, delete 0 <= index < count.

// Opens or creates the file of the kind, checks its header and converts it
// when its record size differs; hands out the header (the authority for the
// record count while the file is open) and the record buffer, which holds the
// kind's largest record. On failure both are null and the file is closed.
int openRecordFile(std::uint16_t fileType, ConfigFileHeader*& header, std::uint8_t*& recordBuffer);
// Whether the kind's file, not open, has a header the layer takes and bytes
// beyond the records it counts.
bool holdsUncountedRecords(std::uint16_t fileType);
// Reads a whole record into the record buffer.
int readRecord(std::uint16_t fileType, int index);
// Stamps the kind's signature into the buffer and writes it as that record;
// at the end of the file this appends. The count does not change.
int writeRecord(std::uint16_t fileType, int index);
// Stamps the signature and puts the buffer in at index, moving the records
// from index on up by one; index = count appends. Insert and delete rebuild
// the file under a temporary name, so a failure leaves it as it was.
int insertRecord(std::uint16_t fileType, int index);
// Takes the record at index out, moving the records after it down by one.
int deleteRecord(std::uint16_t fileType, int index);
// Stamps the signature and puts the buffer in as record `to` of the file
// while the record at `from` goes out, the others keeping their order: one
// record moved to another place in one rebuild, so that a stop leaves the
// file as it was or as it is to be, never with the record twice.
int moveRecord(std::uint16_t fileType, int from, int to);
// The file is cut to count records at close.
int setRecordCount(std::uint16_t fileType, std::uint16_t count);
// Writes back a changed header, cuts the file to its count and closes it.
int closeRecordFile(std::uint16_t fileType);
// Writes the whole file of a kind that is not open anew: count records, each
// filled by `fill` into a cleared buffer of the kind's largest record, the
// signature stamped. The file is written under a temporary name and renamed
// into place, so a failure leaves the old file as it was.
int replaceRecordFile(std::uint16_t fileType, int count, const std::function<void(int index, std::uint8_t* record)>& fill);

// The header of a copy of an open file in the previous release's layout:
// its header text up to the Ctrl-Z with "/conv", the older revision, and
// count records of recordSize right behind the 50 header bytes.
ConfigFileHeader previousReleaseHeader(const ConfigFileHeader& header, std::size_t count, std::uint16_t recordSize);
