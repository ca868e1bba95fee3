/*
 * Walks a packet from front to back through a shrinking view, copying out the header and then each
 * message. The walk ends at two zero bytes where a message would start, or at the first thing that
 * does not fit, which goes into error. Messages read before the fault stay in the result.
 */
#include "support/packet_checker.h"

#include <cstring>

namespace {

// Cuts one zero-terminated text off the front and drops its zero too; without a zero both
// arguments stay unchanged.
bool takeString(std::string_view& rest, std::string& out) {
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) return false;
    out = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return true;
}

}  // namespace

CheckedPacket checkPacket(std::string_view bytes) {
    CheckedPacket packet;
    if (bytes.size() < sizeof(PacketHeader)) {
        packet.error = "shorter than a packet header";
        return packet;
    }
    std::memcpy(&packet.header, bytes.data(), sizeof(PacketHeader));
    std::string_view rest = bytes.substr(sizeof(PacketHeader));
    while (rest.size() >= 2) {
        if (rest[0] == 0 && rest[1] == 0) {
            packet.terminated = rest.size() == 2;
            if (!packet.terminated) packet.error = "bytes after the terminator";
            return packet;
        }
        CheckedPacketMessage message;
        // Too few bytes for a message header, and no zero pair either, is reported as a missing
        // terminator.
        if (rest.size() < sizeof(PackedMessageHeader)) break;
        std::memcpy(&message.head, rest.data(), sizeof(PackedMessageHeader));
        if (message.head.messageType != PACKED_MESSAGE_TYPE) {
            packet.error = "no message type 2 at offset " + std::to_string(bytes.size() - rest.size());
            return packet;
        }
        rest.remove_prefix(sizeof(PackedMessageHeader));
        if (!takeString(rest, message.date) || !takeString(rest, message.to) || !takeString(rest, message.from) ||
            !takeString(rest, message.subject) || !takeString(rest, message.text)) {
            packet.error = "a text of message " + std::to_string(packet.messages.size() + 1) + " has no end";
            return packet;
        }
        packet.messages.push_back(message);
    }
    packet.error = "no terminator";
    return packet;
}
