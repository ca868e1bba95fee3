// ZARVO2 Toss from end to end, run as the mailer's batch file runs it: a
// packet from one link lands in the Hudson base, a JAM base and the netmail
// directory, goes on to the other link with its SEEN-BY and PATH lines, and
// what cannot be placed goes to the bad and duplicate boards and ZARVO.BDE.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "mailproc/netmail_dir.h"
#include "mailproc/new_area_list.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/node_record.h"
#include "shared/text_field.h"
#include "support/hudson_checker.h"
#include "support/jam_checker.h"
#include "tools/lib/packet_builder.h"
#include "support/packet_checker.h"
#include "support/toss_node.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Drives whole toss runs against a small node and judges them by what they leave on disk. Each
// test drops one or more packets into the inbound directory, calls toss(), then reads back the
// Hudson and JAM bases, the netmail directory, outbound packets or logs. The fixture's nodeConfig_
// is only a copy in memory, so a test that changes it calls saveConfig() before the toss. Message
// ids decide what counts as a duplicate, so mail meant to be new needs a fresh id within a test.
TEST_F(TossNode, EchomailIsStoredAndForwardedAndTheRestFindsItsPlace) {
    PacketBuilder packet(PacketKind::Type2Plus, LINK_A, OURS);
    // The fifth message repeats the first down to its id 00000001, which makes it the duplicate.
    // UNKNOWN.AREA is the one tag the node has no area for, and PASS.AREA is forwarded without
    // being stored.
    packet.message(echo("HUDSON.AREA", "Into the Hudson base", "00000001"))
        .message(echo("JAM.AREA", "Into the JAM base", "00000002"))
        .message(echo("PASS.AREA", "Only passing through", "00000003"))
        .message(echo("UNKNOWN.AREA", "Nobody carries this", "00000004"))
        .message(echo("HUDSON.AREA", "Into the Hudson base", "00000001"))
        .message(netmailToSysop("A netmail for the SysOp"));
    dropPacket("00000001.PKT", packet);

    ProgramResult result = toss();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_FALSE(platform::fileExists(layout_.inbound() + "00000001.PKT"));

    expectOneMessageOnEachBoard();
    for (const CheckedMessage& message : checkHudsonBase(layout_.messageBase()).messages) {
        if (message.board == BAD_BOARD) {
            EXPECT_TRUE(contains(message.text, "\x01ZARVO SRC: 2:280/5\r")) << message.text;
        }
    }

    EXPECT_TRUE(checkJamBase(jamBase_).empty());
    EXPECT_TRUE(platform::fileExists(layout_.netmail() + "1.MSG"));

    // The list is read in the test's own process through globals: configDirectory has to point at
    // the node first, and the result is left in newAreaList.
    configDirectory = dir_.path();
    readNewAreaList();
    ASSERT_EQ(newAreaList.count, 1);
    EXPECT_EQ(fieldText(newAreaList.entries[0].tag), "UNKNOWN.AREA");

    // Link B gets the three areas' mail, with our address in SEEN-BY and PATH;
    // link A, the sender, gets nothing back.
    std::vector<std::string> packets = outboundPackets();
    // An assertion that stops the test, because packets[0] is read next.
    ASSERT_EQ(packets.size(), 1u);
    std::string bytes;
    ASSERT_TRUE(platform::readWholeFile(packets[0], bytes));
    CheckedPacket out = checkPacket(bytes);
    EXPECT_TRUE(out.error.empty()) << out.error;
    // Adding 0 turns the header field into a plain int, so the macro compares a value and binds no
    // reference to the field itself.
    EXPECT_EQ(out.header.destinationNode + 0, LINK_B.node);
    // Three of the six go out: the Hudson, JAM and pass-through messages. The unknown area, the
    // duplicate and the netmail are not forwarded.
    ASSERT_EQ(out.messages.size(), 3u);
    for (const CheckedPacketMessage& message : out.messages) {
        // The net is written once and the nodes ascend, so our 1 comes before the sender's 5. PATH
        // below keeps the order of travel instead: 5 first, then 1.
        EXPECT_TRUE(contains(message.text, "SEEN-BY: 280/1 5 6\r")) << message.text;
        EXPECT_TRUE(contains(message.text, "\x01PATH: 280/5 1\r")) << message.text;
    }

    const std::string summary = dir_.read("summary.log");
    EXPECT_TRUE(contains(summary, "HUDSON.AREA")) << summary;
    EXPECT_TRUE(contains(summary, "Bad messages")) << summary;
    EXPECT_TRUE(contains(dir_.read("tossed.lst"), "JAM.AREA\n"));
    const std::string log = dir_.read("zarvo.log");
    EXPECT_TRUE(contains(log, "Processing 00000001.PKT from 2:280/5 to 2:280/1")) << log;
    // Hudson: 3 is the message on its own board plus the one on the bad board and the one on the
    // duplicate board. With one netmail and one JAM message that makes five of the six; the
    // pass-through message is in none of these counts.
    EXPECT_TRUE(contains(log, "Netmail: 1,  Personal: 0,  Hudson: 3,  JAMbase: 1")) << log;
}

