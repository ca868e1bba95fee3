/*
 * Keeps the sent marks of a batch in a text file and makes them in the Hudson and JAM bases. A
 * later start parses the file, picks the marks that are due, passes them to the caller's marker
 * one by one and then to its finisher, and deletes the file once both succeed or when it is
 * damaged. The check stored with a mark tells whether its number still leads to the message
 * exported. A message found marked already counts as done, so a stopped pass can be run again.
 */
#include "msgbase/scan_marks.h"

#include <charconv>
#include <string_view>

#include "msgbase/hudson_reader.h"
#include "msgbase/jam_scan.h"
#include "platform/file.h"
#include "shared/config.h"
#include "shared/crc32.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/packet_commit.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

void addMarkLines(std::string& text, const std::vector<ScanMark>& marks) {
    for (const ScanMark& mark : marks) {
        text += static_cast<char>(mark.kind);
        text += ' ' + std::to_string(mark.number) + ' ' + std::to_string(mark.check);
        // The path comes last because it may hold blanks: parseMark takes the whole rest of the
        // line.
        if (mark.kind == ScanMark::Jam) text += ' ' + mark.jamPath;
        text += '\n';
    }
}

// The marks file: the batch's tag on the first line, then one line per
// message: "H <header index> <check>" or "J <number> <check> <base path>";
// after an empty line, the marks that failed at the commit of an earlier
// batch, which are made whatever becomes of this one.
std::string marksText(const std::string& tag, const std::vector<ScanMark>& marks,
                      const std::vector<ScanMark>& earlier) {
    std::string text = tag + '\n';
    addMarkLines(text, marks);
    if (earlier.empty()) return text;
    text += '\n';
    addMarkLines(text, earlier);
    return text;
}

// A blank and a decimal number at the start of line, which loses them.
bool parseNumber(std::string_view& line, std::uint32_t& number) {
    if (line.empty() || line[0] != ' ') return false;
    // Fails when there is no digit or the value is above 4294967295. From " 12 345" it reads 12
    // and leaves " 345" for the next call.
    const auto [end, error] = std::from_chars(line.data() + 1, line.data() + line.size(), number);
    if (error != std::errc()) return false;
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    return true;
}

bool parseMark(std::string_view line, ScanMark& mark) {
    if (line.empty() || (line[0] != ScanMark::Hudson && line[0] != ScanMark::Jam)) return false;
    mark.kind = static_cast<ScanMark::Kind>(line[0]);
    line.remove_prefix(1);
    if (!parseNumber(line, mark.number) || !parseNumber(line, mark.check)) return false;
    // Anything after the check makes the line bad: "H 12 345 x" is refused.
    if (mark.kind == ScanMark::Hudson) return line.empty();
    if (line.size() < 2 || line[0] != ' ') return false;
    mark.jamPath = std::string(line.substr(1));
    return true;
}

// The tag and the marks of a marks file; false when it is damaged.
bool parseMarksText(std::string_view text, std::string& tag, std::vector<ScanMark>& marks,
                    std::vector<ScanMark>& earlier) {
    bool first = true;
    std::vector<ScanMark>* into = &marks;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return false;  // cut short: never completely written
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (first) {
            tag = std::string(line);
            first = false;
            continue;
        }
        // Only the first empty line switches lists; a second one fails in parseMark. The tag line
        // is taken above, so an empty tag is not mistaken for the separator.
        if (line.empty() && into == &marks) {
            into = &earlier;
            continue;
        }
        ScanMark mark;
        if (!parseMark(line, mark)) return false;
        into->push_back(std::move(mark));
    }
    return !first;
}

std::string markedMessage(const ScanMark& mark) {
    return "message #" + std::to_string(mark.number) +
           (mark.kind == ScanMark::Hudson ? " of the Hudson base" : " of " + mark.jamPath);
}

// A mark whose message is not where it names: logged and left.
bool dropMark(const ScanMark& mark) {
    logEntry("The " + markedMessage(mark) + " is no longer the one sent: not marked", LOG_ALWAYS, 0);
    // True takes the mark off the list; false would have it tried again at the next start.
    return true;
}

// The unsent message of the Hudson base with the mark's identity, read into
// scratch (and so the one markHudsonExported marks); false when there is none.
bool findUnsentHudsonMessage(HudsonWriter& writer, const ScanMark& mark, MessageBuffer& scratch) {
    // Goes through the base from its first header, passing over those that give no board; of two
    // messages with the same check the first is taken.
    for (std::uint32_t headerIndex = 0;; ++headerIndex) {
        const int board = readHudsonMessage(writer, headerIndex, scratch, HUDSON_READ_SCAN);
        if (board == HUDSON_READ_END) return false;
        if (board > 0 && scanMarkCheck(scratch) == mark.check) return true;
    }
}

// Must follow the read of the message through writer, since that read decides which one is marked,
// even when the exported text is passed instead of scratch.
bool markReadHudsonMessage(HudsonWriter& writer, const ScanMark& mark, MessageBuffer& scratch) {
    return markHudsonExported(writer, mark.exported ? *mark.exported : scratch) == 0;
}

