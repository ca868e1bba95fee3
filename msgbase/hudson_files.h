// The Hudson message base: its records and file names, the counters in
// MSGINFO.BBS, the one-byte lock in that file with MBUNLOCK.NOW as the request
// to let go, the sort cache kept in a header's subject field, and the scan
// lists of locally written messages.
//
// The real base is the set of *.BBS files in the message-base directory. With
// message-base sharing on, a toss writes a working copy of the same files with
// the extension .ZVL instead, which is merged into the real base under the
// lock (hudson_writer.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/message_buffer.h"

constexpr int HUDSON_BOARDS = 200;
constexpr std::int16_t HUDSON_MAX_MSG_NUM = 32767;
// The lock byte in MSGINFO.BBS: never written, only locked.
constexpr std::int64_t HUDSON_LOCK_OFFSET = 407;

// MsgAttr bits.
constexpr std::uint8_t HMSG_DELETED = 0x01;
constexpr std::uint8_t HMSG_NET_UNSENT = 0x02;
constexpr std::uint8_t HMSG_NETMAIL = 0x04;
constexpr std::uint8_t HMSG_PRIVATE = 0x08;
constexpr std::uint8_t HMSG_RECEIVED = 0x10;
constexpr std::uint8_t HMSG_ECHO_UNSENT = 0x20;
constexpr std::uint8_t HMSG_LOCAL = 0x40;

// NetAttr bits (netmail boards).
constexpr std::uint8_t HNET_KILL_SENT = 0x01;
constexpr std::uint8_t HNET_SENT = 0x02;
constexpr std::uint8_t HNET_FILE_ATTACH = 0x04;
constexpr std::uint8_t HNET_CRASH = 0x08;
constexpr std::uint8_t HNET_RECEIPT_REQUEST = 0x10;
constexpr std::uint8_t HNET_AUDIT_REQUEST = 0x20;
constexpr std::uint8_t HNET_IS_RECEIPT = 0x40;
constexpr std::uint8_t HNET_FILE_REQUEST = 0x80;

// How the netmail attribute bits of a message (MSG_ bits of message_buffer.h)
// are kept in NetAttr.
struct HudsonNetAttributeBit {
    std::uint16_t message;
    std::uint8_t hudson;
};
constexpr HudsonNetAttributeBit HUDSON_NET_ATTRIBUTES[] = {
    {MSG_KILL_SENT, HNET_KILL_SENT},
    {MSG_FILE_ATTACH, HNET_FILE_ATTACH},
    {MSG_CRASH, HNET_CRASH},
    {MSG_RETURN_RECEIPT_REQUEST, HNET_RECEIPT_REQUEST},
    {MSG_AUDIT_REQUEST, HNET_AUDIT_REQUEST},
    {MSG_IS_RETURN_RECEIPT, HNET_IS_RECEIPT},
    {MSG_FILE_REQUEST, HNET_FILE_REQUEST},
};

// The to-index entries of deleted messages and of received private netmail.
constexpr std::string_view HUDSON_DELETED_TO = "* Deleted *";
constexpr std::string_view HUDSON_RECEIVED_TO = "* Received *";

#pragma pack(push, 1)

// MSGHDR.BBS: one per message. Strings are a length byte and the characters.
struct HudsonMsgHeader {
    std::int16_t msgNum;  // 1..32767
    std::uint16_t prevReply;
    std::uint16_t nextReply;
    std::uint16_t timesRead;
    std::uint16_t startBlock;  // first text block in MSGTXT
    std::uint16_t numBlocks;
    std::uint16_t destNet;  // the netmail fields stay 0 on other boards
    std::uint16_t destNode;
    std::uint16_t origNet;
    std::uint16_t origNode;
    std::uint8_t destZone;
    std::uint8_t origZone;
    std::uint16_t cost;
    std::uint8_t msgAttr;
    std::uint8_t netAttr;
    std::uint8_t board;  // 1..200
    char postTime[6];    // "hh:mm"
    char postDate[9];    // "mm-dd-yy"
    char whoTo[36];
    char whoFrom[36];
    char subject[73];  // a subject of up to 56 characters leaves room for the sort cache
};
static_assert(sizeof(HudsonMsgHeader) == 187);
static_assert(offsetof(HudsonMsgHeader, prevReply) == 2);
static_assert(offsetof(HudsonMsgHeader, nextReply) == 4);
static_assert(offsetof(HudsonMsgHeader, timesRead) == 6);
static_assert(offsetof(HudsonMsgHeader, startBlock) == 8);
static_assert(offsetof(HudsonMsgHeader, numBlocks) == 10);
static_assert(offsetof(HudsonMsgHeader, destNet) == 12);
static_assert(offsetof(HudsonMsgHeader, destNode) == 14);
static_assert(offsetof(HudsonMsgHeader, origNet) == 16);
static_assert(offsetof(HudsonMsgHeader, origNode) == 18);
static_assert(offsetof(HudsonMsgHeader, destZone) == 20);
static_assert(offsetof(HudsonMsgHeader, origZone) == 21);
static_assert(offsetof(HudsonMsgHeader, cost) == 22);
static_assert(offsetof(HudsonMsgHeader, msgAttr) == 24);
static_assert(offsetof(HudsonMsgHeader, netAttr) == 25);
static_assert(offsetof(HudsonMsgHeader, board) == 26);
static_assert(offsetof(HudsonMsgHeader, postTime) == 27);
static_assert(offsetof(HudsonMsgHeader, postDate) == 33);
static_assert(offsetof(HudsonMsgHeader, whoTo) == 42);
static_assert(offsetof(HudsonMsgHeader, whoFrom) == 78);
static_assert(offsetof(HudsonMsgHeader, subject) == 114);

