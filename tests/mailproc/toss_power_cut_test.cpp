// ZARVO2 Toss against a power cut, which keeps only what was synced: an
// inbound packet goes only once what was written for it is on disk, and
// its journals are never misled by a torn or damaged page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/node_record.h"
#include "shared/text_field.h"
#include "support/jam_checker.h"
#include "support/kill_points.h"
#include "support/syscall_trace.h"
#include "support/toss_node.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/record_fixtures.h"

namespace {

std::string lines(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) joined += text + "\n";
    return joined;
}

// Whether one of the calls named writes (or names) a file whose path ends so.
bool anyCallOn(const std::vector<TracedCall>& calls, std::initializer_list<const char*> names,
               const std::string& ending) {
    return std::any_of(calls.begin(), calls.end(), [&](const TracedCall& call) {
        const bool named = std::find(names.begin(), names.end(), call.name) != names.end();
        const auto& paths = call.name.starts_with("rename") ? call.names : call.handlePaths;
        return named && !paths.empty() && paths.back().ends_with(ending);
    });
}

// How the inbound packets of a traced toss are grouped for their commit.
struct Grouping {
    const char* name;
    const char* groupBytes;  // ZARVO_TEST_GROUP_BYTES, none for the program's own size
    std::size_t commits;
};

void PrintTo(const Grouping& grouping, std::ostream* out) { *out << grouping.name; }

class TracedToss : public TossNode, public ::testing::WithParamInterface<Grouping> {};

}  // namespace

// Packets of echomail for JAM, Hudson and a pass-through area, forwarded to
// the other link, and netmail for the SysOp, committed together or a packet
// at a time: at each commit point (the deletion of the group file) every
// file written and every directory changed is synced, the commit point is
// synced, and only then do the group's packets go.
TEST_P(TracedToss, APacketGoesOnlyOnceWhatWasWrittenForItIsOnDisk) {
    if (!canTraceSystemCalls()) GTEST_SKIP() << "strace is not installed";
    constexpr int PACKETS = 3;
    for (int packet = 1; packet <= PACKETS; ++packet) {
        const std::string n = std::to_string(packet);
        dropPacket("0000000" + n + ".PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                                .message(echo("JAM.AREA", "Stored in JAM " + n, "0000010" + n))
                                                .message(echo("HUDSON.AREA", "Stored in Hudson " + n, "0000020" + n))
                                                .message(echo("PASS.AREA", "Passed on " + n, "0000030" + n))
                                                .message(netmailToSysop("Netmail " + n)));
    }
    std::vector<std::pair<std::string, std::string>> environment = {{"ZARVO", dir_.path()}};
    if (GetParam().groupBytes != nullptr) environment.emplace_back("ZARVO_TEST_GROUP_BYTES", GetParam().groupBytes);
    const TracedRun run = runTraced({ZARVO2_PATH, "toss"}, environment, dir_.path());
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const auto& calls = run.calls;
    // Every kind of store took part.
    for (const char* ending : {".jdt", ".jdx", ".jhr", "MSGTXT.ZVL", ".TMP"})
        EXPECT_TRUE(anyCallOn(calls, {"write", "pwrite64"}, ending)) << "nothing written to " << ending;
    EXPECT_TRUE(anyCallOn(calls, {"rename", "renameat2"}, ".MSG")) << "no netmail named";

    std::vector<std::string> commits, packetsGone;
    const auto isCommitPoint = [&](const std::string& path) { return path == dir_.file("ZARVOTOS.TOK"); };
    const auto countCommit = [&](const std::string& path) {
        if (!isCommitPoint(path)) return false;
        commits.push_back(path);
        return true;
    };
    const auto isPacket = [&](const std::string& path) {
        if (!path.starts_with(layout_.inbound()) || !path.ends_with(".PKT")) return false;
        packetsGone.push_back(path);
        return true;
    };
    // The log and the run lock are no stores of the packets.
    const auto stored = [](const std::string& path) {
        return !path.ends_with(".log") && !path.ends_with("ZARVO.LOC");
    };
    const std::vector<std::string> problems = unsyncedAtCommitPoints(calls, dir_.path(), countCommit, stored);
    EXPECT_TRUE(problems.empty()) << lines(problems);
    const std::vector<std::string> early = inputsGoneBeforeTheirCommit(calls, isCommitPoint, isPacket);
    EXPECT_TRUE(early.empty()) << lines(early);
    EXPECT_EQ(commits.size(), GetParam().commits);
    EXPECT_EQ(packetsGone.size(), static_cast<std::size_t>(PACKETS));
}

