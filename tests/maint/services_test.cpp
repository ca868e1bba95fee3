// The maintenance program's services in-process: its log service, the
// fatal end with the work files of the base rewrite, the board table and
// the look-up of boards and areas named on the command line.
#include <gtest/gtest.h>

#include <string>

#include "maint/board_table.h"
#include "maint/maint_node.h"
#include "maint/services.h"
#include "platform/names.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

// Runs each test with the maintenance program's services in the global table. That table, the log
// format and the log's state outlive a test, so TearDown puts back all three; otherwise suites
// that run later in the same process would log through the wrong program's services.
class MudreyServices : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = services;
        installMudreyServices();
        resetMudreyLog();
    }
    void TearDown() override {
        services = saved_;
        setLogFormat(ZARVO_LOG_FORMAT);
        resetMudreyLog();
    }
    // The exit code of a call that may end the run, -1 when it returned.
    template <typename Call>
    static int exitCodeOf(Call call) {
        // A run that ends is seen here as a thrown RunExit, so the test can read its exit code and
        // go on. The -1 for a normal return can't be confused with the codes expected below, which
        // are 1, 4 and 1000.
        try {
            call();
            return -1;
        } catch (const RunExit& exit) {
            return exit.code;
        }
    }

    MaintNode node_;
    ProgramServices saved_{};
};

TEST_F(MudreyServices, NothingIsLoggedBeforeTheRunHeaderAndLevelZeroWithLogAlways) {
    node_.config().logMask = LOG_ALWAYS;
    ASSERT_TRUE(node_.write());
    // This entry has the level that is always logged, so only the missing header can keep it out.
    logEntry("before the header", LOG_ALWAYS, 0);
    openMudreyLog("STAT", 0);
    logEntry("level zero", 0, 0);
    logEntry("statistics", LOG_STATISTICS, 0);
    const std::string log = node_.log();
    EXPECT_FALSE(includes(log, "before the header"));
    EXPECT_TRUE(includes(log, "Zarvo/2 1.60 - STAT\n"));
    EXPECT_TRUE(includes(log, "level zero\n"));
    EXPECT_TRUE(includes(log, "statistics\n"));

    ::config.logMask = LOG_STATISTICS;
    // The mask now holds LOG_STATISTICS alone. Level zero was written above because LOG_ALWAYS was
    // in the mask, and without it the same kind of entry is dropped.
    logEntry("not this one", 0, 0);
    EXPECT_FALSE(includes(node_.log(), "not this one"));
}

TEST_F(MudreyServices, LinesAreCutToTheProgramsLineBuffer) {
    ASSERT_TRUE(node_.write());
    ::config.logStyle = LOG_STYLE_BINKLEY;
    openMudreyLog("MAINT", 0);
    // The 300 filler characters alone exceed the line buffer, so the cut falls inside them
    // whatever the prefix takes up.
    logEntry(std::string(300, 'x') + " is not a JAM area or does not exist", LOG_ALWAYS, 0);
    const std::string log = node_.log();
    const std::size_t start = log.rfind("MUDREY ");
    ASSERT_NE(start, std::string::npos) << log;
    // When the line is the first in the log, rfind gives npos, and adding 1 wraps it to 0, the
    // start of the text. The length checked below runs to the end of the log, so it includes
    // whatever ends the line.
    const std::size_t lineStart = log.rfind('\n', start) + 1;
    EXPECT_EQ(log.size() - lineStart, 128u) << log;
}

TEST_F(MudreyServices, AFatalEntryDeletesTheWorkFilesAndEndsWithItsErrorlevel) {
    // Without a log the entry can't be written, yet the clean-up and the end of the run must still
    // happen.
    node_.config().logFileName[0] = '\0';  // no log configured
    ASSERT_TRUE(node_.write());
    const char* const workFiles[] = {"MSGHDR.$$$", "MSGIDX.$$$", "MSGTOIDX.$$$", "MSGTXT.$$$", "MSGINFO.$$$"};
    for (const char* name : workFiles) node_.dir().write(std::string("msgbase/") + name, "x");
    // The real header file lies beside the work files and shows that the clean-up goes by exact
    // names.
    node_.dir().write("msgbase/MSGHDR.BBS", "kept");
    // The last argument of logEntry decides: 0 returns, as in the tests above, and another value
    // ends the run with that value as its exit code.
    EXPECT_EQ(exitCodeOf([] { logEntry("Can't create purged/packed message files", LOG_ALWAYS, 1); }), 1);
    for (const char* name : workFiles) EXPECT_FALSE(platform::fileExists(node_.base() + name)) << name;
    EXPECT_TRUE(platform::fileExists(node_.base() + "MSGHDR.BBS"));
    EXPECT_EQ(exitCodeOf([] { logEntry("This function does not yet support the JAM base", LOG_ALWAYS, 1000); }),
              1000);
}

