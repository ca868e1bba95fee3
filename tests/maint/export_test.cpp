// MUDREY2 Export: the messages of a Hudson board as a text file with CR LF
// line ends, the switches that leave parts out, and the outputs it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maint/hudson_base.h"
#include "maint/maint_node.h"
#include "platform/names.h"
#include "shared/kludges.h"
#include "shared/text_field.h"
#include "support/hudson_bbs.h"

namespace {

// Every exported header opens with the row of equals signs. The row of dashes stands between
// header and text, so it goes when /X drops the text.
const std::string RULE_EQ(79, '=');
const std::string RULE_DASH(79, '-');

// Each test gets a node of its own with four messages, three on board 1 and one on board 2. Of
// board 1, the deleted one must never show up and the private one goes only with /P.
class Export : public ::testing::Test {
protected:
    void SetUp() override {
        AreaRecord jam = makeAreaRecord("JAM.AREA");
        setFieldText(jam.jamBase, node_.dir().file("jam/area"));
        node_.config().netmailBoards[0] = 199;
        // The areas have to be written before the posts go into the base. If this assertion fails,
        // SetUp returns and Google Test skips the test body.
        ASSERT_TRUE(node_.write({hudsonArea("ECHO.ONE", 1), hudsonArea("ECHO.TWO", 2), jam}));
        // Mixes the line ends an export has to even out: a bare CR, a CR LF that counts as one,
        // and byte 8D, which also ends a line. The 01 byte marks a kludge only at the start of a
        // line, so the one inside the last line must survive.
        post(1, "First", "\x01MSGID: 2:280/1 1\rLine one\r\nLine two\x8Dthree\rA \x01 inside\r");
        post(2, "Other board", "Not exported\r");
        post(1, "Gone", "Deleted\r", BBS_LOCAL | BBS_DELETED);
        // The literal is split because E is a hex digit and would otherwise be read as part of the
        // \x escape. The kludge has no CR after it, which tests a text with an unfinished last
        // line.
        post(1, "Secret", "Private\r\x01" "EOT", BBS_LOCAL | BBS_PRIVATE);
        output_ = node_.dir().file("out.txt");
    }

    // Sender, addressee and date are not set here, so the expected headers rest on the defaults:
    // Joe User, All and 03-21-96 12:34.
    void post(int board, const std::string& subject, const std::string& text, int attributes = BBS_LOCAL) {
        BbsMessage message;
        message.board = board;
        message.subject = subject;
        message.text = text;
        message.msgAttr = attributes;
        postToHudson(node_.base(), message);
    }

    // Writes to the same output_ each time, so a second export in one test must replace the first
    // file and not add to it.
    ProgramResult exportBoard(std::vector<std::string> switches, const std::string& tag = "ECHO.ONE") const {
        std::vector<std::string> arguments = {"export", tag, output_};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        return node_.run(arguments);
    }

    // Expects bare LF as input: "a\nb" gives "a\r\nb", but a CR LF already there would get a
    // second CR.
    static std::string crlf(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '\n') out += '\r';
            out += c;
        }
        return out;
    }

    MaintNode node_;
    std::string output_;
};

TEST_F(Export, TheBoardsMessagesWithTheirHeaderLinesAndText) {
    const ProgramResult result = exportBoard({});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string header = RULE_EQ + "\nDate : 03-21-96 12:34\nFrom : Joe User\nTo   : All\n";
    // The whole file is compared, which also proves that the deleted message and the one on board
    // 2 are absent.
    EXPECT_EQ(readBytes(output_),
              crlf(header + "Subj : First\n" + RULE_DASH + "\nLine one\nLine two\nthree\nA \x01 inside\n\n\n" + header +
                   "Subj : Secret\n" + RULE_DASH + "\nPrivate\n\n\n"));
    EXPECT_TRUE(includes(result.output, "Exporting messages in board 1 to file " + output_ + "\n")) << result.output;
}

TEST_F(Export, SwitchesLeaveOutLinesTextAndPrivateMessagesOrShowKludges) {
    ASSERT_EQ(exportBoard({"/X", "/D", "/P"}).exitCode, 0);
    EXPECT_EQ(readBytes(output_), crlf(RULE_EQ + "\nFrom : Joe User\nTo   : All\nSubj : First\n"));
    ASSERT_EQ(exportBoard({"/F", "/T", "/S", "/K"}).exitCode, 0);
    // Two line ends follow each text. After "inside", which has its own, that leaves two empty
    // lines; the unfinished "@EOT" uses up the first of them and leaves one.
    EXPECT_EQ(readBytes(output_),
              crlf(RULE_EQ + "\nDate : 03-21-96 12:34\n" + RULE_DASH +
                   "\n@MSGID: 2:280/1 1\nLine one\nLine two\nthree\nA \x01 inside\n\n\n" + RULE_EQ +
                   "\nDate : 03-21-96 12:34\n" + RULE_DASH + "\nPrivate\n@EOT\n\n"));
}

