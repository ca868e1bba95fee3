// ZARVO2 Toss when a write fails: each failure code ends the run with its
// text and errorlevel 1, mail-bomb protection with errorlevel 5. On a full
// disk the log names the file that could not be written and the reason.
// The inbound packet stays, nothing of it is left stored, forwarded or
// remembered as a duplicate, and once the obstacle is gone the next run
// tosses every message of it exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/hudson_files.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config_record.h"
#include "shared/message_buffer.h"
#include "shared/text_field.h"
#include "support/hudson_checker.h"
#include "support/jam_checker.h"
#include "support/packet_checker.h"
#include "support/toss_node.h"

namespace {

namespace fs = std::filesystem;

// The messages of the packet, each going its own way.
enum class Mail { Netmail, HudsonEcho, JamEcho, Bad, Duplicate };

// What stands in the way of one write.
enum class Obstacle {
    HudsonNumbersUsedUp,  // MSGINFO says the highest message number is given
    JamDataIsDirectory,   // a directory where the base's .jdt must be
    JournalIsDirectory,   // a directory where the outbound journal is written
    PacketNamesTaken,     // directories under every name a new outgoing packet may get
    NetmailNumbersUsedUp, // a directory with the highest number a tossed netmail may get
    MailBomb,             // at most one netmail per packet
    DiskFull,             // the disk is full when the first write to one file comes
};

struct FailureCase {
    const char* name;
    Obstacle obstacle;
    std::vector<Mail> order;  // the duplicate follows the JAM echomail it repeats
    int errorlevel;
    const char* text;
    const char* fullAt = nullptr;  // DiskFull: the end of the file's path
};

const FailureCase CASES[] = {
    {"CommitFailed", Obstacle::JournalIsDirectory,
     {Mail::Netmail, Mail::HudsonEcho, Mail::JamEcho, Mail::Bad, Mail::Duplicate}, 1, "File validate error"},
    {"EchoPacketWrite", Obstacle::PacketNamesTaken,
     {Mail::Netmail, Mail::Bad, Mail::HudsonEcho, Mail::JamEcho, Mail::Duplicate}, 1, "Echo PKT write error"},
    {"NetmailWrite", Obstacle::NetmailNumbersUsedUp,
     {Mail::HudsonEcho, Mail::JamEcho, Mail::Duplicate, Mail::Bad, Mail::Netmail}, 1, "Net message write error"},
    {"HudsonEchoWrite", Obstacle::HudsonNumbersUsedUp,
     {Mail::JamEcho, Mail::Netmail, Mail::HudsonEcho, Mail::Bad, Mail::Duplicate}, 1, "Hudson echo write error"},
    {"HudsonBadWrite", Obstacle::HudsonNumbersUsedUp,
     {Mail::JamEcho, Mail::Netmail, Mail::Bad, Mail::HudsonEcho, Mail::Duplicate}, 1,
     "Hudson bad message write error"},
    {"HudsonDupWrite", Obstacle::HudsonNumbersUsedUp,
     {Mail::JamEcho, Mail::Netmail, Mail::Duplicate, Mail::HudsonEcho, Mail::Bad}, 1,
     "Hudson dup message write error"},
    {"JamEchoWrite", Obstacle::JamDataIsDirectory,
     {Mail::HudsonEcho, Mail::Netmail, Mail::Bad, Mail::JamEcho, Mail::Duplicate}, 1, "JAM echo write error"},
    {"MailBomb", Obstacle::MailBomb,
     {Mail::JamEcho, Mail::HudsonEcho, Mail::Bad, Mail::Duplicate, Mail::Netmail}, 5, "Mail bomb protection"},
    {"DiskFullForJamText", Obstacle::DiskFull,
     {Mail::HudsonEcho, Mail::Netmail, Mail::Bad, Mail::JamEcho, Mail::Duplicate}, 1, "JAM echo write error",
     "jam/jamarea.jdt"},
    {"DiskFullForHudsonText", Obstacle::DiskFull,
     {Mail::JamEcho, Mail::Netmail, Mail::HudsonEcho, Mail::Bad, Mail::Duplicate}, 1, "File validate error",
     "msgbase/MSGTXT.ZVL"},
    {"DiskFullForNetmail", Obstacle::DiskFull,
     {Mail::HudsonEcho, Mail::JamEcho, Mail::Duplicate, Mail::Bad, Mail::Netmail}, 1, "Net message write error",
     "netmail/1.ZVL"},
    {"DiskFullForEchoPacket", Obstacle::DiskFull,
     {Mail::Netmail, Mail::Bad, Mail::HudsonEcho, Mail::JamEcho, Mail::Duplicate}, 1, "Echo PKT write error", ".TMP"},
};

constexpr const char* PACKET = "00000001.PKT";
constexpr int NAMES_TO_TAKE = 200;
constexpr const char* HIGHEST_NETMAIL = "4294967295.ZVL";

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

std::string hex8(std::uint32_t value) {
    char name[16];
    std::snprintf(name, sizeof name, "%08X", value);
    return name;
}

// The regular files of a directory, sorted.
std::vector<std::string> filesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
}

