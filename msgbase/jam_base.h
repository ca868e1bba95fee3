// JAM message bases as this system fills them: the records of the four
// files, the one base a process keeps open, the conversion between a JAM
// message and the run's MessageBuffer, appending messages under the base's
// lock, and the scan list ECHOMAIL.JAM.
//
// Numbers: the message whose index record lies at position p (0-based) of
// the .jdx has the number BaseMsgNum + p. Times are local wall-clock seconds
// since 1970, like every time stamp of this system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/message_buffer.h"

constexpr char JAM_SIGNATURE[4] = {'J', 'A', 'M', '\0'};
constexpr std::uint32_t JAM_NO_CRC = 0xFFFFFFFF;
constexpr std::uint32_t JAM_NO_PASSWORD = 0xFFFFFFFF;
// An index record of two of these is an empty slot.
constexpr std::uint32_t JAM_EMPTY = 0xFFFFFFFF;
// The subfields this system writes for one message stay below this total.
constexpr std::size_t JAM_SUBFIELD_LIMIT = 8192;
// Offsets in the files are 32 bits wide: nothing is written past this.
constexpr std::int64_t JAM_LARGEST_OFFSET = 0xFFFFFFFF;
// Subfields with this much data or more are skipped when read into a message.
constexpr std::size_t JAM_SUBFIELD_DATA_LIMIT = 1024;

// Subfield identifiers (LoID; HiID is 0).
constexpr std::uint16_t JAM_OADDRESS = 0;
constexpr std::uint16_t JAM_DADDRESS = 1;
constexpr std::uint16_t JAM_SENDERNAME = 2;
constexpr std::uint16_t JAM_RECEIVERNAME = 3;
constexpr std::uint16_t JAM_MSGID = 4;
constexpr std::uint16_t JAM_REPLYID = 5;
constexpr std::uint16_t JAM_SUBJECT = 6;
constexpr std::uint16_t JAM_PID = 7;
constexpr std::uint16_t JAM_FTSKLUDGE = 2000;
constexpr std::uint16_t JAM_SEENBY2D = 2001;
constexpr std::uint16_t JAM_PATH2D = 2002;
constexpr std::uint16_t JAM_FLAGS = 2003;

// Message attribute bits.
constexpr std::uint32_t JAM_MSG_LOCAL = 0x00000001;
constexpr std::uint32_t JAM_MSG_PRIVATE = 0x00000004;
constexpr std::uint32_t JAM_MSG_READ = 0x00000008;
constexpr std::uint32_t JAM_MSG_SENT = 0x00000010;
constexpr std::uint32_t JAM_MSG_TYPEECHO = 0x01000000;
constexpr std::uint32_t JAM_MSG_DELETED = 0x80000000;

#pragma pack(push, 1)

struct JamBaseHeader {
    char signature[4];
    std::uint32_t dateCreated;
    std::uint32_t modCounter;  // raised by every writer as it lets go
    std::uint32_t activeMsgs;  // messages not deleted
    std::uint32_t passwordCrc;
    std::uint32_t baseMsgNum;  // the number of the first index record
    std::uint8_t reserved[1000];
};
static_assert(sizeof(JamBaseHeader) == 1024);
static_assert(offsetof(JamBaseHeader, signature) == 0);
static_assert(offsetof(JamBaseHeader, dateCreated) == 4);
static_assert(offsetof(JamBaseHeader, modCounter) == 8);
static_assert(offsetof(JamBaseHeader, activeMsgs) == 12);
static_assert(offsetof(JamBaseHeader, passwordCrc) == 16);
static_assert(offsetof(JamBaseHeader, baseMsgNum) == 20);
static_assert(offsetof(JamBaseHeader, reserved) == 24);

