#include "msgbase/hudson_retoss.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "msgbase/hudson_reader.h"
#include "platform/file.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/packet_commit.h"
#include "shared/screen.h"
#include "shared/services.h"

namespace {

constexpr std::int64_t HEADER_SIZE = sizeof(HudsonMsgHeader);
constexpr std::int64_t INDEX_SIZE = sizeof(HudsonMsgIndex);
constexpr std::size_t INDEX_PIECE = 256;

// The part of a header that tells whether its unit is done: its number, its
// text, the netmail fields and its board identify the message, the deleted
// bit is the commit. The reply links, the times read and the other bits
// change under a BBS and say nothing.
constexpr std::size_t UNIT_BYTES = offsetof(HudsonMsgHeader, board) + 1;
constexpr unsigned char UNIT_MASK[UNIT_BYTES] = {
    0xFF, 0xFF,                                      // MsgNum
    0, 0, 0, 0, 0, 0,                                // PrevReply, NextReply, TimesRead
    0xFF, 0xFF, 0xFF, 0xFF,                          // StartBlock, NumBlocks
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // the netmail fields
    0xFF, 0xFF, 0xFF, 0xFF,
    HMSG_DELETED, 0,                                 // MsgAttr, NetAttr
    0xFF,                                            // Board
};
static_assert(offsetof(HudsonMsgHeader, msgAttr) == 24 && UNIT_BYTES == 27);

bool readHeaderAt(const HudsonWriter& writer, std::uint32_t headerIndex, HudsonMsgHeader& header) {
    return platform::readAt(writer.headerFile.get(), headerIndex * HEADER_SIZE, &header, sizeof header);
}

std::string unitTagOf(std::uint32_t headerIndex, const HudsonMsgHeader& header) {
    const auto* bytes = reinterpret_cast<const char*>(&header);
    return recordUnitTag(hudsonFileName("MSGHDR", 1), headerIndex * HEADER_SIZE, std::string_view(bytes, UNIT_BYTES),
                         std::string_view(reinterpret_cast<const char*>(UNIT_MASK), UNIT_BYTES));
}

// MSGIDX as it is when the walk begins.
bool readIndex(const HudsonWriter& writer, std::vector<HudsonMsgIndex>& entries) {
    const std::int64_t length = platform::fileLength(writer.indexFile.get());
    if (length < 0) return false;
    entries.resize(static_cast<std::size_t>(length / INDEX_SIZE));
    return entries.empty() || platform::readAt(writer.indexFile.get(), 0, entries.data(), entries.size() * INDEX_SIZE);
}

// The message of a live bad-board index entry: its board, or a result of
// readHudsonMessage. A copy that a stopped re-toss deleted after its commit
// gets the index entries it lacks, and is skipped.
int readBadBoardMessage(HudsonWriter& writer, std::uint32_t headerIndex, MessageBuffer& message,
                        RetossedMessage& copy) {
    HudsonMsgHeader header{};
    if (!readHeaderAt(writer, headerIndex, header)) return HUDSON_READ_END;
    if (header.msgAttr & HMSG_DELETED) {
        if (!markIndexDeleted(writer, headerIndex)) logEntry("Can't update the message base files", LOG_ALWAYS, 0);
        return HUDSON_READ_SKIPPED;
    }
    copy.headerIndex = headerIndex;
    copy.number = header.msgNum;
    copy.unitTag = unitTagOf(headerIndex, header);
    return readHudsonMessage(writer, headerIndex, message, HUDSON_READ_RETOSS);
}

// The number of the first live message after headerIndex, which numbers
// ascending in file order make the lowest in use once the messages before
// it are gone: on file, else among those the writer still holds; 0 when
// there is none.
std::uint16_t lowestNumberAfter(const HudsonWriter& writer, std::uint32_t headerIndex) {
    const std::int64_t length = platform::fileLength(writer.indexFile.get());
    const std::int64_t records = length < 0 ? 0 : length / INDEX_SIZE;
    std::vector<HudsonMsgIndex> piece(INDEX_PIECE);
    for (std::int64_t at = std::int64_t{headerIndex} + 1; at < records; at += INDEX_PIECE) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(INDEX_PIECE, records - at));
        if (!platform::readAt(writer.indexFile.get(), at * INDEX_SIZE, piece.data(), count * INDEX_SIZE)) break;
        for (std::size_t i = 0; i < count; ++i)
            if (piece[i].msgNum != -1) return static_cast<std::uint16_t>(piece[i].msgNum);
    }
    return writer.headerBuffer.empty() ? 0 : static_cast<std::uint16_t>(writer.headerBuffer.front().msgNum);
}

