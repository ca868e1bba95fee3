// What a packet from another system cannot make ZARVO2 Toss do: note a
// wildcard as an area tag to be created, or leave a file attach that a
// mailer or a later Pack would expand by its wildcard; and the names of
// attached files that do not fit are left out with a line in the log, not
// silently.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailproc/netmail_dir.h"
#include "mailproc/new_area_list.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/message_buffer.h"
#include "shared/text_field.h"
#include "support/hudson_checker.h"
#include "support/toss_node.h"
#include "tools/lib/packet_builder.h"

namespace {

// Tosses mail with awkward area tags and file names and checks what is stored, noted and logged.
// Packets go through the same inbound directory and toss() as ordinary mail. Afterwards
// storedHeader() reads back single .MSG files, and countOf() counts log lines where their number
// matters. The .MSG files are found by number, so the expected paths depend on the order of the
// messages in the packet and on how many files each one produces.
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search goes on behind each match, so overlapping matches are not counted. part must not
    // be empty, or the position would never advance.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A missing or short file gives a header of zeros. Its attribute would pass for "no file attach",
// so callers compare the subject too, which then comes out empty and fails.
StoredMessageHeader storedHeader(const std::string& path) {
    StoredMessageHeader header{};
    std::string bytes;
    if (platform::readWholeFile(path, bytes) && bytes.size() >= sizeof header)
        bytes.copy(reinterpret_cast<char*>(&header), sizeof header);
    return header;
}

TEST_F(TossNode, WildcardTagsAreNotNotedAsNewAreas) {
    dropPacket("00000001.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                   .message(echo("NEW.*", "Every area there is", "00000001"))
                                   .message(echo("WHAT?", "Any one-letter area", "00000002"))
                                   .message(echo("NEW.AREA", "A real new area", "00000003")));
    ASSERT_EQ(toss().exitCode, 0);
    // All three go to the bad board, wildcard or not; the difference lies only in which tags are
    // noted as new areas.
    EXPECT_EQ(checkHudsonBase(layout_.messageBase()).activeMsgs[BAD_BOARD - 1], 3);
    configDirectory = dir_.path();
    readNewAreaList();
    ASSERT_EQ(newAreaList.count, 1);
    EXPECT_EQ(fieldText(newAreaList.entries[0].tag), "NEW.AREA");
}

PacketMessage attachFromLinkA(const std::string& subject, std::uint16_t toNode) {
    PacketMessage netmail;
    netmail.originNode = 5;
    netmail.destinationNode = toNode;
    netmail.to = "Demo SysOp";
    netmail.subject = subject;
    netmail.attribute = MSG_FILE_ATTACH;
    // INTL names the destination first and the origin second; the destination has to agree with
    // destinationNode above.
    netmail.text = "\x01INTL 2:280/" + std::to_string(toNode) + " 2:280/5\rFiles for you\r";
    return netmail;
}

TEST_F(TossNode, AWildcardFileAttachFromAnotherSystemIsNoFileAttach) {
    // The SysOp's personal copies of netmail for us, too.
    const std::string personal = dir_.makeDir("personal");
    setFieldText(nodeConfig_.personalMailPath, personal);
    nodeConfig_.mailOptions |= MAIL_INCLUDE_NETMAIL;
    saveConfig();
    struct Case {
        const char* subject;
        std::uint16_t toNode;  // 1 is ours, 99 another node's
        bool attach;           // stored as a file attach
        const char* storedSubject;  // "@" stands for the inbound directory
    };
    const Case cases[] = {
        {"*.*", 1, false, "*.*"},
        {"FILE?.ZIP", 1, false, "FILE?.ZIP"},
        {"NODE.*", 99, false, "NODE.*"},
        {"FILE.ZIP", 1, true, "@FILE.ZIP"},
    };
    PacketBuilder packet(PacketKind::Type2Plus, LINK_A, OURS);
    for (const Case& c : cases) packet.message(attachFromLinkA(c.subject, c.toNode));
    dropPacket("00000001.PKT", packet);
    ASSERT_EQ(toss().exitCode, 0);

    const std::string log = dir_.read("zarvo.log");
    // Personal copies have a numbering of their own, as the message for node 99 gets none.
    // FILE.ZIP is therefore 4.MSG in the netmail directory but 3.MSG among the personal copies.
    unsigned personalCopies = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.subject);
        std::string expected = c.storedSubject;
        // For a file attach that is kept, the toss puts the inbound directory before the name; a
        // refused one keeps its subject as sent.
        if (expected.starts_with('@')) expected = layout_.inbound() + expected.substr(1);
        std::vector<std::string> copies{layout_.netmail() + std::to_string(i + 1) + ".MSG"};
        if (c.toNode == OURS.node) copies.push_back(personal + std::to_string(++personalCopies) + ".MSG");
        for (const std::string& path : copies) {
            const StoredMessageHeader header = storedHeader(path);
            EXPECT_EQ((header.attribute & MSG_FILE_ATTACH) != 0, c.attach) << path;
            EXPECT_EQ(fieldText(header.subject), expected) << path;
        }
    }
    // Three copies were expected, so a 4.MSG here would mean that the mail for node 99 was copied
    // too.
    EXPECT_FALSE(platform::fileExists(personal + std::to_string(personalCopies + 1) + ".MSG"));
    // One line for each of the three wildcard messages, not for each stored file, of which they
    // have five.
    EXPECT_EQ(countOf(log, "Wildcard file attach from 2:280/5 not honoured"), 3u) << log;
}

TEST_F(TossNode, AttachedFilesThatDoNotFitAreLeftOutWithALogLine) {
    const std::string longName(60, 'L');
    // Makes sure the name really is too long on this machine: the inbound path varies with the
    // temporary directory.
    ASSERT_GE(layout_.inbound().size() + longName.size(), MSG_SUBJECT_SIZE);
    // The first message keeps one file and becomes 1.MSG. The second lists eleven names, of which
    // nine are taken, each in a message of its own: 2.MSG to 10.MSG. So 10.MSG holds the file "9"
    // and there is no 11.MSG.
    dropPacket("00000001.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                   .message(attachFromLinkA("A.ZIP " + longName, 1))
                                   .message(attachFromLinkA("1 2 3 4 5 6 7 8 9 10 11", 1)));
    ASSERT_EQ(toss().exitCode, 0);
    EXPECT_EQ(fieldText(storedHeader(layout_.netmail() + "1.MSG").subject), layout_.inbound() + "A.ZIP");
    EXPECT_EQ(fieldText(storedHeader(layout_.netmail() + "10.MSG").subject), layout_.inbound() + "9");
    EXPECT_FALSE(platform::fileExists(layout_.netmail() + "11.MSG"));

    const std::string log = dir_.read("zarvo.log");
    EXPECT_TRUE(contains(log, "File attach from 2:280/5: " + longName + " left out, it does not fit the subject"))
        << log;
    EXPECT_TRUE(contains(log, "File attach from 2:280/5: 10 left out, more than 9 files")) << log;
    EXPECT_TRUE(contains(log, "File attach from 2:280/5: 11 left out, more than 9 files")) << log;
}

}  // namespace
