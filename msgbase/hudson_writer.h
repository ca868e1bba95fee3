// The buffered toss writer of the Hudson base with its commit points and
// roll-back, the merge of the working copy into the real base, and the
// recovery that finishes either after a crash.
//
// Calling order: measureHudsonBase, openHudsonForToss, then per unit of work
// (an inbound packet, an imported netmail, a re-tossed message) any number of
// writeHudsonMessage calls, flushHudsonBuffers and, when that and the
// outbound checkpoint succeeded, commitHudsonBase; finally closeHudsonForToss,
// which cuts everything after the last commit away. A Toss and an Import open
// with realBase 0 (the working copy when sharing is on), the bad-board re-toss
// and Scan with realBase 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/hudson_files.h"

struct MessageBuffer;

// A netmail header's NetAttr bits from the message's attributes (added to
// those already set), its addresses and its cost.
void setHudsonNetmailFields(HudsonMsgHeader& header, const MessageBuffer& message);

constexpr std::size_t HEADER_BUFFER_RECORDS = 104;
constexpr std::size_t TEXT_BUFFER_BLOCKS = 200;
// The base holds at most this many text blocks (16 MB of text).
constexpr std::uint32_t HUDSON_MAX_TEXT_BLOCKS = 65535;

// What the writer tells the run that drives it, so that the run's statistics
// count only committed work.
class HudsonRunCounters {
public:
    virtual ~HudsonRunCounters() = default;
    // One more message written (the run's pending count).
    virtual void messageWritten() = 0;
    // A commit: every message written so far is committed.
    virtual void committed() = 0;
};

struct HudsonWriter {
    HudsonBase base;
    HudsonRunCounters* counters = nullptr;
    // Text blocks of the real base when the working copy is written (set by
    // measureHudsonBase): the two together must stay within the limit.
    std::uint32_t realTextBlocks = 0;

    bool open = false;
    int realBase = 0;
    // A write failed: nothing more is written or committed until the close.
    bool failed = false;
    HudsonFile headerFile, textFile, toIndexFile, indexFile;
    std::uint32_t headersOnFile = 0;  // records in MSGHDR, and so in MSGIDX and MSGTOIDX
    std::uint32_t blocksOnFile = 0;
    std::uint32_t committedHeaders = 0;
    std::uint32_t committedBlocks = 0;
    // The unit of work (its tag) whose commit the commit record names; empty
    // when the record names none.
    std::string recordedUnit;
    std::vector<HudsonMsgHeader> headerBuffer;
    std::vector<HudsonTextBlock> textBuffer;

    // The header that readHudsonMessage (hudson_reader.h) loaded last, -1
    // when none, and its number: what markHudsonExported marks.
    std::int64_t lastReadHeader = -1;
    std::int16_t lastReadNumber = 0;
};

// At the start of a Toss, Import or Scan, after any pending recovery: the
// number of headers in the base that this run writes (the run's first new
// header). Also notes the real base's text blocks when sharing is on.
std::uint32_t measureHudsonBase(HudsonWriter& writer);
// Failures end the run: errorlevel 2 when memory runs out, 1 when a file
// cannot be opened or an interrupted write cannot be finished first.
void openHudsonForToss(HudsonWriter& writer, int realBase);
// 0 done, 1 error. Board 0 writes nothing and returns 0.
int writeHudsonMessage(HudsonWriter& writer, MessageBuffer& message, std::uint16_t board, int keepSeenBys);
// The text part of writeHudsonMessage: the text (without its AREA line when
// stripAreaLine is set), the SEEN-BY lines each stored as a hidden kludge
// line, then the PATH lines. 0 done, 1 error.
int writeHudsonText(HudsonWriter& writer, std::string_view text, std::string_view seenBys, std::string_view path,
                    int stripAreaLine, std::uint16_t& startBlock, std::uint16_t& blockCount);
// Writes what is buffered: headers with their index entries, then text.
// 0 done, non-zero when a write failed.
int flushHudsonBuffers(HudsonWriter& writer);
// Commit point: flushes, makes the files durable and records the commit.
// 0 done, 1 when the writer has failed since its last commit or the commit
// cannot be recorded (nothing is committed then). With an inbound packet (its
// tag, shared/packet_commit.h) the commit is complete only when that packet
// is deleted: until then a recovery goes back to the commit before. A unit
// that wrote nothing since the last commit has nothing to commit: the record
// stays as it is, naming an earlier unit, whose commit completed before this
// one began.
int commitHudsonBase(HudsonWriter& writer, std::string_view inboundPacket = {});
// Before a unit of work writes anything (unit: its tag): when the commit
// record names a unit under the very same tag (a packet that arrived under
// the name and the marks of one committed earlier), the record is written
// again without it, so that a recovery cannot take the new unit for the
// committed one. 0 done, 1 when the record cannot be written (logged).
int beginHudsonUnit(HudsonWriter& writer, std::string_view unit);
// Rolls back to the last commit and closes. What another program wrote is
// never cut away; a roll-back that cannot be finished now is finished by
// the next run.
void closeHudsonForToss(HudsonWriter& writer);

// Appends the working copy to the real base under the lock and deletes it.
// 0 done or nothing to do, 1 failure (the working copy stays for the next try).
int mergeWorkingBase(HudsonBase& base);
// Finishes what a run that stopped in the middle left of a write or a merge
// in the base (realBase as for openHudsonForToss): cuts an unfinished write
// back to its last commit, completes a merge that reached its commit. 0 done
// or nothing pending, 1 when it could not be finished now.
int recoverHudsonBase(HudsonBase& base, int realBase);
