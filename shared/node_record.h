// ZARVO.NOD: one NodeRecord per connected system (a downlink, an uplink or a
// point): its address, routing, packing and delivery, passwords, groups,
// area-manager rights and the times the mail processor keeps for it. The
// record-file layer moves the records; this is what their bytes mean and the
// older layouts read from and written for earlier releases.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "shared/address.h"

constexpr std::size_t NODE_RECORD_SIZE = 256;
constexpr std::size_t PREVIOUS_RELEASE_NODE_SIZE = 96;
constexpr unsigned MAX_NODES = 1024;  // the most a run or the Node Manager loads

constexpr char NODE_SIGNATURE[2] = {'N', 'O'};

// Flags (+22). Bits not named here are kept as they are.
constexpr std::uint16_t NODE_REFORMAT_DATE = 0x0001;
constexpr std::uint16_t NODE_TINY_SEENBY = 0x0002;
constexpr std::uint16_t NODE_IGNORE_PASSWORD = 0x0008;  // sent, not checked
constexpr std::uint16_t NODE_ACTIVE = 0x0010;           // clear = passive
constexpr std::uint16_t NODE_ROUTE_POINT = 0x0040;
constexpr std::uint16_t NODE_PACK_NETMAIL = 0x0080;
constexpr std::uint16_t NODE_FORWARD_REQUESTS = 0x1000;
constexpr std::uint16_t NODE_REMOTE_MAINT = 0x2000;
constexpr std::uint16_t NODE_ALLOW_RESCAN = 0x4000;
constexpr std::uint16_t NODE_NOTIFY = 0x8000;

// +20: what the remote mail processor understands.
enum NodeCapability : std::uint16_t {
    CAPABILITY_STONE_AGE = 0,  // type 2 packets, fakenet addressing for points
    CAPABILITY_TYPE_2PLUS = 1,
};

// +24: an archive method, or none (packets travel uncompressed).
constexpr std::uint8_t NODE_COMPRESSION_NONE = 0xFF;

// +30: how bundles and replies are flagged for the mailer.
enum AttachStatus : std::uint16_t {
    ATTACH_NONE = 0,
    ATTACH_HOLD = 1,
    ATTACH_CRASH = 2,
    ATTACH_HOLD_DIRECT = 3,
    ATTACH_CRASH_DIRECT = 4,
    ATTACH_DIRECT = 5,
};

// +95: 0 = chosen by address, 1..32 = AKA 0..31.
constexpr std::uint8_t USE_AKA_AUTO = 0;

#pragma pack(push, 1)

struct NodeRecord {
    char signature[2];                // "NO"
    std::uint16_t writeLevel;         // may post where this is at least the area's
    NodeAddress address;              // "System": zone 0 never stored, unique
    NodeAddress viaSystem;            // zone 0 = none
    std::uint16_t capability;         // NodeCapability
    std::uint16_t flags;              // NODE_...
    std::uint8_t compression;         // archive method or NODE_COMPRESSION_NONE
    std::uint8_t reserved25;
    std::uint32_t groups;             // bit n = group 'A' + n
    std::uint16_t attachStatus;       // AttachStatus
    char sysopName[36];
    char areaMgrPassword[17];         // no blanks
    std::uint8_t reserved85;
    char packetPassword[9];           // upper case, no blanks
    std::uint8_t useAka;              // USE_AKA_AUTO or AKA + 1
    std::uint32_t lastReceived;       // times: local wall-clock seconds, 0 = never
    std::uint32_t lastSent;
    std::uint32_t newBundle;          // start of the current series of bundles
    char pktPath[53];                 // upper case; empty = packets go into bundles
    std::uint16_t autoPassiveDays;    // 0 = no limit
    std::uint16_t autoPassiveSize;    // in 100 KB, 0 = no limit
    std::uint32_t lastBcl;
    std::uint16_t autoBclDays;        // 0 = none
    std::uint32_t ref;                // reference time of AutoPassive
    std::uint8_t reserved175[17];
    char email[53];
    std::uint8_t reserved245[11];
};

