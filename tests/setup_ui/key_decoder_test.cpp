// The key decoder: the byte sequences of the common terminals, typed UTF-8
// text, and sequences split across reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/ui/key_decoder.h"

namespace {

std::vector<Key> decode(const std::string& bytes) {
    KeyDecoder decoder;
    decoder.feed(bytes);
    std::vector<Key> keys;
    while (auto key = decoder.next()) keys.push_back(*key);
    if (auto key = decoder.timeOut()) keys.push_back(*key);
    return keys;
}

struct Sequence {
    const char* bytes;
    Key key;
};

TEST(KeyDecoder, TerminalSequencesGiveTheirKeys) {
    const Sequence table[] = {
        // tmux and screen, as send-keys delivers them
        {"\x1b[A", KEY_UP}, {"\x1b[B", KEY_DOWN}, {"\x1b[C", KEY_RIGHT}, {"\x1b[D", KEY_LEFT},
        {"\x1bOP", KEY_F1}, {"\x1bOQ", KEY_F2}, {"\x1bOR", KEY_F3}, {"\x1bOS", KEY_F4},
        {"\x1b[1~", KEY_HOME}, {"\x1b[4~", KEY_END}, {"\x1b[2~", KEY_INS}, {"\x1b[3~", KEY_DEL},
        {"\x1b[5~", KEY_PGUP}, {"\x1b[6~", KEY_PGDN},
        {"\x1b[15~", KEY_F5}, {"\x1b[17~", KEY_F6}, {"\x1b[18~", KEY_F7}, {"\x1b[19~", KEY_F8},
        {"\x1b[20~", KEY_F9}, {"\x1b[21~", KEY_F10}, {"\x1b[23~", KEY_F11}, {"\x1b[24~", KEY_F12},
        {"\x1b[1;5D", KEY_CTRL_LEFT}, {"\x1b[1;5C", KEY_CTRL_RIGHT}, {"\x1b[1;5F", KEY_CTRL_END},
        {"\x1b[1;5H", KEY_CTRL_HOME}, {"\x1b[5;5~", KEY_CTRL_PGUP}, {"\x1b[6;5~", KEY_CTRL_PGDN},
        {"\x7f", KEY_BACKSPACE}, {"\r", KEY_ENTER}, {"\x1b[Z", KEY_SHIFT_TAB},
        {"\x1bz", KEY_ALT_Z}, {"\x1b" "a", KEY_ALT_A}, {"\x1bZ", KEY_ALT_Z}, {"\x1b[1;2P", KEY_F1},
        {"\x19", KEY_CTRL_Y}, {"\x06", KEY_CTRL_F}, {"\t", KEY_TAB},
        // xterm
        {"\x1bOA", KEY_UP}, {"\x1bOD", KEY_LEFT}, {"\x1b[H", KEY_HOME}, {"\x1b[F", KEY_END},
        {"\x1bOH", KEY_HOME}, {"\x1bOF", KEY_END}, {"\x1b[1;2A", KEY_UP}, {"\x1b[1;3B", KEY_DOWN},
        // rxvt
        {"\x1b[7~", KEY_HOME}, {"\x1b[8~", KEY_END}, {"\x1b[11~", KEY_F1}, {"\x1b[14~", KEY_F4},
        {"\x1bOd", KEY_CTRL_LEFT}, {"\x1bOc", KEY_CTRL_RIGHT}, {"\x1b[5^", KEY_CTRL_PGUP},
        {"\x1b[6^", KEY_CTRL_PGDN}, {"\x1b[8^", KEY_CTRL_END}, {"\x1b[a", KEY_UP},
        // Linux console
        {"\x1b[[A", KEY_F1}, {"\x1b[[C", KEY_F3}, {"\x1b[[E", KEY_F5},
        // Alt with the letters of every keyboard row
        {"\x1bq", 0x1000}, {"\x1bp", 0x1900}, {"\x1bl", 0x2600}, {"\x1bm", 0x3200},
        {"\x1b" "b", KEY_ALT_B}, {"\x1bo", KEY_ALT_O}, {"\x1bu", KEY_ALT_U}, {"\x1bt", KEY_ALT_T},
        {"\x1b" "f", KEY_ALT_F},
        // typed text in UTF-8 as code page 437
        {"A", 'A'}, {"\xc3\xa9", 0x82}, {"\xce\xb1", 0xE0}, {"\xe2\x96\x91", 0xB0}, {"\xc3\x87", 0x80},
    };
    for (const Sequence& row : table) {
        SCOPED_TRACE(::testing::PrintToString(std::string(row.bytes)));
        EXPECT_EQ(decode(row.bytes), std::vector<Key>{row.key});
    }
}

TEST(KeyDecoder, WhatIsNoKeyIsSwallowedWhole) {
    const char* const table[] = {
        "\x1b[99~",          // an unknown key
        "\x1b[200~",         // bracketed paste start
        "\x1b[?1;2c",        // a terminal's answer
        "\x1b\x31",          // Alt with the digit 1
        "\xc2\x85",          // a control character (NEL)
        "\x80",              // a stray continuation byte
    };
    for (const char* bytes : table) {
        SCOPED_TRACE(::testing::PrintToString(std::string(bytes)));
        EXPECT_EQ(decode(bytes), std::vector<Key>{});
    }
}

// A printable character without a code page 437 form is typed as '?', so
// that a field shows what it stores; the glyph of a control code is not
// typed as the control code.
TEST(KeyDecoder, APrintableCharacterWithoutACodePage437FormIsAQuestionMark) {
    EXPECT_EQ(decode("\xc5\x81ukasz \xe2\x82\xac"), (std::vector<Key>{'?', 'u', 'k', 'a', 's', 'z', ' ', '?'}));
    EXPECT_EQ(decode("\xe2\x98\xba"), std::vector<Key>{'?'});
}

TEST(KeyDecoder, EscIsALoneEscapeOrOneBeforeAnother) {
    EXPECT_EQ(decode("\x1b"), std::vector<Key>{KEY_ESC});
    EXPECT_EQ(decode("\x1b\x1b[A"), (std::vector<Key>{KEY_ESC, KEY_UP}));
    EXPECT_EQ(decode("\x1b\x1b"), (std::vector<Key>{KEY_ESC, KEY_ESC}));
    EXPECT_EQ(decode("\x1b\r"), (std::vector<Key>{KEY_ESC, KEY_ENTER}));
}

TEST(KeyDecoder, ASequenceSplitAcrossReadsWaitsForItsRest) {
    const std::string bytes = "x\x1b[1;5Dy\xc3\xa9\x1b[21~";
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        KeyDecoder decoder;
        std::vector<Key> keys;
        decoder.feed(bytes.substr(0, cut));
        while (auto key = decoder.next()) keys.push_back(*key);
        decoder.feed(bytes.substr(cut));
        while (auto key = decoder.next()) keys.push_back(*key);
        EXPECT_FALSE(decoder.waitingForMore());
        EXPECT_EQ(keys, (std::vector<Key>{'x', KEY_CTRL_LEFT, 'y', 0x82, KEY_F10}));
    }
}

TEST(KeyDecoder, APartOfASequenceThatTimesOutIsDropped) {
    KeyDecoder decoder;
    decoder.feed("\x1b[1;");
    EXPECT_FALSE(decoder.next());
    EXPECT_TRUE(decoder.waitingForMore());
    EXPECT_FALSE(decoder.timeOut());
    decoder.feed("A");
    EXPECT_EQ(decoder.next(), Key{'A'});
}

}  // namespace
