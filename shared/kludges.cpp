/*
 * Searches and edits NUL-terminated message text in place, and converts the dates and times that
 * go with messages. Lines may end in CR, LF or both, and the searches accept a match only at the
 * start of a line. Insertions take a span of the whole buffer, look for the NUL first and leave
 * the text alone when the result would not fit; deletions shift the rest down. Both move the text,
 * so a pointer found earlier may then point at other characters.
 */
#include "shared/kludges.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "shared/log.h"

namespace {

constexpr const char* LINE_ENDS = "\r\n";

bool equalNoCase(char a, char b) { return asciiUpper(a) == asciiUpper(b); }

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// Moves rest to the start of its next line; false when it has none.
bool toNextLine(std::string_view& rest) {
    // Steps over a single character, so CR LF yields an extra line that starts with the LF. The
    // callers tolerate it: a tag does not match there, and isTextEmpty passes over line ends.
    const std::size_t end = findLineEnd(rest);
    if (end == rest.size()) return false;
    rest.remove_prefix(end + 1);
    return true;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), equalNoCase);
}

const char* findLineWhere(const char* text, std::string_view prefix,
                          bool (*begins)(std::string_view, std::string_view)) {
    // The view runs to the NUL of the text and only its front is moved, so the returned pointer
    // lies in the caller's text and can be read as a C string.
    std::string_view rest(text);
    do {
        if (begins(rest, prefix)) return rest.data();
    } while (toNextLine(rest));
    return nullptr;
}

// The text's NUL inside area, or nullptr when the area holds none.
char* textEnd(std::span<char> area) { return static_cast<char*>(std::memchr(area.data(), '\0', area.size())); }

// Reads up to numbers.size() unsigned numbers, each after one separating
// character, with blanks allowed before each number. Returns how many were
// read; a number above 65535 ends the reading.
std::size_t scanNumbers(std::string_view text, std::span<std::uint16_t> numbers) {
    text = text.substr(0, text.find('\0'));
    std::size_t count = 0;
    for (std::uint16_t& number : numbers) {
        // The separator can be any character, so "14:05" and "14-05" both give 14 and 5. It is
        // skipped only between numbers, not before the first.
        if (count > 0) {
            if (text.empty()) break;
            text.remove_prefix(1);
        }
        text.remove_prefix(std::min(text.find_first_not_of(" \t\n\v\f\r"), text.size()));
        std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
        if (digits == 0) break;
        unsigned long value = 0;
        for (char c : text.substr(0, digits)) {
            value = value * 10 + static_cast<unsigned>(c - '0');
            // Checked after each digit, so value stays below 655360 however many digits follow and
            // cannot overflow. The number that is too large is neither stored nor counted.
            if (value > 0xFFFF) return count;
        }
        number = static_cast<std::uint16_t>(value);
        text.remove_prefix(digits);
        ++count;
    }
    return count;
}

// The characters of a length-prefixed field; false when its length byte
// claims more than the field holds.
bool lengthPrefixedText(std::span<const char> field, std::string_view& text) {
    // The cast keeps a length byte of 128 or more from turning negative. The field must hold at
    // least this one byte; a field of 6 then accepts lengths 0 to 5.
    std::size_t length = static_cast<unsigned char>(field[0]);
    if (length > field.size() - 1) return false;
    text = std::string_view(field.data() + 1, length);
    return true;
}

}  // namespace

std::string upperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = asciiUpper(c);
    return result;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), equalNoCase);
}

// Folds to upper case, as equalsNoCase does, so names that are equal there are also not less than
// each other here. The direction matters for the characters between 'Z' and 'a': '_' sorts after
// every letter.
bool lessNoCase(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return asciiUpper(x) < asciiUpper(y); });
}

// Lines end in CR almost always: the search for it bounds the one for LF.
std::size_t findLineEnd(std::string_view text) {
    const char* cr = static_cast<const char*>(std::memchr(text.data(), '\r', text.size()));
    const std::size_t beforeCr = cr ? static_cast<std::size_t>(cr - text.data()) : text.size();
    const char* lf = static_cast<const char*>(std::memchr(text.data(), '\n', beforeCr));
    // Returns the size of the text when it has no line end, so the result can be used as a length
    // without a check. For "ab\r\ncd" it is 2, the position of the CR.
    return lf ? static_cast<std::size_t>(lf - text.data()) : beforeCr;
}

std::size_t findLineFrom(std::string_view text, std::string_view prefix, std::size_t from) {
    std::size_t at = text.find(prefix, from);
    while (at != std::string_view::npos && !lineBeginsAt(text, at)) at = text.find(prefix, at + 1);
    return at;
}

const char* findLine(const char* text, std::string_view prefix) {
    const std::size_t at = findLineFrom(text, prefix);
    return at == std::string_view::npos ? nullptr : text + at;
}

