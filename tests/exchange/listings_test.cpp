// The configuration listings, compared as exact text.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "exchange/listings.h"
#include "platform/names.h"
#include "platform/process.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/export_fixture.h"
#include "support/scripted_dialogs.h"
#include "tools/lib/record_fixtures.h"

namespace {

const std::string TIME = "Thu Jan  2 02:03:04 2025\n";
const std::string DOUBLE(79, '\xCD');
const std::string SINGLE(79, '\xC4');

// Sets one shared configuration for exact comparisons of whole reports. Where a listing needs an
// area, node or rule file, the test writes that first, then runs the listing through list() and
// checks the text of REPORT.
class ListingsTest : public AutoExportTest {
protected:
    // The layouts are compared in the bytes of code page 437; under a UTF-8
    // locale the listings are written as UTF-8 (TheLinesFollowTheLocale).
    void SetUp() override {
        // An empty optional stands for a variable that was not set, so TearDown can remove it
        // again instead of leaving an empty text behind.
        savedLocale = platform::getEnvironment("LC_ALL");
        platform::setEnvironment("LC_ALL", "C");
        AutoExportTest::SetUp();
        setFieldText(config.groupNames[0], "Fido");
        setFieldText(config.groupNames[3], "Local");
        std::fill(std::begin(config.netmailBoards), std::end(config.netmailBoards), 0);
        config.netmailBoards[0] = 1;
        // Board 5 gets three users: this netmail board, the bad board below and area ONE of
        // smallAreas(). The Hudson listing then has three lines for it and ends with the warning
        // about repeated numbers.
        config.netmailBoards[2] = 5;
        setFieldText(config.netmailBoardSettings.comment[2], "Third netmail");
        config.badBoard = 5;
        config.dupBoard = 6;
        config.recoveryBoard = 0;
    }
    void TearDown() override {
        AutoExportTest::TearDown();
        if (savedLocale)
            platform::setEnvironment("LC_ALL", *savedLocale);
        else
            platform::unsetEnvironment("LC_ALL");
    }
    // Runs the listing into REPORT and returns the file.
    std::string list(void (*listing)(Dialogs&), ScriptedDialogs& dialogs) {
        listing(dialogs);
        return readFile(dir.file("REPORT"));
    }
    std::string list(void (*listing)(Dialogs&)) {
        ScriptedDialogs dialogs({dir.file("REPORT")});
        return list(listing, dialogs);
    }