// The same message arrives in two packets with different names, and the first toss has to finish
// before the second packet is dropped. So the duplicate is found from what an earlier run stored,
// not from within one packet.
TEST_F(TossNode, ASecondTossOfTheSameMailFindsOnlyDuplicates) {
    dropPacket("00000001.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                   .message(echo("HUDSON.AREA", "Once", "00000010")));
    ASSERT_EQ(toss().exitCode, 0);
    dropPacket("00000002.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                   .message(echo("HUDSON.AREA", "Once", "00000010")));
    ProgramResult result = toss();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    HudsonCheck base = checkHudsonBase(layout_.messageBase());
    // Boards are numbered from 1 and the counters from 0, hence the - 1.
    EXPECT_EQ(base.activeMsgs[HUDSON_BOARD - 1], 1);
    EXPECT_EQ(base.activeMsgs[DUP_BOARD - 1], 1);
    EXPECT_EQ(outboundPackets().size(), 1u);
}

// The area is one the node carries, so the destination in the packet header, 280/99 where ours is
// 280/1, is what keeps the message out of the base. The exit code stays 0: a packet for someone
// else does not fail the run.
TEST_F(TossNode, APacketForAnotherNodeIsRenamedAndNothingIsTossed) {
    dropPacket("00000001.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, NodeAddress{2, 280, 99, 0})
                                   .message(echo("HUDSON.AREA", "Not for us", "00000020")));
    ProgramResult result = toss();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(platform::fileExists(layout_.inbound() + "00000001.DST"));
    EXPECT_TRUE(
        contains(dir_.read("zarvo.log"), "Packet is addressed to another node ══► packet is renamed to .DST"));
    EXPECT_EQ(checkHudsonBase(layout_.messageBase()).messages.size(), 0u);
}

TEST_F(TossNode, MailForNoOtherLinkKeepsItsSeenByLinesOnlyWhenAsked) {
    dropPacket("00000001.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                   .message(echo("KEEP.SEENBY", "Kept", "00000030"))
                                   .message(echo("DROP.SEENBY", "Dropped", "00000031")));
    ASSERT_EQ(toss().exitCode, 0);
    HudsonCheck base = checkHudsonBase(layout_.messageBase());
    ASSERT_EQ(base.messages.size(), 2u);
    for (const CheckedMessage& message : base.messages) {
        if (message.board == KEEP_BOARD) {
            // The leading \r shows that SEEN-BY begins a line of its own, and the \x01 makes it a
            // control line. The search for the other board leaves both out, so SEEN-BY may not
            // remain there in either form.
            EXPECT_TRUE(contains(message.text, "\r\x01SEEN-BY: 280/5")) << message.text;
        }
        if (message.board == DROP_BOARD) {
            EXPECT_FALSE(contains(message.text, "SEEN-BY")) << message.text;
        }
    }
    EXPECT_TRUE(outboundPackets().empty());
}

// After a toss that brought netmail and Hudson echomail the mailer is told to
// rescan; a signal file that cannot be written is logged, the others are
// still written and the run ends normally.
TEST_F(TossNode, RescanSignalsAreWrittenAndAFailedOneIsLogged) {
    // One of the mailer's signal files is blocked in each case; written lists those that must
    // still appear, with their exact contents.
    const struct {
        std::uint16_t mailer;
        const char* blocked;
        std::vector<std::pair<std::string, std::string>> written;  // name, text
    } cases[] = {
        {MAILER_FRONTDOOR, "FDRESCAN.NOW", {{"FMRESCAN.NOW", ""}}},
        {MAILER_DBRIDGE, "DBRIDGE.RSN", {{"DBRIDGE.EMW", "Mail"}}},
    };
    int packet = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mailer);
        // A directory for each mailer, so that files from the first round cannot satisfy the
        // checks of the second.
        const std::string semaphore = "semaphore" + std::to_string(c.mailer) + "/";
        dir_.makeDir(semaphore);
        // Opening a directory for writing fails even for root, which a file without write
        // permission would not ensure.
        dir_.makeDir(semaphore + c.blocked);  // a directory where the file should go
        nodeConfig_.mailerType = c.mailer;
        setFieldText(nodeConfig_.semaphorePath, dir_.file(semaphore));
        saveConfig();
        // Both rounds toss into the same base, so the ids must differ: round 1 uses 00000041 in
        // 00000001.PKT, round 2 uses 00000042 in 00000002.PKT. With a repeated id the second
        // echomail would be a duplicate.
        const std::string msgid = "0000004" + std::to_string(++packet);
        dropPacket("0000000" + std::to_string(packet) + ".PKT",
                   PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                       .message(echo("HUDSON.AREA", "Rescan " + msgid, msgid))
                       .message(netmailToSysop("Rescan " + msgid)));

        ProgramResult result = toss();
        ASSERT_EQ(result.exitCode, 0) << result.output;
        for (const auto& [name, text] : c.written) {
            // Existence is checked apart from the contents because FMRESCAN.NOW is expected to be
            // empty.
            EXPECT_TRUE(platform::fileExists(dir_.file(semaphore + name))) << name;
            EXPECT_EQ(dir_.read(semaphore + name), text) << name;
        }
        const std::string log = dir_.read("zarvo.log");
        // The match ends at the colon, leaving open the reason that follows it. The full path is
        // in the text, so a line logged in the first round cannot pass for the second.
        EXPECT_TRUE(contains(log, "Can't write rescan signal file " + dir_.file(semaphore + c.blocked) + ": ")) << log;
    }
}

