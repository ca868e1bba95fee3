/*
 * Stores messages as numbered files, one message each, and reads, moves and re-flags them. A new
 * message is first written whole as N.ZVL; it then either waits there, counted as pending, until
 * commitMsgFiles renames it, or gets its N.MSG name at once. Both ways end in commitOneFile, which
 * notes the final name in the journal before the rename. Reading fills a caller's header and text,
 * or a MessageBuffer with a checked date and resolved zones. Shared between calls are the highest
 * numbers of two folders and a moved-or-killed flag, which resetNetmailDirectory clears.
 */
#include "mailproc/netmail_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "msgbase/msg_file_journal.h"
#include "mailproc/run_state.h"
#include "mailproc/run_tables.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/message_address.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr const char* MONTH_NAMES = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr const char* MSG_PATTERN = "*.MSG";
constexpr const char* TEMPORARY_PATTERN = "*.ZVL";
constexpr std::size_t MAX_EXTRA_ATTACHES = 8;
// Rounds of numbers a committed file tries before it gives up: each round
// looks for the highest number again.
constexpr int COMMIT_ROUNDS = 5;

// Index 0 is the sent folder, 1 the received one. Zero means not measured yet: moveToMsgFolder
// then looks through the directory and afterwards counts on from here.
std::uint32_t folderHighest[2] = {0, 0};
// Set by moves here and through setNetmailMovedOrKilled; at the end of a run it decides, with the
// count of changed files, whether the mailer is told to rescan.
bool movedOrKilled = false;

// ---- numbers -------------------------------------------------------------

// ---- stored header -------------------------------------------------------

// ---- reading a date --------------------------------------------------------

// Reads the way the C library's field scanner does: numbers after optional
// white space, single characters that must match, words up to white space.
// Counts the values read.
class DateScanner {
public:
    // Only a view is kept, so the scanned text must outlive the scanner and the words taken from
    // it.
    explicit DateScanner(std::string_view text) : rest_(text) {}
    int values() const { return values_; }

    bool number(int& out) {
        skipSpace();
        std::size_t i = 0;
        bool negative = false;
        if (i < rest_.size() && (rest_[i] == '-' || rest_[i] == '+')) negative = rest_[i++] == '-';
        // On failure out keeps its old value, which is how the defaults in DateParts survive a
        // short date.
        std::size_t first = i;
        long value = 0;
        // The cap of 100000 keeps a long row of digits from overflowing, and is still far outside
        // each range parseMsgDate accepts.
        for (; i < rest_.size() && rest_[i] >= '0' && rest_[i] <= '9'; ++i)
            value = std::min(value * 10 + (rest_[i] - '0'), 100000L);
        // A sign without digits is no number, and stays unread.
        if (i == first) return false;
        rest_.remove_prefix(i);
        out = static_cast<int>(negative ? -value : value);
        ++values_;
        return true;
    }
    // Skips no white space and adds nothing to the count: with "14 :05" the colon is not matched
    // after 14.
    bool literal(char c) {
        if (rest_.empty() || rest_[0] != c) return false;
        rest_.remove_prefix(1);
        return true;
    }
    bool word(std::string_view& out) {
        skipSpace();
        std::size_t end = 0;
        while (end < rest_.size() && !isSpace(rest_[end])) ++end;
        if (end == 0) return false;
        out = rest_.substr(0, end);
        rest_.remove_prefix(end);
        ++values_;
        return true;
    }

private:
    static bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    void skipSpace() {
        while (!rest_.empty() && isSpace(rest_[0])) rest_.remove_prefix(1);
    }
    std::string_view rest_;
    int values_ = 0;
};

// The defaults are the fallback date, 1 January 1980 at midnight; year 80 gets its century in
// parseMsgDate. Seconds a text does not give stay 0.
struct DateParts {
    int day = 1, month = 1, year = 80, hour = 0, minute = 0, second = 0;
};

int monthOfName(std::string_view name) {
    if (name.size() < 3) return 0;
    // Only the first three letters count, so "June" and "JUN" both match at offset 15 and give 6.
    // No match gives 0, which parseMsgDate turns into January.
    for (int month = 0; month < 12; ++month)
        if (equalsNoCase(name.substr(0, 3), std::string_view(MONTH_NAMES + 3 * month, 3))) return month + 1;
    return 0;
}

// "DD-MM-YY HH:MM:SS"; the number of values read.
int scanNumericDate(std::string_view text, DateParts& date) {
    // The chain stops at the first thing that does not fit, and the count tells how far it came:
    // "07 Jun 93" stops at the missing hyphen with one value, already stored in date.day.
    DateScanner scan(text);
    (void)(scan.number(date.day) && scan.literal('-') && scan.number(date.month) && scan.literal('-') &&
           scan.number(date.year) && scan.number(date.hour) && scan.literal(':') && scan.number(date.minute) &&
           scan.literal(':') && scan.number(date.second));
    return scan.values();
}

