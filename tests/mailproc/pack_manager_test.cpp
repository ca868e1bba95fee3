// The Pack Manager's rules over a table of collected netmail: which message
// each rule routes, and where to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailproc/netmail_dir.h"
#include "mailproc/pack_manager.h"
#include "mailproc/packet_writer.h"
#include "mailproc/run_state.h"
#include "mailproc/run_tables.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/kludges.h"
#include "shared/message_buffer.h"
#include "shared/services.h"
#include "support/log_capture.h"
#include "support/mail_node.h"
#include "support/netmail_fixture.h"
#include "support/packet_checker.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Most tests build a PackTable of one or a few entries, pass it a rule and read back the route
// each entry was left with. parsePackRule takes a rule as text, applyPackRule takes one already
// split into its parts, and both change the table in place. An entry that has a route keeps it, so
// the order of rules on one table matters, and expectRoutes starts each case with a new table. A
// bad rule comes out as a RunExit, whose code the tests compare. The last test runs packNetmail
// over message files with a write fault armed, and sets up and releases the process-wide node
// table and message buffers itself.
constexpr std::uint16_t LOCAL = MSG_LOCAL;
constexpr std::uint16_t TRANSIT = MSG_IN_TRANSIT;
// The all-zero address is what entry() puts in the route, so a route equal to it means that no
// rule has routed the message.
const NodeAddress UNROUTED{};

// The counter is static, so numbers keep rising across all tests of the process and no check here
// depends on them. The default attribute is LOCAL because a message that is neither local nor in
// transit is refused by every plain rule.
PackEntry entry(const NodeAddress& destination, std::uint16_t attribute = LOCAL, std::uint16_t flags = 0) {
    static std::uint32_t number = 0;
    return {++number, destination, {}, attribute, flags};
}

// One message through one rule.
struct RouteCase {
    const char* rule;
    NodeAddress destination;
    std::uint16_t attribute;
    NodeAddress route;  // zone 0: left unrouted
    std::uint16_t flags = 0;
};

// The switches are handed to every case on top of those in its rule text. The trace names rule,
// destination and attribute, since a failure would otherwise point only at the shared check in
// this loop.
void expectRoutes(const std::vector<RouteCase>& cases, std::uint32_t switches = 0) {
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " / " + formatNodeAddress(c.destination) + " / attribute " +
                     std::to_string(c.attribute));
        PackTable table{entry(c.destination, c.attribute, c.flags)};
        LogCapture log;
        parsePackRule(table, c.rule, switches);
        EXPECT_EQ(table[0].route, c.route) << formatNodeAddress(table[0].route);
    }
}

