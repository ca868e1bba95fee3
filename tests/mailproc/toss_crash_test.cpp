// ZARVO2 Toss killed at many points and run again: whatever the point, the
// end is that of a toss never interrupted. Echomail and netmail from two
// links, in several packets, go to a Hudson base (areas, bad and duplicate
// boards), a JAM base, the netmail directory and the outgoing packets of
// both links (kept in the outbound, or handed to the links' own packet
// directories); each message is stored once and forwarded once, and the
// duplicate database holds every key once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mailproc/netmail_dir.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/text_field.h"
#include "support/hudson_checker.h"
#include "support/jam_checker.h"
#include "support/kill_points.h"
#include "support/packet_checker.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/record_fixtures.h"

namespace {

const NodeAddress OURS{2, 280, 1, 0};
const NodeAddress LINK_A{2, 280, 5, 0};
const NodeAddress LINK_B{2, 280, 6, 0};
constexpr int BOARD_ONE = 1, BOARD_TWO = 2, BAD_BOARD = 3, DUP_BOARD = 4;
constexpr int PACKETS_PER_LINK = 3;
constexpr int ECHOMAIL_PER_PACKET = 70;
constexpr int NETMAIL_EVERY = 10;  // one netmail after every tenth echomail
constexpr int NETMAIL_PER_PACKET = ECHOMAIL_PER_PACKET / NETMAIL_EVERY;
// Killed runs: sampled over the whole toss, and at every change around the
// commit of two packets; every so many are killed again in their recovery
// run, and followed by a second toss of the same packets.
constexpr int UNIFORM_KILL_POINTS = 30;
constexpr int COMMIT_WINDOW = 30;
constexpr int DOUBLE_KILL_EVERY = 4;
constexpr int SECOND_TOSS_EVERY = 9;

const char* const AREAS[] = {"HUDSON.ONE", "HUDSON.TWO", "JAM.ONE"};
// Every so many messages are for an area nobody defined: the bad board.
constexpr int UNKNOWN_AREA_EVERY = 23;

PacketMessage echomail(const NodeAddress& from, int packet, int number) {
    PacketMessage message;
    message.originNode = from.node;
    message.destinationNode = OURS.node;
    // Every fifth message from link B repeats link A's of the same round: a
    // duplicate.
    const bool repeat = from.node == LINK_B.node && number % 5 == 0;
    const NodeAddress& author = repeat ? LINK_A : from;
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08X", static_cast<unsigned>(packet * 1000 + number));
    const std::string area = number % UNKNOWN_AREA_EVERY == 0 ? "UNKNOWN.AREA" : AREAS[number % 3];
    message.subject = "Message " + std::string(serial) + " of " + std::to_string(author.node);
    message.text = "AREA:" + area + "\r\x01MSGID: 2:280/" + std::to_string(author.node) + " " + serial + "\r" +
                   "Text of message " + serial + " in " + area + ", " + std::string(40 + number % 300, 'x') +
                   "\r--- test\r * Origin: test (2:280/" + std::to_string(author.node) + ")\rSEEN-BY: 280/" +
                   std::to_string(from.node) + "\r\x01PATH: 280/" + std::to_string(from.node) + "\r";
    return message;
}

PacketMessage netmail(const NodeAddress& from, int packet, int number) {
    PacketMessage message;
    message.originNode = from.node;
    message.destinationNode = number % 2 ? OURS.node : 99;  // to us, or in transit
    message.to = number % 2 ? "SysOp" : "Someone Else";
    message.subject = "Netmail " + std::to_string(packet) + "/" + std::to_string(number);
    if (number == 2) {
        // A file attach in transit that names its files by a wildcard: written
        // under its final name at once.
        message.attribute = MSG_FILE_ATTACH;
        message.subject = "NODE" + std::to_string(packet) + ".*";
    }
    message.text = std::string("\x01INTL 2:280/") + (number % 2 ? "1" : "99") + " 2:280/" +
                   std::to_string(from.node) + "\rNetmail " + std::to_string(packet) + "/" +
                   std::to_string(number) + "\r";
    return message;
}

struct InboundPacket {
    std::string name;
    std::string bytes;
};

std::vector<InboundPacket> buildPackets() {
    std::vector<InboundPacket> packets;
    int serial = 0;
    for (int round = 0; round < PACKETS_PER_LINK; ++round) {
        for (const NodeAddress& link : {LINK_A, LINK_B}) {
            PacketBuilder builder(PacketKind::Type2Plus, link, OURS);
            for (int i = 0; i < ECHOMAIL_PER_PACKET; ++i) {
                builder.message(echomail(link, round, i));
                if (i % NETMAIL_EVERY == 0) builder.message(netmail(link, ++serial, i / NETMAIL_EVERY));
            }
            char name[16];
            std::snprintf(name, sizeof name, "%08X.PKT", 0x100 + static_cast<unsigned>(packets.size()));
            packets.push_back({name, builder.bytes()});
        }
    }
    return packets;
}

const std::vector<InboundPacket>& inboundPackets() {
    static const std::vector<InboundPacket> packets = buildPackets();
    return packets;
}

// What a toss leaves that must not depend on where it was interrupted.
struct EndState {
    std::vector<std::string> hudson;     // board, receiver, subject, text of each live message
    std::vector<std::string> outbound;   // destination, subject, text of each forwarded message
    std::vector<std::string> delivered;  // the same of each message in a link's packet directory
    std::vector<std::string> netmail;   // receiver, subject, text of each N.MSG
    std::uint64_t jamMessages = 0;
    std::uint64_t jamTextBytes = 0;
    std::vector<std::string> leftInbound;
    std::vector<std::string> problems;
};

std::string readFile(const std::string& path) {
    std::string bytes;
    platform::readWholeFile(path, bytes);
    return bytes;
}

std::uint64_t sizeOf(const std::string& path) {
    return platform::fileExists(path) ? std::filesystem::file_size(path) : 0;
}

std::string packetDirectory(const TempDir& dir, const NodeAddress& link) {
    return dir.path() + "pkts" + std::to_string(link.node) + "/";
}

class TossCrash : public ::testing::Test {
protected:
    // A fresh node in its own directory with every inbound packet waiting.
    void makeNode(TempDir& dir) {
        NodeLayout layout{dir.path()};
        ConfigRecord record = makeNodeConfig(layout, OURS);
        record.badBoard = BAD_BOARD;
        record.dupBoard = DUP_BOARD;
        record.runSerialFloor = serialFloor_;
        // No line for the links' method (ARC): what is forwarded to them
        // stays in the outbound as plain packets (*.QQQ), where the end
        // state is read from.
        setFieldText(record.compressLines[ARCHIVE_ARC].command, "");
        ASSERT_TRUE(writeNode(layout, record));
        config = record;
        configDirectory = dir.path();
        std::vector<NodeRecord> links = {makeNodeRecord(LINK_A), makeNodeRecord(LINK_B)};
        if (packetDirectories_) {
            for (NodeRecord& link : links) {
                link.compression = NODE_COMPRESSION_NONE;
                setFieldText(link.pktPath, dir.makeDir("pkts" + std::to_string(link.address.node)));
            }
        }
        ASSERT_TRUE(writeNodeFile(links));
        AreaRecord one = makeAreaRecord(AREAS[0], {LINK_A, LINK_B});
        one.hudsonBoard = BOARD_ONE;
        AreaRecord two = makeAreaRecord(AREAS[1], {LINK_A, LINK_B});
        two.hudsonBoard = BOARD_TWO;
        AreaRecord jam = makeAreaRecord(AREAS[2], {LINK_A, LINK_B});
        setFieldText(jam.jamBase, dir.makeDir("jam") + "jamarea");
        ASSERT_TRUE(writeAreaFile({one, two, jam}));
        dropPackets(dir);
    }