    std::optional<std::string> savedLocale;
};

// The head shared by the expected reports. What follows the double line is a blank line by
// default, or a single newline for the group listing, where each group brings its own blank line.
std::string title(const std::string& name, const char* end = "\n\n") {
    return "\nZarvo/2 1.60  -  " + name + "  -  " + TIME + DOUBLE + end;
}

// One area for each kind of storage: ONE sits on a Hudson board, JAMMED has a JAM base, and the
// long tag has neither, so it is passthrough. That tag is 25 characters long, which makes the
// listings move its comment to the next line. JAMMED has no group and no exports, so the group and
// node listings leave it out.
std::vector<AreaRecord> smallAreas() {
    AreaRecord one = makeAreaRecord("ONE", {{2, 280, 5, 0}});
    setFieldText(one.comment, "First");
    one.groups = 0x9;  // A and D
    one.hudsonBoard = 5;
    one.exports[0].flags = EXPORT_READ_ONLY;
    AreaRecord longer = makeAreaRecord("A.TAG.OF.25.CHARACTERS.XX", {{2, 280, 5, 0}});
    setFieldText(longer.comment, "Long one");
    AreaRecord jam = makeAreaRecord("JAMMED");
    setFieldText(jam.comment, "In JAM");
    setFieldText(jam.jamBase, "/msg/jammed");
    jam.groups = 0;
    return {longer, jam, one};
}

// An area is printed under each of its groups: ONE has bits 0 and 3 (0x1 + 0x8 = 0x9) and shows up
// under both A and D. Groups B and C have no area and get no heading.
TEST_F(ListingsTest, Groups) {
    ASSERT_TRUE(writeAreaFile(smallAreas()));
    EXPECT_EQ(list(listGroups), title("Group configuration", "\n") + "\nGroup A  Fido\n\n" +
                                    "A.TAG.OF.25.CHARACTERS.XX\n" + std::string(26, ' ') + "Long one\n" +
                                    "ONE                       First\n" + "\nGroup D  Local\n\n" +
                                    "ONE                       First\n");
}

TEST_F(ListingsTest, TheLinesFollowTheLocale) {
    ASSERT_TRUE(writeAreaFile(smallAreas()));
    std::string doubleLine;
    for (int i = 0; i < 79; ++i) doubleLine += "\u2550";
    // Changed after SetUp and changed back below, so the listing has to look at the locale each
    // time it runs, not once per process.
    platform::setEnvironment("LC_ALL", "C.UTF-8");
    const std::string utf8 = list(listGroups);
    EXPECT_NE(utf8.find("\n" + doubleLine + "\n"), std::string::npos) << utf8;
    // The double line is E2 95 90 in UTF-8, so a CD byte here would be a code page 437 line left
    // unconverted.
    EXPECT_EQ(utf8.find('\xCD'), std::string::npos) << utf8;
    platform::setEnvironment("LC_ALL", "C");
    EXPECT_NE(list(listGroups).find("\n" + DOUBLE + "\n"), std::string::npos);
}

// R in the first column comes from EXPORT_READ_ONLY. The last column holds one letter, that of the
// highest group bit, so 0x9 gives D and not A. The comment column is 50 wide, hence 8 + 42
// characters for "Long one" and 5 + 45 for "First".
TEST_F(ListingsTest, AreasOfOneNode) {
    ASSERT_TRUE(writeAreaFile(smallAreas()));
    ScriptedDialogs dialogs({dir.file("REPORT")});
    dialogs.nodeAnswer = {2, 280, 5, 0};
    std::string expected = title("Active areas for 2:280/5") +
                           "  Conference               Comment                                        Group\n" + SINGLE +
                           "\n" + "  A.TAG.OF.25.CHARACTERS.XX\n" + std::string(27, ' ') + "Long one" +
                           std::string(42, ' ') + " A\n" + "R ONE                      First" + std::string(45, ' ') +
                           " D\n";
    EXPECT_EQ(list(listNodeAreas, dialogs), expected);
    dialogs = ScriptedDialogs({dir.file("REPORT")});
    dialogs.nodeAnswer = {2, 280, 6, 0};
    EXPECT_EQ(list(listNodeAreas, dialogs),
              title("Active areas for 2:280/6") + "This node is not active for any conference.\n");
}

// Boards 1 to 200 each get at least one line, with a dash if the board is free. Users of the same
// board follow one another as area, netmail, then bad messages. The netmail name comes from the
// index: entry 0 is Main, entry 2 is AKA 2. The recovery board is 0 and has no line.
TEST_F(ListingsTest, HudsonBoards) {
    ASSERT_TRUE(writeAreaFile(smallAreas()));
    std::string expected = title("List of Hudson message base boards") + "  1 Netmail Main             \n" +
                           "  2 -\n  3 -\n  4 -\n" + "  5 ONE                      First\n" +
                           "  5 Netmail AKA 2            Third netmail\n" + "  5 Bad messages\n" +
                           "  6 Duplicate messages\n";
    // The number is right-aligned in three columns: two spaces up to 9, one up to 99, none from
    // 100.
    for (unsigned board = 7; board <= 200; ++board) expected += (board < 10 ? "  " : board < 100 ? " " : "") + std::to_string(board) + " -\n";
    expected += "\n--- One or more board numbers have been used more than once.\n";
    EXPECT_EQ(list(listHudsonBoards), expected);
}

TEST_F(ListingsTest, JamAndPassThroughAreas) {
    ASSERT_TRUE(writeAreaFile(smallAreas()));
    EXPECT_EQ(list(listJamAreas), title("List of JAM message areas") + "JAMMED                   In JAM\n" +
                                      std::string(25, ' ') + "/msg/jammed\n");
    EXPECT_EQ(list(listPassthroughAreas), title("List of passthrough areas") + "A.TAG.OF.25.CHARACTERS.XX\n" +
                                              std::string(27, ' ') + "Long one\n");
}

TEST_F(ListingsTest, AreaConfig) {
    // The Export table fills three columns downwards and spreads an uneven number from the left:
    // seven nodes become 3 + 2 + 2, so the first row holds nodes 1, 4 and 6 and the last row just
    // node 3.
    AreaRecord area = makeAreaRecord("SEVEN", {{2, 280, 1, 0}, {2, 280, 2, 0}, {2, 280, 3, 0}, {2, 280, 4, 0},
                                               {2, 280, 5, 0}, {2, 280, 6, 0}, {2, 280, 7, 0}});
    area.exports[3].flags = EXPORT_LOCKED;
    // Printed as A-S---- -R: seven places in the order of the legend's left column, then a space
    // and the places for D and R. AREA_KEEP_SYSOP is the R.
    area.options = AREA_ACTIVE | AREA_SECURITY | AREA_KEEP_SYSOP;
    area.groups = 0;
    area.maxMessages = 100;
    area.readSecurity = 10;
    // Index 1 is flag row B. 0x81 has its top and bottom bits set, so the first and last of the
    // eight places get the mark 0xFE and the six between stay dashes.
    area.readFlags[1] = 0x81;
    // The report limits this to AKA 32 and prints the address as not defined.
    area.originAka = 99;  // out of the table
    // Bit 0 is the main address and bit 1 is AKA 1, so 0x3 lists 2:280/1 and 2:281/2.
    area.seenByAkas = 0x3;
    setFieldText(area.origin, "Somewhere");
    ASSERT_TRUE(writeAreaFile({area}));
    const std::string legend = "Switches:  A - Active                       D - Use arrival date when purging\n"
                               "           L - Local                        R - Do not delete messages that\n"
                               "           S - Secure                           have not been read by the SysOp\n"
                               "           P - Allow private messages\n"
                               "           U - Use SEEN-BYs\n"
                               "           T - Tiny SEEN-BYs\n"
                               "           I - Import SEEN-BYs\n";
    std::string none(8, '-');
    std::string expected =
        title("Area configuration") + legend + "\n" + SINGLE + "\n\nArea        : SEVEN" + std::string(45, ' ') +
        "        Group @\n\n" + "Board       : None\nJAM path    : None\nBoard code  : None\n" +
        "Switches    : A-S---- -R\n" + "# Messages  : 100\n" +
        "RA          :         Read 10      Write 0      SysOp 0    \n" +
        "              Flag A  " + none + "     " + none + "     " + none + "\n" +
        "              Flag B  \xFE------\xFE     " + none + "     " + none + "\n" +
        "              Flag C  " + none + "     " + none + "     " + none + "\n" +
        "              Flag D  " + none + "     " + none + "     " + none + "\n" +
        "Origin      : <not defined> (AKA 32)\nOrigin line : Somewhere\n" +
        "\nSeen by\n\n   Main   : 2:280/1\n   AKA  1 : 2:281/2\n" + "\nExport\n" +
        "\n   2:280/1                  L 2:280/4                    2:280/6                 " +
        "\n   2:280/2                    2:280/5                    2:280/7                 " +
        "\n   2:280/3                 " + "\n" + "\n" + SINGLE + "\n";
    EXPECT_EQ(list(listAreaConfig), expected);
    ASSERT_TRUE(writeAreaFile({}));
    EXPECT_EQ(list(listAreaConfig), title("Area configuration") + legend + "\nThere are no areas defined.\n");
}

// The switches print in legend order, A P R F N M S D T, so active and notify give A---N----.
// NODE_IGNORE_PASSWORD has no place there and gets a line of its own under the packet password.
// Passwords show as one asterisk per character: six for SECRET, two for PW.
TEST_F(ListingsTest, NodeConfig) {
    NodeRecord node = makeNodeRecord({2, 280, 9, 0});
    node.compression = 7;
    node.attachStatus = ATTACH_CRASH;
    // A node's groups print in full, unlike the single letter of an area: 0x5 has bits 0 and 2, so
    // AC.
    node.groups = 0x5;
    node.writeLevel = 12;
    node.flags = NODE_ACTIVE | NODE_NOTIFY | NODE_IGNORE_PASSWORD;
    setFieldText(node.sysopName, "Nina Node");
    setFieldText(node.areaMgrPassword, "SECRET");
    setFieldText(node.packetPassword, "PW");
    ASSERT_TRUE(writeNodeFile({node}));
    std::string expected = title("Node configuration") +
                           "Switches:  A - Active\n           P - Pack netmail\n           R - Route point\n"
                           "           F - Forward requests\n           N - Notify\n           M - Remote maintenance\n"
                           "           S - Allow rescan\n           D - Reformat date\n           T - Tiny SEEN-BY\n" +
                           "\n" + SINGLE + "\n" + "\nSystem           : 2:280/9\n" + "SysOp            : Nina Node\n\n" +
                           "Groups           : AC\n" + "Write level      : 12\n" + "Capability       : Type 2+" +
                           "\nArchiver         : ** unknown **" + "\nFile Att status  : Crash" +
                           "\nSwitches         : A---N----\n" + "AreaMgr password : ******\n" +
                           "Packet password  : **\n" + "\xC8\xCD Ignore pwd   : Yes\n" + "\n" + SINGLE + "\n";
    EXPECT_EQ(list(listNodeConfig), expected);
}

TEST_F(ListingsTest, PackRules) {
    // Rules are records of 64 bytes. The first is 11 characters padded with 53 zeros. The second
    // fills all 64 without a terminator and is printed as 63. The third is empty and ends the
    // list, so the text after it is not shown.
    std::string rules = std::string("2:* 2:280/1") + std::string(64 - 11, '\0') + std::string(64, 'x') +
                        std::string(64, '\0') + "after the end";
    dir.write("ZARVO.PCK", rules);
    EXPECT_EQ(list(listPackRules),
              title("Pack Manager") + "  1.   2:* 2:280/1\n" + "  2.   " + std::string(63, 'x') + "\n");
    // Without the rule file there is a message and no report text, so what the first run left in
    // REPORT must not survive.
    platform::removeFile(dir.file("ZARVO.PCK"));
    ScriptedDialogs dialogs({dir.file("REPORT")});
    EXPECT_EQ(list(listPackRules, dialogs), "");
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Can't open ZARVO.PCK"});
}

}  // namespace

