// ZARVO2 Scan from end to end, run as the mailer's batch file runs it after
// the users of the BBS and the editors wrote mail: echomail goes into the
// packets of the area's links with its control lines, netmail into the
// netmail directory, every message is marked sent in its base, and the lists
// of new messages are consumed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ostream>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "msgbase/jam_base.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config_record.h"
#include "shared/log.h"
#include "shared/message_buffer.h"
#include "shared/text_field.h"
#include "support/hudson_checker.h"
#include "support/jam_checker.h"
#include "support/local_mail_node.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/record_fixtures.h"

namespace {

namespace fs = std::filesystem;

// Built from VERSION_STRING, so the expected texts follow the version. This is what tear line type
// 0 writes; the other types are compared further down.
const std::string TEAR = std::string("--- ") + VERSION_STRING + "\r";
// Zone 1, while the node and its links are in zone 2: netmail to this address needs an INTL line,
// netmail to LINK_A does not.
constexpr NodeAddress OTHER_ZONE{1, 100, 200, 0};

// The index is the number that post() and its helpers return, counted from 0 over the whole base
// and not per board. Using at() makes an index past the end throw and fail the test instead of
// reading outside the vector.
const CheckedMessage& messageAt(const HudsonCheck& base, int headerIndex) {
    return base.messages.at(static_cast<std::size_t>(headerIndex));
}

// The netmail file of that subject; fails the test when there is none.
NetmailFile netmailWithSubject(const std::map<std::string, NetmailFile>& files, const std::string& subject) {
    // The first file in name order wins, so a test that looks a netmail up here has to give it a
    // subject of its own.
    for (const auto& [name, file] : files)
        if (fieldText(file.header.subject) == subject) return file;
    // ADD_FAILURE lets the test run on, so the caller gets an empty file and its own checks then
    // fail too, without a null to guard against.
    ADD_FAILURE() << "no netmail " << subject;
    return {};
}

// For an MSGID whose serial number cannot be foretold: the text must start with the prefix, then
// eight hex digits and a CR. With the 16 characters of "\x01MSGID: 2:280/1 " the digits are at 16
// to 23 and the CR at 24, so at least 25 characters are needed. The size is tested before the CR
// is read, which keeps the index inside the text.
bool isHexSerialLine(const std::string& text, const std::string& prefix) {
    if (!text.starts_with(prefix) || text.size() < prefix.size() + 9 || text[prefix.size() + 8] != '\r') return false;
    // The cast matters because isxdigit is undefined for a negative char, and text from a message
    // base may hold bytes above 127.
    return std::all_of(text.begin() + static_cast<long>(prefix.size()), text.begin() + static_cast<long>(prefix.size()) + 8,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// ---------------------------------------------------------------- Hudson

TEST_F(LocalMailNode, HudsonMailWrittenOnTheBbsGoesOutAndIsMarkedSent) {
    // The seven messages of this test mix what must go out with what must stay, and the number of
    // each is kept to find it again after the scan. Their order in the base is the order of these
    // calls.
    const int first = postEcho("First echo");
    // Local but without the unsent bit, and given no list to stand in: it must neither go out nor
    // change its attribute.
    BbsMessage sentBefore;
    sentBefore.msgAttr = BBS_LOCAL;
    sentBefore.subject = "Sent before";
    const int sentAlready = post(sentBefore, nullptr);
    BbsMessage tossed;
    // Attribute 0 means neither local nor unsent, as mail that arrived from another system looks.
    // It must still be 0 after the scan.
    tossed.msgAttr = 0;
    tossed.subject = "Tossed in";
    const int fromElsewhere = post(tossed, nullptr);
    const int second = postEcho("Second echo");
    // Listed and unsent like the others, but no area owns its board. Scan logs it and clears the
    // unsent bit all the same, so it does not come up again at the next run.
    const int stray = postEcho("On a board of no area", true, NO_AREA_BOARD);
    // Brings its own MSGID, a crash flag and a foreign zone, to show that the MSGID is not
    // doubled, the flag is carried over and an INTL line is added.
    const int keep = postNetmail("Keep me", OTHER_ZONE, BBS_NET_CRASH, true, "\x01MSGID: 2:280/1 12345678\rHello\r");
    // Has no MSGID, so Scan must make one, and its kill/sent flag must get it deleted from the
    // base after the export.
    const int kill = postNetmail("Kill me", LINK_A, BBS_NET_KILL_SENT);

    const ProgramResult result = scan();
    ASSERT_EQ(result.exitCode, 0) << result.output << log();

    for (const NodeAddress& link : {LINK_A, LINK_B}) {
        SCOPED_TRACE(link.node);
        const std::vector<CheckedPacketMessage> sent = sentTo(link);
        ASSERT_EQ(sent.size(), 2u);
        for (const CheckedPacketMessage& message : sent) {
            // The whole text is compared, so a missing, doubled or misplaced control line fails
            // here. SEEN-BY names our node and both links, with the net written once: 280/1 5 6.
            // PATH has our node alone, since the message starts here.
            EXPECT_EQ(message.text, "AREA:HUDSON.AREA\rWritten on the BBS: " + message.subject + "\r" + TEAR +
                                        " * Origin: The Hudson side (2:280/1)\rSEEN-BY: 280/1 5 6\r\x01PATH: 280/1\r");
            EXPECT_EQ(message.from, "Joe User");
        }
        EXPECT_EQ(sorted(subjectsSentTo(link)), (Subjects{"First echo", "Second echo"}));
    }

    const std::map<std::string, NetmailFile> netmail = netmailFiles();
    ASSERT_EQ(netmail.size(), 2u);
    const NetmailFile killed = netmailWithSubject(netmail, "Kill me");
    // The new MSGID must be at the very start of the text; its serial differs from run to run, so
    // just its form is checked.
    EXPECT_TRUE(isHexSerialLine(killed.text, "\x01MSGID: 2:280/1 ")) << killed.text;
    EXPECT_TRUE(killed.text.ends_with("\rHello there\r")) << killed.text;
    // Sender and destination are both in zone 2, so no INTL line is wanted.
    EXPECT_FALSE(contains(killed.text, "INTL")) << killed.text;
    EXPECT_EQ(killed.header.attribute, MSG_PRIVATE | MSG_LOCAL | MSG_KILL_SENT);
    EXPECT_EQ(killed.header.destinationNode, 5);
    const NetmailFile kept = netmailWithSubject(netmail, "Keep me");
    // An INTL line names the destination first and the origin second.
    EXPECT_TRUE(contains(kept.text, "\x01INTL 1:100/200 2:280/1\r")) << kept.text;
    EXPECT_TRUE(contains(kept.text, "\x01MSGID: 2:280/1 12345678\rHello\r")) << kept.text;
    // The first and the last place found are the same when the word occurs once. The check before
    // it has shown that it occurs at all, so this cannot pass on two misses.
    EXPECT_EQ(kept.text.find("MSGID"), kept.text.rfind("MSGID")) << kept.text;
    // Kill/sent is here although the user did not ask for it: it is the default for exported
    // netmail unless "Keep exported netmail" is set.
    EXPECT_EQ(kept.header.attribute, MSG_PRIVATE | MSG_CRASH | MSG_LOCAL | MSG_KILL_SENT);

    const HudsonCheck base = checkHudsonBase(messageBase());
    EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
    // A deleted message keeps its header, so all seven are still there to be looked up by their
    // index.
    ASSERT_EQ(base.messages.size(), 7u);
    EXPECT_EQ(messageAt(base, first).msgAttr, BBS_LOCAL);
    EXPECT_EQ(messageAt(base, second).msgAttr, BBS_LOCAL);
    EXPECT_EQ(messageAt(base, stray).msgAttr, BBS_LOCAL);
    EXPECT_EQ(messageAt(base, sentAlready).msgAttr, BBS_LOCAL);
    EXPECT_EQ(messageAt(base, fromElsewhere).msgAttr, 0);
    // The unsent bit is gone from the message attribute, and the sent bit has been added to the
    // net attribute beside the crash bit.
    EXPECT_EQ(messageAt(base, keep).msgAttr, BBS_LOCAL | BBS_NETMAIL | BBS_PRIVATE);
    EXPECT_EQ(messageAt(base, keep).netAttr, BBS_NET_CRASH | BBS_NET_SENT);
    EXPECT_TRUE(messageAt(base, kill).deleted);
    EXPECT_EQ(messageAt(base, kill).netAttr, BBS_NET_KILL_SENT | BBS_NET_SENT);
    // Boards count from 1 and the array from 0. Of the two netmails one was killed, which leaves 1
    // on the board and 7 - 1 = 6 active in the whole base.
    EXPECT_EQ(base.activeMsgs[NETMAIL_BOARD - 1], 1);
    EXPECT_EQ(base.totalActive, 6);

    for (const char* list : {"ECHOMAIL.BBS", "NETMAIL.BBS", "ECHOMAIL.ZB0", "NETMAIL.ZB0"})
        EXPECT_FALSE(platform::fileExists(messageBase() + list)) << list;
    const std::string text = log();
    EXPECT_TRUE(contains(text, "Found message in unknown message base board (#8)")) << text;
    EXPECT_TRUE(contains(text, "Netmail message for 2:280/5 moved to netmail directory")) << text;
    EXPECT_TRUE(contains(text, "Netmail message for 1:100/200 moved to netmail directory")) << text;
    EXPECT_TRUE(contains(text, "Echomail message, area HUDSON.AREA")) << text;
    // The counts are of messages, not of copies: two echomails to two links each make "echo: 2".
    // The stray message on the unknown board is not counted.
    EXPECT_TRUE(contains(text, "Msgbase net: 2, echo: 2,")) << text;

    // Nothing is left to send.
    const ProgramResult again = scan();
    // The packets of the first run are still in the outbound directory, so unchanged counts mean
    // that the second run added nothing.
    ASSERT_EQ(again.exitCode, 0) << again.output << log();
    EXPECT_EQ(sentTo(LINK_A).size(), 2u);
    EXPECT_EQ(sentTo(LINK_B).size(), 2u);
    EXPECT_EQ(netmailFiles().size(), 2u);
    EXPECT_TRUE(checkHudsonBase(messageBase()).problems.empty());
}

TEST_F(LocalMailNode, TheHudsonListsAreReadAndDeletedWhereQuickNamesThem) {
    const std::string quick = dir_.makeDir("quick");
    // The false keeps postEcho from listing the message beside the base; it is listed by hand in
    // the QUICK directory instead. The same goes for the netmail below.
    listHudsonMessage(quick + "ECHOMAIL.BBS", postEcho("Listed in QUICK", false));
    listHudsonMessage(quick + "NETMAIL.BBS", postNetmail("Netmail listed in QUICK", LINK_A, 0, false));
    postEcho("Listed beside the base");

    // The directory is handed over without a separator at its end, unlike the string used to build
    // the file names above, so Scan has to add one itself.
    const ProgramResult result = scan({}, {{"QUICK", dir_.path() + "quick"}});
    ASSERT_EQ(result.exitCode, 0) << result.output << log();
    // The message listed beside the base must not appear. It is unsent and on the same board, so
    // it would go out if Scan read the other list too or fell back to a full scan.
    EXPECT_EQ(subjectsSentTo(LINK_A), Subjects{"Listed in QUICK"});
    EXPECT_EQ(subjectsSentTo(LINK_B), Subjects{"Listed in QUICK"});
    EXPECT_EQ(netmailFiles().size(), 1u);
    EXPECT_FALSE(platform::fileExists(quick + "ECHOMAIL.BBS"));
    EXPECT_FALSE(platform::fileExists(quick + "NETMAIL.BBS"));
    // The list that was not read must not be deleted either, or its message would be lost to a
    // later run without QUICK.
    EXPECT_TRUE(platform::fileExists(messageBase() + "ECHOMAIL.BBS"));
}

// ---------------------------------------------------------------- JAM

TEST_F(LocalMailNode, JamMailWrittenInAnEditorGoesOutAndIsMarkedSent) {
    // Each message is kept with its base and number, since every base counts its own messages and
    // the marks are checked base by base below.
    const std::vector<std::pair<std::string, std::uint32_t>> written = {
        {jamBase_, writeJam(jamBase_, "First JAM")},
        {jamBase_, writeJam(jamBase_, "Second JAM")},
        {localJamBase_, writeJam(localJamBase_, "In a local area")},
        {offJamBase_, writeJam(offJamBase_, "In an inactive area")},
    };
    const ProgramResult result = scan();
    ASSERT_EQ(result.exitCode, 0) << result.output << log();

    for (const NodeAddress& link : {LINK_A, LINK_B}) {
        SCOPED_TRACE(link.node);
        EXPECT_EQ(subjectsSentTo(link), (Subjects{"First JAM", "Second JAM"}));
        for (const CheckedPacketMessage& message : sentTo(link))
            EXPECT_EQ(message.text, "AREA:JAM.AREA\rWritten in an editor\r" + TEAR +
                                        " * Origin: The JAM side (2:280/1)\rSEEN-BY: 280/1 5 6\r\x01PATH: 280/1\r");
    }
    // Local and inactive areas send nothing, but their messages are done with.
    for (const auto& [base, number] : written) {
        SCOPED_TRACE(base);
        EXPECT_EQ(jamAttribute(base, number), JAM_MSG_TYPEECHO | JAM_MSG_LOCAL | JAM_MSG_SENT);
        EXPECT_EQ(checkJamBase(base), std::vector<std::string>{});
    }
    EXPECT_FALSE(platform::fileExists(messageBase() + "ECHOMAIL.JAM"));
    // Four messages were dealt with, the local and the inactive area's included, but just the two
    // of JAM.AREA were sent, which is why the next count says 2.
    EXPECT_TRUE(contains(log(), "Hudson: 0,  JAMbase: 4\n")) << log();
    EXPECT_TRUE(contains(log(), "Msgbase net: 0, echo: 2,")) << log();

    const ProgramResult again = scan();
    ASSERT_EQ(again.exitCode, 0) << again.output << log();
    EXPECT_EQ(sentTo(LINK_A).size(), 2u);
    EXPECT_TRUE(contains(again.output, "No new outgoing messages")) << again.output;
}

// An editor lists a message before it appends it under the base's lock: a
// Scan that reads the line meanwhile waits for the lock, then sends the
// message; it does not pass over it as a message that never came.
TEST_F(LocalMailNode, AListedMessageStillBeingWrittenGoesOutOnceTheWriterLetsGo) {
    writeJam(jamBase_, "Written before");
    const std::string list = messageBase() + "ECHOMAIL.JAM";
    const JamBaseHeader* header = nullptr;
    // The test itself plays the editor: it opens the base and holds the lock while Scan runs.
    ASSERT_TRUE(jamOpenBase(jamBase_, header));
    ASSERT_TRUE(jamLockBase());
    // The base holds one message so far, so number 2 is listed before it exists.
    dir_.write("msgbase/ECHOMAIL.JAM", dir_.read("msgbase/ECHOMAIL.JAM") + jamBase_ + " 2\r\n");
    // Scan needs a thread of its own: it waits for the lock that this thread holds, so a direct
    // call would keep the message from ever being written in time.
    std::future<ProgramResult> running = std::async(std::launch::async, [this] { return scan(); });
    // The Scan has taken the list over; a Scan that does not wait ends soon after.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The list vanishing from its place is the sign that Scan has taken it over. The limit of ten
    // seconds keeps the test from hanging when that does not happen; the checks at the end then
    // decide.
    while (platform::fileExists(list) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The result is ignored on purpose. The second gives a Scan that does not wait for the lock
    // time to pass over message 2, so that the checks below would catch it.
    running.wait_for(std::chrono::seconds(1));
    MessageBuffer message(64 * 1024);
    fillJamMessage(message, "Still being written", "Written in an editor\r");
    // EXPECT and not ASSERT: leaving the function here would skip the close, and the destructor of
    // a future from std::async waits for the Scan that is itself waiting for the base.
    EXPECT_TRUE(jamWriteMessage(jamBase_, message, true));
    // Must come before get(), which blocks until Scan has ended.
    jamCloseBaseNow();
    const ProgramResult result = running.get();
    ASSERT_EQ(result.exitCode, 0) << result.output << log();
    for (const NodeAddress& link : {LINK_A, LINK_B})
        EXPECT_EQ(sorted(subjectsSentTo(link)), (Subjects{"Still being written", "Written before"})) << link.node;
    // Number 2 is the message that was listed before it was written; it must be marked like any
    // other.
    EXPECT_EQ(jamAttribute(jamBase_, 2), JAM_MSG_TYPEECHO | JAM_MSG_LOCAL | JAM_MSG_SENT);
}

// "Update text after Scan": the base keeps the text as it went out, with
// the SEEN-BY and PATH lines built for it and without its AREA line.
TEST_F(LocalMailNode, UpdateTextAfterScanKeepsTheTextAsSent) {
    nodeConfig_.msgBaseOptions |= MB_UPDATE_TEXT_AFTER_SCAN;
    // Scan reads its settings from the saved file, so a change to nodeConfig_ has no effect until
    // it is saved.
    saveConfig();
    const int hudson = postEcho("Hudson echo");
    // The kept netmail lies between two that are killed, so both the deletions and the text update
    // have to hit the right messages.
    const int killed = postNetmail("Killed", LINK_A, BBS_NET_KILL_SENT);
    const int kept = postNetmail("Kept", LINK_A, 0, true, "\x01MSGID: 2:280/1 12345678\rHello there\r");
    postNetmail("Killed too", LINK_A, BBS_NET_KILL_SENT);
    const std::uint32_t jam = writeJam(jamBase_, "JAM echo");
    const ProgramResult result = scan();
    ASSERT_EQ(result.exitCode, 0) << result.output << log();
    // Left unsorted, as the order counts here: the JAM part runs before the Hudson part.
    EXPECT_EQ(subjectsSentTo(LINK_A), (Subjects{"JAM echo", "Hudson echo"}));

    const HudsonCheck base = checkHudsonBase(messageBase());
    EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
    EXPECT_EQ(messageAt(base, hudson).msgAttr, BBS_LOCAL);
    // In the Hudson base the SEEN-BY line starts with \x01, which hides it from readers, while in
    // the packet it goes without.
    EXPECT_EQ(messageAt(base, hudson).text, "Written on the BBS: Hudson echo\r" + TEAR +
                                                " * Origin: The Hudson side (2:280/1)\r\x01SEEN-BY: 280/1 5 6\r"
                                                "\x01PATH: 280/1\r");

    EXPECT_TRUE(messageAt(base, killed).deleted);
    // Unchanged: it had an MSGID already and stays within the zone, so the export added nothing to
    // it.
    EXPECT_EQ(messageAt(base, kept).text, "\x01MSGID: 2:280/1 12345678\rHello there\r");
    // Three netmails were posted and two killed.
    EXPECT_EQ(base.activeMsgs[NETMAIL_BOARD - 1], 1);

    EXPECT_EQ(jamAttribute(jamBase_, jam), JAM_MSG_TYPEECHO | JAM_MSG_LOCAL | JAM_MSG_SENT);
    EXPECT_EQ(checkJamBase(jamBase_, {.tight = false}), std::vector<std::string>{});
    std::string text;
    ASSERT_TRUE(platform::readWholeFile(jamBase_ + ".jdt", text));
    // The text file ends at the origin line: JAM keeps SEEN-BY and PATH as subfields of the header
    // and not in the text.
    EXPECT_TRUE(text.ends_with("Written in an editor\r" + TEAR + " * Origin: The JAM side (2:280/1)\r")) << text;
    EXPECT_FALSE(contains(text, "AREA:")) << text;

    const ProgramResult again = scan();
    ASSERT_EQ(again.exitCode, 0) << again.output << log();
    EXPECT_EQ(sentTo(LINK_A).size(), 2u);
}

// Copies of what went out: every echomail into the "Sent echomail"
// directory, the SysOp's and those of a topic also into the personal-mail
// directory with "include Sent mail"; the areas that sent mail get their
// LastScanned.
TEST_F(LocalMailNode, SentEchomailIsCopiedAndTheAreasKeepTheirScanTime) {
    setFieldText(nodeConfig_.sentEchomailPath, dir_.makeDir("sent"));
    setFieldText(nodeConfig_.personalMailPath, dir_.makeDir("personal"));
    // Written in capitals, while the subject below has "Zarvo": a topic must be found whatever its
    // case.
    setFieldText(nodeConfig_.topic1, "ZARVO");
    nodeConfig_.msgBaseOptions |= MB_INCLUDE_SENT;
    saveConfig();
    BbsMessage sysop;
    // Lower case on purpose, so the SysOp is recognised only when the comparison of names ignores
    // case.
    sysop.from = "demo sysop";
    sysop.subject = "From the SysOp";
    post(sysop, "ECHOMAIL.BBS");
    BbsMessage topic;
    topic.subject = "About Zarvo tools";
    post(topic, "ECHOMAIL.BBS");
    postEcho("Nothing personal");
    writeJam(jamBase_, "Written in JAM");

    const ProgramResult result = scan();
    ASSERT_EQ(result.exitCode, 0) << result.output << log();
    EXPECT_EQ(sentTo(LINK_A).size(), 4u);
    EXPECT_EQ(storedSubjects(dir_.file("sent/")),
              (Subjects{"About Zarvo tools", "From the SysOp", "Nothing personal", "Written in JAM"}));
    // The two other echomails are neither from the SysOp nor on the topic, so they are copied to
    // the sent directory alone.
    EXPECT_EQ(storedSubjects(dir_.file("personal/")), (Subjects{"About Zarvo tools", "From the SysOp"}));

    for (const AreaRecord& area : readAreaFile()) {
        const std::string tag(fieldText(area.tag));
        SCOPED_TRACE(tag);
        // Compares two truth values, so it fails both when an area that sent mail has no scan time
        // and when an area that sent none got one.
        EXPECT_EQ(area.lastScanned != 0, tag == "HUDSON.AREA" || tag == "JAM.AREA");
    }
}

// An area that sends from another of our addresses: its origin line, SEEN-BY
// and PATH lines and the packets carry that address.
TEST_F(LocalMailNode, EchomailGoesOutFromTheOriginAkaOfItsArea) {
    // The second address becomes 2:280/100; the area picks it by its index in akas, here 1.
    nodeConfig_.akas[1].address = {2, 280, 100, 0};
    saveConfig();
    std::vector<AreaRecord> areas = readAreaFile();
    for (AreaRecord& area : areas)
        if (fieldText(area.tag) == "SECOND.JAM") area.originAka = 1;
    ASSERT_TRUE(writeAreaFile(areas));
    writeJam(secondJamBase_, "From our other address");

    const ProgramResult result = scan();
    ASSERT_EQ(result.exitCode, 0) << result.output << log();
    for (const NodeAddress& link : {LINK_A, LINK_B}) {
        SCOPED_TRACE(link.node);
        const std::vector<CheckedPacketMessage> sent = sentTo(link);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].head.originNode, 100);
        // Node 100 takes the place of node 1 throughout. SEEN-BY is sorted by node number, so our
        // address now comes last: 280/5 6 100.
        EXPECT_EQ(sent[0].text, "AREA:SECOND.JAM\rWritten in an editor\r" + TEAR +
                                    " * Origin: The JAM side (2:280/100)\rSEEN-BY: 280/5 6 100\r\x01PATH: 280/100\r");
    }
    // The loop above looked at the address in each message; this one looks at the header of the
    // packet around it.
    for (const std::string& path : outboundPackets()) {
        std::string bytes;
        ASSERT_TRUE(platform::readWholeFile(path, bytes));
        EXPECT_EQ(checkPacket(bytes).header.originNode, 100) << path;
    }
}

// What Scan sent is remembered as seen: a link that sends it back finds it
// on the duplicate board.
TEST_F(LocalMailNode, EchomailSentIsADuplicateWhenItComesBack) {
    BbsMessage written;
    written.subject = "Round trip";
    // With a fixed MSGID the message that comes back carries the same identity as the one sent.
    written.text = "\x01MSGID: 2:280/1 abcd1234\rThere and back\r";
    post(written, "ECHOMAIL.BBS");
    ASSERT_EQ(scan().exitCode, 0) << log();
    const std::vector<CheckedPacketMessage> sent = sentTo(LINK_B);
    ASSERT_EQ(sent.size(), 1u);

    PacketMessage back;
    // The reply is made from what link B really received, with the same date, names and subject,
    // so that it counts as the same message.
    back.originNode = LINK_B.node;
    back.date = sent[0].date;
    back.from = sent[0].from;
    back.to = sent[0].to;
    back.subject = sent[0].subject;
    // The text is cut where SEEN-BY starts, which keeps the AREA line, MSGID, tear and origin
    // lines as sent. Then come control lines as link B would write them, with its node 6 added to
    // PATH.
    back.text = sent[0].text.substr(0, sent[0].text.find("SEEN-BY:")) + "SEEN-BY: 280/1 5 6\r\x01PATH: 280/1 6\r";
    dropPacket("00000001.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_B, OURS).message(back));
    const ProgramResult tossed = toss();
    ASSERT_EQ(tossed.exitCode, 0) << tossed.output << log();
    const HudsonCheck base = checkHudsonBase(messageBase());
    EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
    // The original is still the one message on its own board; the returned copy went to the
    // duplicate board instead.
    EXPECT_EQ(base.activeMsgs[HUDSON_BOARD - 1], 1);
    EXPECT_EQ(base.activeMsgs[DUP_BOARD - 1], 1);
}

// More messages than one unit of work holds: each goes out once and is
// marked, whether a list or the full scan found it.
TEST_F(LocalMailNode, ManyMessagesGoOutOnceEach) {
    constexpr int EACH = 130;
    for (int n = 1; n <= EACH; ++n) {
        // Every third message is left out of the list: of 130 in each base 87 are listed and 43
        // can be found only by the full scan.
        postEcho("Hudson " + std::to_string(n), n % 3 != 0);
        writeJam(jamBase_, "JAM " + std::to_string(n), n % 3 != 0);
    }
    // Entries that lead nowhere make both parts scan in full for the rest.
    listHudsonMessage(messageBase() + "ECHOMAIL.BBS", 999);
    dir_.write("msgbase/ECHOMAIL.JAM", dir_.read("msgbase/ECHOMAIL.JAM") + jamBase_ + " 999\r\n");
    const ProgramResult result = scan();
    ASSERT_EQ(result.exitCode, 0) << result.output << log();
    for (const NodeAddress& link : {LINK_A, LINK_B}) {
        SCOPED_TRACE(link.node);
        const Subjects sent = sorted(subjectsSentTo(link));
        EXPECT_EQ(sent.size(), 2u * EACH);
        // In a sorted list equal subjects are neighbours. No equal pair among 2 * 130 = 260
        // subjects, all of them different when posted, means that each went out exactly once.
        EXPECT_EQ(std::adjacent_find(sent.begin(), sent.end()), sent.end());
    }
    const HudsonCheck base = checkHudsonBase(messageBase());
    EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
    for (const CheckedMessage& message : base.messages) EXPECT_EQ(message.msgAttr, BBS_LOCAL) << message.subject;
    for (std::uint32_t n = 1; n <= EACH; ++n) EXPECT_TRUE(jamAttribute(jamBase_, n) & JAM_MSG_SENT) << n;

    // With /S the lists do not matter and both bases are searched, so a message left without its
    // mark would be sent a second time here.
    const ProgramResult again = scan({"/S"});
    ASSERT_EQ(again.exitCode, 0) << again.output << log();
    EXPECT_EQ(sentTo(LINK_A).size(), 2u * EACH);
}

// ---------------------------------------------------------------- misses

// A list entry that does not lead to a local unsent message of its kind
// makes the part scan everything; an ECHOMAIL.JAM line only its own area.
TEST_F(LocalMailNode, AListEntryThatLeadsNowhereMakesItAFullScan) {
    writeJam(jamBase_, "Sent before");
    const int sentEcho = postEcho("Sent echo before");
    const int sentNetmail = postNetmail("Sent netmail before", LINK_A, 0);
    // A first run turns these messages into ones already sent, which the cases below then list
    // again by their numbers.
    ASSERT_EQ(scan().exitCode, 0) << log();

    const std::string echomailList = messageBase() + "ECHOMAIL.BBS", netmailList = messageBase() + "NETMAIL.BBS";
    // Each case spoils one of the two lists in its own way. The expected result is the same for
    // all of them: listed and unlisted mail goes out once and both lists are gone.
    const struct {
        const char* name;
        std::function<void(int)> list;  // given a message that is listed once
    } cases[] = {
        {"an entry of a message sent before", [&](int) { listHudsonMessage(echomailList, sentEcho); }},
        {"an entry listed twice", [&](int listed) { listHudsonMessage(echomailList, listed); }},
        {"netmail in ECHOMAIL.BBS", [&](int) { listHudsonMessage(echomailList, sentNetmail); }},
        {"echomail in NETMAIL.BBS",
         [&](int) { listHudsonMessage(netmailList, postEcho("Echomail in NETMAIL.BBS", false)); }},
        {"an entry past the end of the base", [&](int) { listHudsonMessage(netmailList, 999); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name makes the subjects unique, since the packets and netmail of earlier cases
        // stay and are searched again.
        const std::string subject = std::string("Unlisted, ") + c.name;
        // The good message is posted, and thereby listed, before the case adds its entry, so a
        // valid line comes first in ECHOMAIL.BBS.
        c.list(postEcho("Listed, " + std::string(c.name)));
        postEcho(subject, false);
        // Both kinds are left unlisted in every case: a bad entry in one Hudson list has the scan
        // look for echomail and netmail alike.
        postNetmail(subject, LINK_A, 0, false);
        // Keeps the JAM part out, so the result rests on the Hudson lists alone.
        const ProgramResult result = scan({"/H"});
        ASSERT_EQ(result.exitCode, 0) << result.output << log();
        const Subjects sent = subjectsSentTo(LINK_A);
        // The full scan meets the listed message as well, and it must still go out no more than
        // once.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "Listed, " + std::string(c.name)), 1);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), subject), 1);
        bool netmailSent = false;
        for (const auto& [name, file] : netmailFiles()) netmailSent |= fieldText(file.header.subject) == subject;
        EXPECT_TRUE(netmailSent);
        EXPECT_FALSE(platform::fileExists(echomailList));
        EXPECT_FALSE(platform::fileExists(netmailList));
    }

    // Message 1 went out in the first run, so this line leads to a message already sent. It is
    // written first because writeJam adds its own line to the same list afterwards.
    dir_.write("msgbase/ECHOMAIL.JAM", jamBase_ + " 1\r\n");
    writeJam(jamBase_, "Listed JAM");
    writeJam(jamBase_, "Unlisted JAM", false);
    // Stays unsent, because the bad line names another area. It would go out if one bad entry had
    // all JAM areas scanned.
    writeJam(secondJamBase_, "Unlisted in another area", false);
    const ProgramResult result = scan({"/J"});
    ASSERT_EQ(result.exitCode, 0) << result.output << log();
    EXPECT_TRUE(contains(result.output, "Rescanning selected JAM areas\nScanning JAM area JAM.AREA...")) << result.output;
    EXPECT_FALSE(contains(result.output, "SECOND.JAM")) << result.output;
    const Subjects sent = subjectsSentTo(LINK_A);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "Listed JAM"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "Unlisted JAM"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "Unlisted in another area"), 0);
    EXPECT_FALSE(platform::fileExists(messageBase() + "ECHOMAIL.JAM"));
}

// ---------------------------------------------------------------- switches

// What one Scan sends and which lists it leaves.
struct SwitchCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::vector<std::string> switches;
    // Sets the configuration's option for a full scan, which has to act just like the /S switch.
    bool scanAlways;
    Subjects echomail;  // to link A
    Subjects netmail;
    // In the order in which the test looks for the files, as the two are compared without sorting.
    Subjects listsLeft;
    // Whether each part runs at all, told from the line it prints when it starts.
    bool jamPart, hudsonPart;
};

// GoogleTest calls this by its name to show the parameter; without it a failure would print the
// raw bytes of the struct.
void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

// These lists must be in sorted order, because the test sorts what it finds. Capitals come before
// small letters, so "Listed JAM" precedes "Listed echo".
const Subjects ALL_ECHOMAIL = {"Listed JAM", "Listed echo", "Unlisted JAM", "Unlisted echo"};
const Subjects HUDSON_ECHOMAIL = {"Listed echo", "Unlisted echo"};
const Subjects JAM_ECHOMAIL = {"Listed JAM", "Unlisted JAM"};
const Subjects ALL_NETMAIL = {"Listed netmail", "Unlisted netmail"};
// What a full scan leaves behind: it does not read the Hudson lists and so does not consume them,
// while ECHOMAIL.JAM goes whenever the JAM part runs.
const Subjects HUDSON_LISTS = {"ECHOMAIL.BBS", "NETMAIL.BBS"};

// A list survives when its part or kind of mail was switched off, so that a later run can still
// use it. /N also turns the JAM part off, since that part sends echomail only. The table uses the
// constants above and is filled at start-up in the order of the file, so it has to stay below
// them.
const SwitchCase SWITCH_CASES[] = {
    {"Lists", {}, false, {"Listed JAM", "Listed echo"}, {"Listed netmail"}, {}, true, true},
    {"Everything", {"/S"}, false, ALL_ECHOMAIL, ALL_NETMAIL, HUDSON_LISTS, true, true},
    {"ScanAlways", {}, true, ALL_ECHOMAIL, ALL_NETMAIL, HUDSON_LISTS, true, true},
    {"EchomailOnly", {"/E"}, false, {"Listed JAM", "Listed echo"}, {}, {"NETMAIL.BBS"}, true, true},
    {"NetmailOnly", {"/N"}, false, {}, {"Listed netmail"}, {"ECHOMAIL.BBS", "ECHOMAIL.JAM"}, false, true},
    {"HudsonOnly", {"/H"}, false, {"Listed echo"}, {"Listed netmail"}, {"ECHOMAIL.JAM"}, false, true},
    {"JamOnly", {"/J"}, false, {"Listed JAM"}, {}, HUDSON_LISTS, true, false},
    {"EchomailOnlyEverything", {"/E", "/S"}, false, ALL_ECHOMAIL, {}, HUDSON_LISTS, true, true},
    {"NetmailOnlyEverything", {"/N", "/S"}, false, {}, ALL_NETMAIL, {"ECHOMAIL.BBS", "ECHOMAIL.JAM", "NETMAIL.BBS"},
     false, true},
    {"HudsonOnlyEverything", {"/H", "/S"}, false, HUDSON_ECHOMAIL, ALL_NETMAIL,
     {"ECHOMAIL.BBS", "ECHOMAIL.JAM", "NETMAIL.BBS"}, false, true},
    {"JamOnlyEverything", {"/J", "/S"}, false, JAM_ECHOMAIL, {}, HUDSON_LISTS, true, false},
};

class ScanSwitches : public LocalMailNode, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ScanSwitches, ChooseTheListsAndThePartsThatRun) {
    const SwitchCase& c = GetParam();
    // The option is only ever added here, which is enough because each case starts with a fixture
    // of its own.
    nodeConfig_.msgBaseOptions = static_cast<std::uint16_t>(nodeConfig_.msgBaseOptions | (c.scanAlways ? MB_SCAN_ALWAYS : 0));
    saveConfig();
    postEcho("Listed echo");
    // One listed and one unlisted message of each kind tell a run by the lists from a full scan:
    // the unlisted ones go out in the second case alone.
    postEcho("Unlisted echo", false);
    postNetmail("Listed netmail", LINK_A, 0);
    postNetmail("Unlisted netmail", LINK_A, 0, false);
    writeJam(jamBase_, "Listed JAM");
    writeJam(jamBase_, "Unlisted JAM", false);

