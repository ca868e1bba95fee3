// ZARVO2 Scan killed at many points and run again: whatever the point, once
// a Scan has run to its end every message that local users wrote has gone
// out exactly once and is marked sent in its base. The node's users wrote
// echomail and netmail on the Hudson base, as a BBS writes them (with
// ECHOMAIL.BBS and NETMAIL.BBS), and echomail in two JAM areas (with
// ECHOMAIL.JAM); every echo area is linked to two systems, one served
// through the outbound (*.QQQ), one through a packet directory of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mailproc/dupe_base.h"
#include "mailproc/netmail_dir.h"
#include "mailproc/scan_batch.h"
#include "msgbase/jam_base.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/files.h"
#include "shared/message_buffer.h"
#include "shared/text_field.h"
#include "support/hudson_checker.h"
#include "support/jam_checker.h"
#include "support/kill_points.h"
#include "support/hudson_bbs.h"
#include "support/jam_messages.h"
#include "support/packet_checker.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/record_fixtures.h"

namespace {

const NodeAddress OURS{2, 280, 1, 0};
const NodeAddress LINK_A{2, 280, 5, 0};  // through the outbound
const NodeAddress LINK_B{2, 280, 6, 0};  // through its packet directory
constexpr std::uint8_t BOARD_ONE = 1, BOARD_TWO = 2, NETMAIL_BOARD = 10;
const char* const HUDSON_AREAS[] = {"HUDSON.ONE", "HUDSON.TWO"};
const char* const JAM_AREAS[] = {"JAM.ONE", "JAM.TWO"};
constexpr int NETMAIL_EVERY = 7;  // every seventh Hudson message is netmail
// Scan commits every hundred messages, and at the end of each part.
constexpr int BATCH = 100;
// Killed runs: sampled over the whole scan, and at every change around the
// commit of two batches (the JAM part's, and the Hudson part's last) up to
// the first marks; every so many are killed again in their recovery.
constexpr int COMMIT_WINDOW_AFTER = 8;
constexpr int DOUBLE_KILL_EVERY = 4;

std::string readFile(const std::string& path) {
    std::string bytes;
    platform::readWholeFile(path, bytes);
    return bytes;
}

// A message text of a few lines, longer than one Hudson text block now and
// then; some end in an origin line of their own.
std::string bodyOf(const std::string& subject, int serial) {
    std::string text = "Text of " + subject + "\r" + std::string(30 + serial * 7 % 400, 'x') + "\r";
    if (serial % 3 == 0) text += "--- Editor\r * Origin: Written at home (2:280/1)\r";
    return text;
}

// What the users wrote: the subjects of the echomail (by area) and of the
// netmail that must go out.
struct Written {
    std::map<std::string, std::string> echomail;  // subject -> area tag
    std::vector<std::string> netmail;
};

// The Hudson base as a BBS leaves it: mail from elsewhere and a local
// message sent long ago, then what the users wrote, each listed in
// ECHOMAIL.BBS or NETMAIL.BBS.
void writeHudsonBase(const std::string& directory, int messages, Written& written) {
    auto list = [&](const char* name, int headerIndex) { listHudsonMessage(directory + name, headerIndex); };
    postToHudson(directory, {.board = BOARD_ONE, .msgAttr = 0, .subject = "Tossed in", .text = "From elsewhere\r"});
    const int sentLongAgo = postToHudson(
        directory, {.board = BOARD_ONE, .msgAttr = BBS_LOCAL, .subject = "Sent long ago", .text = "Sent\r"});
    for (int i = 0; i < messages; ++i) {
        char subject[32];
        if (i % NETMAIL_EVERY == 3) {
            std::snprintf(subject, sizeof subject, "Netmail %03d", i);
            // Every other one is killed in the base once it is sent.
            list("NETMAIL.BBS", postToHudson(directory, {.board = NETMAIL_BOARD,
                                                         .msgAttr = BBS_LOCAL_NETMAIL,
                                                         .netAttr = i % 2 ? BBS_NET_KILL_SENT : 0,
                                                         .to = "Someone",
                                                         .subject = subject,
                                                         .text = bodyOf(subject, i),
                                                         .origin = {OURS.zone, OURS.net, OURS.node},
                                                         .destination = {2, 280, 20 + i % 5}}));
            written.netmail.push_back(subject);
            continue;
        }
        const int area = i % 2;
        std::snprintf(subject, sizeof subject, "Hudson echo %03d", i);
        list("ECHOMAIL.BBS", postToHudson(directory, {.board = area == 0 ? BOARD_ONE : BOARD_TWO,
                                                      .subject = subject,
                                                      .text = bodyOf(subject, i)}));
        written.echomail[subject] = HUDSON_AREAS[area];
    }
    // The list names the message sent long ago as well: the scan goes
    // through the whole base after the lists.
    list("ECHOMAIL.BBS", sentLongAgo);
}

std::string jamBasePath(const std::string& root, int area) { return root + "jam/area" + std::to_string(area); }

// The JAM areas as an editor leaves them: local echomail, each listed in
// ECHOMAIL.JAM, and in the second area a line for a message from elsewhere,
// which sends that area to the full scan.
void writeJamBases(const TempDir& dir, int messages, Written& written) {
    const std::string root = dir.path();
    MessageBuffer message(std::size_t{config.maxMessageSizeKb} * 1024);
    auto write = [&](int area, const std::string& subject, int serial, bool local) {
        TestMessage source;
        source.subject = subject;
        source.text = bodyOf(subject, serial);
        fillMessage(message, source);
        ASSERT_TRUE(jamWriteMessage(jamBasePath(root, area), message, local)) << subject;
    };
    write(1, "From elsewhere", 1, false);
    for (int i = 0; i < messages; ++i) {
        char subject[32];
        std::snprintf(subject, sizeof subject, "JAM echo %03d", i);
        write(i % 2, subject, i, true);
        written.echomail[subject] = JAM_AREAS[i % 2];
    }
    jamCloseBaseNow();
    dir.write("msgbase/ECHOMAIL.JAM", dir.read("msgbase/ECHOMAIL.JAM") + jamBasePath(root, 1) + " 1\r\n");
}

// What a Scan leaves that must not depend on where it was interrupted.
struct EndState {
    std::vector<std::string> sent;     // link, subject and text of each message in the packets
    std::vector<std::string> netmail;  // subject of each N.MSG
    int unsentHudson = 0;              // local messages still to be sent
    int unsentJam = 0;
    int markedHudson = 0;              // local messages marked sent
    int markedJam = 0;
    std::vector<std::string> problems;
};

void countHudsonMarks(const std::string& directory, EndState& state) {
    HudsonCheck base = checkHudsonBase(directory);
    for (const std::string& problem : base.problems) state.problems.push_back("Hudson: " + problem);
    for (const CheckedMessage& message : base.messages) {
        if (!(message.msgAttr & BBS_LOCAL) || message.subject == "Sent long ago") continue;
        const bool unsent = message.msgAttr & (message.board == NETMAIL_BOARD ? BBS_NET_UNSENT : BBS_ECHO_UNSENT);
        const bool sentBit = message.board != NETMAIL_BOARD || (message.netAttr & BBS_NET_SENT);
        if (unsent) ++state.unsentHudson;
        if (!unsent && sentBit && message.deleted == ((message.netAttr & BBS_NET_KILL_SENT) != 0)) ++state.markedHudson;
    }
}

void countJamMarks(const std::string& basePath, EndState& state) {
    // With "Update text after Scan" the copies replaced stay in the files.
    const JamCheckOptions options{.tight = !(config.msgBaseOptions & MB_UPDATE_TEXT_AFTER_SCAN)};
    for (const std::string& problem : checkJamBase(basePath, options)) state.problems.push_back("JAM: " + problem);
    const std::string index = readFile(basePath + ".jdx");
    const std::string headers = readFile(basePath + ".jhr");
    for (std::size_t at = 0; at + sizeof(JamIndexRecord) <= index.size(); at += sizeof(JamIndexRecord)) {
        JamIndexRecord record;
        std::memcpy(&record, index.data() + at, sizeof record);
        JamMessageHeader header;
        if (record.hdrOffset + sizeof header > headers.size()) continue;  // the checker tells
        std::memcpy(&header, headers.data() + record.hdrOffset, sizeof header);
        if (!(header.attribute & JAM_MSG_LOCAL)) continue;
        ++(header.attribute & JAM_MSG_SENT ? state.markedJam : state.unsentJam);
    }
}

EndState endState(const TempDir& dir) {
    NodeLayout layout{dir.path()};
    EndState state;
    countHudsonMarks(layout.messageBase(), state);
    for (int area = 0; area < 2; ++area) countJamMarks(jamBasePath(dir.path(), area), state);
    addPacketMessages(filesWithExtension(layout.outbound(), ".QQQ"), state.sent, state.problems);
    addPacketMessages(filesWithExtension(dir.path() + "pkts/", ".PKT"), state.sent, state.problems);
    for (const std::string& path : filesWithExtension(layout.outbound(), ".TMP"))
        state.problems.push_back("left: " + path);
    for (const std::string& path : filesWithExtension(layout.netmail(), ".MSG")) {
        const std::string bytes = readFile(path);
        StoredMessageHeader header{};
        if (bytes.size() < STORED_HEADER_SIZE) {
            state.problems.push_back("short: " + path);
            continue;
        }
        std::memcpy(&header, bytes.data(), sizeof header);
        state.netmail.emplace_back(fieldText(header.subject));
    }
    for (const std::string& path : filesWithExtension(layout.netmail(), ".ZVL"))
        state.problems.push_back("left: " + path);
    std::sort(state.sent.begin(), state.sent.end());
    std::sort(state.netmail.begin(), state.netmail.end());
    return state;
}

std::string subjectOf(const std::string& sent) {
    const std::size_t from = sent.find('|') + 1;
    return sent.substr(from, sent.find('|', from) - from);
}

// How often each subject went out, to link A and to link B.
using SentPerLink = std::array<std::map<std::string, int>, 2>;
SentPerLink sentPerLink(const EndState& end) {
    SentPerLink perLink;
    for (const std::string& sent : end.sent)
        ++perLink[sent.starts_with(std::to_string(LINK_A.node) + "|") ? 0 : 1][subjectOf(sent)];
    return perLink;
}

class ScanCrash : public ::testing::Test {
protected:
    // A node whose areas are linked to both systems, with the bases as its
    // users left them.
    void makeNode(const TempDir& dir) {
        NodeLayout layout{dir.path()};
        ConfigRecord record = makeNodeConfig(layout, OURS);
        record.netmailBoards[0] = NETMAIL_BOARD;
        record.msgBaseOptions |= msgBaseOptions_;
        record.mailOptions |= mailOptions_;
        // No line for link A's method (ARC): its packets stay in the outbound
        // as plain packets (*.QQQ), where they are read from.
        setFieldText(record.compressLines[ARCHIVE_ARC].command, "");
        ASSERT_TRUE(writeNode(layout, record));
        config = record;
        configDirectory = dir.path();
        NodeRecord linkB = makeNodeRecord(LINK_B);
        linkB.compression = NODE_COMPRESSION_NONE;
        setFieldText(linkB.pktPath, dir.makeDir("pkts"));
        ASSERT_TRUE(writeNodeFile({makeNodeRecord(LINK_A), linkB}));
        std::vector<AreaRecord> areas;
        for (int area = 0; area < 2; ++area) {
            AreaRecord hudson = makeAreaRecord(HUDSON_AREAS[area], {LINK_A, LINK_B});
            hudson.hudsonBoard = area == 0 ? BOARD_ONE : BOARD_TWO;
            areas.push_back(hudson);
        }
        dir.makeDir("jam");
        for (int area = 0; area < 2; ++area) {
            AreaRecord jam = makeAreaRecord(JAM_AREAS[area], {LINK_A, LINK_B});
            setFieldText(jam.jamBase, jamBasePath(dir.path(), area));
            areas.push_back(jam);
        }
        ASSERT_TRUE(writeAreaFile(areas));
        written_ = {};
        writeHudsonBase(layout.messageBase(), workload_.hudsonMessages, written_);
        writeJamBases(dir, workload_.jamMessages, written_);
    }