// "DD Mon YY HH:MM:SS"; the number of values read.
int scanNamedDate(std::string_view text, DateParts& date) {
    DateScanner scan(text);
    std::string_view monthName;
    (void)(scan.number(date.day) && scan.word(monthName) && scan.number(date.year) && scan.number(date.hour) &&
           scan.literal(':') && scan.number(date.minute) && scan.literal(':') && scan.number(date.second));
    // When the scan stopped before the month word, the name is empty and the month becomes 0. The
    // word counts as a value, so day, month, year, hour and minute make five here too.
    date.month = monthOfName(monthName);
    return scan.values();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The date of a stored message's date text: FTS-0001 ("07 Jun 93  14:05:09")
// or SEAdog ("Mon  7 Jun 93 14:05") form, or a numeric one. A two-digit year
// gets its century; what cannot be read becomes 1 January 1980.
void parseMsgDate(std::string_view text, MessageBuffer& message) {
    std::string_view fields = text;
    // No digit among the first three characters means a weekday stands in front. "Mon  7 Jun 93
    // 14:05" loses four characters and is read from " 7 Jun 93 14:05".
    if (!std::any_of(text.begin(), text.begin() + std::min<std::size_t>(3, text.size()), isDigit))
        fields = text.substr(std::min<std::size_t>(4, text.size()));
    DateParts date;
    // Five values reach the minutes, so a date without seconds is accepted.
    if (scanNumericDate(fields, date) < 5) {
        // The failed numeric try may have stored some values already; the named form must start
        // from the defaults again.
        date = DateParts{};
        if (scanNamedDate(fields, date) < 5) {
            screenPrint("\nError in date: ");
            screenPrint(text);
            date = DateParts{};
        }
    }
    // Years 80 to 99 become 1980 to 1999 and 0 to 79 become 2000 to 2079, so 93 gives 1993 and 24
    // gives 2024. A year written with four digits is left as it is.
    if (date.year >= 0 && date.year < 100) date.year += date.year < 80 ? 2000 : 1900;
    // From here each field is put right by itself: an hour of 25 becomes 0 while the day and the
    // minutes stay. After these checks all values fit the 16-bit fields below.
    if (date.year < 1980 || date.year > 2099) date.year = 1980;
    if (date.month < 1 || date.month > 12) date.month = 1;
    if (date.day < 1 || date.day > 31) date.day = 1;
    if (date.hour < 0 || date.hour > 23) date.hour = 0;
    if (date.minute < 0 || date.minute > 59) date.minute = 0;
    if (date.second < 0 || date.second > 59) date.second = 0;
    message.year = static_cast<std::uint16_t>(date.year);
    message.month = static_cast<std::uint16_t>(date.month);
    message.day = static_cast<std::uint16_t>(date.day);
    message.hour = static_cast<std::uint16_t>(date.hour);
    message.minute = static_cast<std::uint16_t>(date.minute);
    message.second = static_cast<std::uint16_t>(date.second);
}

// ---- writing ---------------------------------------------------------------

std::string directoryOfCode(int directoryCode) {
    switch (directoryCode) {
    case NETMAIL_DIRECTORY: return msgDirectory(fieldText(config.netmailPath));
    case PERSONAL_MAIL_DIRECTORY: return msgDirectory(fieldText(config.personalMailPath));
    case SENT_ECHOMAIL_DIRECTORY: return msgDirectory(fieldText(config.sentEchomailPath));
    // An unknown code gives an empty directory, which writeMsgFile answers with -1 before anything
    // is written.
    default: return {};
    }
}

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

// A file name of another system reduced to a name in our inbound directory:
// no directory, no drive; nothing when only "." or ".." is left.
std::string_view baseNameOnly(std::string_view name) {
    // The colon cuts a drive without a directory as well: "C:A.ZIP" and "C:\IN\A.ZIP" both give
    // "A.ZIP". A name that ends in a separator comes out empty, and planAttachMessages then leaves
    // it out.
    std::size_t cut = name.find_last_of("/\\:");
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    if (name == "." || name == "..") return {};
    return name;
}

// One message is written for each subject, all with the same attribute. planAttachMessages returns
// at least one subject, so a netmail is not lost because its files were refused.
struct AttachPlan {
    std::vector<std::string> subjects;
    std::uint16_t attribute;
};

void logAttachLeftOut(const MessageBuffer& message, std::string_view name, std::string_view reason) {
    logEntry("File attach from " + formatNodeAddress(message.origin) + ": " + std::string(name) + " left out, " +
                 std::string(reason),
             LOG_ALWAYS, 0);
}

// The messages a netmail is written as. A file attach whose subject names
// files without a directory becomes one message per file (at most nine),
// each naming its file in the inbound directory. The files of another
// system's attach are always taken as bare names there; one that would not
// fit the subject is left out, and an attach left without files is written
// once as plain netmail. Every name left out is logged.
AttachPlan planAttachMessages(const MessageBuffer& message) {
    const std::string_view subject = fieldText(message.subject);
    AttachPlan plan{{}, message.attribute};
    const bool local = (message.attribute & MSG_LOCAL) != 0;
    // Plain netmail, and a local attach with a path in its subject, keep the subject whole. A path
    // in another system's attach does not stop here; it is cut to bare names below.
    if ((message.attribute & MSG_FILE_ATTACH) == 0 ||
        (local && std::any_of(subject.begin(), subject.end(), isPathSeparator))) {
        plan.subjects.emplace_back(subject);
        return plan;
    }
    const std::string inbound = msgDirectory(fieldText(config.inboundPath));
    const std::string tooMany = "more than " + std::to_string(MAX_EXTRA_ATTACHES + 1) + " files";
    std::size_t names = 0;
    for (std::size_t at = subject.find_first_not_of(' '); at != std::string_view::npos;
         at = subject.find_first_not_of(' ', at)) {
        // The last word has no space after it; find then gives npos, which the minimum turns into
        // the end of the subject.
        std::size_t end = std::min(subject.find(' ', at), subject.size());
        const std::string_view word = subject.substr(at, end - at);
        // Moved on before the checks, so that each continue below goes to the next word and not
        // round the same one.
        at = end;
        // The count is compared before it grows: the ninth word sees 8 and passes, the tenth sees
        // 9 and is left out. Words refused for another reason count as well.
        if (names++ > MAX_EXTRA_ATTACHES) {
            logAttachLeftOut(message, word, tooMany);
            continue;
        }
        // A local word holds no slash here, since such a subject was returned whole above.
        const std::string_view name = local ? word : baseNameOnly(word);
        if (name.empty()) {
            logAttachLeftOut(message, word, "it names no file");
            continue;
        }
        // The strict comparison leaves room for the closing zero. A local name that does not fit
        // with the directory is kept bare, while one from another system is dropped.
        if (!inbound.empty() && inbound.size() + name.size() < MSG_SUBJECT_SIZE)
            plan.subjects.push_back(inbound + std::string(name));
        else if (local)
            plan.subjects.emplace_back(name);
        else
            logAttachLeftOut(message, name, inbound.empty() ? "no inbound directory" : "it does not fit the subject");
    }
    // Reached when all names were refused, and also when the subject of an attach is blank. The
    // attach bit must go, or the message would announce a file it does not name.
    if (plan.subjects.empty()) {
        plan.subjects.emplace_back();
        plan.attribute &= static_cast<std::uint16_t>(~MSG_FILE_ATTACH);
    }
    return plan;
}

// Creates directory + "N.ZVL" under the next free number above start and
// writes bytes into it. The number, or -1.
long writeTemporaryMsgFile(const std::string& directory, std::uint32_t start, const std::string& bytes) {
    // The handle and path are set inside the callback, so after a success they belong to the
    // number that was accepted.
    int handle = -1;
    std::string path;
    std::uint32_t last = 0;
    std::uint32_t number = tryMsgNumbers(start, [&](std::uint32_t candidate) {
        path = directory + std::to_string(candidate) + ".ZVL";
        // Exclusive creation fails on a name that exists, so two programs cannot get the same
        // number and no waiting message is overwritten.
        handle = openFile(path,
                          platform::OPEN_READWRITE | platform::OPEN_CREATE | platform::OPEN_EXCLUSIVE |
                              platform::OPEN_TRUNCATE | platform::DENY_NONE,
                          platform::MODE_SHARED);
        // A failure to open counts as a taken number whatever its cause; tryMsgNumbers returns 0
        // when no number worked.
        return handle >= 0 ? MsgAttempt::Done : MsgAttempt::Taken;
    }, last);
    if (number == 0) {
        screenPrint("Can't open output file.\n");
        return -1;
    }
    bool written = platform::writeFile(handle, bytes.data(), bytes.size()) >= 0;
    if (!written) logWriteFailure();
    // The close stands first so that it also runs after a failed write. Its own failure counts
    // too, since an error in writing may show only then.
    written = closeFile(handle) == 0 && written;
    if (!written) {
        screenPrint("Can't write to output file.\n");
        deleteFile(path);  // no half message under a name a reader sees
        return -1;
    }
    return number;
}

// A message stored directly as N.MSG is counted as pending too; the next commitMsgFiles moves the
// counts into the totals. The pending counts also tell the commit which directories to look
// through. Sent-echomail copies are not counted.
void countWrittenMessage(int directoryCode) {
    if (directoryCode == PERSONAL_MAIL_DIRECTORY) ++runStatistics.pendingPersonal;
    if (directoryCode == NETMAIL_DIRECTORY) {
        ++runStatistics.pendingNetmail;
        ++runStatistics.msgFilesChanged;
    }
}

// The first number a new N.MSG of the directory may take lies above both
// the highest number there and the mail readers' last-read number, so that
// no reader shows the new message as read.
std::uint32_t highestSeenMsgNumber(const std::string& directory) {
    // With 12 as the highest file and 15 as the last number read the result is 15, and new
    // messages go above that.
    return std::max<std::uint32_t>(highestMsgNumber(directory, MSG_PATTERN), readMsgDirLastRead(directory));
}

// ---- commit --------------------------------------------------------------

// N.ZVL with N a non-zero number: a temporary message file of ours. Other
// *.ZVL files (a Hudson working copy, should one stand beside them) are not.
bool isTemporaryMsgName(std::string_view name) {
    const std::size_t digits = name.find_first_not_of("0123456789");
    // What follows the digits must be exactly the extension: 12.ZVL passes, 12A.ZVL does not.
    return msgFileNumber(name) != 0 && equalsNoCase(name.substr(digits), ".ZVL");
}

// Both the commit and the clean-up take their files from here, so neither touches a *.ZVL file
// that is not a numbered message.
std::vector<platform::DirEntry> temporaryMsgFiles(const std::string& directory) {
    std::vector<platform::DirEntry> files = findFiles(directory, TEMPORARY_PATTERN, 0);
    std::erase_if(files, [](const platform::DirEntry& file) { return !isTemporaryMsgName(file.name); });
    return files;
}

// Renames one temporary file to the next free N.MSG above highest, looking
// for the highest number again when all of a round's numbers were taken.
// Each name is noted in the packet's journal before the file gets it.
std::uint32_t commitOneFile(const std::string& directory, const std::string& name, std::uint32_t highest) {
    const std::string source = directory + name;
    platform::DirEntry file;
    // The entry is read before the rename, because the note describes this very file together with
    // the name it is to get. A source that is gone gives 0, the failure value.
    if (!platform::statEntry(source, file)) return 0;
    for (int round = 0; round < COMMIT_ROUNDS; ++round) {
        bool taken = false;
        std::uint32_t last = 0;
        std::uint32_t number = tryMsgNumbers(highest, [&](std::uint32_t candidate) {
            const std::string target = msgFilePath(directory, candidate);
            // The note must come before the rename: a stop between the two leaves at worst a note
            // without a file, not a file the recovery knows nothing of.
            if (!noteMsgFiles({msgFileNote(target, file)})) return MsgAttempt::Failed;
            if (renameFile(source, target) == 0) return MsgAttempt::Done;
            taken = platform::lastError() == platform::ErrorKind::Exists;
            // Another program owns this name now. Were the note kept, a recovery could take that
            // program's message for ours.
            if (taken) unnoteMsgFile(target);
            return taken ? MsgAttempt::Taken : MsgAttempt::Failed;
        }, last);
        // Only a round that ended on taken names is worth another try; after any other failure a
        // new number would not help.
        if (number != 0 || !taken) return number;
        // The new start is not below the last number tried, even if the files that held those
        // numbers have gone meanwhile.
        highest = std::max(highestMsgNumber(directory, MSG_PATTERN), last);
    }
    return 0;
}

// Writes bytes as a new N.MSG above start, first whole under a temporary
// name (made read-only when asked), which then gets the number: a stop
// never leaves the message half written (or empty) under a name a mailer
// sees, and the journal notes the very file that gets the name. The
// temporary file a stop leaves goes at the start of the next run
// (deleteTemporaryMsgFiles). The number, or -1.
long writeWholeMsgFile(const std::string& directory, std::uint32_t start, const std::string& bytes, bool readOnly) {
    // The temporary number has nothing to do with the final one: it is counted among the *.ZVL
    // files, while start applies to the N.MSG name.
    const long temporary = writeTemporaryMsgFile(directory, highestMsgNumber(directory, TEMPORARY_PATTERN), bytes);
    if (temporary < 0) return -1;
    const std::string name = std::to_string(temporary) + ".ZVL";
    // Done before the rename, so the message is already read-only when it appears under its final
    // name.
    if (readOnly) platform::setReadOnly(directory + name);
    const std::uint32_t number = commitOneFile(directory, name, start);
    if (number != 0) return number;
    screenPrint("Can't open output file.\n");
    deleteFile(directory + name);
    return -1;
}

int commitDirectory(const std::string& directory) {
    std::vector<platform::DirEntry> files = temporaryMsgFiles(directory);
    // In the order they were written: by number, not by name.
    auto numberOf = [](const platform::DirEntry& entry) {
        std::uint32_t number = 0;
        // By number 9.ZVL comes before 10.ZVL, which by name it would not. A name without a number
        // gets 2 to the 32nd, above any 32-bit number, and so goes last.
        return leadingMsgNumber(entry.name, number) ? std::uint64_t{number} : std::uint64_t{1} << 32;
    };
    std::stable_sort(files.begin(), files.end(),
                     [&](const auto& a, const auto& b) { return numberOf(a) < numberOf(b); });
    int result = 0;
    std::uint32_t highest = highestSeenMsgNumber(directory);
    // The names the files will get unless another program takes one first,
    // noted at once.
    std::vector<MsgFileNote> names;
    // With 20 as the highest number and three files, 21, 22 and 23 are noted in one go. The second
    // condition ends the list before highest + i could wrap round to small numbers.
    for (std::uint32_t i = 1; i <= files.size() && highest <= std::numeric_limits<std::uint32_t>::max() - i; ++i)
        names.push_back(msgFileNote(msgFilePath(directory, highest + i), files[i - 1]));
    // Nothing has been renamed yet, so the messages all stay as temporary files.
    if (!noteMsgFiles(names)) return -1;
    for (const platform::DirEntry& file : files) {
        std::uint32_t number = commitOneFile(directory, file.name, highest);
        if (number == 0) {
            logEntry("Can't rename " + directory + file.name + " to a message number", LOG_ALWAYS, 0);
            // One file that cannot be renamed does not hold up the others. It keeps its temporary
            // name, and the next file starts from the same highest number.
            result = -1;
            continue;
        }
        highest = number;
    }
    return result;
}

}  // namespace

