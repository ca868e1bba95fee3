// What the Hudson tests share: a configuration whose message-base directory
// is a temporary directory, a log and a screen that record, a fixed clock and
// a message to write.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/hudson_files.h"
#include "msgbase/hudson_writer.h"
#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "shared/config.h"
#include "shared/message_buffer.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"
#include "support/hudson_checker.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

// Each test runs against a fresh directory and reset global state: SetUp points the configuration,
// log hook, screen and clock at objects that record or stand still, and TearDown detaches them.
// Messages go in either through a HudsonWriter, using the fixture's one reused buffer, or as raw
// records appended to the files. Results are read back as raw bytes or through the independent
// checker. The log lines live outside the fixture because the recorder is a free function with no
// access to it.
inline std::vector<std::string> loggedLines;

inline void recordLogEntry(std::string_view text, std::uint16_t, unsigned errorlevel) {
    loggedLines.emplace_back(text);
    // The line is stored before the run is ended, so a test can still look it up if endRun does
    // not return.
    if (errorlevel != 0) endRun(static_cast<int>(errorlevel));
}

constexpr std::uint16_t BAD_BOARD = 90;
constexpr std::uint16_t DUPE_BOARD = 91;
constexpr std::uint16_t NETMAIL_BOARD = 50;

// The caller must make sure that header `index` lies wholly within `bytes`. Copying avoids reading
// a struct at an address that may not be aligned for it.
inline HudsonMsgHeader headerAt(const std::string& bytes, std::size_t index) {
    HudsonMsgHeader header{};
    std::memcpy(&header, bytes.data() + index * sizeof header, sizeof header);
    return header;
}

// Bytes too short for the record give all-zero counters, from which postAsAnotherProgram numbers
// its first message 1.
inline HudsonMsgInfo infoOf(const std::string& bytes) {
    HudsonMsgInfo info{};
    if (bytes.size() >= sizeof info) std::memcpy(&info, bytes.data(), sizeof info);
    return info;
}

// What a BBS does to post one message: header, index entries and text at the
// ends of the files, then the counters.
inline void postAsAnotherProgram(const TempDir& dir, const std::string& subject, std::uint8_t board) {
    HudsonMsgInfo info = infoOf(dir.read("MSGINFO.BBS"));
    std::string text = dir.read("MSGTXT.BBS");
    HudsonMsgHeader header{};
    header.msgNum = static_cast<std::int16_t>(info.highMsg + 1);
    header.board = board;
    // The text goes behind the blocks already there: with 768 bytes in the file, blocks 0 to 2 are
    // taken and this one is block 3.
    header.startBlock = static_cast<std::uint16_t>(text.size() / 256);
    header.numBlocks = 1;
    header.msgAttr = HMSG_LOCAL;
    setPascalText(header.whoTo, "All");
    setPascalText(header.subject, subject);
    HudsonTextBlock block{};
    // Pascal form: the length comes first, then the three characters.
    block.text[0] = 3;
    std::memcpy(block.text + 1, "BBS", 3);
    HudsonMsgIndex index{header.msgNum, board};
    auto append = [&](const std::string& name, const void* data, std::size_t size) {
        dir.write(name, dir.read(name) + std::string(static_cast<const char*>(data), size));
    };
    append("MSGHDR.BBS", &header, sizeof header);
    append("MSGIDX.BBS", &index, sizeof index);
    append("MSGTOIDX.BBS", header.whoTo, sizeof header.whoTo);
    append("MSGTXT.BBS", &block, sizeof block);
    info.highMsg = static_cast<std::uint16_t>(info.highMsg + 1);
    // A low number of 0 marks a base without messages, so the first one posted is both lowest and
    // highest.
    if (info.lowMsg == 0) info.lowMsg = info.highMsg;
    info.totalActive = static_cast<std::uint16_t>(info.totalActive + 1);
    // Boards count from 1 and the array from 0, so `board` must be at least 1.
    info.activeMsgs[board - 1] = static_cast<std::uint16_t>(info.activeMsgs[board - 1] + 1);
    dir.write("MSGINFO.BBS", std::string(reinterpret_cast<const char*>(&info), sizeof info));
}

