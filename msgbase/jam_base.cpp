#include "msgbase/jam_base.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "msgbase/jam_files.h"
#include "msgbase/jam_lock.h"
#include "msgbase/jam_open_base.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/address.h"
#include "shared/config.h"
#include "shared/crc32.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr std::int64_t BASE_HEADER_SIZE = sizeof(JamBaseHeader);
constexpr std::int64_t MESSAGE_HEADER_SIZE = sizeof(JamMessageHeader);
constexpr std::int64_t INDEX_RECORD_SIZE = sizeof(JamIndexRecord);
// Subfields of a header read from outside are taken up to this size.
constexpr std::uint32_t SUBFIELD_READ_LIMIT = 1024 * 1024;
// The most characters of a kludge line stored in one subfield.
constexpr std::size_t KLUDGE_DATA_LIMIT = JAM_SUBFIELD_DATA_LIMIT - 1;

// The lines that go into subfields, by how they begin.
constexpr std::string_view MSGID_LINE = "\x01MSGID: ";
constexpr std::string_view REPLY_LINE = "\x01REPLY: ";
constexpr std::string_view PID_LINE = "\x01PID: ";
constexpr std::string_view FLAGS_LINE = "\001FLAGS ";
constexpr std::string_view SEENBY_LINE = "SEEN-BY: ";
constexpr std::string_view PATH_LINE = "\x01PATH: ";
constexpr std::string_view KLUDGE_LINE = "\x01";