// ---- public ------------------------------------------------------------------

StoredRead readStoredMessage(const std::string& path, StoredMessageHeader& header, std::string& text,
                             std::size_t textLimit, std::uint64_t fileLimit) {
    platform::DirEntry entry;
    if (!platform::statEntry(path, entry) ||
        (entry.attributes & (platform::ATTR_SYSTEM | platform::ATTR_DIRECTORY)) != 0)
        return StoredRead::NotOpened;  // never a device or a pipe that would block
    int handle = openFile(path, platform::OPEN_READ | platform::DENY_ALL, platform::MODE_SHARED);
    if (handle < 0) return StoredRead::NotOpened;
    StoredRead result = StoredRead::Ok;
    const std::int64_t length = platform::fileLength(handle);
    std::vector<char> bytes;
    // A file shorter than a header is no message. The header is read straight into the structure,
    // whose layout is therefore that of the file.
    if (length < static_cast<std::int64_t>(STORED_HEADER_SIZE) || !platform::readAt(handle, 0, &header, sizeof header)) {
        result = StoredRead::Damaged;
    } else if (static_cast<std::uint64_t>(length) > fileLimit) {
        // The header has been read by now, but the text comes back empty.
        result = StoredRead::TooLong;
    } else {
        // Text beyond textLimit is cut without an error; only fileLimit refuses a file for its
        // length. A textLimit of 0 reads just the header.
        bytes.resize(std::min<std::uint64_t>(static_cast<std::uint64_t>(length) - STORED_HEADER_SIZE, textLimit));
        if (!platform::readAt(handle, STORED_HEADER_SIZE, bytes.data(), bytes.size())) result = StoredRead::Damaged;
    }
    closeFile(handle);
    text.assign(bytes.data(), bytes.size());
    return result;
}