// The texts of the last `count` entries of a log, without their times.
std::vector<std::string> lastLogTexts(const std::string& log, std::size_t count) {
    std::vector<std::string> texts;
    std::size_t start = 0;
    for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = log.substr(start, end - start);
        // "  hh:mm:ss  text"
        if (line.size() > 12 && line[4] == ':' && line[7] == ':') texts.push_back(line.substr(12));
    }
    if (texts.size() > count) texts.erase(texts.begin(), texts.end() - static_cast<std::ptrdiff_t>(count));
    return texts;
}

// The text of the first log line that begins and ends so; empty when none does.
std::string logLineWith(const std::string& start, const std::string& end, const std::string& log) {
    for (const std::string& text : lastLogTexts(log, std::string::npos))
        if (text.starts_with(start) && text.ends_with(end)) return text;
    return {};
}

class TossFailure : public TossNode, public ::testing::WithParamInterface<FailureCase> {
protected:
    PacketMessage mail(Mail kind) const {
        switch (kind) {
            case Mail::Netmail: return netmailToSysop("A netmail for the SysOp");
            case Mail::HudsonEcho: return echo("HUDSON.AREA", "Into the Hudson base", "00000001");
            case Mail::JamEcho:
            case Mail::Duplicate: return echo("JAM.AREA", "Into the JAM base", "00000002");
            case Mail::Bad: return echo("UNKNOWN.AREA", "Nobody carries this", "00000003");
        }
        return {};
    }

    // Without message-base sharing the toss writes into the real base.
    void writeMsgInfo(std::uint16_t highMsg) {
        nodeConfig_.msgBaseOptions &= static_cast<std::uint16_t>(~MB_SHARING);
        saveConfig();
        HudsonMsgInfo info{};
        info.highMsg = highMsg;
        ASSERT_TRUE(platform::writeFileAtomically(layout_.messageBase() + "MSGINFO.BBS", &info, sizeof info));
    }

    void place(Obstacle obstacle) {
        switch (obstacle) {
            case Obstacle::HudsonNumbersUsedUp: return writeMsgInfo(HUDSON_MAX_MSG_NUM);
            case Obstacle::JamDataIsDirectory: fs::create_directory(jamBase_ + ".jdt"); return;
            case Obstacle::JournalIsDirectory: fs::create_directory(layout_.outbound() + "ZARVOPKT.LEN.tmp~"); return;
            case Obstacle::PacketNamesTaken: {
                // The first serial of the run is the configured floor when that lies ahead of the clock.
                nodeConfig_.runSerialFloor = platform::wallNow() * 16u + 0x100000u;
                saveConfig();
                for (int n = 0; n < NAMES_TO_TAKE; ++n)
                    fs::create_directory(layout_.outbound() + hex8(nodeConfig_.runSerialFloor + n) + ".TMP");
                return;
            }
            case Obstacle::NetmailNumbersUsedUp: fs::create_directory(layout_.netmail() + HIGHEST_NETMAIL); return;
            case Obstacle::MailBomb:
                nodeConfig_.maxNetMsgs = 1;
                return saveConfig();
            case Obstacle::DiskFull: return;  // only the run that is told so finds it full
        }
    }

