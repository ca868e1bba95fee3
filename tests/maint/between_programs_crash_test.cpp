// ZARVO2 killed at spread moments (a Toss, or a Pack), then a MUDREY2
// command that writes into or renumbers the store ZARVO2 was filling, then
// ZARVO2 run again to the end: the SysOp's message survives, every tossed
// message is stored once (every packed one sent once) and the base checks
// pass, as after the same three runs never interrupted. One row per store
// and command; a store says which ZARVO2 command fills it, how its node is
// laid out, what waits for that command and what the store holds at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "maint/maint_node.h"
#include "platform/file.h"
#include "shared/msg_files.h"
#include "shared/text_field.h"
#include "support/jam_checker.h"
#include "support/kill_points.h"
#include "support/news_server.h"
#include "tools/lib/packet_builder.h"

namespace {

const NodeAddress LINK{2, 280, 5, 0};
constexpr int TOSSED_MESSAGES = 12;
constexpr int KILL_POINTS_PER_ROW = 12;
const char* const POST_SUBJECT = "SysOp post";
const char* const JAM_AREA = "JAM.AREA";

// What a store holds after the runs, in an order of its own, and what its
// checks found wrong.
struct StoredState {
    std::vector<std::string> messages;
    std::vector<std::string> problems;
};

struct Store {
    const char* name;
    std::vector<std::string> zarvo;
    // The areas of its node.
    std::function<std::vector<AreaRecord>(const MaintNode& node)> areas;
    // What waits for the ZARVO2 command.
    std::function<void(const MaintNode& node)> drop;
    std::function<StoredState(const MaintNode& node)> stored;
    // Changes the store needs in the node's configuration; none when empty.
    std::function<void(ConfigRecord& config)> configure = {};
};

// The directory the link's packets are handed to.
std::string linkPackets(const MaintNode& node) { return node.dir().path() + "link/"; }

// An inbound packet from the link with messages 1 to TOSSED_MESSAGES.
void dropPacket(const MaintNode& node, const std::function<PacketMessage(int i)>& message) {
    PacketBuilder packet(PacketKind::Type2Plus, LINK, MaintNode::MAIN_ADDRESS);
    for (int i = 1; i <= TOSSED_MESSAGES; ++i) packet.message(message(i));
    node.dir().write("inbound/00000100.PKT", packet.bytes());
}

std::string readBytes(const std::string& path) {
    std::string bytes;
    platform::readWholeFile(path, bytes);
    return bytes;
}

// Receiver and subject of every N.MSG, and the temporary files left.
StoredState netmailDirectory(const MaintNode& node) {
    StoredState state;
    for (const std::string& path : filesWithExtension(node.layout().netmail(), ".MSG")) {
        const std::string bytes = readBytes(path);
        StoredMessageHeader header;
        if (bytes.size() < sizeof header) {
            state.problems.push_back("short: " + path);
            continue;
        }
        std::memcpy(&header, bytes.data(), sizeof header);
        state.messages.push_back(std::string(fieldText(header.toName)) + "|" + std::string(fieldText(header.subject)));
    }
    for (const std::string& path : filesWithExtension(node.layout().netmail(), ".ZVL"))
        state.problems.push_back("left: " + path);
    return state;
}

std::string jamBasePath(const MaintNode& node) { return node.dir().path() + "jam/area"; }

StoredState jamBase(const MaintNode& node) {
    return {jamLiveSubjects(jamBasePath(node)), checkJamBase(jamBasePath(node))};
}

// Netmail of ours to the link waiting in the netmail directory under every
// other number, so that a renumbering moves each one.
void dropWaitingNetmail(const MaintNode& node) {
    for (int i = 1; i <= TOSSED_MESSAGES; ++i) {
        StoredMessageHeader header{};
        setFieldText(header.fromName, "Demo SysOp");
        setFieldText(header.toName, "Link SysOp");
        setFieldText(header.subject, "Packed " + std::to_string(i));
        setFieldText(header.dateText, "07 Jun 93  14:05:09");
        header.originNet = header.destinationNet = 280;
        header.originNode = 1;
        header.destinationNode = LINK.node;
        header.attribute = MSG_LOCAL | MSG_PRIVATE;
        std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
        bytes += "\x01INTL 2:280/5 2:280/1\rPacked " + std::to_string(i) + "\r";
        bytes.push_back('\0');
        node.dir().write("netmail/" + std::to_string(2 * i) + ".MSG", bytes);
    }
}

// Every message in the link's packets (its Via line, which holds the time,
// left out), and every netmail not marked sent.
StoredState sentToTheLink(const MaintNode& node) {
    StoredState state;
    addPacketMessages(filesWithExtension(linkPackets(node), ".PKT"), state.messages, state.problems);
    for (std::string& message : state.messages)
        if (const std::size_t via = message.find("\x01Via "); via != std::string::npos)
            message.erase(via, message.find('\r', via) - via);
    for (const std::string& path : filesWithExtension(node.layout().netmail(), ".MSG")) {
        const std::string bytes = readBytes(path);
        StoredMessageHeader header;
        std::memcpy(&header, bytes.data(), std::min(bytes.size(), sizeof header));
        if (bytes.size() < sizeof header || !(header.attribute & MSG_SENT))
            state.messages.push_back("unsent: " + std::string(fieldText(header.subject)));
    }
    return state;
}

const std::vector<AreaRecord> NO_AREAS;

const Store NETMAIL_STORE{
    "netmail directory",
    {"toss"},
    [](const MaintNode&) { return NO_AREAS; },
    [](const MaintNode& node) {
        dropPacket(node, [](int i) {
            PacketMessage message;
            message.to = "SysOp";
            message.subject = "Netmail " + std::to_string(i);
            message.text = "\x01INTL 2:280/1 2:280/5\rNetmail " + std::to_string(i) + "\r";
            return message;
        });
    },
    netmailDirectory,
};

const Store JAM_STORE{
    "JAM base",
    {"toss"},
    [](const MaintNode& node) {
        AreaRecord area = makeAreaRecord(JAM_AREA, {LINK});
        setFieldText(area.jamBase, jamBasePath(node));
        return std::vector<AreaRecord>{area};
    },
    [](const MaintNode& node) {
        dropPacket(node, [](int i) {
            PacketMessage message;
            message.subject = "Echomail " + std::to_string(i);
            message.text = std::string("AREA:") + JAM_AREA + "\r\x01MSGID: 2:280/5 " + std::to_string(1000 + i) +
                           "\rEchomail " + std::to_string(i) +
                           "\r--- test\r * Origin: test (2:280/5)\rSEEN-BY: 280/5\r\x01PATH: 280/5\r";
            return message;
        });
    },
    jamBase,
};

const Store PACKED_NETMAIL{"packed netmail", {"pack"}, [](const MaintNode&) { return NO_AREAS; }, dropWaitingNetmail,
                           sentToTheLink};

struct Row {
    const Store& store;
    // The MUDREY2 command line; "post.txt" names the SysOp's text file.
    std::vector<std::string> command;
};

const Row ROWS[] = {
    {NETMAIL_STORE, {"post", "post.txt", "#netdir", "-dest", "2:280/5", "-subj", POST_SUBJECT}},
    {NETMAIL_STORE, {"notify", "2:280/5", "/N"}},
    {JAM_STORE, {"post", "post.txt", JAM_AREA, "-subj", POST_SUBJECT}},
    {JAM_STORE, {"maint", "/J"}},
    {PACKED_NETMAIL, {"msgm", "-net", "/N"}},
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.store.name << ":";
    for (const std::string& word : row.command) *out << " " << word;
}

// A node with the store's mail waiting and the SysOp's text.
void layOutNode(MaintNode& node, const Store& store) {
    node.dir().makeDir("jam");
    if (store.configure) store.configure(node.config());
    ASSERT_TRUE(node.write(store.areas(node)));
    NodeRecord link = makeNodeRecord(LINK);
    link.compression = NODE_COMPRESSION_NONE;
    link.flags |= NODE_PACK_NETMAIL;
    node.dir().makeDir("link");
    setFieldText(link.pktPath, linkPackets(node));
    ASSERT_TRUE(writeNodeFile({link}));
    store.drop(node);
    node.dir().write("post.txt", "Posted by the SysOp between two tosses.\r");
}

class BetweenPrograms : public ::testing::TestWithParam<Row> {
protected:
    void makeNode(MaintNode& node) const { layOutNode(node, GetParam().store); }