INSTANTIATE_TEST_SUITE_P(Groups, TracedToss,
                         ::testing::Values(Grouping{"AllInOne", nullptr, 1}, Grouping{"OneEach", "1", 3}),
                         [](const ::testing::TestParamInfo<Grouping>& info) { return std::string(info.param.name); });

namespace {

// A node that two packets of echomail from link A wait in: one message for
// the JAM area and one passed on to link B in each.
class TwoPacketNode : public TossNode {
public:
    // One laid out beside the test's own, for a run that tells what a toss
    // of such a node does.
    static std::unique_ptr<TwoPacketNode> besides() {
        auto node = std::make_unique<TwoPacketNode>();
        node->SetUp();
        return node;
    }

    void SetUp() override {
        TossNode::SetUp();
        for (int packet = 1; packet <= 2; ++packet) {
            const std::string n = std::to_string(packet);
            dropPacket("0000000" + n + ".PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                                    .message(echo("JAM.AREA", "Stored " + n, "0000010" + n))
                                                    .message(echo("PASS.AREA", "Passed on " + n, "0000020" + n)));
        }
    }

    void TestBody() override {}

    TracedRun tossTraced(const std::string& inject = {}) const {
        return runTraced({ZARVO2_PATH, "toss"}, {{"ZARVO", dir_.path()}}, dir_.path(), inject);
    }

    // Link B takes its packets in a directory of its own, where a packet
    // left over from a run before waits to go.
    void sendLinkBToItsDirectory() {
        NodeRecord linkB = makeNodeRecord(LINK_B);
        linkB.compression = NODE_COMPRESSION_NONE;
        setFieldText(linkB.pktPath, dir_.makeDir("pkts"));
        configDirectory = dir_.path();
        ASSERT_TRUE(writeNodeFile({makeNodeRecord(LINK_A), linkB}));
        PacketMessage message = echo("PASS.AREA", "Left over", "00000301");
        message.destinationNode = LINK_B.node;
        dir_.write("outbound/0000ABCD.QQQ",
                   PacketBuilder(PacketKind::Type2Plus, OURS, LINK_B).message(message).bytes());
    }

    // The toss under strace, which follows only the calls of the set on the
    // file (under the node's directory) and, when failing is not 0, fails
    // the one of that number with an I/O error; the number of such calls
    // the toss made.
    int tossFollowing(const std::string& file, const std::string& calls, int failing, ProgramResult& result) const {
        const TempDir scratch;
        const std::string trace = scratch.file("trace");
        std::vector<std::string> options = {"-f", "-qq", "-o", trace, "-P", dir_.file(file), "-e", "trace=" + calls};
        if (failing != 0)
            options.insert(options.end(), {"-e", "inject=" + calls + ":error=EIO:when=" + std::to_string(failing)});
        result = runUnderStrace(options, {ZARVO2_PATH, "toss"}, {{"ZARVO", dir_.path()}}, dir_.path());
        std::string text;
        platform::readWholeFile(trace, text);
        int made = 0;
        for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
            end = std::min(text.find('\n', start), text.size());
            const std::string_view line(text.data() + start, end - start);
            made += line.find('(') != std::string_view::npos && line.find("resumed>") == std::string_view::npos;
        }
        return made;
    }

    // Every packet handed on to link B, in the outbound or its directory.
    std::vector<std::string> packetsForLinkB() const {
        std::vector<std::string> packets = outboundPackets();
        for (const std::string& path : filesWithExtension(dir_.file("pkts"), ".PKT")) packets.push_back(path);
        return packets;
    }

    // How many directory syncs the toss made before its group file went.
    std::size_t directorySyncsBeforeTheCommitPoint(const std::vector<TracedCall>& calls) const {
        const std::string groupFile = dir_.file("ZARVOTOS.TOK");
        std::size_t syncs = 0;
        for (const TracedCall& call : calls) {
            if (call.name.starts_with("unlink") && !call.names.empty() && call.names.back() == groupFile) return syncs;
            if (call.name == "fsync") ++syncs;
        }
        ADD_FAILURE() << "the group file never went";
        return syncs;
    }
};

}  // namespace

