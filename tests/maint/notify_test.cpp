// MUDREY2 Notify: the node and area status reports of a fixture node file,
// written as netmail to the selected nodes, long listings split over
// several messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "maint/hudson_base.h"
#include "maint/maint_node.h"
#include "platform/names.h"
#include "shared/config_tables.h"
#include "shared/msg_files.h"
#include "shared/text_field.h"

namespace {

// The tests run notify against two links and read back the netmail it wrote. FIVE is active, wants
// Notify reports and belongs to groups A, B and D; SIX has no flags and only group A, so it hears
// something only when named on the command line. A test builds its areas, passes them to write(),
// runs the program and compares what reports() returns.
constexpr NodeAddress FIVE{2, 280, 5, 0};
constexpr NodeAddress SIX{2, 280, 6, 0};
// A group's letter is its bit number counted from A = 0, so D is bit 3; the same number indexes
// groupNames.
constexpr std::uint32_t IN_A = 1u << 0, IN_B = 1u << 1, IN_D = 1u << 3;

struct Report {
    StoredMessageHeader header{};
    std::string body;  // the text after the program's PID line
};

// Builds an expected listing row with padded columns. A row of "%-50s %-24s%s\r" with a
// three-character mode is 79 characters long, well within the 256.
std::string line(const char* pattern, const char* a, const char* b, const char* c) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// SetUp() fills the node records in memory only, and write() stores them along with the areas, so
// it has to come before the program is run.
class Notify : public ::testing::Test {
protected:
    void SetUp() override {
        ConfigRecord& config = node_.config();
        // The directory part is there to be dropped: the report shows just "PKZIP.EXE -a -ex".
        setFieldText(config.compressLines[ARCHIVE_ZIP].command, "C:\\UTIL\\PKZIP.EXE -a -ex");
        setFieldText(config.sysopName, "Hub Keeper");
        // Only group B gets a name; areas of the other groups are expected under plain headings
        // such as "Group A".
        setFieldText(config.groupNames[1], "Bee group");
        five_ = makeNodeRecord(FIVE);
        five_.flags = NODE_ACTIVE | NODE_NOTIFY | NODE_TINY_SEENBY;
        five_.groups = IN_A | IN_B | IN_D;
        five_.compression = ARCHIVE_ZIP;
        // Status 2 shows up twice, as "Crash" in the report text and as MSG_CRASH on the message
        // that carries it. The message to six_, with status 0, lacks that bit.
        five_.attachStatus = 2;
        setFieldText(five_.sysopName, "Link Five");
        six_ = makeNodeRecord(SIX);
        six_.flags = 0;
        six_.groups = IN_A;
        six_.compression = ARCHIVE_NONE;
        six_.attachStatus = 0;
    }

    // Has to return void, because a failing ASSERT_TRUE leaves the function with a plain return.
    void write(const std::vector<AreaRecord>& areas) {
        ASSERT_TRUE(node_.write(areas));
        ASSERT_TRUE(writeNodeFile({five_, six_}));
    }

    // The area is linked to no node yet; a test does that with addExport() on the returned record.
    static AreaRecord area(const std::string& tag, std::uint32_t groups, const std::string& comment) {
        AreaRecord record = makeAreaRecord(tag);
        record.groups = groups;
        setFieldText(record.comment, comment);
        return record;
    }

    std::vector<Report> reports() const {
        std::vector<Report> found;
        const std::string netmail = node_.layout().netmail();
        // Keyed by number so that the reports come back in numeric order; sorted by name, 10.MSG
        // would precede 2.MSG.
        std::map<std::uint32_t, std::string> byNumber;
        for (const platform::DirEntry& entry : platform::findFiles(netmail, "*.MSG", 0))
            byNumber[msgFileNumber(entry.name)] = readBytes(netmail + entry.name);
        for (const auto& [number, bytes] : byNumber) {
            Report report;
            std::memcpy(&report.header, bytes.data(), sizeof report.header);
            // The second argument is a length: the position of the NUL that ends the text, less
            // the 190 bytes of header before it.
            const std::string text = bytes.substr(sizeof report.header, bytes.find('\0', sizeof report.header) - 190);
            // The hex escape stops after 01 because P is not a hex digit. Cutting the text behind
            // this line keeps the control lines at its start out of the comparisons.
            const std::string pid = "\x01PID: Mudrey/2 1.60\r";
            report.body = text.substr(text.find(pid) + pid.size());
            found.push_back(report);
        }
        return found;
    }

