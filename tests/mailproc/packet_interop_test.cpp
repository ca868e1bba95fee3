// Packets written by another mail processor: CrashMail II's crashwrite
// (Debian package crashmail), when it is installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packet_reader_fixture.h"
#include "platform/names.h"
#include "platform/process.h"
#include "shared/message_buffer.h"
#include "support/run_program.h"

namespace {

// The full path of crashwrite in PATH, empty when it is not installed.
std::string crashwritePath() {
    const std::string path = platform::getEnvironment("PATH").value_or("/usr/bin:/bin");
    // The condition is <= because start may equal the size, as after a closing colon: find then
    // gives npos, min turns it into the size, and the empty last part is tried too. With "/a:/b"
    // start runs 0, 3, 6, and 6 is past the size of 5, so the loop ends.
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = std::min(path.find(':', start), path.size());
        std::string candidate = path.substr(start, end - start) + "/crashwrite";
        if (platform::fileExists(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

struct CrashwriteCase {
    const char* name;
    const char* fromAddress;
    const char* area;  // empty: netmail
    NodeAddress origin;
    const char* textStart;
};

const CrashwriteCase CASES[] = {
    {"echomail", "2:280/5", "TESTAREA", {2, 280, 5, 0}, "AREA:TESTAREA\r\x01MSGID: 2:280/5"},
    {"netmail_from_point", "2:280/5.3", "", {2, 280, 5, 3}, "\x01" "FMPT 3\r\x01INTL 2:280/1 2:280/5\r\x01MSGID: 2:280/5.3 "},
};

class CrashwriteTest : public PacketReaderFixture, public ::testing::WithParamInterface<CrashwriteCase> {
protected:
    void SetUp() override {
        crashwrite = crashwritePath();
        // GTEST_SKIP returns from SetUp, so the test body does not run and a machine without the
        // program reports a skip instead of a failure.
        if (crashwrite.empty()) GTEST_SKIP() << "crashwrite (package crashmail) is not installed";
        PacketReaderFixture::SetUp();
        config.mailOptions = MAIL_CHECK_PKT_DEST;
        // findTestNode compares the point too, so 2:280/5.3 needs a record of its own for its
        // password to be found. It has to come after the fixture's SetUp, which replaces the whole
        // table.
        testNodes.push_back(testNode({2, 280, 5, 3}, "SECRET"));
    }

    std::string crashwrite;
};

TEST_P(CrashwriteTest, ReadsItsPacketFieldByField) {
    const CrashwriteCase& c = GetParam();
    dir.write("text.txt", "Hello world\nsecond line\n");
    std::vector<std::string> argv = {crashwrite, "DIR", dir.path(), "FROMNAME", "Joe Sender", "FROMADDR",
                                     c.fromAddress, "TONAME", "Ann Addressee", "TOADDR", "2:280/1", "SUBJECT",
                                     "Interop test", "TEXT", dir.file("text.txt"), "PKTFROMADDR", c.fromAddress,
                                     "PKTTOADDR", "2:280/1", "PASSWORD", "secret"};
    if (*c.area) argv.insert(argv.end(), {"AREA", c.area, "ORIGIN", "Test origin"});
    ProgramResult run = runCaptured(argv);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The packet's name is up to crashwrite, hence the search by pattern.
    std::vector<platform::DirEntry> packets = platform::findFiles(dir.path(), "*.pkt");
    ASSERT_EQ(packets.size(), 1u);

    ASSERT_EQ(openInboundPacket(dir.path() + packets[0].name, 0), PACKET_OK);
    const InboundPacketInfo& info = inboundPacketInfo;
    EXPECT_EQ(info.origin, c.origin);
    EXPECT_EQ(info.destination, (NodeAddress{2, 280, 1, 0}));
    EXPECT_EQ(info.destinationAka, 0);
    EXPECT_EQ(info.typeWord, 1);  // type 2+
    EXPECT_EQ(info.productCode, 0xFE);
    EXPECT_EQ(info.revisionMajor, 1);
    EXPECT_EQ(info.revisionMinor, 7);
    EXPECT_EQ(info.passwordState, PASSWORD_MATCHED);

    MessageBuffer message(64 * 1024);
    ASSERT_EQ(readPackedMessage(message), 0);
    // The message header has net and node but no point, so both cases expect 280/5 here; within
    // the message the point appears in the FMPT and MSGID lines.
    EXPECT_EQ(message.origin.net, 280);
    EXPECT_EQ(message.origin.node, 5);
    EXPECT_EQ(message.destination.net, 280);
    EXPECT_EQ(message.destination.node, 1);
    EXPECT_EQ(fieldText(message.from), "Joe Sender");
    EXPECT_EQ(fieldText(message.to), "Ann Addressee");
    EXPECT_EQ(fieldText(message.subject), "Interop test");
    // The date is the moment of the run, so only its length, as in "07 Jan 00  10:00:00", and its
    // ranges can be checked.
    EXPECT_EQ(fieldText(message.dateText).size(), 19u);
    EXPECT_GE(message.year, 2000);
    EXPECT_GE(message.month, 1);
    EXPECT_LE(message.month, 12);
    const std::string text(message.text.view());
    // rfind limited to position 0 tests for a prefix. The prefix stops before the serial number of
    // the MSGID, which is not known beforehand.
    EXPECT_EQ(text.rfind(c.textStart, 0), 0u) << text;
    EXPECT_NE(text.find("\rHello world\rsecond line\r"), std::string::npos) << text;
    if (*c.area) {
        EXPECT_NE(text.find("\r * Origin: Test origin (2:280/5"), std::string::npos) << text;
    }
    // Anything but 0 means no further message, so the packet held exactly one.
    EXPECT_NE(readPackedMessage(message), 0);
    closeInboundPacket();
    EXPECT_TRUE(log.entries.empty()) << testing::PrintToString(log.texts());
}

INSTANTIATE_TEST_SUITE_P(Crashwrite, CrashwriteTest, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
