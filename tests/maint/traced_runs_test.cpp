// Every program and command that gives up mail, run under strace on a node
// of both bases, two links (one taking ZIP bundles, one a packet directory)
// and netmail: wherever a run deletes, renames away or over, or marks as
// sent a file that holds mail, everything it wrote before, and every
// directory it changed, is on disk; a commit record of the Hudson base takes
// the place of the one before only once the mail given up before it is gone
// on disk; a file renamed from one directory into another is on disk where
// it went before the directory it left is synced; and when it ends, nothing
// it wrote is left unsynced. A power cut keeps only what was synced, and the
// mailer sends what it finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "maint/maint_node.h"
#include "shared/config_tables.h"
#include "shared/msg_files.h"
#include "shared/text_field.h"
#include "support/kill_points.h"
#include "support/syscall_trace.h"
#include "tools/lib/packet_builder.h"

namespace {

const NodeAddress ZIP_LINK{2, 280, 5, 0};
const NodeAddress PKT_LINK{2, 280, 6, 0};
const NodeAddress FEED{2, 280, 7, 0};  // where the echomail comes from
constexpr int NETMAIL_BOARD = 7;
constexpr int BAD_BOARD = 3;
constexpr int MESSAGES = 3;

std::string lines(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) joined += text + "\n";
    return joined;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string nameOf(const std::string& path) { return lower(path.substr(path.rfind('/') + 1)); }
std::string extensionOf(const std::string& path) {
    const std::string name = nameOf(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// A bundle's extension: a day of the week and a digit or letter.
bool isBundle(const std::string& extension) {
    static const std::vector<std::string> DAYS = {"mo", "tu", "we", "th", "fr", "sa", "su"};
    return extension.size() == 3 && std::find(DAYS.begin(), DAYS.end(), extension.substr(0, 2)) != DAYS.end() &&
           std::isalnum(static_cast<unsigned char>(extension[2]));
}

// Whether a file holds mail: a packet, a bundle, a flow file, a netmail,
// the files of a Hudson or a JAM base, the new areas a toss found.
bool holdsMail(const std::string& path) {
    const std::string name = nameOf(path), extension = extensionOf(path);
    static const std::vector<std::string> HUDSON = {"msghdr.bbs", "msgtxt.bbs", "msgidx.bbs", "msgtoidx.bbs",
                                                    "msginfo.bbs"};
    static const std::vector<std::string> MAIL = {"pkt", "msg", "jdt", "jdx", "jhr", "bde"};
    return std::find(HUDSON.begin(), HUDSON.end(), name) != HUDSON.end() ||
           std::find(MAIL.begin(), MAIL.end(), extension) != MAIL.end() || isBundle(extension) ||
           (extension.size() == 3 && extension.substr(1) == "lo");
}

// The record of a swap of a base's files: while it is there, the next run
// completes the swap; its removal ends it.
bool isSwapRecord(const std::string& path) { return nameOf(path) == "zvswap.bbs" || extensionOf(path) == "$sw"; }

// What a run gives up mail by: deleting it, ending the swap of a base,
// replacing it by a file of the same name (the list of new areas aside,
// which is written anew with what it held), and, where the run marks what
// it sent, writing to its headers.
MailGoes mailGoes(const std::function<bool(const std::string&)>& marks) {
    return [marks](const TracedCall& call) -> std::optional<MailGiven> {
        // An archiver replaces a bundle as it sees fit: what the run must
        // do is sync the bundle before the packets in it go.
        if (call.byStartedProgram) return std::nullopt;
        if (auto removed = removalOf(call, [](const std::string& path) { return holdsMail(path) || isSwapRecord(path); }))
            return removed;
        if (auto replaced = replacementOf(call, [](const std::string& path) {
                return holdsMail(path) && extensionOf(path) != "bde";
            }))
            return replaced;
        if (marks) return writeTo(call, marks);
        return std::nullopt;
    };
}

bool isMessageHeader(const std::string& path) {
    return nameOf(path) == "msghdr.bbs" || extensionOf(path) == "jhr";
}
bool isNetmail(const std::string& path) { return extensionOf(path) == "msg"; }

// The journals and commit records of a run: each is synced where it is
// written, and cleared or removed, unsynced, once its unit is committed.
bool isJournal(const std::string& path) {
    const std::string name = nameOf(path), extension = extensionOf(path);
    return name.ends_with(".tmp~") || name.starts_with("zvcommit.") || name.starts_with("zarvotos.") ||
           name.starts_with("zarvoscn.") || (name.starts_with("zarvo") && (extension == "len" || extension == "duj"));
}

// The record of a Hudson base's last commit, which names the unit of work
// whose commit is complete only once its input is gone.
bool isCommitRecord(const std::string& path) { return nameOf(path).starts_with("zvcommit."); }

// The run lock holds nothing; the log is synced when the run ends, and so
// are the journals.
bool watchedWhileRunning(const std::string& path) {
    return nameOf(path) != "zarvo.loc" && extensionOf(path) != "log" && !isJournal(path);
}
bool watchedAtTheEnd(const std::string& path) { return nameOf(path) != "zarvo.loc"; }

// One program's command, after the runs that make its input.
struct TracedCommand {
    const char* name;
    // ZARVO2 or MUDREY2 and its arguments; "post.txt" names the SysOp's text.
    std::vector<std::string> command;
    // The runs before it, untraced, each a command line as above.
    std::vector<std::vector<std::string>> before;
    // Whether the command gives up mail (else it only writes some).
    bool givesUpMail;
    // Files whose writes mark mail as sent; none when empty.
    std::function<bool(const std::string&)> marks = {};
};

void PrintTo(const TracedCommand& row, std::ostream* out) { *out << row.name; }

const std::vector<std::string> TOSS = {"ZARVO2", "toss"};
const std::vector<std::string> POST_HUDSON = {"MUDREY2", "post", "post.txt", "HUDSON.AREA", "-subj", "Hudson post"};
const std::vector<std::string> POST_JAM = {"MUDREY2", "post", "post.txt", "JAM.AREA", "-subj", "JAM post"};

const TracedCommand ROWS[] = {
    {"Toss", TOSS, {}, true},
    {"TossBadBoard", {"ZARVO2", "toss", "/B"}, {TOSS, {"MUDREY2", "addnew"}}, true, isMessageHeader},
    {"Pack", {"ZARVO2", "pack"}, {}, true, isNetmail},
    {"ScanHudsonAndJam", {"ZARVO2", "scan"}, {POST_HUDSON, POST_JAM}, true, isMessageHeader},
    {"Import", {"ZARVO2", "import"}, {}, true},
    {"Mgr", {"ZARVO2", "mgr"}, {{"ZARVO2", "toss", "/A"}}, true},
    {"PostJam", POST_JAM, {}, false},
    {"PostHudson", POST_HUDSON, {}, false},
    {"PostNetmail", {"MUDREY2", "post", "post.txt", "#netdir", "-dest", "2:280/5", "-subj", "Netmail post"}, {}, false},
    {"MaintSwap", {"MUDREY2", "maint", "/D", "/N", "/P", "/B"}, {TOSS, {"MUDREY2", "delete", "2"}}, true},
    {"MaintJam", {"MUDREY2", "maint", "/J", "/P"}, {TOSS}, true},
    {"Sort", {"MUDREY2", "sort", "/A"}, {TOSS}, true},
    {"Delete", {"MUDREY2", "delete", "1"}, {TOSS}, true},
    {"Undelete", {"MUDREY2", "undelete", "2"}, {TOSS, {"MUDREY2", "delete", "2"}}, true},
    {"Move", {"MUDREY2", "move", "1", "9"}, {TOSS}, true},
    {"MsgM", {"MUDREY2", "msgm", "-net", "/N"}, {}, false},
    {"Notify", {"MUDREY2", "notify", "2:280/5", "/N"}, {}, false},
    {"Export", {"MUDREY2", "export", "HUDSON.AREA", "export.txt"}, {TOSS}, false},
    {"AddNew", {"MUDREY2", "addnew"}, {TOSS}, true},
};

class TracedRuns : public ::testing::TestWithParam<TracedCommand> {
protected:
    void SetUp() override {
        node_.config().msgBaseOptions |= MB_SHARING;
        node_.config().netmailBoards[0] = NETMAIL_BOARD;
        node_.config().badBoard = BAD_BOARD;
        setFieldText(node_.config().compressLines[ARCHIVE_ZIP].command, "zip -j -q %a %f");
        node_.dir().makeDir("jam");
        node_.dir().makeDir("pkts");
        ASSERT_TRUE(node_.write(areas()));
        ASSERT_TRUE(writeNodeFile(links()));
        dropInboundMail();
        dropNetmail();
        node_.dir().write("post.txt", "Posted by the SysOp.\r");
    }

    std::vector<AreaRecord> areas() const {
        // The packet link first: a packet goes into its directory before
        // the other link's bundle is made.
        AreaRecord hudson = makeAreaRecord("HUDSON.AREA", {FEED, PKT_LINK, ZIP_LINK});
        hudson.hudsonBoard = 1;
        AreaRecord other = makeAreaRecord("OTHER.AREA", {FEED});
        other.hudsonBoard = 2;
        AreaRecord jam = makeAreaRecord("JAM.AREA", {FEED, ZIP_LINK, PKT_LINK});
        setFieldText(jam.jamBase, node_.dir().path() + "jam/jamarea");
        return {hudson, other, jam, makeAreaRecord("PASS.AREA", {FEED, ZIP_LINK, PKT_LINK})};
    }

    std::vector<NodeRecord> links() const {
        NodeRecord zip = makeNodeRecord(ZIP_LINK);
        zip.compression = ARCHIVE_ZIP;
        zip.flags |= NODE_PACK_NETMAIL;
        setFieldText(zip.areaMgrPassword, "SECRET");
        NodeRecord pkt = makeNodeRecord(PKT_LINK);
        pkt.compression = NODE_COMPRESSION_NONE;
        pkt.flags |= NODE_PACK_NETMAIL;
        setFieldText(pkt.pktPath, node_.dir().path() + "pkts/");
        return {zip, pkt, makeNodeRecord(FEED)};
    }

    // Echomail for every area, and one of an area the node does not know,
    // from the feed; netmail for the SysOp and a request for AreaMgr from
    // the ZIP link.
    void dropInboundMail() const {
        PacketBuilder echomail(PacketKind::Type2Plus, FEED, MaintNode::MAIN_ADDRESS);
        for (const char* area : {"HUDSON.AREA", "OTHER.AREA", "JAM.AREA", "PASS.AREA", "NEW.AREA"})
            for (int i = 1; i <= MESSAGES; ++i) echomail.message(echo(area, i));
        node_.dir().write("inbound/00000001.PKT", echomail.bytes());
        PacketMessage netmail;
        netmail.to = "SysOp";
        netmail.subject = "Netmail for the SysOp";
        netmail.text = "\x01INTL 2:280/1 2:280/5\rHello\r";
        PacketMessage request;
        request.to = "AreaFix";
        request.subject = "SECRET";
        request.text = "\x01INTL 2:280/1 2:280/5\r\x01MSGID: 2:280/5 12345678\r%LIST\r-PASS.AREA\r";
        node_.dir().write("inbound/00000002.PKT", PacketBuilder(PacketKind::Type2Plus, ZIP_LINK, MaintNode::MAIN_ADDRESS)
                                                      .message(netmail)
                                                      .message(request)
                                                      .bytes());
    }

    static PacketMessage echo(const std::string& area, int i) {
        PacketMessage message;
        message.subject = area + " " + std::to_string(i);
        message.originNode = FEED.node;
        message.text = "AREA:" + area + "\r\x01MSGID: 2:280/7 " + lower(area).substr(0, 3) + std::to_string(i) +
                       "\rText " + std::to_string(i) + "\r--- test\r * Origin: test (2:280/7)\rSEEN-BY: 280/7\r" +
                       "\x01PATH: 280/7\r";
        return message;
    }

    // Netmail waiting in the netmail directory: ours to each link, for
    // Pack, and one from the ZIP link to us, for Import.
    void dropNetmail() const {
        const auto write = [this](int number, const NodeAddress& from, const NodeAddress& to, std::uint16_t attribute) {
            StoredMessageHeader header{};
            setFieldText(header.fromName, from == MaintNode::MAIN_ADDRESS ? "Demo SysOp" : "Link SysOp");
            // Netmail to the SysOp stays in the netmail directory; to a user
            // of ours it is imported.
            setFieldText(header.toName, to == MaintNode::MAIN_ADDRESS ? "Joe User" : "Link SysOp");
            setFieldText(header.subject, "Netmail " + std::to_string(number));
            setFieldText(header.dateText, "07 Jun 93  14:05:09");
            header.originNet = from.net;
            header.originNode = from.node;
            header.destinationNet = to.net;
            header.destinationNode = to.node;
            header.attribute = attribute;
            std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
            bytes += "\x01INTL " + formatNodeAddress(to) + " " + formatNodeAddress(from) + "\rNetmail " +
                     std::to_string(number) + "\r";
            bytes.push_back('\0');
            node_.dir().write("netmail/" + std::to_string(number) + ".MSG", bytes);
        };
        write(2, MaintNode::MAIN_ADDRESS, ZIP_LINK, MSG_LOCAL);
        write(4, MaintNode::MAIN_ADDRESS, PKT_LINK, MSG_LOCAL | MSG_KILL_SENT);
        write(6, ZIP_LINK, MaintNode::MAIN_ADDRESS, 0);
    }

    // The words of a command line as the programs take them.
    std::vector<std::string> commandLine(std::vector<std::string> words) const {
        words[0] = words[0] == "ZARVO2" ? ZARVO2_PATH : MUDREY2_PATH;
        std::replace(words.begin(), words.end(), std::string("post.txt"), node_.dir().file("post.txt"));
        return words;
    }
    ProgramResult run(const std::vector<std::string>& command) const {
        return runCaptured(commandLine(command), {{"ZARVO", node_.dir().path()}}, node_.dir().path());
    }
    TracedRun traced(const std::vector<std::string>& command) const {
        return runTraced(commandLine(command), {{"ZARVO", node_.dir().path()}}, node_.dir().path());
    }

    MaintNode node_;
};

TEST_P(TracedRuns, MailGoesOnlyOnceWhatWasWrittenIsOnDiskAndTheRunEndsWithAllItWroteSynced) {
    if (!canTraceSystemCalls()) GTEST_SKIP() << "strace is not installed";
    for (const std::vector<std::string>& before : GetParam().before) {
        const ProgramResult result = run(before);
        ASSERT_EQ(result.exitCode, 0) << before[1] << "\n" << result.output << node_.log();
    }
    const TracedRun tracedRun = traced(GetParam().command);
    ASSERT_EQ(tracedRun.result.exitCode, 0) << tracedRun.result.output << node_.log();
    std::size_t given = 0;
    const MailGoes counted = [&, goes = mailGoes(GetParam().marks)](const TracedCall& call) {
        std::optional<MailGiven> mail = goes(call);
        given += mail.has_value();
        return mail;
    };
    const std::vector<std::string> early =
        unsyncedWhereMailGoes(tracedRun.calls, node_.dir().path(), counted, watchedWhileRunning);
    EXPECT_EQ(given != 0, GetParam().givesUpMail) << given << " times mail went" << node_.log();
    EXPECT_TRUE(early.empty()) << lines(early);
    const std::vector<std::string> undone =
        removalsUnsyncedAtRecords(tracedRun.calls, node_.dir().path(), isCommitRecord, holdsMail);
    EXPECT_TRUE(undone.empty()) << lines(undone);
    const std::vector<std::string> left = unsyncedAtTheEnd(tracedRun.calls, node_.dir().path(), watchedAtTheEnd);
    EXPECT_TRUE(left.empty()) << lines(left);
    const std::vector<std::string> misordered =
        departuresSyncedBeforeArrivals(tracedRun.calls, node_.dir().path(), watchedWhileRunning);
    EXPECT_TRUE(misordered.empty()) << lines(misordered);
}

// A JAM post puts its line in ECHOMAIL.JAM on disk, and the directory entry
// of a new list, before the index record that brings its message into the
// base: after a power cut the list names every message the base holds.
using TracedJamPost = TracedRuns;
TEST_F(TracedJamPost, TheListLineIsOnDiskBeforeTheMessageIsInTheBase) {
    if (!canTraceSystemCalls()) GTEST_SKIP() << "strace is not installed";
    const TracedRun tracedRun = traced(POST_JAM);
    ASSERT_EQ(tracedRun.result.exitCode, 0) << tracedRun.result.output << node_.log();
    const auto isList = [](const std::string& path) { return nameOf(path) == "echomail.jam"; };
    const auto isIndex = [](const std::string& path) { return extensionOf(path) == "jdx"; };
    std::optional<std::size_t> listed, indexed;
    for (std::size_t at = 0; at < tracedRun.calls.size(); ++at) {
        if (!listed && writeTo(tracedRun.calls[at], isList)) listed = at;
        if (!indexed && writeTo(tracedRun.calls[at], isIndex)) indexed = at;
    }
    ASSERT_TRUE(listed && indexed);
    EXPECT_LT(*listed, *indexed);
    const std::string listDirectory = node_.base().substr(0, node_.base().size() - 1);
    const std::vector<std::string> early = unsyncedWhereMailGoes(
        tracedRun.calls, node_.dir().path(), [&](const TracedCall& call) { return writeTo(call, isIndex); },
        [&](const std::string& path) { return isList(path) || path == listDirectory; });
    EXPECT_TRUE(early.empty()) << lines(early);
}

INSTANTIATE_TEST_SUITE_P(ProgramsAndCommands, TracedRuns, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<TracedCommand>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