// An exception for a node covers its points: 2:280/1.4 stays behind with EXCEPT 2:280/1. A bare
// number takes zone and net from the address before it, so "2:280/1 3" also excepts 2:280/3. VIA
// HOST clears node and point, which turns 2:280/5.3 into 2:280/0, and EXCEPT may stand before or
// after VIA. In the last group the pattern 1:1/1 matches none of the destinations, so any route
// there comes from the VIA system alone.
TEST(PackRule, PatternsViaHostAndExcept) {
    expectRoutes({
        {"2:280/*", {2, 280, 5, 0}, LOCAL, {2, 280, 5, 0}},
        {"2:280/*", {2, 281, 5, 0}, LOCAL, UNROUTED},
        {"2:280/* EXCEPT 2:280/1", {2, 280, 5, 0}, LOCAL, {2, 280, 5, 0}},
        {"2:280/* EXCEPT 2:280/1", {2, 280, 1, 0}, LOCAL, UNROUTED},
        {"2:280/* EXCEPT 2:280/1", {2, 280, 1, 4}, LOCAL, UNROUTED},
        {"2:280/* except 2:280/1 3", {2, 280, 3, 0}, LOCAL, UNROUTED},
        {"* VIA 2:280/1", {1, 100, 200, 0}, TRANSIT, {2, 280, 1, 0}},
        {"* via 2:280/1.0", {1, 100, 200, 0}, TRANSIT, {2, 280, 1, 0}},
        {"* VIA 2:280/1.7", {2, 280, 1, 0}, LOCAL, {2, 280, 1, 7}},
        {"2:280/* VIA HOST", {2, 280, 5, 3}, LOCAL, {2, 280, 0, 0}},
        {"2:280/* via host", {2, 280, 5, 0}, LOCAL, {2, 280, 0, 0}},
        {"2:* VIA HOST EXCEPT 2:280/*", {2, 281, 5, 0}, LOCAL, {2, 281, 0, 0}},
        {"2:* VIA HOST EXCEPT 2:280/*", {2, 280, 5, 0}, LOCAL, UNROUTED},
        {"2:* EXCEPT 2:280/* VIA HOST", {2, 281, 5, 0}, LOCAL, {2, 281, 0, 0}},
        // The VIA system always takes its own mail and, as a node, its points'.
        {"1:1/1 VIA 2:280/1", {2, 280, 1, 0}, LOCAL, {2, 280, 1, 0}},
        {"1:1/1 VIA 2:280/1", {2, 280, 1, 6}, LOCAL, {2, 280, 1, 0}},
        {"1:1/1 VIA 2:280/1 EXCEPT 2:280/1", {2, 280, 1, 6}, LOCAL, {2, 280, 1, 0}},
        {"1:1/1 VIA 2:280/1.2", {2, 280, 1, 6}, LOCAL, UNROUTED},
        {"1:1/1 VIA 2:280/1.2", {2, 280, 1, 2}, LOCAL, {2, 280, 1, 2}},
        {"1:1/1 VIA 2:280/1", {2, 280, 2, 0}, LOCAL, UNROUTED},
    });
}

// /I and /L narrow a rule to transit or local mail, while /C, /H and /O each open it to one
// attribute, and a message with several needs them all. Sent mail, file attaches and requests stay
// out even with all three switches, as do the IMM, FRQ and LOK flags; LOK holds a message even
// when DIR stands beside it.
TEST(PackRule, AttributesAndSwitchesDecideWhatIsRouted) {
    const NodeAddress to{2, 280, 5, 0};
    expectRoutes({
        {"*", to, LOCAL, to},
        {"*", to, TRANSIT, to},
        {"*", to, MSG_PRIVATE, UNROUTED},  // neither local nor in transit
        {"* /I", to, LOCAL, UNROUTED},
        {"* /I", to, TRANSIT, to},
        {"* /L", to, TRANSIT, UNROUTED},
        {"* /l", to, LOCAL, to},
        {"*", to, LOCAL | MSG_CRASH, UNROUTED},
        {"* /C", to, LOCAL | MSG_CRASH, to},
        {"*", to, LOCAL | MSG_HOLD, UNROUTED},
        {"* /H", to, LOCAL | MSG_HOLD, to},
        {"*", to, LOCAL | MSG_ORPHAN, UNROUTED},
        {"* /O", to, LOCAL | MSG_ORPHAN, to},
        {"* /C /H /O", to, LOCAL | MSG_CRASH | MSG_HOLD | MSG_ORPHAN, to},
        {"* /C /H /O", to, LOCAL | MSG_SENT, UNROUTED},
        {"* /C /H /O", to, LOCAL | MSG_FILE_ATTACH, UNROUTED},
        {"* /C /H /O", to, LOCAL | MSG_FILE_REQUEST, UNROUTED},
        {"* /C /H /O", to, LOCAL | MSG_FILE_UPDATE_REQUEST, UNROUTED},
        {"* /C /H /O", to, LOCAL, UNROUTED, FLAGS_IMM},
        {"* /C /H /O", to, LOCAL, UNROUTED, FLAGS_FRQ},
        {"* /C /H /O", to, LOCAL, UNROUTED, FLAGS_LOK | FLAGS_DIR},
    });
}