int readMsgFile(MessageBuffer& message, std::uint32_t number) {
    message.clear();
    const std::string path = existingMsgPath(msgDirectory(fieldText(config.netmailPath)), number);
    StoredMessageHeader header{};
    std::string text;
    // The buffer's capacity serves as both limits, so a text that would have to be cut is refused
    // as too long instead.
    const std::size_t capacity = message.text.capacity();
    StoredRead read = readStoredMessage(path, header, text, capacity, STORED_HEADER_SIZE + capacity);
    // The text ends at its first zero byte. Without one find gives npos, and the minimum keeps the
    // whole text.
    text.resize(std::min(text.find('\0'), text.size()));
    // Checked after the cut, so bytes behind the closing zero do not count against the reader's
    // limit.
    if (read == StoredRead::Ok && text.size() > message.readerTextLimit()) read = StoredRead::TooLong;
    switch (read) {
    case StoredRead::Ok: break;
    case StoredRead::NotOpened: logEntry("Can't open file " + path, LOG_ALWAYS, 0); return -1;
    case StoredRead::TooLong: logEntry("Netmail message " + path + " too long, skipped", LOG_ALWAYS, 0); return -1;
    case StoredRead::Damaged: return -1;
    }
    setFieldText(message.from, fieldText(header.fromName));
    setFieldText(message.to, fieldText(header.toName));
    setFieldText(message.subject, fieldText(header.subject));
    const std::string_view dateText = fieldText(header.dateText).substr(0, MSG_FORMATTED_DATE_SIZE - 1);
    setFieldText(message.dateText, dateText);
    parseMsgDate(dateText, message);
    message.attribute = header.attribute;
    message.cost = header.cost;
    // Only net and node are taken from the header. The zones are resolved further down, once the
    // addresses and the text are both in the message.
    message.origin.net = header.originNet;
    message.origin.node = header.originNode;
    message.destination.net = header.destinationNet;
    message.destination.node = header.destinationNode;
    message.text.assign(text);
    resolveNetmailZones(message);
    // Mail from elsewhere that is now bound for one of our points only passes through here, so it
    // is marked in transit; local mail is not.
    if (routeToPointByName(message) && (message.attribute & MSG_LOCAL) == 0) message.attribute |= MSG_IN_TRANSIT;
    return 0;
}

