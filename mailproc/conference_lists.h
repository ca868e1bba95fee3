// Binary conference lists (BCL): the published file in which a hub lists the
// areas it carries. The mail processor sends each node whose interval has run
// out the list of the areas it may see, keeps the newest list each BCL uplink
// sends, and lets the area manager read an uplink's stored list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared/address.h"
#include "shared/config_tables.h"
#include "shared/node_record.h"

#pragma pack(push, 1)

// The header of a list; entries follow it up to the end of the file.
struct BclFile {
    char signature[4];    // "BCL" and a NUL
    char creator[31];     // the conference manager
    char origin[51];      // the sending AKA's address text
    std::uint32_t created;  // local wall-clock seconds
    std::uint32_t flags;
    std::uint8_t reserved[256];
};

// The fixed start of an entry; the area tag, its description and the
// administrator follow, each ending in a NUL.
struct BclEntryHeader {
    std::uint16_t length;  // the whole entry in bytes
    std::uint32_t flags;   // BCL_ENTRY_...
    std::uint32_t flags2;
};

#pragma pack(pop)

static_assert(sizeof(BclFile) == 350);
static_assert(offsetof(BclFile, signature) == 0);
static_assert(offsetof(BclFile, creator) == 4);
static_assert(offsetof(BclFile, origin) == 35);
static_assert(offsetof(BclFile, created) == 86);
static_assert(offsetof(BclFile, flags) == 90);
static_assert(offsetof(BclFile, reserved) == 94);
static_assert(sizeof(BclEntryHeader) == 10);
static_assert(offsetof(BclEntryHeader, flags) == 2);
static_assert(offsetof(BclEntryHeader, flags2) == 6);

constexpr std::uint32_t BCL_FILE_FLAGS = 1;
constexpr std::uint32_t BCL_ENTRY_READ_ONLY = 0x01;  // the node may not post
constexpr std::uint32_t BCL_ENTRY_PRIVATE = 0x02;
constexpr std::uint32_t BCL_ENTRY_LISTED = 0x08;     // on every entry this system writes

// At the start of every command: sends the lists that are due, then takes in
// the lists in the inbound directory. Returns the number of lists received.
int processBclFiles();
// Sends a list to every node of the run whose "Auto BCL days" have passed
// since its "Last BCL"; "Last BCL" becomes the run's start only when the
// list was handed on.
void sendDueBclFiles();
// Writes the list of the areas the node may see, from akaAddress, and hands
// it to the bundler. 1 when it was handed on; 0 when ZARVO.AR could not be
// read, the list could not be written or handed on (a list not handed on is
// deleted: the next one is made afresh).
int writeBclFile(const NodeAddress& akaAddress, const NodeAddress& nodeAddress, NodeRecord& nodeRecord);
// Takes the inbound's list of that name when it comes from a configured BCL
// uplink and holds whole entries to its end: it replaces the uplink's stored
// list. 1 when it came from such an uplink and was whole (also when storing
// it failed); 0 leaves the file in the inbound.
int receiveBclFile(std::string_view fileName);

// Reading an uplink's stored list, one list at a time: openUplinkBcl gives 1
// with the list open and its header checked; readBclEntry gives 1 with the
// next entry's tag and description (valid until the next call) and 0 at the
// end of the list or at an entry that is damaged.
int openUplinkBcl(const UplinkRecord& uplink);
int readBclEntry(std::string_view& tag, std::string_view& description);
void closeBclFile();
