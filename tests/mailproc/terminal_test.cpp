// ZARVO2 run in a terminal window: whatever way it ends, the terminal is
// left as it was found, its cursor shown and typed keys echoed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/locks.h"
#include "support/temp_dir.h"
#include "support/terminal_program.h"
#include "tools/lib/node_layout.h"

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

}  // namespace
