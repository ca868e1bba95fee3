#include "mailproc/scan_batch.h"

#include <charconv>

#include "mailproc/dupe_base.h"
#include "msgbase/msg_file_journal.h"
#include "mailproc/netmail_dir.h"
#include "mailproc/packet_writer.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/crc32.h"
#include "shared/files.h"
#include "shared/log.h"
#include "shared/packet_commit.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

std::string batchPath() { return configDirectory + SCAN_BATCH_NAME; }
std::string marksPath() { return configDirectory + SCAN_MARKS_NAME; }

void addMarkLines(std::string& text, const std::vector<ScanMark>& marks) {
    for (const ScanMark& mark : marks) {
        text += static_cast<char>(mark.kind);
        text += ' ' + std::to_string(mark.number) + ' ' + std::to_string(mark.check);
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

// The marks that could not be made.
std::vector<ScanMark> makeMarks(const std::vector<ScanMark>& marks, const ScanMarker& mark) {
    std::vector<ScanMark> unmade;
    for (const ScanMark& each : marks)
        if (!mark(each)) unmade.push_back(each);
    return unmade;
}

bool writeMarks(const std::string& tag, const std::vector<ScanMark>& marks, const std::vector<ScanMark>& earlier) {
    const std::string text = marksText(tag, marks, earlier);
    if (platform::writeFileAtomically(marksPath(), text.data(), text.size())) return true;
    logEntry("Can't write " + marksPath() + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
    return false;
}

}  // namespace

std::uint32_t scanMarkCheck(const MessageBuffer& message) {
    std::string key;
    for (std::string_view field : {fieldText(message.from), fieldText(message.to), fieldText(message.subject)}) {
        key += field;
        key += '\0';
    }
    for (std::uint16_t part : {message.year, message.month, message.day, message.hour, message.minute})
        key += std::to_string(part) + ' ';
    const std::uint32_t check = crc32Upper(key);
    return check != 0 ? check : 1;
}

bool ScanMark::sameMessage(const ScanMark& other) const {
    return kind == other.kind && number == other.number && (kind == Hudson || equalsNoCase(jamPath, other.jamPath));
}

bool ScanBatch::begin() {
    if (running()) return true;
    const std::string path = batchPath();
    if (!platform::touchFile(path, platform::MODE_SHARED)) {
        logEntry("Can't create " + path + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
        return false;
    }
    tag_ = inboundPacketTag(path);
    beginDupeUnit(tag_);
    // The marks file after the outbound: a kill between the two may leave
    // the committed batch's messages unmarked, to go out again, but never
    // marked with their mail taken back.
    if (beginOutboundUnit(tag_) != 0 || !forgetMarkedBatch()) {
        // Left, the file would stand for the batch committed before it.
        deleteFile(path);
        tag_.clear();
        return false;
    }
    startMsgFileJournal(tag_);
    return true;
}

bool ScanBatch::forgetMarkedBatch() {
    if (!repeatsCommittedTag(markedTag_, tag_)) return true;
    // Every mark it keeps is due: the batch it named has committed.
    if (!writeMarks({}, {}, unmade_)) return false;
    markedTag_.clear();
    return true;
}

bool ScanBatch::holds(const ScanMark& mark) const {
    for (const std::vector<ScanMark>* marks : {&marks_, &unmade_})
        for (const ScanMark& each : *marks)
            if (each.sameMessage(mark)) return true;
    return false;
}

void ScanBatch::add(ScanMark mark) { marks_.push_back(std::move(mark)); }

int ScanBatch::commit(const ScanMarker& mark) {
    if (!running()) return 0;
    if (checkpointOutboundPackets(tag_) != 0 || commitMsgFiles(tag_) != 0) return 1;
    commitDupes(tag_);
    // The marks that failed at an earlier commit stay in the marks file.
    if (!writeMarks(tag_, marks_, unmade_)) return 1;
    markedTag_ = tag_;
    if (deleteFile(batchPath()) != 0) {
        logEntry("Can't delete " + batchPath(), LOG_ALWAYS, 0);
        return 1;
    }
    endMsgFileJournal();
    tag_.clear();
    const std::vector<ScanMark> failed = makeMarks(marks_, mark);
    marks_.clear();
    unmade_.insert(unmade_.end(), failed.begin(), failed.end());
    if (!unmade_.empty()) return 2;
    deleteFile(marksPath());
    markedTag_.clear();
    return 0;
}

bool recoverScanBatch(const ScanMarker& mark, const ScanMarksFinisher& finish) {
    std::string text;
    if (platform::readWholeFile(marksPath(), text)) {
        std::string tag;
        std::vector<ScanMark> marks, due;
        if (!parseMarksText(text, tag, marks, due)) {
            logEntry("Damaged " + marksPath() + ": the next Scan sends what it lists again", LOG_ALWAYS, 0);
        } else {
            // The batch's own marks only when it committed.
            if (!inboundPacketLeft(tag)) due.insert(due.end(), marks.begin(), marks.end());
            if (!(makeMarks(due, mark).empty() && finish(due))) return false;
        }
        deleteFile(marksPath());
    }
    if (platform::fileExists(batchPath())) deleteFile(batchPath());
    return true;
}
