// ZARVO2 answering the area-manager requests of its linked systems: the
// status report with its texts, the links in ZARVO.AR and the settings in
// ZARVO.NOD afterwards, remote maintenance, the information messages and
// the areas asked from an uplink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mailproc/area_manager.h"
#include "mailproc/conference_lists.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/area_mgr_node.h"
#include "tools/lib/record_fixtures.h"

namespace {

namespace fs = std::filesystem;

// A and B stand for the nodes whose records the tests reach as nodes_[0] and nodes_[1]. The tests
// sign A's requests with "Secret" and B's with "OTHER". A may rescan, do remote maintenance and
// have areas asked from the uplink; the cases sent by B show the same requests refused.
constexpr NodeAddress A{2, 280, 5, 0};  // link A of the node
constexpr NodeAddress B{2, 280, 6, 0};  // link B

// Pins the whole status report byte for byte, so a change to one of its texts, to the dot padding
// or to a line end shows up here first. The tables further down look only for parts of the report.
TEST_F(AreaMgrNode, TheStatusReportReadsAsTheSystemWritesIt) {
    writeRequest(A, "Secret", "+PASS.AREA\r-JAM.AREA\r");
    const ProgramResult result = runMgr();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<Reply> replies = netmails();
    ASSERT_EQ(replies.size(), 1u);
    const Reply& reply = replies[0];
    EXPECT_EQ(reply.subject, "Zarvo AreaMgr status report");
    EXPECT_EQ(reply.to, "Ann Link");
    EXPECT_EQ(std::string(fieldText(reply.header.fromName)), "Zarvo AreaMgr");
    // The unary plus turns the record field into a promoted temporary. The macro then binds no
    // reference to the field itself, which a packed record would not allow, and a byte-sized field
    // prints as a number instead of a character.
    EXPECT_EQ(+reply.header.attribute, MSG_PRIVATE | MSG_LOCAL | MSG_KILL_SENT);
    EXPECT_EQ(+reply.header.destinationNode, +A.node);
    // rfind with position 0 can match only at the start, so this is a prefix test. It ends after
    // the MSGID address because the serial that follows is not fixed by the test.
    EXPECT_EQ(reply.text.rfind("\x01INTL 2:280/5 2:280/1\r\x01MSGID: 2:280/1 ", 0), 0u) << reply.text;
    EXPECT_NE(reply.text.find("\r\x01REPLY: 2:280/5 12345678\r\x01PID: Zarvo/2 1.60\r"), std::string::npos);
    // The results come in the order of the tags, not of the request, which named PASS.AREA first.
    // The dots fill up so that the result text starts in one column: 8 letters and 32 dots for
    // JAM.AREA, 9 letters and 31 dots for PASS.AREA. A starts with four links (HUDSON, JAM,
    // LOCKED, RO), loses one and gains one, so the count is 4 again.
    EXPECT_EQ(reply.body,
              "Zarvo AreaMgr status report for 2:280/5 on 2:280/1\r"
              "\rResult of requested mutations:\r"
              "- JAM.AREA " + std::string(32, '.') + " removed\r"
              "- PASS.AREA " + std::string(31, '.') + " added\r"
              "\rYou are connected to 4 areas.\r"
              "Node status : ACTIVE\r"
              "Notify      : OFF\r"
              "Compression : zip -j -q\r"
              "- available : ZIP\r"
              "\rUse %HELP in a message to Zarvo for more information.\r\r"
              "Questions? Write to Sam.\r");
    EXPECT_NE(link("PASS.AREA", A), nullptr);
    EXPECT_EQ(link("JAM.AREA", A), nullptr);
    // B was linked to the same area. A disconnect must take only the sender out of the export
    // list, not close up or clear the list for the others.
    EXPECT_NE(link("JAM.AREA", B), nullptr);
    EXPECT_TRUE(contains(areaMgrLog(), "Accepted AreaMgr request from 2:280/5"));
}

// One request and what must hold after the run. replyHas is looked for in the first netmail only,
// so with two replies the text has to be in that one. linkedA asks about A even when B sent the
// request, which is how a refused attempt by B on A's links is checked.
struct RequestCase {
    const char* name;
    NodeAddress from;
    const char* subject;
    const char* body;
    std::vector<std::string> replyHas;    // in the first reply
    std::vector<std::string> replyLacks;  // in every reply
    std::vector<std::pair<const char*, bool>> linkedA;  // area, whether A is linked afterwards
    // A case that leaves this last member out expects the status or error report alone. Remote
    // maintenance gives two netmails, as the report goes to the maintained node and to the one
    // that asked.
    std::size_t replies = 1;
};

// Some cases rest on the starting links. LaterLineWins keeps just the disconnect, and since A was
// not linked to PASS.AREA the result is "not active", not "removed". DisconnectAllButListed
// removes JAM.AREA alone, which leaves HUDSON, LOCKED and RO: 3 areas. An area of a foreign group
// is "not found", while one of A's own group that is closed to requests is "not allowed".
// PassiveAsLastLine has no final CR, so the last line must count without one. AutoBclClamped cuts
// 5000 down to 999.
const RequestCase REQUEST_CASES[] = {
    {"WrongPassword", A, "Guess", "+PASS.AREA\r",
     {"Your AreaMgr request contained a wrong password: 'Guess'\r\rUse %HELP"},
     {"Secret", "SECRET", "PASS.AREA"}, {{"PASS.AREA", false}}},
    {"PasswordOfAnotherNode", A, "OTHER", "+PASS.AREA\r", {"wrong password: 'OTHER'"}, {"Secret"},
     {{"PASS.AREA", false}}},
    {"PasswordInOtherCase", A, "sEcReT", "+PASS.AREA\r", {resultLine("PASS.AREA", " added")}, {},
     {{"PASS.AREA", true}}},
    {"LaterLineWins", A, "Secret", "+PASS.AREA\r-PASS.AREA\r", {resultLine("PASS.AREA", " not active")}, {},
     {{"PASS.AREA", false}}},
    {"ConnectWithoutSign", A, "Secret", "pass.area\r", {resultLine("PASS.AREA", " added")}, {},
     {{"PASS.AREA", true}}},
    {"AlreadyActive", A, "Secret", "+HUDSON.AREA\r", {resultLine("HUDSON.AREA", " already active")}, {},
     {{"HUDSON.AREA", true}}},
    {"ReadOnlyLinkStays", A, "Secret", "-RO.AREA\r", {resultLine("RO.AREA", " not allowed")}, {},
     {{"RO.AREA", true}}},
    {"LockedLinkStays", A, "Secret", "-LOCKED.AREA\r", {resultLine("LOCKED.AREA", " not allowed")}, {},
     {{"LOCKED.AREA", true}}},
    {"OtherGroupIsNotFound", A, "Secret", "+GROUPB.AREA\r", {resultLine("GROUPB.AREA", " not found")}, {},
     {{"GROUPB.AREA", false}}},
    {"AreaClosedToTheAreaManager", A, "Secret", "+NOFIX.AREA\r", {resultLine("NOFIX.AREA", " not allowed")}, {},
     {{"NOFIX.AREA", false}}},
    {"LocalArea", A, "Secret", "+LOCAL.AREA\r", {resultLine("LOCAL.AREA", " not found")}, {},
     {{"LOCAL.AREA", false}}},
    {"UnknownDisconnect", A, "Secret", "-NO.SUCH.AREA\r", {resultLine("NO.SUCH.AREA", " not found")}, {}, {}},
    {"WildcardsAreIgnored", A, "Secret", "+*\r+PASS.*\r+P?SS.AREA\r", {"You are connected to 4 areas."},
     {"Result of requested mutations"}, {{"PASS.AREA", false}}},
    {"CommentsAndQuotesAreSkipped", A, "Secret", "; +PASS.AREA\r> +PASS.AREA\r", {}, {"Result of"},
     {{"PASS.AREA", false}}},
    {"TearLineEndsTheRequest", A, "Secret", "---\r+PASS.AREA\r", {}, {"Result of"}, {{"PASS.AREA", false}}},
    {"DisconnectAllButListed", A, "Secret", "%-ALL\r+HUDSON.AREA\r",
     {resultLine("JAM.AREA", " removed"), resultLine("RO.AREA", " not allowed"),
      resultLine("HUDSON.AREA", " already active"), "You are connected to 3 areas."},
     {}, {{"JAM.AREA", false}, {"HUDSON.AREA", true}, {"RO.AREA", true}}},
    {"ConnectAll", A, "Secret", "%+ALL\r", {resultLine("PASS.AREA", " added")}, {"GROUPB.AREA", "NOFIX.AREA"},
     {{"PASS.AREA", true}, {"GROUPB.AREA", false}}},
    {"ShortPasswordIgnored", A, "Secret", "%PWD abc\r",
     {"AreaMgr pwd : new password ignored (should be at least 5 characters long)\r"}, {}, {}},
    {"PassiveAsLastLine", A, "Secret", "%PASSIVE", {"Node status : PASSIVE (new setting)\r"}, {}, {}},
    {"NotifyOn", A, "Secret", "%NOTIFY ON\r", {"Notify      : ON (new setting)\r"}, {}, {}},
    {"MethodWithoutProgram", A, "Secret -JAR", "",
     {"Compression : zip -j -q (requested program unknown or not available)\r"}, {}, {}},
    // The list falls due at once: its announcement is the second netmail.
    {"AutoBclClamped", A, "Secret", "%AUTOBCL 5000\r", {"Auto BCL    : 999 days\r"}, {}, {}, 2},
    {"BadCommandIsOnlyLogged", A, "Secret", "%FOOBAR\r", {"You are connected to 4 areas."}, {"FOOBAR"}, {}},
    {"RescanOfAnUnlinkedArea", A, "Secret", "=PASS.AREA\r", {resultLine("PASS.AREA", " not found")}, {},
     {{"PASS.AREA", false}}},
    {"ConnectAndRescan", A, "Secret", "+PASS.AREA,R=50\r",
     {resultLine("PASS.AREA", " added"), "Can't rescan pass-through area PASS.AREA\r"}, {}, {{"PASS.AREA", true}}},
    {"RescanWithoutTheRight", B, "OTHER", "=HUDSON.AREA\r",
     {resultLine("HUDSON.AREA", " rescan not allowed"), "Node 2:280/6 is not allowed to rescan the message base.\r"},
     {"Rescanned"}, {}},
    {"RescanOfAnUnknownArea", A, "Secret", "=NO.SUCH.AREA\r", {resultLine("NO.SUCH.AREA", " not found")}, {}, {}},
    {"RemoteMaintenance", A, "Secret", "%FROM 2:280/6\r-PASS.AREA\r",
     {"status report for 2:280/6 on 2:280/1\rRemote maintenance performed by 2:280/5\r",
      resultLine("PASS.AREA", " removed")},
     {}, {}, 2},
    {"RemoteMaintenanceWithoutTheRight", B, "OTHER", "%FROM 2:280/5\r-HUDSON.AREA\r",
     {"Illegal attempt to perform remote maintenance by 2:280/6\r"}, {"HUDSON.AREA"}, {{"HUDSON.AREA", true}}},
    {"RemoteMaintenanceOfAnUnlistedNode", A, "Secret", "%FROM 2:280/99\r",
     {"Invalid AreaMgr request: 2:280/99 is not listed in Node Manager\r"}, {}, {}},
    {"BadFromNode", A, "Secret", "%FROM 2:280\r", {"Bad FROM node used\r"}, {}, {}},
    {"RemoteMaintenanceKeepsThePasswords", A, "Secret", "%FROM 2:280/6\r%PWD TAKEN1\r%PKTPWD TAKEN\r",
     {"AreaMgr pwd : not allowed under remote maintenance\r", "Packet pwd  : not allowed under remote maintenance\r"},
     {}, {}, 2},
};

// TEST_P needs a fixture that is also a WithParamInterface. Adding it in a derived class leaves
// AreaMgrNode without a parameter, so the TEST_F tests here can go on using it.
class RequestTable : public AreaMgrNode, public ::testing::WithParamInterface<RequestCase> {};

// Runs one case from start to end: write the request, run the manager, then compare the replies
// and the area file. The refusal cases put the stored password in replyLacks, so an answer that
// quoted it to the sender would fail.
TEST_P(RequestTable, ReplyAndLinks) {
    const RequestCase& c = GetParam();
    writeRequest(c.from, c.subject, c.body);
    const ProgramResult result = runMgr();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<Reply> replies = netmails();
    // This has to be an ASSERT: the next check indexes replies[0], which does not exist when the
    // run answered nothing.
    ASSERT_EQ(replies.size(), c.replies) << result.output;
    for (const std::string& part : c.replyHas) EXPECT_TRUE(contains(replies[0].body, part)) << part << "\n" << replies[0].body;
    for (const Reply& reply : replies)
        for (const std::string& part : c.replyLacks) EXPECT_FALSE(contains(reply.body, part)) << part << "\n" << reply.body;
    // Comparing the two booleans checks both directions in one loop, a link that must exist and
    // one that must not. A case with an empty list, such as BadFromNode, says nothing about links.
    for (const auto& [tag, linked] : c.linkedA) EXPECT_EQ(link(tag, A) != nullptr, linked) << tag;
}

// The generator makes the case name part of the test name, as in
// AreaMgr/RequestTable.ReplyAndLinks/WrongPassword. GoogleTest wants these names unique and made
// of letters and digits, so a new case needs a one-word name that is not used yet.
INSTANTIATE_TEST_SUITE_P(AreaMgr, RequestTable, ::testing::ValuesIn(REQUEST_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// "Secret" is a valid password, but it is A's. The sender is looked up first, and without a node
// record the password is of no use to it: it gets an error report in place of a status report, and
// no line of the request is carried out.
TEST_F(AreaMgrNode, AnUnlistedSystemIsToldWhomToAsk) {
    writeRequest(UNLISTED, "Secret", "+PASS.AREA\r");
    ASSERT_EQ(runMgr().exitCode, 0);
    const std::vector<Reply> replies = netmails();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].subject, "AreaMgr error report");
    EXPECT_EQ(replies[0].to, "SysOp");
    EXPECT_EQ(+replies[0].header.destinationNode, +UNLISTED.node);
    EXPECT_EQ(replies[0].body, "2:280/7 is not authorized to make AreaMgr requests.\rPlease contact Sam Sysop.\r\r"
                               "Questions? Write to Sam.\r");
    EXPECT_EQ(link("PASS.AREA", UNLISTED), nullptr);
    EXPECT_TRUE(contains(areaMgrLog(), "Unauthorized AreaMgr request from node 2:280/7"));
}

// An empty subject equals an empty stored password, so a plain comparison would let in whoever
// writes the node's address as sender. The test holds the rule that a node without a password can
// request nothing. B is linked to PASS.AREA at the start, so the link that is still there proves
// the disconnect was not done.
TEST_F(AreaMgrNode, AnEmptyStoredPasswordRefusesEveryRequest) {
    nodes_[1].areaMgrPassword[0] = '\0';
    // nodes_ and areas_ are the test's copies in memory; a change to them reaches the run only
    // once the files are written again. The request is written after this, in the order the other
    // tests keep too.
    resetFiles();
    writeRequest(B, "", "-PASS.AREA\r");
    ASSERT_EQ(runMgr().exitCode, 0);
    ASSERT_EQ(netmails().size(), 1u);
    EXPECT_TRUE(contains(netmails()[0].body, "wrong password: ''"));
    EXPECT_NE(link("PASS.AREA", B), nullptr);
}

// Sends all settings in one request and reads them back from the node record, not just from the
// report. Passwords are stored in upper case: abcde1 becomes ABCDE1, yet the second request,
// signed in lower case, is accepted, so the comparison ignores case.
TEST_F(AreaMgrNode, SettingsReachTheNodeFile) {
    writeRequest(A, "Secret", "%PWD abcde1\r%PKTPWD new\r%PASSIVE\r%NOTIFY ON\r%AUTOBCL 7\r%COMPRESS ZIP\r");
    ASSERT_EQ(runMgr().exitCode, 0);
    const NodeRecord a = node(A);
    EXPECT_EQ(fieldText(a.areaMgrPassword), "ABCDE1");
    EXPECT_EQ(fieldText(a.packetPassword), "NEW");
    // With both bits in the mask, one comparison shows that %PASSIVE cleared NODE_ACTIVE and that
    // %NOTIFY ON set NODE_NOTIFY. The other flags of the record are left out of it.
    EXPECT_EQ(a.flags & (NODE_ACTIVE | NODE_NOTIFY), NODE_NOTIFY);
    EXPECT_EQ(+a.autoBclDays, 7);
    // The status report is the first netmail. More may follow it, since switching on the automatic
    // list can make that list due at once, so the number of replies is not checked here.
    const std::string body = netmails().at(0).body;
    for (const char* line : {"AreaMgr pwd : new password accepted\r", "Packet pwd  : new password accepted\r",
                             "Auto BCL    : 7 days\r", "Node status : PASSIVE (new setting)\r"})
        EXPECT_TRUE(contains(body, line)) << line << body;
    // The new password is the one that counts from now on.
    writeRequest(A, "abcde1", "%ACTIVE\r");
    ASSERT_EQ(runMgr().exitCode, 0);
    // Being passive does not shut a node out of the area manager. If it did, %ACTIVE could not be
    // answered and the node would have no way back by itself.
    EXPECT_TRUE(node(A).flags & NODE_ACTIVE);
}

// After %FROM the rest of the request works on B's record, though A signed it. The maintained node
// gets its copy of the report first, then the one that asked, with the same body.
TEST_F(AreaMgrNode, RemoteMaintenanceChangesTheMaintainedNodeOnly) {
    writeRequest(A, "Secret", "%FROM 2:280/6\r%PWD TAKEN1\r%PKTPWD TAKEN\r-PASS.AREA\r");
    ASSERT_EQ(runMgr().exitCode, 0);
    const std::vector<Reply> replies = netmails();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].to, "Bob Link");
    EXPECT_EQ(replies[1].to, "Ann Link");
    EXPECT_EQ(replies[0].body, replies[1].body);
    EXPECT_EQ(link("PASS.AREA", B), nullptr);
    EXPECT_EQ(fieldText(node(B).areaMgrPassword), PASSWORD_B);
    EXPECT_EQ(fieldText(node(B).packetPassword), "PKTB");
    // A refused %PWD must not fall back on the sender's own record either, so both nodes are
    // checked for their old passwords.
    EXPECT_EQ(fieldText(node(A).areaMgrPassword), PASSWORD_A);
}

