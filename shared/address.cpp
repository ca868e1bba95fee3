/*
 * Turns node addresses into text and back, looks them up in the configured AKA table, and rewrites
 * points and netmail zones by what it finds there. The reading helpers share one position that
 * each moves forward, so they must run in the order the parts stand in the text. Lookups get their
 * entries from akaEntry, which bounds the index, and scan upwards from 0, so the lowest matching
 * index wins. Zone 0 marks an undefined entry, which the scans other than findAka's pass over.
 */
#include "shared/address.h"

#include <cstdio>

#include "shared/config.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t skipBlanks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    return pos;
}

// One number of at most 65535 at pos, which moves past it.
std::optional<std::uint16_t> readNumber(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    std::uint32_t value = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        value = value * 10 + static_cast<std::uint32_t>(text[pos] - '0');
        // Tested after each digit, so value never exceeds 655359 and cannot overflow however many
        // digits follow. For "65536" it stops with pos still on the last digit.
        if (value > 0xFFFF) return std::nullopt;
        ++pos;
    }
    if (pos == start) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// A number followed by the separator, with pos moved past both.
std::optional<std::uint16_t> readNumberBefore(std::string_view text, std::size_t& pos, char separator) {
    std::optional<std::uint16_t> value = readNumber(text, pos);
    if (!value || pos >= text.size() || text[pos] != separator) return std::nullopt;
    ++pos;
    return value;
}

// Without a line end the search gives npos, and substr then takes the whole text.
std::string_view firstLine(std::string_view text) { return text.substr(0, text.find_first_of("\r\n")); }

// An INTL address settles the zone of a message address with its net/node.
bool givesZoneOf(const NodeAddress& intl, const NodeAddress& address) {
    return intl.zone != 0 && intl.net == address.net && intl.node == address.node;
}

// How much of two addresses selectAka compares.
enum class Match { ZoneNetNode, ZoneNet, Zone };

bool matches(const NodeAddress& a, const NodeAddress& b, Match match) {
    switch (match) {
    case Match::ZoneNetNode: return a.zone == b.zone && a.net == b.net && a.node == b.node;
    case Match::ZoneNet: return a.zone == b.zone && a.net == b.net;
    case Match::Zone: return a.zone == b.zone;
    }
    return false;
}

}  // namespace

std::string formatNodeAddress(const NodeAddress& address) {
    std::string text = formatNodeAddressFull(address);
    // The full form always ends in a point, so the last dot is the one to cut: "2:280/5.0" becomes
    // "2:280/5".
    if (address.point == 0) text.erase(text.rfind('.'));
    return text;
}

std::string formatNodeAddressFull(const NodeAddress& address) {
    // The longest text, "65535:65535/65535.65535", has 23 characters and fills the buffer exactly
    // with its closing null.
    char text[24];
    if (address.zone != 0)
        std::snprintf(text, sizeof text, "%u:%u/%u.%u", address.zone, address.net, address.node, address.point);
    else
        std::snprintf(text, sizeof text, "%u/%u.%u", address.net, address.node, address.point);
    return text;
}

std::size_t readNodeAddress(std::string_view text, NodeAddress& address) {
    std::size_t pos = skipBlanks(text, 0);
    const std::optional<std::uint16_t> zone = readNumberBefore(text, pos, ':');
    if (!zone) return 0;
    const std::optional<std::uint16_t> net = readNumberBefore(text, pos, '/');
    if (!net) return 0;
    const std::optional<std::uint16_t> node = readNumber(text, pos);
    if (!node) return 0;
    // Gathered aside because a point above 65535 can still refuse the address; the caller's copy
    // is written once nothing more can fail.
    NodeAddress result{*zone, *net, *node, 0};
    // The digit is checked before the dot is consumed, so "1:2/3.x" returns 5, with the dot left
    // for the caller.
    if (pos + 1 < text.size() && text[pos] == '.' && isDigit(text[pos + 1])) {
        ++pos;
        const std::optional<std::uint16_t> point = readNumber(text, pos);
        if (!point) return 0;
        result.point = *point;
    }
    address = result;
    return pos;
}

std::optional<NodeAddress> parseNodeAddressText(std::string_view text) {
    NodeAddress address;
    const std::size_t length = readNodeAddress(text, address);
    // Length 0 needs its own test: an empty or blank text would pass the second one, as skipping
    // blanks from 0 reaches its end.
    if (length == 0 || skipBlanks(text, length) != text.size()) return std::nullopt;
    return address;
}

AkaEntry akaEntry(int index) {
    if (index < 0 || index >= MAX_AKAS) return AkaEntry{};
    return config.akas[index];
}

bool isAkaDefined(int index) { return akaEntry(index).address.zone != 0; }

