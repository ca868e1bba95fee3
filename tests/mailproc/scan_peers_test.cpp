// ZARVO2 Scan fed by a real writer and read by a real tosser: users post
// through jamnntpd into the node's JAM base, Scan sends their articles out,
// and CrashMail II at a link tosses the packet into its own area. Skipped
// when a program is not installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/jam_base.h"
#include "platform/file.h"
#include "platform/names.h"
#include "support/crashmail_node.h"
#include "support/local_mail_node.h"
#include "support/news_server.h"

namespace {

class ScanPeers : public LocalMailNode {
protected:
    static std::vector<std::string> body(int n) {
        return {"Posted by a newsreader, article " + std::to_string(n), "", "It has a second paragraph."};
    }
    // The text the article carries in the base, line by line with CR.
    static std::string bodyText(int n) {
        std::string text;
        for (const std::string& line : body(n)) text += line + "\r";
        return text;
    }

    // An empty base for the JAM area, as the tosser makes it.
    void makeEmptyJamBase() {
        const JamBaseHeader* header = nullptr;
        ASSERT_TRUE(jamOpenBase(jamBase_, header));
        ASSERT_TRUE(jamLockBase());  // writes the base header
        ASSERT_TRUE(jamUnlockBase());
        jamCloseBaseNow();
    }
};

// jamnntpd lists the second article under the first one's number and the
// third under the second's: the list's first line leads to the first
// article, the others make Scan find the rest by a full scan of the area.
TEST_F(ScanPeers, ArticlesPostedThroughJamnntpdReachALinkThatRunsCrashmail) {
    if (NewsServer::program().empty()) GTEST_SKIP() << "jamnntpd is not installed";
    if (findProgram("crashmail").empty()) GTEST_SKIP() << "crashmail is not installed";
    constexpr int ARTICLES = 3;
    makeEmptyJamBase();
    {
        NewsServer server;
        ASSERT_TRUE(server.startForPosting(dir_.makeDir("news"), {{"JAM.AREA", jamBase_}}, "2:280/1",
                                           messageBase() + "ECHOMAIL.JAM"))
            << server.error();
        for (int n = 1; n <= ARTICLES; ++n) {
            std::string status;
            ASSERT_TRUE(server.post("JAM.AREA", "Nora Reader", "nora@example.org", "Article " + std::to_string(n),
                                    body(n), status))
                << status;
        }
    }
    const std::string list = dir_.read("msgbase/ECHOMAIL.JAM");
    ASSERT_EQ(list, jamBase_ + " 1\n" + jamBase_ + " 1\n" + jamBase_ + " 2\n");

    const ProgramResult result = scan();
    ASSERT_EQ(result.exitCode, 0) << result.output << log();
    EXPECT_TRUE(contains(result.output, "Rescanning selected JAM areas")) << result.output;
    EXPECT_FALSE(platform::fileExists(messageBase() + "ECHOMAIL.JAM"));
    for (std::uint32_t n = 1; n <= ARTICLES; ++n)
        EXPECT_EQ(jamAttribute(jamBase_, n) & (JAM_MSG_SENT | JAM_MSG_LOCAL | JAM_MSG_TYPEECHO),
                  JAM_MSG_SENT | JAM_MSG_LOCAL | JAM_MSG_TYPEECHO)
            << n;

    for (const NodeAddress& link : {LINK_A, LINK_B}) {
        SCOPED_TRACE(link.node);
        const std::vector<CheckedPacketMessage> sent = sentTo(link);
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(ARTICLES));
        for (int n = 1; n <= ARTICLES; ++n) {
            const CheckedPacketMessage& message = sent[static_cast<std::size_t>(n - 1)];
            EXPECT_EQ(message.subject, "Article " + std::to_string(n));
            EXPECT_EQ(message.from, "Nora Reader");
            // The subfields as far as they go, nothing of the next header;
            // jamnntpd's tear and origin lines are kept.
            const std::string kludges = "AREA:JAM.AREA\r\x01TZUTC: 0000\r\x01" "CHRS: LATIN-1 2\r\x01PID: JamNNTPd/Linux 1\r"
                                        "\x01REPLYADDR nora@example.org\r\x01MSGID: 2:280/1 ";
            ASSERT_TRUE(message.text.starts_with(kludges)) << message.text;
            EXPECT_EQ(message.text.substr(message.text.find('\r', kludges.size()) + 1),
                      bodyText(n) + "\r---\r * Origin:  (2:280/1)\rSEEN-BY: 280/1 5 6\r\x01PATH: 280/1\r");
        }
    }

    // Link B runs crashmail and tosses what it got into its own area.
    CrashmailSetup setup;
    setup.aka = "2:280/6";
    setup.link = "2:280/1";
    setup.areas = {"JAM.AREA"};
    const CrashmailNode linkB(dir_.makeDir("cm"), setup);
    for (const std::string& path : outboundPackets()) {
        std::string bytes;
        ASSERT_TRUE(platform::readWholeFile(path, bytes));
        if (checkPacket(bytes).header.destinationNode != LINK_B.node) continue;
        dir_.write("cm/in/" + path.substr(path.rfind('/') + 1, 8) + ".pkt", bytes);
    }
    const ProgramResult tossed = linkB.toss();
    ASSERT_EQ(tossed.exitCode, 0) << tossed.output << linkB.log();
    EXPECT_TRUE(storedMessages(dir_.path() + "cm/bad/").empty()) << linkB.log();
    const auto stored = storedMessages(linkB.area("JAM.AREA"));
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(ARTICLES)) << linkB.log();
    int n = 0;
    for (const auto& [name, text] : stored) {
        SCOPED_TRACE(name);
        ++n;
        EXPECT_TRUE(contains(text, bodyText(n) + "\r---\r * Origin:  (2:280/1)\r")) << text;
        EXPECT_TRUE(contains(text, "SEEN-BY: 280/1 5 6\r")) << text;
        EXPECT_TRUE(contains(text, "\x01PATH: 280/1 6\r")) << text;
    }

    // Nothing is left to send.
    const ProgramResult again = scan();
    ASSERT_EQ(again.exitCode, 0) << again.output << log();
    EXPECT_EQ(sentTo(LINK_A).size(), static_cast<std::size_t>(ARTICLES));
    EXPECT_EQ(sentTo(LINK_B).size(), static_cast<std::size_t>(ARTICLES));
}

}  // namespace
