// The Hudson base between the programs: ZARVO2 Toss killed at spread
// moments, with message-base sharing on and off, then MUDREY2 (a Post into an
// echomail area or the netmail board, Notify, Maint) and the toss again:
// every post survives, every tossed message is stored once and the base
// checks. A MUDREY2 Post killed at every change of a file leaves the base
// as it was or with the whole message. And a re-toss of the bad board killed
// while it deletes a message there leaves index entries that the next
// program puts in step with the headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "maint/hudson_base.h"
#include "msgbase/hudson_files.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/text_field.h"
#include "support/crashmail_node.h"
#include "support/hudson_bbs.h"
#include "support/hudson_checker.h"
#include "support/kill_points.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/record_fixtures.h"

namespace {

const NodeAddress OURS{2, 280, 1, 0};
const NodeAddress LINK{2, 280, 5, 0};
constexpr int ECHO_ONE = 1, ECHO_TWO = 2, BAD_BOARD = 3, DUP_BOARD = 4, NETMAIL_BOARD = 9;
const char* const AREAS[] = {"HUDSON.ONE", "HUDSON.TWO"};
// The area of the bad mail, defined only after the first toss.
const char* const UNKNOWN_AREA = "UNKNOWN.AREA";
constexpr int LATER_BOARD = 5;
constexpr int PACKETS = 4;
constexpr int ECHOMAIL_PER_PACKET = 40;
// Every so many messages repeat one of the packet before (a duplicate), or
// are for an area nobody defined (bad mail).
constexpr int REPEAT_EVERY = 7;
constexpr int UNKNOWN_AREA_EVERY = 11;
// Killed tosses: spread over the whole run, and every other change of its
// end, where the working copy is merged into the base (sharing on) or the
// last packet committed (sharing off).
constexpr int KILL_POINTS = 24;
constexpr int END_WINDOW = 30;
const char* const BASE_FILES[] = {"MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS", "MSGINFO.BBS"};

PacketMessage echomail(int packet, int number) {
    const bool repeat = packet > 0 && number % REPEAT_EVERY == 0;
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08X", static_cast<unsigned>((repeat ? packet - 1 : packet) * 1000 + number));
    const std::string area = number % UNKNOWN_AREA_EVERY == 0 ? UNKNOWN_AREA : AREAS[number % 2];
    PacketMessage message;
    message.originNode = LINK.node;
    message.destinationNode = OURS.node;
    message.subject = "Echomail " + std::string(serial);
    message.text = "AREA:" + area + "\r\x01MSGID: 2:280/5 " + serial + "\rText of " + serial + ", " +
                   std::string(30 + number * 13 % 400, 'x') + "\r--- test\r * Origin: test (2:280/5)\rSEEN-BY: 280/5\r" +
                   "\x01PATH: 280/5\r";
    return message;
}

std::vector<std::string> buildPackets() {
    std::vector<std::string> packets;
    for (int packet = 0; packet < PACKETS; ++packet) {
        PacketBuilder builder(PacketKind::Type2Plus, LINK, OURS);
        for (int number = 0; number < ECHOMAIL_PER_PACKET; ++number) builder.message(echomail(packet, number));
        packets.push_back(builder.bytes());
    }
    return packets;
}

// A node with the link's packets waiting, whose Hudson base is shared with a
// BBS or not.
void makeNode(const TempDir& dir, bool sharing) {
    static const std::vector<std::string> packets = buildPackets();
    NodeLayout layout{dir.path()};
    ConfigRecord record = makeNodeConfig(layout, OURS);
    record.badBoard = BAD_BOARD;
    record.dupBoard = DUP_BOARD;
    record.netmailBoards[0] = NETMAIL_BOARD;
    record.msgBaseOptions = sharing ? MB_SHARING : 0;
    ASSERT_TRUE(writeNode(layout, record));
    config = record;
    configDirectory = dir.path();
    ASSERT_TRUE(writeNodeFile({makeNodeRecord(LINK)}));
    AreaRecord one = makeAreaRecord(AREAS[0], {LINK});
    one.hudsonBoard = ECHO_ONE;
    AreaRecord two = makeAreaRecord(AREAS[1], {LINK});
    two.hudsonBoard = ECHO_TWO;
    ASSERT_TRUE(writeAreaFile({one, two}));
    // The base as a BBS set it up, empty.
    for (const char* name : BASE_FILES) dir.write(std::string("msgbase/") + name, "");
    dir.write("msgbase/LASTREAD.BBS", std::string(400, '\0'));
    dir.write("post.txt", "A post of the SysOp's\r");
    for (std::size_t packet = 0; packet < packets.size(); ++packet) {
        char name[16];
        std::snprintf(name, sizeof name, "%08X.PKT", 0x100 + static_cast<unsigned>(packet));
        dir.write(std::string("inbound/") + name, packets[packet]);
    }
}

ProgramResult mudrey2(const TempDir& dir, std::vector<std::string> arguments, int killAtChange = 0) {
    return runMudrey2(dir.path(), std::move(arguments), killAtChange);
}

ProgramResult toss(const TempDir& dir, int killAtChange = 0) { return runZarvo2(dir.path(), {"toss"}, killAtChange); }

std::string postSubject(std::size_t point) { return "Post " + std::to_string(point); }

// What MUDREY2 does between the killed toss and the next one: the post's
// subject when it posts into the Hudson base, else empty.
std::string runMudreyBetween(const TempDir& dir, std::size_t point, std::string& where) {
    const std::string subject = postSubject(point);
    const std::vector<std::vector<std::string>> commands = {
        {"post", dir.file("post.txt"), AREAS[0], "-subj", subject},
        {"post", dir.file("post.txt"), "#netm", "-dest", "2:280/5", "-to", "Sysop", "-subj", subject},
        {"maint", "/P"},
        {"notify", "/N"},
    };
    const std::vector<std::string>& command = commands[point % commands.size()];
    where += ", then MUDREY2 " + command[0] + (command[0] == "maint" ? " /P" : "");
    const ProgramResult result = mudrey2(dir, command);
    EXPECT_EQ(result.exitCode, 0) << where << "\n" << result.output;
    return command[0] == "post" ? subject : std::string();
}

// The live messages of the base but the posts, as board|subject|text, sorted.
std::vector<std::string> tossedMessages(const HudsonCheck& base) {
    std::vector<std::string> messages;
    for (const CheckedMessage& message : base.messages)
        if (!message.deleted && !message.subject.starts_with("Post "))
            messages.push_back(std::to_string(message.board) + "|" + message.subject + "|" + message.text);
    std::sort(messages.begin(), messages.end());
    return messages;
}

class HudsonBetweenRuns : public ::testing::TestWithParam<bool> {};

TEST_P(HudsonBetweenRuns, AKilledTossThenMudreyThenTossStoresEveryMessageOnce) {
    const bool sharing = GetParam();
    TempDir referenceDir;
    ASSERT_NO_FATAL_FAILURE(makeNode(referenceDir, sharing));
    ASSERT_EQ(toss(referenceDir).exitCode, 0);
    const HudsonCheck referenceBase = checkHudsonBase(referenceDir.path() + "msgbase/");
    ASSERT_TRUE(referenceBase.problems.empty()) << describeProblems(referenceBase);
    const std::vector<std::string> reference = tossedMessages(referenceBase);
    for (int board : {ECHO_ONE, ECHO_TWO, BAD_BOARD, DUP_BOARD}) ASSERT_GT(referenceBase.activeMsgs[board - 1], 0);

    const KilledRun killedToss{[sharing](TempDir& dir) { makeNode(dir, sharing); }, toss};
    const int total = changesOfWholeRun(killedToss, 1 << 20);
    std::mt19937 random(sharing ? 20261217 : 20261218);
    std::vector<int> killPoints = spreadKillPoints(total, KILL_POINTS, random);
    for (int killAt = total - END_WINDOW; killAt <= total; killAt += 2) killPoints.push_back(killAt);
    for (std::size_t point = 0; point < killPoints.size(); ++point) {
        std::string where = "toss killed at change " + std::to_string(killPoints[point]) + " of " +
                            std::to_string(total);
        TempDir dir;
        ASSERT_NO_FATAL_FAILURE(makeNode(dir, sharing));
        ASSERT_EQ(toss(dir, killPoints[point]).exitCode, -1) << where;
        const std::string posted = runMudreyBetween(dir, point, where);
        const ProgramResult again = toss(dir);
        ASSERT_EQ(again.exitCode, 0) << where << "\n" << again.output;
        const HudsonCheck base = checkHudsonBase(dir.path() + "msgbase/");
        EXPECT_TRUE(base.problems.empty()) << where << "\n" << describeProblems(base);
        if (!posted.empty()) {
            EXPECT_EQ(base.countSubject(posted), 1) << where;
        }
        const std::vector<std::string> tossed = tossedMessages(base);
        EXPECT_EQ(tossed.size(), reference.size()) << where;
        EXPECT_TRUE(tossed == reference) << where << ": the tossed messages differ";
        if (HasFailure()) break;
    }
}

std::vector<std::string> baseFiles(const TempDir& dir) {
    std::vector<std::string> files;
    for (const char* name : BASE_FILES) files.push_back(readBytes(dir.file(std::string("msgbase/") + name)));
    return files;
}

// The files of a folder of the node, by name, to put back as they were.
using FolderFiles = std::vector<std::pair<std::string, std::string>>;

FolderFiles folderFiles(const std::string& folder) {
    FolderFiles files;
    for (const platform::DirEntry& entry : platform::findFiles(folder, "*", platform::ATTR_HIDDEN))
        files.emplace_back(entry.name, readBytes(folder + entry.name));
    return files;
}

void restoreFolder(const std::string& folder, const FolderFiles& files) {
    for (const platform::DirEntry& entry : platform::findFiles(folder, "*", platform::ATTR_HIDDEN)) platform::removeFile(folder + entry.name);
    for (const auto& [name, bytes] : files) writeBytes(folder + name, bytes);
}

// A post into the Hudson base killed before each change of a file in turn,
// then any MUDREY2 run (it settles what the killed one left) and, every so
// often, a further post: the base holds the killed post whole or not at all,
// and the further post follows it with the next number.
TEST_P(HudsonBetweenRuns, APostKilledAtAnyChangeLeavesTheBaseAsItWasOrWithTheWholeMessage) {
    constexpr int NEXT_POST_EVERY = 3;
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(makeNode(dir, GetParam()));
    dir.write("long.txt", std::string(700, 'y'));
    for (const char* subject : {"First", "Second"})
        ASSERT_EQ(mudrey2(dir, {"post", dir.file("post.txt"), AREAS[0], "-subj", subject}).exitCode, 0);
    const std::string folder = dir.file("msgbase/");
    const FolderFiles start = folderFiles(folder);
    const std::vector<std::string> before = baseFiles(dir);
    int killed = 0, whole = 0;
    for (int change = 1;; ++change) {
        const std::string where = "post killed at change " + std::to_string(change);
        restoreFolder(folder, start);
        const ProgramResult killedPost =
            mudrey2(dir, {"post", dir.file("long.txt"), AREAS[1], "-subj", "Killed"}, change);
        if (killedPost.exitCode == 0) break;
        ASSERT_EQ(killedPost.exitCode, -1) << where << "\n" << killedPost.output;
        ++killed;
        ASSERT_EQ(mudrey2(dir, {"stat"}).exitCode, 0) << where;
        const HudsonCheck settled = checkHudsonBase(folder);
        EXPECT_TRUE(settled.problems.empty()) << where << "\n" << describeProblems(settled);
        const bool asItWas = baseFiles(dir) == before;
        EXPECT_TRUE(asItWas || settled.countSubject("Killed") == 1) << where;
        if (!asItWas) ++whole;
        if (change % NEXT_POST_EVERY == 0) {
            const ProgramResult next = mudrey2(dir, {"post", dir.file("post.txt"), AREAS[0], "-subj", "Next"});
            ASSERT_EQ(next.exitCode, 0) << where << "\n" << next.output;
            const HudsonCheck base = checkHudsonBase(folder);
            EXPECT_TRUE(base.problems.empty()) << where << "\n" << describeProblems(base);
            ASSERT_FALSE(base.messages.empty()) << where;
            EXPECT_EQ(base.messages.back().subject, "Next") << where;
            EXPECT_EQ(base.messages.back().number, base.highMsg) << where;
        }
        if (HasFailure()) break;
    }
    EXPECT_GE(killed, 8);
    EXPECT_GE(whole, 1);
}

// A node whose bad board holds what the toss of the link's packets put there,
// and whose area list has since got the area it was for.
void makeRetossNode(const TempDir& dir, bool sharing) {
    makeNode(dir, sharing);
    ASSERT_EQ(toss(dir).exitCode, 0);
    AreaRecord one = makeAreaRecord(AREAS[0], {LINK});
    one.hudsonBoard = ECHO_ONE;
    AreaRecord two = makeAreaRecord(AREAS[1], {LINK});
    two.hudsonBoard = ECHO_TWO;
    AreaRecord later = makeAreaRecord(UNKNOWN_AREA, {LINK});
    later.hudsonBoard = LATER_BOARD;
    ASSERT_TRUE(writeAreaFile({one, two, later}));
}

// Puts the node's files back as a copy of them holds them.
void restoreNode(const TempDir& dir, const TempDir& copy) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(entry);
    std::filesystem::copy(copy.path(), dir.path(), std::filesystem::copy_options::recursive);
}