// Direct mail is routed by the rules that take it, always to its own
// destination; the attributes gate it as any other.
TEST(PackRule, DirectMailGoesToItsOwnDestination) {
    const NodeAddress to{2, 280, 5, 0};
    // As a point of 2:280/5 it is taken by "1:1/1 VIA 2:280/5" through the VIA system alone.
    // Without FLAGS_DIR its route would be 2:280/5; with it the route keeps the point, 2:280/5.3.
    const NodeAddress point{2, 280, 5, 3};
    expectRoutes({
        {"*", to, LOCAL, to, FLAGS_DIR},
        {"* VIA 2:280/1", to, LOCAL, to, FLAGS_DIR},
        {"* VIA HOST", point, TRANSIT, point, FLAGS_DIR},
        {"1:1/1 VIA 2:280/5", point, LOCAL, point, FLAGS_DIR},
        {"* EXCEPT 2:280/5", to, LOCAL, UNROUTED, FLAGS_DIR},
        {"*", to, LOCAL | MSG_CRASH, UNROUTED, FLAGS_DIR},
        {"* /C", to, LOCAL | MSG_CRASH, to, FLAGS_DIR},
    });
}

// What kept a message that a rule took: the first such rule's switches.
TEST(PackRule, AnEntryKeepsWhyTheFirstRuleTakingItLeftIt) {
    const NodeAddress to{2, 280, 5, 0};
    struct Case {
        // These run in order over the same entry, so a later rule could overwrite the reason an
        // earlier one left.
        std::vector<const char*> rules;
        std::uint16_t attribute;
        const char* refusal;  // null: none
    };
    // In the third case "* /H" also takes the crash message, but the reason still speaks of /C, as
    // "*" left it. In the fourth the rule opens crash mail, so the hold attribute is what remains
    // to be named.
    const Case cases[] = {
        {{"* /I"}, LOCAL, "not in transit, and its rule has /I"},
        {{"* /L"}, TRANSIT, "not local, and its rule has /L"},
        {{"*", "* /H"}, LOCAL | MSG_CRASH, "crash mail, and no rule taking it has /C"},
        {{"* /C"}, LOCAL | MSG_CRASH | MSG_HOLD, "on hold, and no rule taking it has /H"},
        {{"*"}, LOCAL | MSG_ORPHAN, "an orphan, and no rule taking it has /O"},
        {{"2:281/*"}, LOCAL | MSG_CRASH, nullptr},  // no rule took it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules.front());
        PackTable table{entry(to, c.attribute)};
        for (const char* rule : c.rules) parsePackRule(table, rule, 0);
        EXPECT_EQ(table[0].route, UNROUTED);
        EXPECT_STREQ(table[0].refusal, c.refusal);
    }
}

TEST(PackRule, SwitchesGivenToTheRuleAddToItsOwn) {
    const NodeAddress to{2, 280, 5, 0};
    // The second message is both crash and hold: PACK_CRASH opens the first and the rule's own /H
    // the second. Were either set of switches to replace the other, it would stay unrouted.
    expectRoutes({{"*", to, LOCAL | MSG_CRASH, to}, {"* /H", to, LOCAL | MSG_CRASH | MSG_HOLD, to}}, PACK_CRASH);
}

TEST(PackRule, AHashMakesTenRulesForTheDigits) {
    PackTable table;
    // Net n lands at index n, which lets the checks below index the table by net; 1:5/3 follows at
    // index 11.
    for (std::uint16_t net = 0; net <= 10; ++net) table.push_back(entry({1, net, 0, 0}));
    table.push_back(entry({1, 5, 3, 0}));
    // The "#" stands for exactly one digit, so 1:0/0 to 1:9/0 match and 1:10/0, with two digits,
    // does not. The node must still be 0, which leaves out 1:5/3.
    parsePackRule(table, "1:#/0 VIA 1:1/0", 0);
    for (std::uint16_t net = 0; net <= 9; ++net) EXPECT_EQ(table[net].route, (NodeAddress{1, 1, 0, 0})) << net;
    EXPECT_EQ(table[10].route, UNROUTED);  // 1:10/0
    EXPECT_EQ(table[11].route, UNROUTED);  // 1:5/3
}

