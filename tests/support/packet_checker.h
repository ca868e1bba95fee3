// Reads a mail packet back, field by field, independently of the inbound
// reader: the header, each packed message with its texts, and whether the
// packet ends with its terminator and nothing after it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mailproc/packet_format.h"

struct CheckedPacketMessage {
    PackedMessageHeader head{};
    std::string date, to, from, subject, text;
};

struct CheckedPacket {
    PacketHeader header{};
    std::vector<CheckedPacketMessage> messages;
    bool terminated = false;  // the terminator is the last thing in the file
    std::string error;        // empty when the packet is well formed
};

CheckedPacket checkPacket(std::string_view bytes);