bool routeToPointByName(MessageBuffer& message) {
    if (findAkaIgnoringZone(message.destination) < 0) return false;
    // Kept to put the address back if the point line cannot be added.
    const NodeAddress to = message.destination;
    for (const NodeRecord& node : nodeTable) {
        const NodeAddress address = node.address;
        // Only nodes flagged for this, and only points below one of our own addresses, can take
        // over mail by name.
        if ((node.flags & NODE_ROUTE_POINT) == 0 || !isPointOfOwnAka(address)) continue;
        if (address.zone != to.zone || address.net != to.net || address.node != to.node) continue;
        if (!equalsNoCase(fieldText(node.sysopName), fieldText(message.to))) continue;
        // Mail for our node whose addressee is the sysop of point 5 below it gets point 5. The
        // first match settles it: if its line cannot be added the old destination returns, and no
        // further node is tried.
        message.destination.point = address.point;
        if (addPointLine(message, PointLine::Destination)) return true;
        message.destination = to;
        return false;
    }
    return false;
}

long writeMsgFile(const MessageBuffer& message, int directoryCode, int mode) {
    const std::string directory = directoryOfCode(directoryCode);
    if (directory.empty()) return -1;
    const bool temporary = mode == MSG_TEMPORARY;
    // The two kinds are numbered apart: temporary files follow the highest *.ZVL, final ones the
    // highest N.MSG or last-read number.
    std::uint32_t highest =
        temporary ? highestMsgNumber(directory, TEMPORARY_PATTERN) : highestSeenMsgNumber(directory);

    // The sent-echomail copy keeps its subject whole.
    const AttachPlan plan = directoryCode == SENT_ECHOMAIL_DIRECTORY
                                ? AttachPlan{{std::string(fieldText(message.subject))}, message.attribute}
                                : planAttachMessages(message);
    const std::string_view text = message.text.view();
    long number = -1;
    for (const std::string& subject : plan.subjects) {
        StoredMessageHeader header = makeStoredHeader(message, subject, plan.attribute);
        // The file is the header's raw bytes, the text and one zero, which is the end mark
        // readMsgFile looks for.
        std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
        bytes.append(text).push_back('\0');
        number = temporary ? writeTemporaryMsgFile(directory, highest, bytes)
                           : writeWholeMsgFile(directory, highest, bytes, mode == MSG_FINAL_READ_ONLY);
        if (number < 0) return -1;
        // The next file of the same attach starts above this one, without another look through the
        // directory.
        highest = static_cast<std::uint32_t>(number);
        countWrittenMessage(directoryCode);
    }
    // A sent-echomail copy gives -1 even when it was written. For an attach split into several
    // messages the number is that of the last one.
    return directoryCode == SENT_ECHOMAIL_DIRECTORY ? -1 : number;
}