TEST_F(Export, RefusalsAndTheirExitCodes) {
    const std::string base = node_.base();
    const std::string headers = readBytes(base + "MSGHDR.BBS");
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string line;
    };
    // An exit status keeps only the low eight bits, so 1000 arrives as 232. The last case has a
    // switch where the file name belongs and gets the usage text with exit code 0.
    const Case cases[] = {
        {{"export", "JAM.AREA", output_}, 1000 % 256, "This function does not yet support the JAM base\n"},
        {{"export", "ECHO.ONE", base + "MSGHDR.BBS"},
         1,
         "Can't open output file " + base + "MSGHDR.BBS: a file of the base or configuration\n"},
        {{"export", "ECHO.ONE", node_.dir().file("ZARVO.CFG")},
         1,
         "Can't open output file " + node_.dir().file("ZARVO.CFG") + ": a file of the base or configuration\n"},
        {{"export", "ECHO.ONE", node_.dir().file("no/such/out.txt")},
         1,
         "Can't open output file " + node_.dir().file("no/such/out.txt") + ": No such file or directory\n"},
        {{"export", "ECHO.ONE", "/P"}, 0, "    MUDREY2 Export <area name> <file name>"},
    };
    for (const Case& c : cases) {
        // Reads the third argument, so each case needs at least three.
        SCOPED_TRACE(c.arguments[1] + " " + c.arguments[2]);
        const ProgramResult result = node_.run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        // The log has the refusals whole; the screen wraps long lines.
        EXPECT_TRUE(includes(c.exitCode == 0 ? result.output : node_.log(), c.line)) << result.output;
    }
    // One case names this very file as its output, and it must come through byte for byte.
    EXPECT_EQ(readBytes(base + "MSGHDR.BBS"), headers);
    EXPECT_FALSE(platform::fileExists(output_));
}

// Export takes a board as Delete and Undelete take it: a number 1 to 200 or
// an area tag, the netmail, bad, duplicate and recovery tags among them.
// What one refuses the other refuses, with a line that says why.
TEST_F(Export, TakesTheBoardsThatUndeleteTakes) {
    struct Case {
        const char* word;
        int board;  // 0: refused
        int exitCode;
        std::string line;
    };
    // A word of digits alone is told the board range, while "12a" is only looked up as a tag. Tags
    // match in either case, as "echo.two" and "#NETM" show.
    const Case cases[] = {
        {"1", 1, 0, ""},
        {"199", 199, 0, ""},
        {"200", 200, 0, ""},
        {"echo.two", 2, 0, ""},
        {"#NETM", 199, 0, ""},
        {"#net1", 0, 4, "No netmail board defined in Kelpin for #net1\n"},
        {"#bad", 0, 4, "No bad board defined in Kelpin for #bad\n"},
        {"0", 0, 4, "Bad or missing area tag: 0 is not a board 1 to 200 nor in the area list\n"},
        {"201", 0, 4, "Bad or missing area tag: 201 is not a board 1 to 200 nor in the area list\n"},
        {"12a", 0, 4, "Bad or missing area tag: 12a is not in the area list\n"},
        {"JAM.AREA", 0, 1000 % 256, "This function does not yet support the JAM base\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Without this, the file of an accepted case such as "#NETM" would still be there when the
        // refused "#net1" is checked.
        platform::removeFile(output_);
        const ProgramResult exported = node_.run({"export", c.word, output_});
        const ProgramResult undeleted = node_.run({"undelete", c.word});
        EXPECT_EQ(exported.exitCode, c.exitCode) << exported.output;
        EXPECT_EQ(undeleted.exitCode, c.exitCode) << undeleted.output;
        EXPECT_EQ(platform::fileExists(output_), c.board != 0);
        if (c.board == 0) {
            EXPECT_TRUE(includes(exported.output, c.line)) << exported.output;
            EXPECT_TRUE(includes(undeleted.output, c.line)) << undeleted.output;
            continue;
        }
        const std::string board = std::to_string(c.board);
        EXPECT_TRUE(includes(exported.output, "Exporting messages in board " + board + " to file " + output_ + "\n"))
            << exported.output;
        EXPECT_TRUE(includes(undeleted.output, "Undeleting all deleted messages in board " + board + "\n"))
            << undeleted.output;
    }
}

TEST_F(Export, AnOverlongLengthByteIsCutToItsField) {
    // Writes 16 bits, so byte 78 becomes 200 and byte 79, the first character of the name, becomes
    // 0. Header 0 is the message "First".
    patchHeader(node_.base(), 0, 78, 200);  // WhoFrom's length byte
    ASSERT_EQ(exportBoard({"/D", "/T", "/S", "/X"}).exitCode, 0);
    const std::string text = readBytes(output_);
    // Must stop the test on failure: npos + 7 wraps round to 6, and the next line would measure
    // the wrong text.
    ASSERT_TRUE(text.find("From : ") != std::string::npos);
    // Skips the seven characters of "From : " and counts up to the line end: 35 is what the field
    // holds, not the 200 its length byte claims.
    EXPECT_EQ(text.substr(text.find("From : ") + 7).find("\r\n"), 35u);
}

}  // namespace
