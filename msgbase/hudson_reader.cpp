/*
 * Reads Hudson messages into a MessageBuffer, marks exported ones as sent, and sends a board's
 * latest messages again. Normal reading and rescanning share one path: header, checks, identity,
 * text, then the netmail or echomail treatment, with the board number returned for success. A
 * successful readHudsonMessage leaves the header index and message number in the writer, and
 * markHudsonExported needs both, so each mark must follow its own read. Marking changes the header
 * under the base lock before it touches indexes and counters; finishHudsonMarks can later bring
 * those two back in step with the headers. Rescanning opens its own read-only handles on the real
 * base and leaves the writer alone.
 */
#include "msgbase/hudson_reader.h"

#include <algorithm>
#include <string>
#include <vector>

#include "msgbase/jam_scan.h"
#include "platform/file.h"
#include "shared/config.h"
#include "shared/crc32.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/message_address.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr std::int64_t HEADER_SIZE = sizeof(HudsonMsgHeader);
constexpr std::int64_t BLOCK_SIZE = sizeof(HudsonTextBlock);
// Index records per read: 256 records of 3 bytes make a 768-byte piece.
constexpr std::size_t INDEX_PIECE = 256;
// Marking clears both bits, whichever kind of board the message is in.
constexpr std::uint8_t UNSENT = HMSG_ECHO_UNSENT | HMSG_NET_UNSENT;
// The arrow of the "Skipped" lines, in code page 437.
constexpr std::string_view ARROW = "\xCD\xCD\x10";

// Messages read in this process: their seconds, so that messages of one
// minute keep apart.
unsigned secondsCounter = 0;

// The cast shows the number unsigned, so a damaged header holding -1 is reported as 65535.
std::string messageAndBoard(const HudsonMsgHeader& header) {
    return "message #" + std::to_string(static_cast<std::uint16_t>(header.msgNum)) + " in board #" +
           std::to_string(header.board);
}

// Returns the skip code so that a caller can log and leave in one statement.
int skipLogged(std::string_view what, const HudsonMsgHeader& header, std::uint16_t level) {
    screenSetColumn(0);
    logEntry(std::string(what) + ": " + messageAndBoard(header) + " " + std::string(ARROW) + " Skipped", level, 0);
    return HUDSON_READ_SKIPPED;
}

// The kind of board, not the HMSG_NETMAIL bit, decides which unsent bit counts. A message without
// HMSG_LOCAL is never picked up by a scan.
bool isLocalUnsent(const HudsonMsgHeader& header) {
    if (!(header.msgAttr & HMSG_LOCAL)) return false;
    return isNetmailBoard(header.board) ? (header.msgAttr & HMSG_NET_UNSENT) != 0
                                        : (header.msgAttr & HMSG_ECHO_UNSENT) != 0;
}

// A length-prefixed field up to its first NUL.
template <std::size_t N>
std::string_view hudsonText(const char (&field)[N]) {
    std::string_view text = pascalText(field);
    return text.substr(0, text.find('\0'));
}

// The date and time of the header, brought into range; false when they do
// not parse.
bool readDate(const HudsonMsgHeader& header, MessageBuffer& message) {
    std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (parseHudsonDateTime(header.postTime, header.postDate, year, month, day, hour, minute) != 0) return false;
    // Two-digit years turn at 80: 79 becomes 2079, 80 becomes 1980 and 99 becomes 1999. A year of
    // 100 or more falls back to 1980.
    message.year = static_cast<std::uint16_t>(year < 80 ? 2000 + year : year < 100 ? 1900 + year : 1980);
    // Parts that parse but are out of range take their lowest value, so month 13 becomes 1 and
    // hour 24 becomes 0, and the message is still usable.
    message.month = month == 0 || month > 12 ? std::uint16_t{1} : month;
    message.day = day == 0 || day > 31 ? std::uint16_t{1} : day;
    message.hour = hour > 23 ? std::uint16_t{0} : hour;
    message.minute = minute > 59 ? std::uint16_t{0} : minute;
    return true;
}

// The seconds of a message read: one more than those of the one before.
void countSeconds(MessageBuffer& message) {
    // The stored time has no seconds. The counter wraps after 59, so 60 messages in a row get
    // different values.
    message.second = static_cast<std::uint16_t>(secondsCounter);
    secondsCounter = (secondsCounter + 1) % 60;
}

