/*
 * Moves the point numbers and zones of a netmail between its kludge lines and its two NodeAddress
 * fields. Reading goes through lineAfter, which gives a view into the message text itself, so a
 * value must be used before an edit shifts that text. The conversions therefore parse first, then
 * delete or insert lines in place. resolveNetmailZones sets the zones before it turns fakenet
 * addresses back into points.
 */
#include "shared/message_address.h"

#include <cstdio>
#include <string>

#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/services.h"

namespace {

// The literal is split because F is a hex digit and would otherwise join the \x01 escape.
constexpr std::string_view FMPT = "\x01" "FMPT";
constexpr std::string_view TOPT = "\x01" "TOPT";

// The rest of the line after `tag`, or empty when there is no such line.
std::string_view lineAfter(const char* text, std::string_view tag) {
    const char* line = findLine(text, tag);
    if (!line) return {};
    std::string_view rest(line + tag.size());
    return rest.substr(0, rest.find_first_of("\r\n"));
}

// The number after a FMPT or TOPT tag; nothing when it is missing or above 65535.
bool readPointNumber(std::string_view rest, std::uint16_t& point) {
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    unsigned long value = 0;
    std::size_t digits = 0;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i, ++digits) {
        value = value * 10 + static_cast<unsigned>(rest[i] - '0');
        // Tested after each digit, so value cannot overflow: 70000 passes as 7000 and stops at its
        // last digit. point is then left untouched.
        if (value > 0xFFFF) return false;
    }
    if (digits == 0) return false;
    point = static_cast<std::uint16_t>(value);
    return true;
}

void takePointFromLine(const char* text, std::string_view tag, NodeAddress& address) {
    // The result is ignored on purpose: without a usable number the address keeps the point it
    // had.
    readPointNumber(lineAfter(text, tag), address.point);
}

void deleteLine(MessageBuffer& message, std::string_view tag) {
    if (char* line = findLine(message.text.data(), tag)) deleteFirstLine(line);
}

// One end of a message back from its fakenet form: the number of its point
// line (taken out) is its point, and a point gets the line again in front.
bool fakenetEndToPoint(MessageBuffer& message, PointLine end) {
    NodeAddress& address = end == PointLine::Origin ? message.origin : message.destination;
    const std::string_view tag = end == PointLine::Origin ? FMPT : TOPT;
    takePointFromLine(message.text.c_str(), tag, address);
    deleteLine(message, tag);
    fakenetToPoint(address);
    // Point 0 needs no line and counts as success; otherwise false means the new line did not fit.
    return address.point == 0 || addPointLine(message, end);
}

}  // namespace

NodeAddress parseKludgeAddress(const char* text, std::string_view tag) {
    NodeAddress address;
    readNodeAddress(lineAfter(text, tag), address);
    return address;
}

void convertPointsToFakenet(MessageBuffer& message) {
    takePointFromLine(message.text.c_str(), FMPT, message.origin);
    takePointFromLine(message.text.c_str(), TOPT, message.destination);
    // The line goes only when the conversion succeeded; otherwise it stays and the text still
    // carries the point.
    if (pointToFakenet(message.origin) >= 0) deleteLine(message, FMPT);
    if (pointToFakenet(message.destination) >= 0) deleteLine(message, TOPT);
}

bool addPointLine(MessageBuffer& message, PointLine end) {
    const bool origin = end == PointLine::Origin;
    const NodeAddress& address = origin ? message.origin : message.destination;
    // The longest line, with point 65535, takes 12 characters and a NUL.
    char line[16];
    std::snprintf(line, sizeof line, "\x01%s %u\r", origin ? "FMPT" : "TOPT", address.point);
    if (insertText(message.text.area(), line) != nullptr) return true;
    logEntry(std::string("No room for the ") + (origin ? "FMPT line of a netmail from " : "TOPT line of a netmail to ") +
                 formatNodeAddress(address),
             LOG_ALWAYS, 0);
    return false;
}

bool convertFakenetToPoints(MessageBuffer& message) {
    // Two separate calls, since joining them with && would skip the destination when the origin's
    // line does not fit.
    bool originFits = fakenetEndToPoint(message, PointLine::Origin);
    bool destinationFits = fakenetEndToPoint(message, PointLine::Destination);
    return originFits && destinationFits;
}

bool resolveNetmailZones(MessageBuffer& message) {
    const char* text = message.text.c_str();
    setNetmailZones(message.origin, message.destination, lineAfter(text, "\x01MSGID: "), lineAfter(text, "\x01INTL "));
    return convertFakenetToPoints(message);
}

bool addIntlKludge(MessageBuffer& message) {
    // An INTL line already there is kept as it is, and no second one is added.
    if (findLine(message.text.c_str(), "\x01INTL")) return true;
    return insertText(message.text.area(), intlKludge(message.destination, message.origin)) != nullptr;
}
