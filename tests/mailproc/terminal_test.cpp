// ZARVO2 run in a terminal window: whatever way it ends, the terminal is
// left as it was found, its cursor shown and typed keys echoed; and what it
// last drew of each row is the row's final text.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/locks.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/temp_dir.h"
#include "support/terminal_program.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/record_fixtures.h"

namespace {

const std::string HIDE_CURSOR = "\x1b[?25l";
const std::string SHOW_CURSOR = "\x1b[?25h";

// The cursor was hidden, and shown again after the last time it was hidden.
::testing::AssertionResult cursorShownAtTheEnd(const std::string& output) {
    const std::size_t hidden = output.rfind(HIDE_CURSOR), shown = output.rfind(SHOW_CURSOR);
    if (hidden == std::string::npos) return ::testing::AssertionFailure() << "the cursor was never hidden";
    if (shown == std::string::npos || shown < hidden) return ::testing::AssertionFailure() << "the cursor stays hidden";
    return ::testing::AssertionSuccess();
}

TEST(Terminal, ASignalWhileWaitingForTheRunLockGivesTheTerminalBack) {
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signalNumber));
        TempDir dir;
        NodeLayout layout{dir.path()};
        ConfigRecord record = makeNodeConfig(layout, {2, 5020, 999, 0});
        record.activeTimeOut = 0;  // waits until stopped
        ASSERT_TRUE(writeNode(layout, record));
        int holder = platform::openFile(layout.messageBase() + "ZARVO.LOC", platform::OPEN_WRITE | platform::OPEN_CREATE);
        ASSERT_EQ(platform::tryLockWholeFile(holder), platform::LockResult::Held);

        TerminalProgram program({ZARVO2_PATH, "toss"}, {{"ZARVO", dir.path()}});
        ASSERT_TRUE(program.waitForOutput("Waiting for another copy of Zarvo, Mudrey or Kelpin to finish..."))
            << program.output();
        // Waiting, it reads keys unechoed (Esc gives up).
        ASSERT_TRUE(program.waitForModesCleared(ECHO | ICANON));
        program.signal(signalNumber);
        EXPECT_EQ(program.wait(), -signalNumber);
        platform::closeFile(holder);

        EXPECT_EQ(program.modes().c_lflag & (ECHO | ICANON), tcflag_t{ECHO | ICANON});
        EXPECT_TRUE(cursorShownAtTheEnd(program.output()));
    }
}

TEST(Terminal, ANormalEndGivesTheTerminalBack) {
    TempDir dir;
    NodeLayout layout{dir.path()};
    ASSERT_TRUE(writeNode(layout, makeNodeConfig(layout, {2, 5020, 999, 0})));
    TerminalProgram program({ZARVO2_PATH, "toss"}, {{"ZARVO", dir.path()}});
    EXPECT_EQ(program.wait(), 0) << program.output();
    EXPECT_EQ(program.modes().c_lflag & (ECHO | ICANON), tcflag_t{ECHO | ICANON});
    EXPECT_TRUE(cursorShownAtTheEnd(program.output()));
}

// The progress row is drawn again for every message, far more often than
// it can be read; whatever is left out, each packet's row ends showing its
// last message when the next packet starts and when the program ends.
TEST(Terminal, EachPacketsProgressRowEndsWithItsLastMessage) {
    constexpr int PACKETS = 8, MESSAGES = 400;  // more rows than the screen has: it scrolls
    const NodeAddress ours{2, 280, 1, 0}, link{2, 280, 5, 0};
    TempDir dir;
    NodeLayout layout{dir.path()};
    config = makeNodeConfig(layout, ours);
    ASSERT_TRUE(writeNode(layout, config));
    configDirectory = dir.path();
    ASSERT_TRUE(writeNodeFile({makeNodeRecord(link)}));
    AreaRecord area = makeAreaRecord("TEST", {link});
    setFieldText(area.jamBase, dir.makeDir("jam") + "test");
    ASSERT_TRUE(writeAreaFile({area}));
    for (int packet = 1; packet <= PACKETS; ++packet) {
        PacketBuilder builder(PacketKind::Type2Plus, link, ours);
        for (int number = 1; number <= MESSAGES; ++number) {
            PacketMessage message;
            message.text = "AREA:TEST\r\x01MSGID: 2:280/5 " + std::to_string(packet * 1000 + number) +
                           "\rHello\rSEEN-BY: 280/1 5\r\x01PATH: 280/5\r";
            builder.message(message);
        }
        dir.write("inbound/0000000" + std::to_string(packet) + ".PKT", builder.bytes());
    }

    TerminalProgram program({ZARVO2_PATH, "toss"}, {{"ZARVO", dir.path()}});
    ASSERT_EQ(program.wait(30000), 0) << program.output();
    const std::string& output = program.output();
    for (int packet = 1; packet <= PACKETS; ++packet) {
        SCOPED_TRACE("packet " + std::to_string(packet));
        const std::size_t start = output.find("Processing 0000000" + std::to_string(packet) + ".PKT");
        ASSERT_NE(start, std::string::npos) << output;
        const std::size_t next = output.find("Processing ", start + 1);
        const std::string drawn = output.substr(start, next == std::string::npos ? std::string::npos : next - start);
        const std::size_t last = drawn.rfind("Pkt message ");
        ASSERT_NE(last, std::string::npos) << drawn;
        const std::string lastMessage = "Pkt message " + std::to_string(MESSAGES) + " ";
        EXPECT_EQ(drawn.substr(last, lastMessage.size()), lastMessage);
    }
}

}  // namespace