const char* findLineNoCase(const char* text, std::string_view prefix) {
    return findLineWhere(text, prefix, startsWithNoCase);
}

const char* findTextNoCase(const char* text, std::string_view pattern) {
    std::string_view whole(text);
    // An empty text gives nullptr even for an empty pattern, so this test has to stay before the
    // next one.
    if (whole.empty()) return nullptr;
    if (pattern.empty()) return text;
    auto found = std::search(whole.begin(), whole.end(), pattern.begin(), pattern.end(), equalNoCase);
    return found == whole.end() ? nullptr : text + (found - whole.begin());
}

const char* findLastCharBefore(const char* text, char stopChar, char ch) {
    std::string_view before(text);
    // Cuts at the first stopChar; when there is none the whole text is searched. In "a.b.c d.e"
    // with ' ' as the stop and '.' as the character, the result points at position 3.
    before = before.substr(0, before.find(stopChar));
    std::size_t last = before.rfind(ch);
    return last == std::string_view::npos ? nullptr : text + last;
}

char* insertText(std::span<char> area, std::string_view text) {
    char* end = textEnd(area);
    if (end == nullptr) return nullptr;
    // Counts the NUL, which moves along with the text. In an area of 10 that holds "abc" this is
    // 4, so at most 6 characters can be inserted. The comparison subtracts used from the size,
    // which cannot wrap because the NUL lies inside the area.
    std::size_t used = static_cast<std::size_t>(end - area.data()) + 1;
    if (text.size() > area.size() - used) return nullptr;
    std::memmove(area.data() + text.size(), area.data(), used);
    std::memcpy(area.data(), text.data(), text.size());
    // Points just behind the inserted text, where the old text now starts, so a further insertion
    // there follows this one.
    return area.data() + text.size();
}

char* insertTextAtLine(std::span<char> area, std::string_view insert, unsigned lineNumber) {
    if (textEnd(area) == nullptr) return nullptr;
    char* at = area.data();
    for (unsigned line = 0; line < lineNumber && *at != '\0'; ++line) {
        at += std::strcspn(at, LINE_ENDS);
        at += std::strspn(at, LINE_ENDS);
    }
    std::span<char> rest = area.subspan(static_cast<std::size_t>(at - area.data()));
    if (lineNumber == 0 || *at != '\0' || at == area.data() || isLineEnd(at[-1])) return insertText(rest, insert);
    return insertText(rest, std::string("\r").append(insert));
}

char* deleteFirstLine(char* text) {
    char* rest = text + std::strcspn(text, LINE_ENDS);
    // Takes exactly one line end, with CR LF as one, so a blank line that follows is kept. A text
    // without a line end becomes empty.
    if (*rest == '\r' && rest[1] == '\n') ++rest;
    if (*rest != '\0') ++rest;
    std::memmove(text, rest, std::strlen(rest) + 1);
    return text;
}

bool takeKludgeLine(char* text, std::string_view tag, std::span<char> out) {
    if (out.empty()) return false;
    char* line = findLine(text, tag);
    if (line == nullptr) return false;
    const char* value = line + tag.size();
    std::size_t length = std::min(std::strcspn(value, LINE_ENDS), out.size() - 1);
    // The value is copied out before the line is deleted, because the deletion moves the following
    // text over it. A value longer than out is cut to fit, and the whole line is removed all the
    // same.
    std::memcpy(out.data(), value, length);
    out[length] = '\0';
    deleteFirstLine(line);
    return true;
}

std::string withMessageLineEnds(std::string_view text) {
    std::string converted;
    converted.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops the CR of a CR LF pair and lets the LF become the CR in the next round:
        // "a\r\nb\nc" becomes "a\rb\rc". The result is never longer than the input.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        converted += text[i] == '\n' ? '\r' : text[i];
    }
    return converted;
}

// Works in place, which is possible because neither pass writes more characters than it has read.
void removeLfAndSoftCr(char* text) {
    char* write = text;
    char previous = '\0';
    for (const char* read = text; *read != '\0'; ++read) {
        char c = *read;  // read before the write, which may land on it
        if (c != '\n')
            *write++ = c;
        else if (previous != '\r' && previous != SOFT_CR)
            *write++ = '\r';
        previous = c;
    }
    *write = '\0';

    // Soft CRs go in a second pass because the first one still needs them to recognise an LF that
    // belongs to one.
    write = text;
    for (const char* read = text; *read != '\0'; ++read) {
        if (*read != SOFT_CR)
            *write++ = *read;
        else if (read[1] == '\r')
            *write++ = '\r';
    }
    *write = '\0';
}

