/*
 * Writes the messages the program makes itself, either as a numbered *.MSG file in the netmail
 * directory or as records appended to the Hudson base. A netmail gets its addresses, date, kludges
 * and status first and then goes out as one block of bytes. For the Hudson base the caller opens
 * the files once, posts message by message and closes them; the open files are shared through
 * postFiles. Each post takes the base lock, notes the state before it, appends its records and
 * commits them with the new counters, or cuts the files back. The address parser stands apart and
 * serves command arguments.
 */
#include "maint/message_writers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "maint/services.h"
#include "msgbase/hudson_files.h"
#include "msgbase/hudson_writer.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "shared/config.h"
#include "shared/crc32.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/msg_files.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

// ---- netmail -----------------------------------------------------------------

// The attribute and the FLAGS line of a node's mail status.
bool applyMailStatus(MessageBuffer& message, std::uint16_t status) {
    // The caller's attribute stays as it is and no FLAGS line is added.
    if (status == KEEP_ATTRIBUTE) return true;
    // An assignment, so whatever attribute the message had is lost. Status 1 then adds hold and 2
    // crash; 3 and 4 do the same with the DIR flag, 5 sets only that flag, and other values leave
    // the plain private message.
    message.attribute = MSG_PRIVATE | MSG_KILL_SENT | MSG_LOCAL;
    if (status == 1 || status == 3) message.attribute |= MSG_HOLD;
    if (status == 2 || status == 4) message.attribute |= MSG_CRASH;
    // The literal is split because F is a hex digit: written in one piece, the escape would run on
    // into the word FLAGS.
    if (status >= 3 && status <= 5) return insertText(message.text.area(), "\x01" "FLAGS DIR\r") != nullptr;
    return true;
}

int failNetmail(const char* screenText) {
    screenPrint(screenText);
    return 1;
}

// Creates the next free N.MSG of the directory and writes bytes into it; a
// file that could not be written whole is deleted again.
int writeNewNetmailFile(const std::string& directory, const std::string& bytes) {
    // The larger of the two numbers counts, so a number the last-read mark has already passed is
    // not used again, even if its file has been deleted.
    const std::uint32_t highest =
        std::max<std::uint32_t>(readMsgDirLastRead(directory), highestMsgNumber(directory, "*.MSG"));
    int handle = -1;
    std::string path;
    std::uint32_t last = 0;
    const std::uint32_t number = tryMsgNumbers(highest, [&](std::uint32_t candidate) {
        path = msgFilePath(directory, candidate);
        // Exclusive creation fails when the file exists. If another program takes the number
        // between the directory search and this call, the attempt counts as taken and the message
        // of the other program is not overwritten.
        handle = platform::openFile(path,
                                    platform::OPEN_READWRITE | platform::OPEN_CREATE | platform::OPEN_EXCLUSIVE |
                                        platform::OPEN_TRUNCATE | platform::DENY_NONE,
                                    platform::MODE_SHARED);
        return handle >= 0 ? MsgAttempt::Done : MsgAttempt::Taken;
    }, last);
    if (number == 0) return failNetmail("Can't open output file.\n");
    bool written = platform::writeFile(handle, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
    // The close stands on the left of && so that it also happens after a failed write. Its own
    // result counts too, because a write error may only show up at the close.
    written = platform::closeFile(handle) == 0 && written;
    if (written) return 0;
    deleteFile(path);
    return failNetmail("Can't write to output file.\n");
}

// ---- address argument ----------------------------------------------------

// Reads the decimal number at position; false when there is none or it is
// above 65535.
bool readNumber(std::string_view text, std::size_t& position, std::uint16_t& number) {
    // The limit is tested after each digit, so value can't overflow: it is at most 65535 before a
    // step and 655359 after it. On success position stands on the first character behind the
    // number, where the caller looks for the separator.
    std::uint32_t value = 0;
    const std::size_t start = position;
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
        value = value * 10 + static_cast<unsigned>(text[position] - '0');
        if (value > 0xFFFF) return false;
    }
    number = static_cast<std::uint16_t>(value);
    return position > start;
}

// Takes the text behind a leading dot, which adds a point to the node known from before; without
// such a node it is refused. With "*" the level goes back to node, and the point stays at the 0
// the caller has set.
int parsePointPart(std::string_view text, NodeAddress& address, std::uint16_t& level) {
    if (level < ADDRESS_NODE) return -1;
    if (text == "*") {
        level = ADDRESS_NODE;
        return 0;
    }
    std::size_t position = 0;
    std::uint16_t point = 0;
    if (!readNumber(text, position, point) || position != text.size()) return -1;
    address.point = point;
    level = ADDRESS_POINT;
    return 0;
}