constexpr int DAYS_BEFORE_MONTH[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

JamOpenBase base;
const std::string noBase;

bool isLeapYear(int yearsSince1900) { return yearsSince1900 % 4 == 0; }

void logText(const std::string& text) { logEntry(text, LOG_ALWAYS, 0); }

// --- Building subfields. ---

// What a control line is to the subfields, by how it begins. A line of one
// of the named kludges is a kludge line too.
enum class LineKind : std::uint8_t { MsgId, Reply, Pid, SeenBy, Path, Flags, Kludge };

// How a line of each kind begins, by kind.
constexpr std::string_view LINE_TAGS[] = {MSGID_LINE, REPLY_LINE, PID_LINE, SEENBY_LINE,
                                          PATH_LINE,  FLAGS_LINE, KLUDGE_LINE};

std::string_view tagOf(LineKind kind) { return LINE_TAGS[static_cast<std::size_t>(kind)]; }

// The kind of a line that begins with KLUDGE_LINE or SEENBY_LINE.
LineKind kindOf(std::string_view line) {
    for (LineKind kind : {LineKind::MsgId, LineKind::Reply, LineKind::Pid, LineKind::SeenBy, LineKind::Path,
                          LineKind::Flags})
        if (line.starts_with(tagOf(kind))) return kind;
    return LineKind::Kludge;
}

bool isKind(LineKind line, LineKind wanted) {
    return line == wanted || (wanted == LineKind::Kludge && line != LineKind::SeenBy);
}

// The control lines of a message text (kludge and SEEN-BY lines), in the
// order of the text, and the ones taken into subfields. A line ends at CR,
// LF or CR LF; it goes with its line end. Only the control lines are looked
// at: the text between them is never split. The room for the lines stays
// from one message to the next.
class ControlLines {
public:
    void read(std::string_view text) {
        text_ = text;
        lines_.clear();
        std::size_t kludge = findLineFrom(text, KLUDGE_LINE, 0);
        std::size_t seenBy = findLineFrom(text, SEENBY_LINE, 0);
        std::size_t lf = text.find('\n');  // the next LF, looked for again only once passed
        while (kludge != seenBy) {  // both npos at the end
            const std::size_t start = std::min(kludge, seenBy);
            if (lf < start) lf = text.find('\n', start);
            const std::size_t end = std::min({text.find('\r', start), lf, text.size()});
            std::size_t next = end;
            if (next < text.size()) next += text.substr(next).starts_with("\r\n") ? 2 : 1;
            lines_.push_back({start, end - start, next, kindOf(text.substr(start, end - start)), false});
            if (start == kludge)
                kludge = findLineFrom(text, KLUDGE_LINE, next);
            else
                seenBy = findLineFrom(text, SEENBY_LINE, next);
        }
    }

    // The first line from position `from` in lines_ on that is not taken yet
    // and is of the kind: its position, or end().
    std::size_t find(LineKind kind, std::size_t from) const {
        for (std::size_t i = from; i < lines_.size(); ++i)
            if (!lines_[i].taken && isKind(lines_[i].kind, kind)) return i;
        return lines_.size();
    }
    std::size_t end() const { return lines_.size(); }
    std::string_view content(std::size_t line) const { return text_.substr(lines_[line].start, lines_[line].length); }
    void take(std::size_t line) { lines_[line].taken = true; }

    // Moves the text around the lines taken together in text, which holds text_.
    void removeTaken(char* text) const {
        std::size_t to = 0;
        std::size_t kept = 0;  // where the text not yet moved starts
        auto keepUpTo = [&](std::size_t position) {
            std::memmove(text + to, text + kept, position - kept);
            to += position - kept;
        };
        for (const Line& line : lines_) {
            if (!line.taken) continue;
            keepUpTo(line.start);
            kept = line.next;
        }
        keepUpTo(text_.size());
        text[to] = '\0';
    }

private:
    struct Line {
        std::size_t start;
        std::size_t length;  // without its line end
        std::size_t next;    // where the next line starts
        LineKind kind;
        bool taken;
    };
    std::string_view text_;
    std::vector<Line> lines_;
};

// Builds the subfields of a message in a block of the largest size they may
// have, then hands them over in one copy.
class SubfieldWriter {
public:
    explicit SubfieldWriter(ControlLines& lines) : lines_(lines) {}

    bool fits(std::size_t dataLength) const { return used_ + sizeof(JamSubfield) + dataLength < JAM_SUBFIELD_LIMIT; }

    // The names and the subject always fit; a line is added only when it fits.
    void add(std::uint16_t id, std::string_view data) {
        const JamSubfield head{id, 0, static_cast<std::uint32_t>(data.size())};
        std::memcpy(bytes_ + used_, &head, sizeof head);
        std::copy(data.begin(), data.end(), bytes_ + used_ + sizeof head);
        used_ += sizeof head + data.size();
    }

    void handOver(std::vector<char>& block) const { block.assign(bytes_, bytes_ + used_); }

    // Takes the first line of the kind from position `from` on and stores
    // what follows its tag (up to KLUDGE_DATA_LIMIT characters), when its
    // subfield fits; else the line stays. The line's position, or
    // lines_.end() when none was taken.
    std::size_t takeLine(LineKind kind, std::uint16_t id, std::uint32_t* crc = nullptr, std::size_t from = 0) {
        const std::size_t line = lines_.find(kind, from);
        if (line == lines_.end()) return line;
        std::string_view data = lines_.content(line).substr(tagOf(kind).size());
        data = data.substr(0, std::min(data.size(), KLUDGE_DATA_LIMIT));
        if (!fits(data.size())) return lines_.end();
        add(id, data);
        if (crc) *crc = crc32Lower(data);
        lines_.take(line);
        return line;
    }

    // No line before the one taken last can be of the kind: the search goes on after it.
    void takeEveryLine(LineKind kind, std::uint16_t id) {
        for (std::size_t line = takeLine(kind, id); line != lines_.end(); line = takeLine(kind, id, nullptr, line + 1)) {
        }
    }

private:
    ControlLines& lines_;
    char bytes_[JAM_SUBFIELD_LIMIT];
    std::size_t used_ = 0;
};

ControlLines messageLines;

// --- Filling a message from subfields. ---

bool insertLine(MessageBuffer& message, std::string_view prefix, std::string_view data) {
    std::string line = std::string(prefix) + std::string(data) + "\r";
    return insertText(message.text.area(), line) != nullptr;
}

bool appendLine(MessageBuffer& message, std::string_view prefix, std::string_view data) {
    std::string line;
    std::string_view text = message.text.view();
    if (!text.empty() && text.back() != '\r' && text.back() != '\n') line = "\r";
    line += std::string(prefix) + std::string(data) + "\r";
    return message.text.append(line);
}

bool applySubfield(std::uint16_t id, std::string_view data, MessageBuffer& message) {
    switch (id) {
        case JAM_OADDRESS: readNodeAddress(data, message.origin); return true;
        case JAM_DADDRESS: readNodeAddress(data, message.destination); return true;
        case JAM_SENDERNAME: setFieldText(message.from, data); return true;
        case JAM_RECEIVERNAME: setFieldText(message.to, data); return true;
        case JAM_SUBJECT: setFieldText(message.subject, data); return true;
        case JAM_MSGID: return insertLine(message, MSGID_LINE, data);
        case JAM_REPLYID: return insertLine(message, REPLY_LINE, data);
        case JAM_PID: return insertLine(message, PID_LINE, data);
        case JAM_FTSKLUDGE: return insertLine(message, KLUDGE_LINE, data);
        case JAM_FLAGS: return insertLine(message, FLAGS_LINE, data);
        case JAM_SEENBY2D: return appendLine(message, SEENBY_LINE, data);
        case JAM_PATH2D: return appendLine(message, PATH_LINE, data);
        default: return true;
    }
}

std::uint32_t messageTime(const MessageBuffer& message) {
    std::tm time{};
    time.tm_year = std::clamp(static_cast<int>(message.year), 1970, 2099) - 1900;
    time.tm_mon = std::clamp(static_cast<int>(message.month), 1, 12) - 1;
    time.tm_mday = std::clamp(static_cast<int>(message.day), 1, 31);
    time.tm_hour = std::min(static_cast<int>(message.hour), 23);
    time.tm_min = std::min(static_cast<int>(message.minute), 59);
    time.tm_sec = std::min(static_cast<int>(message.second), 59);
    return jamTimeFromTm(time);
}

// --- Appending and cutting back. ---

bool notListed(const std::string& path) {
    logText("Can't list the message in " + path + ": " + platform::lastErrorText());
    return false;
}

// The line of a local message goes into ECHOMAIL.JAM, and onto the disk,
// before the message goes into its base: a stop between the two leaves a
// line that leads to no message, which Scan passes over, never a message
// that no line lists. false, logged, when the line could not be written.
bool listLocalMessage(const std::string& basePath, std::uint32_t number) {
    const std::string directory = hostPath(fieldText(config.messageBasePath));
    const std::string path = platform::resolvePath(makePath("", directory, "ECHOMAIL.JAM"));
    const bool existed = platform::fileExists(path);
    const int handle =
        openFile(path, platform::OPEN_WRITE | platform::OPEN_APPEND | platform::OPEN_CREATE, platform::MODE_SHARED);
    if (handle < 0) return notListed(path);
    const std::string line = basePath + " " + std::to_string(number) + "\r\n";
    const bool quick = config.msgBaseOptions & MB_QUICK_TOSS;
    if (platform::writeFile(handle, line.data(), line.size()) < 0 || !(quick || platform::syncFileData(handle))) {
        notListed(path);
        platform::closeFile(handle);
        return false;
    }
    if (platform::closeFile(handle) != 0 || !(quick || existed || platform::syncDirectoryOf(path)))
        return notListed(path);
    return true;
}

// Opens basePath for measuring or cutting back, unless it is the open base.
bool openExisting(const std::string& basePath) {
    if (base.open && base.path == basePath) return true;
    jamCloseBase();
    const JamBaseHeader* header = nullptr;
    return jamOpenBase(basePath, header, false);
}

bool baseExists(const std::string& basePath) { return platform::fileExists(jamFileName(basePath, "jhr")); }

// Every index record before the cut must point before it.
bool olderRecordsBeforeCut(const JamBaseLengths& lengths) {
    JamIndexRecord record{};
    for (std::uint32_t position = 1; position <= lengths.indexFile / INDEX_RECORD_SIZE; ++position) {
        if (!jamReadIndex(record, position)) return false;
        if (!isEmptySlot(record) && record.hdrOffset + MESSAGE_HEADER_SIZE > lengths.headerFile) return false;
    }
    return true;
}

// The messages in the index records from one offset of the .jdx to another,
// and how many of them are live.
struct IndexCount {
    std::uint32_t messages = 0;
    std::uint32_t live = 0;
};

IndexCount countMessages(std::int64_t from, std::int64_t to) {
    IndexCount count;
    JamMessageHeader header{};
    JamIndexRecord record{};
    for (std::int64_t at = from; at + INDEX_RECORD_SIZE <= to; at += INDEX_RECORD_SIZE) {
        if (!platform::readAt(base.handle(JDX), at, &record, sizeof record) || isEmptySlot(record)) continue;
        ++count.messages;
        if (platform::readAt(base.handle(JHR), record.hdrOffset, &header, sizeof header) &&
            !(header.attribute & JAM_MSG_DELETED))
            ++count.live;
    }
    return count;
}

bool cutBackIsSafe(const JamBaseLengths& lengths, const JamBaseLengths& current) {
    return current.headerFile >= lengths.headerFile && current.textFile >= lengths.textFile &&
           current.indexFile >= lengths.indexFile && lengths.indexFile % INDEX_RECORD_SIZE == 0 &&
           (lengths.headerFile == 0 || current.baseMsgNum == lengths.baseMsgNum) && olderRecordsBeforeCut(lengths);
}

// Whether any of the three files is longer than written: another program
// appended after the messages that took them to those lengths.
bool grewPast(const JamBaseLengths& current, const JamBaseLengths& written) {
    return current.headerFile > written.headerFile || current.textFile > written.textFile ||
           current.indexFile > written.indexFile;
}

}  // namespace

