/*
 * Appends messages to a Hudson base by byte offsets. postToHudson first reads the counters and
 * file sizes, which give the new message its number, header index and first text block. It then
 * appends the text blocks and one record each to the header, index and to-index files, so that the
 * same position in those three means the same message. MSGINFO.BBS is written back last with its
 * counters raised. Numbers are stored low byte first.
 */
#include "support/hudson_bbs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

constexpr std::size_t HEADER = 187, TO_INDEX = 36, BLOCK = 256, INFO = 406, BLOCK_CHARACTERS = 255;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The records a file holds, 0 when it is missing: a base of many messages is
// posted to without reading it whole each time.
std::size_t recordsIn(const std::string& path, std::size_t recordSize) {
    std::error_code missing;
    const std::uintmax_t size = std::filesystem::file_size(path, missing);
    return missing ? 0 : static_cast<std::size_t>(size / recordSize);
}

void append(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

void putU8(std::string& bytes, std::size_t at, int value) { bytes[at] = static_cast<char>(value & 0xFF); }

void putU16(std::string& bytes, std::size_t at, int value) {
    putU8(bytes, at, value);
    putU8(bytes, at + 1, value >> 8);
}

int getU16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// A length byte and at most width characters.
void putString(std::string& bytes, std::size_t at, const std::string& text, std::size_t width) {
    // Longer text is cut to the width. The field takes width + 1 bytes with its length byte: the
    // time at 27 with 5 characters ends at 32, and the date starts at 33.
    const std::size_t length = std::min(text.size(), width);
    putU8(bytes, at, static_cast<int>(length));
    bytes.replace(at + 1, length, text.substr(0, length));
}

std::string headerRecord(const BbsMessage& message, int number, int startBlock, int blocks) {
    std::string header(HEADER, '\0');
    putU16(header, 0, number);
    putU16(header, 8, startBlock);
    putU16(header, 10, blocks);
    putU16(header, 12, message.destination.net);
    putU16(header, 14, message.destination.node);
    putU16(header, 16, message.origin.net);
    putU16(header, 18, message.origin.node);
    putU8(header, 20, message.destination.zone);
    putU8(header, 21, message.origin.zone);
    putU8(header, 24, message.msgAttr);
    putU8(header, 25, message.netAttr);
    putU8(header, 26, message.board);
    putString(header, 27, message.time, 5);
    putString(header, 33, message.date, 8);
    putString(header, 42, message.to, 35);
    putString(header, 78, message.from, 35);
    putString(header, 114, message.subject, 72);
    return header;
}

// The text in blocks of 255 characters, the last one as long as it takes.
std::string textBlocks(const std::string& text, int& blocks) {
    std::string bytes;
    blocks = 0;
    // 600 characters make blocks of 255, 255 and 90, so blocks ends as 3; an empty text makes
    // none.
    for (std::size_t at = 0; at < text.size(); at += BLOCK_CHARACTERS, ++blocks) {
        std::string block(BLOCK, '\0');
        putString(block, 0, text.substr(at, BLOCK_CHARACTERS), BLOCK_CHARACTERS);
        bytes += block;
    }
    return bytes;
}

}  // namespace

int postToHudson(const std::string& directory, const BbsMessage& message) {
    std::string info = readAll(directory + "MSGINFO.BBS");
    // A missing or short file is filled up with zeros, so in a new base the first message gets
    // number 1.
    info.resize(INFO, '\0');
    const int number = getU16(info, 2) + 1;
    // Both counts are taken before anything is appended: a file of n records gives the next one
    // index n, counted from 0.
    const int headerIndex = static_cast<int>(recordsIn(directory + "MSGHDR.BBS", HEADER));
    const int startBlock = static_cast<int>(recordsIn(directory + "MSGTXT.BBS", BLOCK));
    int blocks = 0;
    const std::string text = textBlocks(message.text, blocks);

    append(directory + "MSGTXT.BBS", text);
    append(directory + "MSGHDR.BBS", headerRecord(message, number, startBlock, blocks));
    std::string index(3, '\0');
    putU16(index, 0, number);
    putU8(index, 2, message.board);
    append(directory + "MSGIDX.BBS", index);
    std::string toIndex(TO_INDEX, '\0');
    putString(toIndex, 0, message.to, 35);
    append(directory + "MSGTOIDX.BBS", toIndex);

    putU16(info, 2, number);
    // The first number is set only while it is still 0, so later messages leave it alone.
    if (getU16(info, 0) == 0) putU16(info, 0, number);
    putU16(info, 4, getU16(info, 4) + 1);
    // The boards' counters start at byte 6, two bytes each: board 1 is at 6 and board 200 at 404,
    // the last pair in the 406 bytes. The board must therefore lie in 1 to 200.
    putU16(info, 6 + 2 * (message.board - 1), getU16(info, 6 + 2 * (message.board - 1)) + 1);
    std::ofstream(directory + "MSGINFO.BBS", std::ios::binary | std::ios::trunc) << info;
    return headerIndex;
}

void listHudsonMessage(const std::string& listPath, int headerIndex) {
    std::string entry(2, '\0');
    putU16(entry, 0, headerIndex);
    append(listPath, entry);
}