    void dropPackets(const TempDir& dir) const {
        for (const InboundPacket& packet : *packets_) dir.write("inbound/" + packet.name, packet.bytes);
    }

    ProgramResult toss(const TempDir& dir, int killAtChange = 0) const {
        std::vector<std::pair<std::string, std::string>> environment;
        if (groupBytes_ != nullptr) environment.emplace_back("ZARVO_TEST_GROUP_BYTES", groupBytes_);
        return runZarvo2(dir.path(), {"toss"}, killAtChange, environment);
    }
    KilledRun killedToss() {
        return {[this](TempDir& dir) { makeNode(dir); },
                [this](const TempDir& dir, int killAt) { return toss(dir, killAt); }};
    }

    static EndState endState(const TempDir& dir) {
        NodeLayout layout{dir.path()};
        EndState state;
        HudsonCheck base = checkHudsonBase(layout.messageBase());
        for (const std::string& problem : base.problems) state.problems.push_back("Hudson: " + problem);
        for (const CheckedMessage& message : base.messages)
            if (!message.deleted)
                state.hudson.push_back(std::to_string(message.board) + "|" + message.to + "|" + message.subject +
                                       "|" + message.text);
        const std::string jamBase = dir.path() + "jam/jamarea";
        for (const std::string& problem : checkJamBase(jamBase)) state.problems.push_back("JAM: " + problem);
        state.jamMessages = sizeOf(jamBase + ".jdx") / 8;
        state.jamTextBytes = sizeOf(jamBase + ".jdt");
        addPacketMessages(filesWithExtension(layout.outbound(), ".QQQ"), state.outbound, state.problems);
        for (const NodeAddress& link : {LINK_A, LINK_B})
            if (platform::isDirectory(packetDirectory(dir, link)))
                addPacketMessages(filesWithExtension(packetDirectory(dir, link), ".PKT"), state.delivered,
                                  state.problems);
        for (const std::string& path : filesWithExtension(layout.outbound(), ".TMP"))
            state.problems.push_back("left: " + path);
        // The commit's journals go with the run that ends.
        for (const std::string& path :
             {dir.file("ZARVOJAM.LEN"), dir.file("ZARVOMSG.LEN"), layout.outbound() + "ZARVOPKT.LEN"})
            if (platform::fileExists(path)) state.problems.push_back("left: " + path);
        for (const std::string& path : filesWithExtension(layout.netmail(), ".MSG")) {
            const std::string bytes = readFile(path);
            if (bytes.size() < STORED_HEADER_SIZE) {
                state.problems.push_back("short: " + path);
                continue;
            }
            StoredMessageHeader header;
            std::memcpy(&header, bytes.data(), sizeof header);
            std::string subject(fieldText(header.subject));  // an attach names a file in our inbound
            if (subject.starts_with(layout.inbound())) subject.erase(0, layout.inbound().size());
            state.netmail.push_back(std::string(fieldText(header.toName)) + "|" + subject + "|" +
                                    bytes.substr(sizeof header));
        }
        for (const std::string& path : filesWithExtension(layout.netmail(), ".ZVL"))
            state.problems.push_back("left: " + path);
        state.leftInbound = filesWithExtension(layout.inbound(), ".PKT");
        for (auto* list : {&state.hudson, &state.outbound, &state.delivered, &state.netmail})
            std::sort(list->begin(), list->end());
        return state;
    }

