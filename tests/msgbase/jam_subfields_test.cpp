// The subfields of a message written to JAM and the text left of it, for
// odd texts and for many mixes of lines, against the rules read line by line.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/jam_base.h"
#include "shared/crc32.h"
#include "shared/message_buffer.h"
#include "shared/text_field.h"

namespace {

using Subfields = std::vector<std::pair<std::uint16_t, std::string>>;

// What one splitting of a message yields, whether worked out by the rules or read back from the
// writer. Both members own their strings, so a Split stays good after the shared message buffer is
// filled again.
struct Split {
    Subfields subfields;
    std::string text;
};

// The rules as plainly as they read: the text is cut into lines, each ending
// at CR, LF or CR LF; the first MSGID, the first REPLY, the first PID and then
// every SEEN-BY, PATH, FLAGS and other kludge line go into subfields in that
// order, each until one does not fit; the rest of the text stays, read up to
// a NUL.
Split splitByTheRules(const MessageBuffer& message) {
    // The views point into the message's text, so the lines hold only while that text is
    // unchanged.
    struct Line {
        std::string_view content;  // without its line end
        std::string_view whole;
        // Set once a line has gone into a subfield. It keeps the later, broader tags from taking
        // the line again and keeps the line out of the text that is left.
        bool taken = false;
    };
    std::vector<Line> lines;
    for (std::string_view rest = message.text.view(); !rest.empty();) {
        // With no line end ahead, find_first_of gives npos and min turns it into the length of the
        // rest, so a last line without an end is a line too.
        const std::size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
        // CR LF is stepped over as one end, and a CR or LF otherwise by itself. "T\n\rU" thus
        // gives "T" with its LF, an empty line with the CR, and "U" with no end.
        const std::size_t next = end == rest.size() ? end : end + (rest.substr(end, 2) == "\r\n" ? 2 : 1);
        lines.push_back({rest.substr(0, end), rest.substr(0, next)});
        rest.remove_prefix(next);
    }
    Split split;
    // Bytes of the block so far, headers included. The names and the subject count too, so long
    // ones leave less room for the lines taken after them.
    std::size_t used = 0;
    auto add = [&](std::uint16_t id, std::string_view data) {
        split.subfields.emplace_back(id, data);
        used += sizeof(JamSubfield) + data.size();
    };
    // Matches the tag case-sensitively at the start of a line and stores what follows it. With
    // every false it stops at the first line stored, so a second MSGID stays untaken until the
    // last call, whose tag also matches it.
    auto take = [&](std::string_view tag, std::uint16_t id, bool every) {
        for (Line& line : lines) {
            if (line.taken || !line.content.starts_with(tag)) continue;
            // Longer data is cut to one byte less than the limit, and the line still counts as
            // taken whole: the part cut off does not come back in the text.
            const std::string_view data = line.content.substr(tag.size(), JAM_SUBFIELD_DATA_LIMIT - 1);
            // The total must stay below the limit, not reach it. The return gives up the whole
            // kind, so a later, shorter line of that kind is not tried in this call, while the
            // next kinds still get their turn.
            if (used + sizeof(JamSubfield) + data.size() >= JAM_SUBFIELD_LIMIT) return;
            add(id, data);
            line.taken = true;
            if (!every) return;
        }
    };
    // These go in through add, which asks nothing about room; the limit is checked just for lines
    // of the text.
    add(JAM_SENDERNAME, fieldText(message.from));
    add(JAM_RECEIVERNAME, fieldText(message.to));
    take("\x01MSGID: ", JAM_MSGID, false);
    take("\x01REPLY: ", JAM_REPLYID, false);
    // The subject stands after MSGID and REPLY in the block. Its place matters because the
    // subfields are compared in order, and because it uses up room before PID is tried but not
    // before MSGID.
    add(JAM_SUBJECT, fieldText(message.subject));
    take("\x01PID: ", JAM_PID, false);
    take("SEEN-BY: ", JAM_SEENBY2D, true);
    take("\x01PATH: ", JAM_PATH2D, true);
    take("\x01" "FLAGS ", JAM_FLAGS, true);
    // A bare mark matches every kludge line still untaken, the named ones included, so this call
    // must come last. The name stays in the data: a second "\x01MSGID: b" is stored as "MSGID: b".
    take("\x01", JAM_FTSKLUDGE, true);
    for (const Line& line : lines)
        if (!line.taken) split.text += line.whole;
    // The cut at NUL comes after the lines are sorted out, so control lines behind a NUL are still
    // taken. "T\0U\r\x01X\r" gives the kludge "X" and leaves "T".
    split.text.resize(split.text.find('\0') == std::string::npos ? split.text.size() : split.text.find('\0'));
    return split;
}

// Hands out one static buffer, emptied and filled again at each call, so a reference from an
// earlier call then shows the new text. Reuse also lets a long text come before a short one, where
// leftovers would show.
MessageBuffer& messageWith(std::string_view text) {
    static MessageBuffer message(64 * 1024);
    message.clear();
    setFieldText(message.from, "Alice Sender");
    setFieldText(message.to, "Bob Receiver");
    setFieldText(message.subject, "Subject");
    EXPECT_TRUE(message.text.assign(text));
    return message;
}

// What jamMessageToSubfields makes of the text: its subfields read back, the
// text left, and its header checked against them.
void splitByTheWriter(std::string_view text, Split& split) {
    MessageBuffer& message = messageWith(text);
    std::vector<char> block;
    JamMessageHeader header{};
    // The writer works on the message itself: the block receives the subfields, and the text left
    // is read from the same message further down.
    jamMessageToSubfields(block, header, message);
    for (std::size_t position = 0; position < block.size();) {
        JamSubfield head{};
        // Checked before the copy, and the data length again before the data is read, so a wrong
        // length ends the test instead of reading past the block.
        ASSERT_LE(position + sizeof head, block.size());
        std::memcpy(&head, block.data() + position, sizeof head);
        position += sizeof head;
        ASSERT_LE(position + head.datLen, block.size());
        split.subfields.emplace_back(head.loId, std::string(block.data() + position, head.datLen));
        position += head.datLen;
    }
    EXPECT_EQ(header.subfieldLen, block.size());
    // The value expected when the message has no such subfield.
    std::uint32_t msgIdCrc = JAM_NO_CRC;
    std::uint32_t replyCrc = JAM_NO_CRC;
    for (const auto& [id, field] : split.subfields) {
        // The checksum covers the data as stored, without the tag and after any cut, so it is
        // worked out from the subfield read back and not from the line in the text.
        if (id == JAM_MSGID) msgIdCrc = crc32Lower(field);
        if (id == JAM_REPLYID) replyCrc = crc32Lower(field);
    }
    EXPECT_EQ(header.msgIdCrc, msgIdCrc);
    EXPECT_EQ(header.replyCrc, replyCrc);
    split.text = message.text.view();
}

Split splitByTheWriter(std::string_view text) {
    Split split;
    splitByTheWriter(text, split);
    return split;
}

// Keeps the order of the rest, so the case table can list just what came out of lines.
Subfields besidesNamesAndSubject(const Subfields& subfields) {
    Subfields taken;
    for (const auto& subfield : subfields)
        if (subfield.first != JAM_SENDERNAME && subfield.first != JAM_RECEIVERNAME && subfield.first != JAM_SUBJECT)
            taken.push_back(subfield);
    return taken;
}

void expectSameSplit(std::string_view text) {
    // The rules must be done with the message before the writer gets the text, since both use the
    // same static buffer. The Split holds copies, so filling the buffer again does not touch it.
    const Split expected = splitByTheRules(messageWith(text));
    const Split split = splitByTheWriter(text);
    EXPECT_EQ(split.subfields, expected.subfields);
    EXPECT_EQ(split.text, expected.text);
}

TEST(JamSubfields, OddLinesAsTheRulesSay) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string text;
        Subfields taken;  // besides the names and the subject
        std::string left;
    };
    const std::string longLine(5000, 't');
    const std::string longKludge(1500, 'k');
    const std::string longPath = "\x01PATH: " + std::string(2000, '1');
    const std::vector<Case> cases = {
        {"CR LF", "\x01MSGID: 1:2/3 a\r\nBody\r\n\x01PATH: 1/1\r\n", {{JAM_MSGID, "1:2/3 a"}, {JAM_PATH2D, "1/1"}},
         "Body\r\n"},
        {"LF", "\x01PID: P\nBody\nSEEN-BY: 1/1\n", {{JAM_PID, "P"}, {JAM_SEENBY2D, "1/1"}}, "Body\n"},
        {"second MSGID", "\x01MSGID: a\r\x01MSGID: b\rBody\r", {{JAM_MSGID, "a"}, {JAM_FTSKLUDGE, "MSGID: b"}},
         "Body\r"},
        {"long kludge cut", "\x01X: " + longKludge + "\rBody\r",
         {{JAM_FTSKLUDGE, ("X: " + longKludge).substr(0, JAM_SUBFIELD_DATA_LIMIT - 1)}}, "Body\r"},
        {"SEEN-BY lines apart", "SEEN-BY: 1/1\rBody\rSEEN-BY: 2/2\r\x01PATH: 1/1\rSEEN-BY: 3/3\rEnd\r",
         {{JAM_SEENBY2D, "1/1"}, {JAM_SEENBY2D, "2/2"}, {JAM_SEENBY2D, "3/3"}, {JAM_PATH2D, "1/1"}}, "Body\rEnd\r"},
        {"every kind",
         "\x01REPLY: r\r\x01MSGID: m\r\x01PID: p\r\x01" "FLAGS F\r\x01TZUTC: 0100\rT\rSEEN-BY: 1/1\r\x01PATH: 1/1\r",
         {{JAM_MSGID, "m"}, {JAM_REPLYID, "r"}, {JAM_PID, "p"}, {JAM_SEENBY2D, "1/1"}, {JAM_PATH2D, "1/1"},
          {JAM_FLAGS, "F"}, {JAM_FTSKLUDGE, "TZUTC: 0100"}},
         "T\r"},
        {"named kludges without their blank are other kludges", "\x01MSGID:m\r\x01PID:\r\x01PATH:1\r\x01" "FLAGS\rT\r",
         {{JAM_FTSKLUDGE, "MSGID:m"}, {JAM_FTSKLUDGE, "PID:"}, {JAM_FTSKLUDGE, "PATH:1"}, {JAM_FTSKLUDGE, "FLAGS"}},
         "T\r"},
        {"lower case tags", "\x01msgid: m\rseen-by: 1/1\rT\r", {{JAM_FTSKLUDGE, "msgid: m"}}, "seen-by: 1/1\rT\r"},
        {"SEEN-BY without its blank", "SEEN-BY:1/1\rSEEN-BY: \r", {{JAM_SEENBY2D, ""}}, "SEEN-BY:1/1\r"},
        {"a kludge of its mark alone", "\x01\rT\r\x01", {{JAM_FTSKLUDGE, ""}, {JAM_FTSKLUDGE, ""}}, "T\r"},
        {"empty lines", "\r\r\x01X\r\r\n\nSEEN-BY: 1\n\r", {{JAM_SEENBY2D, "1"}, {JAM_FTSKLUDGE, "X"}},
         "\r\r\r\n\n\r"},
        {"LF CR is two line ends", "T\n\r\x01X\n\rSEEN-BY: 1\n\r", {{JAM_SEENBY2D, "1"}, {JAM_FTSKLUDGE, "X"}},
         "T\n\r\r\r"},
        {"CR LF after a control line goes with it", "T\r\n\x01X\r\nSEEN-BY: 1\r\nU\r\n",
         {{JAM_SEENBY2D, "1"}, {JAM_FTSKLUDGE, "X"}}, "T\r\nU\r\n"},
        {"marks inside lines", "a\x01MSGID: m\rb SEEN-BY: 1\r \x01PID: p\r", {},
         "a\x01MSGID: m\rb SEEN-BY: 1\r \x01PID: p\r"},
        {"last line without end", "T\rSEEN-BY: 1/1", {{JAM_SEENBY2D, "1/1"}}, "T\r"},
        {"text without end", "T", {}, "T"},
        {"kludge at the very start and end", "\x01PID: p\rT\r\x01X", {{JAM_PID, "p"}, {JAM_FTSKLUDGE, "X"}}, "T\r"},
        {"very long text line", longLine + "\r\x01X\r" + longLine, {{JAM_FTSKLUDGE, "X"}}, longLine + "\r" + longLine},
        {"very long PATH cut", "T\r" + longPath + "\r", {{JAM_PATH2D, std::string(JAM_SUBFIELD_DATA_LIMIT - 1, '1')}},
         "T\r"},
        {"NUL ends what is left", "T\0U\r\x01X\r\x01PID: p\r"s, {{JAM_PID, "p"}, {JAM_FTSKLUDGE, "X"}}, "T"},
        {"NUL in a kludge", "T\r\x01X\0Y\rU\r"s, {{JAM_FTSKLUDGE, "X\0Y"s}}, "T\rU\r"},
        {"second of the first-only kinds", "\x01PID: a\r\x01PID: b\r\x01REPLY: c\r\x01REPLY: d\r",
         {{JAM_REPLYID, "c"}, {JAM_PID, "a"}, {JAM_FTSKLUDGE, "PID: b"}, {JAM_FTSKLUDGE, "REPLY: d"}}, ""},
        {"empty text after longer ones", "", {}, ""},
    };
    // The cases run in table order over one buffer, and the empty text at the end relies on that:
    // it follows texts of thousands of bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Split split = splitByTheWriter(c.text);
        EXPECT_EQ(besidesNamesAndSubject(split.subfields), c.taken);
        EXPECT_EQ(split.text, c.left);
        // The same text also goes through splitByTheRules. The answers written by hand thereby
        // check the rules too, on which the random mixes below depend alone.
        expectSameSplit(c.text);
    }
}

