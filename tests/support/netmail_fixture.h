// A node's netmail side laid out in a temporary directory: the netmail,
// personal, sent and received folders, inbound and outbound, a configuration
// naming them, the run's message buffer, a fixed clock, and the log and
// screen recorded. Stored messages are built in code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mailproc/netmail_dir.h"
#include "platform/clock.h"
#include "shared/services.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

// One line that went to logEntry.
struct LoggedLine {
    std::string text;
    std::uint16_t level;
};

// What a test writes into a stored message file.
struct StoredMessage {
    std::string from = "Joe Sender";
    std::string to = "Jim Receiver";
    std::string subject = "Hello";
    std::string date = "07 Jun 93  14:05:09";
    NodeAddress origin{2, 280, 2, 0};       // net and node go into the header
    NodeAddress destination{2, 280, 1, 0};
    std::uint16_t attribute = MSG_PRIVATE;
    std::string text = "Some text\r";
};

// A netmail as this system's users write one, waiting to be packed: INTL,
// TOPT, FMPT and MSGID first, then "The text of <subject>." and a second line.
StoredMessage outgoingNetmail(const NodeAddress& from, const NodeAddress& to, std::uint16_t attribute,
                              const std::string& subject);
// ZARVO.PCK holding these rules of the Pack Manager, one a line, each cut to
// the line's size.
std::string packRuleFile(const std::vector<std::string>& lines);

class NetmailFixture : public ::testing::Test {
public:
    // Tuesday, 8 June 1993, 10:20:30.
    static std::uint32_t tuesday();
    // The bytes of a stored message file.
    static std::string storedBytes(const StoredMessage& message);
    // The header and the text of a stored message file.
    static StoredMessageHeader headerOf(const std::string& bytes);
    // The attribute word of a stored message file; -1 when there is none.
    static int attributeOf(const std::string& path);
    static std::string textOf(const std::string& bytes);
    // The names in a directory, sorted.
    static std::vector<std::string> names(const std::string& directory);
    static std::string read(const std::string& path);

protected:

    void SetUp() override;
    void TearDown() override;

    // Starts the run at wall time `start` (its weekday decides the bundles).
    void startRunAt(std::uint32_t start);

    void writeStored(const std::string& directory, const std::string& name, const StoredMessage& message) const;
    bool logged(std::string_view text) const;
    // Every screen row so far, the current one included, trailing blanks trimmed.
    std::vector<std::string> screenRows();
    bool shown(std::string_view row);

    TempDir dir;
    std::string netmail, personal, sent, received, inbound, outbound;
    platform::FakeClock clock{tuesday()};
    RecordingSink screen{200};
    std::vector<LoggedLine> log;

private:
    ProgramServices savedServices_{};
};
