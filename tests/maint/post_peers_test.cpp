// MUDREY2 Post as a SysOp's script posts a bulletin: into a Hudson area, a
// JAM area, the Hudson netmail board and the netmail directory; ZARVO2 Scan
// sends the mail of the bases, ZARVO2 Pack the netmail, CrashMail II at a link tosses it and
// jamnntpd serves the JAM post. Skipped when a peer is not installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/text_field.h"
#include "support/crashmail_node.h"
#include "tools/lib/record_fixtures.h"
#include "support/local_mail_node.h"
#include "support/news_server.h"

namespace {

// The bulletin as a message holds it; the SysOp writes it as a Linux text
// file, with LF line ends.
const std::string BULLETIN = "Monthly bulletin\rThe hub moves on Sunday.\r";
const std::string BULLETIN_FILE = "Monthly bulletin\nThe hub moves on Sunday.\n";

class PostPeers : public LocalMailNode {
protected:
    ProgramResult mudrey(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), MUDREY2_PATH);
        return runCaptured(arguments, {{"ZARVO", dir_.path()}});
    }
    void post(const std::vector<std::string>& arguments) {
        std::vector<std::string> call = {"post", textFile_};
        call.insert(call.end(), arguments.begin(), arguments.end());
        const ProgramResult result = mudrey(call);
        ASSERT_EQ(result.exitCode, 0) << result.output << log();
    }

    void SetUp() override {
        LocalMailNode::SetUp();
        dir_.write("bulletin.txt", BULLETIN_FILE);
        textFile_ = dir_.file("bulletin.txt");
    }

    std::string textFile_;
};