    ProgramResult scan(const TempDir& dir, int killAtChange = 0) const {
        return runZarvo2(dir.path(), {"scan"}, killAtChange, environment_);
    }
    KilledRun killedScan() {
        return {[this](TempDir& dir) { makeNode(dir); },
                [this](const TempDir& dir, int killAt) { return scan(dir, killAt); }};
    }

    // The messages marked sent after a scan killed at that change.
    int markedAfterKill(int killAt) {
        TempDir dir;
        makeNode(dir);
        scan(dir, killAt);
        const EndState state = endState(dir);
        return state.markedHudson + state.markedJam;
    }

    // Every message went out once to each link, every netmail is in the
    // netmail directory once, everything is marked sent, the bases are
    // sound and the Scan left nothing of its own behind.
    void expectEverythingSentOnce(const TempDir& dir, const std::string& where) const {
        const EndState end = endState(dir);
        EXPECT_TRUE(end.problems.empty()) << where << ": " << end.problems.front();
        for (const std::string& sent : end.sent) {
            const auto area = written_.echomail.find(subjectOf(sent));
            ASSERT_NE(area, written_.echomail.end()) << where << ": sent " << sent;
            EXPECT_NE(sent.find("|AREA:" + area->second + "\r"), std::string::npos) << where << ": " << sent;
        }
        expectWrittenSentOnce(sentPerLink(end), where);
        EXPECT_EQ(end.netmail, written_.netmail) << where;
        EXPECT_EQ(end.unsentHudson, 0) << where;
        EXPECT_EQ(end.unsentJam, 0) << where;
        EXPECT_EQ(end.markedJam, workload_.jamMessages) << where;
        EXPECT_EQ(end.markedHudson, workload_.hudsonMessages) << where;
        const std::string base = NodeLayout{dir.path()}.messageBase();
        for (const std::string& left : {dir.path() + "ZARVOSCN.TOK", dir.path() + "ZARVOSCN.MRK",
                                        base + "ECHOMAIL.JAM", base + "ECHOMAIL.BBS", base + "NETMAIL.BBS"})
            EXPECT_FALSE(platform::fileExists(left)) << where << ": " << left;
        for (const char* taken : {"ECHOMAIL.ZJ?", "ECHOMAIL.ZB?", "NETMAIL.ZB?"})
            EXPECT_TRUE(findFiles(base, taken, 0).empty()) << where << ": " << taken;
    }

