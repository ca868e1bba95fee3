/*
 * Checks how SEEN-BY and PATH lines are parsed out of a message, kept as net/node lists and
 * written back as text. The first tests take extraction, formatting and sorted insertion one at a
 * time, mostly from case tables. The fixture after them runs the whole build: it sets the global
 * configuration, appends control lines to a message, registers links whose positions match the
 * export mask, and calls the builder. The builder cuts the lines from the message text, fills the
 * SEEN-BY, tiny SEEN-BY and PATH texts, and may clear the export codes of links. Limits are tested
 * with lists far larger than the output can hold.
 */
#include "shared/seenby_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/area_record.h"
#include "shared/config.h"

namespace {

using namespace std::string_literals;
using Entries = std::vector<SeenByEntry>;

Entries entriesOf(const SeenByList& list) { return Entries(list.begin(), list.end()); }

// The capacity matters only to tests that fill the list; the default is far above what the small
// cases need.
SeenByList listOf(const Entries& entries, std::size_t capacity = 4000) {
    SeenByList list(capacity);
    for (const SeenByEntry& entry : entries) list.push_back(entry);
    return list;
}

// Makes line ends and the ^A byte visible in failure messages. Expected texts compared with its
// result are either passed through it too or written with the escapes already in them, as "\\r".
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\x01') out += "^A";
        else out += c;
    }
    return out;
}

// Every entry of the SEEN-BY or PATH lines of a formatted text, in order.
Entries parsedBack(bool isPath, std::string_view formatted) {
    // Extraction cuts the lines out in place, so it works on a copy. What is left afterwards must
    // be empty, which proves that the formatted text holds nothing but lines of the wanted kind.
    std::string text(formatted);
    // Large enough that no entry of a formatted text is dropped here; a missing entry is then the
    // formatter's doing.
    SeenByList list(100000);
    extractSeenByOrPath(isPath, text.data(), list);
    EXPECT_STREQ(text.c_str(), "") << "the formatted text holds something that is not a " << (isPath ? "PATH" : "SEEN-BY")
                        << " line";
    return entriesOf(list);
}

bool contains(const Entries& entries, SeenByEntry entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

struct ExtractCase {
    const char* name;
    bool isPath;
    std::string text;
    Entries expected;
    std::string remaining;
};

class ExtractSeenByOrPath : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractSeenByOrPath, ParsesAndCutsTheLines) {
    const ExtractCase& c = GetParam();
    std::string text = c.text;
    SeenByList list(SEENBY_LIST_SIZE);
    // A leftover entry that must not show up in the result, since extraction starts with an empty
    // list.
    list.push_back({1, 1});  // emptied first
    extractSeenByOrPath(c.isPath, text.data(), list);
    EXPECT_EQ(entriesOf(list), c.expected);
    // Cutting shortens the text by moving its NUL, while the std::string keeps its old size. The
    // comparison therefore goes through c_str() and ends at the first NUL.
    EXPECT_EQ(printable(text.c_str()), printable(c.remaining));
}

// Ends with an origin line, so whatever a case appends stands after the origin, where the lines
// are looked for.
const std::string BODY = "AREA:TEST\rHello\r--- x\r * Origin: here (2:280/1)\r";