// The disk fails the sync of the commit point (an I/O error from the first
// directory sync after the group file is deleted): the run stops with the
// group's packets and their list left, since a power cut then could still
// bring the group file back and with it the group undone. The next run
// finds the group committed and deletes its packets without tossing them
// again: each message is stored and passed on once.
TEST_F(TwoPacketNode, AGroupWhoseCommitPointCannotBeSyncedLeavesItsPacketsToTheNextStart) {
    if (!canTraceSystemCalls()) GTEST_SKIP() << "strace is not installed";
    const std::unique_ptr<TwoPacketNode> other = besides();
    const TracedRun told = other->tossTraced();
    ASSERT_EQ(told.result.exitCode, 0) << told.result.output;
    const std::size_t syncs = other->directorySyncsBeforeTheCommitPoint(told.calls);

    const TracedRun failed = tossTraced("fsync:error=EIO:when=" + std::to_string(syncs + 1) + "+");
    EXPECT_NE(failed.result.exitCode, 0) << failed.result.output;
    EXPECT_FALSE(platform::fileExists(dir_.file("ZARVOTOS.TOK")));
    EXPECT_TRUE(platform::fileExists(dir_.file("ZARVOTOS.LST")));
    EXPECT_EQ(filesWithExtension(layout_.inbound(), ".PKT").size(), 2u);

    const ProgramResult again = toss();
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_TRUE(filesWithExtension(layout_.inbound(), ".PKT").empty());
    EXPECT_FALSE(platform::fileExists(dir_.file("ZARVOTOS.LST")));
    EXPECT_EQ(jamLiveSubjects(jamBase_), (std::vector<std::string>{"About JAM.AREA", "About JAM.AREA"}));
    std::vector<std::string> forwarded, problems;
    addPacketMessages(outboundPackets(), forwarded, problems);
    EXPECT_TRUE(problems.empty()) << lines(problems);
    std::sort(forwarded.begin(), forwarded.end());
    EXPECT_EQ(forwarded.size(), 4u) << lines(forwarded);
    EXPECT_EQ(std::adjacent_find(forwarded.begin(), forwarded.end()), forwarded.end()) << lines(forwarded);
}

namespace {

// A step of the toss that the disk fails with an I/O error: the call of
// the file (under the node's directory) that fails, counted among the calls
// of the set that a toss without the fault makes on it.
struct FailedStep {
    const char* name;
    const char* file;
    const char* calls;     // strace's set of system calls
    bool first;            // the first such call fails, else the last
    bool packetDirectory;  // link B takes its packets in a directory of its own, one left over waits for it
};

void PrintTo(const FailedStep& step, std::ostream* out) { *out << step.name; }

const FailedStep FAILED_STEPS[] = {
    {"ClearOfTheJamJournal", "ZARVOJAM.LEN", "pwrite64", false, false},
    {"RemovalOfTheOutboundJournal", "outbound/ZARVOPKT.LEN", "unlink,unlinkat", false, false},
    {"SyncOfThePacketDirectoryAfterTheRetry", "pkts", "fsync", true, true},
};

class FailingStep : public TwoPacketNode, public ::testing::WithParamInterface<FailedStep> {};

}  // namespace

// A journal that cannot be cleared or removed once its work is done, or a
// packet directory that cannot be synced once the packets left over went
// into it: the run ends with an error, not as if all were on disk, and the
// next run ends what it began, each message stored and passed on once.
TEST_P(FailingStep, EndsTheRunWithAnErrorAndTheNextRunLosesAndDoublesNothing) {
    if (!canTraceSystemCalls()) GTEST_SKIP() << "strace is not installed";
    const std::unique_ptr<TwoPacketNode> other = besides();
    const FailedStep& step = GetParam();
    if (step.packetDirectory) {
        other->sendLinkBToItsDirectory();
        sendLinkBToItsDirectory();
    }
    ProgramResult clean;
    const int made = other->tossFollowing(step.file, step.calls, 0, clean);
    ASSERT_EQ(clean.exitCode, 0) << clean.output;
    ASSERT_GT(made, 0);

    ProgramResult failed;
    tossFollowing(step.file, step.calls, step.first ? 1 : made, failed);
    EXPECT_NE(failed.exitCode, 0) << failed.output;

    const ProgramResult again = toss();
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_TRUE(filesWithExtension(layout_.inbound(), ".PKT").empty());
    EXPECT_EQ(jamLiveSubjects(jamBase_), (std::vector<std::string>{"About JAM.AREA", "About JAM.AREA"}));
    std::vector<std::string> forwarded, problems;
    addPacketMessages(packetsForLinkB(), forwarded, problems);
    EXPECT_TRUE(problems.empty()) << lines(problems);
    std::sort(forwarded.begin(), forwarded.end());
    EXPECT_EQ(forwarded.size(), GetParam().packetDirectory ? 5u : 4u) << lines(forwarded);
    EXPECT_EQ(std::adjacent_find(forwarded.begin(), forwarded.end()), forwarded.end()) << lines(forwarded);
}