bool appendViaLine(std::span<char> area, std::string_view address, std::uint32_t runStart) {
    char* end = textEnd(area);
    if (end == nullptr) return false;
    std::string_view text(area.data(), static_cast<std::size_t>(end - area.data()));
    platform::BrokenTime start = platform::breakDown(runStart);
    // A start year before 1980 is raised by 100, so 1970 is printed as 2070.
    int year = start.year < 1980 ? start.year + 100 : start.year;
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, " @%04d%02d%02d.%02d%02d%02d ", year, start.month + 1, start.day, start.hour,
                  start.minute, start.second);
    // Starts a new line unless the text already ends with one, so the Via line begins with its
    // control character at a line start. An empty text gets the CR as well.
    std::string via = text.ends_with('\r') || text.ends_with("\r\n") ? "" : "\r";
    via.append("\x01Via ").append(address).append(stamp).append(VERSION_STRING).append("\r");
    // The span starts at the NUL, which turns the insertion into an append. Without room for the
    // complete line nothing is added.
    return insertText(area.subspan(text.size()), via) != nullptr;
}

bool isTextEmpty(const char* text) {
    std::string_view rest(text);
    do {
        // Kludge lines and blank lines do not count as text, but a line that starts with a space
        // does.
        if (!rest.empty() && !isLineEnd(rest[0]) && rest[0] != KLUDGE_CHAR) return false;
    } while (toNextLine(rest));
    return true;
}

std::uint16_t getFlagsKludge(const char* text) {
    // The literal is split because 'F' is a hex digit and would otherwise be read as part of the
    // escape.
    constexpr std::string_view FLAGS = "\x01" "FLAGS ";
    auto has = [](std::string_view words, std::string_view word) { return words.find(word) != std::string_view::npos; };
    std::uint16_t flags = 0;
    for (const char* line = findLine(text, FLAGS); line != nullptr;) {
        std::string_view rest(line);
        std::size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
        std::string_view words = rest.substr(0, end);
        // The words are found anywhere in the line, so their order and separators do not matter.
        // Flags from several FLAGS lines are combined.
        if (has(words, "DIR")) flags |= FLAGS_DIR;
        if (has(words, "IMM")) flags |= FLAGS_IMM;
        if (has(words, "FRQ")) flags |= FLAGS_FRQ;
        if (has(words, "LOK")) flags |= FLAGS_LOK;
        // At the end of the text there is no line end to step over, and going on would start the
        // next search behind the NUL.
        if (end == rest.size()) break;
        line = findLine(line + end + 1, FLAGS);
    }
    return flags;
}

std::string_view skipReplyPrefix(std::string_view subject) {
    // Each round strips blanks and at most one prefix, and the loop ends when a round removes
    // nothing: "Re: RE: (R) Test" comes out as "Test". Both prefixes are three characters long.
    for (;;) {
        std::size_t before = subject.size();
        subject.remove_prefix(std::min(subject.find_first_not_of(' '), subject.size()));
        if (startsWithNoCase(subject, "RE:") || startsWithNoCase(subject, "(R)")) subject.remove_prefix(3);
        if (subject.size() == before) return subject;
    }
}

int parseHudsonDateTime(std::span<const char, 6> postTime, std::span<const char, 9> postDate,
                        std::uint16_t& year, std::uint16_t& month, std::uint16_t& day,
                        std::uint16_t& hour, std::uint16_t& minute) {
    std::string_view timeText;
    std::string_view dateText;
    if (!lengthPrefixedText(postTime, timeText) || !lengthPrefixedText(postDate, dateText)) return -1;
    std::uint16_t time[2];
    std::uint16_t date[3];
    // The outputs are written only after both fields have been read completely, so a result of -1
    // leaves the caller's values alone. The date is stored month first, and ranges are not checked
    // here.
    if (scanNumbers(timeText, time) != 2 || scanNumbers(dateText, date) != 3) return -1;
    hour = time[0];
    minute = time[1];
    month = date[0];
    day = date[1];
    year = date[2];
    return 0;
}

std::uint32_t makeTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                       unsigned second) {
    // A bad date becomes 1 January 1980 but keeps the time of day, and a bad time becomes midnight
    // but keeps the date. Two-digit years turn at 80: 79 means 2079 and 80 means 1980, while 100
    // to 1979 and years from 2100 on are bad.
    bool badDate = (year >= 100 && year < 1980) || year >= 2100 || month == 0 || month > 12 || day == 0 || day > 31;
    if (badDate) {
        year = 1980;
        month = 1;
        day = 1;
    } else if (year < 100) {
        year += year < 80 ? 2000 : 1900;
    }
    if (hour > 23 || minute > 59 || second > 59) hour = minute = second = 0;
    platform::BrokenTime time;
    time.year = static_cast<int>(year);
    // BrokenTime counts months from 0, so January is passed as 0.
    time.month = static_cast<int>(month) - 1;
    time.day = static_cast<int>(day);
    time.hour = static_cast<int>(hour);
    time.minute = static_cast<int>(minute);
    time.second = static_cast<int>(second);
    return platform::makeWallTime(time);
}