// --- Times. ---

std::uint32_t jamTimeFromTm(const std::tm& time) {
    int years = time.tm_year;
    int month = std::clamp(time.tm_mon, 0, 11);
    long days = years * 365L + (years - 69) / 4 + DAYS_BEFORE_MONTH[month] + time.tm_mday - 25551;
    if (isLeapYear(years) && month >= 2) ++days;
    return static_cast<std::uint32_t>(days * 86400 + time.tm_hour * 3600L + time.tm_min * 60L + time.tm_sec);
}

std::tm jamTimeToTm(std::uint32_t seconds) {
    std::tm time{};
    std::uint32_t days = seconds / 86400;
    std::uint32_t rest = seconds % 86400;
    time.tm_hour = static_cast<int>(rest / 3600);
    time.tm_min = static_cast<int>(rest % 3600 / 60);
    time.tm_sec = static_cast<int>(rest % 60);
    time.tm_wday = static_cast<int>((days + 4) % 7);
    int years = 70;
    for (;;) {
        std::uint32_t inYear = isLeapYear(years) ? 366 : 365;
        if (days < inYear) break;
        days -= inYear;
        ++years;
    }
    time.tm_year = years;
    time.tm_yday = static_cast<int>(days);
    int month = 11;
    auto monthStart = [&](int m) { return DAYS_BEFORE_MONTH[m] + (isLeapYear(years) && m >= 2 ? 1 : 0); };
    while (month > 0 && static_cast<int>(days) < monthStart(month)) --month;
    time.tm_mon = month;
    time.tm_mday = static_cast<int>(days) - monthStart(month) + 1;
    time.tm_isdst = -1;
    return time;
}