// A cleared message with the names, the subject and the date of the
// header; false when its date does not parse.
bool readIdentity(const HudsonMsgHeader& header, MessageBuffer& message) {
    // Clearing comes first because the attribute bits are later or-ed in and must not mix with
    // those of the message before.
    message.clear();
    setFieldText(message.from, hudsonText(header.whoFrom));
    setFieldText(message.to, hudsonText(header.whoTo));
    setFieldText(message.subject, hudsonText(header.subject));
    return readDate(header, message);
}

// The characters of each block up to its length byte or a NUL.
void joinBlocks(const std::vector<HudsonTextBlock>& blocks, MessageBuffer& message) {
    // Blocks are joined with nothing between them, since a line may run across a block boundary. A
    // NUL ends only its own block; the next one is still added.
    std::string text;
    for (const HudsonTextBlock& block : blocks) {
        std::string_view piece = pascalText(block.text);
        text += piece.substr(0, piece.find('\0'));
    }
    message.text.assign(text);
}

// The zone of the MSGID line, when it has one.
bool msgIdZone(const MessageBuffer& message, std::uint16_t& zone) {
    const char* line = findLine(message.text.c_str(), "\x01MSGID:");
    if (line == nullptr) return false;
    // 7 is the length of the tag: the control character and "MSGID:".
    std::string_view rest(line + 7);
    // With nothing but spaces left the search gives npos; the minimum turns that into the whole
    // length, leaving an empty view and no digits.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    std::size_t digits = 0;
    std::uint32_t value = 0;
    // The mask keeps the value within 16 bits however long the digit run is, so 65538 gives 2.
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
        value = (value * 10 + static_cast<std::uint32_t>(rest[digits++] - '0')) & 0xFFFF;
    zone = static_cast<std::uint16_t>(value);
    return digits > 0;
}

// Netmail: attributes and addresses from the header; false for a message
// to this system's own address of the board.
bool readNetmailFields(const HudsonMsgHeader& header, MessageBuffer& message) {
    for (const HudsonNetAttributeBit& bit : HUDSON_NET_ATTRIBUTES)
        if (header.netAttr & bit.hudson) message.attribute |= bit.message;
    message.cost = header.cost;
    message.origin = {header.origZone, header.origNet, header.origNode, 0};
    message.destination = {header.destZone, header.destNet, header.destNode, 0};
    std::uint16_t zone = 0;
    // The header keeps only the low byte of a zone. The MSGID zone replaces it when the low bytes
    // agree: with zone 300 in the MSGID, 300 & 0xFF is 44, so a header zone of 44 becomes 300 and
    // a header zone of 2 stays 2. Origin and destination are tested separately.
    if (msgIdZone(message, zone)) {
        if ((zone & 0xFF) == header.origZone) message.origin.zone = zone;
        if ((zone & 0xFF) == header.destZone) message.destination.zone = zone;
    }
    // Must come before the test below, which compares the converted destination.
    convertFakenetToPoints(message);
    // The first address assigned to this board decides; later ones are not looked at. A board
    // without an assigned address lets the message through.
    for (int aka = 0; aka < MAX_AKAS; ++aka)
        if (config.netmailBoards[aka] == header.board) return !(message.destination == config.akas[aka].address);
    return true;
}

// The search starts again after each deletion and ends when no line with the tag is left, so
// repeated lines all go.
void removeLines(MessageBuffer& message, std::string_view tag) {
    while (char* line = findLine(message.text.data(), tag)) deleteFirstLine(line);
}

// The text of the header from MSGTXT: HUDSON_READ_END on a read error,
// HUDSON_READ_SKIPPED when it lies past the file's end.
int readText(int textFile, const HudsonMsgHeader& header, MessageBuffer& message) {
    // Computed in 64 bits. Start block 10 with 3 blocks ends at 13 * 256 = 3328, and a file of
    // exactly that length still holds the text.
    std::int64_t end = (std::int64_t{header.startBlock} + header.numBlocks) * BLOCK_SIZE;
    std::int64_t length = platform::fileLength(textFile);
    if (length >= 0 && end > length) return skipLogged("Text beyond the end of MsgTxt.BBS", header, LOG_ALWAYS);
    std::vector<HudsonTextBlock> blocks(header.numBlocks);
    if (length < 0 || !platform::readAt(textFile, std::int64_t{header.startBlock} * BLOCK_SIZE, blocks.data(),
                                        blocks.size() * BLOCK_SIZE)) {
        screenPrint("\nError reading MsgTxt.BBS.\n");
        return HUDSON_READ_END;
    }
    joinBlocks(blocks, message);
    // The board number means success here; the caller compares the result with it.
    return header.board;
}