// With the option bits cleared, commands that are otherwise valid are handled like unknown ones:
// the log shows them in upper case without the percent sign, and the sender gets a report with no
// word of them. The request as a whole is still accepted and answered.
TEST_F(AreaMgrNode, CommandsNeedTheirOptions) {
    setAreaMgrOptions(0);
    writeRequest(A, "Secret", "%+ALL\r%PWD abcdef\r%PASSIVE\r");
    ASSERT_EQ(runMgr().exitCode, 0);
    const std::string body = netmails().at(0).body;
    EXPECT_FALSE(contains(body, "Result of requested mutations")) << body;
    EXPECT_FALSE(contains(body, "Node status")) << body;
    EXPECT_EQ(link("PASS.AREA", A), nullptr);
    EXPECT_EQ(fieldText(node(A).areaMgrPassword), PASSWORD_A);
    EXPECT_TRUE(node(A).flags & NODE_ACTIVE);
    for (const char* command : {"Bad command: \"+ALL\"", "Bad command: \"PWD ABCDEF\"", "Bad command: \"PASSIVE\""})
        EXPECT_TRUE(contains(areaMgrLog(), command)) << command;
}

TEST_F(AreaMgrNode, AFullExportListRefusesAConnectAndKeepsItsLinks) {
    AreaRecord full = makeAreaRecord("FULL.AREA");
    // Without this bit the area would be "not allowed" for being closed to requests, as NOFIX.AREA
    // is, and the test would pass without ever meeting the full list.
    full.options |= AREA_AREAFIX;
    // Nodes 100 to 163 make 64 links, as many as the export list holds, so there is no free place
    // left for A.
    for (std::uint16_t n = 100; n < 164; ++n) addExport(full, NodeAddress{2, 281, n, 0});
    areas_.insert(areas_.begin() + 2, full);
    resetFiles();
    writeRequest(A, "Secret", "+FULL.AREA\r");
    ASSERT_EQ(runMgr().exitCode, 0);
    EXPECT_TRUE(contains(netmails().at(0).body, resultLine("FULL.AREA", " not allowed")));
    const std::vector<AreaRecord> after = readAreaFile();
    const AreaRecord* record = area(after, "FULL.AREA");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(exportCount(*record, config.maxExports), 64u);
    // Node 163 was added last and sits at index 163 - 100 = 63. Finding it there shows that the
    // refused connect neither wrote over the last place nor moved the links before it.
    EXPECT_EQ(findExport(*record, NodeAddress{2, 281, 163, 0}, config.maxExports), 63);
}