INSTANTIATE_TEST_SUITE_P(Steps, FailingStep, ::testing::ValuesIn(FAILED_STEPS),
                         [](const ::testing::TestParamInfo<FailedStep>& info) { return std::string(info.param.name); });

namespace {

constexpr int JAM_AREAS = 20;
constexpr int DOWNLINKS = 20;
constexpr int PACKETS = 2;

// A node whose journals outgrow the first kilobyte of a page: many JAM
// areas, each fed by link A and passed on to many downlinks, so that a torn
// write of either journal leaves part of the text before it.
// A power cut in a write of a journal, or a journal found damaged.
struct PowerCut {
    const char* name;
    bool journalOfJam;      // ZARVOJAM.LEN, or else ZARVOPKT.LEN
    int tornWrite;          // the journal's write in place that is torn, 0 for none
    int tornBytes;          // what of it was written
    bool told;              // whether the next toss tells of it
    std::string damage;     // the journal's contents after a kill, unless torn
};

void PrintTo(const PowerCut& cut, std::ostream* out) { *out << cut.name; }

class PowerCutNode : public TossNode, public ::testing::WithParamInterface<PowerCut> {
protected:
    void SetUp() override {
        TossNode::SetUp();
        std::vector<NodeRecord> nodes = {makeNodeRecord(LINK_A)};
        for (int link = 0; link < DOWNLINKS; ++link) nodes.push_back(makeNodeRecord(downlink(link)));
        ASSERT_TRUE(writeNodeFile(nodes));
        std::vector<AreaRecord> areas;
        for (int area = 0; area < JAM_AREAS; ++area) {
            AreaRecord record = makeAreaRecord(areaTag(area), {LINK_A});
            for (int link = 0; link < DOWNLINKS; ++link) addExport(record, downlink(link));
            setFieldText(record.jamBase, jamBase(area));
            areas.push_back(record);
        }
        ASSERT_TRUE(writeAreaFile(areas));
        for (int packet = 1; packet <= PACKETS; ++packet) {
            PacketBuilder builder(PacketKind::Type2Plus, LINK_A, OURS);
            for (int area = 0; area < JAM_AREAS; ++area)
                builder.message(message(packet, area));
            dropPacket("0000000" + std::to_string(packet) + ".PKT", builder);
        }
    }

    static NodeAddress downlink(int link) { return NodeAddress{2, 280, static_cast<std::uint16_t>(100 + link), 0}; }
    static std::string areaTag(int area) { return "JAM.AREA" + std::to_string(area); }
    static std::string subject(int packet, int area) {
        return "Packet " + std::to_string(packet) + " area " + std::to_string(area);
    }
    std::string jamBase(int area) const { return dir_.path() + "jam/area" + std::to_string(area); }

    static PacketMessage message(int packet, int area) {
        char msgid[16];
        std::snprintf(msgid, sizeof msgid, "%08X", static_cast<unsigned>(packet * 100 + area));
        PacketMessage message = echo(areaTag(area), "Text " + subject(packet, area), msgid);
        message.subject = subject(packet, area);
        return message;
    }

    // How often each message is stored in its JAM area and forwarded to each
    // downlink: once everywhere when exactly, at least once when not.
    void expectEveryMessage(bool exactly, const std::string& where) const {
        std::vector<std::string> forwarded, problems;
        addPacketMessages(outboundPackets(), forwarded, problems);
        EXPECT_TRUE(problems.empty()) << where << ": " << lines(problems);
        std::map<std::string, int> copies;
        for (const std::string& each : forwarded) ++copies[each.substr(0, each.find('|', each.find('|') + 1))];
        for (int area = 0; area < JAM_AREAS; ++area) {
            EXPECT_TRUE(checkJamBase(jamBase(area)).empty()) << where << ": " << lines(checkJamBase(jamBase(area)));
            const std::vector<std::string> stored = jamLiveSubjects(jamBase(area));
            for (int packet = 1; packet <= PACKETS; ++packet) {
                const std::string text = subject(packet, area);
                const auto count = std::count(stored.begin(), stored.end(), text);
                EXPECT_TRUE(exactly ? count == 1 : count >= 1) << where << ": " << text << " stored " << count;
                for (int link = 0; link < DOWNLINKS; ++link) {
                    const int sent = copies[std::to_string(downlink(link).node) + "|" + text];
                    EXPECT_TRUE(exactly ? sent == 1 : sent >= 1)
                        << where << ": " << text << " sent " << sent << " times to " << downlink(link).node;
                }
            }
        }
    }