// The header at headerIndex; HUDSON_READ_END when there is none.
int readHeader(int headerFile, std::uint32_t headerIndex, HudsonMsgHeader& header) {
    std::int64_t at = std::int64_t{headerIndex} * HEADER_SIZE;
    std::int64_t length = platform::fileLength(headerFile);
    // A part record at the end of the file counts as the end and is not logged, unlike a failed
    // read.
    if (length >= 0 && at + HEADER_SIZE > length) return HUDSON_READ_END;
    if (length < 0 || !platform::readAt(headerFile, at, &header, sizeof header)) {
        logEntry("Can't read MsgHdr.BBS", LOG_ALWAYS, 0);
        return HUDSON_READ_END;
    }
    return 1;
}

void showNumber(const HudsonMsgHeader& header) {
    screenSetColumn(1);
    screenPrint("(" + std::to_string(static_cast<std::uint16_t>(header.msgNum)) + ") ");
    screenShowCurrentLine();
}

// readHudsonMessage on the given MSGHDR and MSGTXT; header gets the header read.
int readMessageFrom(int headerFile, int textFile, std::uint32_t headerIndex, MessageBuffer& message, int mode,
                    HudsonMsgHeader& header) {
    if (readHeader(headerFile, headerIndex, header) == HUDSON_READ_END) return HUDSON_READ_END;
    if (mode != HUDSON_READ_RETOSS) showNumber(header);
    // These skips are silent, being normal during a walk. The board range is checked here, before
    // the board number is used any further.
    if ((header.msgAttr & HMSG_DELETED) || header.board < 1 || header.board > HUDSON_BOARDS ||
        (mode == HUDSON_READ_SCAN && !isLocalUnsent(header)))
        return HUDSON_READ_SKIPPED;
    // Whole blocks are counted, whatever their length bytes say: a limit of 1000 allows 3 blocks,
    // as 4 could need up to 1020 characters. The test comes before memory is taken for the text.
    if (header.numBlocks > message.readerTextLimit() / BLOCK_SIZE)
        return skipLogged("Message too big", header, LOG_ALWAYS);
    if (!readIdentity(header, message)) return skipLogged("Bad date in message base", header, LOG_MSGBASE);
    countSeconds(message);
    if (header.msgAttr & HMSG_PRIVATE) message.attribute |= MSG_PRIVATE;
    // The text has to be in place before the steps below: the flags and the zone of a netmail are
    // both taken from its lines.
    int result = readText(textFile, header, message);
    if (result != header.board) return result;
    if (config.msgBaseOptions & MB_REMOVE_LF_SOFTCR) removeLfAndSoftCr(message.text.data());
    if (getFlagsKludge(message.text.c_str()) & FLAGS_LOK) return HUDSON_READ_SKIPPED;
    if (isNetmailBoard(header.board)) {
        if (!readNetmailFields(header, message)) return HUDSON_READ_SKIPPED;
    } else if (mode != HUDSON_READ_RETOSS) {
        // A retoss keeps these lines as they were stored. In the other modes they go, and a rescan
        // appends newly built ones afterwards.
        removeLines(message, "\x01SEEN-BY");
        removeLines(message, "\x01PATH");
    }
    return header.board;
}

// --- Marking. ---

void refreshSortCache(HudsonMsgHeader& header, const MessageBuffer& message) {
    std::string_view subject = pascalText(header.subject);
    // The length byte is at offset 114 and 56 characters fill 115 to 170, so the cache at 171 just
    // fits. A longer subject owns those bytes, and the header then stays without a new cache.
    if (subject.size() > HUDSON_SORT_CACHE_MAX_SUBJECT) return;
    HudsonSortCache cache{};
    cache.subjectKey = crc32SubjectKey(skipReplyPrefix(subject));
    // Takes the date from the message as read, with the seconds counted at that reading, so the
    // message must belong to this header.
    cache.messageTime =
        makeTime(message.year, message.month, message.day, message.hour, message.minute, message.second);
    cache.arrivalTime = runStartTime();
    storeSortCache(header, cache);
}

