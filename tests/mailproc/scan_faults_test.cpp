// ZARVO2 Scan when things go wrong: a scan that stops keeps the lists it
// took over for the next run, and what an editor lists meanwhile is not
// lost; a bad ECHOMAIL.JAM line or a message too big for the message buffer
// is passed over with a log line and never ends the scan nor goes out empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mailproc/scan_batch.h"
#include "msgbase/jam_base.h"
#include "msgbase/jam_maint.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/text_field.h"
#include "support/hudson_checker.h"
#include "support/jam_checker.h"
#include "support/local_mail_node.h"
#include "tools/lib/record_fixtures.h"

namespace {

namespace fs = std::filesystem;

// A directory under the highest name a netmail file may get: no netmail
// can be written.
constexpr const char* HIGHEST_NETMAIL = "4294967295.ZVL";
// Larger than the message buffer of the smallest maximum message size.
const std::string TOO_BIG(50000, 'x');
constexpr int ONLY_A_BOARD = 9;
constexpr std::uint32_t NAMES_TO_TAKE = 200;

std::string hex8(std::uint32_t value) {
    char name[16];
    std::snprintf(name, sizeof name, "%08X", value);
    return name;
}

// As an editor deletes a message: its header gets the deleted bit.
void deleteJamMessage(const std::string& basePath, std::uint32_t number) {
    std::string header, index;
    ASSERT_TRUE(platform::readWholeFile(basePath + ".jhr", header));
    ASSERT_TRUE(platform::readWholeFile(basePath + ".jdx", index));
    const std::size_t at = (number - 1) * 8 + 4;
    std::uint32_t offset = 0;
    std::memcpy(&offset, index.data() + at, sizeof offset);
    std::uint32_t attribute = 0;
    std::memcpy(&attribute, header.data() + offset + 52, sizeof attribute);
    attribute |= JAM_MSG_DELETED;
    std::memcpy(header.data() + offset + 52, &attribute, sizeof attribute);
    ASSERT_TRUE(platform::writeFileAtomically(basePath + ".jhr", header.data(), header.size()));
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::vector<std::string> listsIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const platform::DirEntry& entry : platform::findFiles(directory, "*MAIL.*"))
        if (!entry.name.starts_with("MSG")) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(LocalMailNode, AStoppedScanKeepsItsListsAndNothingListedMeanwhileIsLost) {
    setFieldText(nodeConfig_.sentEchomailPath, dir_.makeDir("sent"));
    saveConfig();
    postEcho("Before the stop");
    postNetmail("Cannot be written", LINK_A, 0);
    writeJam(jamBase_, "JAM before the stop");
    fs::create_directory(layout_.netmail() + HIGHEST_NETMAIL);

    const ProgramResult stopped = scan();
    EXPECT_EQ(stopped.exitCode, 1) << stopped.output << log();
    EXPECT_TRUE(contains(log(), "Scan handling error")) << log();
    // The JAM part was done before the Hudson part stopped; what the Hudson
    // part had taken waits for the next run.
    EXPECT_EQ(subjectsSentTo(LINK_A), Subjects{"JAM before the stop"});
    EXPECT_EQ(storedSubjects(dir_.file("sent/")), Subjects{"JAM before the stop"});
    EXPECT_TRUE(netmailFiles().empty());
    HudsonCheck base = checkHudsonBase(messageBase());
    EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
    for (const CheckedMessage& message : base.messages) EXPECT_TRUE(message.msgAttr & (BBS_ECHO_UNSENT | BBS_NET_UNSENT));
    // Both Hudson lists wait for the next run, taken over; ECHOMAIL.JAM is done.
    const std::vector<std::string> taken = listsIn(messageBase());
    EXPECT_EQ(taken.size(), 2u);
    for (const std::string& name : taken) EXPECT_FALSE(name.ends_with(".BBS") || name.ends_with(".JAM")) << name;

    // The BBS lists another message; then the obstacle goes.
    postEcho("After the take-over");
    fs::remove(layout_.netmail() + HIGHEST_NETMAIL);
    const ProgramResult again = scan();
    ASSERT_EQ(again.exitCode, 0) << again.output << log();
    const Subjects expected = {"After the take-over", "Before the stop", "JAM before the stop"};
    EXPECT_EQ(sorted(subjectsSentTo(LINK_A)), expected);
    EXPECT_EQ(sorted(subjectsSentTo(LINK_B)), expected);
    EXPECT_EQ(storedSubjects(dir_.file("sent/")), expected);
    ASSERT_EQ(netmailFiles().size(), 1u);
    EXPECT_EQ(fieldText(netmailFiles().begin()->second.header.subject), "Cannot be written");
    EXPECT_EQ(listsIn(messageBase()), std::vector<std::string>{});
    base = checkHudsonBase(messageBase());
    EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
    for (const CheckedMessage& message : base.messages)
        EXPECT_FALSE(message.msgAttr & (BBS_ECHO_UNSENT | BBS_NET_UNSENT)) << message.subject;
}

TEST_F(LocalMailNode, BadListLinesAndMessagesTooBigArePassedOver) {
    writeJam(jamBase_, "Before the bad lines");
    const std::uint32_t tooBig = writeJam(jamBase_, "Too big for JAM", true, TOO_BIG + "\r");
    writeJam(jamBase_, "Not listed", false);
    writeJam(jamBase_, "Listed after the bad lines");
    // Lines of a list that an editor damaged.
    const std::string list = dir_.read("msgbase/ECHOMAIL.JAM");
    const std::size_t third = list.find('\n', list.find('\n') + 1) + 1;
    dir_.write("msgbase/ECHOMAIL.JAM", list.substr(0, third) + "no number here\r\n" + jamBase_ + " 12x\r\n" +
                                           jamBase_ + "\r\n" + list.substr(third));
    BbsMessage big;
    big.subject = "Too big for Hudson";
    big.text = TOO_BIG + "\r";
    post(big, "ECHOMAIL.BBS");
    postEcho("Hudson after the big one");

    const ProgramResult result = scan();
    ASSERT_EQ(result.exitCode, 0) << result.output << log();
    const Subjects expected = {"Before the bad lines", "Hudson after the big one", "Listed after the bad lines",
                               "Not listed"};
    EXPECT_EQ(sorted(subjectsSentTo(LINK_A)), expected);
    for (const CheckedPacketMessage& message : sentTo(LINK_A)) {
        EXPECT_TRUE(contains(message.text, "\rWritten ")) << message.text;
        EXPECT_TRUE(contains(message.text, " * Origin: ")) << message.text;
    }
    const std::string text = log();
    // Once: the first bad line has every JAM area scanned in full.
    EXPECT_EQ(countOf(text, "Bad line in ECHOMAIL.JAM: all JAM areas are scanned"), 1u) << text;
    EXPECT_TRUE(contains(text, "Message too big: message #" + std::to_string(tooBig) + " in JAM base " + jamBase_ +
                                   " ══► Skipped"))
        << text;
    EXPECT_TRUE(contains(text, "Message too big: message #1 in board #1 ══► Skipped")) << text;
    EXPECT_FALSE(platform::fileExists(messageBase() + "ECHOMAIL.JAM"));
    // What was passed over stays unsent; the rest is marked.
    EXPECT_EQ(jamAttribute(jamBase_, tooBig), JAM_MSG_TYPEECHO | JAM_MSG_LOCAL);
    const HudsonCheck base = checkHudsonBase(messageBase());
    EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
    ASSERT_EQ(base.messages.size(), 2u);
    EXPECT_EQ(base.messages[0].msgAttr, BBS_LOCAL_ECHOMAIL);
    EXPECT_EQ(base.messages[1].msgAttr, BBS_LOCAL);
}

// A message that reached only some of its links when the writing failed is
// not committed to them: the next run sends it to every link once.
TEST_F(LocalMailNode, AMessageThatFailedHalfwayIsNotSentTwice) {
    AreaRecord onlyA = makeAreaRecord("A.ONLY", {LINK_A});
    onlyA.hudsonBoard = ONLY_A_BOARD;
    std::vector<AreaRecord> areas = readAreaFile();
    areas.insert(areas.begin(), onlyA);
    ASSERT_TRUE(writeAreaFile(areas));
    postEcho("To link A only", true, ONLY_A_BOARD);
    postEcho("To both links");
    // Link A's packet gets the first name of the run; every other is taken.
    nodeConfig_.runSerialFloor = platform::wallNow() * 16u + 0x100000u;
    saveConfig();
    for (std::uint32_t n = 1; n <= NAMES_TO_TAKE; ++n)
        fs::create_directory(layout_.outbound() + hex8(nodeConfig_.runSerialFloor + n) + ".TMP");

    const ProgramResult failed = scan();
    EXPECT_EQ(failed.exitCode, 1) << failed.output << log();
    EXPECT_TRUE(contains(log(), "Scan handling error")) << log();
    for (std::uint32_t n = 1; n <= NAMES_TO_TAKE; ++n)
        fs::remove(layout_.outbound() + hex8(nodeConfig_.runSerialFloor + n) + ".TMP");

    const ProgramResult again = scan();
    ASSERT_EQ(again.exitCode, 0) << again.output << log();
    EXPECT_EQ(sorted(subjectsSentTo(LINK_A)), (Subjects{"To both links", "To link A only"}));
    EXPECT_EQ(subjectsSentTo(LINK_B), Subjects{"To both links"});
}

// A mark left for the next start (its base was locked, or the run was
// killed before it) is made only on the message it was made for: JAM
// maintenance may have renumbered the base meanwhile.
TEST_F(LocalMailNode, AMarkLeftForTheNextStartNeverMarksAnotherMessage) {
    const std::uint32_t deleted = writeJam(jamBase_, "Deleted by its author", false);
    const std::uint32_t exported = writeJam(jamBase_, "Sent before the stop", false);
    writeJam(jamBase_, "Written after the stop");
    deleteJamMessage(jamBase_, deleted);
    // The marks file of a batch that committed: "J <number> <check> <base>".
    MessageBuffer sent(1024);
    fillJamMessage(sent, "Sent before the stop", "");
    dir_.write(SCAN_MARKS_NAME, dir_.file(SCAN_BATCH_NAME) + "\nJ " + std::to_string(exported) + " " +
                                    std::to_string(scanMarkCheck(sent)) + " " + jamBase_ + "\n");
    // Maintenance renumbers the base: the message sent gets number 1, the
    // one written after it number 2.
    std::uint32_t saved = 0;
    for (const AreaRecord& area : readAreaFile()) {
        if (fieldText(area.tag) == "JAM.AREA") {
            ASSERT_EQ(jamMaint(area, 0, "Demo SysOp", saved), 0);
        }
    }
    jamCloseBaseNow();

    const ProgramResult result = scan();
    ASSERT_EQ(result.exitCode, 0) << result.output << log();
    const Subjects subjects = subjectsSentTo(LINK_A);
    EXPECT_EQ(std::count(subjects.begin(), subjects.end(), "Written after the stop"), 1) << log();
    EXPECT_TRUE(contains(log(), "The message #2 of " + jamBase_ + " is no longer the one sent: not marked")) << log();
    EXPECT_FALSE(platform::fileExists(dir_.file(SCAN_MARKS_NAME)));
}

}  // namespace
