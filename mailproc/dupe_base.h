// The duplicate database ZARVO32.DUP: a fixed-size memory of 32-bit keys of
// the echomail seen, in 256 buckets that are each a ring (when a bucket is
// full its oldest key is overwritten). Keys added while a packet is tossed
// become permanent only at the packet's commit; a save drops the others, so
// a packet tossed again is not taken for its own duplicate.
//
// Each commit also appends its keys to the journal ZARVO32.DUJ
// (msgbase/dupe_journal.h), which the next load replays and a successful
// save removes: keys committed by a run that never saved (a crash, a kill)
// are not lost. The keys of an inbound packet's commit are tagged with the
// packet, and not replayed while it still exists: its commit was not
// complete, and it is tossed again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "msgbase/dupe_journal.h"

struct MessageBuffer;

constexpr const char* DUPE_FILE_NAME = "ZARVO32.DUP";
constexpr std::uint32_t DUPE_BUCKETS = 256;
// The smallest size the table is built with, in units of 1024 keys.
constexpr std::uint32_t DUPE_MIN_SIZE = 16;

#pragma pack(push, 1)
// The fixed part of ZARVO32.DUP; the table follows it: DUPE_BUCKETS buckets
// of size × 4 keys each, 0 marking an empty slot.
struct DupeFile {
    char signature[128];            // "Zarvo Dup File rev. 1.0", Ctrl-Z, zeros
    std::uint32_t bucketCount;      // 256
    std::uint32_t bucketCountAgain; // 256
    std::uint32_t size;             // "Dup recs (x1024)" the table was built with
    std::uint32_t fileLength;       // size × 4096 + 1280
    std::uint8_t reserved[112];
    std::uint32_t nextIndex[DUPE_BUCKETS];  // next slot to write in each bucket
};
#pragma pack(pop)
static_assert(sizeof(DupeFile) == 1280);
static_assert(offsetof(DupeFile, bucketCount) == 128);
static_assert(offsetof(DupeFile, bucketCountAgain) == 132);
static_assert(offsetof(DupeFile, size) == 136);
static_assert(offsetof(DupeFile, fileLength) == 140);
static_assert(offsetof(DupeFile, reserved) == 144);
static_assert(offsetof(DupeFile, nextIndex) == 256);

// Loads ZARVO32.DUP from the configuration directory (start of Toss and
// Scan) and replays the journal. A missing file starts an empty database; a
// damaged one is logged and replaced by an empty one. Nothing happens when
// dupe detection is off.
void loadDupeBase();
// 1 when the message's key is in the database for this area, else 0 and the
// key is inserted. areaTagCrc is the area's tag CRC.
int isDuplicate(const MessageBuffer& message, std::uint32_t areaTagCrc);
// Makes the keys inserted so far permanent, in memory and in the journal
// (synced unless "Quick toss" is on), as keys of inboundPacket (its tag,
// shared/packet_commit.h) when one is named.
void commitDupes(std::string_view inboundPacket = {});
// Before a unit of work (its tag) inserts any key: when the last commit
// names a unit under the very same tag, its keys are journaled again naming
// none, so that a recovery cannot take the new unit for that one and leave
// them out (a failed write is logged).
void beginDupeUnit(std::string_view unit);
// Drops the keys inserted since the last commit (and those of the last
// commit when its inbound packet is still there), writes ZARVO32.DUP under a
// temporary name and renames it into place, removes the journal, and
// releases the table. Later calls do nothing until the next load.
void saveDupeBase();
// true when value is among the first count words of array.
bool findDword(const std::uint32_t* array, std::uint32_t value, std::size_t count);