// --- Records. ---

bool jamNextSubfield(std::span<const char> block, std::size_t& position, JamSubfield& head, std::string_view& data) {
    if (position >= block.size() || block.size() - position <= sizeof head) return false;
    if (std::memcmp(block.data() + position, JAM_SIGNATURE, sizeof JAM_SIGNATURE) == 0) return false;
    std::memcpy(&head, block.data() + position, sizeof head);
    std::size_t room = block.size() - position - sizeof head;
    if (head.datLen > room) return false;
    data = std::string_view(block.data() + position + sizeof head, head.datLen);
    position += sizeof head + head.datLen;
    return true;
}

JamBaseHeader newJamBaseHeader() {
    JamBaseHeader header{};
    std::memcpy(header.signature, JAM_SIGNATURE, sizeof header.signature);
    header.dateCreated = platform::wallNow();
    header.passwordCrc = JAM_NO_PASSWORD;
    header.baseMsgNum = 1;
    return header;
}

// --- The open base. ---

bool jamOpenBase(const std::string& basePath, const JamBaseHeader*& header, bool createMissing) {
    if (!base.openFiles(basePath, createMissing)) return false;
    header = &base.header;
    return true;
}

bool jamFinishStoppedCreation(const std::string& basePath) {
    if (!jamCreationStopped(basePath)) return true;
    const JamBaseHeader* header = nullptr;
    const bool whole = jamOpenBase(basePath, header, false);
    jamCloseBase();
    return whole;
}