// ---- Hudson post -------------------------------------------------------------

enum PostFile { POST_HEADER, POST_TEXT, POST_TO_INDEX, POST_INDEX, POST_FILES };
constexpr const char* POST_FILE_NAMES[POST_FILES] = {"MSGHDR", "MSGTXT", "MSGTOIDX", "MSGIDX"};
// Filled by openHudsonForPost and kept open from post to post until closeHudsonForPost. Only the
// lock and the lengths are taken anew for each message.
std::array<HudsonFile, POST_FILES> postFiles;

// One file the post appends to, with its length before the post: what a
// failure cuts it back to.
struct Appended {
    // Borrowed: the HudsonFile it came from has to stay open as long as this is used. It stays -1
    // for a scan list that was not opened, and cutBack then leaves it alone.
    int handle = -1;
    std::int64_t start = 0;
    std::int64_t end = 0;

    bool measure(int file) {
        handle = file;
        start = end = platform::fileLength(file);
        return start >= 0;
    }
    // Writes at the tracked end, not at a file position, and moves the end only after a full
    // success. The distance from start to end is therefore what this post has added.
    bool append(const void* data, std::size_t count) {
        if (!platform::writeAt(handle, end, data, count)) return false;
        end += static_cast<std::int64_t>(count);
        return true;
    }
    void cutBack() const {
        if (handle >= 0 && end != start) platform::setFileLength(handle, start);
    }
};

// What one post appends, measured after the lock is taken so that nothing
// another writer appended before is written over.
struct HudsonPost {
    std::array<Appended, POST_FILES> files;
    Appended scanList;
    HudsonFile scanListFile;

    // Covers the four base files only. The scan list is opened and measured later, when its entry
    // is due.
    bool measure() {
        for (int f = 0; f < POST_FILES; ++f)
            if (!files[f].measure(postFiles[f].get())) return false;
        return true;
    }
    void cutBack() const {
        for (const Appended& file : files) file.cutBack();
        scanList.cutBack();
    }
    // MSGHDR first.
    std::vector<int> handles() const {
        std::vector<int> all;
        for (const Appended& file : files) all.push_back(file.handle);
        // A list that could not be opened has nothing to commit, so it is left out instead of
        // passing a bad handle.
        if (scanListFile) all.push_back(scanListFile.get());
        return all;
    }
};

// Stores the length in the first byte and the text behind it, without a closing zero: "All"
// becomes 3, A, l, l. Longer text is cut to size - 1. The bytes behind the text are not touched,
// so callers pass zeroed records; size must be 1 to 256 for the length to fit its byte.
void setLengthPrefixed(char* field, std::size_t size, std::string_view text) {
    const std::size_t length = std::min(text.size(), size - 1);
    field[0] = static_cast<char>(length);
    std::copy_n(text.data(), length, field + 1);
}

void setPostDateTime(HudsonMsgHeader& header, const MessageBuffer& message) {
    char time[8];
    char date[12];
    // The remainders hold each number to two digits, so the fixed length bytes 5 and 8 stay true.
    // 9:05 gives 5 and "09:05"; a year of 1999 gives 99.
    std::snprintf(time, sizeof time, "\x05%02u:%02u", message.hour % 100u, message.minute % 100u);
    std::snprintf(date, sizeof date, "\x08%02u-%02u-%02u", message.month % 100u, message.day % 100u,
                  message.year % 100u);
    std::copy_n(time, sizeof header.postTime, header.postTime);
    std::copy_n(date, sizeof header.postDate, header.postDate);
}

// A subject above the limit leaves the header without a cache. The key is taken behind the reply
// prefix, so a message and its replies get the same one. The arrival time is the start of the run
// and thus equal for all its posts.
void setSortCache(HudsonMsgHeader& header, const MessageBuffer& message) {
    const std::string_view subject = fieldText(message.subject);
    if (subject.size() > HUDSON_SORT_CACHE_MAX_SUBJECT) return;
    HudsonSortCache cache{};
    cache.subjectKey = crc32SubjectKey(skipReplyPrefix(subject));
    cache.messageTime = makeTime(message.year, message.month, message.day, message.hour, message.minute,
                                 message.second);
    cache.arrivalTime = runStartTime();
    storeSortCache(header, cache);
}