// The text as exported, committed at the end of MSGTXT as it is now; the
// header points at it.
bool storeExportedText(HudsonWriter& writer, MessageBuffer& message, HudsonMsgHeader& header) {
    std::uint16_t startBlock = 0;
    std::uint16_t blockCount = 0;
    // The new text is written, flushed and committed before the header is changed to point at it.
    // If a step fails, the header in the file still names the old blocks, which are never
    // overwritten here.
    if (writeHudsonText(writer, message.text.view(), message.seenBy.view(), message.path.view(), 1, startBlock,
                        blockCount) != 0 ||
        flushHudsonBuffers(writer) != 0 || commitHudsonBase(writer) != 0)
        return false;
    header.startBlock = startBlock;
    header.numBlocks = blockCount;
    return true;
}

// One active message fewer in board, in MSGINFO as it is now (read through
// the lock handle). The writer's counters are not touched: what it stores
// later it adds to the file as it finds it then, so this change stays.
bool lowerActiveCount(HudsonBase& base, std::uint8_t board) {
    HudsonMsgInfo info{};
    if (!readInfoAt(base.lockHandle.get(), info)) return true;  // missing counters are rebuilt by their next reader
    // Stops at 0, because a count that is already too low would otherwise wrap to 65535.
    auto lower = [](std::uint16_t& count) { count = count > 0 ? static_cast<std::uint16_t>(count - 1) : 0; };
    lower(info.totalActive);
    // The caller must have checked that board is 1 to 200; board 0 would index before the array.
    lower(info.activeMsgs[board - 1]);
    return writeInfoAt(base.lockHandle.get(), info);
}

// TotalActive and ActiveMsgs of MSGINFO as the headers give them.
bool recountActive(HudsonBase& base) {
    HudsonMsgInfo info{};
    if (!readInfoAt(base.lockHandle.get(), info)) return true;  // missing counters are rebuilt by their next reader
    const HudsonMsgInfo counted = countersFromHeaders(hudsonFileName("MSGHDR", 1));
    // Only the active counts are replaced; LowMsg and HighMsg stay as the file has them.
    info.totalActive = counted.totalActive;
    std::copy(std::begin(counted.activeMsgs), std::end(counted.activeMsgs), std::begin(info.activeMsgs));
    return writeInfoAt(base.lockHandle.get(), info);
}

// Needs the base locked and a remembered read. Returns 0 when everything was stored, 1 otherwise.
int markUnderLock(HudsonWriter& writer, MessageBuffer& message) {
    std::int64_t headerIndex = writer.lastReadHeader;
    HudsonMsgHeader header{};
    // Read afresh under the lock, since another program may have changed the header after the
    // message was read; its other bits are kept that way.
    if (!platform::readAt(writer.headerFile.get(), headerIndex * HEADER_SIZE, &header, sizeof header)) {
        logEntry("Can't read MsgHdr.BBS", LOG_ALWAYS, 0);
        return 1;
    }
    // When the base was packed or renumbered in between, this position can hold another message.
    // If #120 was read here and #121 is found now, marking would hide an unsent message, so
    // nothing is written.
    if (header.msgNum != writer.lastReadNumber) {
        logEntry("Message base changed since message #" + std::to_string(writer.lastReadNumber) +
                     " was read: not marked as sent", LOG_ALWAYS, 0);
        return 1;
    }
    header.msgAttr &= static_cast<std::uint8_t>(~UNSENT);
    bool killed = false;
    if (header.msgAttr & HMSG_NETMAIL) {
        header.netAttr |= HNET_SENT;
        killed = (header.netAttr & HNET_KILL_SENT) != 0;
        if (killed) header.msgAttr |= HMSG_DELETED;
    }
    refreshSortCache(header, message);
    if ((config.msgBaseOptions & MB_UPDATE_TEXT_AFTER_SCAN) && !storeExportedText(writer, message, header)) return 1;
    // From this write on the message counts as sent. The indexes and counters follow, so a stop in
    // between leaves a deleted header with live index entries, a state finishHudsonMarks can put
    // right.
    if (!platform::writeAt(writer.headerFile.get(), headerIndex * HEADER_SIZE, &header, sizeof header)) return 1;
    if (!killed) return 0;
    // Both steps run even when the first fails. A board out of range has no counter to lower and
    // is no failure.
    bool indexed = markIndexDeleted(writer, headerIndex);
    bool counted = header.board < 1 || header.board > HUDSON_BOARDS || lowerActiveCount(writer.base, header.board);
    return indexed && counted ? 0 : 1;
}

