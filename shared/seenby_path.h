// SEEN-BY and PATH lines (FTS-0004). Before an echomail is forwarded, its
// incoming lines are taken out of the text into sorted lists, this system's
// addresses and the links that get this copy are added, links that have seen
// the message may be dropped, and the lines are written back as three texts
// of the message buffer: the full SEEN-BY, the tiny SEEN-BY (only the links
// of this copy and our own addresses) and the PATH.
//
// Input from other systems is bounded: a list keeps at most its capacity
// (incoming entries beyond what leaves room for our own are dropped), a
// number above 65535 or any other garbage ends the tokens of its line, and a
// text that would outgrow its field loses incoming entries from the end of
// its list, never our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>

#include "shared/address.h"
#include "shared/export_mask.h"
#include "shared/message_buffer.h"

constexpr std::string_view SEENBY_TAG = "SEEN-BY: ";
constexpr std::string_view PATH_TAG = "\x01PATH: ";
constexpr std::string_view ORIGIN_LINE_START = " * Origin: ";

// Finds the SEEN-BY (isPath false) or PATH lines of the text (after the
// origin line when there is one), parses them into list
// (emptied first) in their incoming order and cuts them out of the text. At
// most `limit` entries are kept; further ones are dropped silently.
void extractSeenByOrPath(bool isPath, char* text, SeenByList& list,
                         std::size_t limit = std::numeric_limits<std::size_t>::max());

// Writes the list as lines into out, ending with CR; an empty list gives a
// lone CR. Returns the number of entries written: when the text area cannot
// hold them all, it ends after the last entry that fits.
std::size_t formatSeenByOrPath(bool isPath, TextArea& out, const SeenByList& list);

// Inserts net/node into the sorted list: 1 when inserted, 0 when it was
// already there, -1 when the list is full.
int insertSeenByEntry(std::uint16_t net, std::uint16_t node, SeenByList& list);

// What the builder needs of an area.
struct SeenByArea {
    std::uint16_t originAka = 0;    // 0..31, 32 = undefined
    std::uint32_t seenByAkas = 0;   // bit n = AKA n goes into the SEEN-BYs
    std::uint16_t options = 0;      // AREA_ bits; AREA_USE_SEENBY is used
};

// What the builder needs of a packet target.
struct SeenByLink {
    NodeAddress addressed;  // the destination as written into packets
    bool fakenet = false;   // the destination was converted to its fakenet form
};
using SeenByLinkLookup = std::function<SeenByLink(std::size_t target)>;

// The forwarding step: rebuilds message.seenBy, message.tinySeenBy and
// message.path from the message's text (whose SEEN-BY and PATH lines leave
// it) for a copy going to the targets with a non-zero code in mask. With
// AREA_USE_SEENBY, a link already in the incoming SEEN-BYs loses its code.
void buildSeenByAndPath(MessageBuffer& message, ExportMask& mask, const SeenByArea& area,
                        const SeenByLinkLookup& linkOf, SeenByWorkLists& lists);