// Starts from zeroed fields. The message number and the text blocks are still missing afterwards;
// appendMessage and appendTextBlocks fill them in before the header is written.
HudsonMsgHeader makePostHeader(const MessageBuffer& message, std::uint16_t board, bool isNetmail) {
    HudsonMsgHeader header{};
    header.board = static_cast<std::uint8_t>(board);
    header.msgAttr = HMSG_LOCAL;
    if (message.attribute & MSG_PRIVATE) header.msgAttr |= HMSG_PRIVATE;
    if (isNetmail) {
        header.msgAttr |= HMSG_NETMAIL | HMSG_NET_UNSENT;
        setHudsonNetmailFields(header, message);
    } else {
        header.msgAttr |= HMSG_ECHO_UNSENT;
    }
    setPostDateTime(header, message);
    setLengthPrefixed(header.whoTo, sizeof header.whoTo, fieldText(message.to));
    setLengthPrefixed(header.whoFrom, sizeof header.whoFrom, fieldText(message.from));
    setLengthPrefixed(header.subject, sizeof header.subject, fieldText(message.subject));
    setSortCache(header, message);
    return header;
}

// The text as blocks of at most 255 characters; false when the base would
// grow past its last block.
bool appendTextBlocks(HudsonPost& post, std::string_view text, HudsonMsgHeader& header) {
    const std::int64_t firstBlock = post.files[POST_TEXT].start / static_cast<std::int64_t>(sizeof(HudsonTextBlock));
    // Rounded up: 600 characters give 854 / 255 = 3 blocks of 255, 255 and 90, and an empty text
    // gives none. The count is checked before the first write, so a text that does not fit leaves
    // the file as it was.
    const std::size_t blocks = (text.size() + 254) / 255;
    if (firstBlock + static_cast<std::int64_t>(blocks) > HUDSON_MAX_TEXT_BLOCKS) {
        logEntry("Maximum message base size has been reached", LOG_ALWAYS, 0);
        return false;
    }
    header.startBlock = static_cast<std::uint16_t>(firstBlock);
    for (std::size_t at = 0; at < text.size(); at += 255) {
        HudsonTextBlock block{};
        const std::string_view piece = text.substr(at, 255);
        setLengthPrefixed(block.text, sizeof block.text, piece);
        if (!post.files[POST_TEXT].append(&block, sizeof block)) return false;
        ++header.numBlocks;
    }
    return true;
}

// The header's entry in the list the scan reads; a list that cannot be
// opened is left alone, as the other writers of the base do.
bool appendScanListEntry(HudsonPost& post, bool isNetmail, std::uint16_t headerIndex) {
    post.scanListFile = HudsonFile(openFile(scanListPath(isNetmail ? NETMAIL_SCAN_LIST : ECHOMAIL_SCAN_LIST),
                                            platform::OPEN_READWRITE | platform::OPEN_CREATE | platform::DENY_WRITE,
                                            platform::MODE_SHARED));
    // Still a success: the message is then in the base without an entry in the list. A list that
    // opens but can't be written does fail the post.
    if (!post.scanListFile) return true;
    return post.scanList.measure(post.scanListFile.get()) && post.scanList.append(&headerIndex, sizeof headerIndex);
}

// Writes the message's records and its scan-list entry; false when any
// write failed (the caller cuts everything back).
bool appendMessage(HudsonPost& post, const MessageBuffer& message, std::uint16_t board, bool isNetmail,
                   std::int16_t number) {
    HudsonMsgHeader header = makePostHeader(message, board, isNetmail);
    header.msgNum = number;
    const std::int64_t headerIndex = post.files[POST_HEADER].start / static_cast<std::int64_t>(sizeof header);
    // The scan list stores the header's position in 16 bits, counted from 0, so a later position
    // could not be named there.
    if (headerIndex > 0xFFFF) return false;
    // The text goes first, because it sets the start block and block count in the header that is
    // written below.
    if (!appendTextBlocks(post, message.text.view(), header)) return false;
    const HudsonMsgIndex index{number, header.board};
    HudsonMsgToIndex toIndex{};
    std::copy_n(header.whoTo, sizeof toIndex.whoTo, toIndex.whoTo);
    // Header, index and to-index get one record each, which keeps the same position in the three
    // files for the same message. The first failure stops the chain.
    return post.files[POST_HEADER].append(&header, sizeof header) && post.files[POST_INDEX].append(&index, sizeof index) &&
           post.files[POST_TO_INDEX].append(&toIndex, sizeof toIndex) &&
           appendScanListEntry(post, isNetmail, static_cast<std::uint16_t>(headerIndex));
}

