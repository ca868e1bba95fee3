// The re-toss of the bad-message board (Toss /B): every message an earlier
// toss put on the bad board is offered to the mail processor again, which
// files it once its area exists.
//
// Each message taken off the board is a unit of work of its own, as an
// inbound packet is for the toss. Its new copies (in a Hudson board or a JAM
// base, in the outgoing packets, its duplicate key) are committed by every
// store under the unit's tag (shared/packet_commit.h), and the unit is done
// when the header of its copy on the bad board is marked deleted: that is
// the commit point. After a stop before it, the stores go back to the commit
// before and the message stays on the bad board; after it, at most the index
// entries of the deleted copy are missing, and the next program's recovery
// of the base writes them (the commit record still names the unit).
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/hudson_writer.h"
#include "shared/message_buffer.h"

// A message of the bad board being re-tossed.
struct RetossedMessage {
    std::uint32_t headerIndex = 0;
    std::int16_t number = 0;
    std::string unitTag;  // what its new copies are committed under
};

enum RetossOutcome {
    RETOSS_NO_AREA,  // its area is still not known: it stays
    RETOSS_KEPT,     // its area is known but refused it: it stays
    RETOSS_MOVED,    // filed and committed, the bad-board copy deleted
    RETOSS_STOP,     // a failure: the walk ends, the message not committed
};

// What the mail processor does with each message.
class RetossRouting {
public:
    virtual ~RetossRouting() = default;
    // Files the message read from the bad board and commits it, with
    // countRetossedMessageGone before the commit of the Hudson writer and
    // deleteRetossedMessage as the commit point.
    virtual RetossOutcome route(MessageBuffer& message, const RetossedMessage& copy) = 0;
};

// Walks the bad board of the real base that the writer has open, holding
// the base's lock: only the messages present when the walk begins, so that
// a copy written back to the same board is not met again. Ends early when
// another program asks for the base, after the message being moved.
void retossBadBoard(HudsonWriter& writer, MessageBuffer& message, RetossRouting& routing);

// Before the unit's commit: the bad board holds the message no more, in the
// counters that the writer commits. LowMsg moves on to the next number in
// use when it was the message's; HighMsg stays, the highest number ever
// given (the deleted header keeps its number).
void countRetossedMessageGone(HudsonWriter& writer, const RetossedMessage& copy);
// The commit point: the header of the bad-board copy is marked deleted (and
// made durable unless "Quick toss" is on); then its index entries. false
// when the header is no longer the message read or cannot be marked.
bool deleteRetossedMessage(HudsonWriter& writer, const RetossedMessage& copy);