bool jamBaseHeaderDamaged(const JamBaseHeader& header, std::int64_t fileLength) {
    if (fileLength == 0) return false;
    return fileLength < BASE_HEADER_SIZE || std::memcmp(header.signature, JAM_SIGNATURE, sizeof JAM_SIGNATURE) != 0;
}

bool jamBaseHeaderDamaged(const std::string& basePath) {
    const int handle = platform::openFile(jamFileName(basePath, "jhr"), platform::OPEN_READ);
    if (handle < 0) return false;
    JamBaseHeader header{};
    const std::int64_t length = platform::fileLength(handle);
    const bool read = length >= 0 && platform::readAt(handle, 0, &header,
                                                      static_cast<std::size_t>(std::min(length, BASE_HEADER_SIZE)));
    platform::closeFile(handle);
    return read && jamBaseHeaderDamaged(header, length);
}

void logDamagedJamHeader(const std::string& basePath) {
    logText("JAM base " + basePath + " has a damaged header: run MUDREY2 Maint /J to rebuild it");
}

void jamCloseBase() {
    if (base.open) base.close();
}

void jamCloseBaseNow() { jamCloseBase(); }

const std::string& jamOpenBasePath() { return base.open ? base.path : noBase; }

bool jamLockBase() { return base.lock(); }

bool jamUnlockBase() { return base.unlock(); }

// --- Converting. ---

void jamBuildHeader(JamMessageHeader& header, const MessageBuffer& message, bool isLocal) {
    header = JamMessageHeader{};
    std::memcpy(header.signature, JAM_SIGNATURE, sizeof header.signature);
    header.revision = 1;
    header.msgIdCrc = JAM_NO_CRC;
    header.replyCrc = JAM_NO_CRC;
    header.dateWritten = messageTime(message);
    header.dateProcessed = platform::wallNow();
    header.attribute = JAM_MSG_TYPEECHO;
    if (isLocal) header.attribute |= JAM_MSG_LOCAL;
    if (message.attribute & MSG_PRIVATE) header.attribute |= JAM_MSG_PRIVATE;
    header.passwordCrc = JAM_NO_PASSWORD;
}

