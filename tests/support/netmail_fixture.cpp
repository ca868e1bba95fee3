/*
 * Gives each netmail test its own folders, configuration, clock, log and screen, and offers
 * helpers to build stored messages and read back results. The code under test works on
 * process-wide state, so SetUp replaces or resets it and TearDown undoes that. A test usually
 * builds a message with outgoingNetmail, stores it with writeStored, runs the code, then looks at
 * files, log lines and screen rows.
 */
#include "support/netmail_fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "mailproc/netmail_scan.h"
#include "mailproc/pack_manager.h"
#include "mailproc/run_state.h"
#include "mailproc/run_tables.h"
#include "platform/file.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/message_buffer.h"
#include "shared/screen.h"
#include "shared/text_field.h"

namespace {

// recordLog is a plain function without a fixture to refer to, so SetUp points this at the current
// test's log.
std::vector<LoggedLine>* logTarget = nullptr;

void recordLog(std::string_view text, std::uint16_t level, unsigned errorlevel) {
    if (logTarget) logTarget->push_back({std::string(text), level});
    // The line is recorded first, so a run that ends here still shows why.
    if (errorlevel != 0) endRun(static_cast<int>(errorlevel));
}

template <std::size_t N>
void setPath(char (&field)[N], const std::string& path) {
    setFieldText(field, path);
    // Reading the field back catches a path that was cut to fit. The assertion leaves only
    // setPath, so SetUp itself goes on after a failure.
    ASSERT_EQ(fieldText(field), path) << "temporary directory path too long for the field";
}

}  // namespace

std::uint32_t NetmailFixture::tuesday() {
    return platform::makeWallTime({.year = 1993, .month = 5, .day = 8, .hour = 10, .minute = 20, .second = 30});
}

void NetmailFixture::SetUp() {
    savedServices_ = services;
    logTarget = &log;
    services.logEntry = recordLog;
    platform::setClock(&clock);
    screenSetSink(&screen);
    screenInit();

    netmail = dir.makeDir("netmail");
    personal = dir.makeDir("personal");
    sent = dir.makeDir("sent");
    received = dir.makeDir("received");
    inbound = dir.makeDir("in");
    outbound = dir.makeDir("out");
    // Starts from an empty record so that no setting of an earlier test remains; it must come
    // before the paths and sizes are filled in.
    config = ConfigRecord{};
    // The journals of a commit go beside the node's folders, never into the
    // working directory that test processes running at once share.
    configDirectory = dir.path();
    config.maxMessageSizeKb = 45;
    config.akas[0].address = NodeAddress{2, 280, 1, 0};
    setPath(config.netmailPath, netmail);
    setPath(config.personalMailPath, personal);
    setPath(config.sentNetmailPath, sent);
    setPath(config.receivedNetmailPath, received);
    setPath(config.inboundPath, inbound);
    setPath(config.outboundPath, outbound);
    ASSERT_TRUE(allocateMessageBuffers(config.maxMessageSizeKb));

    // These tables, serials and hooks outlive a fixture, so they are cleared before the test as
    // well as after it.
    resetRunState();
    resetNetmailDirectory();
    resetMsgIdSerials();
    nodeTable.clear();
    setAreaMgrHandoff({});
    setBundleTableHook({});
    startRunAt(tuesday());
}

void NetmailFixture::TearDown() {
    nodeTable.clear();
    setAreaMgrHandoff({});
    setBundleTableHook({});
    releaseMessageBuffers();
    config = ConfigRecord{};
    configDirectory.clear();
    screenSetSink(nullptr);
    // The clock is a member of the fixture, so the platform must let go of its address before the
    // fixture is destroyed.
    platform::setClock(nullptr);
    services = savedServices_;
    logTarget = nullptr;
}

void NetmailFixture::startRunAt(std::uint32_t start) {
    // Assigns to the same object, so the address given to setClock stays valid. It must precede
    // openLog, which takes the run's start from the clock.
    clock = platform::FakeClock(start);
    openLog("TOSS", 0);  // no log file: takes the run's start only
}

