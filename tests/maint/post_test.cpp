// MUDREY2 Post run as a SysOp's script runs it: its options, switches and
// refusals into the netmail directory, the Hudson base with its scan lists,
// and what a failed write leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "maint/hudson_base.h"
#include "maint/maint_node.h"
#include "msgbase/hudson_files.h"
#include "platform/file.h"
#include "platform/locks.h"
#include "platform/names.h"
#include "shared/msg_files.h"
#include "shared/text_field.h"
#include "support/hudson_checker.h"
#include "support/jam_checker.h"

namespace {

constexpr int ECHO_BOARD = 1;
// Set as the netmail board of AKA 0 only, so #netm posts into board 9 while #NET1 still has no
// board of its own.
constexpr int NETMAIL_BOARD = 9;
// The order matters to a caller: baseFiles() returns the contents in this order, and the
// failed-write test puts them back by the same index. The scan list ECHOMAIL.BBS is not among
// them, so tests that care about it compare or restore it separately.
const char* const BASE_FILES[] = {"MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS", "MSGINFO.BBS"};

// One file of the netmail directory as read back. A file shorter than the header keeps the zeroed
// header and an empty text.
struct StoredMsg {
    StoredMessageHeader header{};
    std::string text;  // up to its NUL
};

// A node with one Hudson echo area and two AKAs in use, on which each test runs the program as a
// separate process. Changes to node_.config() are followed by node_.write(), as the run reads its
// setup from the node's files.
class Post : public ::testing::Test {
protected:
    void SetUp() override {
        // The point number 9 makes messages from AKA 1 recognizable: they carry a FMPT 9 line and
        // a MSGID of 2:280/1.9, where those of AKA 0 show plain 2:280/1.
        node_.config().akas[1].address = NodeAddress{2, 280, 1, 9};
        node_.config().netmailBoards[0] = NETMAIL_BOARD;
        ASSERT_TRUE(node_.write({hudsonArea("ECHO.ONE", ECHO_BOARD)}));
        node_.dir().write("text.txt", "Line one\rLine two\r");
        // One line of 600 characters without a line end. It is longer than two text blocks of 255
        // characters (510), so with its kludges it needs a third block in the Hudson base.
        node_.dir().write("long.txt", std::string(600, 'x'));
        netmail_ = node_.layout().netmail();
    }

    // A relative text file argument ending in ".txt" names a file of the node's directory.
    ProgramResult post(std::vector<std::string> arguments,
                       std::vector<std::pair<std::string, std::string>> environment = {}) const {
        // The first argument must be present, and it is rewritten before "post" is put in front of
        // it. "text.txt" becomes a full path, while "-" and absolute paths such as "/no/such/text"
        // go through unchanged.
        if (arguments[0].ends_with(".txt") && !arguments[0].starts_with('/')) arguments[0] = node_.dir().file(arguments[0]);
        arguments.insert(arguments.begin(), "post");
        return node_.run(arguments, std::move(environment));
    }

    // The map is sorted by file name as text, so 10.MSG would come before 2.MSG. Tests that read
    // several messages in posting order depend on their numbers having the same count of digits.
    std::map<std::string, StoredMsg> netmailFiles() const {
        std::map<std::string, StoredMsg> files;
        for (const platform::DirEntry& entry : platform::findFiles(netmail_, "*", 0)) {
            if (entry.name == "LASTREAD") continue;
            std::string bytes = readBytes(netmail_ + entry.name);
            // The entry is made before the size check, so a file cut off inside its header still
            // counts. Without that, the failed-write test would take a leftover fragment for an
            // empty directory.
            StoredMsg& stored = files[entry.name];
            if (bytes.size() < sizeof stored.header) continue;
            std::memcpy(&stored.header, bytes.data(), sizeof stored.header);
            stored.text = bytes.substr(sizeof stored.header);
            // With no NUL in the text, find() gives npos and the whole rest of the file is kept.
            stored.text = stored.text.substr(0, stored.text.find('\0'));
        }
        return files;
    }

    // A snapshot of the base as raw bytes, for tests that require a refused or failed post to
    // change nothing at all, not merely to leave a readable base.
    std::vector<std::string> baseFiles() const {
        std::vector<std::string> files;
        for (const char* name : BASE_FILES) files.push_back(readBytes(node_.base() + name));
        return files;
    }