TEST(PackRule, TheFirstRuleThatRoutesAMessageWins) {
    // The first entry is routed by the first rule and keeps that route against both later ones.
    // The second goes to 2:280/9 and is not moved to 2:280/8. The third is refused by the second
    // rule for being crash mail, so it is still free when the /C rule comes.
    PackTable table{entry({2, 280, 1, 0}), entry({2, 280, 2, 0}), entry({2, 280, 2, 0}, LOCAL | MSG_CRASH)};
    parsePackRule(table, "2:280/1", 0);
    parsePackRule(table, "* VIA 2:280/9", 0);
    parsePackRule(table, "* VIA 2:280/8 /C", 0);
    EXPECT_EQ(table[0].route, (NodeAddress{2, 280, 1, 0}));
    EXPECT_EQ(table[1].route, (NodeAddress{2, 280, 9, 0}));
    EXPECT_EQ(table[2].route, (NodeAddress{2, 280, 8, 0}));  // crash mail waited for /C
}

TEST(PackRule, ApplyTakesTheRuleAsParsed) {
    struct Case {
        const char* patterns;
        const char* except;
        // The address beside it matters only for VIA_ADDRESS; the other kinds leave it zero.
        int via;
        NodeAddress viaAddress;
        NodeAddress destination;
        NodeAddress route;
    };
    // Empty patterns match nothing, so the first two rows rest on the VIA system taking its own
    // mail and its points': 2:280/1.3 goes, 2:280/2 does not. With VIA_DIRECT there is no such
    // system and nothing is routed. In the last row the exception 2:280/2 also covers its point 1.
    const Case cases[] = {
        {"", "", VIA_ADDRESS, {2, 280, 1, 0}, {2, 280, 1, 3}, {2, 280, 1, 0}},  // a "Pack netm." node
        {"", "", VIA_ADDRESS, {2, 280, 1, 0}, {2, 280, 2, 0}, UNROUTED},
        {"", "", VIA_DIRECT, {}, {2, 280, 2, 0}, UNROUTED},
        {"2:*", "", VIA_HOST, {}, {2, 280, 2, 1}, {2, 280, 0, 0}},
        {"2:*", "2:280/2", VIA_DIRECT, {}, {2, 280, 2, 1}, UNROUTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.patterns) + " / " + formatNodeAddress(c.destination));
        PackTable table{entry(c.destination)};
        applyPackRule(table, c.patterns, c.except, c.via, c.viaAddress, 0);
        EXPECT_EQ(table[0].route, c.route);
    }
}

TEST(PackRule, BadViaNodesEndTheRunWithErrorlevel4) {
    // Among these are a missing zone, a missing node, a leading zero, a dot without a point
    // number, no address at all and two addresses. HOSTS shows that the word HOST must match
    // whole.
    for (const char* rule : {"* VIA 280/1", "* VIA 2:280", "* VIA 2:280/01", "* VIA 2:280/1.", "* VIA  ",
                             "* VIA 2:280/1 2:280/2", "* VIA HOSTS", "* VIA 2:280/x"}) {
        SCOPED_TRACE(rule);
        PackTable table{entry({2, 280, 1, 0})};
        LogCapture log;
        // The start value is no errorlevel used here, so a rule that is wrongly accepted fails the
        // check below instead of passing unnoticed.
        int code = -1;
        try {
            parsePackRule(table, rule, 0);
        } catch (const RunExit& exit) {
            code = exit.code;
        }
        EXPECT_EQ(code, 4);
        EXPECT_EQ(log.texts(), std::vector<std::string>{"Bad VIA node"});
    }
}

TEST(PackRule, BadPatternsEndTheRunWithErrorlevel4) {
    // The first lacks its zone and the second has an asterisk that is not last. In the third the
    // bare 5 has no exception before it to borrow zone and net from; those of the pattern before
    // EXCEPT do not serve.
    for (const char* rule : {"280/1", "2:280/1*2", "2:280/* EXCEPT 5"}) {
        SCOPED_TRACE(rule);
        PackTable table{entry({2, 280, 1, 0})};
        LogCapture log;
        int code = -1;
        try {
            parsePackRule(table, rule, 0);
        } catch (const RunExit& exit) {
            code = exit.code;
        }
        EXPECT_EQ(code, 4);
        // This must stop the test on failure, because the next line reads the first entry.
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0].errorlevel, 4u);
    }
}

