// A real JAM reader reads what we write: jamnntpd serves our bases over NNTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jam_test_fixture.h"
#include "msgbase/jam_maint.h"
#include "support/news_server.h"

namespace {

// Keeps the expected values beside the message, because source.text also holds kludges, SEEN-BY
// and PATH lines that must not appear in the served body.
struct Written {
    TestMessage source;
    std::string msgId;
    std::vector<std::string> body;  // what a reader must show
};

// The number n goes into the names, subject, minute and MSGID, so a mixed-up article fails on
// several headers at once. For n = 3 the sender is "Sender 3" and the MSGID "2:5020/1 10003".
Written makeMessage(int n, const std::string& to) {
    Written written;
    written.source.from = "Sender " + std::to_string(n);
    written.source.to = to;
    written.source.subject = "Subject number " + std::to_string(n);
    written.source.minute = static_cast<std::uint16_t>(n);
    written.body = {"Line one of message " + std::to_string(n), "", "Line three", "---", " * Origin: Test (2:5020/1)"};
    written.msgId = "2:5020/1 " + std::to_string(10000 + n);
    written.source.text = "\x01MSGID: " + written.msgId + "\r\x01PID: Test\r\x01TZUTC: 0100\r";
    for (const std::string& line : written.body) written.source.text += line + "\r";
    written.source.text += "SEEN-BY: 5020/1 2 3\rSEEN-BY: 5030/4\r\x01PATH: 5020/1\r";
    return written;
}

class JamReaderTest : public JamTest {
protected:
    // GTEST_SKIP returns from SetUp, so without the server program neither the base fixture's
    // SetUp nor the test body runs.
    void SetUp() override {
        if (NewsServer::program().empty()) GTEST_SKIP() << "jamnntpd is not installed";
        JamTest::SetUp();
    }

    // Every article of the group is one of written, in order.
    void expectServed(const std::string& basePath, const std::vector<Written>& written) {
        // Our side closes the base before the server opens the same files.
        jamCloseBaseNow();
        NewsServer server;
        ASSERT_TRUE(server.start(dir.path(), {{"TEST", basePath}})) << server.error();
        std::string status;
        ASSERT_TRUE(server.command("GROUP TEST", status));
        // Cuts the status at the group name and compares count, first and last number: five
        // messages give "211 5 1 5". The numbering must therefore start at 1 and have no gaps.
        EXPECT_EQ(status.substr(0, status.find(" TEST")),
                  "211 " + std::to_string(written.size()) + " 1 " + std::to_string(written.size()));
        for (std::size_t n = 1; n <= written.size(); ++n) {
            SCOPED_TRACE(n);
            // Articles count from 1, the vector from 0.
            const TestMessage& source = written[n - 1].source;
            std::vector<std::string> article;
            ASSERT_TRUE(server.command("ARTICLE " + std::to_string(n), status, &article));
            ASSERT_EQ(status.substr(0, 3), "220") << status;
            EXPECT_EQ(articleHeader(article, "X-JAM-From"), source.from);
            EXPECT_EQ(articleHeader(article, "X-JAM-To"), source.to);
            EXPECT_EQ(articleHeader(article, "From"), "\"" + source.from + " -> " + source.to + "\" <unknown>");
            EXPECT_EQ(articleHeader(article, "Subject"), source.subject);
            EXPECT_EQ(articleHeader(article, "X-JAM-MSGID"), written[n - 1].msgId);
            std::vector<std::string> body = articleBody(article);
            // This comparison covers the order and the empty line too. The loop after it prints
            // the line concerned when a control line gets through.
            EXPECT_EQ(body, written[n - 1].body);
            for (const std::string& line : body) {
                EXPECT_EQ(line.find("SEEN-BY"), std::string::npos) << line;
                EXPECT_EQ(line.find('\x01'), std::string::npos) << line;
                EXPECT_EQ(line.find("PATH:"), std::string::npos) << line;
            }
        }
        server.stop();
    }
};

TEST_F(JamReaderTest, ServesEveryMessageAsWritten) {
    std::vector<Written> written;
    for (int n = 1; n <= 5; ++n) written.push_back(makeMessage(n, n == 3 ? "All" : "Receiver " + std::to_string(n)));
    for (const Written& w : written) ASSERT_TRUE(write(base(), w.source));
    expectConsistent(base());
    expectServed(base(), written);
}

TEST_F(JamReaderTest, ServesAPackedBase) {
    std::vector<Written> written;
    for (int n = 1; n <= 6; ++n) written.push_back(makeMessage(n, "All"));
    for (const Written& w : written) ASSERT_TRUE(write(base(), w.source));
    // Messages 2 and 5 are deleted by a reader; the maintenance drops them.
    jamCloseBaseNow();
    // The whole header file is edited in memory and written back once. Headers are overwritten at
    // their old offsets with the same size, so the index stays valid.
    std::string jhr = bytes(base() + ".jhr");
    std::vector<JamIndexRecord> records = index(base());
    // Index positions count from 0, so 1 and 4 are messages 2 and 5.
    for (std::size_t p : {1u, 4u}) {
        JamMessageHeader header = stored(base(), p).header;
        header.attribute |= JAM_MSG_DELETED;
        std::memcpy(jhr.data() + records[p].hdrOffset, &header, sizeof header);
    }
    JamBaseHeader baseHeaderNow = baseHeader(base());
    // The attribute edit goes past the library, so the active count is lowered by hand from 6 to 4
    // to match.
    baseHeaderNow.activeMsgs = 4;
    std::memcpy(jhr.data(), &baseHeaderNow, sizeof baseHeaderNow);
    dir.write("test.jhr", jhr);

    std::uint32_t saved = 0;
    ASSERT_EQ(jamMaint(jamArea("TEST", base()), 0, "Sysop", saved), 0);
    expectConsistent(base());

    // The four survivors must be served as articles 1 to 4, so the gaps left by messages 2 and 5
    // have to be closed: article 2 is now the old message 3.
    expectServed(base(), {written[0], written[2], written[3], written[5]});
}

}  // namespace
