// What the Hudson tests share: a configuration whose message-base directory
// is a temporary directory, a log and a screen that record, a fixed clock and
// a message to write.
#pragma once

#include <gtest/gtest.h>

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

inline std::vector<std::string> loggedLines;

inline void recordLogEntry(std::string_view text, std::uint16_t, unsigned errorlevel) {
    loggedLines.emplace_back(text);
    if (errorlevel != 0) endRun(static_cast<int>(errorlevel));
}

constexpr std::uint16_t BAD_BOARD = 90;
constexpr std::uint16_t DUPE_BOARD = 91;
constexpr std::uint16_t NETMAIL_BOARD = 50;

class HudsonTest : public ::testing::Test {
protected:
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
        ASSERT_EQ(writeMessages(writer, prefix, count, board, textLength), 0);
        ASSERT_EQ(commitHudsonBase(writer), 0);
        closeHudsonForToss(writer);
    }
    std::string bytesOf(const std::string& name) const { return dir.read(name); }
    HudsonCheck check(const std::string& extension = "BBS") const { return checkHudsonBase(dir.path(), extension); }

    TempDir dir;
    RecordingSink screen;
    platform::FakeClock clock{820000000};
    std::unique_ptr<MessageBuffer> message;
    ProgramServices savedServices{};
};

#define EXPECT_SOUND(result) EXPECT_TRUE((result).problems.empty()) << describeProblems(result)