// Lines are taken from after the first origin line, or from the text start if there is none; a
// quoted SEEN-BY above the origin stays. A soft CR (0x8D) separates SEEN-BY lines but does not
// start an origin line, while an LF does. A number above 65535 or a word stops the extraction: of
// "280/1 2 junk 3" the part up to 2 is taken and cut, "junk 3" stays, and so does the SEEN-BY line
// after it. Nothing behind a NUL is seen.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractSeenByOrPath,
    ::testing::Values(
        ExtractCase{"NetsCarryOver", false, BODY + "SEEN-BY: 280/1 2 281/5 7\r", {{280, 1}, {280, 2}, {281, 5}, {281, 7}}, BODY},
        ExtractCase{"PointsAreDropped", false, BODY + "SEEN-BY: 280/1.5 3\r", {{280, 3}}, BODY},
        ExtractCase{"TwoLinesWithCrLf", false, BODY + "SEEN-BY: 280/1\r\nSEEN-BY: 281/2\r\n\x01PATH: 280/1\r",
                    {{280, 1}, {281, 2}}, BODY + "\x01PATH: 280/1\r"},
        ExtractCase{"NetGoesOnToTheNextLine", false, BODY + "SEEN-BY: 280/1\rSEEN-BY: 2\r", {{280, 1}, {280, 2}}, BODY},
        ExtractCase{"SoftCrBetweenLines", false, BODY + "SEEN-BY: 280/1\x8DSEEN-BY: 281/2\r", {{280, 1}, {281, 2}}, BODY},
        ExtractCase{"QuotedLineBeforeTheOriginStays", false,
                    "AREA:T\rSEEN-BY: 1/1\r * Origin: x (1:1/1)\rSEEN-BY: 2/2\r", {{2, 2}},
                    "AREA:T\rSEEN-BY: 1/1\r * Origin: x (1:1/1)\r"},
        ExtractCase{"WithoutOriginFromTheStart", false, "AREA:T\rSEEN-BY: 2/2\r", {{2, 2}}, "AREA:T\r"},
        ExtractCase{"NoLines", false, BODY, {}, BODY},
        ExtractCase{"NodeWithoutNetIsNotTaken", false, BODY + "SEEN-BY: 5 280/6\r", {{280, 6}}, BODY},
        ExtractCase{"LargestNumber", false, BODY + "SEEN-BY: 65535/65535\r", {{65535, 65535}}, BODY},
        ExtractCase{"NumberAbove65535EndsTheLine", false, BODY + "SEEN-BY: 280/1 70000 5\r", {{280, 1}},
                    BODY + "70000 5\r"},
        ExtractCase{"NetAbove65535EndsTheLine", false, BODY + "SEEN-BY: 65536/1 280/2\r", {}, BODY + "65536/1 280/2\r"},
        ExtractCase{"GarbageEndsTheLine", false, BODY + "SEEN-BY: 280/1 2 junk 3\rSEEN-BY: 281/1\r", {{280, 1}, {280, 2}},
                    BODY + "junk 3\rSEEN-BY: 281/1\r"},
        ExtractCase{"TagInTheMiddleOfALineIsNoTag", false, BODY + "xSEEN-BY: 280/1\r", {}, BODY + "xSEEN-BY: 280/1\r"},
        ExtractCase{"LastLineWithoutEnd", false, BODY + "SEEN-BY: 280/1 2", {{280, 1}, {280, 2}}, BODY},
        // Where the origin line is, and where it is not.
        ExtractCase{"OriginInsideALineIsNoOrigin", false, "AREA:T\rSEEN-BY: 1/1\rx * Origin: y\rSEEN-BY: 2/2\r", {{1, 1}},
                    "AREA:T\rx * Origin: y\rSEEN-BY: 2/2\r"},
        ExtractCase{"OriginWithoutItsBlankIsNoOrigin", false, "AREA:T\rSEEN-BY: 1/1\r* Origin: y\rSEEN-BY: 2/2\r",
                    {{1, 1}}, "AREA:T\r* Origin: y\rSEEN-BY: 2/2\r"},
        ExtractCase{"OriginAfterALetterIsNoOrigin", false, "AREA:T\rSEEN-BY: 1/1\rx* Origin: y\rSEEN-BY: 2/2\r", {{1, 1}},
                    "AREA:T\rx* Origin: y\rSEEN-BY: 2/2\r"},
        ExtractCase{"OriginAfterSoftCrIsNoOrigin", false, "AREA:T\rSEEN-BY: 1/1\x8D * Origin: y\rSEEN-BY: 2/2\r",
                    {{1, 1}}, "AREA:T\r * Origin: y\rSEEN-BY: 2/2\r"},
        ExtractCase{"OriginAfterLf", false, "AREA:T\rSEEN-BY: 1/1\n * Origin: y\rSEEN-BY: 2/2\r", {{2, 2}},
                    "AREA:T\rSEEN-BY: 1/1\n * Origin: y\r"},
        ExtractCase{"FirstOfTwoOrigins", false, "AREA:T\r * Origin: a\rSEEN-BY: 1/1\r * Origin: b\rSEEN-BY: 2/2\r",
                    {{1, 1}}, "AREA:T\r * Origin: a\r * Origin: b\rSEEN-BY: 2/2\r"},
        ExtractCase{"OriginAfterAStarredOneInsideALine", false, "AREA:T\rx* Origin: q\r * Origin: a\rSEEN-BY: 1/1\r",
                    {{1, 1}}, "AREA:T\rx* Origin: q\r * Origin: a\r"},
        ExtractCase{"OriginAtTheTextStart", false, " * Origin: a\rSEEN-BY: 1/1\r", {{1, 1}}, " * Origin: a\r"},
        ExtractCase{"StarredOriginAtTheTextStart", false, "* Origin: a\rSEEN-BY: 1/1\r", {{1, 1}}, "* Origin: a\r"},
        ExtractCase{"OriginAfterNulIsNotSeen", false, "AREA:T\rSEEN-BY: 1/1\r\0 * Origin: a\rSEEN-BY: 2/2\r"s,
                    {{1, 1}}, "AREA:T\r"},
        ExtractCase{"LinesAfterNulAreNotSeen", false, BODY + "SEEN-BY: 1/1\0SEEN-BY: 2/2\r"s, {{1, 1}}, BODY},
        ExtractCase{"TagAfterABlankIsNoTag", false, BODY + " SEEN-BY: 1/1\r", {}, BODY + " SEEN-BY: 1/1\r"},
        ExtractCase{"PathWithoutItsCtrlAIsNoPath", true, BODY + "PATH: 1/1\r", {}, BODY + "PATH: 1/1\r"},
        ExtractCase{"PathKeepsItsOrder", true, BODY + "SEEN-BY: 1/1\r\x01PATH: 281/3 280/1\r\x01PATH: 100/2\r",
                    {{281, 3}, {280, 1}, {100, 2}}, BODY + "SEEN-BY: 1/1\r"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractSeenByOrPathLimit, KeepsTheFirstEntriesAndCutsAllLines) {
    std::string text = BODY;
    for (int line = 0; line < 500; ++line) text += "SEEN-BY: " + std::to_string(line + 1) + "/1 2 3 4 5 6 7 8 9 10\r";
    SeenByList list(SEENBY_LIST_SIZE);
    extractSeenByOrPath(false, text.data(), list);
    ASSERT_EQ(list.size(), SEENBY_LIST_SIZE);
    EXPECT_EQ(list[0], (SeenByEntry{1, 1}));
    EXPECT_EQ(list[999], (SeenByEntry{100, 10}));
    EXPECT_EQ(text.c_str(), BODY);
}

struct FormatCase {
    const char* name;
    bool isPath;
    Entries entries;
    std::string expected;
};

class FormatSeenByOrPath : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatSeenByOrPath, WritesLines) {
    const FormatCase& c = GetParam();
    TextArea out(SEENBY_TEXT_SIZE);
    SeenByList list = listOf(c.entries);
    // The return value is the number of entries written, so here, where there is room, it equals
    // the size of the list.
    EXPECT_EQ(formatSeenByOrPath(c.isPath, out, list), c.entries.size());
    EXPECT_EQ(printable(out.view()), printable(c.expected));
}