TEST_F(PostPeers, PostedMailIsSentAndTossedByALinkThatRunsCrashmail) {
    if (findProgram("crashmail").empty()) GTEST_SKIP() << "crashmail is not installed";
    post({"HUDSON.AREA", "-subj", "Hudson bulletin"});
    post({"JAM.AREA", "-subj", "JAM bulletin", "-from", "Hub Keeper"});
    post({"#netm", "-subj", "Board netmail", "-to", "Link Sysop", "-dest", "2:280/6"});
    post({"#netdir", "-subj", "Directory netmail", "-to", "Link Sysop", "-dest", "2:280/6", "/K"});

    // The netmail directory holds the netmail for the packer.
    const auto files = netmailFiles();
    ASSERT_EQ(files.size(), 1u);
    const NetmailFile& stored = files.begin()->second;
    EXPECT_EQ(fieldText(stored.header.subject), "Directory netmail");
    EXPECT_EQ(stored.header.attribute, MSG_LOCAL | MSG_KILL_SENT);
    EXPECT_TRUE(stored.text.starts_with("\x01INTL 2:280/6 2:280/1\r\x01MSGID: 2:280/1 ")) << stored.text;
    EXPECT_TRUE(stored.text.ends_with("\x01PID: Mudrey/2 1.60\r" + BULLETIN)) << stored.text;

    const ProgramResult scanned = scan();
    ASSERT_EQ(scanned.exitCode, 0) << scanned.output << log();
    EXPECT_EQ(sorted(subjectsSentTo(LINK_B)), (Subjects{"Hudson bulletin", "JAM bulletin"}));
    // The netmail of the Hudson board went to the netmail directory for the packer.
    EXPECT_EQ(storedSubjects(layout_.netmail()), (Subjects{"Board netmail", "Directory netmail"}));

    // Pack puts the netmail of the directory into plain packets for link B.
    NodeRecord linkA = makeNodeRecord(LINK_A);
    NodeRecord linkB = makeNodeRecord(LINK_B);
    linkB.compression = NODE_COMPRESSION_NONE;
    linkB.flags |= NODE_PACK_NETMAIL;
    const std::string packets = dir_.makeDir("pkt-b");
    setFieldText(linkB.pktPath, packets);
    ASSERT_TRUE(writeNodeFile({linkA, linkB}));
    // Link A's packets of the Scan stay plain (its ARC method has no line),
    // which Pack's errorlevel says.
    const ProgramResult packed = runCaptured({ZARVO2_PATH, "pack"}, {{"ZARVO", dir_.path()}});
    ASSERT_EQ(packed.exitCode, 1) << packed.output << log();
    EXPECT_TRUE(storedSubjects(layout_.netmail()).empty()) << log();

    CrashmailSetup setup;
    setup.aka = "2:280/6";
    setup.link = "2:280/1";
    setup.areas = {"HUDSON.AREA", "JAM.AREA"};
    const CrashmailNode crashmail(dir_.makeDir("cm"), setup);
    std::vector<std::string> sent = outboundPackets();
    for (const platform::DirEntry& entry : platform::findFiles(packets, "*.PKT", 0)) sent.push_back(packets + entry.name);
    int count = 0;
    for (const std::string& path : sent) {
        std::string bytes;
        ASSERT_TRUE(platform::readWholeFile(path, bytes));
        if (checkPacket(bytes).header.destinationNode != LINK_B.node) continue;
        dir_.write("cm/in/" + std::to_string(++count) + "0000000.pkt", bytes);
    }
    EXPECT_EQ(count, 2) << "the echomail of Scan and the netmail of Pack";
    const ProgramResult tossed = crashmail.toss();
    ASSERT_EQ(tossed.exitCode, 0) << tossed.output << crashmail.log();
    EXPECT_TRUE(storedMessages(dir_.path() + "cm/bad/").empty()) << crashmail.log();
    for (const char* tag : {"HUDSON.AREA", "JAM.AREA"}) {
        SCOPED_TRACE(tag);
        const auto area = storedMessages(crashmail.area(tag));
        ASSERT_EQ(area.size(), 1u) << crashmail.log();
        // Each line of the file a line of its own, the tear line after them.
        const std::string& text = area.begin()->second;
        EXPECT_TRUE(contains(text, BULLETIN + "---")) << text;
        EXPECT_FALSE(contains(text, "\n")) << text;
    }
    const auto netmail = storedMessages(dir_.path() + "cm/netmail/");
    ASSERT_EQ(netmail.size(), 2u) << crashmail.log();
    for (const auto& [name, text] : netmail) EXPECT_TRUE(contains(text, BULLETIN)) << text;
}

TEST_F(PostPeers, JamnntpdServesTheJamPost) {
    if (NewsServer::program().empty()) GTEST_SKIP() << "jamnntpd is not installed";
    post({"JAM.AREA", "-subj", "Served bulletin", "-from", "Hub Keeper"});
    EXPECT_TRUE(contains(log(), "Posting message in area JAM.AREA (JAM base " + jamBase_ + ")\n")) << log();
    EXPECT_EQ(dir_.read("msgbase/ECHOMAIL.JAM"), jamBase_ + " 1\r\n");

    NewsServer server;
    ASSERT_TRUE(server.start(dir_.makeDir("news"), {{"JAM.AREA", jamBase_}})) << server.error();
    std::string status;
    ASSERT_TRUE(server.command("GROUP JAM.AREA", status));
    EXPECT_EQ(status.substr(0, status.find(" JAM.AREA")), "211 1 1 1");
    std::vector<std::string> article;
    ASSERT_TRUE(server.command("ARTICLE 1", status, &article)) << status;
    EXPECT_EQ(articleHeader(article, "Subject"), "Served bulletin");
    EXPECT_TRUE(contains(articleHeader(article, "From"), "Hub Keeper")) << articleHeader(article, "From");
    const std::vector<std::string> body = articleBody(article);
    ASSERT_GE(body.size(), 2u);
    EXPECT_EQ(body[0], "Monthly bulletin");
    EXPECT_EQ(body[1], "The hub moves on Sunday.");
    server.stop();
}

}  // namespace
