/*
 * Builds the lines a local message gets before export and finds where in the text they belong. The
 * tear, origin and TID steps edit a std::string copy and hand it back through assign, whose result
 * they return; the AREA line goes in through insertText. The helpers take lines ending in CR, LF
 * or CR LF, while the lines added here end in CR. Both the TID and the AREA step insert at the
 * very start, so the one called last ends up on top.
 */
#include "mailproc/scan_text.h"

#include "shared/config.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr std::string_view ORIGIN_PREFIX = " * Origin:";
constexpr std::string_view TID_PREFIX = "\x01TID:";

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

bool isBlankLine(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// The line that starts at start, without its end.
std::string_view lineAt(std::string_view text, std::size_t start) {
    std::size_t end = start;
    while (end < text.size() && !isLineEnd(text[end])) ++end;
    return text.substr(start, end - start);
}

// Where the line before the one starting at lineStart begins, blank lines
// passed over; npos when there is none.
std::size_t previousTextLine(std::string_view text, std::size_t lineStart) {
    // Each round steps back over one line end, CR LF counting as one, and then to the start of
    // that line. With "Hi", CR, "--- X", CR, CR and the origin line at offset 10, the empty line
    // at 9 is passed over and 3 is returned.
    while (lineStart > 0) {
        std::size_t start = lineStart - 1;  // the previous line's end
        if (start > 0 && text[start] == '\n' && text[start - 1] == '\r') --start;
        while (start > 0 && !isLineEnd(text[start - 1])) --start;
        if (!isBlankLine(lineAt(text, start))) return start;
        lineStart = start;
    }
    return std::string_view::npos;
}

// The size test keeps line[3] in range for a bare "---"; "----" is an ordinary ruler and does not
// count.
bool isTearLine(std::string_view line) { return line.starts_with("---") && (line.size() < 4 || line[3] != '-'); }

// The length of the line at start with its end (CR, CR LF or LF).
std::size_t lineWithEnd(std::string_view text, std::size_t start) {
    std::size_t end = start + lineAt(text, start).size();
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    return end - start;
}

std::string withOriginAppended(std::string_view text, std::string_view tearLine, std::string_view origin,
                               std::string_view address) {
    std::string result(text);
    // Without this CR the tear line would run on from an unfinished last line. An empty tearLine
    // leaves just the origin line.
    if (!result.empty() && !isLineEnd(result.back())) result += '\r';
    result += tearLine;
    result += ORIGIN_PREFIX;
    result += ' ';
    result += origin;
    result += " (";
    result += address;
    result += ")\r";
    return result;
}

std::string withTearRenewed(std::string_view text, std::size_t originStart, std::string_view tearLine) {
    std::string result(text);
    const std::size_t before = previousTextLine(text, originStart);
    // The old line goes together with its end, since the new one brings its own CR. An empty
    // tearLine thus removes the old tear line.
    if (before != std::string_view::npos && isTearLine(lineAt(text, before)))
        result.replace(before, lineWithEnd(text, before), tearLine);
    else
        result.insert(originStart, tearLine);
    return result;
}

}  // namespace

std::string scanTearLine(const ConfigRecord& configuration) {
    switch (configuration.tearLineType) {
        case 1: return "--- " + std::string(fieldText(configuration.customTearLine)) + "\r";
        case 2:
        case 3: return "--- \r";
        case 4:
        case 5: return "";
        default: return "--- " + std::string(VERSION_STRING) + "\r";
    }
}

bool scanSendsTid(const ConfigRecord& configuration) { return configuration.tearLineType != 0; }

bool addTearAndOrigin(TextArea& text, std::string_view tearLine, std::string_view origin,
                      std::string_view address, bool reTear) {
    const char* originLine = findLine(text.c_str(), ORIGIN_PREFIX);
    if (!originLine) return text.assign(withOriginAppended(text.view(), tearLine, origin, address));
    if (!reTear) return true;
    // An offset, unlike the pointer, is also valid in the copy that withTearRenewed edits.
    const auto originStart = static_cast<std::size_t>(originLine - text.c_str());
    return text.assign(withTearRenewed(text.view(), originStart, tearLine));
}

bool replaceTidLine(TextArea& text) {
    const std::string line = std::string(TID_PREFIX) + " " + VERSION_STRING + "\r";
    std::string result(text.view());
    if (const char* old = findLine(text.c_str(), TID_PREFIX)) {
        const auto start = static_cast<std::size_t>(old - text.c_str());
        // Erased before the insertion below, which would shift start. A text without a TID line
        // simply gains one.
        result.erase(start, lineWithEnd(result, start));
    }
    result.insert(0, line);
    return text.assign(result);
}

bool insertAreaLine(TextArea& text, std::string_view tag) {
    return insertText(text.area(), "AREA:" + std::string(tag) + "\r") != nullptr;
}
