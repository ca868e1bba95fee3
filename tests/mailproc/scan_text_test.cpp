// The lines Scan adds to a locally written echomail: tear and origin lines,
// the TID line of the configured TearLineType and the AREA line, and a text
// that has no room left for them.
#include <gtest/gtest.h>

#include <string>

#include "mailproc/scan_text.h"
#include "shared/config_record.h"
#include "shared/log.h"
#include "shared/text_field.h"

namespace {

// Both expected lines are built from VERSION_STRING, so a new version needs no edit here. Each
// carries its own CR, which lets the cases join them straight to the text that follows.
const std::string TEAR = std::string("--- ") + VERSION_STRING + "\r";
const std::string TID = std::string("\x01TID: ") + VERSION_STRING + "\r";
constexpr const char* ORIGIN = "Home";
constexpr const char* ADDRESS = "2:280/1";

// Runs one call in an area with ample room. The call must report success even where it leaves the
// text alone. The result is copied into a string because the area ends with this function.
std::string tearAndOrigin(const std::string& text, const std::string& tear, bool reTear) {
    TextArea area(1024);
    EXPECT_TRUE(area.assign(text));
    EXPECT_TRUE(addTearAndOrigin(area, tear, ORIGIN, ADDRESS, reTear));
    return std::string(area.view());
}

TEST(ScanText, TearLineOfEachType) {
    const struct {
        int type;
        std::string tear;
        bool tid;
    } cases[] = {
        {0, TEAR, false},       {1, "--- Home BBS\r", true}, {2, "--- \r", true}, {3, "--- \r", true},
        {4, "", true},          {5, "", true},               {6, TEAR, true},     {255, TEAR, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ConfigRecord configuration{};
        configuration.tearLineType = static_cast<std::uint8_t>(c.type);
        // The custom text is set for every type, so the cases also show that only type 1 uses it:
        // types 2 and 3 still give a bare "--- ". Type 255 must act like type 6.
        setFieldText(configuration.customTearLine, "Home BBS");
        EXPECT_EQ(scanTearLine(configuration), c.tear);
        EXPECT_EQ(scanSendsTid(configuration), c.tid);
    }
}

// A CR is put in front only when the last line is open: "Hello" gains one, while "Hello\r",
// "Hello\n" and an empty text do not.
TEST(ScanText, ATextWithoutOriginGetsTearAndOriginOnLinesOfTheirOwn) {
    const struct {
        const char* name;
        std::string text, tear, expected;
    } cases[] = {
        {"last line ended", "Hello\r", TEAR, "Hello\r" + TEAR + " * Origin: Home (2:280/1)\r"},
        {"last line without CR", "Hello", TEAR, "Hello\r" + TEAR + " * Origin: Home (2:280/1)\r"},
        {"last line ended in LF", "Hello\n", TEAR, "Hello\n" + TEAR + " * Origin: Home (2:280/1)\r"},
        {"empty text", "", TEAR, TEAR + " * Origin: Home (2:280/1)\r"},
        {"no tear line", "Hello", "", "Hello\r * Origin: Home (2:280/1)\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tearAndOrigin(c.text, c.tear, false), c.expected);
        // With no origin line in the text, reTear must make no difference.
        EXPECT_EQ(tearAndOrigin(c.text, c.tear, true), c.expected);
    }
}

// An origin line already present is kept, so "Mine" stays and "Home" is never added. The new tear
// line takes the place of the old one, so blank lines between it and the origin stay where they
// were. With no tear line to replace, it goes directly above the origin.
TEST(ScanText, ReTearReplacesAnEditorsTearLineOnly) {
    const struct {
        const char* name;
        std::string text, tear, expected;
    } cases[] = {
        {"an editor's tear line", "Hi\r--- GoldED 3.0\r * Origin: Mine (2:280/1)\r", TEAR,
         "Hi\r" + TEAR + " * Origin: Mine (2:280/1)\r"},
        {"a bare tear line", "Hi\r\r---\r * Origin:  (2:280/1)\r", TEAR, "Hi\r\r" + TEAR + " * Origin:  (2:280/1)\r"},
        {"four minus signs are text", "Hi\r----\r * Origin: Mine (2:280/1)\r", TEAR,
         "Hi\r----\r" + TEAR + " * Origin: Mine (2:280/1)\r"},
        {"blank lines passed over", "Hi\r--- GoldED\r\r \r * Origin: Mine (2:280/1)\r", TEAR,
         "Hi\r" + TEAR + "\r \r * Origin: Mine (2:280/1)\r"},
        {"no tear line", "Hi\r * Origin: Mine (2:280/1)\r", TEAR, "Hi\r" + TEAR + " * Origin: Mine (2:280/1)\r"},
        {"origin on the first line", " * Origin: Mine (2:280/1)\r", TEAR, TEAR + " * Origin: Mine (2:280/1)\r"},
        {"lines ended in CR LF", "Hi\r\n--- GoldED\r\n * Origin: Mine (2:280/1)\r\n", TEAR,
         "Hi\r\n" + TEAR + " * Origin: Mine (2:280/1)\r\n"},
        {"tear line of a type without one", "Hi\r--- GoldED\r * Origin: Mine (2:280/1)\r", "",
         "Hi\r * Origin: Mine (2:280/1)\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tearAndOrigin(c.text, c.tear, true), c.expected);
        // Without reTear, a text that has an origin comes back unchanged, tear line included.
        EXPECT_EQ(tearAndOrigin(c.text, c.tear, false), c.text);
    }
}

// The old TID line is removed wherever it stands, even as a last line without CR, and the new one
// goes ahead of the MSGID line.
TEST(ScanText, TidLineReplacesAnyOtherAtTheTop) {
    const struct {
        const char* name;
        std::string text, expected;
    } cases[] = {
        {"none yet", "\x01MSGID: 2:280/1 1\rHi\r", TID + "\x01MSGID: 2:280/1 1\rHi\r"},
        {"an editor's", "\x01MSGID: 2:280/1 1\r\x01TID: GoldED\rHi\r", TID + "\x01MSGID: 2:280/1 1\rHi\r"},
        {"the last line, without CR", "Hi\r\x01TID: GoldED", TID + "Hi\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextArea area(256);
        ASSERT_TRUE(area.assign(c.text));
        EXPECT_TRUE(replaceTidLine(area));
        EXPECT_EQ(area.view(), c.expected);
    }
}

// The AREA line has no \x01 in front and must precede the control lines.
TEST(ScanText, AreaLineGoesOnTop) {
    TextArea area(64);
    ASSERT_TRUE(area.assign("\x01MSGID: 2:280/1 1\rHi\r"));
    EXPECT_TRUE(insertAreaLine(area, "JAM.AREA"));
    EXPECT_EQ(area.view(), "AREA:JAM.AREA\r\x01MSGID: 2:280/1 1\rHi\r");
}

// Each step refuses what does not fit and leaves the text as it was.
TEST(ScanText, ATextWithNoRoomStaysAsItWas) {
    const std::string text = "\x01TID: GoldED\r" + std::string(40, 'x') + "\r--- GoldED\r * Origin: Mine (2:280/1)\r";
    TextArea full(text.size() + 1);
    ASSERT_TRUE(full.assign(text));
    // The old tear line takes 11 characters and the new one at least 15, which is more than the
    // single spare character whatever the length of VERSION_STRING.
    EXPECT_FALSE(addTearAndOrigin(full, TEAR + "----------", ORIGIN, ADDRESS, true));
    EXPECT_EQ(full.view(), text);
    // The old TID line takes 13 characters and the new one 7 plus the length of VERSION_STRING, so
    // this refusal depends on a version text clearly longer than "GoldED".
    EXPECT_FALSE(replaceTidLine(full));
    EXPECT_EQ(full.view(), text);
    EXPECT_FALSE(insertAreaLine(full, "JAM.AREA"));
    EXPECT_EQ(full.view(), text);

    const std::string bare(60, 'x');
    // Ten spare characters would hold the CR that closes the open line, but not the 26 of the
    // origin line. The whole addition must therefore be refused before anything is written.
    TextArea room(bare.size() + 10);
    ASSERT_TRUE(room.assign(bare));
    EXPECT_FALSE(addTearAndOrigin(room, TEAR, ORIGIN, ADDRESS, false));
    EXPECT_EQ(room.view(), bare);
}

}  // namespace
