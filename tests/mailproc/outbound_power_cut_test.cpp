// ZARVO2 handing its outgoing mail on, against a power cut that keeps only
// what was synced: a packet leaves the outbound (into a ZIP bundle announced
// in a flow file, or into a link's packet directory) only once where it went
// is on disk, a netmail goes only once the packet holding it is, the run
// ends with nothing of the outbound unsynced, and a packet whose header a
// power cut left as zeros is set aside instead of being bundled for zone 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "mailproc/packet_format.h"
#include "msgbase/jam_base.h"
#include "platform/names.h"
#include "platform/process.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/message_buffer.h"
#include "shared/msg_files.h"
#include "shared/text_field.h"
#include "support/jam_messages.h"
#include "support/kill_points.h"
#include "support/netmail_fixture.h"
#include "support/syscall_trace.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/record_fixtures.h"

namespace {

namespace fs = std::filesystem;

const NodeAddress OURS{2, 280, 1, 0};
const NodeAddress ZIP_LINK{2, 280, 5, 0};  // ZIP bundles announced in a flow file
const NodeAddress PKT_LINK{2, 280, 6, 0};  // plain packets in a directory of its own
const NodeAddress FEED{2, 280, 7, 0};      // sends the echomail that is tossed
const char* const AREA = "OUT.ECHO";
constexpr int MESSAGES = 3;

std::string lines(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) joined += text + "\n";
    return joined;
}

std::string parentOf(const std::string& path) { return fs::path(path).parent_path().string(); }

bool isSync(const TracedCall& call) { return call.name == "fsync" || call.name == "fdatasync"; }

// Our node, for a Binkley-style mailer, with ZIP's compression line: its
// ZARVO.CFG, and the configuration of this process (to write JAM messages).
bool writeBinkleyNode(const NodeLayout& layout) {
    ConfigRecord record = makeNodeConfig(layout, OURS);
    record.mailerType = MAILER_BINKLEY;
    record.logMask = 0xFFFF;
    setFieldText(record.compressLines[ARCHIVE_ZIP].command, "zip -j -q %a %f");
    config = record;
    configDirectory = layout.root;
    return writeNode(layout, record);
}

NodeRecord zipLink() {
    NodeRecord zipped = makeNodeRecord(ZIP_LINK);
    zipped.compression = ARCHIVE_ZIP;
    return zipped;
}

// Where the outgoing mail comes from.
enum class Source { Toss, Scan, Pack, Retry };

