/*
 * Loads a JAM base's files whole and follows each index record to its header in .jhr, where
 * numbers, CRCs, subfields and the text range are checked. On the way checkJamBase adds up live
 * messages and the bytes that headers and texts take, and compares these sums with the base header
 * and the file sizes at the end. jamLiveSubjects makes the same walk but collects subjects and
 * reports nothing. The byte decoders check no range, so every offset is tested before it is read.
 */
#include "support/jam_checker.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

constexpr std::size_t BASE_HEADER = 1024;
constexpr std::size_t MESSAGE_HEADER = 76;
// In both fields of an index record it marks an unused position; in a header's CRC fields it means
// that the message has no such subfield.
constexpr std::uint32_t NONE = 0xFFFFFFFF;
constexpr std::uint32_t DELETED = 0x80000000;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each byte passes through unsigned char first, as a signed char of 0x80 or more would spread its
// sign over the higher bytes.
std::uint32_t u32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::uint16_t u16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                                  << 8);
}

bool hasSignature(const std::string& bytes, std::size_t at) {
    // The length 4 is given because the signature ends in a zero byte, at which a plain conversion
    // of the literal would stop.
    return bytes.compare(at, 4, std::string("JAM\0", 4)) == 0;
}

struct Subfields {
    bool whole = true;
    std::string receiver, subject;
    bool hasMsgId = false, hasReply = false;
    std::string msgId, reply;
};

// Walks subfields of an 8-byte head, id and data length, followed by the data. The caller has made
// sure that the whole range lies in jhr. When the walk breaks off, whole is false and what was
// read so far is still returned.
Subfields readSubfields(const std::string& jhr, std::size_t at, std::size_t length) {
    Subfields result;
    std::size_t position = 0;
    while (position < length) {
        // Too few bytes for another head: with a length of 20, a subfield with 5 bytes of data
        // takes 13 and leaves 7.
        if (length - position < 8) {
            result.whole = false;
            break;
        }
        std::uint32_t id = u32(jhr, at + position);
        std::uint32_t dataLength = u32(jhr, at + position + 4);
        // The test above ensures that the subtraction stays at zero or more. Without this check a
        // wrong length would take the walk past the message's own subfields.
        if (dataLength > length - position - 8) {
            result.whole = false;
            break;
        }
        std::string data = jhr.substr(at + position + 8, dataLength);
        if (id == 3) result.receiver = data;
        if (id == 6) result.subject = data;
        // The first MSGID and REPLY count, whereas a repeated receiver or subject replaces the
        // earlier one.
        if (id == 4 && !result.hasMsgId) result.hasMsgId = true, result.msgId = data;
        if (id == 5 && !result.hasReply) result.hasReply = true, result.reply = data;
        position += 8 + dataLength;
    }
    return result;
}

std::string hex(std::uint32_t value) {
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

}  // namespace

// Lowers only A to Z, whatever the locale. An empty text gives the start value 0xFFFFFFFF, which
// is the same as NONE.
std::uint32_t jamReferenceCrc(const std::string& text) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
    }
    return crc;
}