    const ProgramResult result = scan(c.switches);
    ASSERT_EQ(result.exitCode, 0) << result.output << log();
    EXPECT_EQ(sorted(subjectsSentTo(LINK_A)), c.echomail);
    EXPECT_EQ(sorted(subjectsSentTo(LINK_B)), c.echomail);
    Subjects netmail;
    for (const auto& [name, file] : netmailFiles()) netmail.push_back(std::string(fieldText(file.header.subject)));
    EXPECT_EQ(sorted(netmail), c.netmail);
    Subjects left;
    for (const char* list : {"ECHOMAIL.BBS", "ECHOMAIL.JAM", "NETMAIL.BBS"})
        if (platform::fileExists(messageBase() + list)) left.push_back(list);
    EXPECT_EQ(left, c.listsLeft);
    EXPECT_EQ(contains(result.output, "Scanning JAM message bases for outgoing messages..."), c.jamPart) << result.output;
    EXPECT_EQ(contains(result.output, "Scanning Hudson message base for outgoing messages..."), c.hudsonPart)
        << result.output;
    // Asked only when the JAM part ran, as otherwise it prints nothing about its areas. The full
    // scan is announced with /S or the option, and must not be when the lists were enough.
    if (c.jamPart) {
        const bool everything =
            c.scanAlways || std::find(c.switches.begin(), c.switches.end(), "/S") != c.switches.end();
        EXPECT_EQ(contains(result.output, "Rescanning all JAM areas"), everything) << result.output;
    }
    const HudsonCheck base = checkHudsonBase(messageBase());
    EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
    EXPECT_EQ(checkJamBase(jamBase_, {.tight = false}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Scan, ScanSwitches, ::testing::ValuesIn(SWITCH_CASES),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- options

// The tear line of each TearLineType, the TID line of all types but the
// default one, and ReTear's work on the tear line an editor wrote.
TEST_F(LocalMailNode, TearLineTypeAndReTearShapeTheEndOfTheText) {
    const std::string TID = std::string("\x01TID: ") + VERSION_STRING + "\r";
    const std::string ORIGIN = " * Origin: The JAM side (2:280/1)\r";
    const std::string EDITORS = "Hi\r--- GoldED 3.0\r * Origin: Mine (2:280/1)\r";
    // Four dashes are no tear line, so ReTear has to leave this line alone and put a new tear line
    // after it, before the origin line.
    const std::string DASHES = "Hi\r----\r * Origin: Mine (2:280/1)\r";
    // Types 2 and 3 write a bare "--- ", 4 and 5 none at all. Type 9 is beyond the others and gets
    // the tear line of type 0, but with a TID line. The text without a CR at its end must get one
    // before the origin line is added. Without ReTear an editor's tear and origin lines pass
    // unchanged.
    const struct {
        int tearLineType;
        bool reTear;
        std::string written, sent;  // the text between the kludges and the SEEN-BY lines
        bool tid;
    } cases[] = {
        {0, false, "Hi\r", "Hi\r" + TEAR + ORIGIN, false},
        {1, false, "Hi\r", "Hi\r--- Home BBS\r" + ORIGIN, true},
        {2, false, "Hi\r", "Hi\r--- \r" + ORIGIN, true},
        {3, false, "Hi\r", "Hi\r--- \r" + ORIGIN, true},
        {4, false, "Hi", "Hi\r" + ORIGIN, true},
        {5, false, "Hi\r", "Hi\r" + ORIGIN, true},
        {9, false, "Hi\r", "Hi\r" + TEAR + ORIGIN, true},
        {0, false, EDITORS, EDITORS, false},
        {0, true, EDITORS, "Hi\r" + TEAR + " * Origin: Mine (2:280/1)\r", false},
        {3, true, EDITORS, "Hi\r--- \r * Origin: Mine (2:280/1)\r", true},
        {5, true, EDITORS, "Hi\r * Origin: Mine (2:280/1)\r", true},
        {0, true, DASHES, "Hi\r----\r" + TEAR + " * Origin: Mine (2:280/1)\r", false},
    };
    // Used by type 1 alone, whose tear line becomes "--- Home BBS".
    setFieldText(nodeConfig_.customTearLine, "Home BBS");
    int n = 0;
    for (const auto& c : cases) {
        // The packets of earlier cases stay in the outbound directory, so the number in the
        // subject is what finds this case's message.
        const std::string subject = "Case " + std::to_string(++n);
        SCOPED_TRACE(subject);
        nodeConfig_.tearLineType = static_cast<std::uint8_t>(c.tearLineType);
        // The bit is set or cleared each time, since nodeConfig_ carries over from one case to the
        // next.
        nodeConfig_.msgBaseOptions = static_cast<std::uint16_t>(c.reTear ? nodeConfig_.msgBaseOptions | MB_RETEAR
                                                                         : nodeConfig_.msgBaseOptions & ~MB_RETEAR);
        saveConfig();
        // Each text starts with the TID line of an editor, to see whether Scan replaces it or
        // leaves it.
        writeJam(jamBase_, subject, true, "\x01TID: GoldED 3.0\r" + c.written);
        const ProgramResult result = scan();
        ASSERT_EQ(result.exitCode, 0) << result.output << log();
        std::string text;
        for (const CheckedPacketMessage& message : sentTo(LINK_A))
            if (message.subject == subject) text = message.text;
        // Also catches a message that never went out, as the text is then still empty.
        ASSERT_TRUE(text.starts_with("AREA:JAM.AREA\r")) << text;
        // With the AREA line gone, our TID line must be the first thing in the text.
        text.erase(0, text.find('\r') + 1);
        EXPECT_EQ(text.starts_with(TID), c.tid) << text;
        // There is one TID or the other: the editor's line survives exactly when Scan writes none
        // of its own.
        EXPECT_EQ(contains(text, "\x01TID: GoldED 3.0\r"), !c.tid) << text;
        // The CR in front and the SEEN-BY line behind tie the expected part down at both ends, so
        // an extra line before, between or after its lines is noticed.
        EXPECT_TRUE(contains(text, "\r" + c.sent + "SEEN-BY: 280/1 5 6\r")) << text;
    }
}

// The attribute of exported netmail: local, kill/sent unless "Keep exported
// netmail", file request with a FLAGS FRQ line, and what the BBS set.
TEST_F(LocalMailNode, ExportedNetmailGetsTheAttributesOfItsOptions) {
    // The kept cases lack kill/sent, and the crash case shows that a flag set on the BBS is added
    // to the others. In the last text the literal is split after \x01 because the F of FLAGS is a
    // hex digit and would be read as part of the escape.
    const struct {
        const char* subject;
        bool keep;
        int netAttr;
        std::string text;
        std::uint16_t attribute;
    } cases[] = {
        {"Plain", false, 0, "Hi\r", MSG_PRIVATE | MSG_LOCAL | MSG_KILL_SENT},
        {"Kept", true, 0, "Hi\r", MSG_PRIVATE | MSG_LOCAL},
        {"Crash", true, BBS_NET_CRASH, "Hi\r", MSG_PRIVATE | MSG_CRASH | MSG_LOCAL},
        {"File request", false, 0, "\x01" "FLAGS DIR FRQ\rHi\r", MSG_PRIVATE | MSG_LOCAL | MSG_KILL_SENT | MSG_FILE_REQUEST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        // Set or cleared for each case, or the file request would inherit the option from the case
        // before it and lose its kill/sent bit.
        nodeConfig_.mailOptions = static_cast<std::uint16_t>(c.keep ? nodeConfig_.mailOptions | MAIL_KEEP_EXPORTED
                                                                    : nodeConfig_.mailOptions & ~MAIL_KEEP_EXPORTED);
        saveConfig();
        postNetmail(c.subject, LINK_A, c.netAttr, true, c.text);
        const ProgramResult result = scan();
        ASSERT_EQ(result.exitCode, 0) << result.output << log();
        // Netmail exported by earlier cases is still in the directory, so the file is picked by
        // its subject and not by its place.
        EXPECT_EQ(netmailWithSubject(netmailFiles(), c.subject).header.attribute, c.attribute);
    }
}

}  // namespace