    // Each link got every echomail the users wrote once, and nothing else.
    void expectWrittenSentOnce(const SentPerLink& perLink, const std::string& where) const {
        for (const auto& counts : perLink) {
            EXPECT_EQ(counts.size(), written_.echomail.size()) << where;
            for (const auto& [subject, count] : counts) EXPECT_EQ(count, 1) << where << ": " << subject;
        }
    }

    // Killed at points spread over the scan, and around two commits.
    void expectEveryKillEndsWithEverythingSentOnce();

    struct Workload {
        int hudsonMessages = 210;
        int jamMessages = 60;
        int uniformKillPoints = 20;
        int commitWindowBefore = 16;  // changes before a commit's last
    } workload_;
    std::uint16_t msgBaseOptions_ = 0;
    std::uint16_t mailOptions_ = 0;
    std::vector<std::pair<std::string, std::string>> environment_;
    Written written_;
};

// The Hudson lists are read in turn, so that the Hudson part's last batch
// holds netmail only, and its marks begin with a netmail deleted once sent.
TEST_F(ScanCrash, AKilledScanEndsWithEveryMessageSentOnce) { expectEveryKillEndsWithEverythingSentOnce(); }

// The marks store the texts as exported as well (a batch for each part);
// the commits themselves are those above.
TEST_F(ScanCrash, AKilledScanThatUpdatesTheTextsEndsWithEveryMessageSentOnce) {
    msgBaseOptions_ = MB_UPDATE_TEXT_AFTER_SCAN;
    workload_ = {.hudsonMessages = 60, .jamMessages = 30, .uniformKillPoints = 10, .commitWindowBefore = 3};
    expectEveryKillEndsWithEverythingSentOnce();
}

// A SysOp's post, into a JAM or a Hudson area, killed before each change
// of a file in turn, then a normal Scan: once the post reached its base it
// goes out once to each link, else never, and every message the users
// wrote goes out once. The post run to its end goes out too.
TEST_F(ScanCrash, APostKilledAtAnyChangeGoesOutWithTheNextScanOnceItReachedItsBase) {
    workload_ = {.hudsonMessages = 4, .jamMessages = 4};
    const std::string posted = "Posted by the SysOp";
    const struct {
        const char* area;
        std::function<int(const TempDir&)> inBase;  // copies of the post in the base after the Scan
    } posts[] = {
        {JAM_AREAS[0],
         [&](const TempDir& dir) {
             const std::vector<std::string> subjects = jamLiveSubjects(jamBasePath(dir.path(), 0));
             return static_cast<int>(std::count(subjects.begin(), subjects.end(), posted));
         }},
        {HUDSON_AREAS[0],
         [&](const TempDir& dir) {
             return checkHudsonBase(NodeLayout{dir.path()}.messageBase()).countSubject(posted);
         }},
    };
    for (const auto& post : posts) {
        int killed = 0, reached = 0;
        for (int change = 1;; ++change) {
            const std::string where = std::string(post.area) + ", post killed at change " + std::to_string(change);
            TempDir dir;
            ASSERT_NO_FATAL_FAILURE(makeNode(dir));
            dir.write("post.txt", "A post of the SysOp's\r");
            const ProgramResult run =
                runMudrey2(dir.path(), {"post", dir.file("post.txt"), post.area, "-subj", posted}, change);
            ASSERT_TRUE(run.exitCode == -1 || run.exitCode == 0) << where << "\n" << run.output;
            const ProgramResult scanned = scan(dir);
            ASSERT_EQ(scanned.exitCode, 0) << where << "\n" << scanned.output;
            const int copies = post.inBase(dir);
            EXPECT_LE(copies, 1) << where;
            EXPECT_TRUE(run.exitCode == -1 || copies == 1) << where;
            SentPerLink perLink = sentPerLink(endState(dir));
            for (auto& counts : perLink) {
                EXPECT_EQ(counts[posted], copies) << where;
                counts.erase(posted);
            }
            expectWrittenSentOnce(perLink, where);
            if (HasFailure() || run.exitCode == 0) break;
            ++killed;
            reached += copies;
        }
        EXPECT_GE(killed, 4) << post.area;
        EXPECT_GE(reached, 1) << post.area;
        if (HasFailure()) break;
    }
}

void ScanCrash::expectEveryKillEndsWithEverythingSentOnce() {
    {
        TempDir dir;
        makeNode(dir);
        ProgramResult clean = scan(dir);
        ASSERT_EQ(clean.exitCode, 0) << clean.output;
        expectEverythingSentOnce(dir, "uninterrupted");
        ASSERT_FALSE(HasFailure());
    }

    // The changes of files a whole scan makes, and the last change before
    // the marks of two batches: their commit points.
    const int total = changesOfWholeRun(killedScan(), 1 << 14);
    std::mt19937 random(20261216);
    std::vector<int> killPoints = spreadKillPoints(total, workload_.uniformKillPoints, random);
    const int lastHudsonBatch = (workload_.hudsonMessages - 1) / BATCH * BATCH;
    int jamCommit = 0;
    for (int marked : {0, workload_.jamMessages + lastHudsonBatch}) {
        const int commit = lastChangeWhere([&](int killAt) { return markedAfterKill(killAt) <= marked; }, 1, total);
        for (int killAt = commit - workload_.commitWindowBefore; killAt <= commit + COMMIT_WINDOW_AFTER; ++killAt)
            killPoints.push_back(killAt);
        if (marked == 0) jamCommit = commit;
    }
    // And the deletion of the JAM list taken over, once every message it
    // names went out and was marked sent.
    killPoints.push_back(lastChangeWhere(
        [&](int killAt) {
            TempDir dir;
            makeNode(dir);
            scan(dir, killAt);
            return !findFiles(NodeLayout{dir.path()}.messageBase(), "ECHOMAIL.ZJ?", 0).empty();
        },
        jamCommit, total));

    expectEveryKillRecovers(killedScan(), killPoints, total, {DOUBLE_KILL_EVERY, 40}, random,
                            [&](const TempDir& dir, std::size_t, const std::string& where) {
                                expectEverythingSentOnce(dir, where);
                            });
}

}  // namespace