// The base as the post found it (before) or leaves it (after the append),
// with the counters given.
HudsonAppendState baseState(const HudsonPost& post, bool afterAppend, const HudsonMsgInfo& info) {
    // Turns byte lengths into record counts. A headers file that held 10 records gives 10 before
    // the append and 11 after it.
    const Appended& headers = post.files[POST_HEADER];
    const Appended& text = post.files[POST_TEXT];
    return {static_cast<std::uint32_t>((afterAppend ? headers.end : headers.start) / sizeof(HudsonMsgHeader)),
            static_cast<std::uint32_t>((afterAppend ? text.end : text.start) / sizeof(HudsonTextBlock)), info};
}

// A post that did not commit: once the commit record names the base before
// it again, its records go; otherwise the next run's recovery settles it.
int takeBack(const HudsonPost& post, const HudsonAppendState& before) {
    // The order matters: after a failed commit the record may already name the longer base, and
    // cutting first would leave it naming records that are gone. If the record can't be written,
    // the files keep their length. Returns 1 so that a failing post can return it directly.
    if (beginHudsonAppend(before, post.files[POST_HEADER].handle)) {
        post.cutBack();
        dropHudsonAppend();
    }
    return 1;
}

void countPost(HudsonMsgInfo& info, std::int16_t number, std::uint16_t board) {
    info.highMsg = static_cast<std::uint16_t>(number);
    // A lowest number of 0 stands for an empty base, whose first message is then both the lowest
    // and the highest.
    if (info.lowMsg == 0) info.lowMsg = info.highMsg;
    // Boards count from 1 and the array from 0; postHudsonMessage has turned board 0 away.
    ++info.activeMsgs[board - 1];
    ++info.totalActive;
}

int postUnderLock(HudsonBase& base, MessageBuffer& message, std::uint16_t board, bool isNetmail) {
    HudsonPost post;
    if (!post.measure()) return 1;
    HudsonMsgInfo onDisk{};
    HudsonMsgInfo info{};
    // Two copies are needed: info is raised for the new message, while onDisk keeps the counters
    // that a failed post has to name again.
    readCountersAt(base.lockHandle.get(), 1, onDisk, info);
    // Tested before 1 is added, so the highest number given out is HUDSON_MAX_MSG_NUM itself.
    if (info.highMsg >= static_cast<std::uint16_t>(HUDSON_MAX_MSG_NUM)) {
        logEntry("Highest allowed message number has been reached", LOG_ALWAYS, 0);
        return 1;
    }
    const HudsonAppendState before = baseState(post, false, onDisk);
    // Has to come before the first append: if the run is stopped in the middle, this record tells
    // how long the files were.
    if (!beginHudsonAppend(before, post.files[POST_HEADER].handle)) return 1;
    const auto number = static_cast<std::int16_t>(info.highMsg + 1);
    if (!appendMessage(post, message, board, isNetmail, number)) return takeBack(post, before);
    countPost(info, number, board);
    if (!commitHudsonAppend(before, baseState(post, true, info), post.handles(), base.lockHandle.get())) {
        takeBack(post, before);
        // The log entry ends the run through its exit code, and postHudsonMessage would then not
        // get to its own unlock.
        unlockHudsonBase(base);
        logEntry("Can't open file MsgInfo.BBS for output", LOG_ALWAYS, EXIT_FILE_ERROR);
    }
    return 0;
}

}  // namespace

// Needs origin and destination to be set, since they go into the lines. Echomail gets only the PID
// and MSGID lines. When one line does not fit, the result is false, but the lines inserted before
// it stay in the text.
bool addMessageKludges(MessageBuffer& message, bool isNetmail) {
    std::vector<std::string> lines;
    lines.push_back(std::string("\x01PID: ") + MUDREY_VERSION + "\r");
    char line[80];
    std::snprintf(line, sizeof line, "\x01MSGID: %s %08x\r", formatNodeAddress(message.origin).c_str(),
                  nextMsgIdSerial());
    lines.emplace_back(line);
    if (isNetmail) {
        // Point 0 is the node itself and needs no line; the same holds for the origin below.
        if (message.destination.point != 0) {
            std::snprintf(line, sizeof line, "\x01TOPT %u\r", message.destination.point);
            lines.emplace_back(line);
        }
        if (message.origin.point != 0) {
            std::snprintf(line, sizeof line, "\x01" "FMPT %u\r", message.origin.point);
            lines.emplace_back(line);
        }
        lines.push_back(intlKludge(message.destination, message.origin));
    }
    for (const std::string& kludge : lines)
        if (insertText(message.text.area(), kludge) == nullptr) return false;
    return true;
}