// The stored header gets only net and node, so the text carries the rest: the INTL line is always
// there, while TOPT and FMPT appear only for a point other than 0. A destination of 2:280/5.3 adds
// "TOPT 3".
StoredMessage outgoingNetmail(const NodeAddress& from, const NodeAddress& to, std::uint16_t attribute,
                              const std::string& subject) {
    StoredMessage message;
    message.from = "Demo SysOp";
    message.to = "Far SysOp";
    message.subject = subject;
    message.origin = from;
    message.destination = to;
    message.attribute = attribute;
    message.text = intlKludge(to, from);
    if (to.point != 0) message.text += "\x01TOPT " + std::to_string(to.point) + "\r";
    // The literal is split because F is a hexadecimal digit and would otherwise be read as part of
    // the \x01 escape.
    if (from.point != 0) message.text += "\x01" "FMPT " + std::to_string(from.point) + "\r";
    message.text += "\x01MSGID: " + formatNodeAddress(from) + " 0000abcd\r";
    message.text += "The text of " + subject + ".\rIts second line.\r";
    return message;
}

// Makes a file of fixed size whatever the number of rules: each line starts at a multiple of
// PACK_RULE_SIZE, is cut at that length and is padded with NULs. There must be no more than
// PACK_RULE_LINES lines, as the index is not checked.
std::string packRuleFile(const std::vector<std::string>& lines) {
    std::string bytes(PACK_RULE_LINES * PACK_RULE_SIZE, '\0');
    for (std::size_t i = 0; i < lines.size(); ++i)
        std::memcpy(&bytes[i * PACK_RULE_SIZE], lines[i].data(), std::min(lines[i].size(), PACK_RULE_SIZE));
    return bytes;
}

std::string NetmailFixture::storedBytes(const StoredMessage& message) {
    StoredMessageHeader header{};
    setFieldText(header.fromName, message.from);
    setFieldText(header.toName, message.to);
    setFieldText(header.subject, message.subject);
    setFieldText(header.dateText, message.date);
    header.originNet = message.origin.net;
    header.originNode = message.origin.node;
    header.destinationNet = message.destination.net;
    header.destinationNode = message.destination.node;
    header.attribute = message.attribute;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes += message.text;
    // The closing NUL is part of the file, and textOf returns it along with the text.
    bytes += '\0';
    return bytes;
}

void NetmailFixture::writeStored(const std::string& directory, const std::string& name,
                                 const StoredMessage& message) const {
    std::string bytes = storedBytes(message);
    int handle = platform::openFile(directory + name, platform::OPEN_WRITE | platform::OPEN_CREATE |
                                                          platform::OPEN_TRUNCATE);
    ASSERT_GE(handle, 0);
    ASSERT_GE(platform::writeFile(handle, bytes.data(), bytes.size()), 0);
    platform::closeFile(handle);
}

StoredMessageHeader NetmailFixture::headerOf(const std::string& bytes) {
    StoredMessageHeader header{};
    EXPECT_GE(bytes.size(), sizeof header);
    // Copies no more than there is, so after the failure recorded above a short file gives a
    // header whose remaining fields are zero.
    std::memcpy(&header, bytes.data(), std::min(bytes.size(), sizeof header));
    return header;
}

int NetmailFixture::attributeOf(const std::string& path) {
    std::string bytes;
    // -1 tells an unreadable file from one whose attribute is 0.
    if (!platform::readWholeFile(path, bytes)) return -1;
    return headerOf(bytes).attribute;
}

std::string NetmailFixture::textOf(const std::string& bytes) {
    return bytes.size() > STORED_HEADER_SIZE ? bytes.substr(STORED_HEADER_SIZE) : std::string();
}

std::vector<std::string> NetmailFixture::names(const std::string& directory) {
    std::vector<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        result.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting lets tests compare with a fixed list.
    std::sort(result.begin(), result.end());
    return result;
}

std::string NetmailFixture::read(const std::string& path) {
    std::string contents;
    platform::readWholeFile(path, contents);
    return contents;
}

bool NetmailFixture::logged(std::string_view text) const {
    // The whole line must be equal, not just a part of it.
    return std::any_of(log.begin(), log.end(), [&](const LoggedLine& line) { return line.text == text; });
}

std::vector<std::string> NetmailFixture::screenRows() {
    // The sink lists finished rows only, so a row still being written is ended first. This changes
    // the screen: later output starts on a new row, also after a call to shown.
    if (screenColumn() != 0) screenNewLine();
    return screen.finished;
}

bool NetmailFixture::shown(std::string_view row) {
    std::vector<std::string> rows = screenRows();
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}