namespace {

TEST_F(ListingsTest, GeneralConfig) {
    // Drops what SetUp filled in, so its boards and group names do not reach the report. Settings
    // not touched below print as No, 0, Not defined or a blank, depending on the line.
    config = ConfigRecord{};
    setFieldText(config.sysopName, "Sam SysOp");
    config.mailerType = 9;  // not a known mailer
    config.bbsProgram = BBS_RA_250;
    setFieldText(config.topic1, "zarvo");
    config.mailOptions = MAIL_KILL_EMPTY | MAIL_DUPE_DETECTION;
    config.msgBaseOptions = MB_SORT_NEW | MB_INCLUDE_SENT;
    config.areaMgrOptions = AMGR_ALLOW_NOTIFY;
    config.maxBundleSizeKb = 512;
    config.extraHandles = 3;
    // AKA 3 is the one entry under Netmail boards, because boards at 0 get no section. Its comment
    // and limits are read from the same index 3.
    config.netmailBoards[3] = 7;
    setFieldText(config.netmailBoardSettings.comment[3], "AKA three");
    config.netmailBoardSettings.maxMessages[3] = 50;
    config.badBoard = 5;
    setFieldText(config.messageBasePath, "/msg/");
    setFieldText(config.semaphorePath, "/sem/");
    config.defaultCompression = ARCHIVE_ZIP;
    // compressLines feeds the 32-bit compression block and decompressLines16 the 16-bit
    // decompression block. The matching rows in the other two blocks stay Not defined.
    setFieldText(config.compressLines[ARCHIVE_ARC].command, "arc a");
    setFieldText(config.compressLines[LINE_CUSTOM].command, "custom a");
    setFieldText(config.decompressLines16[LINE16_GENERAL_UNPACKER].command, "gus");
    // Builds one expected table of programs. A label may have at most 8 characters, since 8 -
    // label.size() is unsigned and would wrap to a huge count. The longest used here is Default,
    // with 7.
    auto block = [](const std::string& heading, const std::vector<std::pair<std::string, std::string>>& lines) {
        std::string out = "\n" + heading + "\n\n";
        for (const auto& [label, value] : lines) {
            std::string padded = label + std::string(8 - label.size(), ' ');
            out += "           " + padded + " : " + value + "\n";
        }
        return out;
    };
    const std::string nd = "Not defined";
    // The ten archiver rows that the four blocks share. Special rows are added around copies of
    // them: Default and -?- for compression, GUS for decompression.
    std::vector<std::pair<std::string, std::string>> none16 = {
        {"ARC", nd}, {"ZIP", nd}, {"LZH", nd}, {"PAK", nd}, {"ZOO", nd}, {"ARJ", nd},
        {"SQZ", nd}, {"UC2", nd}, {"RAR", nd}, {"JAR", nd}};
    auto with = [](std::vector<std::pair<std::string, std::string>> lines, std::vector<std::pair<std::string, std::string>> more, bool front = false) {
        if (front) lines.insert(lines.begin(), more.begin(), more.end());
        else lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    auto compress32 = with(with(none16, {{"-?-", "custom a"}}), {{"Default", "ZIP"}}, true);
    // Default was put in front, so ARC has moved from index 0 to index 1.
    compress32[1].second = "arc a";
    std::string expected =
        title("General configuration") + "SysOp Name         : Sam SysOp\n\n" + "Mailer             : ** unknown **\n" +
        "BBS program        : RemoteAccess 2.50\n\n" + "Pers. mail path    : Not defined\n" +
        "\xCC\xCD Topic 1        : zarvo\n" + "\xC8\xCD Topic 2        : \n" + "Include netmail    : No\n\n" +
        "Incl.sent by SysOp : Yes\n\n" + "Log file name      : Not defined\n" + "Area Manager log   : Not defined\n" +
        "Toss summary       : Not defined\n\n" + "Dup detection      : Yes\n" + "Maximum PKT size   : Not defined\n" +
        "Maximum bundle size: 512\n" + "Kill empty netmail : Yes\n" + "Kill bad ARCmail   : No\n" +
        "ARCmail compatible : No\n" + "Ext. bundle names  : No\n" + "Check PKT dest.    : No\n" +
        "Max net messages   : Not defined\n" + "Keep exported netm.: No\n" + "Remove net kludges : No\n" +
        "Set Pvt on import  : No\n\n" + "Keep requests      : No\n" + "Keep receipts      : No\n" +
        "Allow PASSWORD     : No\n" + "Allow PKTPWD       : No\n" + "Allow ACTIVE       : No\n" +
        "Allow COMPRESSION  : No\n" + "Allow NOTIFY       : Yes\n" + "Allow +ALL         : No\n" +
        "Auto-disconnect    : No\n\n" + "Sort new messages  : Yes\n" + "\xC8\xCD Use subject    : No\n" +
        "Update reply chains: No\n" + "Quick toss         : No\n" + "Scan Always        : No\n" +
        "Msg base sharing   : No\n\n" + "Import netmail\nto SysOp           : No\n" + "Remove Re:         : No\n" +
        "Strip lf/soft cr   : No\n\n" + "Extra handles      : 3\n" + "Monochrome         : No\n\n" +
        "Netmail boards\n" + "\n  AKA 3             : 7\n" + "    Comment         : AKA three" + std::string(42, ' ') +
        "\n" + "    # Messages      : 50\n" + "    # Days old      : 0\n" + "    # Days rcvd     : 0\n" +
        "\nBad messages       : 5\n" + "Duplicate messages : Not defined\n" + "Recovery board     : Not defined\n\n" +
        "Message base       : /msg/\n" + "Netmail messages   : \n" + "Incoming mail      : \n" +
        "Outgoing mail      : \n\n" + "Local PKTs         : Not defined\n" + "Semaphore          : /sem/\n" +
        "Sent netmail       : Not defined\n" + "Rcvd netmail       : Not defined\n" +
        block("Compression programs (16-bit Zarvo)", with(with(none16, {{"-?-", nd}}), {{"Default", "ZIP"}}, true)) +
        block("Compression programs (32-bit Zarvo)", compress32) +
        block("Decompression programs (16-bit Zarvo)", with(none16, {{"GUS", "gus"}})) +
        block("Decompression programs (32-bit Zarvo)", with(none16, {{"GUS", nd}}));
    EXPECT_EQ(list(listGeneralConfig), expected);
}

}  // namespace
