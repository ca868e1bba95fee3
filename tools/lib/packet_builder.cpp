/*
 * Holds a packet as two strings, a header of fixed size and a growing body, joined only when the
 * bytes are asked for. The constructor fills the header by kind, and later setters overwrite
 * single offsets, so the last call wins. Messages and raw bytes keep their call order.
 */
#include "tools/lib/packet_builder.h"

#include <algorithm>

namespace {

// Low byte first: 280 is 0x0118 and goes out as 0x18, 0x01.
void appendWord(std::string& bytes, std::uint16_t value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8);
}

void appendText(std::string& bytes, const std::string& text) {
    bytes += text;
    bytes += '\0';
}

}  // namespace

std::string packedMessage(const PacketMessage& m) {
    std::string bytes;
    for (std::uint16_t word : {std::uint16_t{2}, m.originNode, m.destinationNode, m.originNet, m.destinationNet,
                               m.attribute, m.cost})
        appendWord(bytes, word);
    for (const std::string* text : {&m.date, &m.to, &m.from, &m.subject, &m.text}) appendText(bytes, *text);
    return bytes;
}

PacketBuilder::PacketBuilder(PacketKind kind, const NodeAddress& origin, const NodeAddress& destination)
    : header_(58, '\0') {
    wordAt(0, origin.node).wordAt(2, destination.node);
    if (kind == PacketKind::Type22) {
        wordAt(4, origin.point).wordAt(6, destination.point).wordAt(16, 2);
        std::copy_n("fidonet", 7, header_.begin() + 38);
        std::copy_n("fidonet", 7, header_.begin() + 46);
    } else {
        // The month counts from 0, so 0 here is January, while the day 7 is stored as it is.
        wordAt(4, 1996).wordAt(6, 0).wordAt(8, 7).wordAt(10, 10);
    }
    wordAt(18, 2).wordAt(20, origin.net).wordAt(22, destination.net);
    byteAt(24, 0xFE).byteAt(25, 1);
    wordAt(34, origin.zone).wordAt(36, destination.zone);
    if (kind == PacketKind::Type2Plus) {
        // One capability word in both byte orders: 40 and 41 get 00 01, 44 and 45 get 01 00.
        wordAt(40, 0x0100).wordAt(44, 0x0001);
        wordAt(46, origin.zone).wordAt(48, destination.zone).wordAt(50, origin.point).wordAt(52, destination.point);
    }
}

PacketBuilder& PacketBuilder::password(std::string_view text) {
    // Clearing first keeps the tail of a longer earlier password out; a text of 8 bytes or more
    // leaves no NUL.
    std::fill_n(header_.begin() + 26, 8, '\0');
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 8), header_.begin() + 26);
    return *this;
}

// In a type 2.2 header offset 42 lies inside the text put at 38, so this call would change a
// letter there.
PacketBuilder& PacketBuilder::product(std::uint8_t low, std::uint8_t high) { return byteAt(24, low).byteAt(42, high); }

PacketBuilder& PacketBuilder::revision(std::uint8_t major, std::uint8_t minor) {
    return byteAt(25, major).byteAt(43, minor);
}

PacketBuilder& PacketBuilder::byteAt(std::size_t offset, std::uint8_t value) {
    // An offset above 57 throws std::out_of_range, so the header never grows.
    header_.at(offset) = static_cast<char>(value);
    return *this;
}

PacketBuilder& PacketBuilder::wordAt(std::size_t offset, std::uint16_t value) {
    return byteAt(offset, static_cast<std::uint8_t>(value & 0xFF)).byteAt(offset + 1, static_cast<std::uint8_t>(value >> 8));
}

PacketBuilder& PacketBuilder::message(const PacketMessage& m) {
    body_ += packedMessage(m);
    return *this;
}

PacketBuilder& PacketBuilder::raw(std::string_view bytes) {
    body_ += bytes;
    return *this;
}