// Changes the caller's message in place, so a second call with the same buffer would add a second
// set of kludges. Returns 0 when the file is written and 1 after a message on the screen.
int writeNetmailMsg(MessageBuffer& message, int akaIndex, const NodeAddress& destination, unsigned typeFlags,
                    std::uint16_t attachStatus) {
    const std::string directory = msgDirectory(fieldText(config.netmailPath));
    message.origin = akaEntry(selectAka(destination, akaIndex + 1)).address;
    message.destination = destination;
    // Both addresses are changed before the kludges are made, so the kludge lines and the stored
    // header name the same systems.
    if (!(typeFlags & NETMAIL_TYPE_2_PLUS) && isPointOfOwnAka(destination)) {
        pointToFakenet(message.destination);
        pointToFakenet(message.origin);
    }
    setMessageDateNow(message);
    if (!addMessageKludges(message, true) || !applyMailStatus(message, attachStatus))
        return failNetmail("Can't write to output file.\n");
    // Built only now, because it takes over the attribute that applyMailStatus has just set.
    const StoredMessageHeader header = makeStoredHeader(message, fieldText(message.subject), message.attribute);
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    // The text in a *.MSG file ends with a zero byte, which the view does not include.
    bytes.append(message.text.view()).push_back('\0');
    return writeNewNetmailFile(directory, bytes);
}

// level says how much of address is known and is read as well as set, so a short argument can
// build on the one before it. "1:2/3.4" sets zone 1, net 2, node 3 and point 4 in four rounds.
// Returns 0 when the text is accepted and -1 when not; address and level may have changed by then.
int parseAddressArg(std::string_view text, NodeAddress& address, std::uint16_t& level) {
    address.point = 0;
    if (!text.empty() && text[0] == '.') return parsePointPart(text.substr(1), address, level);
    bool zoneHere = false;
    bool netHere = false;
    std::size_t position = 0;
    while (level < ADDRESS_POINT) {
        if (text.substr(position) == "*") return level < ADDRESS_NODE ? 0 : -1;
        std::uint16_t number = 0;
        if (!readNumber(text, position, number)) return -1;
        // A view has no closing zero to read, so the end of the text is turned into one here.
        const char next = position < text.size() ? text[position] : '\0';
        if (next == ':') {
            if (zoneHere || netHere) return -1;
            address.zone = number;
            level = ADDRESS_ZONE;
            zoneHere = true;
        } else if (next == '/') {
            // A net needs a zone, from this text or from before. Net 0 and a second slash are
            // refused.
            if (number == 0 || netHere || level < ADDRESS_ZONE) return -1;
            address.net = number;
            level = ADDRESS_NET;
            netHere = true;
        } else if (next == '\0' && level == ADDRESS_NODE) {
            address.point = number;
            level = ADDRESS_POINT;
        } else if ((next == '.' || next == '\0') && (netHere || (!zoneHere && level >= ADDRESS_NET))) {
            address.node = number;
            level = ADDRESS_NODE;
            if (next == '\0') return 0;
        } else {
            return -1;
        }
        if (next != '\0') ++position;
    }
    return position == text.size() ? 0 : -1;
}

// Must run before the first postHudsonMessage. A file that does not open ends the run here, before
// a message is written.
void openHudsonForPost() {
    for (int f = 0; f < POST_FILES; ++f) {
        postFiles[f] = HudsonFile(openHudsonFile(hudsonBbsFileName(POST_FILE_NAMES[f])));
        if (!postFiles[f]) logEntry("Can't open message base files for output", LOG_ALWAYS, EXIT_FILE_ERROR);
    }
}

int postHudsonMessage(MessageBuffer& message, std::uint16_t board, bool isNetmail) {
    // Board 0 counts as success with nothing written. The upper limit keeps the board inside the
    // counter array that countPost indexes.
    if (board == 0) return 0;
    if (board > HUDSON_BOARDS) return 1;
    HudsonBase base;
    // Locked for one message at a time, so other programs can write between two posts. That is why
    // postUnderLock measures the files and reads the counters anew.
    if (lockHudsonBase(base, HudsonLockUse::Always) != 0) return 1;
    const int result = postUnderLock(base, message, board, isNetmail);
    unlockHudsonBase(base);
    return result;
}

// Called after the last post. The scan lists are not among these files, as each post opens its
// own.
void closeHudsonForPost() {
    for (HudsonFile& file : postFiles) file.close();
}
