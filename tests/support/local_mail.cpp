/*
 * Builds a Hudson base in memory, one byte string per file, and puts it on disk only when write is
 * called. Each post appends one header, one index and one to-index record, so the same position in
 * those three strings belongs to the same message. JAM echomail skips this: it is filled into the
 * caller's buffer and handed to jamWriteMessage.
 */
#include "support/local_mail.h"

#include <cstring>

#include "msgbase/jam_base.h"
#include "shared/text_field.h"

namespace {

template <class Record>
std::string bytesOf(const Record& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

}  // namespace

void BbsHudsonBase::post(const BbsMessage& message) {
    HudsonMsgHeader header{};
    header.msgNum = static_cast<std::int16_t>(++info_.highMsg);
    if (info_.lowMsg == 0) info_.lowMsg = info_.highMsg;
    // Taken before this message's blocks are appended: after a first message of 300 characters,
    // which fills two blocks, the next one starts at block 2.
    header.startBlock = static_cast<std::uint16_t>(text_.size() / sizeof(HudsonTextBlock));
    header.msgAttr = message.msgAttr;
    header.netAttr = message.netAttr;
    header.board = message.board;
    if (message.msgAttr & HMSG_NETMAIL) {
        header.origZone = static_cast<std::uint8_t>(message.origin.zone);
        header.origNet = message.origin.net;
        header.origNode = message.origin.node;
        header.destZone = static_cast<std::uint8_t>(message.destination.zone);
        header.destNet = message.destination.net;
        header.destNode = message.destination.node;
    }
    setPascalText(header.postTime, "12:34");
    setPascalText(header.postDate, "05-17-24");
    setPascalText(header.whoTo, message.to);
    setPascalText(header.whoFrom, "Local User");
    setPascalText(header.subject, message.subject);
    // One length byte counts at most 255 characters, so 300 become blocks of 255 and 45. An empty
    // text adds no block and leaves numBlocks at 0.
    for (std::size_t at = 0; at < message.text.size(); at += 255) {
        HudsonTextBlock block{};
        const std::string piece = message.text.substr(at, 255);
        block.text[0] = static_cast<char>(piece.size());
        std::memcpy(block.text + 1, piece.data(), piece.size());
        text_ += bytesOf(block);
        ++header.numBlocks;
    }
    // Must be computed before the header is appended, so that it is the zero-based position of
    // this header.
    const auto headerIndex = static_cast<std::uint16_t>(headers_.size() / sizeof header);
    headers_ += bytesOf(header);
    indexes_ += bytesOf(HudsonMsgIndex{header.msgNum, message.board});
    HudsonMsgToIndex toIndex{};
    setPascalText(toIndex.whoTo, message.to);
    toIndexes_ += bytesOf(toIndex);
    if (!(message.msgAttr & HMSG_DELETED)) {
        ++info_.totalActive;
        // Boards count from 1 and the array from 0, so board must not be 0.
        ++info_.activeMsgs[message.board - 1];
    }
    // The whole attribute must match: a message with one more bit set, such as HMSG_DELETED, is
    // stored but not listed.
    if (message.msgAttr == LOCAL_ECHOMAIL) echomailList_ += bytesOf(headerIndex);
    if (message.msgAttr == LOCAL_NETMAIL) netmailList_ += bytesOf(headerIndex);
}

void BbsHudsonBase::listStaleEntry(std::uint16_t headerIndex) { echomailList_ += bytesOf(headerIndex); }

void BbsHudsonBase::write(const TempDir& dir, const std::string& subdirectory) const {
    dir.write(subdirectory + "MSGHDR.BBS", headers_);
    dir.write(subdirectory + "MSGIDX.BBS", indexes_);
    dir.write(subdirectory + "MSGTOIDX.BBS", toIndexes_);
    dir.write(subdirectory + "MSGTXT.BBS", text_);
    dir.write(subdirectory + "MSGINFO.BBS", bytesOf(info_));
    dir.write(subdirectory + "ECHOMAIL.BBS", echomailList_);
    dir.write(subdirectory + "NETMAIL.BBS", netmailList_);
}

bool writeJamEchomail(const std::string& basePath, const std::string& subject, const std::string& text, bool local,
                      MessageBuffer& message) {
    message.clear();
    setFieldText(message.from, "Local User");
    setFieldText(message.to, "All");
    setFieldText(message.subject, subject);
    message.year = 2024;
    message.month = 5;
    message.day = 17;
    message.hour = 12;
    message.text.assign(text);
    return jamWriteMessage(basePath, message, local);
}
