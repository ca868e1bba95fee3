// The tables every command of the mail processor works from: the nodes of
// ZARVO.NOD, the areas of ZARVO.AR with the export mask of each, and the
// packet targets, one per (origin AKA, linked system), through which
// outgoing mail is written into one packet per destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/address.h"
#include "shared/export_mask.h"
#include "shared/message_buffer.h"
#include "shared/node_record.h"

// An options bit that ZARVO.AR keeps reserved, used in memory during a run:
// while the table loads it marks an area disconnected in this run, during
// Scan an area to be rescanned in full.
constexpr std::uint16_t AREA_DISCONNECTED_NOW = 0x0400;
constexpr std::uint16_t AREA_FULL_RESCAN = 0x0400;

struct AreaInfo {
    std::string tag;
    std::string alias;               // upper case; from a comment "^ALIAS", else empty
    std::uint16_t writeLevel = 0;
    std::uint16_t board = 0;         // Hudson board 1..200, 0 = none
    std::string jamPath;             // empty for a Hudson or pass-through area
    // Whether the JAM base's header was found damaged; looked at once a run,
    // when the first message for the area comes.
    enum class JamHeader : std::uint8_t { Unchecked, Whole, Damaged } jamHeader = JamHeader::Unchecked;
    std::uint8_t originAka = 0;      // 0..31, 32 = undefined
    std::uint32_t seenByAkas = 0;    // the record's set and the "Use AKA" of every receiving link
    std::uint16_t options = 0;       // AREA_ bits of the record, 0x0400 as above
    std::shared_ptr<const std::string> origin;  // shared by areas with the same origin line
    std::uint32_t tagCrc = 0;        // crc32Upper(tag): the duplicate keys' salt
    // Messages and duplicates tossed into the area in this run, uncommitted
    // ones included, and their values at the last committed packet (Scan:
    // messages exported).
    std::uint32_t pendingMessages = 0;
    std::uint32_t pendingDupes = 0;
    std::uint32_t committedMessages = 0;
    std::uint32_t committedDupes = 0;
    std::uint16_t linkCount = 0;     // export entries that got a code
    std::uint8_t disconnectedFrom = 0;  // uplink index, with AREA_DISCONNECTED_NOW
    ExportMask exportMask;
};

// A packet of a target that reached the maximum size in this run, with its
// length at the last commit point and at the one before.
struct FinishedPacket {
    std::string path;
    bool ready = false;  // wholly committed and renamed to its committed name
    std::uint32_t safeLength = 0;
    std::uint32_t previousSafeLength = 0;
};

struct PacketTarget {
    NodeAddress origin;       // the own AKA towards the node (fakenet form for a Stone Age node)
    NodeAddress addressed;    // the destination as written into packets and messages
    NodeAddress destination;  // the node's own address
    std::uint16_t akaIndex = 0;
    std::int16_t requestedAka = -1;  // the area's origin AKA, or -1
    bool fakenet = false;            // the destination was converted to its fakenet form
    NodeRecord* node = nullptr;      // in nodeTable, or unknownNode

    // The packet being written: its path (empty when none), its open handle
    // (-1 when closed) and the length written through it, its length at the
    // last commit point and before that.
    std::string packetName;
    int handle = -1;
    std::int64_t lengthWritten = 0;
    std::uint32_t safeLength = 0;
    std::uint32_t previousSafeLength = 0;
    std::vector<FinishedPacket> finished;  // oldest first
    std::string heldBack;                  // echomail for the open packet, not written yet
    bool heldBackLost = false;             // some could not be written since the last commit point

    std::uint32_t securityViolations = 0;
    std::uint32_t duplicates = 0;
    std::uint32_t messagesReceived = 0;
    std::uint32_t messagesWritten = 0;  // echomail written in this run, committed or not
    std::uint32_t messagesSent = 0;     // messagesWritten at the last commit point
};

extern std::vector<NodeRecord> nodeTable;
// What stands for a system that is not in the node table: its zone is 0.
extern NodeRecord unknownNode;
extern std::vector<AreaInfo> areaTable;
extern std::vector<std::unique_ptr<PacketTarget>> packetTargets;

// Reads ZARVO.NOD into nodeTable (at most MAX_NODES records) and prepares
// unknownNode. Ends the run with errorlevel 2 when the file cannot be read.
void loadNodeTable();
// The first node with this address; with zone 0 only net, node and point are
// compared. unknownNode when there is none.
NodeRecord& findNode(const NodeAddress& address);

// Writes a netmail composed in a message buffer into a directory of the
// netmail directory's kind: writeLocalNetmail, or a test's recorder.
using LocalNetmailWriter = long (*)(MessageBuffer& message, int directoryCode, int mode);

// Reads ZARVO.AR into areaTable, building the export masks and the packet
// targets, and disconnects pass-through areas left with only their uplink
// when the area manager asks for it; the uplinks and the SysOp are told by
// netmails written with writeNetmail. Ends the run with errorlevel 1 when the
// file cannot be read and 4 on a table that cannot be used.
void loadAreaTable(LocalNetmailWriter writeNetmail);

// The base path for a JAM area created in this run for tag under directory
// (makeNewAreaBasePath): never the base of an area of the table, of an area
// created earlier in the run, or of a base that lies on disk.
std::string newAreaJamPath(std::string_view directory, std::string_view tag);

// Sets up a target for the destination: the AKA to use (the node's "Use
// AKA", else aka, else one chosen by address when aka is -1) and, for a
// Stone Age node, the fakenet forms. Returns the number of warnings logged.
int initPacketTarget(PacketTarget& target, int aka, const NodeAddress& destination);

// Stores the run's start time as the last toss or scan time of every area
// that got or sent messages, then releases the area table.
void saveAreaTimes();

// Rebuilds the SEEN-BY and PATH texts of the message for a copy of the area's
// echomail going to the targets of mask.
void buildSeenByAndPath(MessageBuffer& message, ExportMask& mask, std::size_t areaIndex);