// --- Rescan. ---

struct RescanFiles {
    HudsonFile header, text, index;
};

bool openForRescan(RescanFiles& files) {
    auto open = [](std::string_view name) {
        // Opened for reading and denying nothing to others, on the real base even when a working
        // copy exists.
        return HudsonFile(openFile(hudsonFileName(name, 1), platform::OPEN_READ | platform::DENY_NONE, platform::MODE_SHARED));
    };
    files.header = open("MSGHDR");
    files.text = open("MSGTXT");
    files.index = open("MSGIDX");
    return files.header && files.text && files.index;
}

// The header indexes of the board's messages that the index holds as not
// deleted, in file order; false when the index cannot be read.
bool liveEntriesOf(int indexFile, std::uint16_t board, std::vector<std::uint32_t>& entries) {
    std::vector<HudsonMsgIndex> piece(INDEX_PIECE);
    std::uint32_t headerIndex = 0;
    for (;;) {
        long got = platform::readFile(indexFile, piece.data(), piece.size() * sizeof(HudsonMsgIndex));
        if (got < 0) return false;
        // The division drops a part record at the end of the index.
        std::size_t records = static_cast<std::size_t>(got) / sizeof(HudsonMsgIndex);
        // headerIndex also counts deleted entries and those of other boards, because index and
        // headers match by position.
        for (std::size_t i = 0; i < records; ++i, ++headerIndex)
            if (piece[i].board == board && piece[i].msgNum != -1) entries.push_back(headerIndex);
        // A piece that is not full marks the end of the file. When the last piece is exactly full,
        // one more read gives 0 records and ends the loop.
        if (records < piece.size()) return true;
        yieldTimeSlice(0);
    }
}

// The SEEN-BY and PATH lines of the area's links go below the text.
bool addSeenByAndPath(MessageBuffer& message, const RescanArea& area, RescanOutput& output, SeenByWorkLists& lists) {
    // A fresh copy for each message, so that each one starts from the area's own mask.
    ExportMask mask = area.exportMask;
    buildSeenByAndPath(message, mask, area.seenBy, [&output](std::size_t target) { return output.linkOf(target); },
                       lists);
    return message.text.append(message.seenBy.view()) && message.text.append(message.path.view());
}

// The last count live messages of the area's board; -1 when the base
// cannot be read.
int rescanHudsonArea(const RescanArea& area, std::uint32_t count, const NodeAddress& destination,
                     MessageBuffer& message, RescanOutput& output) {
    RescanFiles files;
    std::vector<std::uint32_t> entries;
    // Failing here leaves before preparePacket, so there is no packet to finish.
    if (!openForRescan(files) || !liveEntriesOf(files.index.get(), area.board, entries)) return -1;
    screenPrint("Scanning for messages in area " + area.tag + "...\n");
    output.preparePacket(area);
    SeenByWorkLists lists;
    int sent = 0;
    // With 10 live entries and a count of 3 it starts at entry 7; a count of 20 starts at 0 and
    // takes them all; a count of 0 takes none.
    std::size_t first = entries.size() > count ? entries.size() - count : 0;
    for (std::size_t i = first; i < entries.size(); ++i) {
        HudsonMsgHeader header{};
        // The index only proposes messages; the header has the last word. One deleted since, or
        // carrying another board, is passed over, and no older message takes its place, so fewer
        // than count may be sent.
        if (readMessageFrom(files.header.get(), files.text.get(), entries[i], message, HUDSON_READ_RESCAN, header) !=
            area.board)
            continue;
        if (!makeRescannedCopy(message, area, destination) || !addSeenByAndPath(message, area, output, lists)) {
            skipLogged("Message too big", header, LOG_ALWAYS);
            continue;
        }
        // A failed write ends the loop, but the packet is still finished and the number sent so
        // far is returned.
        if (output.writeMessage(message) != 0) break;
        ++sent;
    }
    screenNewLine();
    output.finishPacket();
    return sent;
}

std::string rescannedText(int sent, std::string_view tag) {
    return "Rescanned " + std::to_string(sent) + " messages in area " + std::string(tag);
}

}  // namespace