void jamMessageToSubfields(std::vector<char>& subfields, JamMessageHeader& header, MessageBuffer& message) {
    ControlLines& lines = messageLines;
    lines.read(message.text.view());
    SubfieldWriter writer(lines);
    std::uint32_t msgIdCrc = JAM_NO_CRC;
    std::uint32_t replyCrc = JAM_NO_CRC;
    writer.add(JAM_SENDERNAME, fieldText(message.from));
    writer.add(JAM_RECEIVERNAME, fieldText(message.to));
    writer.takeLine(LineKind::MsgId, JAM_MSGID, &msgIdCrc);
    writer.takeLine(LineKind::Reply, JAM_REPLYID, &replyCrc);
    writer.add(JAM_SUBJECT, fieldText(message.subject));
    writer.takeLine(LineKind::Pid, JAM_PID);
    writer.takeEveryLine(LineKind::SeenBy, JAM_SEENBY2D);
    writer.takeEveryLine(LineKind::Path, JAM_PATH2D);
    writer.takeEveryLine(LineKind::Flags, JAM_FLAGS);
    writer.takeEveryLine(LineKind::Kludge, JAM_FTSKLUDGE);
    lines.removeTaken(message.text.data());
    writer.handOver(subfields);
    header.subfieldLen = static_cast<std::uint32_t>(subfields.size());
    header.msgIdCrc = msgIdCrc;
    header.replyCrc = replyCrc;
}

// --- Reading and rewriting. ---

bool jamReadIndex(JamIndexRecord& record, std::uint32_t position) {
    if (position == 0) position = 1;
    std::int64_t offset = std::int64_t{position - 1} * INDEX_RECORD_SIZE;
    if (!platform::readAt(base.handle(JDX), offset, &record, sizeof record)) return false;
    base.nextIndexPosition = position + 1;
    return true;
}

bool jamReadNextIndex(JamIndexRecord& record) { return jamReadIndex(record, base.nextIndexPosition); }

bool jamRewriteIndex(const JamIndexRecord& record) {
    if (base.nextIndexPosition < 2) return false;
    std::int64_t offset = std::int64_t{base.nextIndexPosition - 2} * INDEX_RECORD_SIZE;
    return platform::writeAt(base.handle(JDX), offset, &record, sizeof record);
}

bool jamReadMessageHeader(std::uint32_t offset, JamMessageHeader& header, std::vector<char>& subfields,
                          MessageBuffer* message) {
    if (!platform::readAt(base.handle(JHR), offset, &header, sizeof header)) return false;
    if (header.subfieldLen > SUBFIELD_READ_LIMIT) {
        logText("Subfields too big");
        return false;
    }
    const std::int64_t subfieldsAt = std::int64_t{offset} + MESSAGE_HEADER_SIZE;
    const std::int64_t fileLength = base.length(JHR);
    if (fileLength < subfieldsAt) return false;
    subfields.resize(static_cast<std::size_t>(std::min<std::int64_t>(header.subfieldLen, fileLength - subfieldsAt)));
    if (!platform::readAt(base.handle(JHR), subfieldsAt, subfields.data(), subfields.size())) return false;
    if (message) {
        std::tm time = jamTimeToTm(header.dateWritten);
        message->year = static_cast<std::uint16_t>(time.tm_year + 1900);
        message->month = static_cast<std::uint16_t>(time.tm_mon + 1);
        message->day = static_cast<std::uint16_t>(time.tm_mday);
        message->hour = static_cast<std::uint16_t>(time.tm_hour);
        message->minute = static_cast<std::uint16_t>(time.tm_min);
        message->second = static_cast<std::uint16_t>(time.tm_sec);
        message->attribute = (header.attribute & JAM_MSG_PRIVATE) ? MSG_PRIVATE : 0;
    }
    return true;
}

bool jamRewriteMessageHeader(std::uint32_t offset, const JamMessageHeader& header) {
    return platform::writeAt(base.handle(JHR), offset, &header, sizeof header);
}

