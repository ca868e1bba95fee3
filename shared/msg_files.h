// The stored-message files of a message directory (N.MSG, the FTS-0001
// stored form shared with the mailer and the mail readers): their header,
// names and numbers, the readers' LASTREAD file and the choice of a free
// number for a new file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "shared/message_buffer.h"

#pragma pack(push, 1)
// The first 190 bytes of every N.MSG file; the text follows, NUL-terminated.
// Zones and points travel in the INTL, FMPT and TOPT lines of the text.
struct StoredMessageHeader {
    char fromName[36];
    char toName[36];
    char subject[72];
    char dateText[20];  // "DD Mon YY  HH:MM:SS"
    std::uint16_t timesRead;
    std::uint16_t destinationNode;
    std::uint16_t originNode;
    std::uint16_t cost;
    std::uint16_t originNet;
    std::uint16_t destinationNet;
    std::uint16_t dateWritten;  // DOS date: day 0-4, month 5-8, year - 1980 9-15
    std::uint16_t timeWritten;  // DOS time: seconds / 2 0-4, minutes 5-10, hours 11-15
    std::uint32_t dateArrived;
    std::uint16_t replyTo;
    std::uint16_t attribute;  // MSG_ bits
    std::uint16_t nextReply;
};
#pragma pack(pop)

constexpr std::size_t STORED_HEADER_SIZE = 190;
static_assert(sizeof(StoredMessageHeader) == STORED_HEADER_SIZE);
static_assert(offsetof(StoredMessageHeader, fromName) == 0);
static_assert(offsetof(StoredMessageHeader, toName) == 36);
static_assert(offsetof(StoredMessageHeader, subject) == 72);
static_assert(offsetof(StoredMessageHeader, dateText) == 144);
static_assert(offsetof(StoredMessageHeader, timesRead) == 164);
static_assert(offsetof(StoredMessageHeader, destinationNode) == 166);
static_assert(offsetof(StoredMessageHeader, originNode) == 168);
static_assert(offsetof(StoredMessageHeader, cost) == 170);
static_assert(offsetof(StoredMessageHeader, originNet) == 172);
static_assert(offsetof(StoredMessageHeader, destinationNet) == 174);
static_assert(offsetof(StoredMessageHeader, dateWritten) == 176);
static_assert(offsetof(StoredMessageHeader, timeWritten) == 178);
static_assert(offsetof(StoredMessageHeader, dateArrived) == 180);
static_assert(offsetof(StoredMessageHeader, replyTo) == 184);
static_assert(offsetof(StoredMessageHeader, attribute) == 186);
static_assert(offsetof(StoredMessageHeader, nextReply) == 188);

// The mail readers' LASTREAD file of a message directory (an array of u16
// last-read numbers; only the first is read). Missing or short: 0.
constexpr const char* MSG_DIR_LASTREAD_NAME = "LASTREAD";
std::uint16_t readMsgDirLastRead(const std::string& directory);

// The host directory of a stored directory path, ending in '/'; empty when
// the path is not set.
std::string msgDirectory(std::string_view storedPath);
// directory + "N.MSG".
std::string msgFilePath(const std::string& directory, std::uint32_t number);
// The number of a name that is a non-zero decimal number (unsigned 32 bits)
// followed by '.', else 0.
std::uint32_t msgFileNumber(std::string_view name);
// The highest number among the leading digits of the directory's names that
// match pattern ("*.MSG", "*.ZVL"), directories and hidden, system and
// read-only files included.
std::uint32_t highestMsgNumber(const std::string& directory, std::string_view pattern);

// directory + "N.MSG" of an existing file, its name matched without regard
// to case.
std::string existingMsgPath(const std::string& directory, std::uint32_t number);

// The leading decimal digits of a name as a number; false when there are
// none or they do not fit 32 bits.
bool leadingMsgNumber(std::string_view name, std::uint32_t& number);

// The stored header of message with the given subject and attribute: names,
// date text and DOS date and time from its date fields, net and node of
// both addresses.
StoredMessageHeader makeStoredHeader(const MessageBuffer& message, std::string_view subject,
                                     std::uint16_t attribute);

enum class MsgAttempt { Done, Taken, Failed };
// Tries the numbers of a new message file: start + 1, ten more by steps of
// one, then nine more by steps of ten. Returns the number that was done, or 0
// when all were taken or an attempt failed outright; `last` is the last
// number tried.
template <class TryNumber>
std::uint32_t tryMsgNumbers(std::uint32_t start, TryNumber tryNumber, std::uint32_t& last) {
    constexpr int ATTEMPTS = 20;
    std::uint64_t number = std::uint64_t{start} + 1;
    last = start;
    for (int attempt = 0; attempt < ATTEMPTS && number <= std::numeric_limits<std::uint32_t>::max(); ++attempt) {
        last = static_cast<std::uint32_t>(number);
        MsgAttempt result = tryNumber(last);
        if (result == MsgAttempt::Done) return last;
        if (result == MsgAttempt::Failed) return 0;
        number += attempt < 10 ? 1 : 10;
    }
    return 0;
}
