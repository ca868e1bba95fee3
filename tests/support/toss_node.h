// A node laid out for ZARVO2 Toss in a temporary directory: a Hudson area,
// a JAM area and a pass-through area, each linked to two systems, the bad and
// duplicate boards, a toss summary and a tossed-areas list. Packets from a
// link are dropped into the inbound directory and the built program tosses
// them as a mailer's batch file would.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "shared/address.h"
#include "shared/config_record.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/packet_builder.h"

class TossNode : public ::testing::Test {
protected:
    static constexpr NodeAddress OURS{2, 280, 1, 0};
    static constexpr NodeAddress LINK_A{2, 280, 5, 0};
    static constexpr NodeAddress LINK_B{2, 280, 6, 0};
    static constexpr int HUDSON_BOARD = 1, BAD_BOARD = 3, DUP_BOARD = 4, KEEP_BOARD = 5, DROP_BOARD = 6;

    void SetUp() override;

    // An echomail from link A in `area`.
    static PacketMessage echo(const std::string& area, const std::string& body, const std::string& msgid);
    // A netmail from link A to our SysOp.
    static PacketMessage netmailToSysop(const std::string& body);

    // Writes nodeConfig_ as ZARVO.CFG again, after a test changed it.
    void saveConfig();
    void dropPacket(const std::string& name, const PacketBuilder& packet);
    // The environment adds to the node's (a fault seam, say).
    ProgramResult toss(std::vector<std::pair<std::string, std::string>> environment = {}) const;
    // The Hudson base is sound and holds one message on each of the echomail,
    // bad and duplicate boards.
    void expectOneMessageOnEachBoard() const;
    // The outgoing packets waiting in the outbound (*.QQQ), sorted.
    std::vector<std::string> outboundPackets() const;

    TempDir dir_;
    NodeLayout layout_;
    ConfigRecord nodeConfig_{};
    std::string jamBase_;
};

bool contains(const std::string& text, const std::string& part);