long writeLocalNetmail(MessageBuffer& message, int directoryCode, int mode) {
    setMessageDateNow(message);
    // Must be set before writeMsgFile, where the local bit decides whether paths in an attach
    // subject are kept.
    message.attribute |= MSG_LOCAL;

    // Each line goes in front of the one before: the text then begins with
    // INTL, TOPT, FMPT, MSGID and PID.
    std::vector<std::string> lines;
    lines.push_back(std::string("\x01PID: ") + VERSION_STRING + "\r");
    char line[64];
    std::snprintf(line, sizeof line, "\x01MSGID: %s %08x\r", formatNodeAddress(message.origin).c_str(),
                  nextMsgIdSerial());
    lines.emplace_back(line);
    if (message.origin.point != 0) {
        // The literal is split because F is a hexadecimal digit: written in one piece, the escape
        // would swallow it.
        std::snprintf(line, sizeof line, "\x01" "FMPT %u\r", message.origin.point);
        lines.emplace_back(line);
    }
    if (message.destination.point != 0) {
        std::snprintf(line, sizeof line, "\x01TOPT %u\r", message.destination.point);
        lines.emplace_back(line);
    }
    lines.push_back(intlKludge(message.destination, message.origin));
    // With both points set the order of insertion is PID, MSGID, FMPT, TOPT, INTL, each at the
    // front. A null result ends the call before any file is written.
    for (const std::string& kludge : lines)
        if (insertText(message.text.area(), kludge) == nullptr) return -1;
    return writeMsgFile(message, directoryCode, mode);
}