// The first message takes 128 result lines, AREA1000 to AREA1127, and the second the other 72. The
// closing part of the report, with the count of 4 + 200 = 204 areas, comes once, after the last
// result.
TEST_F(AreaMgrNode, TwoHundredAreaLinesGiveAContinuedReport) {
    std::string body;
    for (int n = 0; n < 200; ++n) {
        // Counting from 1000 gives all tags the same length, so their sorted order is their
        // numeric order and the tag at the break between the messages can be named in advance.
        const std::string tag = "AREA" + std::to_string(1000 + n);
        AreaRecord added = makeAreaRecord(tag);
        added.options |= AREA_AREAFIX;
        areas_.push_back(added);
        body += "+" + tag + "\r";
    }
    resetFiles();
    writeRequest(A, "Secret", body);
    ASSERT_EQ(runMgr().exitCode, 0);
    const std::vector<Reply> replies = netmails();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].subject, "Zarvo AreaMgr status report");
    EXPECT_EQ(replies[1].subject, "Zarvo AreaMgr confirmation report for 2:280/5 (continued)");
    const std::string& first = replies[0].body;
    EXPECT_TRUE(first.ends_with(resultLine("AREA1127", " added") +
                                "\r*** Listing is continued in the next message ***\r"))
        << first;
    const std::string& second = replies[1].body;
    EXPECT_TRUE(second.starts_with("*** Following list is a continuation of the previous message ***\r\r" +
                                   resultLine("AREA1128", " added")))
        << second;
    EXPECT_TRUE(contains(second, resultLine("AREA1199", " added") + "\rYou are connected to 204 areas."));
}

