// Kludge lines and message text. A message text is a NUL-terminated string
// whose lines end with CR; LF and soft-CR (0x8D) may occur in texts from
// outside. A kludge line begins with ^A (0x01).
//
// A line begins at the text's start or right after a CR or an LF (never
// after a soft-CR) and ends at its first CR or LF; the last line may have no
// end at all, in which case it runs to the end of the text.
//
// The editors that make a text longer work on the area that holds it: a span
// from the place of the edit to the end of the area, which must hold the
// text's NUL. They refuse (nullptr or false) whatever would not fit and then
// leave the text as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

constexpr char KLUDGE_CHAR = '\x01';
constexpr char SOFT_CR = '\x8D';

// Case folding of the C locale: ASCII letters only.
constexpr char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// The text with its ASCII letters in upper case.
std::string upperCase(std::string_view text);
// Two texts equal but for the case of their ASCII letters.
bool equalsNoCase(std::string_view a, std::string_view b);
// a sorts before b with the case of their ASCII letters ignored.
bool lessNoCase(std::string_view a, std::string_view b);

// Where the first line of text ends: its first CR or LF, text.size() when
// it has none.
std::size_t findLineEnd(std::string_view text);
// Whether a line begins at position at of text: at its start, or right
// after a CR or an LF.
inline bool lineBeginsAt(std::string_view text, std::size_t at) {
    return at == 0 || text[at - 1] == '\r' || text[at - 1] == '\n';
}
// Where the first line of text from position from on that begins with
// prefix starts, or npos.
std::size_t findLineFrom(std::string_view text, std::string_view prefix, std::size_t from = 0);
// The first line that begins with prefix (compared over its whole length),
// or nullptr.
const char* findLine(const char* text, std::string_view prefix);
inline char* findLine(char* text, std::string_view prefix) {
    return const_cast<char*>(findLine(static_cast<const char*>(text), prefix));
}
const char* findLineNoCase(const char* text, std::string_view prefix);
inline char* findLineNoCase(char* text, std::string_view prefix) {
    return const_cast<char*>(findLineNoCase(static_cast<const char*>(text), prefix));
}
// The first occurrence of pattern in text without regard to case; an empty
// pattern gives text itself, an empty text nullptr.
const char* findTextNoCase(const char* text, std::string_view pattern);
// The last ch before the first stopChar (in the whole text when there is
// none), or nullptr.
const char* findLastCharBefore(const char* text, char stopChar, char ch);

// Inserts text at the start of area: the text there moves up, NUL included.
// Returns the position just after the inserted text. Lines inserted one
// after another at the same place therefore end up in reverse order.
char* insertText(std::span<char> area, std::string_view text);
// Inserts after the first lineNumber lines of the text in area (each line
// with the run of CR and LF after its end); 0 inserts at the start. When
// the text runs out first and its last line has no end, a CR goes in
// before the inserted text, so that it starts a line of its own.
char* insertTextAtLine(std::span<char> area, std::string_view insert, unsigned lineNumber);
// Removes the first line of text with its end: a CR and one LF right after
// it, or a lone LF. A text of one line without an end becomes empty.
char* deleteFirstLine(char* text);
// Finds the line that begins with tag, copies what follows the tag up to the
// line's end into out (at most out.size() - 1 characters and a NUL) and
// deletes the line. false when there is no such line or out is empty.
bool takeKludgeLine(char* text, std::string_view tag, std::span<char> out);
// Normalises line ends in place: an LF right after a CR or a soft-CR goes,
// any other LF becomes CR; then a soft-CR before a CR becomes CR and any
// other soft-CR goes.
void removeLfAndSoftCr(char* text);
// A text file of this system ends its lines with LF or CR LF; a message
// ends them with CR.
std::string withMessageLineEnds(std::string_view text);
// Makes the text end with a line end and appends
// "^AVia <address> @YYYYMMDD.HHMMSS Zarvo/2 1.60\r" with the run's start
// time. address is the AKA as formatNodeAddress writes it.
bool appendViaLine(std::span<char> area, std::string_view address, std::uint32_t runStart);

// true when every line of the text is empty or a kludge line.
bool isTextEmpty(const char* text);

constexpr std::uint16_t FLAGS_DIR = 0x01;
constexpr std::uint16_t FLAGS_IMM = 0x02;
constexpr std::uint16_t FLAGS_FRQ = 0x04;
constexpr std::uint16_t FLAGS_LOK = 0x80;
// The words DIR, IMM, FRQ and LOK on the text's "^AFLAGS " lines.
std::uint16_t getFlagsKludge(const char* text);
// The subject after every leading "RE:" and "(R)" (any case) and the blanks
// around them.
std::string_view skipReplyPrefix(std::string_view subject);

// Reads the length-prefixed time ("hh:mm", at most 5 characters) and date
// ("mm-dd-yy", at most 8 characters) of a Hudson message header. 0 when
// both parse, -1 when a length is too large or a number is missing. year is
// the number as written; the caller widens a two-digit year.
int parseHudsonDateTime(std::span<const char, 6> postTime, std::span<const char, 9> postDate,
                        std::uint16_t& year, std::uint16_t& month, std::uint16_t& day,
                        std::uint16_t& hour, std::uint16_t& minute);
// Seconds since 1970 of a wall-clock time. A year of 100-1979 or from 2100
// on, a month of 0 or above 12 or a day of 0 or above 31 give 1 January
// 1980; otherwise a year below 80 is 20yy and 80-99 is 19yy. An hour above
// 23 or a minute or second above 59 give 00:00:00.
std::uint32_t makeTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                       unsigned second);
