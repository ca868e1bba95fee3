// ZARVO2 killed at every change while it hands an outgoing packet to a
// link's ZIP bundle, and run again: whatever the point, the end is that of a
// run never interrupted. Every packet is in exactly one bundle, every bundle
// is announced exactly once (one file-attach netmail, or one line in the flow
// file), no empty or stray message file is left, and the log never tells of
// a bundle announced twice. The packets come from a Toss, from Pack, from
// Scan, or are left over from a run before and retried at the start. And
// the archiver stopped (killed, or the disk full) while it adds a packet to
// a bundle there already: the bundle keeps every packet it held, and the
// next run adds the packet to it and leaves nothing of the archiver's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "msgbase/jam_base.h"
#include "platform/file.h"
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
#include "support/run_program.h"
#include "support/syscall_trace.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/record_fixtures.h"

namespace {

const NodeAddress OURS{2, 280, 1, 0};
const NodeAddress DOWNLINK{2, 280, 5, 0};  // gets its mail as ZIP bundles
const NodeAddress FEED{2, 280, 6, 0};      // sends the echomail that is tossed, gets what is scanned
const char* const AREA = "BUNDLED.ECHO";
constexpr int MESSAGES = 4;
// Every so many kill points are killed once more in their recovery.
constexpr SecondKill SECOND_KILL{3, 40};

// Where the packets for the downlink come from.
enum class Source { Toss, Retry, Pack, Scan };

struct Case {
    const char* name;  // of the test instance
    std::uint16_t mailer;
    Source source;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case CASES[] = {
    {"TossFileAttachNetmail", MAILER_FRONTDOOR, Source::Toss},
    {"TossDBridge", MAILER_DBRIDGE, Source::Toss},
    {"TossFlowFile", MAILER_BINKLEY, Source::Toss},
    {"PacketLeftOverRetriedAtTheStart", MAILER_FRONTDOOR, Source::Retry},
    {"Pack", MAILER_FRONTDOOR, Source::Pack},
    {"Scan", MAILER_FRONTDOOR, Source::Scan},
};

std::string bodyOf(int number) {
    return "Text of message " + std::to_string(number) + ", " + std::string(60 + number * 13, 'x') + "\r";
}

PacketMessage echomail(int packet, int number) {
    PacketMessage message;
    message.originNode = FEED.node;
    message.destinationNode = OURS.node;
    message.subject = "Echo " + std::to_string(packet) + "/" + std::to_string(number);
    message.text = std::string("AREA:") + AREA + "\r\x01MSGID: 2:280/6 " + std::to_string(packet * 100 + number) +
                   "\r" + bodyOf(number) + "--- test\r * Origin: test (2:280/6)\rSEEN-BY: 280/6\r\x01PATH: 280/6\r";
    return message;
}

std::string readFile(const std::string& path) {
    std::string bytes;
    platform::readWholeFile(path, bytes);
    return bytes;
}

bool isZip(const std::string& path) { return readFile(path).starts_with("PK\x03\x04"); }

// What a run leaves that must not depend on where it was interrupted.
struct EndState {
    std::vector<std::string> bundles;        // the bundles' names, sorted
    std::vector<std::string> announcements;  // the bundle named by each announcement, sorted
    std::vector<std::string> members;        // the packets in the bundles, sorted
    std::vector<std::string> messages;       // what the packets carry
    std::vector<std::string> otherFiles;     // in the outbound and netmail directories
    std::size_t newMailLines = 0;            // "Sending new mail from ..." in the log
    std::vector<std::string> problems;
};

// A node whose downlink gets ZIP bundles, and what its runs leave.
class BundleNode {
protected:
    void makeNode(TempDir& dir, const Case& c) {
        NodeLayout layout{dir.path()};
        ConfigRecord record = makeNodeConfig(layout, OURS);
        record.mailerType = c.mailer;
        record.logMask = 0xFFFF;
        record.defaultCompression = ARCHIVE_ZIP;
        setFieldText(record.compressLines[ARCHIVE_ZIP].command, "zip -j -q %a %f");
        ASSERT_TRUE(writeNode(layout, record));
        config = record;
        configDirectory = dir.path();
        NodeRecord downlink = makeNodeRecord(DOWNLINK);
        downlink.compression = ARCHIVE_ZIP;
        downlink.flags |= NODE_PACK_NETMAIL;
        ASSERT_TRUE(writeNodeFile({downlink, makeNodeRecord(FEED)}));
        AreaRecord area = makeAreaRecord(AREA, {DOWNLINK, FEED});
        setFieldText(area.jamBase, dir.makeDir("jam") + "area");
        ASSERT_TRUE(writeAreaFile({area}));
        switch (c.source) {
            case Source::Toss:
                for (int packet = 0; packet < 2; ++packet) {
                    PacketBuilder builder(PacketKind::Type2Plus, FEED, OURS);
                    for (int i = 0; i < MESSAGES; ++i) builder.message(echomail(packet, i));
                    dir.write("inbound/0000010" + std::to_string(packet) + ".PKT", builder.bytes());
                }
                break;
            case Source::Retry: {
                PacketBuilder builder(PacketKind::Type2Plus, OURS, DOWNLINK);
                for (int i = 0; i < MESSAGES; ++i) builder.message(echomail(9, i));
                dir.write("outbound/0000ABCD.QQQ", builder.bytes());
                break;
            }
            case Source::Pack:
                for (int i = 1; i <= MESSAGES; ++i) {
                    StoredMessage netmail = outgoingNetmail(OURS, DOWNLINK, MSG_LOCAL | MSG_PRIVATE | MSG_KILL_SENT,
                                                            "Netmail " + std::to_string(i));
                    netmail.text += bodyOf(i);
                    dir.write("netmail/" + std::to_string(i) + ".MSG", NetmailFixture::storedBytes(netmail));
                }
                break;
            case Source::Scan: {
                ASSERT_TRUE(writeLocalEchomail(dir.path() + "jam/area", MESSAGES, bodyOf));
                break;
            }
        }
    }

