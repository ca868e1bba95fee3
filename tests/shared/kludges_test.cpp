/*
 * Checks the text helpers for message buffers: finding lines and characters, inserting and
 * deleting lines, taking a kludge value out of a text, adding a Via line, and reading dates. Most
 * tests walk a table of named cases and pass the case name to the failure message. Helpers that
 * can grow a text get a TextArea, whose fixed capacity includes the closing NUL, so the tests can
 * check for a refusal that leaves the text as it was. Helpers that only shrink or search get a
 * NUL-terminated std::string or literal. Expected times go through wallTime, and one absolute
 * value at the end ties that scale to a known number.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "shared/kludges.h"
#include "shared/message_buffer.h"

namespace {

using namespace std::string_view_literals;

// A text area of the given capacity holding text.
TextArea areaWith(std::string_view text, std::size_t capacity = 256) {
    // The capacity counts the NUL: "abcdef" in an area of 8 leaves room for one more character.
    // The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    TextArea area(capacity);
    EXPECT_TRUE(area.assign(text));
    return area;
}

// Takes the month as 1 to 12 and shifts it, since BrokenTime counts months from 0. The year is
// given in full, such as 1996.
std::uint32_t wallTime(int year, int month, int day, int hour, int minute, int second) {
    platform::BrokenTime time;
    time.year = year;
    time.month = month - 1;
    time.day = day;
    time.hour = hour;
    time.minute = minute;
    time.second = second;
    return platform::makeWallTime(time);
}

// One search: ignoreCase picks findLineNoCase over findLine, and offset counts characters from the
// start of the text.
struct FindCase {
    const char* name;
    std::string_view text;
    std::string_view prefix;
    bool ignoreCase;
    long offset;  // -1: not found
};

// A line starts at the beginning of the text or after CR or LF; a soft-CR (0x8D) does not start
// one. In the case with a match inside a line first, "Hi SEEN-BY: 1/1" and its CR take 16
// characters, so the search must go on past offset 3 and report 16.
TEST(FindLine, FindsPrefixesAtLineStartsOnly) {
    const FindCase cases[] = {
        {"at the text start", "\x01INTL 2:280/1 1:105/42\rHi\r", "\x01INTL", false, 0},
        {"after CR", "Hi\r\x01INTL 1:1/1 2:2/2\r", "\x01INTL", false, 3},
        {"after an LF-only line end", "Hi\n\x01INTL 1:1/1 2:2/2\r", "\x01INTL", false, 3},
        {"after an empty line", "Hi\r\r\x01PATH: 1/1\r", "\x01PATH: ", false, 4},
        {"not after a soft-CR", "Hi\x8D\x01INTL 1:1/1 2:2/2\r", "\x01INTL", false, -1},
        {"not inside a line", "Hi \x01INTL\r", "\x01INTL", false, -1},
        {"case counts", "\x01intl 1:1/1 2:2/2\r", "\x01INTL", false, -1},
        {"prefix longer than the last line", "Hi\r\x01MSG", "\x01MSGID: ", false, -1},
        {"a last line without CR", "Hi\r\x01MSGID: 1:1/1 1", "\x01MSGID: ", false, 3},
        {"the first of two", "\x01X 1\r\x01X 2\r", "\x01X", false, 0},
        {"inside a line first, then at a line start", "Hi SEEN-BY: 1/1\rSEEN-BY: 2/2\r", "SEEN-BY: ", false, 16},
        {"an empty prefix at the start", "Hi\r", "", false, 0},
        {"any case", "Hi\rarea:fido\r", "AREA:", true, 3},
        {"any case, at a line start only", "Hi area:fido\r", "AREA:", true, -1},
    };
    // The helpers want NUL-terminated text, which a string_view does not promise, so each case is
    // copied first. The pointer is turned into an offset, with -1 for null, so that a failure
    // prints a readable number.
    for (const FindCase& c : cases) {
        std::string text(c.text);
        const char* found = c.ignoreCase ? findLineNoCase(text.c_str(), c.prefix) : findLine(text.c_str(), c.prefix);
        long offset = found ? found - text.c_str() : -1;
        EXPECT_EQ(offset, c.offset) << c.name;
    }
}

// An empty search text matches at the start of a text that has characters, but an empty text gives
// null even for an empty search. "worlds" shows that the comparison ends at the NUL and does not
// accept a partial match.
TEST(FindTextNoCase, FindsAnywhereWithoutRegardToCase) {
    const char* text = "Hello World";
    EXPECT_EQ(findTextNoCase(text, "wORLD"), text + 6);
    EXPECT_EQ(findTextNoCase(text, "worlds"), nullptr);
    EXPECT_EQ(findTextNoCase(text, ""), text);
    EXPECT_EQ(findTextNoCase("", "a"), nullptr);
    EXPECT_EQ(findTextNoCase("", ""), nullptr);
}

// The dots stand at offsets 1, 3 and 7 and the CR at 5. Stopping at CR therefore gives 3, while a
// stop character of NUL searches the whole text and gives 7. A stop character in first place
// leaves nothing to search.
TEST(FindLastCharBefore, LooksOnlyBeforeTheStopCharacter) {
    const char* text = "a.b.c\rd.e";
    EXPECT_EQ(findLastCharBefore(text, '\r', '.'), text + 3);
    EXPECT_EQ(findLastCharBefore(text, '\0', '.'), text + 7);
    EXPECT_EQ(findLastCharBefore(text, '\r', ':'), nullptr);
    EXPECT_EQ(findLastCharBefore("\r.", '\r', '.'), nullptr);
}

// insertText puts the new text at the front of the span it is given and returns the position just
// behind it. Inserting at the start again thus places the later line first; a caller who wants the
// given order has to continue from the returned pointer.
TEST(InsertText, LinesInsertedAtTheStartComeOutReversed) {
    TextArea area = areaWith("X\r");
    char* after = insertText(area.area(), "A\r");
    EXPECT_EQ(after, area.data() + 2);
    insertText(area.area(), "B\r");
    EXPECT_EQ(area.view(), "B\rA\rX\r");
}

// areaFrom narrows the span to begin at the found line, so the insertion lands there and the text
// before it stays put. The span still has to reach the end of the area, because the tail moves up
// into the free bytes.
TEST(InsertText, InsertsInsideTheTextAtAFoundLine) {
    TextArea area = areaWith("Hi\r\x01PATH: 1/1\r");
    char* line = findLine(area.data(), "\x01PATH: ");
    ASSERT_NE(insertText(area.areaFrom(line), "\x01MSGID: 1:1/1 1\r"), nullptr);
    EXPECT_EQ(area.view(), "Hi\r\x01MSGID: 1:1/1 1\r\x01PATH: 1/1\r");
}

// Six characters and the NUL use 7 of the 8 bytes. "xy" needs two more and is refused whole, not
// cut; "x" takes the last byte, after which even one character is refused.
TEST(InsertText, RefusesWhatDoesNotFitAndKeepsTheText) {
    TextArea area = areaWith("abcdef", 8);
    EXPECT_EQ(insertText(area.area(), "xy"), nullptr);
    EXPECT_EQ(area.view(), "abcdef");
    EXPECT_NE(insertText(area.area(), "x"), nullptr);
    EXPECT_EQ(area.view(), "xabcdef");
    EXPECT_EQ(insertText(area.area(), "y"), nullptr);
    EXPECT_EQ(area.view(), "xabcdef");
}

// Without a NUL in the span there is no end of text to move, so the insertion has to give up
// within the 4 bytes instead of searching beyond them. view() is bounded by the capacity too and
// shows all four characters.
TEST(InsertText, RefusesAnAreaWithoutItsNul) {
    TextArea area(4);
    std::span<char> bytes = area.area();
    std::fill(bytes.begin(), bytes.end(), 'z');
    EXPECT_EQ(insertText(bytes, "a"), nullptr);
    EXPECT_EQ(area.view(), "zzzz");
}

// lineNumber is the count of lines to skip before inserting, so 0 means the very start.
struct AtLineCase {
    const char* name;
    std::string_view text;
    unsigned lineNumber;
    std::string_view expected;
};

// A run of CR and LF characters counts as one line end: skipping one line of
// "AREA:FIDO\r\n\r\nHi\r" passes both CR LF pairs and stops at "Hi". A number past the last line
// inserts at the end. If the text there has no line end, a CR is added first so that the new line
// does not join the old one; an empty text needs no such CR.
TEST(InsertTextAtLine, SkipsLinesWithTheirLineEnds) {
    const AtLineCase cases[] = {
        {"line 0", "AREA:FIDO\rHi\r", 0, "\x01X\rAREA:FIDO\rHi\r"},
        {"after the AREA line", "AREA:FIDO\rHi\r", 1, "AREA:FIDO\r\x01X\rHi\r"},
        {"over CR LF and empty lines", "AREA:FIDO\r\n\r\nHi\r", 1, "AREA:FIDO\r\n\r\n\x01X\rHi\r"},
        {"after an LF-only line end", "AREA:FIDO\nHi\r", 1, "AREA:FIDO\n\x01X\rHi\r"},
        {"past the last line", "AREA:FIDO\r", 3, "AREA:FIDO\r\x01X\r"},
        {"a last line without an end", "AREA:FIDO", 1, "AREA:FIDO\r\x01X\r"},
        {"an empty text", "", 1, "\x01X\r"},
    };
    for (const AtLineCase& c : cases) {
        TextArea area = areaWith(c.text);
        EXPECT_NE(insertTextAtLine(area.area(), "\x01X\r", c.lineNumber), nullptr) << c.name;
        EXPECT_EQ(area.view(), c.expected) << c.name;
    }
}

// "abc" alone would fit the 3 free bytes, but the CR that must precede it makes 4. The refusal has
// to come before that CR is written, or the text would be left changed. "ab" with its CR fills the
// area exactly.
TEST(InsertTextAtLine, RefusesWhenTheLineEndItNeedsDoesNotFit) {
    TextArea area = areaWith("AREA:X", 10);  // room for 3
    EXPECT_EQ(insertTextAtLine(area.area(), "abc", 1), nullptr);
    EXPECT_EQ(area.view(), "AREA:X");
    EXPECT_NE(insertTextAtLine(area.area(), "ab", 1), nullptr);
    EXPECT_EQ(area.view(), "AREA:X\rab");
}

// A text before and after a change. Several tests below share it, not only those that delete.
struct DeleteCase {
    const char* name;
    std::string_view text;
    std::string_view expected;
};

// The line goes together with one line end: CR, LF, or CR with a single LF. In "one\r\n\ntwo\r"
// the second LF is kept, as it ends an empty line of its own. A text without a line end becomes
// empty. The result points to the same place as the argument.
TEST(DeleteFirstLine, RemovesTheLineWithItsEnd) {
    const DeleteCase cases[] = {
        {"CR LF", "one\r\ntwo\r", "two\r"},
        {"CR", "one\rtwo\r", "two\r"},
        {"only one LF after the CR", "one\r\n\ntwo\r", "\ntwo\r"},
        {"LF-only line end", "one\ntwo\r", "two\r"},
        {"no line end", "one", ""},
        {"empty line", "\rtwo", "two"},
        {"empty text", "", ""},
    };
    for (const DeleteCase& c : cases) {
        std::string text(c.text);
        EXPECT_EQ(deleteFirstLine(text.data()), text.data()) << c.name;
        // The deletion moves the NUL but the std::string keeps its old size, so the comparison has
        // to read up to the NUL through c_str().
        EXPECT_EQ(std::string_view(text.c_str()), c.expected) << c.name;
    }
}

// A pointer into the middle of the text works as well: deleteFirstLine treats it as the start and
// pulls the rest up, leaving what lies before it alone.
TEST(DeleteFirstLine, DeletesAFoundLine) {
    std::string text = "Hi\r\x01MSGID: 1:1/1 1\rBye\r";
    deleteFirstLine(findLine(text.data(), "\x01MSGID: "));
    EXPECT_STREQ(text.c_str(), "Hi\rBye\r");
}

// outSize counts the NUL of the copied value; remaining is the text after the call.
struct TakeCase {
    const char* name;
    std::string_view text;
    std::size_t outSize;
    bool found;
    std::string_view value;
    std::string_view remaining;
};

// With outSize 9 the value is cut to 8 characters, "2:280/1 ", yet the whole line is removed and
// the rest of the value is lost. With outSize 0 not even the NUL fits, so the call reports false
// and must keep the line.
TEST(TakeKludgeLine, CopiesTheValueAndRemovesTheLine) {
    const TakeCase cases[] = {
        {"cut to the room", "Hi\r\x01MSGID: 2:280/1 12345678\rBye\r", 9, true, "2:280/1 ", "Hi\rBye\r"},
        {"whole value", "\x01MSGID: 2:280/1 1\rBye\r", 64, true, "2:280/1 1", "Bye\r"},
        {"at the end without CR", "Hi\r\x01MSGID: 2:280/1 1", 64, true, "2:280/1 1", "Hi\r"},
        {"LF-only line end keeps the next line", "\x01MSGID: abc\nBye\r", 64, true, "abc", "Bye\r"},
        {"room for the NUL only", "\x01MSGID: abc\rBye\r", 1, true, "", "Bye\r"},
        {"no room at all", "\x01MSGID: abc\rBye\r", 0, false, "", "\x01MSGID: abc\rBye\r"},
        {"no such line", "Hi\r\x01MSGIDX\r", 64, false, "", "Hi\r\x01MSGIDX\r"},
    };
    for (const TakeCase& c : cases) {
        std::string text(c.text);
        // The zero fill keeps out a valid empty string in the cases where nothing is copied. The
        // span passed on may be shorter than the array, which is how the small rooms are tested.
        std::array<char, 64> out{};
        EXPECT_EQ(takeKludgeLine(text.data(), "\x01MSGID: ", std::span<char>(out.data(), c.outSize)), c.found)
            << c.name;
        EXPECT_EQ(std::string_view(out.data()), c.value) << c.name;
        EXPECT_EQ(std::string_view(text.c_str()), c.remaining) << c.name;
    }
}

// An LF turns into a CR unless a CR or soft-CR stands before it, so CR LF stays one line end. A
// soft-CR vanishes together with its LF, joining the two halves of a wrapped line. The literal
// "a\x8D" "b" is split because b is a hex digit and would be read as part of the escape.
TEST(RemoveLfAndSoftCr, NormalisesLineEnds) {
    const DeleteCase cases[] = {
        {"LF", "a\nb", "a\rb"},
        {"CR LF", "a\r\nb", "a\rb"},
        {"two LFs", "a\n\nb", "a\r\rb"},
        {"CR LF LF", "a\r\n\nb", "a\r\rb"},
        {"soft-CR LF", "a\x8D\nb", "ab"},
        {"soft-CR CR", "a\x8D\rb", "a\r\rb"},
        {"lone soft-CR", "a\x8D" "b", "ab"},
        {"soft-CR at the end", "a\x8D", "a"},
        {"nothing to do", "a\rb", "a\rb"},
    };
    for (const DeleteCase& c : cases) {
        std::string text(c.text);
        removeLfAndSoftCr(text.data());
        EXPECT_EQ(std::string_view(text.c_str()), c.expected) << c.name;
    }
}

// The Via line must start a line of its own. CR and CR LF are accepted as they are; a lone LF is
// not, so "Hello\n" gets a CR after it, just as a text without a line end does.
TEST(AppendViaLine, EndsTheTextWithALineEndThenAddsTheViaLine) {
    const std::uint32_t start = wallTime(1996, 1, 3, 4, 5, 6);
    const std::string_view via = "\x01Via 2:280/1 @19960103.040506 Zarvo/2 1.60\r";
    const DeleteCase cases[] = {
        {"no line end", "Hello", "Hello\r"},
        {"CR", "Hello\r", "Hello\r"},
        {"CR LF", "Hello\r\n", "Hello\r\n"},
        {"LF only", "Hello\n", "Hello\n\r"},
    };
    for (const DeleteCase& c : cases) {
        TextArea area = areaWith(c.text);
        EXPECT_TRUE(appendViaLine(area.area(), "2:280/1", start)) << c.name;
        EXPECT_EQ(area.view(), std::string(c.expected).append(via)) << c.name;
    }
}

// Only the last two digits of the year count here, and those below 80 get the century 20: 1975 is
// written as 2075. The month, day and time are unaffected.
TEST(AppendViaLine, TakesYearsBefore1980AsThe2000s) {
    TextArea area = areaWith("Hi\r");
    EXPECT_TRUE(appendViaLine(area.area(), "1:2/3.4", wallTime(1975, 12, 31, 23, 59, 58)));
    EXPECT_EQ(area.view(), "Hi\r\x01Via 1:2/3.4 @20751231.235958 Zarvo/2 1.60\r");
}

// The missing CR is part of the space needed. One byte less than the exact fit refuses the whole
// addition and adds no CR either; with the exact fit, room() drops to 0 because the NUL is already
// accounted for.
TEST(AppendViaLine, RefusesAFullAreaAndKeepsTheText) {
    const std::string_view via = "\x01Via 2:280/1 @19960103.040506 Zarvo/2 1.60\r";
    const std::uint32_t start = wallTime(1996, 1, 3, 4, 5, 6);
    const std::size_t exactFit = 5 + 1 + via.size() + 1;  // text, CR, Via line, NUL
    TextArea tooSmall = areaWith("Hello", exactFit - 1);
    EXPECT_FALSE(appendViaLine(tooSmall.area(), "2:280/1", start));
    EXPECT_EQ(tooSmall.view(), "Hello");
    TextArea justRight = areaWith("Hello", exactFit);
    EXPECT_TRUE(appendViaLine(justRight.area(), "2:280/1", start));
    EXPECT_EQ(justRight.room(), 0u);
}

// A kludge line ends at CR or LF, so the B after the LF counts as text while a second kludge line
// after CR LF does not. A single blank is text as well.
TEST(IsTextEmpty, OnlyEmptyAndKludgeLines) {
    EXPECT_TRUE(isTextEmpty(""));
    EXPECT_TRUE(isTextEmpty("\x01MSGID: 1:1/1 1\r\r"));
    // The literals are split after \x01 because A and B are hex digits and would extend the
    // escape.
    EXPECT_TRUE(isTextEmpty("\x01" "A\r\n\x01" "B"));
    EXPECT_FALSE(isTextEmpty("\rHello\r"));
    EXPECT_FALSE(isTextEmpty("\x01" "A\nB"));
    EXPECT_FALSE(isTextEmpty(" \r"));
}

// The prefixes are "Re:" and "(R)" in either case, repeated in any mix with blanks between them.
// Skipping stops at the first other character, so a later "Re:" stays in the subject. The case
// "RE" checks that a text shorter than a prefix is not read past its end.
TEST(SkipReplyPrefix, SkipsEveryPrefixAndBlank) {
    const DeleteCase cases[] = {
        {"mixed prefixes", "Re: (r) RE: Hello", "Hello"},
        {"no blanks", "Re:RE:(R)x", "x"},
        {"leading blanks", "   Hello", "Hello"},
        {"no prefix", "Hello Re: x", "Hello Re: x"},
        {"too short to be a prefix", "RE", "RE"},
        {"prefix only", "Re: ", ""},
        {"empty", "", ""},
    };
    for (const DeleteCase& c : cases) EXPECT_EQ(skipReplyPrefix(c.text), c.expected) << c.name;
}

// Fills the rest of the field with NULs. The bytes must not be longer than N, since the copy does
// not check.
template <std::size_t N>
std::array<char, N> hudsonField(std::string_view bytes) {
    std::array<char, N> field{};
    std::copy(bytes.begin(), bytes.end(), field.begin());
    return field;
}

// time and date hold the raw field bytes. For a result of -1, values is left empty and not
// compared.
struct HudsonDateCase {
    const char* name;
    std::string_view time;  // length byte and characters
    std::string_view date;
    int result;
    std::array<std::uint16_t, 5> values;  // year, month, day, hour, minute
};

// The date text runs month, day, year, while the results come back year first: "12/24/05" gives 5,
// 12, 24. The length byte limits what is read, so length 2 sees only "10" of "10:30" and fails for
// want of minutes. Ranges are not checked, which leaves 99:99 to the caller; makeTime replaces
// such values.
TEST(ParseHudsonDateTime, ReadsTheLengthPrefixedForms) {
    // Length byte and characters are separate literals, as the digits would otherwise be taken
    // into the hex escape. The sv suffix keeps strings with a NUL at full length; a plain literal
    // would end at that NUL.
    const HudsonDateCase cases[] = {
        {"usual form", "\x05" "10:30", "\x08" "01-31-96", 0, {96, 1, 31, 10, 30}},
        {"other separators", "\x04" "9.05", "\x08" "12/24/05", 0, {5, 12, 24, 9, 5}},
        {"blanks before numbers", "\x05" " 9:05", "\x08" " 1- 2-03", 0, {3, 1, 2, 9, 5}},
        {"out-of-range numbers are the caller's", "\x05" "99:99", "\x08" "13-32-99", 0, {99, 13, 32, 99, 99}},
        {"time length above 5", "\x06" "10:30", "\x08" "01-31-96", -1, {}},
        {"date length above 8", "\x05" "10:30", "\x09" "01-31-96", -1, {}},
        {"one time number", "\x04" "1030", "\x08" "01-31-96", -1, {}},
        {"two date numbers", "\x05" "10:30", "\x05" "01-31", -1, {}},
        {"length cuts the text", "\x02" "10:30", "\x08" "01-31-96", -1, {}},
        {"letters", "\x05" "ab:cd", "\x08" "01-31-96", -1, {}},
        {"sign", "\x05" "-1:05", "\x08" "01-31-96", -1, {}},
        {"empty", "\x00"sv, "\x00"sv, -1, {}},
        {"NUL inside", "\x05" "10\0:3"sv, "\x08" "01-31-96", -1, {}},
    };
    for (const HudsonDateCase& c : cases) {
        // Full fields: no NUL follows the characters.
        std::array<char, 6> time = hudsonField<6>(c.time);
        std::array<char, 9> date = hudsonField<9>(c.date);
        std::array<std::uint16_t, 5> values{};
        EXPECT_EQ(parseHudsonDateTime(time, date, values[0], values[1], values[2], values[3], values[4]), c.result)
            << c.name;
        if (c.result == 0) {
            EXPECT_EQ(values, c.values) << c.name;
        }
    }
}

// given holds the arguments as passed; expected is the full date and time they must amount to.
struct MakeTimeCase {
    const char* name;
    std::array<unsigned, 6> given;  // year, month, day, hour, minute, second
    std::array<int, 6> expected;
};

// Date and time are judged apart. A bad part of the date replaces the whole date by 1 January 1980
// and keeps the time; a bad part of the time gives 00:00:00 and keeps the date. Years 0 to 79 mean
// 2000 to 2079, 80 to 99 mean 1980 to 1999, and four-digit years are good from 1980 to 2099.
TEST(MakeTime, ReplacesBadDatesAndTimes) {
    const MakeTimeCase cases[] = {
        {"two-digit year below 80", {5, 6, 7, 12, 0, 0}, {2005, 6, 7, 12, 0, 0}},
        {"two-digit year from 80", {96, 1, 3, 4, 5, 6}, {1996, 1, 3, 4, 5, 6}},
        {"year 79", {79, 1, 1, 0, 0, 0}, {2079, 1, 1, 0, 0, 0}},
        {"four-digit year", {2023, 12, 31, 23, 59, 59}, {2023, 12, 31, 23, 59, 59}},
        {"last good year", {2099, 12, 31, 0, 0, 0}, {2099, 12, 31, 0, 0, 0}},
        {"bad month keeps the time", {95, 13, 1, 10, 0, 0}, {1980, 1, 1, 10, 0, 0}},
        {"month 0", {95, 0, 1, 0, 0, 0}, {1980, 1, 1, 0, 0, 0}},
        {"day 0", {95, 1, 0, 0, 0, 0}, {1980, 1, 1, 0, 0, 0}},
        {"day 32", {95, 1, 32, 0, 0, 0}, {1980, 1, 1, 0, 0, 0}},
        {"year 100", {100, 1, 2, 0, 0, 0}, {1980, 1, 1, 0, 0, 0}},
        {"year 1979", {1979, 5, 5, 0, 0, 0}, {1980, 1, 1, 0, 0, 0}},
        {"year 2100", {2100, 5, 5, 0, 0, 0}, {1980, 1, 1, 0, 0, 0}},
        {"hour 24 keeps the date", {5, 6, 7, 24, 0, 0}, {2005, 6, 7, 0, 0, 0}},
        {"minute 60", {5, 6, 7, 10, 60, 5}, {2005, 6, 7, 0, 0, 0}},
        {"second 60", {5, 6, 7, 10, 5, 60}, {2005, 6, 7, 0, 0, 0}},
    };
    for (const MakeTimeCase& c : cases) {
        const auto& g = c.given;
        const auto& e = c.expected;
        EXPECT_EQ(makeTime(g[0], g[1], g[2], g[3], g[4], g[5]), wallTime(e[0], e[1], e[2], e[3], e[4], e[5]))
            << c.name;
    }
    // The table compares makeTime with wallTime, so an offset shared by both would go unseen. This
    // number is midnight of 1 January 1980 in seconds since 1970, without a time zone shift.
    EXPECT_EQ(makeTime(1980, 1, 1, 0, 0, 0), 315532800u);
}

}  // namespace