// Messages that went out but could not be marked sent (here: MSGINFO.BBS
// cannot be opened to lock the Hudson base) are marked by the next Scan,
// which sends none of them again, whatever batches followed theirs: also
// when the scan is killed at the commit of a later batch, after the marks
// file took the marks that failed before.
TEST_F(ScanCrash, MessagesSentButNotMarkedAreMarkedByTheNextScan) {
    const auto withMarksThatFail = [this](TempDir& dir) {
        makeNode(dir);
        std::filesystem::remove(dir.file("msgbase/MSGINFO.BBS"));
        dir.makeDir("msgbase/MSGINFO.BBS");
    };
    // The marks file after a scan killed at that change: the marks it holds.
    const auto marksNoted = [&](int killAt) {
        TempDir dir;
        withMarksThatFail(dir);
        scan(dir, killAt);
        const std::string marks = dir.read("ZARVOSCN.MRK");
        return static_cast<int>(std::count(marks.begin(), marks.end(), '\n')) - 1;
    };
    // The change that gives the marks file the second Hudson batch's marks
    // besides the first one's.
    const int noted = lastChangeWhere([&](int killAt) { return marksNoted(killAt) < 2 * BATCH; }, 1, 1 << 14);
    for (int killAt : {0, noted + 1, noted + 2, noted + 3}) {
        const std::string where = "killed at change " + std::to_string(killAt);
        TempDir dir;
        withMarksThatFail(dir);
        const std::string info = dir.read("msgbase/MSGINFO.BBS");
        scan(dir, killAt);
        std::filesystem::remove(dir.file("msgbase/MSGINFO.BBS"));
        dir.write("msgbase/MSGINFO.BBS", info);
        ProgramResult result = scan(dir);
        ASSERT_EQ(result.exitCode, 0) << where << result.output;
        expectEverythingSentOnce(dir, where);
        if (HasFailure()) break;
    }
}