Entries run(std::uint16_t net, std::uint16_t first, std::uint16_t count) {
    Entries entries;
    for (std::uint16_t i = 0; i < count; ++i) entries.push_back({net, static_cast<std::uint16_t>(first + i)});
    return entries;
}

// The length is tested before an entry is added. "SEEN-BY: 280/1000" is 17 characters and each
// further node 5, so after 11 entries the line has 67 and a twelfth still goes in, making 72; then
// it wraps. On later lines the counted CR makes it 68 after 11 entries, so they hold only 11. Each
// new line repeats the net, even if it is unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatSeenByOrPath,
    ::testing::Values(
        FormatCase{"Empty", false, {}, "\r"},
        FormatCase{"NetWrittenWhenItChanges", false, {{280, 1}, {280, 2}, {281, 5}}, "SEEN-BY: 280/1 2 281/5\r"},
        FormatCase{"Path", true, {{281, 3}, {280, 1}}, "\x01PATH: 281/3 280/1\r"},
        FormatCase{"WrapsAfter68Characters", false, run(280, 1000, 20),
                   "SEEN-BY: 280/1000 1001 1002 1003 1004 1005 1006 1007 1008 1009 1010 1011\r"
                   "SEEN-BY: 280/1012 1013 1014 1015 1016 1017 1018 1019\r"},
        // The CR that ends a line counts as the first character of the next.
        FormatCase{"LaterLinesCountTheirCr", false, run(280, 1000, 35),
                   "SEEN-BY: 280/1000 1001 1002 1003 1004 1005 1006 1007 1008 1009 1010 1011\r"
                   "SEEN-BY: 280/1012 1013 1014 1015 1016 1017 1018 1019 1020 1021 1022\r"
                   "SEEN-BY: 280/1023 1024 1025 1026 1027 1028 1029 1030 1031 1032 1033\r"
                   "SEEN-BY: 280/1034\r"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatSeenByOrPathLimit, EndsAfterTheLastEntryThatFits) {
    TextArea out(40);
    SeenByList list = listOf(run(280, 1000, 20));
    const std::size_t written = formatSeenByOrPath(false, out, list);
    // Five entries take 17 + 4 * 5 = 37 characters, 38 with the CR. A sixth would need 43, more
    // than the area of 40, and an entry is never written in part.
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(printable(out.view()), "SEEN-BY: 280/1000 1001 1002 1003 1004\\r");
    EXPECT_LT(out.length(), out.capacity());
}

TEST(FormatSeenByOrPathLimit, ShortLinesOverALongerTextAndAnAreaWithoutRoom) {
    TextArea out(SEENBY_TEXT_SIZE);
    formatSeenByOrPath(false, out, listOf(run(280, 1000, 35)));
    // The area still holds the long text of the call before; the short line must replace all of
    // it, not just its beginning.
    EXPECT_EQ(formatSeenByOrPath(true, out, listOf({{281, 3}})), 1u);
    EXPECT_EQ(printable(out.view()), "^APATH: 281/3\\r");
    EXPECT_EQ(formatSeenByOrPath(false, out, listOf({})), 0u);
    EXPECT_EQ(printable(out.view()), "\\r");

    TextArea none(1);  // not even room for the CR
    EXPECT_EQ(formatSeenByOrPath(false, none, listOf({{280, 1}})), 0u);
    EXPECT_EQ(none.view(), "");
}

// The result is 1 for an inserted entry, 0 for one already there and -1 for a full list. With room
// for three, the second 280/5 meets a full list and still gives 0, so a duplicate is not reported
// as lack of room. A refused entry leaves the list as it was.
TEST(InsertSeenByEntry, KeepsTheListSortedWithoutDuplicates) {
    SeenByList list = listOf({{280, 1}, {281, 1}}, 3);
    EXPECT_EQ(insertSeenByEntry(280, 5, list), 1);
    EXPECT_EQ(entriesOf(list), (Entries{{280, 1}, {280, 5}, {281, 1}}));
    EXPECT_EQ(insertSeenByEntry(280, 5, list), 0);
    EXPECT_EQ(insertSeenByEntry(1, 1, list), -1);
    EXPECT_EQ(list.size(), 3u);
}

// The builder with AKA 0 = 2:280/1, AKA 1 = 2:280/1.5 (fakenet 27001),
// AKA 2 = 2:281/9 and AKA 3 = 1:100/1.
class BuildSeenByAndPath : public ::testing::Test {
protected:
    void SetUp() override {
        config = ConfigRecord{};
        config.akas[0] = {{2, 280, 1, 0}, 0};
        config.akas[1] = {{2, 280, 1, 5}, 27001};
        config.akas[2] = {{2, 281, 9, 0}, 0};
        config.akas[3] = {{1, 100, 1, 0}, 0};
        // The text ends with its origin line, so that control lines appended by a test are found
        // by the extraction.
        message.text.assign("AREA:TEST\rHello\r--- x\r * Origin: here (2:280/1)\r");
    }
    void TearDown() override { config = ConfigRecord{}; }

    void addLink(NodeAddress addressed, bool fakenet = false, unsigned code = EXPORT_CODE_LINKED) {
        // The code is set before the link is added, while links.size() is still the index the new
        // link will get. Mask and links must keep the same positions, because the builder asks for
        // a link by its number in the mask.
        mask.setCode(links.size(), code);
        links.push_back({addressed, fakenet});
    }
    // The mask goes in and comes out: after the call it tells which links still get the message.
    // The text loses its SEEN-BY and PATH lines too, so a second build needs them appended again.
    void build() {
        buildSeenByAndPath(message, mask, area, [this](std::size_t target) { return links.at(target); }, lists);
    }

    MessageBuffer message{64 * 1024};
    SeenByWorkLists lists;
    ExportMask mask;
    SeenByArea area;
    std::vector<SeenByLink> links;
};

TEST_F(BuildSeenByAndPath, TheLastAkaGoesInAndAnUndefinedOneDoesNot) {
    config.akas[31] = {{2, 290, 3, 0}, 0};
    config.akas[20] = {{0, 295, 1, 0}, 0};  // no zone: not defined
    // Bit n stands for AKA n. Bit 31 is the highest, so the shifted 1 has to be unsigned.
    area.seenByAkas = (1u << 31) | (1u << 20) | (1u << 2);
    message.text.append("SEEN-BY: 281/5\r");
    build();
    EXPECT_EQ(printable(message.seenBy.view()), "SEEN-BY: 280/1 281/5 9 290/3\\r");
    // The tiny list has our own addresses but not the incoming 281/5.
    EXPECT_EQ(printable(message.tinySeenBy.view()), "SEEN-BY: 280/1 281/9 290/3\\r");
}

TEST_F(BuildSeenByAndPath, AddsOwnAddressAndLinks) {
    message.text.append("SEEN-BY: 281/5\r\x01PATH: 281/5\r");
    addLink({2, 280, 2, 0});
    addLink({2, 282, 3, 0});
    addLink({2, 280, 4, 7});  // a point: never listed
    build();
    EXPECT_EQ(printable(message.seenBy.view()), "SEEN-BY: 280/1 2 281/5 282/3\\r");
    EXPECT_EQ(printable(message.tinySeenBy.view()), "SEEN-BY: 280/1 2 282/3\\r");
    // PATH is a route and is not sorted: our 280/1 goes after the incoming 281/5, although it
    // would come first in SEEN-BY.
    EXPECT_EQ(printable(message.path.view()), "^APATH: 281/5 280/1\\r");
    EXPECT_EQ(printable(message.text.view()), "AREA:TEST\\rHello\\r--- x\\r * Origin: here (2:280/1)\\r");
    EXPECT_EQ(mask.code(0), EXPORT_CODE_LINKED);
}

TEST_F(BuildSeenByAndPath, UseSeenByDropsLinksThatHaveSeenTheMessage) {
    message.text.append("SEEN-BY: 280/2\r");
    area.options = AREA_USE_SEENBY;
    addLink({2, 280, 2, 0});
    addLink({2, 280, 3, 0}, false, EXPORT_CODE_READ_ONLY);
    build();
    // 280/2 is among the incoming entries, so the first link loses its code. 280/3 is not, and
    // keeps its read-only code unchanged.
    EXPECT_EQ(mask.code(0), EXPORT_CODE_NONE);
    EXPECT_EQ(mask.code(1), EXPORT_CODE_READ_ONLY);
    EXPECT_EQ(printable(message.seenBy.view()), "SEEN-BY: 280/1 2 3\\r");
}

// SEEN-BY entries carry no zone: two links of one net/node in different
// zones both get a message that neither has seen.
TEST_F(BuildSeenByAndPath, UseSeenByKeepsLinksOfOneNetNodeInOtherZones) {
    message.text.append("SEEN-BY: 281/5\r");
    area.options = AREA_USE_SEENBY;
    addLink({2, 280, 2, 0});
    addLink({1, 280, 2, 0});
    build();
    // Both links are judged by the incoming entries alone. If the first link's own 280/2 counted
    // as well, the second link would look as if it had seen the message.
    EXPECT_EQ(mask.code(0), EXPORT_CODE_LINKED);
    EXPECT_EQ(mask.code(1), EXPORT_CODE_LINKED);
    EXPECT_EQ(printable(message.seenBy.view()), "SEEN-BY: 280/1 2 281/5\\r");
}

TEST_F(BuildSeenByAndPath, IncomingEntriesAreSortedWithoutDuplicates) {
    // The bare 3 belongs to net 280, taken from the entry before it. The 280/5 that comes twice
    // may appear only once in the result.
    message.text.append("SEEN-BY: 282/1 280/5 281/2 280/5\rSEEN-BY: 280/2 3\r");
    area.options = AREA_USE_SEENBY;
    addLink({2, 280, 2, 0});
    build();
    EXPECT_EQ(printable(message.seenBy.view()), "SEEN-BY: 280/1 2 3 5 281/2 282/1\\r");
    EXPECT_EQ(mask.code(0), EXPORT_CODE_NONE);
}

TEST_F(BuildSeenByAndPath, WithoutUseSeenByEveryLinkStays) {
    message.text.append("SEEN-BY: 280/2\r");
    addLink({2, 280, 2, 0});
    build();
    EXPECT_EQ(mask.code(0), EXPORT_CODE_LINKED);
}

TEST_F(BuildSeenByAndPath, SeenByAkasOfTheArea) {
    area.seenByAkas = 0b1110;  // AKA 1 is a point and does not go in
    build();
    // Bit 0 is not set, yet 280/1 is listed: the origin AKA goes in whatever the bits say. Bits 2
    // and 3 add 281/9 and 100/1.
    EXPECT_EQ(printable(message.seenBy.view()), "SEEN-BY: 100/1 280/1 281/9\\r");
    EXPECT_EQ(printable(message.tinySeenBy.view()), "SEEN-BY: 100/1 280/1 281/9\\r");
}

TEST_F(BuildSeenByAndPath, PointWithFakenetForm) {
    area.originAka = 1;
    message.text.append("SEEN-BY: 27001/3 281/5\r");
    // The link is our boss, addressed in fakenet form; its 280/1 is not added to the SEEN-BY
    // either.
    addLink({2, 280, 1, 0}, true);
    build();
    // Our fakenet entries leave, and ours is not added to a list that has entries.
    EXPECT_EQ(printable(message.seenBy.view()), "SEEN-BY: 281/5\\r");
    // The fakenet address is made of the fakenet and the point number: 2:280/1.5 with fakenet
    // 27001 becomes 27001/5. It goes into the PATH because no entry came in.
    EXPECT_EQ(printable(message.path.view()), "^APATH: 27001/5\\r");
}

TEST_F(BuildSeenByAndPath, PointWithFakenetFormAndEmptySeenBy) {
    area.originAka = 1;
    message.text.append("SEEN-BY: 27001/3\r\x01PATH: 281/5\r");
    addLink({2, 280, 1, 0}, true);
    build();
    // Removing 27001/3 leaves the list empty, and only then is our own 27001/5 added. The PATH
    // follows the same rule: it already has an entry, so ours stays out.
    EXPECT_EQ(printable(message.seenBy.view()), "SEEN-BY: 27001/5\\r");
    EXPECT_EQ(printable(message.path.view()), "^APATH: 281/5\\r");  // passed on unchanged
}

TEST_F(BuildSeenByAndPath, PointWithoutFakenetForm) {
    area.originAka = 1;
    message.text.append("\x01PATH: 281/5\r");
    // AKA 1 still has its fakenet; it is the link's flag, false here, that decides against the
    // fakenet form.
    addLink({2, 281, 5, 0});
    build();
    EXPECT_EQ(printable(message.seenBy.view()), "SEEN-BY: 280/1 281/5\\r");  // the boss's address
    EXPECT_EQ(printable(message.path.view()), "^APATH: 281/5\\r");
    // The first build cut the PATH line out of the text, so it is appended again for the second.
    // With the option set, the boss's 280/1 is added to the PATH.
    message.text.append("\x01PATH: 281/5\r");
    config.mailOptions = MAIL_NO_POINT_IN_PATH;
    build();
    EXPECT_EQ(printable(message.path.view()), "^APATH: 281/5 280/1\\r");
}

TEST_F(BuildSeenByAndPath, KeptListsCarryNothingToTheNextMessage) {
    // A copy to many links with the area's AKAs, then a small one through the
    // same lists: the second comes out as through fresh ones.
    area.seenByAkas = 0b1110;
    message.text.append("SEEN-BY: 281/5 282/6\r\x01PATH: 281/5\r");
    for (std::uint16_t node = 2; node < 40; ++node) addLink({2, 283, node, 0});
    build();
    message.text.assign("AREA:TEST\rHello\r--- x\r * Origin: here (2:280/1)\rSEEN-BY: 281/7\r");
    // Links are numbered from 0 again, so the codes of the 38 links before must go together with
    // the links themselves.
    mask = ExportMask{};
    links.clear();
    area.seenByAkas = 0;
    addLink({2, 280, 2, 0});
    build();
    EXPECT_EQ(printable(message.seenBy.view()), "SEEN-BY: 280/1 2 281/7\\r");
    EXPECT_EQ(printable(message.tinySeenBy.view()), "SEEN-BY: 280/1 2\\r");
    EXPECT_EQ(printable(message.path.view()), "^APATH: 280/1\\r");
    EXPECT_EQ(mask.code(0), EXPORT_CODE_LINKED);
}

// The incoming line is raw text, the expected one is in the form that printable() gives.
struct PathCase {
    const char* incoming;
    const char* expected;
};

TEST_F(BuildSeenByAndPath, PathOfANode) {
    // Our address is not added if it is already the last entry. An earlier one does not count:
    // after "280/1 281/3" the message came back to us, and 280/1 is added a second time.
    const PathCase cases[] = {
        {"", "^APATH: 280/1\\r"},
        {"\x01PATH: 281/3 280/1\r", "^APATH: 281/3 280/1\\r"},
        {"\x01PATH: 280/1 281/3\r", "^APATH: 280/1 281/3 280/1\\r"},
    };
    for (const PathCase& c : cases) {
        // Puts back the message text, which otherwise would still be that of the case before. The
        // work lists and the output texts are kept.
        SetUp();
        message.text.append(c.incoming);
        build();
        EXPECT_EQ(printable(message.path.view()), c.expected) << printable(c.incoming);
    }
}

TEST_F(BuildSeenByAndPath, EmptyPathLeavesNoStaleText) {
    area.originAka = 1;  // a point without fakenet form adds nothing to the PATH
    message.path.assign("\x01PATH: 1/1\r");
    build();
    // An empty PATH leaves the text empty, not the single CR that the formatter writes for an
    // empty list.
    EXPECT_EQ(message.path.view(), "");
}

TEST_F(BuildSeenByAndPath, ThousandsOfIncomingEntriesKeepOursAndFitTheText) {
    for (int net = 1; net <= 3000; ++net) message.text.append("SEEN-BY: " + std::to_string(net + 30000) + "/65000\r");
    // The nets of the links run from 100 to 25600 and our own are 100, 280 and 281, so all of them
    // sort before the incoming nets from 30001 on. A text that ends early therefore loses incoming
    // entries, not ours.
    for (int node = 1; node <= 256; ++node) addLink({2, static_cast<std::uint16_t>(node * 100), 1, 0});
    area.seenByAkas = 0b1101;
    build();

    EXPECT_LT(message.seenBy.length(), message.seenBy.capacity());
    const Entries seenBy = parsedBack(false, message.seenBy.view());
    EXPECT_TRUE(std::is_sorted(seenBy.begin(), seenBy.end(),
                               [](auto& a, auto& b) { return a.net != b.net ? a.net < b.net : a.node < b.node; }));
    for (const SeenByLink& link : links) EXPECT_TRUE(contains(seenBy, {link.addressed.net, 1}));
    for (SeenByEntry own : {SeenByEntry{280, 1}, SeenByEntry{281, 9}, SeenByEntry{100, 1}})
        EXPECT_TRUE(contains(seenBy, own)) << own.net << "/" << own.node;
    // The first incoming entries are kept, as many as the text holds.
    EXPECT_TRUE(contains(seenBy, {30001, 65000}));
    // Together with the length check above, this shows that the text is filled almost to its end
    // and not cut off much earlier.
    EXPECT_GT(message.seenBy.length(), message.seenBy.capacity() - 100);
    EXPECT_FALSE(contains(seenBy, {30740, 65000}));

    // The tiny list stays tiny but keeps our own addresses.
    const Entries tiny = parsedBack(false, message.tinySeenBy.view());
    EXPECT_LE(tiny.size(), TINY_SEENBY_LIST_SIZE);
    EXPECT_LT(message.tinySeenBy.length(), message.tinySeenBy.capacity());
    for (SeenByEntry own : {SeenByEntry{280, 1}, SeenByEntry{281, 9}, SeenByEntry{100, 1}})
        EXPECT_TRUE(contains(tiny, own));

    for (std::string_view line : {message.seenBy.view(), message.tinySeenBy.view()})
        for (std::size_t start = 0, end; start < line.size(); start = end + 1) {
            end = line.find('\r', start);
            // An entry is added while the line has at most 67 characters, and the longest one, a
            // blank and "65535/65535", takes 12. That gives 79 without the CR.
            EXPECT_LE(end - start, 80u);
        }
    // Lines whose entries found no room in the output must be gone from the message text as well.
    EXPECT_EQ(std::string(message.text.view()).find("SEEN-BY"), std::string::npos);
}

TEST_F(BuildSeenByAndPath, ThousandsOfPathLinesKeepOurEntry) {
    for (int line = 1; line <= 2000; ++line)
        message.text.append("\x01PATH: " + std::to_string(line + 40000) + "/" + std::to_string(line + 50000) + "\r");
    build();
    EXPECT_LT(message.path.length(), message.path.capacity());
    const Entries path = parsedBack(true, message.path.view());
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), (SeenByEntry{40001, 50001}));
    // Ours has to be the last entry, so when room is short it is incoming entries that give way,
    // while the first of them, 40001/50001, stays.
    EXPECT_EQ(path.back(), (SeenByEntry{280, 1}));
    EXPECT_EQ(std::string(message.text.view()).find("PATH"), std::string::npos);
}

}  // namespace