    // Exactly the messages of the reference, each once.
    static void expectSameEnd(const EndState& end, const EndState& reference, const std::string& where) {
        EXPECT_TRUE(end.problems.empty()) << where << ": " << end.problems.front();
        EXPECT_TRUE(end.leftInbound.empty()) << where;
        EXPECT_EQ(end.hudson.size(), reference.hudson.size()) << where;
        EXPECT_TRUE(end.hudson == reference.hudson) << where << ": Hudson base differs";
        EXPECT_EQ(end.outbound.size(), reference.outbound.size()) << where;
        EXPECT_TRUE(end.outbound == reference.outbound) << where << ": forwarded mail differs";
        EXPECT_EQ(end.delivered.size(), reference.delivered.size()) << where;
        EXPECT_TRUE(end.delivered == reference.delivered) << where << ": mail in the packet directories differs";
        EXPECT_EQ(end.netmail.size(), reference.netmail.size()) << where;
        EXPECT_TRUE(end.netmail == reference.netmail) << where << ": netmail differs";
        EXPECT_EQ(end.jamMessages, reference.jamMessages) << where;
        EXPECT_EQ(end.jamTextBytes, reference.jamTextBytes) << where;
    }

    // The last change of a toss, below high, killed at which the inbound
    // packet name is still there: the next one deletes it.
    int lastChangeBeforeDeleting(const std::string& name, int high) {
        return lastChangeWhere(
            [&](int killAt) {
                TempDir dir;
                makeNode(dir);
                toss(dir, killAt);
                return platform::fileExists(dir.file("inbound/" + name));
            },
            1, high);
    }

    // A toss never interrupted on a fresh node, and the sound end it left.
    void tossUninterrupted(TempDir& dir, EndState& end) {
        makeNode(dir);
        const ProgramResult clean = toss(dir);
        ASSERT_EQ(clean.exitCode, 0) << clean.output;
        end = endState(dir);
        ASSERT_TRUE(end.problems.empty()) << end.problems.front();
    }