    static ProgramResult runZarvo(const MaintNode& node, int killAt = 0) {
        return runZarvo2(node.dir().path(), GetParam().store.zarvo, killAt);
    }

    // The row's MUDREY2 command, then ZARVO2 to the end.
    static void commandAndToss(const MaintNode& node, const std::string& where) {
        std::vector<std::string> command = GetParam().command;
        std::replace(command.begin(), command.end(), std::string("post.txt"), node.dir().file("post.txt"));
        const ProgramResult run = node.run(command);
        ASSERT_EQ(run.exitCode, 0) << where << run.output;
        const ProgramResult again = runZarvo(node);
        ASSERT_EQ(again.exitCode, 0) << where << again.output;
    }

    static StoredState endState(const MaintNode& node) {
        StoredState state = GetParam().store.stored(node);
        std::sort(state.messages.begin(), state.messages.end());
        for (const std::string& path : filesWithExtension(node.layout().inbound(), ".PKT"))
            state.problems.push_back("left: " + path);
        return state;
    }

    // The changes of files a whole ZARVO2 run on the node makes.
    int changesOfWholeRun() const {
        return lastChangeWhere(
            [this](int killAt) {
                MaintNode node;
                makeNode(node);
                return runZarvo(node, killAt).exitCode == -1;
            },
            1, 1 << 16);
    }
};

TEST_P(BetweenPrograms, WhatMudreyWritesBetweenAKilledRunAndTheNextSurvivesAndNothingIsStoredTwice) {
    MaintNode referenceNode;
    ASSERT_NO_FATAL_FAILURE(makeNode(referenceNode));
    ASSERT_EQ(runZarvo(referenceNode).exitCode, 0);
    ASSERT_NO_FATAL_FAILURE(commandAndToss(referenceNode, "never interrupted"));
    const StoredState reference = endState(referenceNode);
    ASSERT_TRUE(reference.problems.empty()) << reference.problems.front();
    ASSERT_GE(reference.messages.size(), static_cast<std::size_t>(TOSSED_MESSAGES));

    const int total = changesOfWholeRun();
    std::mt19937 random(20261217);
    for (const int killAt : spreadKillPoints(total, KILL_POINTS_PER_ROW, random)) {
        const std::string where = "killed at change " + std::to_string(killAt) + " of " + std::to_string(total);
        MaintNode node;
        ASSERT_NO_FATAL_FAILURE(makeNode(node));
        runZarvo(node, killAt);
        ASSERT_NO_FATAL_FAILURE(commandAndToss(node, where));
        const StoredState end = endState(node);
        EXPECT_TRUE(end.problems.empty()) << where << ": " << end.problems.front();
        EXPECT_EQ(end.messages, reference.messages) << where << "\n" << node.log();
        if (HasFailure()) break;
    }
}

std::string rowName(const ::testing::TestParamInfo<Row>& info) {
    std::string name = std::string(info.param.store.name) + "_" + info.param.command.front();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(StoreAndCommand, BetweenPrograms, ::testing::ValuesIn(ROWS), rowName);

// The JAM store's node with its toss killed as it writes the header of the
// base it is creating: the four files are there, and empty.
void killTossAtTheNewBaseHeader(MaintNode& node, int killAt) {
    ASSERT_NO_FATAL_FAILURE(layOutNode(node, JAM_STORE));
    ASSERT_EQ(runZarvo2(node.dir().path(), {"toss"}, killAt).exitCode, -1);
    for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"}) {
        const std::string path = jamBasePath(node) + extension;
        ASSERT_TRUE(platform::fileExists(path)) << path;
        ASSERT_EQ(readBytes(path), "") << path;
    }
}

// Whether the toss killed at that change leaves the base without its header.
bool headerMissingAfterKill(int killAt) {
    MaintNode node;
    layOutNode(node, JAM_STORE);
    runZarvo2(node.dir().path(), {"toss"}, killAt);
    return readBytes(jamBasePath(node) + ".jhr").size() < sizeof(JamBaseHeader);
}

// Readers (our checker, jamnntpd) see no base in four empty files. Whichever
// program opens the base next makes it whole, with its creation date: a
// reader finds the messages written since, or an empty base.
TEST(StoppedJamBaseCreation, TheNextProgramToOpenTheBaseMakesItWhole) {
    const int killAt = lastChangeWhere(headerMissingAfterKill, 1, 1 << 16);
    struct Next {
        const char* program;
        std::vector<std::string> command;
    };
    const Next programs[] = {
        {"MUDREY2", {"maint", "/J"}},
        {"MUDREY2", {"delete", JAM_AREA}},
        {"MUDREY2", {"post", "post.txt", JAM_AREA, "-subj", POST_SUBJECT}},
        {"ZARVO2", {"toss"}},
    };
    for (const Next& next : programs) {
        std::vector<std::string> command = next.command;
        SCOPED_TRACE(std::string(next.program) + " " + command.front());
        MaintNode node;
        ASSERT_NO_FATAL_FAILURE(killTossAtTheNewBaseHeader(node, killAt));
        std::replace(command.begin(), command.end(), std::string("post.txt"), node.dir().file("post.txt"));
        const ProgramResult run = std::string(next.program) == "ZARVO2" ? runZarvo2(node.dir().path(), command)
                                                                         : node.run(command);
        ASSERT_EQ(run.exitCode, 0) << run.output;

        const std::string base = jamBasePath(node);
        EXPECT_TRUE(checkJamBase(base).empty()) << checkJamBase(base).front();
        JamBaseHeader header{};
        const std::string headers = readBytes(base + ".jhr");
        std::memcpy(&header, headers.data(), std::min(headers.size(), sizeof header));
        EXPECT_NE(header.dateCreated, 0u);
        if (NewsServer::program().empty()) continue;
        NewsServer server;
        ASSERT_TRUE(server.start(node.dir().makeDir("news"), {{"TEST", base}})) << server.error();
        std::string status;
        ASSERT_TRUE(server.command("GROUP TEST", status));
        EXPECT_TRUE(status.starts_with("211 ")) << status;
        server.stop();
    }
}

}  // namespace