struct Case {
    const char* name;
    Source source;
    bool packetsOnAnotherDisk;  // the plain-packet link's directory on another file system
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A directory on another file system than `near`, for the plain-packet
// link; empty when there is none.
std::string directoryAwayFrom(const std::string& near) {
    for (const char* candidate : {"/dev/shm", "/var/tmp", "/tmp"})
        if (platform::isDirectory(candidate) && !platform::sameFileSystem(candidate, near)) return candidate;
    return {};
}

class OutboundPowerCut : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case& c = GetParam();
        if (!canTraceSystemCalls()) GTEST_SKIP() << "strace is not installed";
        if (findProgram("zip").empty() || findProgram("unzip").empty()) GTEST_SKIP() << "zip is not installed";
        if (c.packetsOnAnotherDisk) {
            const std::string away = directoryAwayFrom(dir_.path());
            if (away.empty()) GTEST_SKIP() << "no second file system";
            packets_ = away + "/" + fs::path(dir_.path()).parent_path().filename().string() + "-pkts/";
            fs::create_directory(packets_);
        } else {
            packets_ = dir_.makeDir("pkts");
        }
        ASSERT_TRUE(writeBinkleyNode(layout_));
        NodeRecord zipped = zipLink();
        zipped.flags |= NODE_PACK_NETMAIL;
        NodeRecord plain = makeNodeRecord(PKT_LINK);
        plain.compression = NODE_COMPRESSION_NONE;
        plain.flags |= NODE_PACK_NETMAIL;
        setFieldText(plain.pktPath, packets_);
        ASSERT_TRUE(writeNodeFile({zipped, plain, makeNodeRecord(FEED)}));
        AreaRecord area = makeAreaRecord(AREA, {ZIP_LINK, PKT_LINK});
        setFieldText(area.jamBase, dir_.makeDir("jam") + "area");
        ASSERT_TRUE(writeAreaFile({area}));
        makeMail(c.source);
    }

    void TearDown() override {
        if (GetParam().packetsOnAnotherDisk && !packets_.empty()) fs::remove_all(packets_);
    }

    static std::string textOf(int number) { return "Text of message " + std::to_string(number) + "\r"; }

    PacketMessage echomail(int number) const {
        PacketMessage message;
        message.originNode = FEED.node;
        message.destinationNode = OURS.node;
        message.subject = "Echo " + std::to_string(number);
        message.text = std::string("AREA:") + AREA + "\r\x01MSGID: 2:280/7 " + std::to_string(100 + number) + "\r" +
                       textOf(number) + "--- test\r * Origin: test (2:280/7)\rSEEN-BY: 280/7\r\x01PATH: 280/7\r";
        return message;
    }

    void makeMail(Source source) {
        switch (source) {
            case Source::Toss: {
                PacketBuilder builder(PacketKind::Type2Plus, FEED, OURS);
                for (int i = 0; i < MESSAGES; ++i) builder.message(echomail(i));
                dir_.write("inbound/00000100.PKT", builder.bytes());
                break;
            }
            case Source::Scan: {
                ASSERT_TRUE(writeLocalEchomail(dir_.path() + "jam/area", MESSAGES, textOf));
                break;
            }
            case Source::Pack:
                for (int i = 1; i <= 2 * MESSAGES; ++i) {
                    StoredMessage netmail = outgoingNetmail(OURS, i % 2 ? ZIP_LINK : PKT_LINK,
                                                            MSG_LOCAL | MSG_PRIVATE | MSG_KILL_SENT,
                                                            "Netmail " + std::to_string(i));
                    netmail.text += textOf(i);
                    dir_.write("netmail/" + std::to_string(i) + ".MSG", NetmailFixture::storedBytes(netmail));
                }
                break;
            case Source::Retry:
                for (const NodeAddress& link : {ZIP_LINK, PKT_LINK}) {
                    PacketBuilder builder(PacketKind::Type2Plus, OURS, link);
                    for (int i = 0; i < MESSAGES; ++i) builder.message(echomail(i));
                    dir_.write("outbound/0000ABC" + std::to_string(link.node) + ".QQQ", builder.bytes());
                }
                break;
        }
    }

    TracedRun runTracedZarvo2() const {
        const Source source = GetParam().source;
        const char* command = source == Source::Pack ? "pack" : source == Source::Scan ? "scan" : "toss";
        return runTraced({ZARVO2_PATH, command}, {{"ZARVO", dir_.path()}}, dir_.path());
    }

    std::vector<std::string> bundles() const {
        std::vector<std::string> found;
        for (const std::string& name : platform::directoryNames(layout_.outbound())) {
            std::string bytes;
            if (platform::readWholeFile(layout_.outbound() + name, bytes) && bytes.starts_with("PK\x03\x04"))
                found.push_back(layout_.outbound() + name);
        }
        return found;
    }

    // A packet leaving the outbound (from under any of its names), or a
    // netmail that Pack put into one.
    bool isMailGoing(const std::string& path) const {
        const std::string extension = path.size() >= 4 ? path.substr(path.size() - 4) : "";
        if (path.starts_with(layout_.netmail())) return extension == ".MSG";
        return path.starts_with(layout_.outbound()) &&
               (extension == ".PKT" || extension == ".QQQ" || extension == ".TMP");
    }

    bool isOutboundMail(const std::string& path) const {
        return path.starts_with(layout_.outbound()) || path == parentOf(layout_.outbound()) ||
               path.starts_with(packets_) || path == parentOf(packets_);
    }

    bool isWatched(const std::string& path) const {
        const bool ours = path.starts_with(dir_.path()) || path == parentOf(dir_.path()) || isOutboundMail(path);
        return ours && !path.ends_with(".log") && !path.ends_with("ZARVO.LOC");
    }

    // A packet renamed into the link's packet directory: that directory is
    // synced after the rename, and before the outbound's next sync makes
    // the packet's departure lasting.
    std::vector<std::string> arrivalsSyncedLate(const std::vector<TracedCall>& calls) const {
        const std::string from = parentOf(layout_.outbound()), to = parentOf(packets_);
        std::vector<std::string> problems;
        for (std::size_t at = 0; at < calls.size(); ++at) {
            const TracedCall& move = calls[at];
            if (!move.name.starts_with("rename") || move.names.size() != 2 || parentOf(move.names[0]) != from ||
                parentOf(move.names[1]) != to)
                continue;
            bool arrived = false;
            for (std::size_t next = at + 1; next < calls.size() && !arrived; ++next) {
                if (!isSync(calls[next]) || calls[next].handlePaths.empty()) continue;
                if (calls[next].handlePaths[0] == to) arrived = true;
                if (calls[next].handlePaths[0] == from) break;
            }
            if (!arrived) problems.push_back(move.names[1] + " may leave the outbound without arriving");
        }
        return problems;
    }

    // What check finds under the node's directory, and under the link's
    // packet directory when that is elsewhere.
    std::vector<std::string> underEachRoot(
        const std::function<std::vector<std::string>(const std::string& root)>& check) const {
        std::vector<std::string> problems = check(dir_.path());
        if (!packets_.starts_with(dir_.path())) {
            const std::vector<std::string> elsewhere = check(packets_);
            problems.insert(problems.end(), elsewhere.begin(), elsewhere.end());
        }
        return problems;
    }

    // Every message went out once to each link: in the bundle, checked by
    // unzip, or in the link's packet directory.
    void expectEveryMessageSent() const {
        std::vector<std::string> packets = filesWithExtension(packets_, ".PKT");
        EXPECT_FALSE(packets.empty()) << "nothing in " << packets_;
        const std::vector<std::string> found = bundles();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(platform::runProgram({"unzip", "-tqq", found[0]}), 0) << found[0];
        const std::string unpacked = dir_.makeDir("unpacked");
        ASSERT_EQ(platform::runProgram({"unzip", "-qq", found[0], "-d", unpacked}), 0);
        for (const std::string& name : platform::directoryNames(unpacked)) packets.push_back(unpacked + name);
        std::vector<std::string> messages, problems;
        addPacketMessages(packets, messages, problems);
        EXPECT_TRUE(problems.empty()) << lines(problems);
        EXPECT_EQ(messages.size(), 2u * MESSAGES) << lines(messages);
        std::string flow;
        ASSERT_TRUE(platform::readWholeFile(layout_.outbound() + "01180005.flo", flow));
        EXPECT_NE(flow.find(found[0]), std::string::npos) << flow;
    }

    TempDir dir_;
    NodeLayout layout_{dir_.path()};
    std::string packets_;
};

}  // namespace