    static int countBoard(const EndState& state, int board) {
        const std::string prefix = std::to_string(board) + "|";
        return static_cast<int>(std::count_if(state.hudson.begin(), state.hudson.end(),
                                              [&](const std::string& m) { return m.starts_with(prefix); }));
    }

    // The same packets tossed once more are all duplicates: nothing is
    // stored in an area or forwarded, everything but the mail of the unknown
    // area (bad mail again) goes to the duplicate board.
    void expectOnlyDuplicatesOnSecondToss(const TempDir& dir, const EndState& before, const std::string& where) const {
        dropPackets(dir);
        ProgramResult result = toss(dir);
        ASSERT_EQ(result.exitCode, 0) << where << result.output;
        EndState after = endState(dir);
        const int bad = (ECHOMAIL_PER_PACKET + UNKNOWN_AREA_EVERY - 1) / UNKNOWN_AREA_EVERY;
        const int echomail = static_cast<int>(inboundPackets().size()) * (ECHOMAIL_PER_PACKET - bad);
        EXPECT_EQ(countBoard(after, DUP_BOARD), countBoard(before, DUP_BOARD) + echomail) << where;
        EXPECT_EQ(countBoard(after, BAD_BOARD), 2 * countBoard(before, BAD_BOARD)) << where;
        for (int board : {BOARD_ONE, BOARD_TWO}) EXPECT_EQ(countBoard(after, board), countBoard(before, board)) << where;
        EXPECT_EQ(after.jamMessages, before.jamMessages) << where;
        EXPECT_TRUE(after.outbound == before.outbound) << where;
        EXPECT_EQ(after.delivered.size(), before.delivered.size()) << where;
    }

    // Killed at points spread over the whole toss and at every change
    // around the commit of two packets, the toss ends as one never
    // interrupted.
    void expectEveryKillEndsAsNoKill() {
        TempDir referenceDir;
        EndState reference;
        ASSERT_NO_FATAL_FAILURE(tossUninterrupted(referenceDir, reference));
        ASSERT_TRUE(reference.leftInbound.empty());
        // Both links' echomail in all three areas, netmail kept and forwarded,
        // link B's repeats on the duplicate board.
        ASSERT_GT(countBoard(reference, BOARD_ONE), 0);
        ASSERT_GT(countBoard(reference, DUP_BOARD), 0);
        ASSERT_GT(countBoard(reference, BAD_BOARD), 0);
        ASSERT_GT(reference.jamMessages, 0u);
        ASSERT_GT(reference.outbound.size(), 0u);
        ASSERT_EQ(reference.netmail.size(), inboundPackets().size() * NETMAIL_PER_PACKET);
        expectOnlyDuplicatesOnSecondToss(referenceDir, reference, "uninterrupted");

        // The changes of files a whole toss makes, and the change that deletes
        // each of two inbound packets: the commit points.
        const int total = changesOfWholeRun(killedToss(), 1 << 20);
        std::mt19937 random(20261216);
        std::vector<int> killPoints = spreadKillPoints(total, UNIFORM_KILL_POINTS, random);
        for (std::size_t packet : {std::size_t{1}, inboundPackets().size() - 1}) {
            const int deletion = lastChangeBeforeDeleting(inboundPackets()[packet].name, total);
            for (int killAt = deletion - COMMIT_WINDOW; killAt <= deletion + 1; ++killAt) killPoints.push_back(killAt);
        }

        expectEveryKillRecovers(killedToss(), killPoints, total, {DOUBLE_KILL_EVERY, 200}, random,
                                [&](const TempDir& dir, std::size_t point, const std::string& where) {
                                    const EndState end = endState(dir);
                                    expectSameEnd(end, reference, where);
                                    if (point % SECOND_TOSS_EVERY == 0)
                                        expectOnlyDuplicatesOnSecondToss(dir, end, where);
                                });
    }