    void remove(Obstacle obstacle) {
        switch (obstacle) {
            case Obstacle::HudsonNumbersUsedUp: return writeMsgInfo(0);
            case Obstacle::JamDataIsDirectory: fs::remove(jamBase_ + ".jdt"); return;
            case Obstacle::JournalIsDirectory: fs::remove(layout_.outbound() + "ZARVOPKT.LEN.tmp~"); return;
            case Obstacle::PacketNamesTaken:
                for (int n = 0; n < NAMES_TO_TAKE; ++n)
                    fs::remove(layout_.outbound() + hex8(nodeConfig_.runSerialFloor + n) + ".TMP");
                return;
            case Obstacle::NetmailNumbersUsedUp: fs::remove(layout_.netmail() + HIGHEST_NETMAIL); return;
            case Obstacle::MailBomb:
                nodeConfig_.maxNetMsgs = 0;
                saveConfig();
                fs::rename(layout_.inbound() + "00000001.MLB", layout_.inbound() + PACKET);
                return;
            case Obstacle::DiskFull: return;
        }
    }

    // The live messages of the JAM base, from its header (none without one).
    std::uint32_t jamActiveMessages() const {
        std::string header;
        if (!platform::readWholeFile(jamBase_ + ".jhr", header) || header.size() < 16) return 0;
        return static_cast<std::uint8_t>(header[12]) | static_cast<std::uint8_t>(header[13]) << 8 |
               static_cast<std::uint8_t>(header[14]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(header[15])) << 24;
    }

    void expectNothingStored() {
        EXPECT_TRUE(checkHudsonBase(layout_.messageBase()).messages.empty());
        EXPECT_EQ(jamActiveMessages(), 0u);
        // Temporary netmail files (*.ZVL) wait for the next run's start.
        for (const std::string& name : filesIn(layout_.netmail())) EXPECT_TRUE(name.ends_with(".ZVL")) << name;
        EXPECT_TRUE(filesIn(layout_.outbound()).empty()) << joined(filesIn(layout_.outbound()));
    }

    void expectEveryMessageOnce() {
        expectOneMessageOnEachBoard();
        EXPECT_EQ(checkHudsonBase(layout_.messageBase()).messages.size(), 3u);
        EXPECT_EQ(checkJamBase(jamBase_), std::vector<std::string>{});
        EXPECT_EQ(jamActiveMessages(), 1u);
        EXPECT_EQ(filesIn(layout_.netmail()), std::vector<std::string>{"1.MSG"});
        const std::vector<std::string> packets = outboundPackets();
        ASSERT_EQ(packets.size(), 1u);
        std::string bytes;
        ASSERT_TRUE(platform::readWholeFile(packets[0], bytes));
        const CheckedPacket out = checkPacket(bytes);
        EXPECT_TRUE(out.error.empty()) << out.error;
        EXPECT_EQ(out.header.destinationNode + 0, LINK_B.node);
        EXPECT_EQ(out.messages.size(), 2u);
    }
};

TEST_P(TossFailure, EndsWithItsTextAndLeavesThePacketForTheNextRun) {
    const FailureCase& c = GetParam();
    PacketBuilder packet(PacketKind::Type2Plus, LINK_A, OURS);
    for (Mail kind : c.order) packet.message(mail(kind));
    dropPacket(PACKET, packet);
    place(c.obstacle);

    std::vector<std::pair<std::string, std::string>> environment;
    if (c.fullAt) environment.emplace_back("ZARVO_TEST_NO_SPACE_FOR", c.fullAt);
    const ProgramResult failed = toss(environment);
    const std::string log = dir_.read("zarvo.log");
    EXPECT_EQ(failed.exitCode, c.errorlevel) << failed.output << log;
    const std::vector<std::string> ending = {c.text, "Exiting with errorlevel " + std::to_string(c.errorlevel)};
    EXPECT_EQ(lastLogTexts(log, 2), ending) << log;
    if (c.fullAt) {
        const std::string line = logLineWith("Can't write " + fs::canonical(dir_.path()).string() + "/",
                                             std::string(c.fullAt) + ": No space left on device", log);
        EXPECT_FALSE(line.empty()) << log;
    }
    // The statistics count nothing of a packet that was not committed.
    EXPECT_TRUE(contains(log, "Netmail: 0,  Personal: 0,  Hudson: 0,  JAMbase: 0")) << log;
    if (c.obstacle == Obstacle::MailBomb) {
        EXPECT_TRUE(contains(log, "Max # net msgs per packet exceeded in packet from 2:280/5")) << log;
        EXPECT_TRUE(contains(log, "Packet " + layout_.inbound() + PACKET + " has been renamed to .MLB")) << log;
        EXPECT_TRUE(platform::fileExists(layout_.inbound() + "00000001.MLB"));
    } else {
        EXPECT_TRUE(platform::fileExists(layout_.inbound() + PACKET));
    }
    expectNothingStored();

    remove(c.obstacle);
    const ProgramResult again = toss();
    ASSERT_EQ(again.exitCode, 0) << again.output << dir_.read("zarvo.log");
    EXPECT_FALSE(platform::fileExists(layout_.inbound() + PACKET));
    expectEveryMessageOnce();
    EXPECT_TRUE(contains(dir_.read("zarvo.log"), "Hudson: 3,  JAMbase: 1\n")) << dir_.read("zarvo.log");
}