// Counts what the writer reports, as the run's statistics would.
class Counters : public HudsonRunCounters {
public:
    void messageWritten() override { ++pending; }
    // The running total is copied and not reset: 3 messages, a commit and 2 more leave pending at
    // 5 and committedCount at 3.
    void committed() override { committedCount = pending; }
    int pending = 0;
    int committedCount = 0;
};

class HudsonTest : public ::testing::Test {
protected:
    // A derived fixture that overrides this must call it first, since its own files and settings
    // build on this state.
    void SetUp() override {
        savedServices = services;
        services.logEntry = recordLogEntry;
        loggedLines.clear();
        config = ConfigRecord{};
        setFieldText(config.messageBasePath, dir.path());
        config.badBoard = BAD_BOARD;
        config.dupBoard = DUPE_BOARD;
        config.netmailBoards[0] = NETMAIL_BOARD;
        screenSetSink(&screen);
        screenInit();
        platform::setClock(&clock);
        message = std::make_unique<MessageBuffer>(64 * 1024);
    }
    void TearDown() override {
        // A test that stops early at a failed assertion may leave the fault armed, which would
        // then hit the next test.
        platform::faults::failWriteAfter(0);
        platform::setClock(nullptr);
        screenSetSink(nullptr);
        services = savedServices;
        config = ConfigRecord{};
    }

    void setSharing(bool on) {
        if (on) config.msgBaseOptions |= MB_SHARING;
        else config.msgBaseOptions &= static_cast<std::uint16_t>(~MB_SHARING);
    }
    // Matches a whole entry, not a part of one.
    bool logged(std::string_view text) const {
        for (const std::string& line : loggedLines)
            if (line == text) return true;
        return false;
    }
    bool shown(std::string_view text) const {
        for (const std::string& row : screen.finished)
            if (row == text) return true;
        return false;
    }
    // A message of 21 March 1996, 12:34:56 with the given subject and text.
    MessageBuffer& fill(const std::string& subject, const std::string& text, const std::string& to = "All") {
        MessageBuffer& m = *message;
        m.clear();
        setFieldText(m.from, "Sysop");
        setFieldText(m.to, to);
        setFieldText(m.subject, subject);
        m.year = 1996;
        m.month = 3;
        m.day = 21;
        m.hour = 12;
        m.minute = 34;
        m.second = 56;
        m.text.assign(text);
        return m;
    }
    // Writes `count` messages with subjects "<prefix> 1" and so on.
    int writeMessages(HudsonWriter& writer, const std::string& prefix, int count, std::uint16_t board = 1,
                      std::size_t textLength = 100) {
        for (int i = 1; i <= count; ++i) {
            std::string subject = prefix + " " + std::to_string(i);
            // Stops at the first failure and leaves the commit to the caller.
            if (writeHudsonMessage(writer, fill(subject, subject + std::string(textLength, '.') + "\r"), board, 1) != 0)
                return 1;
        }
        return 0;
    }
    // One unit of `count` messages written, committed and closed.
    void tossCommitted(int realBase, const std::string& prefix, int count, std::uint16_t board = 1,
                       std::size_t textLength = 100) {
        HudsonWriter writer;
        openHudsonForToss(writer, realBase);
        // A failed assertion only leaves this function; the calling test goes on.
        ASSERT_EQ(writeMessages(writer, prefix, count, board, textLength), 0);
        ASSERT_EQ(commitHudsonBase(writer), 0);
        closeHudsonForToss(writer);
    }
    std::string bytesOf(const std::string& name) const { return dir.read(name); }
    // Pass "ZVL" to check the working copy used with sharing.
    HudsonCheck check(const std::string& extension = "BBS") const { return checkHudsonBase(dir.path(), extension); }

    TempDir dir;
    RecordingSink screen;
    platform::FakeClock clock{820000000};
    std::unique_ptr<MessageBuffer> message;
    ProgramServices savedServices{};
};

// A macro, so a failure is reported at the test's own line. On failure the argument is evaluated a
// second time.
#define EXPECT_SOUND(result) EXPECT_TRUE((result).problems.empty()) << describeProblems(result)