// A record of the headerless node file of an older release; only the named
// fields are taken over.
struct OldNodeRecord {
    NodeAddress address;
    std::uint8_t reserved8[2];
    std::uint16_t capability;
    std::uint8_t compression;
    std::uint8_t reserved13;
    std::uint16_t flags;
    std::uint32_t groups;
    std::uint16_t attachStatus;
    std::uint8_t reserved22[32];
    char areaMgrPassword[17];
    std::uint8_t reserved71;
    char packetPassword[9];
    std::uint8_t reserved81[3];
    NodeAddress viaSystem;
    char sysopName[35];
    std::uint8_t reserved127;
};

#pragma pack(pop)

static_assert(sizeof(NodeRecord) == NODE_RECORD_SIZE);
static_assert(offsetof(NodeRecord, signature) == 0);
static_assert(offsetof(NodeRecord, writeLevel) == 2);
static_assert(offsetof(NodeRecord, address) == 4);
static_assert(offsetof(NodeRecord, viaSystem) == 12);
static_assert(offsetof(NodeRecord, capability) == 20);
static_assert(offsetof(NodeRecord, flags) == 22);
static_assert(offsetof(NodeRecord, compression) == 24);
static_assert(offsetof(NodeRecord, reserved25) == 25);
static_assert(offsetof(NodeRecord, groups) == 26);
static_assert(offsetof(NodeRecord, attachStatus) == 30);
static_assert(offsetof(NodeRecord, sysopName) == 32);
static_assert(offsetof(NodeRecord, areaMgrPassword) == 68);
static_assert(offsetof(NodeRecord, reserved85) == 85);
static_assert(offsetof(NodeRecord, packetPassword) == 86);
static_assert(offsetof(NodeRecord, useAka) == 95);
static_assert(offsetof(NodeRecord, lastReceived) == 96);
static_assert(offsetof(NodeRecord, lastSent) == 100);
static_assert(offsetof(NodeRecord, newBundle) == 104);
static_assert(offsetof(NodeRecord, pktPath) == 108);
static_assert(offsetof(NodeRecord, autoPassiveDays) == 161);
static_assert(offsetof(NodeRecord, autoPassiveSize) == 163);
static_assert(offsetof(NodeRecord, lastBcl) == 165);
static_assert(offsetof(NodeRecord, autoBclDays) == 169);
static_assert(offsetof(NodeRecord, ref) == 171);
static_assert(offsetof(NodeRecord, reserved175) == 175);
static_assert(offsetof(NodeRecord, email) == 192);
static_assert(offsetof(NodeRecord, reserved245) == 245);

static_assert(sizeof(OldNodeRecord) == 128);
static_assert(offsetof(OldNodeRecord, capability) == 10);
static_assert(offsetof(OldNodeRecord, compression) == 12);
static_assert(offsetof(OldNodeRecord, flags) == 14);
static_assert(offsetof(OldNodeRecord, groups) == 16);
static_assert(offsetof(OldNodeRecord, attachStatus) == 20);
static_assert(offsetof(OldNodeRecord, areaMgrPassword) == 54);
static_assert(offsetof(OldNodeRecord, packetPassword) == 72);
static_assert(offsetof(OldNodeRecord, viaSystem) == 84);
static_assert(offsetof(OldNodeRecord, sysopName) == 92);

// Ends every text field within its width; done to each record read.
void terminateNodeTexts(NodeRecord& record);
// What stands for a node without a record, and what a new node starts as:
// zero except "Active", Type 2+ and the configured default method (its low
// byte).
NodeRecord defaultNodeRecord(std::uint16_t defaultMethod);
// A copy of a node starts with none of the original's times.
void clearNodeTimes(NodeRecord& record);

// The previous release's record: the first 96 bytes, a "Use AKA" above 15
// written as 0.
std::array<std::uint8_t, PREVIOUS_RELEASE_NODE_SIZE> previousReleaseNodeRecord(const NodeRecord& record);
NodeRecord convertOldNodeRecord(const OldNodeRecord& old);