    // The inbound packets of the node.
    const std::vector<InboundPacket>* packets_ = &inboundPackets();
    // ZARVO_TEST_GROUP_BYTES for the tosses; none: the program's own size,
    // which takes all of the packets into one group.
    const char* groupBytes_ = nullptr;
    // The links' packets go to packet directories of their own.
    bool packetDirectories_ = false;
    // The run-serial floor in ZARVO.CFG.
    std::uint32_t serialFloor_ = 0;
};

TEST_F(TossCrash, AKilledTossEndsAsOneNeverInterrupted) { expectEveryKillEndsAsNoKill(); }

// Each packet committed as a group of its own: killed around any of the
// commits, between one group's and the next one's notes included, the toss
// ends as one never interrupted.
TEST_F(TossCrash, AKilledTossOfAGroupForEachPacketEndsAsOneNeverInterrupted) {
    groupBytes_ = "1";
    expectEveryKillEndsAsNoKill();
}

// Packets with echomail for the JAM area alone leave the Hudson base as it
// is, between packets that write to it: a kill around the commit of any of
// them ends as an uninterrupted toss.
TEST_F(TossCrash, PacketsThatLeaveTheHudsonBaseAloneEndAsOneNeverInterrupted) {
    const auto jamOnly = [](int round) {
        PacketBuilder builder(PacketKind::Type2Plus, LINK_A, OURS);
        for (int i = 0; i < ECHOMAIL_PER_PACKET; ++i) {
            PacketMessage message = echomail(LINK_A, round, i);
            const std::size_t area = message.text.find('\r');
            message.text.replace(0, area, std::string("AREA:") + AREAS[2]);
            builder.message(message);
        }
        return builder.bytes();
    };
    const std::vector<InboundPacket> packets = {{"00000200.PKT", inboundPackets()[0].bytes},
                                                {"00000201.PKT", jamOnly(10)},
                                                {"00000202.PKT", jamOnly(11)},
                                                {"00000203.PKT", inboundPackets()[1].bytes},
                                                {"00000204.PKT", jamOnly(12)}};
    packets_ = &packets;
    TempDir referenceDir;
    makeNode(referenceDir);
    ProgramResult clean = toss(referenceDir);
    ASSERT_EQ(clean.exitCode, 0) << clean.output;
    const EndState reference = endState(referenceDir);
    ASSERT_TRUE(reference.problems.empty()) << reference.problems.front();
    ASSERT_GT(countBoard(reference, BOARD_ONE), 0);

    std::vector<int> killPoints;
    for (std::size_t packet = 1; packet < packets.size(); ++packet) {
        const int deletion = lastChangeBeforeDeleting(packets[packet].name, 1 << 20);
        for (int killAt = deletion - COMMIT_WINDOW / 3; killAt <= deletion + 1; ++killAt) killPoints.push_back(killAt);
    }
    for (const int killAt : killPoints) {
        const std::string where = "killed at change " + std::to_string(killAt);
        TempDir dir;
        makeNode(dir);
        toss(dir, killAt);
        ProgramResult result = toss(dir);
        ASSERT_EQ(result.exitCode, 0) << where << result.output;
        expectSameEnd(endState(dir), reference, where);
        if (HasFailure()) break;
    }
}

// What a SysOp may do to the group file a killed toss left: each moves its
// change time alone.
struct GroupFileChange {
    const char* name;
    void (*change)(const std::string& groupFile);
};

const GroupFileChange GROUP_FILE_CHANGES[] = {
    {"chmod", [](const std::string& file) { std::filesystem::permissions(file, std::filesystem::perms(0640)); }},
    {"chown", [](const std::string& file) { ASSERT_EQ(::chown(file.c_str(), ::getuid(), ::getgid()), 0); }},
    {"hard link", [](const std::string& file) { std::filesystem::create_hard_link(file, file + ".link"); }},
};

// A toss killed once the list of its group is written and before its commit
// point (at the sync of the list, and just before the group file goes),
// then the group file's mode, owner or links changed: the next toss still
// finds the group not committed, says so, tosses its packets again and ends
// as one never interrupted.
TEST_F(TossCrash, AGroupFileChangedAfterAKillStillStandsForAGroupNotCommitted) {
    TempDir referenceDir;
    EndState reference;
    ASSERT_NO_FATAL_FAILURE(tossUninterrupted(referenceDir, reference));
    // Killed there, the toss leaves the file, and something in it.
    const auto killedLeaving = [&](int killAt, const char* name) {
        TempDir dir;
        makeNode(dir);
        toss(dir, killAt);
        const std::string path = dir.file(name);
        return platform::fileExists(path) && (path.ends_with(".TOK") || sizeOf(path) > 0);
    };
    const auto everyPacketLeft = [&](int killAt) {
        TempDir dir;
        makeNode(dir);
        toss(dir, killAt);
        return filesWithExtension(dir.path() + "inbound", ".PKT").size() == inboundPackets().size();
    };
    int beforeCommitPoint = lastChangeWhere(everyPacketLeft, 1, 1 << 20);
    while (beforeCommitPoint > 1 && !killedLeaving(beforeCommitPoint, "ZARVOTOS.TOK")) --beforeCommitPoint;
    const int listWritten =
        1 + lastChangeWhere([&](int killAt) { return !killedLeaving(killAt, "ZARVOTOS.LST"); }, 1, beforeCommitPoint);
    for (const int killAt : {listWritten, beforeCommitPoint}) {
        for (const GroupFileChange& change : GROUP_FILE_CHANGES) {
            const std::string where = "killed at change " + std::to_string(killAt) + ", then " + change.name;
            TempDir dir;
            makeNode(dir);
            toss(dir, killAt);
            ASSERT_TRUE(platform::fileExists(dir.file("ZARVOTOS.TOK"))) << where;
            ASSERT_TRUE(platform::fileExists(dir.file("ZARVOTOS.LST"))) << where;
            change.change(dir.file("ZARVOTOS.TOK"));
            ProgramResult result = toss(dir);
            ASSERT_EQ(result.exitCode, 0) << where << result.output;
            expectSameEnd(endState(dir), reference, where);
            EXPECT_NE(readFile(dir.file("zarvo.log")).find("A stopped toss did not commit its group"),
                      std::string::npos)
                << where;
            if (HasFailure()) return;
        }
    }
}

// A packet that arrives under the name of one whose commit a kill cut short
// after its deletion is a new packet: the stores keep what the deleted one
// brought, and the new one is tossed as well.
TEST_F(TossCrash, ANewPacketUnderTheNameOfACommittedOneIsNotTakenForIt) {
    const std::string name = inboundPackets()[1].name;
    PacketBuilder builder(PacketKind::Type2Plus, LINK_A, OURS);
    for (int i = 0; i < ECHOMAIL_PER_PACKET; ++i) builder.message(echomail(LINK_A, 7, i));
    const std::string newPacket = builder.bytes();

    TempDir referenceDir;
    makeNode(referenceDir);
    ASSERT_EQ(toss(referenceDir).exitCode, 0);
    referenceDir.write("inbound/" + name, newPacket);
    ProgramResult clean = toss(referenceDir);
    ASSERT_EQ(clean.exitCode, 0) << clean.output;
    const EndState reference = endState(referenceDir);
    ASSERT_TRUE(reference.problems.empty()) << reference.problems.front();

    const int deletion = lastChangeBeforeDeleting(name, 1 << 20);
    for (int after : {1, 2, 3, 4, 5, 6, 10, 20, 40}) {
        const std::string where = "killed at change " + std::to_string(after) + " after the deletion";
        TempDir dir;
        makeNode(dir);
        toss(dir, deletion + after);
        ASSERT_FALSE(platform::fileExists(dir.file("inbound/" + name))) << where;
        dir.write("inbound/" + name, newPacket);
        ProgramResult result = toss(dir);
        ASSERT_EQ(result.exitCode, 0) << where << result.output;
        expectSameEnd(endState(dir), reference, where);
        if (HasFailure()) break;
    }
}

// Links served through their packet directories, and a run killed in the
// middle of a toss before it could store its serial floor back: the next
// toss hands out none of the killed run's packet names again (in a packet
// directory the link has not emptied yet, such a name would be taken, and the
// packet would wait in the outbound for ever). The forwarded mail of both
// runs reaches the packet directories, each message once. The floor starts
// ahead of the clock, so that without a floor of its own the next run would
// start from the very serials of the killed one.
TEST_F(TossCrash, AfterAKillTheNextTossHandsOutNoPacketNameAgain) {
    packetDirectories_ = true;
    serialFloor_ = static_cast<std::uint32_t>(platform::wallNow()) * 16u + 0x100000u;
    TempDir referenceDir;
    EndState reference;
    ASSERT_NO_FATAL_FAILURE(tossUninterrupted(referenceDir, reference));
    ASSERT_TRUE(reference.outbound.empty());
    ASSERT_GT(reference.delivered.size(), 0u);

    // Killed once both links' packets hold committed mail.
    const int deletion = lastChangeBeforeDeleting(inboundPackets()[1].name, 1 << 20);
    for (int after : {1, 10, 40}) {
        const std::string where = "killed at change " + std::to_string(after) + " after the second commit";
        TempDir dir;
        makeNode(dir);
        toss(dir, deletion + after);
        ProgramResult result = toss(dir);
        ASSERT_EQ(result.exitCode, 0) << where << result.output;
        expectSameEnd(endState(dir), reference, where);
        if (HasFailure()) break;
    }
}

}  // namespace