TEST_F(TossNode, NetmailForAPointOfOursByItsSysOpsNameGoesOnToThePoint) {
    NodeRecord point = makeNodeRecord(NodeAddress{2, 280, 1, 5});
    point.flags |= NODE_ROUTE_POINT;
    setFieldText(point.sysopName, "JOE");
    // The list given here is the whole node file, so both links have to be written again beside
    // the point 2:280/1.5.
    ASSERT_TRUE(writeNodeFile({makeNodeRecord(LINK_A), makeNodeRecord(LINK_B), point}));
    PacketMessage netmail = netmailToSysop("For Joe at his point");
    // The record says JOE and the message Joe: the names must match whatever their case, and the
    // stored header keeps the spelling of the message.
    netmail.to = "Joe";
    dropPacket("00000001.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS).message(netmail));
    ASSERT_EQ(toss().exitCode, 0);

    std::string bytes;
    ASSERT_TRUE(platform::readWholeFile(layout_.netmail() + "1.MSG", bytes));
    StoredMessageHeader header{};
    // The file must be longer than the header before its bytes are copied into the struct; the
    // message text begins right after it.
    ASSERT_GT(bytes.size(), sizeof header);
    bytes.copy(reinterpret_cast<char*>(&header), sizeof header);
    EXPECT_EQ(header.attribute & MSG_IN_TRANSIT, MSG_IN_TRANSIT);
    EXPECT_EQ(fieldText(header.toName), "Joe");
    // The packet message names no point, so the toss has to put the 5 of 2:280/1.5 into a TOPT
    // line at the very start of the text.
    EXPECT_TRUE(bytes.substr(sizeof header).starts_with("\x01TOPT 5\r")) << bytes.substr(sizeof header);
}

// The SUBJECT subfield of a JAM header as it lies in the .jhr.
std::string jamSubjectField(const std::string& subject) {
    const std::uint32_t length = static_cast<std::uint32_t>(subject.size());
    // The length 4 is given because the literal holds zero bytes; without it the string would end
    // after \x06.
    std::string field("\x06\x00\x00\x00", 4);
    // The length is appended as it lies in memory, which matches the little-endian JAM format on a
    // little-endian machine. "First" gives 06 00 00 00 05 00 00 00 and then the five letters.
    // Since the length is part of the pattern, a stored "Re: First", with length 9, would not
    // match.
    field.append(reinterpret_cast<const char*>(&length), sizeof length);
    return field + subject;
}

TEST_F(TossNode, RemoveReTakesReplyPrefixesAndBlanksOffJamSubjects) {
    nodeConfig_.msgBaseOptions |= MB_REMOVE_RE;
    saveConfig();
    // Covers both kinds of prefix, blanks alone, several prefixes in mixed case with blanks
    // between them, and a plain subject that must stay as it is.
    const struct {
        const char* subject;
        const char* stored;
    } cases[] = {{"Re: First", "First"}, {"(R) Second", "Second"}, {"   Third", "Third"},
                 {"RE:re: (r)  Fourth", "Fourth"}, {"Fifth", "Fifth"}};
    PacketBuilder packet(PacketKind::Type2Plus, LINK_A, OURS);
    int serial = 40;
    for (const auto& c : cases) {
        // Ids run from 00000040 to 00000044, so none of the five is taken for a duplicate.
        PacketMessage message = echo("JAM.AREA", c.stored, "000000" + std::to_string(serial++));
        message.subject = c.subject;
        packet.message(message);
    }
    dropPacket("00000001.PKT", packet);

    ProgramResult result = toss();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_FALSE(platform::fileExists(layout_.inbound() + "00000001.PKT"));
    EXPECT_TRUE(checkJamBase(jamBase_).empty());
    const std::string headers = dir_.read("jam/jamarea.jhr");
    for (const auto& c : cases) EXPECT_TRUE(contains(headers, jamSubjectField(c.stored))) << c.subject;
}

// A toss under the umask 027: what a mailer or reader under another account
// of the group may read.
class TossUnderUmask : public TossNode {
protected:
    // The umask is set before the fixture's own SetUp, so that the configuration files written
    // there come under it as well as those of the toss, which inherits it.
    void SetUp() override {
        savedUmask_ = ::umask(027);
        TossNode::SetUp();
    }
    // The umask belongs to the whole process; left at 027 it would carry over into later tests.
    void TearDown() override { ::umask(savedUmask_); }

    mode_t savedUmask_ = 0;
};

TEST_F(TossUnderUmask, OnlyTheFilesWithPasswordsArePrivateTheRestFollowTheUmask) {
    // Without a semaphore directory there would be no place for FDRESCAN.NOW, one of the files
    // looked for at the end.
    setFieldText(nodeConfig_.semaphorePath, dir_.makeDir("semaphore"));
    saveConfig();
    PacketBuilder packet(PacketKind::Type2Plus, LINK_A, OURS);
    packet.message(echo("HUDSON.AREA", "Into the Hudson base", "00000001"))
        .message(echo("JAM.AREA", "Into the JAM base", "00000002"))
        .message(echo("UNKNOWN.AREA", "Nobody carries this", "00000004"))
        .message(netmailToSysop("A netmail for the SysOp"));
    dropPacket("00000001.PKT", packet);
    ProgramResult result = toss();
    ASSERT_EQ(result.exitCode, 0) << result.output;

    // wrong collects the files with unexpected permissions. seen collects the names of the regular
    // files found, since an empty wrong would prove nothing if a file had not been made at all.
    std::vector<std::string> seen, wrong;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        const bool private_ = name == "ZARVO.CFG" || name == "ZARVO.NOD";
        // A file created with 0666 under the umask 027 ends up as 0640; the two files with
        // passwords must be 0600 instead.
        const auto want = std::filesystem::perms(private_ ? 0600 : 0640);
        const auto mode = entry.status().permissions() & std::filesystem::perms::all;
        seen.push_back(name);
        // The mode is printed in decimal: 416 is 0640, 384 is 0600 and 420 is 0644.
        if (mode != want) wrong.push_back(name + " " + std::to_string(static_cast<unsigned>(mode)));
    }
    EXPECT_TRUE(wrong.empty()) << testing::PrintToString(wrong);
    // ZARVO.LOC is not among them: it goes with the run.
    for (const char* made : {"ZARVO.CFG", "ZARVO.NOD", "ZARVO.AR", "zarvo.log", "Zarvo.BDE",
                             "summary.log", "FDRESCAN.NOW", "1.MSG", "MSGHDR.BBS", "jamarea.jdt"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), made), seen.end()) << made << " was not made";
}

}  // namespace