TEST(JamSubfields, LinesThatDoNotFitStayAndEndTheirKind) {
    std::string text = "T\r";
    // Nine kludges of 1002 bytes after the mark compete for room with the smaller kinds, which are
    // taken before them although they stand later in the text.
    for (int i = 0; i < 9; ++i) text += "\x01X" + std::to_string(i) + std::string(1000, 'x') + "\r";
    text += "\x01PATH: 1/1\rSEEN-BY: " + std::string(900, '2') + "\r\x01" "FLAGS A\rSEEN-BY: 3/3\r\x01Z\r";
    const Split split = splitByTheWriter(text);
    // Position 3 follows the sender, the receiver and the subject, as this text has no MSGID,
    // REPLY or PID.
    EXPECT_EQ(split.subfields.at(3), std::make_pair(JAM_SEENBY2D, std::string(900, '2')));
    EXPECT_NE(split.text.find("\x01X7"), std::string::npos);
    // This short kludge is the last of its kind. Once an X line has not fitted, it is no longer
    // tried and stays in the text.
    EXPECT_NE(split.text.find("\x01Z\r"), std::string::npos);
    expectSameSplit(text);
}

// Texts of lines drawn from odd and plain ones, with any line ends.
TEST(JamSubfields, AnyMixOfLinesAsTheRulesSay) {
    using namespace std::string_literals;
    const std::vector<std::string> lines = {
        "Text", "", "\x01MSGID: 1:2/3 a", "\x01REPLY: 1:2/3 b", "\x01PID: P 1", "\x01PATH: 2/3 4",
        "\x01" "FLAGS DIR", "\x01TZUTC: 0100", "\x01", "SEEN-BY: 1/1 2", "SEEN-BY:", "seen-by: 1/1",
        "x\x01MSGID: no", " SEEN-BY: 2/2", "\x01MSGID:x", "a\0b"s, "\x01Y\0Z"s,
        "\x01LONG " + std::string(1500, 'k'), "SEEN-BY: " + std::string(1200, '9'),
    };
    // CR is listed three times to be drawn more often. The empty end joins a line to the next one,
    // which puts marks and tags in the middle of lines.
    const std::vector<std::string> ends = {"\r", "\r", "\r", "\n", "\r\n", "\n\r", ""};
    // The fixed seed lets the same build draw the same mixes again, so a failure can be repeated.
    std::mt19937 random(20240517);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 24);
        for (int line = 0; line < count; ++line)
            text += lines[random() % lines.size()] + ends[random() % ends.size()];
        // PrintToString shows control characters as escapes, so the failing text can be copied
        // into a case of its own.
        SCOPED_TRACE(::testing::PrintToString(text));
        expectSameSplit(text);
        // One failing mix is enough; going on could print thousands more.
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