// Followed in the .jhr by subfieldLen bytes of subfields.
struct JamMessageHeader {
    char signature[4];
    std::uint16_t revision;
    std::uint16_t reservedWord;
    std::uint32_t subfieldLen;
    std::uint32_t timesRead;
    std::uint32_t msgIdCrc;
    std::uint32_t replyCrc;
    std::uint32_t replyTo;
    std::uint32_t reply1st;
    std::uint32_t replyNext;
    std::uint32_t dateWritten;
    std::uint32_t dateReceived;
    std::uint32_t dateProcessed;
    std::uint32_t messageNumber;
    std::uint32_t attribute;
    std::uint32_t attribute2;
    std::uint32_t txtOffset;
    std::uint32_t txtLen;
    std::uint32_t passwordCrc;
    std::uint32_t cost;
};
static_assert(sizeof(JamMessageHeader) == 76);
static_assert(offsetof(JamMessageHeader, revision) == 4);
static_assert(offsetof(JamMessageHeader, reservedWord) == 6);
static_assert(offsetof(JamMessageHeader, subfieldLen) == 8);
static_assert(offsetof(JamMessageHeader, timesRead) == 12);
static_assert(offsetof(JamMessageHeader, msgIdCrc) == 16);
static_assert(offsetof(JamMessageHeader, replyCrc) == 20);
static_assert(offsetof(JamMessageHeader, replyTo) == 24);
static_assert(offsetof(JamMessageHeader, reply1st) == 28);
static_assert(offsetof(JamMessageHeader, replyNext) == 32);
static_assert(offsetof(JamMessageHeader, dateWritten) == 36);
static_assert(offsetof(JamMessageHeader, dateReceived) == 40);
static_assert(offsetof(JamMessageHeader, dateProcessed) == 44);
static_assert(offsetof(JamMessageHeader, messageNumber) == 48);
static_assert(offsetof(JamMessageHeader, attribute) == 52);
static_assert(offsetof(JamMessageHeader, attribute2) == 56);
static_assert(offsetof(JamMessageHeader, txtOffset) == 60);
static_assert(offsetof(JamMessageHeader, txtLen) == 64);
static_assert(offsetof(JamMessageHeader, passwordCrc) == 68);
static_assert(offsetof(JamMessageHeader, cost) == 72);

// The head of one subfield; datLen bytes of data follow it.
struct JamSubfield {
    std::uint16_t loId;
    std::uint16_t hiId;
    std::uint32_t datLen;
};
static_assert(sizeof(JamSubfield) == 8);
static_assert(offsetof(JamSubfield, hiId) == 2);
static_assert(offsetof(JamSubfield, datLen) == 4);

struct JamIndexRecord {
    std::uint32_t userCrc;    // crc32Lower of the receiver
    std::uint32_t hdrOffset;  // of the message header in the .jhr
};
static_assert(sizeof(JamIndexRecord) == 8);
static_assert(offsetof(JamIndexRecord, hdrOffset) == 4);

struct JamLastRead {
    std::uint32_t userCrc;
    std::uint32_t userId;
    std::uint32_t lastReadMsg;
    std::uint32_t highReadMsg;
};
static_assert(sizeof(JamLastRead) == 16);
static_assert(offsetof(JamLastRead, userId) == 4);
static_assert(offsetof(JamLastRead, lastReadMsg) == 8);
static_assert(offsetof(JamLastRead, highReadMsg) == 12);

#pragma pack(pop)

constexpr bool isEmptySlot(const JamIndexRecord& record) {
    return record.userCrc == JAM_EMPTY && record.hdrOffset == JAM_EMPTY;
}

// Steps through a block of subfields: the subfield at position, its head and
// data, and position moved past it. false at the end: when no more than a
// subfield head's 8 bytes remain, when the data would run past the block, or
// at a message header's signature, which a writer that counted SubfieldLen
// too long leaves where its subfields end.
bool jamNextSubfield(std::span<const char> block, std::size_t& position, JamSubfield& head, std::string_view& data);

// A new base's header: no messages, BaseMsgNum 1, created now.
JamBaseHeader newJamBaseHeader();

// Seconds of a broken-down time (years since 1900, months 0-11), valid for
// 1970-2099.
std::uint32_t jamTimeFromTm(const std::tm& time);
// The exact inverse of jamTimeFromTm for 1970-2099, with weekday (0 = Sunday)
// and day of the year; tm_isdst is -1.
std::tm jamTimeToTm(std::uint32_t seconds);

// --- The open base: at most one per process. ---

// Opens the four files of basePath and reads its base header. With
// createMissing the files are created when missing; without it every file
// must exist, unless the header file is there and empty. An empty header
// file (a new base, or one whose creation stopped before its header was
// written) gets a new base's header at once, under the base's lock, and the
// missing files are created: readers find a whole base. A damaged header
// file (jamBaseHeaderDamaged) is logged and left as it is: 0. An
// interrupted rebuild of the base is finished first. header points at the
// base header kept in memory.
bool jamOpenBase(const std::string& basePath, const JamBaseHeader*& header, bool createMissing = true);
// Makes whole, as jamOpenBase does, a base whose creation stopped before its
// header was written, and closes it again; true when there is nothing to do.
bool jamFinishStoppedCreation(const std::string& basePath);
// Whether a header file of fileLength bytes that begins with header is
// damaged: not empty, yet shorter than a base header or without the
// signature (what a power cut can leave). An empty one belongs to a base
// whose creation stopped before its header was written, which any open
// makes whole.
bool jamBaseHeaderDamaged(const JamBaseHeader& header, std::int64_t fileLength);
// The same for the header file of the base at basePath, read without
// opening the base; false when there is none or it cannot be read.
bool jamBaseHeaderDamaged(const std::string& basePath);
// Logs that the base at basePath has a damaged header, and what rebuilds it.
void logDamagedJamHeader(const std::string& basePath);
void jamCloseBase();
// For a caller that is done with JAM for a while.
void jamCloseBaseNow();
// The base path of the open base, empty when none is open.
const std::string& jamOpenBasePath();

