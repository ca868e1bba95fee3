// An outbound for the tests of the bundler and of what it sends: a node of
// 2:280/2 with the ZIP node 2:280/1 in the run's node table, the run started
// on Monday, 2 January 1995, 10:00, and a stub ZIP archiver ("packer %a %f")
// that appends each packet to a ZIP-signed bundle and notes "bundle packet"
// for every packet it adds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "shared/address.h"
#include "shared/node_record.h"
#include "support/mail_node.h"
#include "support/stub_programs.h"

class OutboundFixture : public ::testing::Test {
protected:
    static constexpr NodeAddress OWN{2, 280, 2, 0};
    static constexpr NodeAddress NODE{2, 280, 1, 0};
    static std::uint32_t monday();
    // An active Type 2+ node whose mail is compressed with ZIP.
    static NodeRecord zipNode(const NodeAddress& address);

    void SetUp() override;
    void TearDown() override;

    // A finished packet in the outbound; returns its path.
    std::string packet(const std::string& name, const std::string& contents = "packet data") const;
    // packMailPacket of a new packet; lastPath is the packet's path after it.
    int pack(const std::string& name, const NodeAddress& to = NODE, const NodeAddress& from = OWN);
    // "bundle packet" for every packet the stub archiver added, in order.
    std::vector<std::string> packed() const;
    std::vector<std::string> outboundNames() const;

    MailNode node{OWN};
    platform::FakeClock clock{monday()};
    StubPrograms stubs{node.dir().path() + "bin"};
    std::string lastPath;
};