int findAka(const NodeAddress& address) {
    for (int i = 0; i < MAX_AKAS; ++i)
        if (akaEntry(i).address == address) return i;
    return -1;
}

int findAkaIgnoringZone(const NodeAddress& address) {
    for (int i = 0; i < MAX_AKAS; ++i) {
        const NodeAddress aka = akaEntry(i).address;
        if (aka.zone != 0 && aka.net == address.net && aka.node == address.node && aka.point == address.point)
            return i;
    }
    return -1;
}

bool isPointOfOwnAka(const NodeAddress& address) {
    if (address.point == 0) return false;
    for (int i = 0; i < MAX_AKAS; ++i) {
        const NodeAddress aka = akaEntry(i).address;
        if (aka.zone != 0 && aka.point == 0 && matches(aka, address, Match::ZoneNetNode)) return true;
    }
    return false;
}

int selectAka(const NodeAddress& address, int preferredAkaPlusOne) {
    // A preference beyond the table falls through to the automatic choice, since akaEntry gives an
    // undefined entry for it.
    if (preferredAkaPlusOne >= 1 && isAkaDefined(preferredAkaPlusOne - 1)) return preferredAkaPlusOne - 1;
    // The match level is the outer loop, so the whole table is tried at one level before a looser
    // one. For 2:280/5, an AKA 2:280/1 at index 3 beats 2:500/1 at index 0.
    for (Match match : {Match::ZoneNetNode, Match::ZoneNet, Match::Zone}) {
        for (int i = 0; i < MAX_AKAS; ++i) {
            const NodeAddress aka = akaEntry(i).address;
            if (aka.zone != 0 && matches(aka, address, match)) return i;
        }
    }
    // Also reached when AKA 0 is undefined, so the result is a valid index but not necessarily a
    // defined AKA.
    return 0;
}

int pointToFakenet(NodeAddress& address) {
    if (address.point == 0) return -1;
    for (int i = 0; i < MAX_AKAS; ++i) {
        const AkaEntry aka = akaEntry(i);
        if (aka.address.zone != 0 && aka.fakenet != 0 && aka.address.net == address.net &&
            aka.address.node == address.node) {
            // With AKA 2:280/5 and fakenet 30123, 2:280/5.7 becomes 2:30123/7. The new value is
            // complete before it is assigned, so the old point can be read here.
            address = NodeAddress{aka.address.zone, aka.fakenet, address.point, 0};
            return i;
        }
    }
    return -1;
}

int fakenetToPoint(NodeAddress& address) {
    if (address.point != 0) return -1;
    for (int i = 0; i < MAX_AKAS; ++i) {
        const AkaEntry aka = akaEntry(i);
        // A fakenet of 0 means "none"; matching it would turn every
        // address of net 0 into one of our own points.
        if (aka.address.zone != 0 && aka.fakenet != 0 && aka.fakenet == address.net) {
            // 2:30123/7 becomes 2:280/5.7 again. Node 0 of the fakenet gives the AKA's own
            // address, with point 0.
            address = NodeAddress{aka.address.zone, aka.address.net, aka.address.node, address.node};
            return i;
        }
    }
    return -1;
}

void setNetmailZones(NodeAddress& origin, NodeAddress& destination, std::string_view msgIdText,
                     std::string_view intlText) {
    // The sources run from weakest to strongest, each overriding the one before, so this default
    // must come first and INTL last.
    origin.zone = destination.zone = akaEntry(0).address.zone;
    NodeAddress found;
    // An MSGID of zone 0 says nothing about the zone.
    if (readNodeAddress(firstLine(msgIdText), found) != 0 && found.zone != 0)
        origin.zone = destination.zone = found.zone;
    const std::string_view intl = firstLine(intlText);
    if (readNodeAddress(intl, found) != 0 && givesZoneOf(found, destination)) destination.zone = found.zone;
    // Leading blanks are skipped so that the blank found is the one after the first address: 7 in
    // "2:280/5 1:10/20". The second address is tried even when the first was unreadable or did not
    // match.
    const std::size_t blank = intl.find(' ', skipBlanks(intl, 0));
    if (blank != std::string_view::npos && readNodeAddress(intl.substr(blank + 1), found) != 0 &&
        givesZoneOf(found, origin))
        origin.zone = found.zone;
}

std::string intlKludge(const NodeAddress& destination, const NodeAddress& origin) {
    // Five-digit numbers throughout make a line of 42 characters plus the null, which fits. Points
    // are not written.
    char line[48];
    std::snprintf(line, sizeof line, "\x01INTL %u:%u/%u %u:%u/%u\r", destination.zone, destination.net,
                  destination.node, origin.zone, origin.net, origin.node);
    return line;
}
