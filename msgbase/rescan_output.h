// What a rescan needs from the mail processor that asks for it: the area
// with its links, and the netmail packet for the requesting node. An area
// manager's %RESCAN sends the last messages of an area again to one node;
// the message base is read here, the packet is written there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/address.h"
#include "shared/export_mask.h"
#include "shared/message_buffer.h"
#include "shared/seenby_path.h"

// An area as the caller's area table holds it.
struct RescanArea {
    std::string tag;
    std::uint16_t board = 0;  // Hudson board 1..200, 0 = none
    std::string jamPath;      // JAM base path, empty = none; neither: a pass-through area
    NodeAddress aka;          // the address of the area's origin AKA: the sender of the copies
    // For the SEEN-BY and PATH lines of a Hudson message: the area's
    // origin AKA, SEEN-BY AKAs and options, and its links.
    SeenByArea seenBy;
    ExportMask exportMask;
};

class RescanOutput {
public:
    virtual ~RescanOutput() = default;
    // The first area of the table whose tag equals tag exactly; false when
    // there is none.
    virtual bool findArea(std::string_view tag, RescanArea& area) = 0;
    // Prepares the netmail packet for the requesting node from the area's
    // origin AKA (initPacketTarget). Called once, before the first message.
    virtual void preparePacket(const RescanArea& area) = 0;
    // Where the export mask's target goes, for the SEEN-BY lines.
    virtual SeenByLink linkOf(std::size_t target) = 0;
    // Writes one message into the packet (writeNetmailToPacket): 0 done, 1 error.
    virtual int writeMessage(MessageBuffer& message) = 0;
    // Ends the packet and hands it on (finishNetmailPacket): 0 done, 1 error.
    virtual int finishPacket() = 0;
    // The rescan's report for the area manager's reply to the node: one
    // line ending in CR, to be written as it is.
    virtual void reply(std::string_view line) = 0;
};

// Makes the message a rescanned copy: "AREA:<tag>" and "^ARESCANNED <aka>"
// lines at the top of its text, sent from the area's AKA to destination.
// false, the text unchanged, when the lines do not fit in the text area.
bool makeRescannedCopy(MessageBuffer& message, const RescanArea& area, const NodeAddress& destination);