bool markIndexDeleted(const HudsonWriter& writer, std::int64_t headerIndex) {
    return writeDeletedIndexEntries(writer.indexFile.get(), writer.toIndexFile.get(), headerIndex);
}

int readHudsonMessage(HudsonWriter& writer, std::uint32_t headerIndex, MessageBuffer& message, int mode) {
    // Forgotten before anything can fail, so that a later mark cannot hit the message of an
    // earlier read.
    writer.lastReadHeader = -1;
    if (!writer.open) return HUDSON_READ_END;
    HudsonMsgHeader header{};
    int result = readMessageFrom(writer.headerFile.get(), writer.textFile.get(), headerIndex, message, mode, header);
    // Success is a board number, 1 to 200, so a positive result is enough to tell it from the
    // other codes.
    if (result > 0) {
        writer.lastReadHeader = headerIndex;
        writer.lastReadNumber = header.msgNum;
    }
    return result;
}

// Works on deleted messages too, and neither changes the remembered read nor uses up a second of
// the counter.
bool readHudsonIdentity(const HudsonWriter& writer, std::uint32_t headerIndex, MessageBuffer& message) {
    HudsonMsgHeader header{};
    return writer.open && readHeader(writer.headerFile.get(), headerIndex, header) != HUDSON_READ_END &&
           readIdentity(header, message);
}

int markHudsonExported(HudsonWriter& writer, MessageBuffer& message) {
    // The lock is taken last, so none of the failures returned here leaves it held.
    if (!writer.open || writer.lastReadHeader < 0 || lockHudsonBase(writer.base) != 0) return 1;
    int result = markUnderLock(writer, message);
    unlockHudsonBase(writer.base);
    // One read allows one mark, even a failed one: a second call returns 1 until another message
    // has been read.
    writer.lastReadHeader = -1;
    if (result == 0 && writer.counters) {
        writer.counters->messageWritten();
        writer.counters->committed();
    }
    return result;
}

// Goes over messages whose marking may have stopped halfway. Repeating it does no harm, as index
// entries are brought to a fixed state and counts are made anew, not lowered.
int finishHudsonMarks(HudsonWriter& writer, const std::vector<std::uint32_t>& headerIndexes) {
    if (!writer.open || lockHudsonBase(writer.base) != 0) return 1;
    bool done = true;
    for (std::uint32_t headerIndex : headerIndexes) {
        HudsonMsgHeader header{};
        if (!platform::readAt(writer.headerFile.get(), headerIndex * HEADER_SIZE, &header, sizeof header)) {
            // A header that cannot be read makes the result 1, but the remaining ones are still
            // handled.
            done = false;
            continue;
        }
        // Both bits must be set, 0x01 and 0x02 together. A message deleted for some other reason
        // is left as it is.
        const bool killed = (header.netAttr & (HNET_SENT | HNET_KILL_SENT)) == (HNET_SENT | HNET_KILL_SENT);
        // The call stands before done, since the other order would skip the work after a first
        // failure. The recount below follows the same rule.
        if ((header.msgAttr & HMSG_DELETED) && killed) done = markIndexDeleted(writer, headerIndex) && done;
    }
    // One recount serves the whole list and is right whether or not the active count had been
    // lowered for a message.
    done = recountActive(writer.base) && done;
    unlockHudsonBase(writer.base);
    return done ? 0 : 1;
}

int rescanArea(const NodeAddress& destination, std::string_view areaTag, std::uint32_t count, MessageBuffer& message,
               RescanOutput& output) {
    RescanArea area;
    // An unknown area gives -1 with no log line and no reply, as does an unreadable Hudson base
    // below.
    if (!output.findArea(areaTag, area)) return -1;
    int result = 0;
    std::string text;
    // A JAM path takes precedence over a board number. An area with neither has no stored
    // messages; the result stays 0, but the requester is still told.
    if (!area.jamPath.empty()) {
        result = static_cast<int>(rescanJamArea(area, count, destination, message, output));
        text = rescannedText(result, area.tag);
    } else if (area.board != 0) {
        result = rescanHudsonArea(area, count, destination, message, output);
        if (result < 0) return -1;
        text = rescannedText(result, area.tag);
    } else {
        text = "Can't rescan pass-through area " + area.tag;
    }
    screenSetColumn(0);
    logAreaMgr(text);
    output.reply(text + "\r");
    return result;
}
