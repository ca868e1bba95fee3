#include "setup/ui/key_decoder.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/terminal.h"

Key altKey(char letter) {
    // The scan codes of the letters along the three rows of the keyboard.
    static const char* const ROWS[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const Key FIRST[] = {0x10, 0x1E, 0x2C};
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
    for (int row = 0; row < 3; ++row)
        if (const char* at = letter ? std::strchr(ROWS[row], letter) : nullptr)
            return static_cast<Key>((FIRST[row] + (at - ROWS[row])) << 8);
    return 0;
}

namespace {

// What the start of the buffer holds: a key (0 for bytes that give none)
// after `length` bytes, or the need for more bytes.
struct Parsed {
    std::size_t length = 0;  // 0: the key is not whole yet
    Key key = 0;
};

constexpr int MOD_CTRL = 5;

// The keys of "ESC [ number ~" (with rxvt's '^' for Ctrl).
Key tildeKey(int number, bool ctrl) {
    switch (number) {
    case 1: case 7: return ctrl ? KEY_CTRL_HOME : KEY_HOME;
    case 2: return KEY_INS;
    case 3: return KEY_DEL;
    case 4: case 8: return ctrl ? KEY_CTRL_END : KEY_END;
    case 5: return ctrl ? KEY_CTRL_PGUP : KEY_PGUP;
    case 6: return ctrl ? KEY_CTRL_PGDN : KEY_PGDN;
    case 11: return KEY_F1;
    case 12: return KEY_F2;
    case 13: return KEY_F3;
    case 14: return KEY_F4;
    case 15: return KEY_F5;
    case 17: return KEY_F6;
    case 18: return KEY_F7;
    case 19: return KEY_F8;
    case 20: return KEY_F9;
    case 21: return KEY_F10;
    case 23: return KEY_F11;
    case 24: return KEY_F12;
    }
    return 0;
}

// The keys that end in a letter after "ESC [" or "ESC O" (rxvt's lower-case
// letters are its shifted arrows after '[' and its Ctrl arrows after 'O').
Key letterKey(char final, bool ctrl) {
    switch (final) {
    case 'A': case 'a': return KEY_UP;
    case 'B': case 'b': return KEY_DOWN;
    case 'C': case 'c': return ctrl ? KEY_CTRL_RIGHT : KEY_RIGHT;
    case 'D': case 'd': return ctrl ? KEY_CTRL_LEFT : KEY_LEFT;
    case 'H': return ctrl ? KEY_CTRL_HOME : KEY_HOME;
    case 'F': return ctrl ? KEY_CTRL_END : KEY_END;
    case 'P': return KEY_F1;
    case 'Q': return KEY_F2;
    case 'R': return KEY_F3;
    case 'S': return KEY_F4;
    case 'Z': return KEY_SHIFT_TAB;
    case 'M': return KEY_ENTER;
    }
    return 0;
}

std::vector<int> parameters(std::string_view text) {
    std::vector<int> values{0};
    for (char c : text) {
        if (c == ';') values.push_back(0);
        else if (c >= '0' && c <= '9' && values.back() < 10000) values.back() = values.back() * 10 + (c - '0');
    }
    return values;
}

// "ESC [" parameters, then one final byte; Linux console F1-F5 are "ESC [ [ A-E".
Parsed parseCsi(std::string_view bytes) {
    if (bytes.size() < 3) return {};
    if (bytes[2] == '[') {
        if (bytes.size() < 4) return {};
        char final = bytes[3];
        return {4, final >= 'A' && final <= 'E' ? static_cast<Key>(KEY_F1 + ((final - 'A') << 8)) : Key{0}};
    }
    std::size_t end = 2;
    while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3F && bytes[end] != '$') ++end;
    if (end == bytes.size()) return {};
    const char final = bytes[end];
    const std::string_view text = bytes.substr(2, end - 2);
    // Private parameters are a terminal's answers and reports, never keys.
    if (text.find_first_of("<=>?") != std::string_view::npos) return {end + 1, 0};
    const std::vector<int> values = parameters(text);
    const bool ctrl = values.size() > 1 && values[1] == MOD_CTRL;
    Key key = 0;
    if (final == '~' || final == '$') key = tildeKey(values[0], ctrl);
    else if (final == '^') key = tildeKey(values[0], true);
    else if (final != 'M') key = letterKey(final, ctrl);
    return {end + 1, key};
}

// "ESC O" and one byte, perhaps after a modifier digit.
Parsed parseSs3(std::string_view bytes) {
    std::size_t end = 2;
    while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') ++end;
    if (end == bytes.size()) return {};
    const char final = bytes[end];
    const bool rxvtCtrl = final >= 'a' && final <= 'd';
    return {end + 1, letterKey(final, rxvtCtrl || (end > 2 && bytes[end - 1] - '0' == MOD_CTRL))};
}

Parsed parseEscape(std::string_view bytes) {
    if (bytes.size() < 2) return {};
    const char second = bytes[1];
    if (second == '[') return parseCsi(bytes);
    if (second == 'O') return parseSs3(bytes);
    // ESC ESC and ESC before a control byte: Esc, and the next byte is read afresh.
    if (static_cast<unsigned char>(second) < 0x20) return {1, KEY_ESC};
    return {2, altKey(second)};
}

// Typed for a printable character that code page 437 has no form for, so
// that a field shows what it will store.
constexpr Key NO_CP437_FORM = '?';

// One UTF-8 character as its code page 437 code; NO_CP437_FORM for a
// printable one that has none, 0 for a control character.
Parsed parseUtf8(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || lead >= 0xF8) return {1, 0};  // a stray continuation byte
    for (std::size_t i = 1; i < length && i < bytes.size(); ++i)
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return {i, 0};
    if (bytes.size() < length) return {};
    char32_t codePoint = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) codePoint = (codePoint << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    const std::uint8_t character = platform::cp437FromUnicode(codePoint);
    if (character == 0 && codePoint >= 0xA0) return {length, NO_CP437_FORM};
    return {length, character};
}

Parsed parseKey(std::string_view bytes) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first == KEY_ESC) return parseEscape(bytes);
    if (first == 0x7F) return {1, KEY_BACKSPACE};
    if (first < 0x80) return {1, first};
    return parseUtf8(bytes);
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) { pending_.append(bytes); }

std::optional<Key> KeyDecoder::next() {
    while (!pending_.empty()) {
        const Parsed parsed = parseKey(pending_);
        if (parsed.length == 0) return std::nullopt;
        pending_.erase(0, parsed.length);
        if (parsed.key != 0) return parsed.key;
    }
    return std::nullopt;
}

std::optional<Key> KeyDecoder::timeOut() {
    const bool loneEscape = pending_ == "\x1b";
    pending_.clear();
    if (loneEscape) return KEY_ESC;
    return std::nullopt;
}