    static ProgramResult run(const TempDir& dir, const Case& c, int killAt) {
        const char* command = c.source == Source::Pack ? "pack" : c.source == Source::Scan ? "scan" : "toss";
        return runZarvo2(dir.path(), {command}, killAt);
    }

    KilledRun killedRun(const Case& c) {
        return {[this, &c](TempDir& dir) { makeNode(dir, c); },
                [&c](const TempDir& dir, int killAt) { return run(dir, c, killAt); }};
    }

    // The bundle of each announcement: the subject of each file-attach
    // netmail, or each line of the flow files.
    static void readAnnouncements(const NodeLayout& layout, EndState& state) {
        for (const std::string& path : filesWithExtension(layout.netmail(), ".MSG")) {
            const std::string bytes = readFile(path);
            StoredMessageHeader header;
            if (bytes.size() < STORED_HEADER_SIZE) {
                state.problems.push_back("short message file: " + path);
                continue;
            }
            std::memcpy(&header, bytes.data(), sizeof header);
            if (fieldText(header.fromName) != "ARCmail" || !(header.attribute & MSG_FILE_ATTACH)) {
                state.problems.push_back("not a bundle's announcement: " + path);
                continue;
            }
            state.announcements.push_back(std::filesystem::path(fieldText(header.subject)).filename().string());
        }
        for (const std::string& path : filesWithExtension(layout.outbound(), ".FLO")) {
            const std::string text = readFile(path);
            for (std::size_t start = 0; start < text.size();) {
                const std::size_t end = std::min(text.find("\r\n", start), text.size());
                const std::string line = text.substr(start, end - start);
                start = end + 2;
                if (!line.starts_with("#")) state.problems.push_back("flow file line " + line);
                state.announcements.push_back(std::filesystem::path(line.substr(1)).filename().string());
            }
        }
        std::sort(state.announcements.begin(), state.announcements.end());
    }

    // The packets in one bundle, unpacked in a scratch directory.
    static void readBundle(const std::string& path, const std::string& scratch, EndState& state) {
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directory(scratch);
        if (platform::runProgram({"unzip", "-qq", path, "-d", scratch}) != 0) {
            state.problems.push_back("cannot unpack " + path);
            return;
        }
        std::vector<std::string> packets;
        for (const std::string& name : platform::directoryNames(scratch)) {
            state.members.push_back(name);
            packets.push_back(scratch + name);
        }
        addPacketMessages(packets, state.messages, state.problems);
        // A Via line tells the second the message passed.
        for (std::string& message : state.messages)
            for (std::size_t via; (via = message.find("\x01Via ")) != std::string::npos;)
                message.erase(via, message.find('\r', via) + 1 - via);
    }

