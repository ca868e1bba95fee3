// Date texts on any bytes: a packed message's date field, a Hudson header's
// length-prefixed time and date, and the wall-clock time made of what they
// give. The fields a date is read into must come out in range.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "mailproc/packet_reader.h"
#include "shared/kludges.h"
#include "shared/message_buffer.h"

namespace {

void checkInRange(const MessageBuffer& message) {
    const bool inRange = message.year >= 1980 && message.year <= 2099 && message.month >= 1 && message.month <= 12 &&
                         message.day >= 1 && message.day <= 31 && message.hour <= 23 && message.minute <= 59 &&
                         message.second <= 59;
    if (!inRange) std::abort();
}

bool sameDate(const MessageBuffer& a, const MessageBuffer& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

// The reader's quick way with the usual form must read what the general
// scanner reads.
void readPackedDate(std::string_view text) {
    static MessageBuffer& message = *new MessageBuffer(1024);
    static MessageBuffer& scanned = *new MessageBuffer(1024);
    message.clear();
    scanned.clear();
    const int length = readPacketDateText(text, message);
    if (length != scanPacketDateText(text, scanned) || !sameDate(message, scanned)) std::abort();
    if (length >= 0) checkInRange(message);
    makeTime(message.year, message.month, message.day, message.hour, message.minute, message.second);
}

void readHudsonDate(const std::uint8_t* data, std::size_t size) {
    char time[6] = {};
    char date[9] = {};
    std::memcpy(time, data, std::min(size, sizeof time));
    if (size > sizeof time) std::memcpy(date, data + sizeof time, std::min(size - sizeof time, sizeof date));
    std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (parseHudsonDateTime(time, date, year, month, day, hour, minute) == 0)
        makeTime(year, month, day, hour, minute, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (quietScreen(), true);
    (void)ready;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    readPackedDate(text.substr(0, text.find('\0')));
    readHudsonDate(data, size);
    return 0;
}