// The rescans report at the end of the status report: with many of them,
// after a long AREAMGR.TXT, they go on in further messages as the listings
// do, every line whole and in one message only.
TEST_F(AreaMgrNode, ARescanOfManyAreasGoesOnInFurtherMessages) {
    // Each of the 300 areas is connected and rescanned by one line, which calls for a result line
    // and a rescan line: 600 lines that have to be spread over the messages.
    constexpr int AREAS = 300;
    std::string body;
    std::vector<std::string> rescanLines;
    for (int n = 0; n < AREAS; ++n) {
        const std::string tag = "RESCANNED.AREA.WITH.A.LONG.TAG." + std::to_string(1000 + n);
        AreaRecord added = makeAreaRecord(tag);
        added.options |= AREA_AREAFIX;
        areas_.push_back(added);
        body += "+" + tag + ",R\r";
        // Stored without the CR because the loop below cuts the replies at each CR and uses the
        // bare line as its key.
        rescanLines.push_back("Can't rescan pass-through area " + tag);
    }
    resetFiles();
    // Grows by whole lines of 62 bytes until it reaches 30 KB, which takes 496 lines or 30752
    // bytes. The rescan lines follow this text, so they start in a message that is already long.
    std::string text;
    while (text.size() < 30 * 1024) text += "Questions? Write to Sam, who reads his netmail every evening.\r";
    dir_.write("AREAMGR.TXT", text);
    writeRequest(A, "Secret", body);
    ASSERT_EQ(runMgr().exitCode, 0);

    const std::string continued = "\r*** Listing is continued in the next message ***\r";
    const std::string continuation = "*** Following list is a continuation of the previous message ***\r\r";
    const std::vector<Reply> replies = netmails();
    ASSERT_GE(replies.size(), 4u);
    // Counts each rescan line over all messages together. A line lost at a break would have no
    // count, and one repeated on both sides of it would have 2.
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        SCOPED_TRACE(i);
        // A view into the reply, so that trimming the notices copies nothing. It stays valid
        // because replies is not changed while the loop runs.
        std::string_view message = replies[i].body;
        EXPECT_EQ(replies[i].subject, i == 0 ? "Zarvo AreaMgr status report"
                                             : "Zarvo AreaMgr confirmation report for 2:280/5 (continued)");
        // The first message begins with the report's own heading. Each later one must open with
        // the notice, which is tested before it is cut off: removing more than the view holds is
        // undefined.
        if (i != 0) {
            ASSERT_TRUE(message.starts_with(continuation)) << message.substr(0, 200);
            message.remove_prefix(continuation.size());
        }
        // The last message must not promise another one, so the closing notice is expected on the
        // others only. Its leading CR makes the blank line; the CR of the line before it stays in
        // the view.
        if (i + 1 != replies.size()) {
            ASSERT_TRUE(message.ends_with(continued)) << message.substr(message.size() - 200);
            message.remove_suffix(continued.size());
        }
        // The loop below depends on this. If the last line had no CR, find would return npos, end
        // + 1 would wrap round to 0 and the loop would start again from the beginning without end.
        ASSERT_TRUE(message.ends_with("\r"));
        unsigned listed = 0;
        for (std::size_t start = 0; start < message.size();) {
            const std::size_t end = message.find('\r', start);
            const std::string line(message.substr(start, end - start));
            // Result lines and rescan lines count towards the same limit. Headings, blank lines
            // and the lines of AREAMGR.TXT do not.
            if (line.starts_with("- RESCANNED") || line.starts_with("Can't")) ++listed;
            if (line.starts_with("Can't")) ++seen[line];
            start = end + 1;
        }
        EXPECT_LE(listed, MAX_REPLY_LINES);
    }
    EXPECT_TRUE(replies.back().body.ends_with(rescanLines.back() + "\r"));
    // Indexing adds a missing line with a count of 0, so it fails here and is in the map
    // afterwards. The size check that follows can therefore differ only through lines nobody
    // expected, such as one half of a line split between two messages.
    for (const std::string& line : rescanLines) EXPECT_EQ(seen[line], 1) << line;
    EXPECT_EQ(seen.size(), rescanLines.size());
}

