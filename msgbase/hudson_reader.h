// Reading the Hudson base message by message: a message loaded into the
// run's MessageBuffer for Scan, for a rescan or for the re-toss of the bad
// board; the marking of a scanned message as sent; and the rescan of an
// area for an area manager's %RESCAN.
//
// Scan opens the writer on the real base (openHudsonForToss with realBase 1)
// and reads through its files; every read and write is positional, so the
// header that is marked is always the one read last, whatever was appended
// meanwhile.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "msgbase/hudson_writer.h"
#include "msgbase/rescan_output.h"
#include "shared/message_buffer.h"

enum HudsonReadMode {
    HUDSON_READ_SCAN = 0,    // only local messages not sent yet
    HUDSON_READ_RESCAN = 1,
    HUDSON_READ_RETOSS = 2,  // keeps the SEEN-BY and PATH lines, shows nothing
};

// readHudsonMessage's results besides a board.
constexpr int HUDSON_READ_END = 0;
constexpr int HUDSON_READ_SKIPPED = -1;

// Loads the message of headerIndex (0-based record of MSGHDR) from the
// writer's files: its board (1..200); HUDSON_READ_END when there is no such
// header or the base cannot be read, which ends the caller's walk;
// HUDSON_READ_SKIPPED for a message passed over: deleted, not for this mode,
// locked by a FLAGS LOK line, a netmail to this system, too big for the
// message buffer, with a bad date or with its text outside MSGTXT (the last
// three are logged). The writer remembers the header for markHudsonExported.
int readHudsonMessage(HudsonWriter& writer, std::uint32_t headerIndex, MessageBuffer& message, int mode);

// The names, the subject and the date of the header at headerIndex,
// whatever the message's state (what scanMarkCheck reads of a message):
// false when there is no such header or its date does not parse.
bool readHudsonIdentity(const HudsonWriter& writer, std::uint32_t headerIndex, MessageBuffer& message);

// Puts the index entries of the deleted message at headerIndex in step with
// its header, in the writer's files (writeDeletedIndexEntries).
bool markIndexDeleted(const HudsonWriter& writer, std::int64_t headerIndex);

// Marks the message read last as sent, under the base's lock: its unsent
// bits go; a netmail becomes sent, and with kill/sent deleted (index entries
// and the counters of MSGINFO lowered in the file as it is now); its sort
// cache is refreshed. With "Update text after Scan" the message's text as
// exported (with the SEEN-BY and PATH texts built for it) is appended to
// MSGTXT and committed first, and the header points at it. 0 done (counted
// as one message written through the writer's counters), 1 failed: nothing
// read, the base cannot be locked, the header is no longer the one read, or
// a write failed.
int markHudsonExported(HudsonWriter& writer, MessageBuffer& message);
// Finishes, under the base's lock, what a stop in the middle of
// markHudsonExported may have left of the marks of the messages at these
// header indexes: the index entries of those it deleted say so, and the
// active counters of MSGINFO are counted again from the headers (whether a
// stopped mark lowered them cannot be told). 0 done, 1 failed.
int finishHudsonMarks(HudsonWriter& writer, const std::vector<std::uint32_t>& headerIndexes);

// The area manager's %RESCAN of the area tagged areaTag for the node at
// destination: the last count messages of the area (Hudson or JAM) are
// written into a netmail packet for the node, each with an AREA line and a
// RESCANNED line at its top. The number of messages written, 0 for a
// pass-through area, -1 when the tag is not in the area table or the Hudson
// base cannot be read (nothing is reported then). Otherwise the result is
// logged in the area manager's log and reported through output.reply.
int rescanArea(const NodeAddress& destination, std::string_view areaTag, std::uint32_t count,
               MessageBuffer& message, RescanOutput& output);