TEST(PackRule, ABadSwitchIsLoggedAndIgnored) {
    PackTable table{entry({2, 280, 1, 0}, LOCAL | MSG_CRASH)};
    LogCapture log;
    // The valid /c stands between two bad switches and still opens the rule to crash mail, so a
    // bad switch does not end the parsing. /CC is refused whole and not read as /C.
    parsePackRule(table, "* /X /c /CC", 0);
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{"Bad switch in Pack Manager: /X", "Bad switch in Pack Manager: /CC"}));
    EXPECT_EQ(table[0].route, (NodeAddress{2, 280, 1, 0}));
}

// A packet that cannot be written leaves its message as it was, and the
// command ends with 6 ("Net message write error"); the next message goes on.
TEST(PackNetmail, APacketWriteFailureLeavesTheMessageAndGivesSix) {
    MailNode node;
    resetRunState();
    ASSERT_TRUE(allocateMessageBuffers(64));
    const NodeAddress far{2, 280, 5, 0};
    // The node file has to exist before loadNodeTable reads it.
    ASSERT_TRUE(writeNodeFile({makeNodeRecord(far)}));
    loadNodeTable();
    const std::string netmail = node.layout().netmail();
    for (std::uint32_t number : {1u, 2u}) {
        StoredMessage message;
        message.origin = {2, 280, 2, 0};
        message.destination = far;
        // With the kill attribute a message file vanishes once its message is packed, so the
        // checks can tell the outcome for each message by whether its file is still there.
        message.attribute = LOCAL | MSG_KILL_SENT;
        message.subject = "Message " + std::to_string(number);
        node.dir().write("netmail/" + std::to_string(number) + ".MSG", NetmailFixture::storedBytes(message));
    }
    // The whole file is compared later, so even a changed attribute word in the failed message
    // would show.
    const std::string before = node.dir().read("netmail/1.MSG");
    // The command takes an argument array of char*, to which string literals do not convert in
    // C++, hence the writable arrays.
    char program[] = "ZARVO2", command[] = "PACK", rule[] = "2:280/5";
    char* arguments[] = {program, command, rule};
    nextMsgIdSerial();  // the block of serials is reserved in ZARVO.CFG before the fault is armed
    platform::faults::failWriteAfter(1);  // the first packet's header
    // The count includes the program name and the command; the rule begins at the third argument.
    const int result = packNetmail(3, arguments, 0);
    // The fault is disarmed before any check, so that later writes are not hit by it.
    platform::faults::failWriteAfter(0);
    EXPECT_EQ(result, 6);
    EXPECT_EQ(exitText(result), std::string("Net message write error"));
    EXPECT_TRUE(node.log.contains("Cannot create new netmail PKT file"));
    EXPECT_EQ(node.dir().read("netmail/1.MSG"), before);
    EXPECT_FALSE(platform::fileExists(netmail + "2.MSG"));
    const std::vector<platform::DirEntry> packets = platform::findFiles(node.outbound(), "*.QQQ");
    // One packet means that the failed attempt left no file of its own behind; its content below
    // shows that it is the second message's.
    ASSERT_EQ(packets.size(), 1u);
    std::string bytes;
    ASSERT_TRUE(platform::readWholeFile(node.outbound() + packets[0].name, bytes));
    const CheckedPacket packet = checkPacket(bytes);
    ASSERT_EQ(packet.messages.size(), 1u);
    EXPECT_EQ(packet.messages[0].subject, "Message 2");
    // The table and the buffers belong to the process, not to the MailNode, so they are emptied
    // here for the tests that follow.
    nodeTable.clear();
    releaseMessageBuffers();
}

}  // namespace