// The answers follow the status report in the order of the commands, which is why they can be
// checked by index. With four commands there are five netmails.
TEST_F(AreaMgrNode, InformationMessages) {
    dir_.write("AREAMGR.HLP", "Send +AREA to connect.\r");
    writeRequest(A, "Secret", "%HELP\r%LIST\r%QUERY\r%UNLINKED\r");
    ASSERT_EQ(runMgr().exitCode, 0);
    const std::vector<Reply> replies = netmails();
    ASSERT_EQ(replies.size(), 5u);
    EXPECT_EQ(replies[1].subject, "Zarvo AreaMgr information");
    EXPECT_EQ(replies[1].body, "Send +AREA to connect.\r");
    EXPECT_EQ(replies[2].subject, "Available areas");
    // Six areas are listed for A. GROUPB.AREA and LOCAL.AREA are left out altogether, in line with
    // the "not found" that a connect to them gets. NOFIX.AREA is shown, but marked as one A cannot
    // connect itself. Descriptions start in one column, 26 characters after the start of the tag.
    EXPECT_EQ(replies[2].body,
              "Available areas for 2:280/5:\r"
              "\rGroup A\r\r"
              "* HUDSON.AREA               About HUDSON.AREA\r"
              "* JAM.AREA                  About JAM.AREA\r"
              "  LOCKED.AREA               About LOCKED.AREA\r"
              "- NOFIX.AREA                \r"
              "  PASS.AREA                 About PASS.AREA\r"
              "R RO.AREA                   About RO.AREA\r"
              "\r* indicates that you are connected to this area.\r"
              "- indicates that you are not connected and cannot connect this area yourself.\r"
              "R indicates that you are read-only connected and cannot disconnect this area yourself.\r"
              "You are connected to 4 of 6 available areas.\r");
    EXPECT_EQ(replies[3].subject, "Active areas for 2:280/5");
    EXPECT_EQ(replies[3].body,
              "You are active for the following areas:\r\r"
              "HUDSON.AREA               About HUDSON.AREA\r"
              "JAM.AREA                  About JAM.AREA\r"
              "RO.AREA                   About RO.AREA\r"
              "                          The area is ReadOnly\r");
    EXPECT_EQ(replies[4].subject, "Unlinked areas for 2:280/5");
    // NOFIX.AREA is missing here although A is not linked to it: the list offers only what the
    // node can connect with a request of its own.
    EXPECT_EQ(replies[4].body, "You are not active for the following areas:\r\rPASS.AREA                 About PASS.AREA\r");
}

// %HELP answers with AREAMGR.HLP; without a text there the request gets the
// status report alone, and the log tells the SysOp why.
TEST_F(AreaMgrNode, HelpWithoutItsTextIsLogged) {
    struct Case {
        const char* name;
        const char* help;  // AREAMGR.HLP; null: there is none
        std::size_t replies;
    };
    const Case cases[] = {{"missing", nullptr, 1}, {"empty", "", 1}, {"written", "Send +AREA to connect.\r", 2}};
    const std::string logged =
        "%HELP of 2:280/5 not answered: AREAMGR.HLP in " + dir_.path() + " is missing or empty\n";
    for (const Case& c : cases) {
        // Has to come first in each round, since the reply count below is meant for one run and
        // must not include netmail of the case before.
        resetFiles();
        // Removing a file that is not there is no error, so the first round needs no check of its
        // own.
        fs::remove(dir_.file("AREAMGR.HLP"));
        if (c.help) dir_.write("AREAMGR.HLP", c.help);
        // The log goes on from run to run. Remembering its length lets the check look only at what
        // this run added; otherwise the "written" case would find the lines of the two cases
        // before it.
        const std::string before = areaMgrLog();
        writeRequest(A, "Secret", "%HELP\r");
        ASSERT_EQ(runMgr().exitCode, 0) << c.name;
        EXPECT_EQ(netmails().size(), c.replies) << c.name;
        const std::string log = areaMgrLog().substr(before.size());
        // The null test comes first, so the pointer is not read when there is no file. A missing
        // file and an empty one must both be logged, and a file with text must not be.
        EXPECT_EQ(contains(log, logged), c.help == nullptr || *c.help == '\0') << c.name << "\n" << log;
    }
}

