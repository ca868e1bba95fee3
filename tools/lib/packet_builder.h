// Mail packets built byte by byte for tests: a 58-byte header of type 2, 2+
// or 2.2 with every field at its offset, packed messages, stray bytes where a
// test wants damage, and the terminator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/address.h"

enum class PacketKind { Type2, Type2Plus, Type22 };

struct PacketMessage {
    std::uint16_t originNode = 5;
    std::uint16_t destinationNode = 1;
    std::uint16_t originNet = 280;
    std::uint16_t destinationNet = 280;
    std::uint16_t attribute = 0;
    std::uint16_t cost = 0;
    std::string date = "07 Jan 96  10:00:00";
    std::string to = "All";
    std::string from = "Joe Sender";
    std::string subject = "Test";
    std::string text = "AREA:TEST\rHello\r";
};

// The bytes of one packed message: marker, head and the five texts, each
// with its NUL.
std::string packedMessage(const PacketMessage& message);

class PacketBuilder {
public:
    // The header of the kind, from origin to destination, dated 7 January
    // 1996 10:00:00 where the kind has a date, product 0xFE, revision 1.0,
    // no password; a type 2+ header carries the capability word 0x0001.
    PacketBuilder(PacketKind kind, const NodeAddress& origin, const NodeAddress& destination);

    // Up to 8 bytes at 26, NUL-padded.
    PacketBuilder& password(std::string_view text);
    // Type 2+: the product code's low byte at 24 and high byte at 42, the
    // major revision at 25 and the minor at 43.
    PacketBuilder& product(std::uint8_t low, std::uint8_t high = 0);
    PacketBuilder& revision(std::uint8_t major, std::uint8_t minor);
    // Any byte or word of the header.
    PacketBuilder& byteAt(std::size_t offset, std::uint8_t value);
    PacketBuilder& wordAt(std::size_t offset, std::uint16_t value);

    PacketBuilder& message(const PacketMessage& message = {});
    PacketBuilder& raw(std::string_view bytes);

    const std::string& header() const { return header_; }
    // Header and body, without the terminator.
    std::string unterminated() const { return header_ + body_; }
    // Header, body and the terminating 16-bit 0.
    std::string bytes() const { return unterminated() + std::string(2, '\0'); }

private:
    std::string header_;
    std::string body_;
};
