// What the tests of the packet reader share: a configuration whose main AKA
// is 2:280/1 (fakenet 27001), a node table that the reader asks for the
// sender's record (2:280/5 with the packet password SECRET to begin with),
// a recording screen, a captured log and the read buffer.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "mailproc/packet_reader.h"
#include "shared/config.h"
#include "shared/node_record.h"
#include "shared/screen.h"
#include "shared/text_field.h"
#include "support/log_capture.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

inline constexpr NodeAddress OWN{2, 280, 1, 0};
inline constexpr NodeAddress LINK{2, 280, 5, 0};

inline std::vector<NodeRecord> testNodes;

// As the run's node table finds a node: the whole address, or net, node and
// point when the zone is 0; the default record when none matches.
inline NodeRecord& findTestNode(const NodeAddress& address) {
    static NodeRecord unknown{};
    for (NodeRecord& node : testNodes) {
        const NodeAddress known = node.address;
        if (known == address || (address.zone == 0 && known.net == address.net && known.node == address.node &&
                                 known.point == address.point))
            return node;
    }
    unknown = defaultNodeRecord(0);
    return unknown;
}

inline NodeRecord testNode(const NodeAddress& address, std::string_view password, std::uint16_t flags = 0) {
    NodeRecord node = defaultNodeRecord(0);
    node.address = address;
    setFieldText(node.packetPassword, password);
    node.flags = static_cast<std::uint16_t>(node.flags | flags);
    return node;
}

class PacketReaderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        config = ConfigRecord{};
        config.akas[0] = AkaEntry{OWN, 27001};
        testNodes = {testNode(LINK, "SECRET")};
        setPacketNodeLookup(findTestNode);
        screenSetSink(&screen);
        screenInit();
        initPacketReader();
    }
    void TearDown() override {
        freePacketReader();
        setPacketNodeLookup(nullptr);
        screenSetSink(nullptr);
        testNodes.clear();
        config = ConfigRecord{};
    }

    TempDir dir;
    LogCapture log;
    RecordingSink screen;
};