// MSGIDX.BBS: one per header, in the same order.
struct HudsonMsgIndex {
    std::int16_t msgNum;  // -1 (0xFFFF) for a deleted message
    std::uint8_t board;
};
static_assert(sizeof(HudsonMsgIndex) == 3);
static_assert(offsetof(HudsonMsgIndex, board) == 2);

// MSGTOIDX.BBS: one per header: its WhoTo, "* Deleted *" or "* Received *".
struct HudsonMsgToIndex {
    char whoTo[36];
};
static_assert(sizeof(HudsonMsgToIndex) == 36);

// MSGTXT.BBS: a text is a run of blocks, all full but the last.
struct HudsonTextBlock {
    char text[256];  // length byte (0..255) and the characters
};
static_assert(sizeof(HudsonTextBlock) == 256);

// MSGINFO.BBS.
struct HudsonMsgInfo {
    std::uint16_t lowMsg;       // lowest number in use, 0 when none
    std::uint16_t highMsg;      // highest number ever given
    std::uint16_t totalActive;  // active messages
    std::uint16_t activeMsgs[HUDSON_BOARDS];  // per board, board b at b-1
};
static_assert(sizeof(HudsonMsgInfo) == 406);
static_assert(offsetof(HudsonMsgInfo, highMsg) == 2);
static_assert(offsetof(HudsonMsgInfo, totalActive) == 4);
static_assert(offsetof(HudsonMsgInfo, activeMsgs) == 6);

// LASTREAD.BBS: one per BBS user, record 0 the SysOp's.
struct HudsonLastRead {
    std::uint16_t lastRead[HUDSON_BOARDS];  // board b at b-1
};
static_assert(sizeof(HudsonLastRead) == 400);

// The sort cache at header offsets 171-186, inside the subject field.
struct HudsonSortCache {
    std::uint32_t subjectKey;   // crc32SubjectKey of the subject without reply prefixes
    std::uint32_t messageTime;  // makeTime of the message's own date
    std::uint32_t arrivalTime;  // the start time of the run that wrote it
    std::uint32_t check;        // the three above and HUDSON_SORT_CACHE_CONSTANT, exclusive-or
};
static_assert(sizeof(HudsonSortCache) == 16);

#pragma pack(pop)

constexpr std::size_t HUDSON_SORT_CACHE_OFFSET = 171;
constexpr std::size_t HUDSON_SORT_CACHE_MAX_SUBJECT = 56;
// The same value in every program that writes or reads the cache.
constexpr std::uint32_t HUDSON_SORT_CACHE_CONSTANT = 0x5A56324Eu;

// Stores the cache with its check value. The subject must have at most 56
// characters, or the cache would overwrite it.
void storeSortCache(HudsonMsgHeader& header, HudsonSortCache cache);
// true, and the cache, when the header carries one whose check value holds.
bool readSortCache(const HudsonMsgHeader& header, HudsonSortCache& cache);

bool sameMsgInfo(const HudsonMsgInfo& a, const HudsonMsgInfo& b);
// The counters after two sets of changes to the same starting point: the
// counts add up; a number that only one side changed takes that side's
// value; when both changed it, HighMsg takes the higher and LowMsg the lower
// of those in use.
HudsonMsgInfo mergeInfoChanges(const HudsonMsgInfo& start, const HudsonMsgInfo& ours,
                               const HudsonMsgInfo& theirs);