namespace {

// On a file system that gives a file made again at once the inode and the
// times of the one deleted before it, each batch file repeats the tag of the
// batch committed just before it. A batch cut short under that tag, killed
// once it has begun or stopped by a netmail that cannot be written, leaves
// the committed batch as it was: its mail stays out, once, with its
// duplicate keys, and its messages end up marked sent. (A kill between the
// making of the batch file and the stores' forgetting the tag is not
// covered: there the stores still take the new batch for the committed one.)
class RepeatedBatchTag : public ScanCrash {
protected:
    void SetUp() override {
        environment_ = {{"ZARVO_TEST_REPEAT_FILE_MARKS", "1"}};
        mailOptions_ = MAIL_DUPE_DETECTION;
    }

    // A node whose Hudson marks fail while marksFail: MSGINFO.BBS cannot
    // be opened to lock the base.
    void makeNode(TempDir& dir) {
        ScanCrash::makeNode(dir);
        if (!marksFail_) return;
        std::filesystem::rename(dir.file("msgbase/MSGINFO.BBS"), dir.file("msgbase/MSGINFO.KEPT"));
        dir.makeDir("msgbase/MSGINFO.BBS");
    }
    ProgramResult scanOnNewNode(TempDir& dir, int killAt) {
        makeNode(dir);
        return scan(dir, killAt);
    }