std::vector<std::string> checkJamBase(const std::string& basePath, JamCheckOptions options) {
    std::vector<std::string> problems;
    std::string jhr = readAll(basePath + ".jhr");
    std::string jdt = readAll(basePath + ".jdt");
    std::string jdx = readAll(basePath + ".jdx");
    // Returns at once, since the base header fields read below would lie outside the file.
    if (jhr.size() < BASE_HEADER) return {".jhr holds no base header"};
    if (!hasSignature(jhr, 0)) problems.push_back("base header signature");
    if (jdx.size() % 8 != 0)
        problems.push_back(".jdx length " + std::to_string(jdx.size()) + " is not a multiple of 8");
    std::uint32_t baseMsgNum = u32(jhr, 20);
    std::uint32_t activeMsgs = u32(jhr, 12);

    std::uint32_t live = 0;
    std::size_t headerEnd = BASE_HEADER, textEnd = 0, headerBytes = BASE_HEADER, textBytes = 0;
    for (std::size_t p = 0; p < jdx.size() / 8; ++p) {
        std::string where = "index record " + std::to_string(p) + ": ";
        std::uint32_t userCrc = u32(jdx, p * 8);
        std::uint32_t offset = u32(jdx, p * 8 + 4);
        // An unused position is skipped but still takes up a number: with BaseMsgNum 1, the record
        // at p = 2 must be message 3 even if p = 1 is unused.
        if (userCrc == NONE && offset == NONE) continue;
        // Widened before adding, so that an offset near the 32-bit limit does not wrap round to a
        // small one. A record skipped here enters none of the totals, so ActiveMsgs may be
        // reported as well.
        if (offset < BASE_HEADER || std::size_t{offset} + MESSAGE_HEADER > jhr.size()) {
            problems.push_back(where + "header offset " + std::to_string(offset) + " outside .jhr");
            continue;
        }
        if (!hasSignature(jhr, offset)) problems.push_back(where + "no header signature");
        if (u16(jhr, offset + 4) != 1) problems.push_back(where + "revision");
        std::uint32_t subfieldLen = u32(jhr, offset + 8);
        std::uint32_t msgIdCrc = u32(jhr, offset + 16), replyCrc = u32(jhr, offset + 20);
        std::uint32_t number = u32(jhr, offset + 48), attribute = u32(jhr, offset + 52);
        std::uint32_t txtOffset = u32(jhr, offset + 60), txtLen = u32(jhr, offset + 64);
        if (std::size_t{offset} + MESSAGE_HEADER + subfieldLen > jhr.size()) {
            problems.push_back(where + "subfields run past .jhr");
            continue;
        }
        if (number != baseMsgNum + p)
            problems.push_back(where + "MessageNumber " + std::to_string(number) + ", expected " +
                               std::to_string(baseMsgNum + p));
        Subfields subfields = readSubfields(jhr, offset + MESSAGE_HEADER, subfieldLen);
        if (!subfields.whole) problems.push_back(where + "subfields do not fill SubfieldLen");
        if (userCrc != jamReferenceCrc(subfields.receiver))
            problems.push_back(where + "UserCRC " + hex(userCrc) + ", receiver's is " +
                               hex(jamReferenceCrc(subfields.receiver)));
        std::uint32_t expectedMsgId = subfields.hasMsgId ? jamReferenceCrc(subfields.msgId) : NONE;
        std::uint32_t expectedReply = subfields.hasReply ? jamReferenceCrc(subfields.reply) : NONE;
        if (msgIdCrc != expectedMsgId)
            problems.push_back(where + "MsgIdCRC " + hex(msgIdCrc) + ", expected " + hex(expectedMsgId));
        if (replyCrc != expectedReply)
            problems.push_back(where + "ReplyCRC " + hex(replyCrc) + ", expected " + hex(expectedReply));
        if (std::size_t{txtOffset} + txtLen > jdt.size()) problems.push_back(where + "text runs past .jdt");
        // A deleted message is not live, but its header and text still count in the byte totals
        // below.
        if (!(attribute & DELETED)) ++live;
        headerEnd = std::max(headerEnd, std::size_t{offset} + MESSAGE_HEADER + subfieldLen);
        textEnd = std::max(textEnd, std::size_t{txtOffset} + txtLen);
        headerBytes += MESSAGE_HEADER + subfieldLen;
        textBytes += txtLen;
    }
    if (activeMsgs != live)
        problems.push_back("ActiveMsgs " + std::to_string(activeMsgs) + ", live messages " + std::to_string(live));
    // The end and the sum must both equal the file size. A gap between messages makes the sum too
    // small, bytes after the last message leave the end short, and space used twice makes the sum
    // too large. One message with 50 bytes of subfields needs a .jhr of 1024 + 76 + 50 = 1150
    // bytes.
    if (options.tight) {
        if (headerEnd != jhr.size() || headerBytes != jhr.size())
            problems.push_back(".jhr holds " + std::to_string(jhr.size()) + " bytes, the headers " +
                               std::to_string(headerBytes));
        if (textEnd != jdt.size() || textBytes != jdt.size())
            problems.push_back(".jdt holds " + std::to_string(jdt.size()) + " bytes, the texts " +
                               std::to_string(textBytes));
    }
    return problems;
}

std::vector<std::string> jamLiveSubjects(const std::string& basePath) {
    const std::string jhr = readAll(basePath + ".jhr");
    const std::string jdx = readAll(basePath + ".jdx");
    std::vector<std::string> subjects;
    for (std::size_t p = 0; p < jdx.size() / 8; ++p) {
        const std::uint32_t offset = u32(jdx, p * 8 + 4);
        // Has to come before the header reads below. An unused record drops out here too, as its
        // offset of 0xFFFFFFFF lies past the end of a .jhr under 4 GB.
        if (offset < BASE_HEADER || std::size_t{offset} + MESSAGE_HEADER > jhr.size()) continue;
        const std::uint32_t subfieldLen = u32(jhr, offset + 8);
        if ((u32(jhr, offset + 52) & DELETED) || std::size_t{offset} + MESSAGE_HEADER + subfieldLen > jhr.size())
            continue;
        subjects.push_back(readSubfields(jhr, offset + MESSAGE_HEADER, subfieldLen).subject);
    }
    return subjects;
}