INSTANTIATE_TEST_SUITE_P(Toss, TossFailure, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });


// A bombing packet whose .MLB name is taken by an earlier one is set aside
// under the next free name all the same: left as *.PKT it would stop every
// later toss before the packets behind it.
TEST_F(TossNode, AMailBombWhoseNameIsTakenIsSetAsideAllTheSame) {
    nodeConfig_.maxNetMsgs = 1;
    saveConfig();
    dir_.write("inbound/00000001.MLB", "an earlier mail bomb");
    dropPacket("00000001.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                   .message(netmailToSysop("One"))
                                   .message(netmailToSysop("Two")));
    dropPacket("00000002.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                   .message(echo("HUDSON.AREA", "Waits behind the bomb", "00000001")));
    ASSERT_EQ(toss().exitCode, 5);
    EXPECT_EQ(dir_.read("inbound/00000001.MLB"), "an earlier mail bomb");
    EXPECT_FALSE(platform::fileExists(layout_.inbound() + "00000001.PKT"));
    EXPECT_TRUE(platform::fileExists(layout_.inbound() + "00000001.ML0"));
    EXPECT_TRUE(contains(dir_.read("zarvo.log"), "Packet " + layout_.inbound() + "00000001.PKT has been renamed to .ML0"));

    nodeConfig_.maxNetMsgs = 0;
    saveConfig();
    ASSERT_EQ(toss().exitCode, 0);
    EXPECT_FALSE(platform::fileExists(layout_.inbound() + "00000002.PKT"));
    EXPECT_TRUE(platform::fileExists(layout_.inbound() + "00000001.ML0"));
}


// A mail bomb takes back the packets tossed before it in its group too: they
// wait with the packets behind it, and the next run tosses each of them once.
TEST_F(TossNode, AMailBombTakesBackItsGroupAndTheNextRunTossesItOnce) {
    nodeConfig_.maxNetMsgs = 2;
    saveConfig();
    dropPacket("00000001.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                   .message(echo("HUDSON.AREA", "Before the bomb", "00000001"))
                                   .message(netmailToSysop("Before the bomb")));
    dropPacket("00000002.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                   .message(netmailToSysop("One"))
                                   .message(netmailToSysop("Two")));
    dropPacket("00000003.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                   .message(echo("HUDSON.AREA", "Behind the bomb", "00000003")));
    ASSERT_EQ(toss().exitCode, 5);
    for (const char* name : {"00000001.PKT", "00000002.MLB", "00000003.PKT"})
        EXPECT_TRUE(platform::fileExists(layout_.inbound() + name)) << name;
    EXPECT_TRUE(checkHudsonBase(layout_.messageBase()).messages.empty());
    for (const std::string& name : filesIn(layout_.netmail())) EXPECT_TRUE(name.ends_with(".ZVL")) << name;
    EXPECT_TRUE(outboundPackets().empty());

    ASSERT_EQ(toss().exitCode, 0);
    EXPECT_EQ(filesIn(layout_.inbound()), std::vector<std::string>{"00000002.MLB"});
    const HudsonCheck base = checkHudsonBase(layout_.messageBase());
    EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
    EXPECT_EQ(base.activeMsgs[HUDSON_BOARD - 1], 2);
    EXPECT_EQ(base.activeMsgs[DUP_BOARD - 1], 0);
    EXPECT_EQ(filesIn(layout_.netmail()), std::vector<std::string>{"1.MSG"});
    const std::vector<std::string> packets = outboundPackets();
    ASSERT_EQ(packets.size(), 1u);
    std::string bytes;
    ASSERT_TRUE(platform::readWholeFile(packets[0], bytes));
    EXPECT_EQ(checkPacket(bytes).messages.size(), 2u);
}

// A bombing packet keeps none of its netmail, not even what went under its
// final name at once (a wildcard file attach passed on from our own point
// programs): tossed again later, each netmail comes once.
TEST_F(TossNode, AMailBombKeepsNoneOfItsNetmail) {
    nodeConfig_.maxNetMsgs = 2;
    setFieldText(nodeConfig_.localPktPath, dir_.makeDir("local"));
    saveConfig();
    PacketMessage attach = netmailToSysop("Files for you");
    attach.destinationNode = 99;
    attach.to = "Someone Else";
    attach.subject = "FILES.*";
    attach.attribute = MSG_FILE_ATTACH;
    attach.text = "\x01INTL 2:280/99 2:280/5\rFiles for you\r";
    dir_.write("local/00000001.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                         .message(attach)
                                         .message(netmailToSysop("One"))
                                         .message(netmailToSysop("Two"))
                                         .bytes());
    ASSERT_EQ(toss().exitCode, 5);
    for (const std::string& name : filesIn(layout_.netmail())) EXPECT_TRUE(name.ends_with(".ZVL")) << name;

    std::filesystem::rename(dir_.file("local/00000001.MLB"), dir_.file("local/00000001.PKT"));
    nodeConfig_.maxNetMsgs = 0;
    saveConfig();
    ASSERT_EQ(toss().exitCode, 0);
    EXPECT_EQ(filesIn(layout_.netmail()), (std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG"}));
}

// A stored packet that cannot be deleted (here an immutable file, which
// needs root and a file system with the attribute) once its group has
// committed ends the run with an error: what it brought stays, once, and no
// toss begins while it is there. Once it can go, the next run deletes it
// without tossing it again: its echomail is stored and sent on once, with no
// duplicate.
TEST_F(TossNode, AStoredPacketThatCannotBeDeletedEndsTheRunAndGoesWithoutASecondToss) {
    const std::string chattr = findProgram("chattr");
    const std::string packet = layout_.inbound() + PACKET;
    dropPacket(PACKET, PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                           .message(echo("HUDSON.AREA", "Forward me once", "00000001")));
    if (chattr.empty() || runCaptured({chattr, "+i", packet}).exitCode != 0)
        GTEST_SKIP() << "files cannot be made immutable here";
    const ProgramResult failed = toss();
    const ProgramResult waiting = toss();
    runCaptured({chattr, "-i", packet});
    const std::string log = dir_.read("zarvo.log");
    EXPECT_EQ(failed.exitCode, 1) << log;
    EXPECT_TRUE(contains(log, "Can't delete " + packet)) << log;
    EXPECT_EQ(waiting.exitCode, 1) << log;
    EXPECT_TRUE(contains(log, "Can't toss while " + dir_.file("ZARVOTOS.LST") + " of a stopped run is left")) << log;
    const std::vector<std::string> ending = {"File validate error", "Exiting with errorlevel 1"};
    EXPECT_EQ(lastLogTexts(log, 2), ending) << log;

    ASSERT_EQ(toss().exitCode, 0);
    EXPECT_FALSE(platform::fileExists(packet));
    EXPECT_FALSE(platform::fileExists(dir_.file("ZARVOTOS.LST")));
    const HudsonCheck base = checkHudsonBase(layout_.messageBase());
    EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
    EXPECT_EQ(base.activeMsgs[HUDSON_BOARD - 1], 1);
    EXPECT_EQ(base.activeMsgs[DUP_BOARD - 1], 0);
    const std::vector<std::string> packets = outboundPackets();
    ASSERT_EQ(packets.size(), 1u);
    std::string bytes;
    ASSERT_TRUE(platform::readWholeFile(packets[0], bytes));
    EXPECT_EQ(checkPacket(bytes).messages.size(), 1u);
}

}  // namespace