    // The keys of the duplicate database.
    static int dupeKeys(const TempDir& dir) {
        const std::string table = readFile(dir.file(DUPE_FILE_NAME)).substr(sizeof(DupeFile));
        int keys = 0;
        for (std::size_t at = 0; at + 4 <= table.size(); at += 4)
            keys += table.compare(at, 4, std::string(4, '\0')) != 0;
        return keys;
    }

    // Two points inside the second Hudson batch, which begins between
    // changes `from` (no batch runs when killed there) and `to` (a change of
    // its commit): once it has begun and forgotten the tag of the batch
    // committed before it, before its commit.
    std::vector<int> pointsInTheSecondBatch(int from, int to) {
        const int begun = 1 + lastChangeWhere(
                                  [&](int killAt) {
                                      TempDir dir;
                                      scanOnNewNode(dir, killAt);
                                      return !platform::fileExists(dir.file(SCAN_BATCH_NAME));
                                  },
                                  from, to);
        return {begun + (to - begun) / 3, begun + 2 * (to - begun) / 3};
    }

    // The second Hudson batch cut short at each kill point, and stopped by
    // its first netmail; then the Hudson base can be locked and the netmail
    // written, and a Scan runs to the end.
    void expectEveryCutEndsWithEverythingSentOnce(const std::vector<int>& killPoints) {
        int keys = 0;
        {
            TempDir dir;
            ScanCrash::makeNode(dir);
            ASSERT_EQ(scan(dir).exitCode, 0);
            keys = dupeKeys(dir);
        }
        std::vector<int> cuts = killPoints;
        cuts.push_back(0);
        for (const int killAt : cuts) {
            const std::string where = killAt == 0 ? "stopped" : "killed at change " + std::to_string(killAt);
            TempDir dir;
            makeNode(dir);
            // The last name of a netmail being written taken by a directory:
            // none can be written, and the first one stops the scan.
            const std::string lastName = dir.file("netmail/4294967295.ZVL");
            if (killAt == 0) std::filesystem::create_directory(lastName);
            const ProgramResult cut = scan(dir, killAt);
            ASSERT_NE(cut.exitCode, 0) << where << cut.output;
            if (marksFail_) {
                std::filesystem::remove(dir.file("msgbase/MSGINFO.BBS"));
                std::filesystem::rename(dir.file("msgbase/MSGINFO.KEPT"), dir.file("msgbase/MSGINFO.BBS"));
            }
            std::filesystem::remove(lastName);
            const ProgramResult result = scan(dir);
            ASSERT_EQ(result.exitCode, 0) << where << result.output;
            expectEverythingSentOnce(dir, where);
            EXPECT_EQ(dupeKeys(dir), keys) << where;
            if (HasFailure()) break;
        }
    }