int commitMsgFiles(std::string_view inboundPacket) {
    // Has to come before the first rename, since names are noted under the packet set here. With
    // an empty packet name the files are renamed without notes.
    startMsgFileJournal(inboundPacket);
    int result = 0;
    const std::string personal = msgDirectory(fieldText(config.personalMailPath));
    // A directory without pending messages is not searched. A failure here is remembered, but the
    // netmail directory is still committed.
    if (runStatistics.pendingPersonal != 0 && !personal.empty() && commitDirectory(personal) != 0) result = -1;
    if (runStatistics.pendingNetmail != 0 && commitDirectory(msgDirectory(fieldText(config.netmailPath))) != 0)
        result = -1;
    RunStatistics& s = runStatistics;
    // The counts move to the totals even when a rename failed, and are then cleared so that the
    // next packet's commit does not add them again.
    s.netmailWritten = s.netmailWritten + s.pendingNetmail;
    s.personalWritten = s.personalWritten + s.pendingPersonal;
    s.sysopNetmailWritten = s.sysopNetmailWritten + s.pendingSysopNetmail;
    s.pendingNetmail = s.pendingPersonal = s.pendingSysopNetmail = 0;
    return result;
}

void deleteTemporaryMsgFiles(const std::string& directory) {
    // This also takes messages still waiting for commitMsgFiles, so it must not run between their
    // writing and their commit.
    for (const platform::DirEntry& file : temporaryMsgFiles(directory)) deleteFile(directory + file.name);
}

long moveToMsgFolder(const std::string& path, MsgFolder folder) {
    const std::string directory =
        msgDirectory(folder == MsgFolder::Sent ? fieldText(config.sentNetmailPath)
                                               : fieldText(config.receivedNetmailPath));
    // No folder set up gives 0 and leaves the message where it is; a failed move gives -1.
    if (directory.empty()) return 0;
    std::uint32_t& highest = folderHighest[folder == MsgFolder::Sent ? 0 : 1];
    if (highest == 0) highest = highestSeenMsgNumber(directory);
    std::string target;
    // The cached number is passed both as the start and as the place for the last number tried, so
    // the next move goes on from there without a new search.
    std::uint32_t number = tryMsgNumbers(highest, [&](std::uint32_t candidate) {
        target = msgFilePath(directory, candidate);
        if (moveFile(path, target) == 0) return MsgAttempt::Done;
        // Only an existing target leads to the next number; any other error ends the search.
        return platform::lastError() == platform::ErrorKind::Exists ? MsgAttempt::Taken : MsgAttempt::Failed;
    }, highest);
    if (number == 0) return -1;
    logEntry("Moving " + path + " to " + target, LOG_SENT_RCVD, 0);
    movedOrKilled = true;
    return number;
}

