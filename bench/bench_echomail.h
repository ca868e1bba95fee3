// The echomail the toss benchmarks feed the mail processor, as a busy echo
// carries it: an AREA line, a MSGID, quoted lines, tear and origin lines,
// SEEN-BY and PATH.
#pragma once

#include <cstdio>
#include <string>

#include "shared/address.h"
#include "tools/lib/packet_builder.h"

// The serial-th message of the area, sent by `from` (which also wrote it) to
// `to`; seenBy is the text of its SEEN-BY line.
inline PacketMessage benchEchomail(const NodeAddress& from, const NodeAddress& to, const std::string& areaTag,
                                   int serial, int quotedLines, const std::string& seenBy) {
    const std::string address = formatNodeAddress(from);
    const std::string netNode = std::to_string(from.net) + "/" + std::to_string(from.node);
    PacketMessage m;
    m.originNode = from.node;
    m.destinationNode = to.node;
    char key[16];
    std::snprintf(key, sizeof key, "%08x", static_cast<unsigned>(serial) * 2654435761u);
    m.subject = "Re: the topic of the day " + std::to_string(serial % 97);
    m.text = "AREA:" + areaTag + "\r\x01MSGID: " + address + " " + key + "\r\x01PID: Bench 1.0\r";
    for (int line = 0; line < quotedLines; ++line) m.text += "A line of quoted or written text, as echomail has many of them.\r";
    m.text += "--- Bench\r * Origin: A system (" + address + ")\rSEEN-BY: " + seenBy + "\r\x01PATH: " + netNode + "\r";
    return m;
}