// The texts a new node starts from, samples/ of the source tree copied into
// the configuration directory as they are (LF line ends): the help request
// gets AREAMGR.HLP, the status report ends with AREAMGR.TXT, and each of
// their lines ends with a message's CR.
TEST_F(AreaMgrNode, TheSampleTextsGoOutWithMessageLineEnds) {
    std::map<std::string, std::string> asSent;
    for (const char* name : {"AREAMGR.HLP", "AREAMGR.TXT"}) {
        // Binary mode keeps the line ends as they are in the file. A sample that cannot be opened
        // reads as an empty string, which the ASSERT below catches.
        std::ifstream in(std::string(SOURCE_DIR) + "/samples/" + name, std::ios::binary);
        const std::string sample{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(sample.empty()) << name;
        dir_.write(name, sample);
        std::string text = sample;
        // Changes one character for another, so the text keeps its length. The expected text has
        // one CR for each LF; a sample saved with CR LF would not match it.
        std::replace(text.begin(), text.end(), '\n', '\r');
        asSent[name] = text;
    }
    writeRequest(A, "Secret", "%HELP\r");
    ASSERT_EQ(runMgr().exitCode, 0);
    const std::vector<Reply> replies = netmails();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_TRUE(replies[0].body.ends_with("for more information.\r\r" + asSent["AREAMGR.TXT"])) << replies[0].body;
    EXPECT_EQ(replies[1].subject, "Zarvo AreaMgr information");
    EXPECT_EQ(replies[1].body, asSent["AREAMGR.HLP"]);
}

// Follows a request for unknown areas through its three netmails: the report to the link, the
// request to the uplink's AreaFix and the notice to the SysOp. The uplink's list has two of the
// three tags; the third is only reported, and no record is made for it.
TEST_F(AreaMgrNode, AnUnknownAreaIsAskedFromTheUplinkAndCreated) {
    writeRequest(A, "Secret", "+NEW.AREA\r+OTHER.NEW\r+NOWHERE.AREA\r");
    ASSERT_EQ(runMgr().exitCode, 0);
    const std::vector<Reply> replies = netmails();
    ASSERT_EQ(replies.size(), 3u);
    // The messages are picked out by subject, so their order does not matter. A pointer that stays
    // null means a message was not sent, and the check below stops the test before it is used.
    const Reply* report = nullptr;
    const Reply* request = nullptr;
    const Reply* notice = nullptr;
    for (const Reply& reply : replies) {
        if (reply.subject == "Zarvo AreaMgr status report") report = &reply;
        // The uplink's AreaFix password travels in the subject, as the link's own does in its
        // request, so it also tells this message from the others.
        if (reply.subject == "UPPWD") request = &reply;
        if (reply.subject == "Area(s) requested from uplink") notice = &reply;
    }
    ASSERT_TRUE(report && request && notice);
    EXPECT_TRUE(contains(report->body, resultLine("NEW.AREA", " requested")));
    EXPECT_TRUE(contains(report->body, resultLine("OTHER.NEW", " requested")));
    EXPECT_TRUE(contains(report->body, resultLine("NOWHERE.AREA", " not available from uplink")));
    EXPECT_EQ(request->to, "AreaFix");
    EXPECT_EQ(std::string(fieldText(request->header.fromName)), "Sam Sysop");
    EXPECT_EQ(+request->header.destinationNode, +UPLINK.node);
    // Both tags go into one message. They have no sign, which an area manager reads as a connect,
    // and the tear line closes the list.
    EXPECT_EQ(request->body, "NEW.AREA\rOTHER.NEW\r---\r");
    EXPECT_EQ(notice->to, "Sam Sysop");
    EXPECT_EQ(notice->body, "The following area(s) have been requested from 2:280/9 for 2:280/5:\r\rNEW.AREA\rOTHER.NEW\r");

    const std::vector<AreaRecord> after = readAreaFile();
    std::vector<std::string> tags;
    for (const AreaRecord& record : after) tags.emplace_back(fieldText(record.tag));
    // New records are put in by tag, NEW.AREA before NOFIX.AREA and OTHER.NEW before PASS.AREA,
    // and the records that were there keep their order.
    EXPECT_EQ(tags, (std::vector<std::string>{"GROUPB.AREA", "HUDSON.AREA", "JAM.AREA", "LOCKED.AREA", "LOCAL.AREA",
                                              "NEW.AREA", "NOFIX.AREA", "OTHER.NEW", "PASS.AREA", "RO.AREA"}));
    const AreaRecord* created = area(after, "NEW.AREA");
    ASSERT_NE(created, nullptr);
    // The description comes from the uplink's list. OTHER.NEW has none there and gets a text that
    // names the uplink instead.
    EXPECT_EQ(fieldText(created->comment), "New area from the uplink");
    EXPECT_EQ(fieldText(created->jamBase), dir_.file("newjam/NEW.AREA"));
    EXPECT_EQ(created->options & (AREA_ACTIVE | AREA_AREAFIX), AREA_ACTIVE | AREA_AREAFIX);
    // A new area starts with two links, the node that asked and then the uplink. Without the first
    // the link would get nothing from it, and without the second its mail would not go up to the
    // uplink.
    EXPECT_EQ(created->exports[0].address, A);
    EXPECT_EQ(created->exports[1].address, UPLINK);
    EXPECT_EQ(exportCount(*created, config.maxExports), 2u);
    EXPECT_EQ(fieldText(area(after, "OTHER.NEW")->comment), "Requested from 2:280/9");
    EXPECT_EQ(area(after, "NOWHERE.AREA"), nullptr);

    // Asked again in the same way, the area is there: linked, not asked again.
    fs::remove_all(layout_.netmail());
    // Empties the netmail directory but leaves it in place, so the single reply counted below
    // belongs to the second run.
    fs::create_directory(layout_.netmail());
    writeRequest(B, "OTHER", "+NEW.AREA\r");
    ASSERT_EQ(runMgr().exitCode, 0);
    ASSERT_EQ(netmails().size(), 1u);
    EXPECT_TRUE(contains(netmails()[0].body, resultLine("NEW.AREA", " added")));
    EXPECT_EQ(readAreaFile().size(), after.size());
}

// A tag is text from another system: with an uplink that takes every
// request and new areas in JAM bases, hostile tags create nothing and steer
// no path, and no more areas are asked for than the request can name.
TEST_F(AreaMgrNode, HostileTagsTouchNothingOutsideTheConfiguredDirectories) {
    // The uplink now takes tags that are not in its list, so a refusal below can come only from
    // the check of the tag itself.
    nodeConfig_.uplinks[0].options = UPLINK_UNCONDITIONAL;
    saveConfig();
    const std::string longTag(60, 'L');
    // Besides path text: tags that begin as commands, which the uplink's
    // AreaFix would obey.
    const char* const refusedTags[] = {"../ESCAPE", "/TMP/ROOTED", "A\\B", "C:D", "\aBELL", "..", ".HIDDEN",
                                       "-PASS.AREA", "%-ALL", "%PASSIVE", "=OTHER", "+PLUS"};
    std::string body;
    for (const char* tag : refusedTags) body += "+" + std::string(tag) + "\r";
    body += "+" + longTag + "\r";
    for (int n = 0; n < 300; ++n) body += "+U" + std::to_string(1000 + n) + "\r";
    writeRequest(A, "Secret", body);
    ASSERT_EQ(runMgr().exitCode, 0);

    // The results run over more than one message, and a given tag may be in any of them, so the
    // bodies are joined before searching.
    std::string report;  // the status report and its continuation
    const Reply* request = nullptr;
    const std::vector<Reply> replies = netmails();
    for (const Reply& reply : replies) {
        if (reply.subject.starts_with("Zarvo AreaMgr")) report += reply.body;
        if (reply.subject == "UPPWD") request = &reply;
    }
    ASSERT_NE(request, nullptr);
    for (const char* refused : refusedTags) {
        EXPECT_TRUE(contains(report, resultLine(refused, " not found"))) << refused;
        // Being refused in the report is not enough: the tag must also be missing from the message
        // to the uplink, which would read -PASS.AREA or %-ALL as a command.
        EXPECT_FALSE(contains(request->body, std::string(refused) + "\r")) << refused;
    }
    EXPECT_TRUE(contains(report, resultLine("[unknown area]", " not found")));
    EXPECT_FALSE(contains(request->body, "[unknown area]"));

    // The unknown tags the request could name: 128, the refused ones among them.
    const std::vector<AreaRecord> after = readAreaFile();
    const std::size_t created = after.size() - areas_.size();
    // The request asks for 12 refused tags, the long one and 300 numbered ones, 313 in all. The
    // refused ones use up 12 of the 128 places, which leaves 116 new areas: the long tag and U1000
    // to U1114.
    EXPECT_EQ(created, 128u - std::size(refusedTags));
    const std::string jamDirectory = dir_.file("newjam/");
    for (const AreaRecord& record : after) {
        const std::string tag(fieldText(record.tag));
        EXPECT_EQ(tag.find_first_of("/\\:\x07"), std::string::npos) << tag;
        // Areas that were there before keep the bases they have. Only the new ones must lie in the
        // directory for new JAM bases.
        if (area(areas_, tag)) continue;
        const std::string base(fieldText(record.jamBase));
        EXPECT_EQ(base.rfind(jamDirectory, 0), 0u) << base;
        // A further slash would put the base in a subdirectory named by the tag. Together with the
        // test for ".." this keeps each new base directly in newjam.
        EXPECT_EQ(base.find('/', jamDirectory.size()), std::string::npos) << base;
        EXPECT_EQ(base.find(".."), std::string::npos) << base;
    }
    // The long tag, cut to what an area holds, gets a base whose path fits.
    const AreaRecord* longArea = area(after, longTag.substr(0, 50));
    // The tag of 60 letters is stored as its first 50, and it is by those that the area is found.
    ASSERT_NE(longArea, nullptr);
    EXPECT_LE(std::string(fieldText(longArea->jamBase)).size(), 60u);
    // Nothing but the netmail and the new bases changed beside the configuration.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name != "ESCAPE" && name != "ROOTED" && name != "BELL") << name;
    }
    EXPECT_FALSE(fs::exists("/tmp/ROOTED.jhr"));
    EXPECT_FALSE(fs::exists(dir_.file("ESCAPE.jhr")));
}