    bool marksFail_ = false;
};

// The marks that failed at the commit of the first Hudson batch wait in the
// marks file while the second one runs.
TEST_F(RepeatedBatchTag, TheMarksThatFailedAtTheLastCommitAreMadeAfterALaterBatchIsCutShort) {
    marksFail_ = true;
    // The marks the marks file holds after a scan killed at that change.
    const auto marksNoted = [&](int killAt) {
        TempDir dir;
        scanOnNewNode(dir, killAt);
        const std::string marks = dir.read(SCAN_MARKS_NAME);
        return static_cast<int>(std::count(marks.begin(), marks.end(), '\n')) - 1;
    };
    // The changes that write the marks file at the commit of the first and
    // of the second Hudson batch.
    const int first = lastChangeWhere([&](int killAt) { return marksNoted(killAt) < BATCH; }, 1, 1 << 14);
    const int second = lastChangeWhere([&](int killAt) { return marksNoted(killAt) < 2 * BATCH; }, first, 1 << 14);
    // Killed at the change after the first, the first batch is committed.
    expectEveryCutEndsWithEverythingSentOnce(pointsInTheSecondBatch(first + 2, second));
}

// Every mark made at the first Hudson batch's commit: only the outbound and
// the duplicate journals name that batch while the second one runs.
TEST_F(RepeatedBatchTag, TheMailAndTheDuplicateKeysOfTheLastCommitStayWhenALaterBatchIsCutShort) {
    const auto marked = [&](int killAt) {
        TempDir dir;
        scanOnNewNode(dir, killAt);
        const EndState state = endState(dir);
        return state.markedHudson + state.markedJam;
    };
    // The change that makes the first Hudson batch's last mark, and the last
    // one before the second batch's first mark.
    const int first = lastChangeWhere([&](int killAt) { return marked(killAt) < workload_.jamMessages + BATCH; }, 1,
                                      1 << 14);
    const int second =
        lastChangeWhere([&](int killAt) { return marked(killAt) <= workload_.jamMessages + BATCH; }, first, 1 << 14);
    expectEveryCutEndsWithEverythingSentOnce(pointsInTheSecondBatch(first, second));
}

}  // namespace