bool jamStoreNewCopy(JamIndexRecord& record, JamMessageHeader& header, std::span<const char> subfields,
                     std::string_view text) {
    JamBaseLengths before;
    if (!base.measure(before) ||
        before.headerFile + MESSAGE_HEADER_SIZE + static_cast<std::int64_t>(subfields.size()) > JAM_LARGEST_OFFSET ||
        before.textFile + static_cast<std::int64_t>(text.size()) > JAM_LARGEST_OFFSET)
        return false;
    header.txtOffset = static_cast<std::uint32_t>(before.textFile);
    header.txtLen = static_cast<std::uint32_t>(text.size());
    header.subfieldLen = static_cast<std::uint32_t>(subfields.size());
    const JamIndexRecord old = record;
    record.hdrOffset = static_cast<std::uint32_t>(before.headerFile);
    if (platform::writeAt(base.handle(JDT), before.textFile, text.data(), text.size()) &&
        platform::writeAt(base.handle(JHR), before.headerFile, &header, sizeof header) &&
        platform::writeAt(base.handle(JHR), before.headerFile + MESSAGE_HEADER_SIZE, subfields.data(),
                          subfields.size()) &&
        jamRewriteIndex(record))
        return true;
    record = old;
    jamRewriteIndex(record);
    base.restore(before, base.header);
    return false;
}

bool jamReadText(std::uint32_t offset, std::uint32_t length, MessageBuffer& message) {
    message.text.clear();
    if (length > message.readerTextLimit()) return false;
    if (platform::readAt(base.handle(JDT), offset, message.text.data(), length)) return true;
    message.text.clear();
    return false;
}

bool jamSubfieldsToMessage(std::span<const char> subfields, MessageBuffer& message) {
    bool complete = true;
    std::size_t position = 0;
    JamSubfield head{};
    std::string_view data;
    while (jamNextSubfield(subfields, position, head, data)) {
        if (head.datLen >= JAM_SUBFIELD_DATA_LIMIT || head.hiId != 0) continue;
        data = data.substr(0, data.find('\0'));
        if (!applySubfield(head.loId, data, message)) complete = false;
    }
    return complete;
}

bool jamWriteMessage(const std::string& basePath, MessageBuffer& message, bool isLocal) {
    yieldTimeSlice(0);
    if (base.open && base.path != basePath) jamCloseBase();
    if (!base.open && !base.openFiles(basePath, true)) return false;
    if (!base.lock()) {
        jamCloseBase();
        return false;
    }
    JamPendingMessages pending;
    pending.add(message, isLocal);
    JamBaseLengths before;
    std::uint32_t number = 0;
    const bool written = base.measure(before) && pending.fitAfter(base, before, number) &&
                         (!isLocal || listLocalMessage(basePath, number)) && pending.appendTo(base, before, number);
    base.releaseLock();
    return written;
}

// --- Cutting back. ---

JamCutBack jamCutBackBase(const std::string& basePath, const JamBaseLengths& lengths,
                          const std::optional<JamBaseLengths>& written) {
    if (!baseExists(basePath)) return JamCutBack::Unchanged;
    if (!openExisting(basePath) || !base.lock()) return JamCutBack::Failed;
    JamBaseLengths current;
    if (!base.measure(current)) {
        base.releaseLock();
        return JamCutBack::Failed;
    }
    if (current == lengths) {
        base.releaseLock();
        return JamCutBack::Unchanged;
    }
    if (!cutBackIsSafe(lengths, current)) {
        logText("JAM base " + basePath + " was changed by another program; not cut back");
        base.releaseLock();
        return JamCutBack::Refused;
    }
    if (written && grewPast(current, *written)) {
        logText("JAM base " + basePath + " holds messages another program wrote after those of an unfinished "
                "unit of work; all of them are kept");
        base.releaseLock();
        return JamCutBack::Refused;
    }
    // A stop may have come between an index record and its count: the
    // messages that stay are counted afresh.
    std::uint32_t removed = countMessages(lengths.indexFile, current.indexFile).messages;
    JamBaseHeader header = base.header;
    header.activeMsgs = countMessages(0, lengths.indexFile).live;
    if (!base.restore(lengths, header)) {
        base.releaseLock();
        return JamCutBack::Failed;
    }
    logText("JAM base " + basePath + " cut back by " + std::to_string(removed) + " messages");
    if (lengths.headerFile < BASE_HEADER_SIZE) {
        base.releaseLock();
        return JamCutBack::Done;
    }
    return base.unlock() ? JamCutBack::Done : JamCutBack::Failed;
}
