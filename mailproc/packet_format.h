// The FTN mail packet (.PKT): a 58-byte header, packed messages, and a
// two-byte terminator. The header comes in three variants (type 2 of
// FTS-0001, type 2+ of FSC-0039/FSC-0048, type 2.2 of FSC-0045) that share
// their first 34 bytes; the members below are named for type 2+, the layout
// this system writes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint16_t PACKET_VERSION = 2;
constexpr std::uint16_t PACKED_MESSAGE_TYPE = 2;
constexpr std::uint16_t PACKET_CAPABILITY_2PLUS = 0x0001;
constexpr std::size_t PACKET_PASSWORD_SIZE = 8;
constexpr std::size_t PACKET_TERMINATOR_SIZE = 2;

// The product code of this system, and the one written instead when the
// environment variable TWIST is set: FrontDoor's, which receivers read as
// type 2+ even without a capability word.
constexpr std::uint8_t OWN_PRODUCT_CODE = 0xFE;
constexpr std::uint8_t TWIST_PRODUCT_CODE = 0x0C;
constexpr std::uint8_t OWN_REVISION_MAJOR = 1;
constexpr std::uint8_t OWN_REVISION_MINOR = 60;

#pragma pack(push, 1)

struct PacketHeader {
    std::uint16_t originNode;
    std::uint16_t destinationNode;
    std::uint16_t year;              // type 2.2: origin point
    std::uint16_t month;             // 0-11; type 2.2: destination point
    std::uint16_t day;
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    std::uint16_t baud;              // type 2.2: sub-version 2
    std::uint16_t packetVersion;     // PACKET_VERSION
    std::uint16_t originNet;         // 0xFFFF from a point (FSC-0048)
    std::uint16_t destinationNet;
    std::uint8_t productCodeLow;
    std::uint8_t revisionMajor;
    char password[PACKET_PASSWORD_SIZE];  // NUL-padded, not NUL-terminated
    std::uint16_t qOriginZone;       // the zones' old place
    std::uint16_t qDestinationZone;
    std::uint16_t auxNet;            // the origin net of a point; type 2.2: origin domain
    std::uint16_t capabilityCopy;    // the capability word byte-swapped
    std::uint8_t productCodeHigh;
    std::uint8_t revisionMinor;
    std::uint16_t capability;
    std::uint16_t originZone;        // type 2.2: destination domain
    std::uint16_t destinationZone;
    std::uint16_t originPoint;
    std::uint16_t destinationPoint;
    std::uint8_t productData[4];
};

// What comes before the five NUL-terminated texts of a packed message: date,
// addressee, sender, subject and message text.
struct PackedMessageHeader {
    std::uint16_t messageType;  // PACKED_MESSAGE_TYPE
    std::uint16_t originNode;
    std::uint16_t destinationNode;
    std::uint16_t originNet;
    std::uint16_t destinationNet;
    std::uint16_t attribute;
    std::uint16_t cost;
};

#pragma pack(pop)

static_assert(sizeof(PacketHeader) == 58);
static_assert(offsetof(PacketHeader, originNode) == 0);
static_assert(offsetof(PacketHeader, destinationNode) == 2);
static_assert(offsetof(PacketHeader, year) == 4);
static_assert(offsetof(PacketHeader, month) == 6);
static_assert(offsetof(PacketHeader, day) == 8);
static_assert(offsetof(PacketHeader, hour) == 10);
static_assert(offsetof(PacketHeader, minute) == 12);
static_assert(offsetof(PacketHeader, second) == 14);
static_assert(offsetof(PacketHeader, baud) == 16);
static_assert(offsetof(PacketHeader, packetVersion) == 18);
static_assert(offsetof(PacketHeader, originNet) == 20);
static_assert(offsetof(PacketHeader, destinationNet) == 22);
static_assert(offsetof(PacketHeader, productCodeLow) == 24);
static_assert(offsetof(PacketHeader, revisionMajor) == 25);
static_assert(offsetof(PacketHeader, password) == 26);
static_assert(offsetof(PacketHeader, qOriginZone) == 34);
static_assert(offsetof(PacketHeader, qDestinationZone) == 36);
static_assert(offsetof(PacketHeader, auxNet) == 38);
static_assert(offsetof(PacketHeader, capabilityCopy) == 40);
static_assert(offsetof(PacketHeader, productCodeHigh) == 42);
static_assert(offsetof(PacketHeader, revisionMinor) == 43);
static_assert(offsetof(PacketHeader, capability) == 44);
static_assert(offsetof(PacketHeader, originZone) == 46);
static_assert(offsetof(PacketHeader, destinationZone) == 48);
static_assert(offsetof(PacketHeader, originPoint) == 50);
static_assert(offsetof(PacketHeader, destinationPoint) == 52);
static_assert(offsetof(PacketHeader, productData) == 54);

static_assert(sizeof(PackedMessageHeader) == 14);
static_assert(offsetof(PackedMessageHeader, messageType) == 0);
static_assert(offsetof(PackedMessageHeader, originNode) == 2);
static_assert(offsetof(PackedMessageHeader, destinationNode) == 4);
static_assert(offsetof(PackedMessageHeader, originNet) == 6);
static_assert(offsetof(PackedMessageHeader, destinationNet) == 8);
static_assert(offsetof(PackedMessageHeader, attribute) == 10);
static_assert(offsetof(PackedMessageHeader, cost) == 12);