// B's request differs from A's only in case and comes later in the same run. It must find the area
// that the first one has just made; otherwise there would be two records with one tag and a second
// message to the uplink.
TEST_F(AreaMgrNode, OneTagAskedTwiceInARunMakesOneAreaAndOneRequest) {
    writeRequest(A, "Secret", "+NEW.AREA\r");
    writeRequest(B, "OTHER", "+new.area\r");
    ASSERT_EQ(runMgr().exitCode, 0);
    std::size_t uplinkRequests = 0;
    for (const Reply& reply : netmails()) uplinkRequests += reply.subject == "UPPWD";
    EXPECT_EQ(uplinkRequests, 1u);
    const std::vector<AreaRecord> after = readAreaFile();
    EXPECT_EQ(after.size(), areas_.size() + 1);
    EXPECT_NE(link("NEW.AREA", A), nullptr);
    EXPECT_NE(link("NEW.AREA", B), nullptr);
}

// Boards 1 to 6 are each taken in a different way, so leaving out one of the checks would give a
// number below 7. OTHER.NEW must also count the board that NEW.AREA took a moment before, or both
// would get 7.
TEST_F(AreaMgrNode, NewHudsonAreasTakeBoardsNothingElseUses) {
    AreaDefaults defaults{};
    // Not a board number, but the sign that each new area is to get a free board. The other
    // defaults stay zero, so no JAM path is given.
    defaults.hudsonBoard = NEW_AREA_HUDSON;
    ASSERT_TRUE(writeAreaDefaults(defaults));
    nodeConfig_.recoveryBoard = 2;
    nodeConfig_.netmailBoards[0] = 5;
    saveConfig();
    // boardCode is a field apart from hudsonBoard. A board named only there counts as used as
    // well.
    areas_[0].boardCode = 6;
    resetFiles();
    writeRequest(A, "Secret", "+NEW.AREA\r+OTHER.NEW\r");
    ASSERT_EQ(runMgr().exitCode, 0);
    const std::vector<AreaRecord> after = readAreaFile();
    ASSERT_NE(area(after, "NEW.AREA"), nullptr);
    ASSERT_NE(area(after, "OTHER.NEW"), nullptr);
    // 1 is an area's, 2 recovery, 3 bad, 4 duplicates, 5 netmail, 6 a board code.
    EXPECT_EQ(+area(after, "NEW.AREA")->hudsonBoard, 7);
    EXPECT_EQ(+area(after, "OTHER.NEW")->hudsonBoard, 8);
}

// Areas asked from the uplink are made from the AreaMgr defaults; without
// usable ones they get the built-in defaults (security on), and a damaged
// ZARVO.ARD is reported and kept as the SysOp left it.
TEST_F(AreaMgrNode, NewAreasWithoutUsableDefaultsGetTheBuiltInOnes) {
    struct Case {
        const char* what;
        const char* storedDefaults;  // nullptr: no ZARVO.ARD
        bool reported;
    };
    // The log check below searches the whole log, so a case that must not be reported has to stand
    // before one that is. Put after it, it could find the other's message.
    const Case cases[] = {{"missing", nullptr, false}, {"damaged header", "not a record file", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetFiles();
        fs::remove(dir_.file("ZARVO.ARD"));
        if (c.storedDefaults) dir_.write("ZARVO.ARD", c.storedDefaults);
        writeRequest(A, "Secret", "+NEW.AREA\r");
        ASSERT_EQ(runMgr().exitCode, 0);
        const std::vector<AreaRecord> after = readAreaFile();
        const AreaRecord* created = area(after, "NEW.AREA");
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->options & AREA_SECURITY, AREA_SECURITY);
        // The built-in defaults name no JAM base, unlike the fixture's own, which put new bases in
        // newjam. An empty path here shows that nothing was taken from an older or half-read file.
        EXPECT_EQ(fieldText(created->jamBase), "");
        EXPECT_EQ(contains(areaMgrLog(), "Can't read ZARVO.ARD, new areas get the built-in defaults"), c.reported);
        // A damaged file must still hold the same bytes after the run, and where there was none
        // the run must not create one.
        if (c.storedDefaults) EXPECT_EQ(dir_.read("ZARVO.ARD"), c.storedDefaults);
        else EXPECT_FALSE(fs::exists(dir_.file("ZARVO.ARD")));
    }
}

// A conference list of one entry with this tag, as a hub writes it.
std::string conferenceList(const std::string& tag) {
    // The list is a fixed header followed by entries, each an entry header with its texts behind
    // it.
    BclFile header{};
    std::memcpy(header.signature, "BCL", 4);
    setFieldText(header.origin, "2:280/9");
    // The NULs are added as strings of a given length, because a literal would end at the first
    // one. They end the tag and the description, and the last one makes a further, empty text.
    const std::string texts = tag + std::string(1, '\0') + "From the list" + std::string(2, '\0');
    // The length covers the entry header and the texts, so it also gives the distance to the next
    // entry. For NEW.AREA the texts take 8 + 1 + 13 + 2 = 24 bytes.
    const std::uint16_t length = static_cast<std::uint16_t>(sizeof(BclEntryHeader) + texts.size());
    BclEntryHeader entry{length, BCL_ENTRY_LISTED, 0};
    // The bytes of both headers are written as they lie in memory. As the file header has a fixed
    // size and comes first, a caller can cut sizeof(BclFile) bytes off a second list and append
    // its entry to the first.
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) +
           std::string(reinterpret_cast<const char*>(&entry), sizeof entry) + texts;
}

