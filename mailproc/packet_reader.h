// The inbound side of mail packets: opening a received packet with its checks
// (type, destination, password; a failed packet is renamed .ERR, .DST or
// .SEC and kept for the SysOp) and reading its packed messages one by one
// into a message buffer, resynchronising on the next message marker over
// damaged data. One packet is open at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/address.h"

struct MessageBuffer;
struct NodeRecord;

constexpr std::size_t PACKET_READ_BUFFER_SIZE = 32000;

// What the last opened packet told about itself.
struct InboundPacketInfo {
    NodeAddress origin;       // after fakenetToPoint
    NodeAddress destination;  // after fakenetToPoint
    std::uint16_t destinationAka = 0;  // the own AKA it was addressed to; 0 when none matched
    std::uint16_t sizeKb = 0;          // (length + 512) / 1024, at least 1
    // The packet file's time stamp (seconds in steps of two, month 1-12,
    // four-digit year).
    std::uint16_t hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    std::uint16_t revisionMajor = 0, revisionMinor = 0;  // type 2+ only
    std::uint16_t passwordState = 0;  // PASSWORD_...
    std::uint16_t typeWord = 0;       // type 2+: the capability word; TYPE_WORD_22; type 2: 0
    std::uint16_t productCode = 0;    // type 2+: with its high byte
    // The extension a refused packet was renamed to: ERR, DST or SEC, or a
    // fall-back when that name was taken; empty when it was not renamed.
    std::string setAsideAs;
};

constexpr std::uint16_t PASSWORD_NONE = 0;       // the packet carries none
constexpr std::uint16_t PASSWORD_UNCHECKED = 1;  // it carries one that was not checked
constexpr std::uint16_t PASSWORD_MATCHED = 2;

extern InboundPacketInfo inboundPacketInfo;

// Results of openInboundPacket.
constexpr int PACKET_OK = 0;
constexpr int PACKET_BAD = 1;          // cannot be opened, or shorter than its header (renamed .ERR)
constexpr int PACKET_NOT_FOR_US = 2;   // renamed .DST
constexpr int PACKET_PASSWORD = 3;     // password violation, renamed .SEC

// The run's node table as the reader needs it: the record of a packet's
// sender, the default record when the address has none. The reader checks
// its packet password and sets its "LastRcvd".
using PacketNodeLookup = NodeRecord& (*)(const NodeAddress& address);
void setPacketNodeLookup(PacketNodeLookup lookup);

// At the start of every command: notes whether the environment variable TWIST
// is set and takes the read buffer (out of memory ends the run, errorlevel 2).
void initPacketReader();
void freePacketReader();
// TWIST was set at start: our packets carry another program's product code.
bool twistFlag();

// Opens a received packet and checks it; PACKET_OK leaves it open for
// readPackedMessage. localPass (the local-packet directory) skips the
// destination and password checks.
int openInboundPacket(const std::string& path, int localPass);
// 0 when the next packed message is in the buffer, non-zero at the end of
// the packet.
int readPackedMessage(MessageBuffer& message);
void closeInboundPacket();
// Sets a received packet aside under the extension given, never over an
// existing file: when that name is taken, the extension's last character
// becomes a digit 0-9, then its last two 00-99. Returns the extension the
// packet got; empty ("Can't rename" logged) when it could not be renamed.
std::string quarantinePacket(const std::string& path, std::string_view extension);
// Sets aside as quarantinePacket does, under an "ERR" name, an inbound entry
// found where packets or bundles are looked for that is not a regular file
// (a symbolic link, a device, a pipe): the entry itself is renamed, never
// what a link names. Logged.
void setAsideNotPlainFile(const std::string& path);

// Reads the date text of a packed message into the buffer's date fields,
// repairing what is out of range. Returns the length of the date after a
// leading weekday name, or -1 when the text is too short to be a date (the
// message is then garbage).
int readPacketDateText(std::string_view text, MessageBuffer& message);
// The same by the general scanner alone, which readPacketDateText leaves the
// dates to that are not in the usual form "DD Mon YY  HH:MM:SS".
int scanPacketDateText(std::string_view text, MessageBuffer& message);