    MaintNode node_;
    NodeRecord five_{}, six_{};
};

TEST_F(Notify, NodeStatusGoesToTheNodesThatWantIt) {
    AreaRecord a = area("AREA.A", IN_A, "First area");
    addExport(a, FIVE);
    addExport(a, SIX, EXPORT_READ_ONLY);
    // An area in two groups is listed once, here under Group D and not under Bee group.
    AreaRecord bd = area("AREA.BD", IN_B | IN_D, "Both");
    addExport(bd, FIVE, EXPORT_WRITE_ONLY);
    // The local and the locked area are both exported to FIVE and still must not appear in its
    // report. The long-tagged area is missing for another reason: FIVE is not connected to it.
    AreaRecord local = area("LOCAL.AREA", IN_A, "Local");
    local.options |= AREA_LOCAL;
    addExport(local, FIVE);
    AreaRecord locked = area("LOCKED.AREA", IN_A, "Locked");
    addExport(locked, FIVE, EXPORT_LOCKED);
    write({a, bd, local, locked, area("LONG.TAG.OF.24.CHARACTER", IN_A, "Long one")});

    const ProgramResult result = node_.run({"notify", "/N"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<Report> sent = reports();
    ASSERT_EQ(sent.size(), 1u) << "the implied * reaches only nodes with Notify";
    const Report& report = sent[0];
    EXPECT_EQ(fieldText(report.header.subject), "Zarvo node status report");
    EXPECT_EQ(fieldText(report.header.toName), "Link Five");
    EXPECT_EQ(fieldText(report.header.fromName), "Hub Keeper");
    EXPECT_EQ(report.header.attribute, MSG_PRIVATE | MSG_KILL_SENT | MSG_LOCAL | MSG_CRASH);
    EXPECT_EQ(report.body,
              "Following are the options that are set for your system (2:280/5)\r"
              "and a list of areas that your system is connected to.\r"
              "Please let the SysOp know, if some of these settings are not correct.\r\r"
              "Capability           Type 2+\r"
              "Node status          Active\r"
              "Allow rescan         No\r"
              "Remote maintenance   No\r"
              "Compression program  PKZIP.EXE -a -ex\r"
              "Mail archive status  Crash\r"
              "Tiny SEEN-BYs        Yes\r"
              "Reformat date        No\r\r"
              "Area name                                          AKA at this system      Mode\r"
              "-------------------------------------------------- ----------------------- ----\r"
              "\rGroup A\r\r" +
                  line("%-50s %-24s%s\r", "AREA.A", "2:280/1", "R/W") + "\rGroup D\r\r" +
                  line("%-50s %-24s%s\r", "AREA.BD", "2:280/1", "W/O"));
    EXPECT_TRUE(includes(node_.log(), "Sending node status message to node 2:280/5\n")) << node_.log();
}

TEST_F(Notify, AreaStatusToANamedNodeWithoutTheNotifyFlag) {
    AreaRecord a = area("AREA.A", IN_A, "First area");
    addExport(a, SIX, EXPORT_READ_ONLY);
    // SIX is not in group B, so this area is not available to it and stays out of the list.
    AreaRecord b = area("AREA.B", IN_B, "Bee area");
    AreaRecord locked = area("LOCKED.AREA", IN_A, "Locked");
    addExport(locked, SIX, EXPORT_LOCKED);
    // Unlike the node status, the area status also lists areas the node is not connected to, with
    // a blank in front. The 24-character tag gets a line to itself, and its comment follows on the
    // next line in the usual column.
    write({a, b, locked, area("LONG.TAG.OF.24.CHARACTER", IN_A, "Long one"), area("OTHER", IN_A, "Open")});

    const ProgramResult result = node_.run({"notify", "2:280/6", "/A"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<Report> sent = reports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(fieldText(sent[0].header.subject), "Zarvo area status report");
    // No sysop name was set for six_, so the message is addressed to "SysOp".
    EXPECT_EQ(fieldText(sent[0].header.toName), "SysOp");
    EXPECT_EQ(sent[0].header.attribute, MSG_PRIVATE | MSG_KILL_SENT | MSG_LOCAL);
    EXPECT_EQ(sent[0].body,
              "Following is a list of echomail areas available to you at this system.\r\r"
              "* indicates that you (2:280/6) are active for this area.\r"
              "R indicates that you are read-only for this area.\r"
              "W indicates that you are write-only for this area.\r"
              "\rGroup A\r\r"
              "R AREA.A                    First area\r"
              "  LONG.TAG.OF.24.CHARACTER\r                            Long one\r"
              "  OTHER                     Open\r");
    EXPECT_TRUE(includes(node_.log(), "Sending area status message to node 2:280/6\n")) << node_.log();
}

TEST_F(Notify, LongListingsAreSplitAndNodeReportsComeFirst) {
    std::vector<AreaRecord> areas;
    for (int i = 0; i < 300; ++i) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "AREA.%03d", i);
        AreaRecord record = area(tag, IN_B, "Area");
        addExport(record, FIVE);
        areas.push_back(record);
    }
    write(areas);
    // /A is given before /N on purpose, as the node reports are expected first whatever the order
    // of the options.
    const ProgramResult result = node_.run({"notify", "2:280/5", "/A", "/N"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<Report> sent = reports();
    // The arrays below have six entries, so the count must be settled before the loop indexes
    // them.
    ASSERT_EQ(sent.size(), 6u);
    const char* const subjects[] = {"Zarvo node status report", "Zarvo node status report (continued)",
                                    "Zarvo node status report (continued)", "Zarvo area status report",
                                    "Zarvo area status report (continued)", "Zarvo area status report (continued)"};
    // A message takes 128 areas at most: 300 areas make 128 + 128 + 44, once for each kind of
    // report.
    const std::size_t areaLines[] = {128, 128, 44, 128, 128, 44};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fieldText(sent[i].header.subject), subjects[i]);
        const std::string& body = sent[i].body;
        std::size_t lines = 0;
        // Counts tags only; the area comment "Area" does not match because the search is
        // case-sensitive.
        for (std::size_t at = body.find("AREA."); at != std::string::npos; at = body.find("AREA.", at + 1)) ++lines;
        EXPECT_EQ(lines, areaLines[i]);
        EXPECT_TRUE(includes(body, "\rBee group\r\r"));
        // Messages 0-2 are the node report and 3-5 the area report, so i % 3 is the place within a
        // report: 0 has no continuation line at the top, 2 has none at the end.
        const bool continued = i % 3 != 0;
        EXPECT_EQ(body.starts_with("*** Following list is a continuation of the previous message ***\r"), continued);
        EXPECT_EQ(body.ends_with("\r*** Listing is continued in the next message ***\r"), i % 3 != 2);
    }
}

TEST_F(Notify, RefusalsAndNothingToDo) {
    write({});
    // With no option there is no kind of report to send, which counts as success.
    EXPECT_EQ(node_.run({"notify"}).exitCode, 0);
    EXPECT_TRUE(includes(node_.log(), "Nothing to do!\n"));
    // A wildcard net followed by a fixed node number is refused with exit code 4, and the reason
    // goes to the screen output.
    const ProgramResult bad = node_.run({"notify", "2:*/5", "/N"});
    EXPECT_EQ(bad.exitCode, 4) << bad.output;
    EXPECT_TRUE(includes(bad.output, "Bad node on command line")) << bad.output;
    EXPECT_TRUE(reports().empty());
}

}  // namespace