void walkBadBoard(HudsonWriter& writer, MessageBuffer& message, RetossRouting& routing) {
    std::vector<HudsonMsgIndex> entries;
    if (!readIndex(writer, entries)) {
        logEntry("Can't read MsgIdx.BBS", LOG_ALWAYS, 0);
        return;
    }
    bool counted = false;
    for (std::uint32_t headerIndex = 0; headerIndex < entries.size(); ++headerIndex) {
        const HudsonMsgIndex& entry = entries[headerIndex];
        if (entry.msgNum == -1 || entry.board != config.badBoard) continue;
        RetossedMessage copy;
        const int read = readBadBoardMessage(writer, headerIndex, message, copy);
        if (read == HUDSON_READ_END) break;
        if (read == HUDSON_READ_SKIPPED) continue;
        screenPrint("(" + std::to_string(static_cast<std::uint16_t>(copy.number)) + ") ");
        const RetossOutcome outcome = routing.route(message, copy);
        counted = counted || outcome != RETOSS_NO_AREA;
        if (outcome == RETOSS_STOP) break;
        if (unlockRequestSeen(writer.base)) {
            screenNewLine();
            logEntry("Message base asked for by another program: the bad board's other messages wait for the next toss",
                     LOG_ALWAYS, 0);
            break;
        }
        yieldTimeSlice(0);
    }
    if (counted)
        screenNewLine();
    else
        screenSetColumn(0);
}

}  // namespace

void retossBadBoard(HudsonWriter& writer, MessageBuffer& message, RetossRouting& routing) {
    if (!writer.open || config.badBoard < 1 || config.badBoard > HUDSON_BOARDS) return;
    if (lockHudsonBase(writer.base) != 0) return;
    walkBadBoard(writer, message, routing);
    unlockHudsonBase(writer.base);
}

void countRetossedMessageGone(HudsonWriter& writer, const RetossedMessage& copy) {
    auto lower = [](std::uint16_t& count) { count = count > 0 ? static_cast<std::uint16_t>(count - 1) : 0; };
    HudsonMsgInfo& info = writer.base.info;
    lower(info.totalActive);
    lower(info.activeMsgs[config.badBoard - 1]);
    if (info.lowMsg == static_cast<std::uint16_t>(copy.number))
        info.lowMsg = lowestNumberAfter(writer, copy.headerIndex);
}

bool deleteRetossedMessage(HudsonWriter& writer, const RetossedMessage& copy) {
    HudsonMsgHeader header{};
    if (!readHeaderAt(writer, copy.headerIndex, header) || header.msgNum != copy.number) {
        logEntry("Can't update the message base files", LOG_ALWAYS, 0);
        return false;
    }
    header.msgAttr |= HMSG_DELETED;
    // One byte: the header is marked or it is not.
    const std::int64_t at = copy.headerIndex * HEADER_SIZE + std::int64_t{offsetof(HudsonMsgHeader, msgAttr)};
    const bool quickToss = (config.msgBaseOptions & MB_QUICK_TOSS) != 0;
    if (!platform::writeAt(writer.headerFile.get(), at, &header.msgAttr, 1) ||
        (!quickToss && !platform::syncFile(writer.headerFile.get()))) {
        logEntry("Can't update the message base files", LOG_ALWAYS, 0);
        return false;
    }
    if (!markIndexDeleted(writer, copy.headerIndex)) logEntry("Can't update the message base files", LOG_ALWAYS, 0);
    return true;
}