// An open file of the base, closed when it goes.
class HudsonFile {
public:
    HudsonFile() = default;
    explicit HudsonFile(int handle) : handle_(handle) {}
    ~HudsonFile() { close(); }
    HudsonFile(HudsonFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    HudsonFile& operator=(HudsonFile&& other) noexcept;
    HudsonFile(const HudsonFile&) = delete;
    HudsonFile& operator=(const HudsonFile&) = delete;

    int get() const { return handle_; }
    explicit operator bool() const { return handle_ >= 0; }
    void close();

private:
    int handle_ = -1;
};

// The base state of a process: the counters of the base being written, the
// lock and the last seen stamp of MBUNLOCK.NOW.
struct HudsonBase {
    HudsonMsgInfo info{};           // as this process changes them
    HudsonMsgInfo infoCommitted{};  // as of the last commit: what the file must get
    HudsonMsgInfo infoOnDisk{};     // as last read from or written to the file
    HudsonFile lockHandle;          // MSGINFO.BBS while the base is locked
    bool lockByteHeld = false;
    std::int64_t unlockStamp = 0;   // MBUNLOCK.NOW's time when last seen, 0 when absent
};

bool hudsonSharing();
// The message-base directory, ending in '/'.
std::string hudsonDirectory();
// A file of the message-base directory, found without regard to case.
std::string hudsonPath(std::string_view fileName);
// name ("MSGHDR", "MSGTXT", "MSGIDX", "MSGTOIDX", "MSGINFO") with ".ZVL" when
// sharing is on and realBase is 0, else with ".BBS".
std::string hudsonFileName(std::string_view name, int realBase);
// true when the real base has none of its five files yet, as on a node where
// nothing was ever tossed or posted into a board: an empty base, which those
// who only read or rewrite it leave uncreated. A base that has some of its
// files but not all is damaged, not empty.
bool hudsonBaseAbsent();
// Opens a file of the base read-write, created when missing; -1 on failure.
int openHudsonFile(const std::string& path);

// Reads the 406 bytes of counters; false (and all zero) when the file is shorter.
bool readInfoAt(int handle, HudsonMsgInfo& info);
bool writeInfoAt(int handle, const HudsonMsgInfo& info);
// Puts the index entries of the deleted message at headerIndex in step with
// its header: its receiver in MSGTOIDX becomes "* Deleted *", then its number
// in MSGIDX -1, so that a stop in between leaves MSGIDX naming a message whose
// header says deleted, which a walk by MSGIDX meets again. Entries that say
// so already are not written. false when a write failed.
bool writeDeletedIndexEntries(int indexFile, int toIndexFile, std::int64_t headerIndex);
// The counters as the headers of MSGHDR (path) give them: for a MSGINFO that
// is missing or damaged while the base holds messages.
HudsonMsgInfo countersFromHeaders(const std::string& headerPath);

// Reads the counters from an open MSGINFO of the base: onDisk as the file
// holds them (all zero when it is short), counters the same, or rebuilt from
// MSGHDR when the file is short and the base holds headers.
void readCountersAt(int handle, int realBase, HudsonMsgInfo& onDisk, HudsonMsgInfo& counters);
// Reads the counters of the base (real or working) into info and its twins.
// A missing or short file reads as zero, unless MSGHDR holds headers: then the
// counters are rebuilt from them.
void readMsgInfo(HudsonBase& base, int realBase);
// Stores the committed counters, with whatever another program changed in the
// file since this process last read or wrote it; then all three copies follow
// the file. A failure ends the run with errorlevel 1.
void writeMsgInfo(HudsonBase& base, int realBase);

// Whether the byte is locked with message-base sharing off: the mail
// processor locks it only when sharing is on, the maintenance program always.
enum class HudsonLockUse { WhenSharing, Always };
// 0 when the base is locked (or there is nothing to lock), 1 on failure.
int lockHudsonBase(HudsonBase& base, HudsonLockUse use = HudsonLockUse::WhenSharing);
void unlockHudsonBase(HudsonBase& base);
// 1 when another program has asked for the base since the last call.
int unlockRequestSeen(HudsonBase& base);
// Asks the holder of the lock to let go.
void touchUnlockRequest(HudsonBase& base);

// The lists of locally written messages: u16 header indexes.
constexpr std::string_view ECHOMAIL_SCAN_LIST = "ECHOMAIL.BBS";
constexpr std::string_view NETMAIL_SCAN_LIST = "NETMAIL.BBS";
// In the directory named by the environment variable QUICK, else in the
// message-base directory.
std::string scanListPath(std::string_view listName);
std::string scanListDirectory();
// The header indexes a list holds; a trailing odd byte is ignored.
std::vector<std::uint16_t> scanListEntries(std::string_view contents);
// false when the list is missing or cannot be read; a trailing odd byte is ignored.
bool readScanList(std::string_view listName, std::vector<std::uint16_t>& headerIndexes);
bool appendToScanList(std::string_view listName, std::uint16_t headerIndex);

// The whole records of the LASTREAD.BBS at path, a part record at its end
// left out. A missing or empty file means no user has read anything: no
// records. false when the file has bytes but not one whole record, or
// cannot be read.
bool readHudsonLastRead(const std::string& path, std::vector<HudsonLastRead>& records);
