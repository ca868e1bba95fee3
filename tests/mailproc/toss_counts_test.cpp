// What ZARVO2 Toss counts: the statistics lines of its log, the toss summary
// and the tossed-areas list follow the mail of every packet it committed,
// whichever base took it: on a node with JAM areas only, where nothing goes
// to Hudson, as on one with Hudson boards too, where one packet may fill
// Hudson boards and the next only a JAM base.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "shared/text_field.h"
#include "support/jam_checker.h"
#include "support/toss_node.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/record_fixtures.h"

namespace {

// A row of the summary's area table: a board column, a name, the messages
// and, unless negative, the duplicates.
std::string row(const std::string& board, const std::string& name, unsigned messages, int dupes) {
    char line[128];
    std::snprintf(line, sizeof line, "%5s  %-50s  %5u", board.c_str(), name.c_str(), messages);
    if (dupes < 0) return line;
    char tail[16];
    std::snprintf(tail, sizeof tail, "  %5d", dupes);
    return line + std::string(tail);
}

// The rows of the summary's area table after its heading, and its total.
std::vector<std::string> areaTableOf(const std::string& summary) {
    const std::string rule = "-----  --------------------------------------------------  -----  -----";
    std::vector<std::string> rows;
    std::istringstream lines(summary);
    std::string line;
    while (std::getline(lines, line) && line != rule) {
    }
    while (std::getline(lines, line) && line != rule) rows.push_back(line);
    if (std::getline(lines, line)) rows.push_back(line);
    return rows;
}

struct Mail {
    const char* area;  // nullptr: a netmail to our SysOp
    const char* msgid;
};

struct Case {
    const char* name;
    bool jamOnly;  // no Hudson area, no bad or duplicate board
    // The packets dropped into the inbound, tossed in this order.
    std::vector<std::vector<Mail>> packets;
    const char* countsLine;
    const char* msgbaseLine;
    std::vector<std::string> areaTable;  // the summary's rows and total
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class TossCounts : public TossNode, public ::testing::WithParamInterface<Case> {
protected:
    void makeJamOnly() {
        nodeConfig_.badBoard = 0;
        nodeConfig_.dupBoard = 0;
        saveConfig();
        AreaRecord jam = makeAreaRecord("JAM.AREA", {LINK_A, LINK_B});
        setFieldText(jam.jamBase, jamBase_);
        ASSERT_TRUE(writeAreaFile({jam}));
    }

    void dropPackets(const std::vector<std::vector<Mail>>& packets) {
        int serial = 0;
        for (const std::vector<Mail>& mails : packets) {
            PacketBuilder packet(PacketKind::Type2Plus, LINK_A, OURS);
            for (const Mail& mail : mails)
                packet.message(mail.area ? echo(mail.area, std::string("Message ") + mail.msgid, mail.msgid)
                                         : netmailToSysop("A netmail for the SysOp"));
            char name[16];
            std::snprintf(name, sizeof name, "%08X.PKT", ++serial);
            dropPacket(name, packet);
        }
    }
};

TEST_P(TossCounts, LogSummaryAndListFollowWhatWasTossed) {
    const Case& c = GetParam();
    if (c.jamOnly) makeJamOnly();
    dropPackets(c.packets);

    ProgramResult result = toss();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(checkJamBase(jamBase_).empty());
    const std::string log = dir_.read("zarvo.log");
    EXPECT_TRUE(contains(log, c.countsLine)) << log;
    EXPECT_TRUE(contains(log, c.msgbaseLine)) << log;
    const std::string summary = dir_.read("summary.log");
    EXPECT_TRUE(contains(summary, " - Toss Summary\n")) << summary;
    EXPECT_EQ(areaTableOf(summary), c.areaTable) << summary;
    EXPECT_EQ(dir_.read("tossed.lst"), c.jamOnly ? "JAM.AREA\n" : "HUDSON.AREA\nJAM.AREA\n");
}

const Mail NETMAIL{nullptr, ""};

INSTANTIATE_TEST_SUITE_P(
    Nodes, TossCounts,
    ::testing::Values(
        // Bad mail and duplicates have no board to go to: counted all the same.
        Case{"JamOnly",
             true,
             {{{"JAM.AREA", "00000001"}, {"JAM.AREA", "00000001"}, {"JAM.AREA", "00000002"}, {"UNKNOWN.AREA", "00000003"},
               NETMAIL}},
             "Netmail: 1,  Personal: 0,  Hudson: 0,  JAMbase: 2",
             "Msgbase net: 0, echo: 2, dup: 1, bad: 1",
             {row("0", "Bad messages", 1, -1), row("JAM", "JAM.AREA", 2, 1), row("2", "", 3, 1)}},
        // The second packet writes nothing in Hudson.
        Case{"HudsonThenJam",
             false,
             {{{"HUDSON.AREA", "00000001"}, {"HUDSON.AREA", "00000001"}, {"UNKNOWN.AREA", "00000002"}},
              {{"JAM.AREA", "00000003"}, {"JAM.AREA", "00000004"}, NETMAIL}},
             "Netmail: 1,  Personal: 0,  Hudson: 3,  JAMbase: 2",
             "Msgbase net: 0, echo: 3, dup: 1, bad: 1",
             {row("3", "Bad messages", 1, -1), row("1", "HUDSON.AREA", 1, 1), row("JAM", "JAM.AREA", 2, 0),
              row("3", "", 4, 1)}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
