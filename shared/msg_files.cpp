/*
 * Turns the working message into the header of a stored message and works out the names and
 * numbers of message files. leadingMsgNumber is the common parser: msgFileNumber adds a check on
 * what follows the digits, while highestMsgNumber takes the digits alone. Failures come back as 0,
 * so a caller of readMsgDirLastRead cannot tell a missing file from one that holds 0.
 */
#include "shared/msg_files.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/files.h"
#include "shared/text_field.h"

namespace {

constexpr const char* MONTH_NAMES = "JanFebMarAprMayJunJulAugSepOctNovDec";

}  // namespace

bool leadingMsgNumber(std::string_view name, std::uint32_t& number) {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; digits < name.size() && name[digits] >= '0' && name[digits] <= '9'; ++digits) {
        value = value * 10 + static_cast<unsigned>(name[digits] - '0');
        // Checked after each digit, so a long run of digits cannot overflow the 64-bit value.
        // number is left as it was here, but is set to 0 when the name has no leading digits.
        if (value > std::numeric_limits<std::uint32_t>::max()) return false;
    }
    number = static_cast<std::uint32_t>(value);
    return digits > 0;
}

namespace {

std::string formatDateText(const MessageBuffer& message) {
    // A month out of range becomes January, which keeps the index inside the table; month 3 starts
    // at offset 6, "Mar".
    unsigned month = message.month >= 1 && message.month <= 12 ? message.month : 1;
    char text[48];
    // The remainders hold each number to two digits, so the result is 19 characters, as in "05 Mar
    // 24  09:07:30", and with its NUL fills the 20-byte date field.
    std::snprintf(text, sizeof text, "%02u %.3s %02u  %02u:%02u:%02u", message.day % 100u,
                  MONTH_NAMES + 3 * (month - 1), message.year % 100u, message.hour % 100u, message.minute % 100u,
                  message.second % 100u);
    return text;
}

}  // namespace

StoredMessageHeader makeStoredHeader(const MessageBuffer& message, std::string_view subject, std::uint16_t attribute) {
    StoredMessageHeader header{};
    setFieldText(header.fromName, fieldText(message.from));
    setFieldText(header.toName, fieldText(message.to));
    setFieldText(header.subject, subject);
    setFieldText(header.dateText, formatDateText(message));
    header.destinationNode = message.destination.node;
    header.originNode = message.origin.node;
    header.originNet = message.origin.net;
    header.destinationNet = message.destination.net;
    // Years before 1980 count as 1980, the lowest a DOS date can hold. 5 March 2024 packs as 44 <<
    // 9 | 3 << 5 | 5 = 22629.
    unsigned yearsSince1980 = message.year > 1980 ? message.year - 1980u : 0u;
    header.dateWritten = static_cast<std::uint16_t>((yearsSince1980 & 0x7F) << 9 | (message.month & 0x0F) << 5 |
                                                    (message.day & 0x1F));
    // Seconds are halved to fit 5 bits, so an odd second is lost: 09:07:31 packs as 9 << 11 | 7 <<
    // 5 | 15 = 18671 and reads back as 09:07:30.
    header.timeWritten = static_cast<std::uint16_t>((message.hour & 0x1F) << 11 | (message.minute & 0x3F) << 5 |
                                                    ((message.second / 2) & 0x1F));
    header.attribute = attribute;
    return header;
}

std::uint16_t readMsgDirLastRead(const std::string& directory) {
    const std::string path = platform::resolveName(directory, MSG_DIR_LASTREAD_NAME);
    int handle = platform::openFile(path, platform::OPEN_READ | platform::DENY_NONE);
    if (handle < 0) return 0;
    std::uint8_t bytes[2];
    bool read = platform::readAt(handle, 0, bytes, sizeof bytes);
    platform::closeFile(handle);
    return read ? static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8) : 0;
}

std::string msgDirectory(std::string_view storedPath) {
    return storedPath.empty() ? std::string() : makePath("", storedPath, "");
}

std::string msgFilePath(const std::string& directory, std::uint32_t number) {
    return directory + std::to_string(number) + ".MSG";
}

std::string existingMsgPath(const std::string& directory, std::uint32_t number) {
    return platform::resolveName(directory, std::to_string(number) + ".MSG");
}

std::uint32_t msgFileNumber(std::string_view name) {
    std::uint32_t number = 0;
    if (!leadingMsgNumber(name, number)) return 0;
    std::size_t digits = name.find_first_not_of("0123456789");
    // "12.MSG" gives 12; "12A.MSG" and a bare "12" give 0.
    return digits != std::string_view::npos && name[digits] == '.' ? number : 0;
}

std::uint32_t highestMsgNumber(const std::string& directory, std::string_view pattern) {
    std::uint32_t highest = 0;
    const std::uint8_t all = platform::ATTR_HIDDEN | platform::ATTR_SYSTEM | platform::ATTR_DIRECTORY;
    for (const platform::DirEntry& entry : findFiles(directory, pattern, all)) {
        std::uint32_t number = 0;
        if (leadingMsgNumber(entry.name, number)) highest = std::max(highest, number);
    }
    return highest;
}