bool markHudson(HudsonWriter& writer, const ScanMark& mark, MessageBuffer& scratch) {
    // The identity is read first because the scan read skips a marked message: alone, it could not
    // tell one already marked from another message now at this index.
    if (readHudsonIdentity(writer, mark.number, scratch) && scanMarkCheck(scratch) == mark.check) {
        const int board = readHudsonMessage(writer, mark.number, scratch, HUDSON_READ_SCAN);
        if (board == HUDSON_READ_SKIPPED) return true;  // marked already
        if (board == HUDSON_READ_END) return false;
        return markReadHudsonMessage(writer, mark, scratch);
    }
    // Maintenance of the base moved it, or took it away.
    return findUnsentHudsonMessage(writer, mark, scratch) ? markReadHudsonMessage(writer, mark, scratch)
                                                         : dropMark(mark);
}

bool markJam(const ScanMark& mark, MessageBuffer& scratch) {
    // With the exported message at hand the number is used without a check. parseMark sets no
    // exported message, so a mark read from the file goes on to the comparison below.
    if (mark.exported) return jamMarkScanned(mark.jamPath, mark.number, *mark.exported);
    if (jamFindUnsentLocal(mark.jamPath, mark.number, true, scratch) != mark.number) return true;  // marked already
    if (scanMarkCheck(scratch) != mark.check) return dropMark(mark);
    return jamMarkScanned(mark.jamPath, mark.number, scratch);
}

}  // namespace

std::string scanBatchPath() { return configDirectory + SCAN_BATCH_NAME; }
std::string scanMarksPath() { return configDirectory + SCAN_MARKS_NAME; }

std::uint32_t scanMarkCheck(const MessageBuffer& message) {
    std::string key;
    // The NUL after each field keeps "ab", "c" apart from "a", "bc"; the blanks below do the same
    // for the numbers 1, 11 and 11, 1.
    for (std::string_view field : {fieldText(message.from), fieldText(message.to), fieldText(message.subject)}) {
        key += field;
        key += '\0';
    }
    for (std::uint16_t part : {message.year, message.month, message.day, message.hour, message.minute})
        key += std::to_string(part) + ' ';
    const std::uint32_t check = crc32Upper(key);
    // A ScanMark holds 0 until its check is set, so no message may give that value.
    return check != 0 ? check : 1;
}

bool ScanMark::sameMessage(const ScanMark& other) const {
    // A Hudson index is enough by itself; a JAM number counts only within its own base.
    return kind == other.kind && number == other.number && (kind == Hudson || equalsNoCase(jamPath, other.jamPath));
}

bool markScannedMessage(HudsonWriter& writer, const ScanMark& mark, MessageBuffer& scratch) {
    const bool marked = mark.kind == ScanMark::Hudson ? markHudson(writer, mark, scratch) : markJam(mark, scratch);
    if (!marked) logEntry("Can't mark " + markedMessage(mark) + " as sent", LOG_ALWAYS, 0);
    return marked;
}

std::vector<ScanMark> makeScanMarks(const std::vector<ScanMark>& marks, const ScanMarker& mark) {
    std::vector<ScanMark> unmade;
    for (const ScanMark& each : marks)
        if (!mark(each)) unmade.push_back(each);
    return unmade;
}

// The file is replaced whole, so marks still due from the one before are lost unless they are
// passed in earlier.
bool writeScanMarks(const std::string& tag, const std::vector<ScanMark>& marks, const std::vector<ScanMark>& earlier) {
    const std::string text = marksText(tag, marks, earlier);
    if (platform::writeFileAtomically(scanMarksPath(), text.data(), text.size())) return true;
    logEntry("Can't write " + scanMarksPath() + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
    return false;
}

bool finishScanMarks(HudsonWriter& writer, const std::vector<ScanMark>& marks) {
    std::vector<std::uint32_t> headerIndexes;
    for (const ScanMark& mark : marks)
        if (mark.kind == ScanMark::Hudson) headerIndexes.push_back(mark.number);
    return headerIndexes.empty() || finishHudsonMarks(writer, headerIndexes) == 0;
}

bool applyPendingScanMarks(const ScanMarker& mark, const ScanMarksFinisher& finish) {
    std::string text;
    if (!platform::readWholeFile(scanMarksPath(), text)) return true;
    std::string tag;
    std::vector<ScanMark> marks, due;
    // Both lists may already hold marks from before the bad line, but none of a damaged file is
    // made.
    if (!parseMarksText(text, tag, marks, due)) {
        logEntry("Damaged " + scanMarksPath() + ": the next Scan sends what it lists again", LOG_ALWAYS, 0);
    } else {
        // The batch's own marks only when it committed.
        if (!inboundPacketLeft(tag)) due.insert(due.end(), marks.begin(), marks.end());
        // Each due mark is tried, but finish runs only when none failed. One failure keeps the
        // whole file, so the next start goes through its marks again, those already made included.
        if (!(makeScanMarks(due, mark).empty() && finish(due))) return false;
    }
    deleteFile(scanMarksPath());
    return true;
}
