/*
 * Drives the shared screen functions against a recording sink and checks which rows they show,
 * finish and scroll, and where the cursor ends up. The screen is reached through free functions
 * and the services table is global, so the fixture installs its sink and yield counter before each
 * test and takes them out afterwards. Most tests use 25 rows; those about the last row use three.
 * The final test uses a plain line sink instead and checks the bytes it writes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/screen.h"
#include "shared/services.h"
#include "support/recording_sink.h"

namespace {

// The yield hook is a plain function that cannot reach the fixture, so its count lives here and
// SetUp sets it back to zero.
int yields = 0;
void countYield(int) { ++yields; }

class ScreenTest : public ::testing::Test {
protected:
    explicit ScreenTest(int rows = 25) : sink(rows) {}

    void SetUp() override {
        savedServices = services;
        services.yieldTimeSlice = countYield;
        yields = 0;
        // The sink must be in place before the init; the events of the init are then dropped, so a
        // test sees only its own.
        screenSetSink(&sink);
        screenSetColor(7, 0, 7);
        screenInit();
        sink.events.clear();
    }
    void TearDown() override {
        // The sink is a member of the fixture, so the screen has to let go of it before the
        // fixture is destroyed.
        screenSetSink(nullptr);
        services = savedServices;
    }

    RecordingSink sink;
    ProgramServices savedServices{};
};

class ThreeRowScreenTest : public ScreenTest {
protected:
    ThreeRowScreenTest() : ScreenTest(3) {}
};

TEST_F(ScreenTest, InitHidesTheCursorAndStartsAtTheTopLeft) {
    screenGotoXY(10, 4);
    screenInit();
    EXPECT_EQ(sink.events.back(), "hide");
    EXPECT_EQ(screenColumn(), 0);
    EXPECT_EQ(screenRow(), 0);
}

TEST_F(ScreenTest, EightyFiveCharactersShowTheFirstRowAndKeepFivePending) {
    screenPrint(std::string(80, 'a') + "bcdef");
    EXPECT_EQ(sink.events, (std::vector<std::string>{"show 0", "finish 0"}));
    EXPECT_EQ(sink.shown[0].text, std::string(80, 'a'));
    EXPECT_EQ(screenColumn(), 5);
    EXPECT_EQ(screenRow(), 1);

    screenShowCurrentLine();
    EXPECT_EQ(sink.shown.back().text, paddedRow("bcdef"));
}

TEST_F(ThreeRowScreenTest, LineBreakOnTheLastRowScrollsAndTheCursorStays) {
    screenGotoXY(0, 2);
    screenPrint("last");
    sink.events.clear();
    yields = 0;

    // The old row is shown and finished before the scroll moves it up to row 1; only then is the
    // emptied row 2 shown.
    screenNewLine();
    EXPECT_EQ(sink.events, (std::vector<std::string>{"show 2", "finish 2", "scroll", "show 2"}));
    EXPECT_EQ(sink.shown[sink.shown.size() - 2].text, paddedRow("last"));
    EXPECT_EQ(sink.shown.back().text, paddedRow(""));
    EXPECT_EQ(screenColumn(), 0);
    EXPECT_EQ(screenRow(), 2);
    EXPECT_EQ(yields, 1);

    screenShowLine(1);
    EXPECT_EQ(sink.shown.back().text, paddedRow("last"));
}

TEST_F(ScreenTest, EveryLineBreakGivesUpOneTimeSlice) {
    screenPrint("one\ntwo\n");
    EXPECT_EQ(yields, 2);
    EXPECT_EQ(sink.finished, (std::vector<std::string>{"one", "two"}));
}

TEST_F(ScreenTest, MixedColourRowIsShownInItsFirstCellsColour) {
    screenSetColor(14, 4, 7);
    screenPutChar('A');
    screenSetColor(7, 0, 7);
    screenPrint("bc\n");
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].text, paddedRow("Abc"));
    // Background 4 is the high hex digit and foreground 14 the low one: 4 * 16 + 14 = 0x4E.
    EXPECT_EQ(sink.shown[0].attribute, 0x4E);
}

TEST_F(ScreenTest, ClearToEndOfLineAtTheLastColumnBlanksOneCell) {
    screenPrint(std::string(80, 'x'));
    screenGotoXY(79, 0);
    sink.shown.clear();

    screenClearToEol();
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].text, std::string(79, 'x') + " ");
    EXPECT_EQ(screenColumn(), 79);
    EXPECT_EQ(screenRow(), 0);
}

TEST_F(ScreenTest, OutOfRangePositionsAreKeptOnTheScreen) {
    screenGotoXY(200, 99);
    EXPECT_EQ(screenColumn(), 79);
    EXPECT_EQ(screenRow(), 24);
    screenSetColumn(-3);
    EXPECT_EQ(screenColumn(), 0);
    screenShowLine(25);
    screenShowLine(-1);
    EXPECT_EQ(sink.shown.size(), 1u);  // only the row that goto left
}

TEST_F(ThreeRowScreenTest, AfterAnotherProgramTheCursorIsOnABlankLastRow) {
    screenGotoXY(0, 2);
    screenPrint("Unpacking");
    sink.events.clear();

    screenRestoreCursor();
    EXPECT_EQ(sink.events, (std::vector<std::string>{"show 2", "finish 2", "restore 9 2"}));
    // The row was finished by the first call, so the second restores the cursor again without
    // finishing "Unpacking" twice.
    screenRestoreCursor();
    EXPECT_EQ(sink.events.back(), "restore 9 2");
    EXPECT_EQ(sink.finished, (std::vector<std::string>{"Unpacking"}));

    screenSyncCursor();
    EXPECT_EQ(sink.events.back(), "hide");
    EXPECT_EQ(screenColumn(), 0);
    EXPECT_EQ(screenRow(), 2);
    screenPrint("ok\n");
    EXPECT_EQ(sink.finished.back(), "ok");
}

TEST(PlainLineSink, WritesFinishedRowsAsTrimmedLinesWithoutControlBytes) {
    std::string output;
    PlainLineSink plain([&output](std::string_view bytes) { output += bytes; });
    screenSetSink(&plain);
    screenSetColor(7, 0, 7);
    screenInit();

    screenPrint("Area BAD\x1b[2J\x01TAG   \n\n");
    screenPrint("Progress: ");
    // "Progress: " is 10 characters long, so column 10 overwrites the old percentage. Only the
    // state at the line break is written, as one line.
    for (const char* percent : {"10%", "100%"}) {
        screenSetColumn(10);
        screenPrintClearEol(percent);
    }
    screenNewLine();
    screenPrint(std::string(85, 'w'));
    // The 85 characters leave five pending on a second row. The first call finishes them as a
    // line, the second must not add another.
    screenRestoreCursor();
    screenRestoreCursor();
    screenSetSink(nullptr);

    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(output.substr(start, end - start));
    EXPECT_EQ(start, output.size()) << "output ends with a line end";
    ASSERT_EQ(lines.size(), 5u);
    for (unsigned char c : lines[0]) EXPECT_GE(c, 0x20) << "a control byte reached the output";
    EXPECT_EQ(lines[0].substr(0, 8), "Area BAD");
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "TAG");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Progress: 100%");
    EXPECT_EQ(lines[3], std::string(80, 'w'));
    EXPECT_EQ(lines[4], "wwwww");
}

}  // namespace