    static EndState endState(const TempDir& dir) {
        NodeLayout layout{dir.path()};
        EndState state;
        const std::string scratch = dir.path() + "unpacked/";
        for (const std::string& name : platform::directoryNames(layout.outbound())) {
            const std::string path = layout.outbound() + name;
            if (isZip(path)) {
                state.bundles.push_back(name);
                readBundle(path, scratch, state);
            } else if (!name.ends_with(".flo")) {
                state.otherFiles.push_back("outbound/" + name);
            }
        }
        readAnnouncements(layout, state);
        for (const std::string& name : platform::directoryNames(layout.netmail()))
            if (!name.ends_with(".MSG")) state.otherFiles.push_back("netmail/" + name);
        const std::string log = readFile(layout.logFile());
        for (std::size_t at = log.find("Sending new mail from"); at != std::string::npos;
             at = log.find("Sending new mail from", at + 1))
            ++state.newMailLines;
        for (const char* failure : {"Cannot ", "not announced", "Can't "})
            if (log.find(failure) != std::string::npos) state.problems.push_back(std::string("logged: ") + failure);
        for (auto* list : {&state.bundles, &state.members, &state.messages, &state.otherFiles})
            std::sort(list->begin(), list->end());
        return state;
    }

    static void expectSameEnd(const EndState& end, const EndState& reference, const std::string& where) {
        EXPECT_TRUE(end.problems.empty()) << where << ": " << end.problems.front();
        EXPECT_EQ(end.bundles.size(), reference.bundles.size()) << where << ": " << testing::PrintToString(end.bundles);
        EXPECT_EQ(end.announcements, end.bundles) << where << ": each bundle announced once";
        EXPECT_EQ(end.members.size(), reference.members.size()) << where << ": each packet in one bundle";
        EXPECT_TRUE(end.messages == reference.messages) << where << ": the bundled mail differs";
        EXPECT_EQ(end.otherFiles, reference.otherFiles) << where;
        EXPECT_LE(end.newMailLines, reference.newMailLines) << where << ": a bundle announced twice in the log";
    }

