// The FTN mail packet as this system reads and writes it: a 58-byte header
// in one of three variants (type 2, type 2+ and type 2.2), then packed
// messages, each a 14-byte head and five NUL-terminated texts, and a 16-bit
// 0 after the last one. All numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t PACKET_HEADER_SIZE = 58;
constexpr std::uint16_t PACKET_VERSION = 2;
constexpr std::uint16_t PACKED_MESSAGE_TYPE = 2;
// Type 2.2 headers carry sub-version 2 where the others carry the baud rate.
constexpr std::uint16_t PACKET_SUBVERSION_22 = 2;
// Capability word bit of type 2+ (the word at 44; its byte-swapped copy at 40).
constexpr std::uint16_t CAPABILITY_2PLUS = 0x0001;
// InboundPacketInfo::typeWord of a type 2.2 header.
constexpr std::uint16_t TYPE_WORD_22 = 0xFFFF;

// Product codes of the FTSC list that this system names.
constexpr std::uint16_t PRODUCT_FRONTDOOR = 0x0C;
constexpr std::uint16_t PRODUCT_DBRIDGE = 0x1A;
constexpr std::uint16_t PRODUCT_TOSSCAN = 0x3F;
constexpr std::uint16_t PRODUCT_XRS = 0x45;
// What our own packets carry in byte 24: the code for programs without one
// of their own, or FrontDoor's when the environment variable TWIST is set.
constexpr std::uint8_t OWN_PRODUCT_CODE = 0xFE;
constexpr std::uint8_t TWIST_PRODUCT_CODE = PRODUCT_FRONTDOOR;

#pragma pack(push, 1)

struct PacketHeader {
    std::uint16_t originNode;       // 0
    std::uint16_t destinationNode;  // 2
    union {
        struct {  // types 2 and 2+
            std::uint16_t year;
            std::uint16_t month;  // 0-11
            std::uint16_t day;
            std::uint16_t hour;
            std::uint16_t minute;
            std::uint16_t second;
            std::uint16_t baud;
        } date;
        struct {  // type 2.2
            std::uint16_t originPoint;
            std::uint16_t destinationPoint;
            std::uint8_t reserved[8];
            std::uint16_t subVersion;  // 2
        } type22;
    } head;                          // 4
    std::uint16_t version;          // 18: 2
    std::uint16_t originNet;        // 20: 0xFFFF for a point in some type 2+ headers
    std::uint16_t destinationNet;   // 22
    std::uint8_t productCode;       // 24: the low byte in type 2+
    std::uint8_t revision;          // 25: the major revision in type 2+
    char password[8];               // 26: NUL-padded, no NUL when 8 long
    std::uint16_t originZone;       // 34: type 2+ keeps a copy here
    std::uint16_t destinationZone;  // 36
    union {
        std::uint8_t fill[16];  // type 2
        struct {
            std::uint16_t auxNet;             // origin net of a point when originNet is 0xFFFF
            std::uint16_t capabilitySwapped;  // the capability word byte-swapped
            std::uint8_t productCodeHigh;
            std::uint8_t revisionMinor;
            std::uint16_t capability;
            std::uint16_t originZone;
            std::uint16_t destinationZone;
            std::uint16_t originPoint;
            std::uint16_t destinationPoint;
        } type2plus;
        struct {
            char originDomain[8];
            char destinationDomain[8];
        } type22;
    } tail;                         // 38
    std::uint8_t productData[4];    // 54
};

// The head of a packed message; date, addressee, sender, subject and text
// follow as NUL-terminated texts.
struct PackedMessageHeader {
    std::uint16_t messageType;  // 2
    std::uint16_t originNode;
    std::uint16_t destinationNode;
    std::uint16_t originNet;
    std::uint16_t destinationNet;
    std::uint16_t attribute;  // MSG_ bits of message_buffer.h
    std::uint16_t cost;
};

#pragma pack(pop)

static_assert(sizeof(PacketHeader) == PACKET_HEADER_SIZE);
static_assert(offsetof(PacketHeader, destinationNode) == 2);
static_assert(offsetof(PacketHeader, head.date.year) == 4);
static_assert(offsetof(PacketHeader, head.date.month) == 6);
static_assert(offsetof(PacketHeader, head.date.day) == 8);
static_assert(offsetof(PacketHeader, head.date.hour) == 10);
static_assert(offsetof(PacketHeader, head.date.minute) == 12);
static_assert(offsetof(PacketHeader, head.date.second) == 14);
static_assert(offsetof(PacketHeader, head.date.baud) == 16);
static_assert(offsetof(PacketHeader, head.type22.originPoint) == 4);
static_assert(offsetof(PacketHeader, head.type22.destinationPoint) == 6);
static_assert(offsetof(PacketHeader, head.type22.reserved) == 8);
static_assert(offsetof(PacketHeader, head.type22.subVersion) == 16);
static_assert(offsetof(PacketHeader, version) == 18);
static_assert(offsetof(PacketHeader, originNet) == 20);
static_assert(offsetof(PacketHeader, destinationNet) == 22);
static_assert(offsetof(PacketHeader, productCode) == 24);
static_assert(offsetof(PacketHeader, revision) == 25);
static_assert(offsetof(PacketHeader, password) == 26);
static_assert(offsetof(PacketHeader, originZone) == 34);
static_assert(offsetof(PacketHeader, destinationZone) == 36);
static_assert(offsetof(PacketHeader, tail.type2plus.auxNet) == 38);
static_assert(offsetof(PacketHeader, tail.type2plus.capabilitySwapped) == 40);
static_assert(offsetof(PacketHeader, tail.type2plus.productCodeHigh) == 42);
static_assert(offsetof(PacketHeader, tail.type2plus.revisionMinor) == 43);
static_assert(offsetof(PacketHeader, tail.type2plus.capability) == 44);
static_assert(offsetof(PacketHeader, tail.type2plus.originZone) == 46);
static_assert(offsetof(PacketHeader, tail.type2plus.destinationZone) == 48);
static_assert(offsetof(PacketHeader, tail.type2plus.originPoint) == 50);
static_assert(offsetof(PacketHeader, tail.type2plus.destinationPoint) == 52);
static_assert(offsetof(PacketHeader, tail.type22.originDomain) == 38);
static_assert(offsetof(PacketHeader, tail.type22.destinationDomain) == 46);
static_assert(offsetof(PacketHeader, productData) == 54);

static_assert(sizeof(PackedMessageHeader) == 14);
static_assert(offsetof(PackedMessageHeader, originNode) == 2);
static_assert(offsetof(PackedMessageHeader, destinationNode) == 4);
static_assert(offsetof(PackedMessageHeader, originNet) == 6);
static_assert(offsetof(PackedMessageHeader, destinationNet) == 8);
static_assert(offsetof(PackedMessageHeader, attribute) == 10);
static_assert(offsetof(PackedMessageHeader, cost) == 12);

// Field widths of a packed message as read, the NUL included.
constexpr std::size_t PACKED_DATE_SIZE = 23;
constexpr std::size_t PACKED_NAME_SIZE = 36;
constexpr std::size_t PACKED_SUBJECT_SIZE = 72;

struct ProductCode {
    std::uint32_t code;
    const char* name;
};
// The programs this system knows by their product code, in ascending order.
extern const ProductCode ProductCodeTable[4];

// The name of the program with this product code, else "Program id %04hX".
std::string productName(std::uint32_t code);