int updateMsgAttribute(std::uint16_t attribute, std::uint32_t number) {
    const std::string path = existingMsgPath(msgDirectory(fieldText(config.netmailPath)), number);
    int handle = openFile(path, platform::OPEN_READWRITE | platform::DENY_NONE, platform::MODE_SHARED);
    // Just the two attribute bytes are written, in place. The length check keeps the write from
    // lengthening a file too short to be a message.
    bool updated = handle >= 0 && platform::fileLength(handle) >= static_cast<std::int64_t>(STORED_HEADER_SIZE) &&
                   platform::writeAt(handle, offsetof(StoredMessageHeader, attribute), &attribute, sizeof attribute);
    if (handle >= 0) updated = closeFile(handle) == 0 && updated;
    if (!updated) {
        logEntry("Can't update file " + path, LOG_ALWAYS, 0);
        return -1;
    }
    // Moved only after the file is closed. A message both received and sent goes to the received
    // folder, and a failed move does not undo the update or change the result.
    if (attribute & MSG_RECEIVED)
        moveToMsgFolder(path, MsgFolder::Received);
    else if (attribute & MSG_SENT)
        moveToMsgFolder(path, MsgFolder::Sent);
    ++runStatistics.msgFilesChanged;
    return 0;
}

int createBundleAttachMsg(const std::string& bundlePath, const NodeAddress& from, const NodeAddress& to,
                          const NodeRecord& node) {
    // The shared message buffer is used, so what the caller had in it is lost. The path needs room
    // for its closing zero; a cut one would name no file. Failure is 1 here, not -1.
    if (!currentMessage || bundlePath.size() >= MSG_SUBJECT_SIZE) return 1;
    MessageBuffer& message = *currentMessage;
    message.clear();
    setFieldText(message.from, "ARCmail");
    const std::string_view sysop = fieldText(node.sysopName);
    setFieldText(message.to, sysop.empty() ? std::string_view("SysOp") : sysop);
    setFieldText(message.subject, bundlePath);
    message.origin = from;
    message.destination = to;
    // With the local bit set, a bundle path that contains a directory stays whole as the subject
    // and is not split at its spaces.
    message.attribute = MSG_PRIVATE | MSG_FILE_ATTACH | MSG_KILL_SENT | MSG_LOCAL;
    std::string flags = "\x01" "FLAGS TFS";
    // Hold and crash become attribute bits, direct becomes a word in the text: ATTACH_CRASH_DIRECT
    // sets MSG_CRASH and gives "FLAGS TFS DIR". Any other status leaves both as they are.
    switch (node.attachStatus) {
    case ATTACH_HOLD: message.attribute |= MSG_HOLD; break;
    case ATTACH_CRASH: message.attribute |= MSG_CRASH; break;
    case ATTACH_HOLD_DIRECT: message.attribute |= MSG_HOLD; flags += " DIR"; break;
    case ATTACH_CRASH_DIRECT: message.attribute |= MSG_CRASH; flags += " DIR"; break;
    case ATTACH_DIRECT: flags += " DIR"; break;
    default: break;
    }
    message.text.assign(flags + "\r");
    if (writeLocalNetmail(message, NETMAIL_DIRECTORY, MSG_FINAL) < 0) return 1;
    logEntry("Sending new mail from " + formatNodeAddress(from) + " to " + formatNodeAddress(to), LOG_OUTBOUND, 0);
    return 0;
}

bool bundleAttachMsgWaiting(const std::string& bundlePath) {
    const std::string directory = msgDirectory(fieldText(config.netmailPath));
    if (directory.empty()) return false;
    for (const platform::DirEntry& entry : findFiles(directory, MSG_PATTERN, 0)) {
        StoredMessageHeader header;
        std::string text;
        // Only headers are read, and no file is refused for its length. A match is an unsent
        // attach with the sender name createBundleAttachMsg writes and this path as its subject,
        // in upper or lower case; files that cannot be read are passed over.
        if (readStoredMessage(directory + entry.name, header, text, 0, std::numeric_limits<std::uint64_t>::max()) ==
                StoredRead::Ok &&
            fieldText(header.fromName) == "ARCmail" && (header.attribute & MSG_FILE_ATTACH) &&
            !(header.attribute & MSG_SENT) && equalsNoCase(fieldText(header.subject), bundlePath))
            return true;
    }
    return false;
}

// The parts join up as "Netmail message #12 to", the address, what was not done, a colon and the
// reason.
void logNetmailLeft(std::uint32_t number, const NodeAddress& destination, std::string_view notDone,
                    std::string_view reason, std::uint16_t level) {
    logEntry("Netmail message #" + std::to_string(number) + " to " + formatNodeAddress(destination) + " " +
                 std::string(notDone) + ": " + std::string(reason),
             level, 0);
}

bool netmailMovedOrKilled() { return movedOrKilled; }
void setNetmailMovedOrKilled() { movedOrKilled = true; }

void resetNetmailDirectory() {
    // Zero makes the next move measure its folder again, so numbers from an earlier run are not
    // carried over.
    folderHighest[0] = folderHighest[1] = 0;
    movedOrKilled = false;
}
