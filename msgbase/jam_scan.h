// Scan and rescan of JAM bases: finding the local echomail not sent yet,
// marking it sent once it went out, and sending the last messages of an area
// again to one node. Each call opens the base itself (never creating one)
// and closes it before it returns, so the base kept open by the JAM writer
// is closed first.
//
// Numbers are positions: the message whose index record lies at position p
// (0-based) has the number BaseMsgNum + p, whatever its header says.
//
// Bases written by other programs are read with care: a header is read only
// when it carries the JAM signature, its subfields are taken only as far as
// they parse and the file goes, and a message whose text or kludge lines do
// not fit the message buffer (with the room kept for what the export adds)
// is logged and passed over, never loaded in part.
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/rescan_output.h"
#include "shared/message_buffer.h"

// Loads the first local echomail (MSG_LOCAL and MSG_TYPEECHO) that is neither
// sent nor deleted nor locked by a FLAGS LOK line, from fromNumber on (0:
// from the first message; a number below the first one starts there) into
// message, and returns its number; 0 when there is none or the base cannot
// be opened. With firstOnly only the message fromNumber is looked at, and a
// number below the first one finds nothing; one past the end is looked for
// again once a writer holding the base's lock lets go (writers list a local
// message before they append it).
std::uint32_t jamFindUnsentLocal(const std::string& basePath, std::uint32_t fromNumber, bool firstOnly,
                                 MessageBuffer& message);

// Marks message number as sent, under the base's lock. With "Update text
// after Scan" the message as exported (its text, without the AREA line the
// export put on top, and the SEEN-BY and PATH texts built for the export) is
// stored as a new copy that the index points at, and the old copy is deleted
// after that; when the new copy does not fit
// or cannot be written, the old one is marked in place instead. true when
// done or when there was nothing to mark (a deleted or already sent
// message); false when the base cannot be opened, locked, read or written,
// or number lies below the first message.
bool jamMarkScanned(const std::string& basePath, std::uint32_t number, MessageBuffer& message);

// Writes the echomail among the last count messages of the area's base
// (deleted or not) into a netmail packet for the node at destination
// (output), each with "AREA:<tag>" and "^ARESCANNED <aka>" lines at its top
// and its SEEN-BY and PATH lines as stored. The number written; 0 when the
// base cannot be opened.
std::uint32_t rescanJamArea(const RescanArea& area, std::uint32_t count, const NodeAddress& destination,
                            MessageBuffer& message, RescanOutput& output);