// Takes the lock of the open base (waiting a bounded time for another
// program), makes sure the open files are still the base's (another program
// may have rebuilt it meanwhile) and reads its header afresh, writing a new
// one into an empty header file. false when the base cannot be locked or
// read; the lock is not held then.
bool jamLockBase();
// Raises ModCounter and lets go of the lock; false when the header could not
// be updated (the lock goes all the same).
bool jamUnlockBase();

// --- Converting. ---

// A new header for message; MessageNumber, TxtOffset and TxtLen are filled
// when it is appended.
void jamBuildHeader(JamMessageHeader& header, const MessageBuffer& message, bool isLocal);
// Builds the subfields of message (names, subject, kludges, SEEN-BY and
// PATH lines) and takes the lines it stores out of the text. A line whose
// subfield would bring the total to JAM_SUBFIELD_LIMIT stays in the text.
// Sets subfieldLen, msgIdCrc and replyCrc of header.
void jamMessageToSubfields(std::vector<char>& subfields, JamMessageHeader& header, MessageBuffer& message);

// --- Reading and rewriting. ---

// The index record at 1-based position (0 counts as 1).
bool jamReadIndex(JamIndexRecord& record, std::uint32_t position);
// The record after the one read last.
bool jamReadNextIndex(JamIndexRecord& record);
// Writes record over the one read last.
bool jamRewriteIndex(const JamIndexRecord& record);
// Reads the header at offset and its subfields, as far as the header file
// goes. With a message, fills its date and time from DateWritten and its
// private bit from the attribute.
bool jamReadMessageHeader(std::uint32_t offset, JamMessageHeader& header, std::vector<char>& subfields,
                          MessageBuffer* message);
bool jamRewriteMessageHeader(std::uint32_t offset, const JamMessageHeader& header);
// Stores a new copy of the message whose index record was read last, under
// the base's lock: text appended to the .jdt, header (with TxtOffset, TxtLen
// and SubfieldLen set here) and subfields appended to the .jhr, then record,
// the index record read last, rewritten to point at the new header. On a
// failure the appended bytes go again and the index is as it was.
bool jamStoreNewCopy(JamIndexRecord& record, JamMessageHeader& header, std::span<const char> subfields,
                     std::string_view text);
// Reads the text into message's text area; false, the text left empty, when
// it is longer than a reader takes in (the room for the kludge and SEEN-BY
// lines that come back from the subfields stays free).
bool jamReadText(std::uint32_t offset, std::uint32_t length, MessageBuffer& message);
// Fills message from subfields: names, subject, addresses; kludge lines go
// in above the text (in the reverse of their stored order), SEEN-BY and PATH
// lines after it. false when a line found no room in the text area.
bool jamSubfieldsToMessage(std::span<const char> subfields, MessageBuffer& message);

// Appends message to the base at basePath (opened, or kept open from the
// previous call) under the base's lock. On any failure the base is cut back
// to what it was and false is returned. With isLocal the message is also
// listed in ECHOMAIL.JAM, before it is appended and with the line on disk
// first; a line that cannot be written leaves the base as it was (false).
bool jamWriteMessage(const std::string& basePath, MessageBuffer& message, bool isLocal);

// --- Cutting back the messages of an interrupted unit of work. ---

// The lengths of a base's three growing files and its BaseMsgNum.
struct JamBaseLengths {
    std::int64_t headerFile = 0;
    std::int64_t textFile = 0;
    std::int64_t indexFile = 0;
    std::uint32_t baseMsgNum = 1;

    friend bool operator==(const JamBaseLengths&, const JamBaseLengths&) = default;
};

enum class JamCutBack {
    Done,       // the messages appended since were removed
    Unchanged,  // nothing was appended since (or the base is gone)
    Refused,    // the base was rebuilt or changed otherwise since: left as it is
    Failed,     // it could not be locked, read or cut
};

// Removes every message appended to the base since lengths were measured:
// the three files go back to those lengths and ActiveMsgs is counted afresh
// from the messages that stay, under the base's lock. Refused when the base no longer
// starts with what was measured (a smaller file, another BaseMsgNum, an older
// index record pointing into the part to be cut), and, given the lengths the
// appends to be removed left (written), when a file is longer than that:
// another program appended after them, and nothing is cut.
JamCutBack jamCutBackBase(const std::string& basePath, const JamBaseLengths& lengths,
                          const std::optional<JamBaseLengths>& written = {});