// At every packet that leaves the outbound, and every netmail Pack put into
// one, whatever was written and every directory changed is on disk: the
// bundle and the flow file naming it, the packet moved or copied into the
// link's directory, the packet that holds the netmail. A packet renamed
// into the link's directory is on disk there before it is gone from the
// outbound, and the run ends with nothing of the outbound unsynced.
TEST_P(OutboundPowerCut, MailLeavesOnlyOnceWhereItWentIsOnDisk) {
    const TracedRun run = runTracedZarvo2();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    // The archiver's writes are in the trace, as the programs a run starts are.
    const std::vector<TracedCall>& calls = run.calls;
    const auto isCommitPoint = [this](const std::string& path) { return isMailGoing(path); };
    const auto watched = [this](const std::string& path) { return isWatched(path); };
    const std::vector<std::string> problems = underEachRoot(
        [&](const std::string& root) { return unsyncedAtCommitPoints(calls, root, isCommitPoint, watched); });
    EXPECT_TRUE(problems.empty()) << lines(problems);
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [this](const TracedCall& call) {
        return call.name.starts_with("unlink") && !call.names.empty() && isMailGoing(call.names[0]);
    })) << "no mail went";
    const std::vector<std::string> late = arrivalsSyncedLate(calls);
    EXPECT_TRUE(late.empty()) << lines(late);
    const auto outboundMail = [this](const std::string& path) { return isOutboundMail(path); };
    const std::vector<std::string> atTheEnd =
        underEachRoot([&](const std::string& root) { return unsyncedAtTheEnd(calls, root, outboundMail); });
    EXPECT_TRUE(atTheEnd.empty()) << lines(atTheEnd);
    expectEveryMessageSent();
}

INSTANTIATE_TEST_SUITE_P(Sources, OutboundPowerCut,
                         ::testing::Values(Case{"Toss", Source::Toss, false},
                                           Case{"TossPacketsOnAnotherDisk", Source::Toss, true},
                                           Case{"Scan", Source::Scan, false},
                                           Case{"Pack", Source::Pack, false},
                                           Case{"PackPacketsOnAnotherDisk", Source::Pack, true},
                                           Case{"RetryAtTheStart", Source::Retry, false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

namespace {

// A node whose outbound holds what a power cut left of a packet written for
// its ZIP link: the header never reached the disk and reads as zeros.
class ZeroedPacket : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(writeBinkleyNode(layout_));
        NodeRecord zipped = zipLink();
        ASSERT_TRUE(writeNodeFile({zipped}));
        ASSERT_TRUE(writeAreaFile({}));
        dir_.write("outbound/0000ABCD.QQQ", std::string(sizeof(PacketHeader) + 300, '\0'));
    }

    TempDir dir_;
    NodeLayout layout_{dir_.path()};
};

}  // namespace

// The next Pack sets the packet aside as damaged, says so, and makes no
// bundle, flow file or outbound for zone 0 of it; the run after leaves it be.
TEST_F(ZeroedPacket, IsSetAsideNotBundledForZoneZero) {
    for (int run = 0; run < 2; ++run) {
        const ProgramResult result = runZarvo2(dir_.path(), {"pack"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }
    EXPECT_FALSE(platform::isDirectory(parentOf(layout_.outbound()) + ".000"));
    EXPECT_EQ(platform::directoryNames(layout_.outbound()), std::vector<std::string>{"0000ABCD.ERR"});
    std::string log;
    ASSERT_TRUE(platform::readWholeFile(layout_.logFile(), log));
    EXPECT_NE(log.find("Damaged outgoing packet " + layout_.outbound() + "0000ABCD.QQQ"), std::string::npos) << log;
    EXPECT_EQ(log.find("Sending new mail"), std::string::npos) << log;
}