    MaintNode node_;
    std::string netmail_;
};

// One line of the table: a command line and what the netmail directory gets.
struct NetmailCase {
    const char* name;
    // The first one is the text file, or "-" for a message without text; the check of the
    // message's end depends on that position.
    std::vector<std::string> arguments;
    int exitCode;
    const char* logLine;         // a line the log must hold, or nullptr
    // Read only for a case with exit code 0, as are textStart, subject and flagsLine. A refused
    // case is checked for its exit code, its log line and an empty directory.
    std::uint16_t attribute;     // of the stored message, when one is written
    std::string textStart;       // the start of its text
    // Left at nullptr, the subject is not compared.
    const char* subject = nullptr;
    std::string flagsLine = "";  // after the program's kludges, before the text
};

TEST_F(Post, OptionsSwitchesAndRefusalsOfNetmail) {
    const std::string pid = "\x01PID: Mudrey/2 1.60\r";
    const std::string text = "Line one\rLine two\r";
    const std::string file = node_.dir().file("text.txt");
    // What a plain netmail gets without any switch: even the cases without /K expect the kill-sent
    // bit, and the /K of "crash over hold" adds nothing to it.
    const std::uint16_t local = MSG_LOCAL | MSG_KILL_SENT;
    // Where switches compete, one wins: /H with /C stores crash alone, and /E with /T writes KFS
    // without TFS. A post without -subj takes the path of the text file as its subject. The
    // literals are split after \x01 before FMPT and FLAGS because F is a hex digit and would
    // otherwise be read as part of the escape.
    const NetmailCase cases[] = {
        {"kludges only", {"-", "#netdir", "-dest", "2:280/2", "-subj", "Hello"}, 0,
         "Sending netmail message to node 2:280/2", local, "\x01INTL 2:280/2 2:280/1\r\x01MSGID: 2:280/1 ", "Hello"},
        {"point to point", {file, "#NETDIR", "-aka", "1", "-dest", "2:280/1.5"}, 0, nullptr, local,
         "\x01INTL 2:280/1 2:280/1\r\x01" "FMPT 9\r\x01TOPT 5\r\x01MSGID: 2:280/1.9 ", file.c_str()},
        {"aka above 31 ignored", {"-", "#netdir", "-aka", "40", "-dest", "2:280/2", "-subj", "A"}, 0, nullptr, local,
         "\x01INTL 2:280/2 2:280/1\r\x01MSGID: 2:280/1 "},
        {"crash over hold", {"-", "#netdir", "-dest", "2:280/2", "-subj", "A", "/H", "/C", "/P", "/K"}, 0, nullptr,
         local | MSG_CRASH | MSG_PRIVATE, "\x01INTL "},
        {"hold", {"-", "#netdir", "-dest", "2:280/2", "-subj", "A", "/H"}, 0, nullptr, local | MSG_HOLD, "\x01INTL "},
        {"kfs over tfs", {"-", "#netdir", "-dest", "2:280/2", "-subj", "A", "/D", "/E", "/T"}, 0, nullptr, local,
         "\x01INTL ", nullptr, "\x01" "FLAGS DIR KFS\r"},
        {"tfs", {"-", "#netdir", "-dest", "2:280/2", "-subj", "A", "/T"}, 0, nullptr, local, "\x01INTL ", nullptr,
         "\x01" "FLAGS TFS\r"},
        {"file request", {"-", "#netdir", "-dest", "2:280/2", "-subj", "FILES", "/R"}, 0, nullptr,
         local | MSG_FILE_REQUEST, "\x01INTL ", "FILES"},
        {"unknown option", {"-", "#netdir", "-dest", "2:280/2", "-subj", "A", "-colour", "red"}, 0,
         "Illegal command line option: -colour", local, "\x01INTL "},
        {"no zone", {"-", "#netdir", "-dest", "280/2", "-subj", "A"}, 4, "Bad node number", 0, ""},
        {"number above 65535", {"-", "#netdir", "-dest", "2:70000/2", "-subj", "A"}, 4, "Bad node number", 0, ""},
        {"no destination", {"-", "#netdir", "-subj", "A"}, 4, "Destination node not defined", 0, ""},
        {"attach without subject", {"-", "#netdir", "-dest", "2:280/2", "/F"}, 1,
         "-Subj <file name> is required for file attaches and file requests", 0, ""},
        {"attach of no file", {"-", "#netdir", "-dest", "2:280/2", "-subj", "/no/such/File.ZIP", "/F"}, 1,
         "Can't locate file to be attached", 0, ""},
        {"text file missing", {"/no/such/text", "#netdir", "-dest", "2:280/2"}, 1, "Can't locate text file", 0, ""},
        {"bad tag", {"-", "NO.SUCH", "-subj", "A"}, 4, "Bad or missing area tag: NO.SUCH is not in the area list", 0,
         ""},
    };
    for (const NetmailCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must start from an empty directory, since the checks below expect exactly one
        // file or none. netmailFiles() returns a finished copy, so removing files while walking
        // over it does not disturb the loop.
        for (const auto& [name, stored] : netmailFiles()) platform::removeFile(netmail_ + name);
        const ProgramResult result = post(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        if (c.logLine) {
            // The added line end makes the expected words the end of their log line, so a longer
            // message that merely begins with them does not match.
            EXPECT_TRUE(includes(node_.log(), std::string(c.logLine) + "\n")) << node_.log();
        }
        const auto files = netmailFiles();
        if (c.exitCode != 0) {
            EXPECT_TRUE(files.empty());
            continue;
        }
        ASSERT_EQ(files.size(), 1u);
        const StoredMsg& stored = files.begin()->second;
        EXPECT_EQ(stored.header.attribute, c.attribute);
        EXPECT_TRUE(stored.text.starts_with(c.textStart)) << stored.text;
        // With "-" the message ends at its kludges, so nothing may follow the PID line or, where
        // there is one, the FLAGS line.
        const bool empty = c.arguments[0] == "-";
        // Comparing the end as one string fixes the order as well: PID, then FLAGS, then the text,
        // with nothing between or after them.
        EXPECT_TRUE(stored.text.ends_with(pid + c.flagsLine + (empty ? "" : text))) << stored.text;
        if (c.subject) {
            EXPECT_EQ(fieldText(stored.header.subject), c.subject);
        }
        // No case passes -to, so each message must have the default addressee.
        EXPECT_EQ(fieldText(stored.header.toName), "All");
    }
}

// A text file written on Linux ends its lines with LF, one from elsewhere
// with CR LF: the message ends every line with CR, as readers and Scan
// expect.
TEST_F(Post, LineEndsOfTheTextFileBecomeCarriageReturns) {
    struct Case {
        const char* name;
        std::string fileText;
        std::string messageText;
    };
    // A CR LF pair counts as one line end, but LF CR does not. In "B\n\r\n" the LF ends the line
    // of B and the CR LF ends an empty one, which gives "B\r\r". A last line without a line end,
    // such as "Three", does not gain one.
    const Case cases[] = {
        {"LF", "Line one\nLine two\n", "Line one\rLine two\r"},
        {"CR LF", "Line one\r\nLine two\r\n", "Line one\rLine two\r"},
        {"CR", "Line one\rLine two\r", "Line one\rLine two\r"},
        {"mixed, empty lines, no last line end", "One\n\nTwo\r\n\r\nThree", "One\r\rTwo\r\rThree"},
        {"CR LF split by LF", "A\r\n\nB\n\r\n", "A\r\rB\r\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, stored] : netmailFiles()) platform::removeFile(netmail_ + name);
        node_.dir().write("lines.txt", c.fileText);
        const ProgramResult result = post({"lines.txt", "#netdir", "-dest", "2:280/2", "-subj", "Lines"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const auto files = netmailFiles();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(files.begin()->second.text.ends_with("\x01PID: Mudrey/2 1.60\r" + c.messageText))
            << files.begin()->second.text;
    }
}

// A #net tag of an AKA that has no netmail board posts into the netmail
// directory, from that AKA; one with a board posts into the board.
TEST_F(Post, ANetmailTagWithoutBoardPostsToTheNetmailDirectory) {
    // Takes away the board the fixture gave AKA 0, so that #netm has to fall back to the
    // directory. The setup is written again because the program sees only what is in the node's
    // files.
    node_.config().netmailBoards[0] = 0;
    ASSERT_TRUE(node_.write({hudsonArea("ECHO.ONE", ECHO_BOARD)}));
    struct Case {
        const char* tag;
        std::string textStart;
    };
    // The destination has no point, so no TOPT line is expected. Only the second case, sent from
    // point 9 of AKA 1, has an FMPT line between INTL and MSGID.
    const Case cases[] = {
        {"#netm", "\x01INTL 2:280/2 2:280/1\r\x01MSGID: 2:280/1 "},
        {"#NET1", "\x01INTL 2:280/2 2:280/1\r\x01" "FMPT 9\r\x01MSGID: 2:280/1.9 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        for (const auto& [name, stored] : netmailFiles()) platform::removeFile(netmail_ + name);
        const ProgramResult result = post({"text.txt", c.tag, "-dest", "2:280/2", "-to", "Sysop"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_TRUE(includes(node_.log(), "Sending netmail message to node 2:280/2\n")) << node_.log();
        const auto files = netmailFiles();
        ASSERT_EQ(files.size(), 1u);
        const StoredMsg& stored = files.begin()->second;
        EXPECT_EQ(fieldText(stored.header.toName), "Sysop");
        EXPECT_EQ(stored.header.attribute, MSG_LOCAL | MSG_KILL_SENT);
        EXPECT_TRUE(stored.text.starts_with(c.textStart)) << stored.text;
        EXPECT_TRUE(stored.text.ends_with("Line one\rLine two\r")) << stored.text;
    }
    // Neither post may also have left a copy in the Hudson base.
    EXPECT_TRUE(checkHudsonBase(node_.base()).messages.empty());
    // A netmail tag beyond the AKAs stays a bad tag.
    const ProgramResult result = post({"text.txt", "#net32", "-dest", "2:280/2"});
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_TRUE(includes(result.output, "Bad or missing area tag: #net32 is not in the area list\n")) << result.output;
}

TEST_F(Post, AFileAttachKeepsTheCaseOfItsPath) {
    node_.dir().makeDir("Outgoing");
    node_.dir().write("Outgoing/NodeList.ZIP", "zip");
    const std::string path = node_.dir().file("Outgoing/NodeList.ZIP");
    // /F makes the subject the name of the attached file, so a changed letter case would point to
    // another file on a case-sensitive file system. The comparison below needs the whole path to
    // fit into the subject field.
    const ProgramResult result = post({"-", "#netdir", "-dest", "2:280/2", "-subj", path, "/F", "/E"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto files = netmailFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fieldText(files.begin()->second.header.subject), path);
    EXPECT_EQ(files.begin()->second.header.attribute, MSG_LOCAL | MSG_KILL_SENT | MSG_FILE_ATTACH);
    EXPECT_TRUE(files.begin()->second.text.ends_with("\x01PID: Mudrey/2 1.60\r\x01" "FLAGS KFS\r"));
}

TEST_F(Post, TheNewNetmailTakesTheNumberAfterLastReadAndTheFiles) {
    std::string lastRead(2, '\0');
    // LASTREAD is ahead of the files here: 120 against a highest file number of 99. Going by the
    // files alone would give 100, so 121.MSG shows that LASTREAD was taken into account.
    putU16At(lastRead, 0, 120);
    writeBytes(netmail_ + "LASTREAD", lastRead);
    for (int n = 1; n <= 99; ++n) writeBytes(netmail_ + std::to_string(n) + ".MSG", std::string(190, '\0'));
    ASSERT_EQ(post({"-", "#netdir", "-dest", "2:280/2", "-subj", "A"}).exitCode, 0);
    EXPECT_TRUE(platform::fileExists(netmail_ + "121.MSG"));
    // Now the files are ahead: 130 is above both LASTREAD and the 121 just posted, so the next
    // number must come from the directory listing.
    writeBytes(netmail_ + "130.MSG", std::string(190, '\0'));
    ASSERT_EQ(post({"-", "#netdir", "-dest", "2:280/2", "-subj", "A"}).exitCode, 0);
    EXPECT_TRUE(platform::fileExists(netmail_ + "131.MSG"));
}

// Every write of the run failing in turn: the run either posts the whole
// message or fails with exit code 1 and leaves no part of a file.
TEST_F(Post, AFailedNetmailWriteLeavesNoFile) {
    bool failedOnce = false;
    // The environment variable makes write number n of the run fail. Once n is beyond the last
    // write of the run, nothing fails and the post must succeed, so both outcomes are allowed in
    // the loop.
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        for (const auto& [name, stored] : netmailFiles()) platform::removeFile(netmail_ + name);
        const ProgramResult result = post({"text.txt", "#netdir", "-dest", "2:280/2", "-subj", "A"},
                                          {{"ZARVO_TEST_FAIL_WRITE", std::to_string(n)}});
        const auto files = netmailFiles();
        if (result.exitCode != 0) {
            failedOnce = true;
            EXPECT_EQ(result.exitCode, 1) << result.output;
            EXPECT_TRUE(files.empty());
        } else {
            ASSERT_EQ(files.size(), 1u);
            EXPECT_TRUE(files.begin()->second.text.ends_with("Line two\r"));
        }
    }
    // Guards the test itself: if the variable had no effect, every run would succeed and the loop
    // would pass without having tried a failure.
    EXPECT_TRUE(failedOnce);
}

TEST_F(Post, EchomailIntoAHudsonBoardWithItsScanListEntry) {
    // Together with "Re: News" in the first post this gives one subject with a sort cache and one
    // too long for it. The second post also writes the tag in lower case, which must find the same
    // area.
    const std::string subject57(57, 's');
    ASSERT_EQ(post({"long.txt", "ECHO.ONE", "-subj", "Re: News", "-from", "The Hub", "/P"}).exitCode, 0);
    ASSERT_EQ(post({"-", "echo.one", "-subj", subject57}).exitCode, 0);
    EXPECT_TRUE(includes(node_.log(), "Posting message in area ECHO.ONE (Hudson board 1)\n")) << node_.log();

    const HudsonCheck base = checkHudsonBase(node_.base());
    EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
    ASSERT_EQ(base.messages.size(), 2u);
    EXPECT_EQ(base.highMsg, 2);
    EXPECT_EQ(base.lowMsg, 1);
    // The counters are indexed from zero, so board 1 is at index 0.
    EXPECT_EQ(base.activeMsgs[0], 2);
    EXPECT_EQ(base.textBlocks, 4u);  // three for the first text, one for the kludges of the second
    const CheckedMessage& first = base.messages[0];
    EXPECT_EQ(first.msgAttr, HMSG_LOCAL | HMSG_ECHO_UNSENT | HMSG_PRIVATE);
    EXPECT_EQ(first.from, "The Hub");
    EXPECT_EQ(first.to, "All");
    EXPECT_TRUE(first.text.starts_with("\x01MSGID: 2:280/1 ")) << first.text;
    EXPECT_TRUE(first.text.ends_with("\x01PID: Mudrey/2 1.60\r" + std::string(600, 'x')));
    const std::string blocks = readBytes(node_.base() + "MSGTXT.BBS");
    EXPECT_EQ(static_cast<unsigned char>(blocks[0]), 255);
    EXPECT_EQ(static_cast<unsigned char>(blocks[256]), 255);
    // Each block is 256 bytes, a length byte and up to 255 characters. Two full blocks hold 510
    // characters and the third holds the rest: a text of 700 would give 190 here. The casts are
    // needed because a signed char would read 255 as -1.
    EXPECT_EQ(static_cast<unsigned char>(blocks[512]), first.text.size() - 510);

    // The sort cache goes with the short subject only.
    const std::string headers = readBytes(node_.base() + "MSGHDR.BBS");
    HudsonMsgHeader header[2];
    std::memcpy(header, headers.data(), sizeof header);
    HudsonSortCache cache{};
    EXPECT_TRUE(readSortCache(header[0], cache));
    EXPECT_FALSE(readSortCache(header[1], cache));
    // The list holds 16-bit record positions counted from zero, low byte first: 0 and 1 for the
    // messages numbered 1 and 2. The length is given because the literal contains NUL bytes, at
    // which the string would otherwise end.
    EXPECT_EQ(readBytes(node_.base() + "ECHOMAIL.BBS"), std::string("\0\0\1\0", 4));
}

TEST_F(Post, NetmailIntoTheHudsonBoardIsListedWhereScanReadsIt) {
    const std::string quick = node_.dir().makeDir("quick");
    const ProgramResult result = post({"text.txt", "#netm", "-dest", "2:280/2", "-to", "Sysop", "/C"},
                                      {{"QUICK", quick}});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The two spaces are intended: a netmail board has no area tag, so the place of the name stays
    // empty.
    EXPECT_TRUE(includes(node_.log(), "Posting message in area  (Hudson board 9)\n")) << node_.log();
    // With QUICK set, the netmail list belongs in that directory and not beside the base. Its
    // single entry is position 0, the first message.
    EXPECT_EQ(readBytes(quick + "NETMAIL.BBS"), std::string("\0\0", 2));
    EXPECT_FALSE(platform::fileExists(node_.base() + "NETMAIL.BBS"));
    const HudsonCheck base = checkHudsonBase(node_.base());
    ASSERT_EQ(base.messages.size(), 1u);
    EXPECT_EQ(base.messages[0].msgAttr, HMSG_LOCAL | HMSG_NETMAIL | HMSG_NET_UNSENT);
    // The crash switch goes into the separate network attribute byte, and msgAttr above must not
    // change because of it.
    EXPECT_EQ(base.messages[0].netAttr, HNET_CRASH);
    EXPECT_TRUE(base.messages[0].text.starts_with("\x01INTL 2:280/2 2:280/1\r\x01MSGID: 2:280/1 "));
}

// A text longer than one message holds goes on in further messages, each
// cut at a line end (a line longer than a message where it is full): the
// screen says so, the next message's subject says "(continued)", and the
// messages hold the whole text between the lines that join them.
TEST_F(Post, ALongTextGoesOnInFurtherMessagesCutAtLineEnds) {
    AreaRecord jam = makeAreaRecord("JAM.AREA");
    const std::string jamBase = node_.dir().makeDir("jam") + "area";
    setFieldText(jam.jamBase, jamBase);
    node_.config().maxMessageSizeKb = 45;  // the smallest: 41,984 characters of text
    ASSERT_TRUE(node_.write({hudsonArea("ECHO.ONE", ECHO_BOARD), jam}));
    // 45 * 1024 is 46,080, less 4,096 leaves 41,984 characters. The program prints this same
    // number, and the line announcing the continuation has to fit within it too.
    const std::size_t room = 45 * 1024 - 4096;
    const std::string continued = "\r*** Text is continued in the next message ***\r";
    const std::string continuation = "*** Following text is a continuation of the previous message ***\r\r";
    const std::string pid = "\x01PID: Mudrey/2 1.60\r";

    std::string lines;  // 49,700 bytes: the text measured in a SysOp's report
    for (int i = 0; i < 700; ++i) {
        std::string line = "Line " + std::to_string(i) + " ";
        lines += line + std::string(70 - line.size(), '-') + "\n";
    }
    // Each case in a store of its own, read back by its own reader.
    struct Case {
        const char* name;
        std::string fileText;
        bool atLineEnd;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"lines into a Hudson board", lines, true, {"ECHO.ONE"}},
        {"one line longer than a message into the netmail directory", std::string(50000, 'z'), false,
         {"#netdir", "-dest", "2:280/2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node_.dir().write("long2.txt", c.fileText);
        std::vector<std::string> arguments = {"long2.txt"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.insert(arguments.end(), {"-subj", "Long"});
        const ProgramResult result = post(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_TRUE(includes(result.output, "Text longer than one message (" + std::to_string(room) +
                                                " characters): continued in further messages\n"))
            << result.output;

        // Subject and text of each message, the text after the program's kludges.
        std::vector<std::pair<std::string, std::string>> messages;
        if (c.arguments[0] == "ECHO.ONE") {
            const HudsonCheck base = checkHudsonBase(node_.base());
            EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
            for (const CheckedMessage& message : base.messages) messages.emplace_back(message.subject, message.text);
        } else {
            // Both files come from one post into an empty directory, and their order by name is
            // taken as the order of posting.
            for (const auto& [name, stored] : netmailFiles())
                messages.emplace_back(std::string(fieldText(stored.header.subject)), stored.text);
        }
        ASSERT_EQ(messages.size(), 2u);
        for (auto& [subject, text] : messages) {
            ASSERT_NE(text.find(pid), std::string::npos) << subject;
            // The kludges belong to the single message and are not part of the posted text. They
            // are cut off so that the parts can be joined and compared with the file.
            text = text.substr(text.find(pid) + pid.size());
        }
        EXPECT_EQ(messages[0].first, "Long");
        EXPECT_EQ(messages[1].first, "Long (continued)");
        std::string first = messages[0].second;
        const std::string& second = messages[1].second;
        EXPECT_LE(first.size(), room);
        ASSERT_TRUE(first.ends_with(continued));
        ASSERT_TRUE(second.starts_with(continuation));
        // Removes the joining line with the CR that starts it. The CR that ended the last text
        // line stays, which the check for "-\r" and the final comparison both need.
        first.resize(first.size() - continued.size());
        if (c.atLineEnd) {
            EXPECT_TRUE(first.ends_with("-\r")) << first.substr(first.size() - 80);
        }
        std::string expected = c.fileText;
        std::replace(expected.begin(), expected.end(), '\n', '\r');
        // The joined parts must equal the file, so no character is lost or doubled at the cut. A
        // comparison inside EXPECT_TRUE keeps a failure from printing two texts of some 50,000
        // characters.
        EXPECT_TRUE(first + second.substr(continuation.size()) == expected);
    }
    // long2.txt still holds the text of the last case, the single line of 50,000 characters, so
    // the JAM base gets the cut inside a line.
    ASSERT_EQ(post({"long2.txt", "JAM.AREA", "-subj", "Long"}).exitCode, 0);
    EXPECT_TRUE(checkJamBase(jamBase).empty());
    EXPECT_EQ(jamLiveSubjects(jamBase), (std::vector<std::string>{"Long", "Long (continued)"}));

    // A text of just what one message holds stays one message.
    const std::string full = lines.substr(lines.size() - room);
    node_.dir().write("full.txt", full);
    for (const auto& [name, stored] : netmailFiles()) platform::removeFile(netmail_ + name);
    const ProgramResult result = post({"full.txt", "#netdir", "-dest", "2:280/2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_FALSE(includes(result.output, "Text longer")) << result.output;
    const auto files = netmailFiles();
    ASSERT_EQ(files.size(), 1u);
    std::string expected = full;
    std::replace(expected.begin(), expected.end(), '\n', '\r');
    EXPECT_TRUE(files.begin()->second.text.ends_with(pid + expected));
}

TEST_F(Post, TheHighestNumberRefusesThePost) {
    std::string info(406, '\0');
    // Sets the highest message number in the counters to 32767, so the next post would need a
    // number beyond the limit.
    putU16At(info, 2, 32767);
    writeBytes(node_.base() + "MSGINFO.BBS", info);
    const std::vector<std::string> before = baseFiles();
    const ProgramResult result = post({"text.txt", "ECHO.ONE"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(includes(node_.log(), "Highest allowed message number has been reached\n")) << node_.log();
    // The refusal has to come before the post is announced and before a file is touched, so
    // neither the base nor a new scan list may show a trace.
    EXPECT_FALSE(includes(node_.log(), "Posting message in area")) << node_.log();
    EXPECT_EQ(baseFiles(), before);
    EXPECT_FALSE(platform::fileExists(node_.base() + "ECHOMAIL.BBS"));
}

// With message-base sharing off too, a post waits while a BBS holds the
// base's lock byte and writes once it is let go.
TEST_F(Post, AHudsonPostWaitsForTheLockOfTheBase) {
    // The cast brings the inverted mask, which the language widens to int, back to the 16 bits of
    // the option field.
    node_.config().msgBaseOptions &= static_cast<std::uint16_t>(~MB_SHARING);
    ASSERT_TRUE(node_.write({hudsonArea("ECHO.ONE", ECHO_BOARD)}));
    const int bbs = platform::openFile(node_.base() + "MSGINFO.BBS", platform::OPEN_READWRITE);
    ASSERT_GE(bbs, 0);
    ASSERT_EQ(platform::tryLockRange(bbs, HUDSON_LOCK_OFFSET, 1), platform::LockResult::Held);
    // The lock goes a while after the run has opened its log, however long
    // the program took to start (a sanitized one on a busy machine is slow).
    const std::string log = node_.dir().file("zarvo.log");
    std::thread release([bbs, log] {
        // The time limit lets the thread finish even if the run ends without ever creating a log;
        // otherwise the join below would wait forever.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!platform::fileExists(log) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Gives the run time to get from opening its log to the locked base, so that it meets the
        // lock and prints the retry message checked below.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        platform::unlockRange(bbs, HUDSON_LOCK_OFFSET, 1);
    });
    const ProgramResult result = post({"text.txt", "ECHO.ONE"});
    // The thread uses the descriptor until its last step, so the join must come before
    // closeFile(). No ASSERT may return between the start of the thread and this line, because
    // destroying a thread that was not joined ends the program.
    release.join();
    platform::closeFile(bbs);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(includes(result.output, "Retrying to lock the message base")) << result.output;
    EXPECT_EQ(checkHudsonBase(node_.base()).messages.size(), 1u);
}

// Every write of a Hudson post failing in turn: the base files and the scan
// list are as they were, or the whole message is in.
TEST_F(Post, AFailedHudsonWriteLeavesTheBaseAsItWas) {
    // A first message gives the base and the list contents to lose, so a failed post has to
    // restore real data and not just remove new files.
    ASSERT_EQ(post({"text.txt", "ECHO.ONE", "-subj", "First"}).exitCode, 0);
    const std::vector<std::string> before = baseFiles();
    const std::string listBefore = readBytes(node_.base() + "ECHOMAIL.BBS");
    int failures = 0;
    for (int n = 1; n <= 20; ++n) {
        SCOPED_TRACE(n);
        const ProgramResult result = post({"long.txt", "ECHO.ONE", "-subj", "Second"},
                                          {{"ZARVO_TEST_FAIL_WRITE", std::to_string(n)}});
        const HudsonCheck base = checkHudsonBase(node_.base());
        EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
        if (result.exitCode == 0) {
            // A write of the log failed, or none of the post: the message is in.
            EXPECT_EQ(base.countSubject("Second"), 1);
            // Takes the posted message out again so that the next round starts from the same
            // bytes. Without it, the next failure would differ from the snapshot and the next
            // success would find "Second" twice.
            for (std::size_t f = 0; f < before.size(); ++f) writeBytes(node_.base() + BASE_FILES[f], before[f]);
            writeBytes(node_.base() + "ECHOMAIL.BBS", listBefore);
            continue;
        }
        ++failures;
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_EQ(baseFiles(), before);
        EXPECT_EQ(readBytes(node_.base() + "ECHOMAIL.BBS"), listBefore);
    }
    EXPECT_GE(failures, 7) << "three blocks, header, index, to-index, list and counters each failed once";
}

// A JAM post whose line in ECHOMAIL.JAM cannot be written (the disk is full,
// or the name is taken by a directory) is refused with exit code 1 and the
// reason, and leaves the base and the list as they were: a message in the
// base that no line lists would never go out with a normal Scan.
TEST_F(Post, AJamPostWhoseListLineCannotBeWrittenIsRefusedAndLeavesTheBaseAsItWas) {
    AreaRecord jam = makeAreaRecord("JAM.AREA");
    const std::string jamBase = node_.dir().makeDir("jam") + "area";
    setFieldText(jam.jamBase, jamBase);
    ASSERT_TRUE(node_.write({hudsonArea("ECHO.ONE", ECHO_BOARD), jam}));
    const std::string list = node_.base() + "ECHOMAIL.JAM";
    const auto jamFiles = [&] {
        std::vector<std::string> files;
        for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"}) files.push_back(readBytes(jamBase + extension));
        return files;
    };
    // The directory case must stay last: it removes the list for good, while the disk full case
    // needs the file with the line of the first post in it.
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::pair<std::string, std::string>> environment;
        const char* reason;
    } cases[] = {
        {"disk full", [] {}, {{"ZARVO_TEST_NO_SPACE_FOR", "ECHOMAIL.JAM"}}, "No space left on device"},
        {"name taken by a directory",
         [&] {
             // The first post has created the list as a file, which must go before a directory can
             // take its name.
             platform::removeFile(list);
             node_.dir().makeDir("msgbase/ECHOMAIL.JAM");
         },
         {},
         "Is a directory"},
    };
    ASSERT_EQ(post({"text.txt", "JAM.AREA", "-subj", "First"}).exitCode, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Both snapshots are taken after arrange(), so they show the state the run finds and not
        // what the arrangement changed.
        const std::string listBefore = readBytes(list);
        const std::vector<std::string> before = jamFiles();
        const ProgramResult result = post({"text.txt", "JAM.AREA", "-subj", "Second"}, c.environment);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_TRUE(includes(node_.log(), "Can't list the message in " + list + ": " + c.reason + "\n")) << node_.log();
        EXPECT_TRUE(includes(node_.log(), "Message was not posted\n")) << node_.log();
        // Equal bytes in all four files ask for more than the list of live subjects does: a
        // message written and then marked as deleted would fail here.
        EXPECT_EQ(jamFiles(), before);
        EXPECT_EQ(readBytes(list), listBefore);
        EXPECT_EQ(jamLiveSubjects(jamBase), std::vector<std::string>{"First"});
    }
}

}  // namespace