    std::string journalPath() const {
        return GetParam().journalOfJam ? dir_.file("ZARVOJAM.LEN") : layout_.outbound() + "ZARVOPKT.LEN";
    }
};

}  // namespace

// A power cut that tears a write of either journal in place (its first 512
// or 1,024 bytes written, the rest as it was): the JAM journal's clear after
// the first packet's commit (short enough to go whole) or its notes of the
// second packet, the outgoing packets' journal at the second packet's
// commit. The next toss goes by the last whole text, says so, and every
// message ends stored and forwarded once. A kill just after the first
// packet's commit point, with either journal then found as garbage, empty,
// or a page of line ends: the next toss says so, takes nothing back, and
// every message is stored and forwarded (a double rather than a loss).
TEST_P(PowerCutNode, AJournalTornOrDamagedLosesNothing) {
    const PowerCut& cut = GetParam();
    const bool torn = cut.tornWrite != 0;
    const std::string file = cut.journalOfJam ? "ZARVOJAM.LEN" : "ZARVOPKT.LEN";
    // The JAM journal's first write in place is the clear after the first
    // packet's commit: killed before it, the first packet's group file is
    // gone, and the packet is listed to go.
    const std::string tear = torn ? file + ":" + std::to_string(cut.tornWrite) + ":" + std::to_string(cut.tornBytes)
                                  : "ZARVOJAM.LEN:1:0";
    // Each packet is a group of its own: the second one's notes follow the
    // first one's commit.
    const ProgramResult killed = toss({{"ZARVO_TEST_TEAR_WRITE", tear}, {"ZARVO_TEST_GROUP_BYTES", "1"}});
    ASSERT_EQ(killed.exitCode, -1) << "not killed\n" << killed.output;
    if (!torn) {
        ASSERT_FALSE(platform::fileExists(dir_.file("ZARVOTOS.TOK")));
        ASSERT_TRUE(platform::fileExists(dir_.file("ZARVOTOS.LST")));
        ASSERT_TRUE(platform::fileExists(journalPath()));
        dir_.write(journalPath().substr(dir_.path().size()), cut.damage);
    }
    const ProgramResult again = toss();
    ASSERT_EQ(again.exitCode, 0) << again.output;
    const std::string told = "Journal " + journalPath() + (torn ? " was cut short" : " is damaged");
    EXPECT_EQ(contains(dir_.read("zarvo.log"), told), cut.told) << dir_.read("zarvo.log");
    EXPECT_TRUE(filesWithExtension(layout_.inbound(), ".PKT").empty());
    expectEveryMessage(torn, cut.name);
}

INSTANTIATE_TEST_SUITE_P(
    Journals, PowerCutNode,
    ::testing::Values(PowerCut{"JamClearTorn", true, 1, 512, false, {}},
                      PowerCut{"JamNotesTornAt512", true, 2, 512, true, {}},
                      PowerCut{"JamNotesTornAt1024", true, 2, 1024, true, {}},
                      PowerCut{"OutboundTornAt512", false, 1, 512, true, {}},
                      PowerCut{"OutboundTornAt1024", false, 1, 1024, true, {}},
                      PowerCut{"JamGarbage", true, 0, 0, true, std::string(3000, '\xA5')},
                      PowerCut{"JamZeroBytes", true, 0, 0, true, ""},
                      PowerCut{"JamLineEnds", true, 0, 0, true, std::string(4096, '\n')},
                      PowerCut{"OutboundGarbage", false, 0, 0, true, std::string(3000, '\xA5')},
                      PowerCut{"OutboundZeroBytes", false, 0, 0, true, ""},
                      PowerCut{"OutboundLineEnds", false, 0, 0, true, std::string(4096, '\n')}),
    [](const ::testing::TestParamInfo<PowerCut>& info) { return std::string(info.param.name); });