    // The last change of a run, killed at which no bundle and no packet
    // under its working name stands in the outbound yet: the bundling step
    // begins just after it.
    int lastChangeBeforeBundling(const Case& c, int total) {
        return lastChangeWhere(
            [&](int killAt) {
                TempDir dir;
                makeNode(dir, c);
                run(dir, c, killAt);
                const std::string outbound = NodeLayout{dir.path()}.outbound();
                for (const std::string& name : platform::directoryNames(outbound))
                    if (isZip(outbound + name) || name.ends_with(".PKT")) return false;
                return true;
            },
            1, total);
    }
};

class BundleCrash : public BundleNode, public ::testing::TestWithParam<Case> {};

// Each case on its own, so that they run side by side.
TEST_P(BundleCrash, AKillWhileABundleIsMadeAndAnnouncedEndsAsOneNeverInterrupted) {
    if (platform::findProgram("zip").empty() || platform::findProgram("unzip").empty())
        GTEST_SKIP() << "zip is not installed";
    const Case& c = GetParam();
    std::mt19937 random(20261217);
    TempDir referenceDir;
    makeNode(referenceDir, c);
    const ProgramResult clean = run(referenceDir, c, 0);
    ASSERT_EQ(clean.exitCode, 0) << clean.output;
    const EndState reference = endState(referenceDir);
    ASSERT_TRUE(reference.problems.empty()) << reference.problems.front();
    ASSERT_FALSE(reference.bundles.empty());
    ASSERT_EQ(reference.members.size(), reference.bundles.size());
    ASSERT_GE(reference.messages.size(), static_cast<std::size_t>(MESSAGES));
    ASSERT_EQ(reference.announcements, reference.bundles);

    const int total = changesOfWholeRun(killedRun(c), 1 << 12);
    std::vector<int> killPoints;
    for (int killAt = lastChangeBeforeBundling(c, total) - 1; killAt <= total; ++killAt) killPoints.push_back(killAt);
    expectEveryKillRecovers(killedRun(c), killPoints, total, SECOND_KILL, random,
                            [&](const TempDir& dir, std::size_t, const std::string& where) {
                                expectSameEnd(endState(dir), reference, where);
                            });
}

INSTANTIATE_TEST_SUITE_P(From, BundleCrash, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---- An archiver stopped while it adds a packet to a bundle there already ----

// How the update of the bundle with the second run's packet fails.
struct ArchiverFault {
    const char* name;         // of the test instance
    const char* killedAt;     // the archiver's system call at which it is killed, or null
    bool noSpaceForTheCopy;   // the disk is full when the bundle is copied for the archiver
};

void PrintTo(const ArchiverFault& f, std::ostream* out) { *out << f.name; }

const ArchiverFault ARCHIVER_FAULTS[] = {
    // zip removes the old archive, then renames its new one into place.
    {"KilledBeforeItRemovesTheOldArchive", "unlink", false},
    {"KilledAfterItRemovedTheOldArchive", "rename", false},
    {"DiskFullForTheCopy", nullptr, true},
};

const Case FLOW_FILE_TOSS{"FlowFileToss", MAILER_BINKLEY, Source::Toss};
const char* const SECOND_PACKET = "00000101.PKT";

class StoppedArchiver : public BundleNode, public ::testing::TestWithParam<ArchiverFault> {
protected:
    // A node whose zip, first in the path, runs the real one under strace,
    // killed at the system call that the file "zip-fault" names while that
    // file is there.
    void makeNodeWithFaultyZip(TempDir& dir) {
        const std::string zip = platform::findProgram("zip");
        dir.makeDir("bin");
        dir.write("bin/zip", "#!/bin/sh\n"
                             "fault=$(cat '" + dir.path() + "zip-fault' 2>/dev/null)\n"
                             "[ -z \"$fault\" ] && exec " + zip + " \"$@\"\n"
                             "exec strace -qq -f -o /dev/null -e trace=$fault -e inject=$fault:signal=KILL " + zip +
                             " \"$@\"\n");
        std::filesystem::permissions(dir.path() + "bin/zip", std::filesystem::perms::owner_all);
        makeNode(dir, FLOW_FILE_TOSS);
    }

    static ProgramResult toss(const TempDir& dir, std::vector<std::pair<std::string, std::string>> environment = {}) {
        environment.emplace_back("PATH", dir.path() + "bin:" + platform::getEnvironment("PATH").value_or(""));
        return runZarvo2(dir.path(), {"toss"}, 0, environment);
    }

    // Tosses the first packet alone, so that the next run adds the second
    // one's to the bundle this one makes.
    static void tossFirstPacket(const TempDir& dir) {
        const std::string inbound = NodeLayout{dir.path()}.inbound();
        std::filesystem::rename(inbound + SECOND_PACKET, dir.path() + SECOND_PACKET);
        const ProgramResult first = toss(dir);
        ASSERT_EQ(first.exitCode, 0) << first.output;
        std::filesystem::rename(dir.path() + SECOND_PACKET, inbound + SECOND_PACKET);
    }

    static std::string onlyBundle(const TempDir& dir) {
        const std::string outbound = NodeLayout{dir.path()}.outbound();
        for (const std::string& name : platform::directoryNames(outbound))
            if (isZip(outbound + name)) return name;
        return {};
    }
};

// The packets the bundle held stay in it, whatever stops the archiver, and
// the next run adds the packet to that very bundle; nothing the archiver
// left is left after it.
TEST_P(StoppedArchiver, LosesNoPacketOfTheBundleAndLeavesNothingBehind) {
    if (platform::findProgram("zip").empty() || platform::findProgram("unzip").empty())
        GTEST_SKIP() << "zip is not installed";
    if (!canTraceSystemCalls()) GTEST_SKIP() << "strace cannot trace here";
    const ArchiverFault& fault = GetParam();
    TempDir referenceDir;
    makeNodeWithFaultyZip(referenceDir);
    tossFirstPacket(referenceDir);
    ASSERT_EQ(toss(referenceDir).exitCode, 0);
    const EndState reference = endState(referenceDir);
    ASSERT_EQ(reference.bundles.size(), 1u);
    ASSERT_EQ(reference.members.size(), 2u);

    TempDir dir;
    makeNodeWithFaultyZip(dir);
    tossFirstPacket(dir);
    const std::string bundle = onlyBundle(dir);
    ASSERT_FALSE(bundle.empty());
    std::vector<std::pair<std::string, std::string>> environment;
    if (fault.killedAt) dir.write("zip-fault", fault.killedAt);
    if (fault.noSpaceForTheCopy) environment.emplace_back("ZARVO_TEST_NO_SPACE_FOR", bundle);
    toss(dir, environment);
    std::filesystem::remove(dir.path() + "zip-fault");
    EndState stopped = endState(dir);
    EXPECT_EQ(stopped.bundles, std::vector<std::string>{bundle}) << "the bundle went";
    EXPECT_EQ(stopped.members.size(), 1u) << "the bundle lost the packets it held";

    // The log of the stopped run tells of the failure; the next run's must not.
    std::filesystem::remove(NodeLayout{dir.path()}.logFile());
    const ProgramResult next = toss(dir);
    ASSERT_EQ(next.exitCode, 0) << next.output;
    expectSameEnd(endState(dir), reference, "the run after the stopped archiver");
}

INSTANTIATE_TEST_SUITE_P(Archiver, StoppedArchiver, ::testing::ValuesIn(ARCHIVER_FAULTS),
                         [](const ::testing::TestParamInfo<ArchiverFault>& info) { return std::string(info.param.name); });

}  // namespace