ProgramResult retoss(const TempDir& dir, int killAtChange = 0) {
    return runZarvo2(dir.path(), {"toss", "/b"}, killAtChange);
}

// The first message of the bad board, and whether its header says deleted.
int firstBadMessage(const TempDir& dir) {
    for (const CheckedMessage& message : checkHudsonBase(dir.path() + "msgbase/").messages)
        if (message.board == BAD_BOARD) return message.number;
    return 0;
}

bool isDeleted(const TempDir& dir, int number) {
    for (const CheckedMessage& message : checkHudsonBase(dir.path() + "msgbase/").messages)
        if (message.number == number) return message.deleted;
    return false;
}

// A re-toss killed before each change of the delete of the first message it
// takes off the bad board (the mark in its header, its two index entries)
// and after them, then the next program, MUDREY2 or ZARVO2 without /B: every
// header that says deleted has "* Deleted *" in MSGTOIDX and -1 in MSGIDX,
// and the base checks.
TEST_P(HudsonBetweenRuns, ARetossKilledInTheDeleteOfABadCopyIsPutInStepByTheNextProgram) {
    TempDir dir, start;
    ASSERT_NO_FATAL_FAILURE(makeRetossNode(dir, GetParam()));
    restoreNode(start, dir);
    const int moved = firstBadMessage(dir);
    ASSERT_GT(moved, 0);
    // The last change before which the header is not marked: the mark. A
    // kill past the run's last change kills nothing, and the header is marked.
    const int mark = lastChangeWhere(
        [&](int killAt) {
            restoreNode(dir, start);
            retoss(dir, killAt);
            return !isDeleted(dir, moved);
        },
        1, 1 << 16);
    const std::vector<std::pair<std::string, std::function<ProgramResult()>>> nextPrograms = {
        {"MUDREY2 Stat", [&] { return mudrey2(dir, {"stat"}); }},
        {"ZARVO2 Toss", [&] { return toss(dir); }},
    };
    for (int killAt = mark; killAt <= mark + 3; ++killAt) {
        for (const auto& [name, runNext] : nextPrograms) {
            const std::string where = "re-toss killed at change " + std::to_string(killAt) + " (the mark at " +
                                      std::to_string(mark) + "), then " + name;
            restoreNode(dir, start);
            ASSERT_EQ(retoss(dir, killAt).exitCode, -1) << where;
            EXPECT_EQ(isDeleted(dir, moved), killAt > mark) << where;
            const ProgramResult next = runNext();
            ASSERT_EQ(next.exitCode, 0) << where << "\n" << next.output;
            const HudsonCheck base = checkHudsonBase(dir.path() + "msgbase/");
            EXPECT_TRUE(base.problems.empty()) << where << "\n" << describeProblems(base);
            for (const CheckedMessage& message : base.messages) {
                if (!message.deleted) continue;
                EXPECT_EQ(message.indexNumber, -1) << where << ": message " << message.number;
                EXPECT_EQ(message.toIndex, "* Deleted *") << where << ": message " << message.number;
            }
            if (HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sharing, HudsonBetweenRuns, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// --- A rewrite of the base between a killed run and the next. ---

const NodeAddress LINK_B{2, 280, 6, 0};
constexpr int BOARD_ONE = 5, BOARD_TWO = 6, QUIET_BOARD = 7, MOVED_TO_BOARD = 8;

// The MUDREY2 commands that rewrite or renumber the Hudson base: packed,
// renumbered, purged, sorted, and a board deleted, undeleted or moved.
const std::vector<std::vector<std::string>> REWRITES = {
    {"maint", "/P"}, {"maint", "/N"}, {"maint", "/P", "/N"}, {"maint", "/D"},
    {"sort", "/A"},  {"sort"},        {"undelete", std::to_string(BAD_BOARD)},
    {"delete", std::to_string(QUIET_BOARD)}, {"move", std::to_string(QUIET_BOARD), std::to_string(MOVED_TO_BOARD)},
};

std::string commandText(const std::vector<std::string>& command) {
    std::string text = "MUDREY2";
    for (const std::string& word : command) text += " " + word;
    return text;
}

// For each kill point, on a node laid out afresh: the run killed there (0:
// run to the end), then, each time on the node as the run left it, each
// MUDREY2 command that rewrites the base, followed by `after`, which runs
// what comes next and checks the end.
void eachRewriteAfterAKill(const std::vector<int>& killPoints, const std::function<void(const TempDir&)>& makeNode,
                           const std::function<ProgramResult(const TempDir&, int)>& run,
                           const std::function<void(const TempDir&, const std::string& where)>& after) {
    TempDir dir;
    for (const int killAt : killPoints) {
        ASSERT_NO_FATAL_FAILURE(makeNode(dir));
        const ProgramResult killed = run(dir, killAt);
        ASSERT_EQ(killed.exitCode, killAt == 0 ? 0 : -1) << killed.output;
        TempDir left;
        restoreNode(left, dir);
        for (const std::vector<std::string>& command : REWRITES) {
            const std::string where =
                (killAt == 0 ? std::string("not killed") : "killed at change " + std::to_string(killAt)) + ", " +
                commandText(command);
            restoreNode(dir, left);
            const ProgramResult rewrite = mudrey2(dir, command);
            ASSERT_EQ(rewrite.exitCode, 0) << where << "\n" << rewrite.output;
            after(dir, where);
            if (::testing::Test::HasFailure()) return;
        }
        restoreNode(dir, TempDir{});
    }
}

// What the link B got, as subject -> how often: read by our packet checker
// and, where it is installed, tossed by CrashMail II at link B.
std::map<std::string, int> sentToLinkB(const TempDir& dir, std::vector<std::string>& problems) {
    const std::vector<std::string> packets = filesWithExtension(NodeLayout{dir.path()}.outbound(), ".QQQ");
    std::vector<std::string> messages;
    addPacketMessages(packets, messages, problems);
    std::map<std::string, int> sent;
    for (const std::string& message : messages) {
        const std::size_t from = message.find('|') + 1;
        if (!message.starts_with(std::to_string(LINK_B.node) + "|"))
            problems.push_back("sent to another link: " + message.substr(0, 40));
        else
            ++sent[message.substr(from, message.find('|', from) - from)];
    }
    return sent;
}

// Every message that CrashMail II at link B stored in an area, by area.
std::map<std::string, int> tossedAtLinkB(const TempDir& dir, const std::vector<std::string>& areas,
                                         std::vector<std::string>& problems) {
    std::map<std::string, int> stored;
    CrashmailSetup setup;
    setup.aka = "2:280/6";
    setup.link = "2:280/1";
    setup.areas = areas;
    setup.dupeMode = "IGNORE";
    const CrashmailNode linkB(dir.makeDir("cm"), setup);
    int number = 0;
    for (const std::string& packet : filesWithExtension(NodeLayout{dir.path()}.outbound(), ".QQQ")) {
        char name[16];
        std::snprintf(name, sizeof name, "%08X.pkt", ++number);
        writeBytes(linkB.inbound() + name, readBytes(packet));
    }
    const ProgramResult tossed = linkB.toss();
    if (tossed.exitCode != 0) problems.push_back("crashmail: " + tossed.output + linkB.log());
    for (const std::string& area : areas) stored[area] = static_cast<int>(storedMessages(linkB.area(area)).size());
    std::filesystem::remove_all(dir.file("cm"));
    return stored;
}

// The bad board of a node holds the link's echomail for areas nobody had
// defined; since then the areas exist, one a Hudson board, one another, one
// pass-through to link B, and one is still unknown. A board of its own
// holds a message that the re-toss leaves alone.
const char* const LATER_AREAS[] = {"LATER.ONE", "LATER.TWO", "LATER.PASS", "STILL.UNKNOWN"};
constexpr int LATER_AREA_COUNT = 4;
constexpr int BAD_MESSAGES = 16;

std::string laterSubject(int number) {
    char subject[32];
    std::snprintf(subject, sizeof subject, "Later %02d", number);
    return subject;
}

PacketMessage laterEchomail(int number) {
    const std::string area = LATER_AREAS[number % LATER_AREA_COUNT];
    PacketMessage message;
    message.originNode = LINK.node;
    message.destinationNode = OURS.node;
    message.subject = laterSubject(number);
    message.text = "AREA:" + area + "\r\x01MSGID: 2:280/5 " + std::to_string(7000 + number) + "\rText of " +
                   message.subject + ", " + std::string(40 + number * 29 % 500, 'x') +
                   "\r--- test\r * Origin: test (2:280/5)\rSEEN-BY: 280/5\r\x01PATH: 280/5\r";
    return message;
}

// A node with the two links, whose forwarded mail stays in the outbound as
// plain packets (*.QQQ): no line for the links' method (ARC).
void makeTwoLinkNode(const TempDir& dir) {
    NodeLayout layout{dir.path()};
    ConfigRecord record = makeNodeConfig(layout, OURS);
    record.badBoard = BAD_BOARD;
    record.dupBoard = DUP_BOARD;
    setFieldText(record.compressLines[ARCHIVE_ARC].command, "");
    ASSERT_TRUE(writeNode(layout, record));
    config = record;
    configDirectory = dir.path();
    ASSERT_TRUE(writeNodeFile({makeNodeRecord(LINK), makeNodeRecord(LINK_B)}));
}

void makeBadBoardNode(const TempDir& dir) {
    ASSERT_NO_FATAL_FAILURE(makeTwoLinkNode(dir));
    NodeLayout layout{dir.path()};
    AreaRecord quiet = makeAreaRecord("QUIET.AREA");
    quiet.hudsonBoard = QUIET_BOARD;
    ASSERT_TRUE(writeAreaFile({quiet}));
    postToHudson(layout.messageBase(), {.board = QUIET_BOARD, .msgAttr = 0, .subject = "Quiet", .text = "Quiet\r"});
    dir.write("msgbase/LASTREAD.BBS", std::string(400, '\0'));
    PacketBuilder packet(PacketKind::Type2Plus, LINK, OURS);
    for (int number = 0; number < BAD_MESSAGES; ++number) packet.message(laterEchomail(number));
    dir.write("inbound/0000BAD5.PKT", packet.bytes());
    const ProgramResult first = runZarvo2(dir.path(), {"toss"});
    ASSERT_EQ(first.exitCode, 0) << first.output;

    AreaRecord one = makeAreaRecord(LATER_AREAS[0], {LINK, LINK_B});
    one.hudsonBoard = BOARD_ONE;
    AreaRecord two = makeAreaRecord(LATER_AREAS[1], {LINK, LINK_B});
    two.hudsonBoard = BOARD_TWO;
    ASSERT_TRUE(writeAreaFile({quiet, one, two, makeAreaRecord(LATER_AREAS[2], {LINK, LINK_B})}));
}

// Whether the message numbered so is still a live one of the bad board.
bool stillOnBadBoard(const TempDir& dir, int number) {
    for (const CheckedMessage& message : checkHudsonBase(dir.file("msgbase/")).messages)
        if (message.number == number) return message.board == BAD_BOARD && !message.deleted;
    return false;
}

// Each message of a known area is on its board once and gone from the bad
// board, and link B got it once; the unknown area's stay on the bad board
// and go nowhere. (Copies that an undelete brought back to the bad board
// go to the duplicate board.)
void expectEachMessageFiledOnce(const TempDir& dir, const std::string& where) {
    const HudsonCheck base = checkHudsonBase(dir.file("msgbase/"));
    EXPECT_TRUE(base.problems.empty()) << where << "\n" << describeProblems(base);
    std::map<std::string, std::map<int, int>> live;  // subject -> board -> count
    for (const CheckedMessage& message : base.messages)
        if (!message.deleted) ++live[message.subject][message.board];
    std::vector<std::string> problems;
    const std::map<std::string, int> sent = sentToLinkB(dir, problems);
    std::map<std::string, int> expectedAtLinkB;
    for (int number = 0; number < BAD_MESSAGES; ++number) {
        const std::string subject = laterSubject(number);
        const int area = number % LATER_AREA_COUNT;
        const int board = area == 0 ? BOARD_ONE : area == 1 ? BOARD_TWO : area == 3 ? BAD_BOARD : 0;
        std::map<int, int> expected;
        if (board != 0) expected[board] = 1;
        std::map<int, int> found = live[subject];
        found.erase(DUP_BOARD);
        EXPECT_EQ(found, expected) << where << ": " << subject;
        const bool forwarded = area != 3;
        EXPECT_EQ(sent.contains(subject) ? sent.at(subject) : 0, forwarded ? 1 : 0) << where << ": " << subject;
        if (forwarded) ++expectedAtLinkB[LATER_AREAS[area]];
    }
    if (!findProgram("crashmail").empty()) {
        EXPECT_EQ(tossedAtLinkB(dir, {LATER_AREAS[0], LATER_AREAS[1], LATER_AREAS[2]}, problems), expectedAtLinkB)
            << where;
    }
    for (const std::string& problem : problems) ADD_FAILURE() << where << ": " << problem;
}

// ZARVO2 Toss /B killed around the commit of a message it moves off the bad
// board, then each MUDREY2 command that rewrites the base, then Toss /B and
// Scan: the message is filed and sent once, as every other one, whatever
// the rewrite did to the header that its unit of work was noted under.
TEST(RetossBetweenRuns, AKilledRetossThenARewriteOfTheBaseFilesAndSendsEveryMessageOnce) {
    // The commit point of the sixth message (for the second Hudson board),
    // the changes before it that commit its stores, and one before those.
    constexpr int MOVED = 6;
    const int total = changesOfWholeRun({makeBadBoardNode, retoss}, 1 << 16);
    const int commit = lastChangeWhere(
        [](int killAt) {
            TempDir dir;
            makeBadBoardNode(dir);
            retoss(dir, killAt);
            return stillOnBadBoard(dir, MOVED);
        },
        1, total);
    const std::vector<int> killPoints = {0, commit - 12, commit - 5, commit - 3, commit - 1, commit, commit + 1};

    eachRewriteAfterAKill(killPoints, makeBadBoardNode, retoss, [](const TempDir& dir, const std::string& where) {
        for (const std::vector<std::string>& run : {std::vector<std::string>{"toss", "/b"}, {"scan"}}) {
            const ProgramResult after = runZarvo2(dir.path(), run);
            ASSERT_EQ(after.exitCode, 0) << where << ", then " << run[0] << "\n" << after.output;
        }
        expectEachMessageFiledOnce(dir, where);
    });
}

// The users of a node wrote echomail on two Hudson boards, among mail from
// elsewhere and a message deleted since; the lists name what they wrote.
constexpr int POSTS = 8;

std::string postedSubject(int number) { return "Posted " + std::to_string(number); }

void makeScanNode(const TempDir& dir) {
    ASSERT_NO_FATAL_FAILURE(makeTwoLinkNode(dir));
    NodeLayout layout{dir.path()};
    AreaRecord one = makeAreaRecord(AREAS[0], {LINK, LINK_B});
    one.hudsonBoard = ECHO_ONE;
    AreaRecord two = makeAreaRecord(AREAS[1], {LINK, LINK_B});
    two.hudsonBoard = ECHO_TWO;
    ASSERT_TRUE(writeAreaFile({one, two}));
    const std::string base = layout.messageBase();
    // Deleted as a reader deletes a message: its header marked, the
    // counters lowered.
    const int deleted = postToHudson(base, {.board = ECHO_ONE, .msgAttr = 0, .subject = "Deleted"});
    patchHeader(base, deleted, offsetof(HudsonMsgHeader, msgAttr), BBS_DELETED);
    std::string info = readBytes(base + "MSGINFO.BBS");
    for (const std::size_t at : {offsetof(HudsonMsgInfo, totalActive), offsetof(HudsonMsgInfo, activeMsgs)})
        putU16At(info, at, u16At(info, at) - 1);
    writeBytes(base + "MSGINFO.BBS", info);
    for (int number = 0; number < POSTS; ++number) {
        // Written on later days in the second board than in the first, so
        // that a sort moves them.
        char date[16];
        std::snprintf(date, sizeof date, "03-%02d-96", 20 - number);
        postToHudson(base, {.board = ECHO_TWO - number % 2, .msgAttr = 0, .subject = "From elsewhere",
                            .date = date, .text = "Tossed in\r"});
        listHudsonMessage(base + "ECHOMAIL.BBS",
                          postToHudson(base, {.board = ECHO_TWO - number % 2, .subject = postedSubject(number),
                                              .date = date, .text = "Text of " + postedSubject(number) + "\r"}));
    }
    dir.write("msgbase/LASTREAD.BBS", std::string(400, '\0'));
}

ProgramResult scan(const TempDir& dir, int killAtChange = 0) { return runZarvo2(dir.path(), {"scan"}, killAtChange); }

int markedPosts(const TempDir& dir) {
    int marked = 0;
    for (const CheckedMessage& message : checkHudsonBase(dir.file("msgbase/")).messages)
        if (message.subject.starts_with("Posted ") && !(message.msgAttr & BBS_ECHO_UNSENT)) ++marked;
    return marked;
}

// Each post went to each link once and is marked sent; nothing of the
// scans is left.
void expectEachPostSentOnce(const TempDir& dir, const std::string& where) {
    const HudsonCheck base = checkHudsonBase(dir.file("msgbase/"));
    EXPECT_TRUE(base.problems.empty()) << where << "\n" << describeProblems(base);
    EXPECT_EQ(markedPosts(dir), POSTS) << where;
    std::vector<std::string> messages, problems;
    addPacketMessages(filesWithExtension(NodeLayout{dir.path()}.outbound(), ".QQQ"), messages, problems);
    for (const std::string& problem : problems) ADD_FAILURE() << where << ": " << problem;
    std::map<std::string, int> sent;  // node|subject
    for (const std::string& message : messages) ++sent[message.substr(0, message.find('|', message.find('|') + 1))];
    std::map<std::string, int> expected;
    for (const NodeAddress& link : {LINK, LINK_B})
        for (int number = 0; number < POSTS; ++number)
            expected[std::to_string(link.node) + "|" + postedSubject(number)] = 1;
    EXPECT_EQ(sent, expected) << where;
    for (const char* left : {"ZARVOSCN.TOK", "ZARVOSCN.MRK"})
        EXPECT_FALSE(platform::fileExists(dir.file(left))) << where << ": " << left;
}

// ZARVO2 Scan killed after its commit, while it marks the posts sent, then
// each MUDREY2 command that rewrites the base: the posts sent are marked
// before the rewrite moves them, and the next Scans send none of them
// again and end well, whatever the rewrite did to the headers the marks
// named.
TEST(ScanMarksBetweenRuns, AScanKilledWhileItMarksThenARewriteOfTheBaseSendsEveryPostOnce) {
    // The last change killed at which no post is marked yet: the commit is
    // made, the marks are not.
    const int firstMark = lastChangeWhere(
        [](int killAt) {
            TempDir dir;
            makeScanNode(dir);
            scan(dir, killAt);
            return markedPosts(dir) == 0;
        },
        1, 1 << 14);
    eachRewriteAfterAKill({0, firstMark, firstMark + 1, firstMark + 3}, makeScanNode, scan,
                          [](const TempDir& dir, const std::string& where) {
                              for (int again = 0; again < 2; ++again) {
                                  const ProgramResult next = scan(dir);
                                  EXPECT_EQ(next.exitCode, 0) << where << "\n" << next.output;
                              }
                              EXPECT_EQ(dir.read("zarvo.log").find("Can't mark"), std::string::npos)
                                  << where << "\n" << dir.read("zarvo.log");
                              expectEachPostSentOnce(dir, where);
                          });
}

}  // namespace