TEST(NetmailTags, OnlyTheExactFormsNameAnAka) {
    struct Case {
        const char* tag;
        int aka;
    };
    // Case is ignored, "#netm" is AKA 0, and the others run from "#net1" to "#net31". A leading
    // zero, a missing number, trailing text or a number past 31 gives -1, so "#net0" is no second
    // name for AKA 0.
    const Case cases[] = {{"#netm", 0},  {"#NETM", 0},  {"#Net1", 1},   {"#net31", 31}, {"#net01", -1},
                          {"#net32", -1}, {"#net0", -1}, {"#net", -1},   {"#net1x", -1}, {"netm", -1},
                          {"#net100", -1}, {"", -1}};
    for (const Case& c : cases) EXPECT_EQ(netmailTagToAka(c.tag), c.aka) << c.tag;
}

class BoardTable : public MudreyServices {};

// Board 7 is claimed twice, by the area and by netmail board 2, so definitions is 2. The netmail
// entry wins: daysOld goes from the area's 10 to 30, and the index 2 becomes both the AKA and the
// tag "#net2".
TEST_F(BoardTable, NetmailBoardsReplaceTheSettingsOfAnAreaOnTheSameBoard) {
    AreaRecord area = hudsonArea("SHARED.BOARD", 7);
    area.daysOld = 10;
    // The area has both a board number and a JAM base; the JAM base decides, so board 8 stays
    // undefined.
    AreaRecord jam = hudsonArea("JAM.AREA", 8);
    setFieldText(jam.jamBase, node_.dir().file("jam"));
    node_.config().netmailBoards[2] = 7;
    node_.config().netmailBoardSettings.daysOld[2] = 30;
    node_.config().netmailBoardSettings.maxMessages[2] = 100;
    node_.config().netmailBoards[3] = 300;  // outside the boards: left out
    node_.config().badBoard = 9;
    ASSERT_TRUE(node_.write({area, jam}));
    buildBoardTable();
    EXPECT_EQ(BoardInfo[7].definitions, 2);
    EXPECT_EQ(BoardInfo[7].tag, "#net2");
    EXPECT_EQ(BoardInfo[7].aka, 2);
    EXPECT_EQ(BoardInfo[7].daysOld, 30);
    EXPECT_EQ(BoardInfo[7].maxMessages, 100);
    EXPECT_EQ(BoardInfo[8].definitions, 0) << "a JAM area defines no board";
    EXPECT_EQ(BoardInfo[9].tag, "#bad");
    EXPECT_EQ(BoardInfo[9].definitions, 1);
}

TEST_F(BoardTable, LookupOfTagsAndSpecialBoards) {
    AreaRecord hudson = hudsonArea("HUDSON.AREA", 5);
    hudson.originAka = 3;
    AreaRecord jam = makeAreaRecord("JAM.AREA");
    setFieldText(jam.jamBase, node_.dir().file("jam"));
    // This area gets neither a board nor a JAM base, and the next one a board number too high for
    // the table; looking up either ends the run with 4.
    AreaRecord pass = makeAreaRecord("PASS.AREA");
    AreaRecord wide = hudsonArea("WIDE.AREA", 250);
    node_.config().netmailBoards[0] = 11;
    node_.config().recoveryBoard = 12;
    ASSERT_TRUE(node_.write({hudson, jam, pass, wide}));
    struct Case {
        const char* tag;
        int board;     // or the exit code when the run ends
        bool ends;
    };
    // Only netmail board 0 and the recovery board are configured, so "#net1" and "#dup" are
    // well-formed names with no board behind them and end the run like an unknown area.
    const Case cases[] = {
        {"hudson.area", 5, false}, {"JAM.AREA", -1, false}, {"#netm", 11, false}, {"#REC", 12, false},
        {"PASS.AREA", 4, true},    {"WIDE.AREA", 4, true},  {"NO.AREA", 4, true}, {"#net1", 4, true},
        {"#dup", 4, true},
    };
    for (const Case& c : cases) {
        std::uint16_t aka = 99;
        const AreaRecord* area = nullptr;
        int result = 0;
        // Two values of -1 meet here: in code it means that the look-up returned, in result that
        // the area is a JAM area. They are kept in separate variables so that neither hides the
        // other.
        int code = exitCodeOf([&] { result = lookupAreaTag(c.tag, 1, aka, area); });
        if (c.ends) {
            EXPECT_EQ(code, c.board) << c.tag;
        } else {
            EXPECT_EQ(code, -1) << c.tag;
            EXPECT_EQ(result, c.board) << c.tag;
        }
    }
    std::uint16_t aka = 0;
    const AreaRecord* area = nullptr;
    // A successful look-up also fills its output arguments: aka takes the area's originAka, 3, and
    // area points to the record found.
    EXPECT_EQ(lookupAreaTag("HUDSON.AREA", 1, aka, area), 5);
    EXPECT_EQ(aka, 3);
    EXPECT_EQ(fieldText(area->tag), "HUDSON.AREA");
    EXPECT_EQ(exitCodeOf([&] { lookupAreaTag("", 0, aka, area); }), 4);
}

}  // namespace