// One form of the uplink's area list and what a request for NEW.AREA makes of it. A null comment
// means that no area may be created.
struct UplinkCase {
    const char* name;
    std::uint8_t fileType;
    const char* fileOnDisk;  // empty: none
    std::string contents;
    std::uint8_t options;
    NodeAddress from;
    const char* result;
    const char* comment;  // of the new area
};

// Must be defined before the table, since both are built at start-up in the order they are
// written. With 60 letters and a space ahead of it, NEW.AREA starts at offset 61: three of its
// letters lie before byte 64 and the rest after, so a reader working in blocks of 64 bytes has to
// join them.
const std::string LONG_LINE(60, 'x');
const UplinkCase UPLINK_CASES[] = {
    {"DescriptionList", UPLINK_LIST_NAME_DESCRIPTION, "UPLINK.NA", "OLD.AREA Old\r\nNEW.AREA   The new one\r\n", 0, A,
     " requested", "The new one"},
    {"DescriptionListMidLine", UPLINK_LIST_NAME_DESCRIPTION, "UPLINK.NA", "OLD.AREA NEW.AREA\r\n", 0, A,
     " not available from uplink", nullptr},
    {"TagListMidLine", UPLINK_LIST_RANDOM, "UPLINK.NA", "OLD.AREA NEW.AREA\r\n", 0, A, " requested",
     "Requested from 2:280/9"},
    {"TagListPartOfAWord", UPLINK_LIST_RANDOM, "UPLINK.NA", "OLDNEW.AREA NEW.AREAS\r\n", 0, A,
     " not available from uplink", nullptr},
    {"TagListAcrossSixtyFourBytes", UPLINK_LIST_RANDOM, "UPLINK.NA", LONG_LINE + " NEW.AREA\n", 0, A, " requested",
     "Requested from 2:280/9"},
    {"TagListInLowerCase", UPLINK_LIST_RANDOM, "uplink.na", "new.area\n", 0, A, " requested",
     "Requested from 2:280/9"},
    {"MissingFile", UPLINK_LIST_RANDOM, "", "", 0, A, " not available from uplink", nullptr},
    {"ConferenceListInMixedCase", UPLINK_LIST_BCL, "UPLINK.NA", conferenceList("New.Area"), 0, A, " requested",
     "Requested from 2:280/9"},
    {"Unconditional", UPLINK_LIST_RANDOM, "", "", UPLINK_UNCONDITIONAL, A, " requested", "Requested from 2:280/9"},
    {"NodeWithoutForwarding", UPLINK_LIST_RANDOM, "UPLINK.NA", "NEW.AREA\n", UPLINK_UNCONDITIONAL, B,
     " not available from uplink", nullptr},
};

class UplinkTable : public AreaMgrNode, public ::testing::WithParamInterface<UplinkCase> {};

TEST_P(UplinkTable, FindsTheAreaInTheUplinksList) {
    const UplinkCase& c = GetParam();
    // The fixture has a list of its own under this name. Left in place it would answer for the
    // cases that have no file, or one named in lower case.
    fs::remove(dir_.file("UPLINK.NA"));
    if (*c.fileOnDisk) dir_.write(c.fileOnDisk, c.contents);
    nodeConfig_.uplinks[0].areasFileType = c.fileType;
    nodeConfig_.uplinks[0].options = c.options;
    saveConfig();
    writeRequest(c.from, c.from == A ? PASSWORD_A : PASSWORD_B, "+NEW.AREA\r");
    ASSERT_EQ(runMgr().exitCode, 0);
    std::string report;
    for (const Reply& reply : netmails())
        if (reply.subject == "Zarvo AreaMgr status report") report = reply.body;
    EXPECT_TRUE(contains(report, resultLine("NEW.AREA", c.result))) << report;
    const std::vector<AreaRecord> after = readAreaFile();
    const AreaRecord* created = area(after, "NEW.AREA");
    // The comment tells two things: whether an area is expected at all and, if so, its text.
    // Stopping here on a mismatch keeps a null comment out of the comparison below.
    ASSERT_EQ(created != nullptr, c.comment != nullptr);
    if (created) {
        EXPECT_EQ(fieldText(created->comment), c.comment);
    }
    // The missing file is looked for in the log only if the list was needed. An unconditional
    // uplink is asked without one, so no message is expected for it.
    if (!*c.fileOnDisk && !c.options) {
        EXPECT_TRUE(contains(areaMgrLog(), "Uplink areas file UPLINK.NA not found in Zarvo system dir"));
    }
}

TEST_F(AreaMgrNode, ListsTheUplinksAreasAndSendsABinaryList) {
    // Fills the second uplink entry, next to the one the fixture sets up. The authorized group has
    // to be one of A's, or the hub's areas would not be offered to A.
    UplinkRecord& hub = nodeConfig_.uplinks[1];
    hub.address = NodeAddress{2, 280, 10, 0};
    setFieldText(hub.areasFileName, "HUB.BCL");
    hub.areasFileType = UPLINK_LIST_BCL;
    hub.authorizedGroups = GROUP_A;
    saveConfig();
    // A tag we carry is not offered again.
    dir_.write("HUB.BCL", conferenceList("FROM.THE.HUB") + conferenceList("HUDSON.AREA").substr(sizeof(BclFile)));
    writeRequest(A, "Secret", "%LIST\r%BLIST\r");
    ASSERT_EQ(runMgr().exitCode, 0);
    std::vector<std::string> subjects;
    std::string uplinkList;
    for (const Reply& reply : netmails()) {
        // The bundle with the binary list also goes out as a netmail with a file attached.
        // Skipping it leaves the text messages, whose order is checked below.
        if (reply.header.attribute & MSG_FILE_ATTACH) continue;  // the binary list's bundle
        subjects.push_back(reply.subject);
        if (reply.subject == "Areas available from uplinks") uplinkList = reply.body;
    }
    EXPECT_EQ(subjects, (std::vector<std::string>{"Zarvo AreaMgr status report", "Available areas",
                                                  "Areas available from uplinks"}));
    // The hub's list has two entries, but only FROM.THE.HUB is offered: HUDSON.AREA is already in
    // the area file, so the link finds it under "Available areas".
    EXPECT_EQ(uplinkList, "Available areas from uplinks for 2:280/5:\r\r  FROM.THE.HUB              From the list\r");
    // The binary list goes out in a bundle for the node.
    EXPECT_FALSE(fs::is_empty(layout_.outbound()));
}

INSTANTIATE_TEST_SUITE_P(AreaMgr, UplinkTable, ::testing::ValuesIn(UPLINK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
