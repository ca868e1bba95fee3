// The tag of an inbound packet tells the packet from a later file under its
// name: only the same file counts as the packet still being there.
#include "shared/packet_commit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/file_access.h"
#include "support/temp_dir.h"

namespace {

TEST(PacketCommit, OnlyTheSameFileIsThePacketLeft) {
    TempDir dir;
    dir.write("00000001.PKT", "the packet tossed");
    const std::string path = dir.file("00000001.PKT");
    const std::string tag = inboundPacketTag(path);
    EXPECT_TRUE(inboundPacketLeft(tag));
    // A chmod or a new hard link leaves it the same file.
    ASSERT_TRUE(chmodUntilTheChangeTimeMoves(path, 0640));
    EXPECT_TRUE(inboundPacketLeft(tag));
    std::filesystem::create_hard_link(path, dir.file("LINKED"));
    EXPECT_TRUE(inboundPacketLeft(tag));
    std::filesystem::remove(dir.file("LINKED"));

    // A new packet of the same size, which comes in under the name once the
    // first is gone.
    dir.write("NEW.PKT", "another packet...");
    std::filesystem::remove(path);
    EXPECT_FALSE(inboundPacketLeft(tag));
    std::filesystem::rename(dir.file("NEW.PKT"), path);
    EXPECT_FALSE(inboundPacketLeft(tag));
    dir.write("00000001.PKT", "a longer packet than the first one");
    EXPECT_FALSE(inboundPacketLeft(tag));
}

TEST(PacketCommit, ABarePathAsksOnlyForTheName) {
    TempDir dir;
    dir.write("00000001.PKT", "x");
    EXPECT_TRUE(inboundPacketLeft(dir.file("00000001.PKT")));
    EXPECT_FALSE(inboundPacketLeft(dir.file("00000002.PKT")));
    EXPECT_FALSE(inboundPacketLeft(""));
    EXPECT_EQ(inboundPacketTag(dir.file("00000002.PKT")), dir.file("00000002.PKT"));
}

}  // namespace
