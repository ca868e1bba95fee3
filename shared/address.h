// FTN node addresses: their text forms, the lookups in the system's own
// address table (the AKAs of the configuration, AKA 0 being the main address),
// the choice of the AKA to use towards a node, the conversion of points to and
// from their fakenet form, and the zones of a netmail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#pragma pack(push, 1)
struct NodeAddress {
    std::uint16_t zone = 0;  // 0 = undefined
    std::uint16_t net = 0;
    std::uint16_t node = 0;
    std::uint16_t point = 0;

    friend bool operator==(const NodeAddress&, const NodeAddress&) = default;
};
#pragma pack(pop)
static_assert(sizeof(NodeAddress) == 8);
static_assert(alignof(NodeAddress) == 1);

struct AkaEntry;

// "zone:net/node.point"; the zone is left out when it is 0, the point when it is 0.
std::string formatNodeAddress(const NodeAddress& address);
// The same, but the point is always written.
std::string formatNodeAddressFull(const NodeAddress& address);

// Reads "zone:net/node[.point]" at the start of text, after any blanks (spaces
// or tabs). Zone, net and node must be there; the point is read when a digit
// follows the dot, else the address ends before the dot. Each number is one or
// more decimal digits of a value up to 65535; a larger value, a sign or any
// other character where a number belongs refuses the address. Returns the
// number of characters read, with the address set, or 0 with the address
// untouched. Whatever follows the address is left to the caller.
std::size_t readNodeAddress(std::string_view text, NodeAddress& address);
// The whole text as one address: readNodeAddress followed by nothing but
// blanks. "1:2/3.x" and "1:2/3@fidonet" are refused here.
std::optional<NodeAddress> parseNodeAddressText(std::string_view text);

// AKA index of the own address table; indexes outside 0..31 (such as 32,
// which older code scans as an always undefined 33rd entry) give an all-zero,
// undefined entry without reading past the table.
AkaEntry akaEntry(int index);
bool isAkaDefined(int index);

// Index of the first AKA equal to the whole address, -1 when none. Undefined
// entries take part: an all-zero address finds the first free slot.
int findAka(const NodeAddress& address);
// Index of the first defined AKA with the address's net, node and point.
int findAkaIgnoringZone(const NodeAddress& address);
// The address is a point of one of our nodes: it has a point, and a defined
// AKA without a point has its zone:net/node.
bool isPointOfOwnAka(const NodeAddress& address);
// The AKA to use towards an address: the preferred one (a node's "Use AKA",
// 1..32 = AKA index + 1, 0 = automatic) when it is defined, else the first
// defined AKA with the same zone:net/node, then zone:net, then zone; 0 when
// none matches.
int selectAka(const NodeAddress& address, int preferredAkaPlusOne);

// A point of an own node as the node of its fakenet: when the address has a
// point and its net/node are those of a defined AKA with a fakenet, it
// becomes (AKA's zone):(fakenet)/(point). The address's zone is not compared.
// Returns the AKA index, or -1 with the address unchanged.
int pointToFakenet(NodeAddress& address);
// The reverse: a node of the fakenet of a defined AKA (point 0, net = a
// fakenet other than 0) becomes (AKA's zone:net/node).(old node).
int fakenetToPoint(NodeAddress& address);

// Settles the zones of a netmail whose header carries only net and node, from
// the text after its "^AMSGID: " and "^AINTL " tags (empty when the message
// has no such line; the text is read up to the end of its line). Both zones
// start as the main address's. An MSGID address with a zone other than 0 sets
// both. An INTL line's first address sets the destination's zone when its
// zone is not 0 and its net/node are the destination's; its second address,
// after the next blank, does the same for the origin.
void setNetmailZones(NodeAddress& origin, NodeAddress& destination, std::string_view msgIdText,
                     std::string_view intlText);
// "^AINTL dz:dn/dn oz:on/on\r", destination first: the line a netmail
// between zones carries.
std::string intlKludge(const NodeAddress& destination, const NodeAddress& origin);
