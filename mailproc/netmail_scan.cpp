/*
 * Goes through the stored netmail in number order, removes or files away what is finished, totals
 * the announced bundles waiting for each node and passes area-manager requests to a registered
 * handler. The full scan first deletes leftover temporary files, then judges each message by its
 * header and the start of its text, and only afterwards runs the collected requests and purges old
 * bundles. That purge consults the set of announced files the scan has just filled, so it has to
 * come last. The hooks must be set beforehand: without them requests stay where they are and no
 * bundle table is filled. A second entry point answers requests alone.
 */
#include "mailproc/netmail_scan.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "msgbase/msg_file_journal.h"
#include "mailproc/netmail_dir.h"
#include "mailproc/run_state.h"
#include "mailproc/run_tables.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/packet_commit.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

// A kludge line that starts beyond these bytes is not seen by the scan, and a text that fills them
// does not count as empty.
constexpr std::size_t SCAN_TEXT_BYTES = 255;
// Requests beyond this number are left untouched in the directory for a later scan.
constexpr std::size_t MAX_REQUESTS = 256;
// The index is the weekday number of platform::breakDown, Sunday being 0, so the order must not
// change.
constexpr const char* WEEKDAY_CODES[7] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
// Any one of these attributes saves a message without text from being killed.
constexpr std::uint16_t KEEPS_EMPTY_MESSAGE =
    MSG_AUDIT_REQUEST | MSG_IS_RETURN_RECEIPT | MSG_RETURN_RECEIPT_REQUEST | MSG_LOCAL | MSG_IN_TRANSIT;

AreaMgrHandoff areaMgr;
BundleTableHook bundleTable;
// Runs parallel to nodeTable as it stood when the last scan began; the sums stop at the 32-bit
// maximum.
std::vector<std::uint32_t> waitingBytes;

// The names (upper case) of every file that a file-attach netmail still in
// the directory names, as the last scan found them; the purge of a D'Bridge
// outbound deletes no bundle named here. Incomplete when the scan stopped
// early, and then no unannounced bundle is deleted either.
std::set<std::string> announcedFiles;
// False until a scan has run, so a purge before that treats each bundle as announced.
bool announcementsComplete = false;

bool bundleIsAnnounced(std::string_view name) {
    return !announcementsComplete || announcedFiles.contains(upperCase(name));
}

// ---- one message of the scan ---------------------------------------------

// A stored message as the scan sees it: its header and the start of its text.
struct ScannedMessage {
    std::uint32_t number;
    std::string path;
    StoredMessageHeader header;
    std::string text;    // up to its NUL
    bool shortText;      // the whole text was read

    std::string_view from() const { return fieldText(header.fromName); }
    std::string_view subject() const { return fieldText(header.subject); }
    std::uint16_t attribute() const { return header.attribute; }
    // A text that was cut off is never empty, even when the part that was read is blank.
    bool isEmpty() const { return shortText && isTextEmpty(text.c_str()); }
};

// The zones, nets, nodes and points the INTL, FMPT and TOPT lines give.
struct KludgeAddresses {
    bool intl = false;  // all six INTL numbers read
    NodeAddress from, to;
};

// The number after the tag of the first line that begins with it; 0 when
// there is none.
std::uint16_t pointAfter(const char* text, std::string_view tag) {
    const char* line = findLine(text, tag);
    if (line == nullptr) return 0;
    const char* at = line + tag.size();
    while (*at == ' ' || *at == '\t') ++at;
    std::uint16_t point = 0;
    // A number above 65535 or a missing one gives 0; whatever follows the digits is ignored, so
    // "12 x" gives 12.
    return std::from_chars(at, at + std::strlen(at), point).ec == std::errc() ? point : 0;
}

KludgeAddresses readKludgeAddresses(const char* text) {
    KludgeAddresses found;
    constexpr std::string_view INTL = "\x01INTL";
    if (const char* line = findLine(text, INTL)) {
        std::string_view rest(line + INTL.size());
        // Cut at the line end, so that an INTL line with only one address does not take its second
        // from the next line.
        rest = rest.substr(0, rest.find_first_of("\r\n"));
        // INTL names the destination first and the origin second.
        std::size_t first = readNodeAddress(rest, found.to);
        found.intl = first != 0 && readNodeAddress(rest.substr(first), found.from) != 0;
    }
    // Assigned after INTL has been read, so the points come from FMPT and TOPT alone and are 0
    // without those lines.
    found.from.point = pointAfter(text, "\x01" "FMPT");
    found.to.point = pointAfter(text, "\x01TOPT");
    return found;
}

// When the file cannot be deleted this returns false, and the scan goes on with the message as if
// it were to be kept.
bool killMessage(const ScannedMessage& message, const char* logText) {
    if (deleteFile(message.path) != 0) return false;
    logEntry(logText + std::to_string(message.number), LOG_SENT_RCVD, 0);
    setNetmailMovedOrKilled();
    return true;
}

// The deletion stands last in the chain, so it happens only once all the conditions hold.
bool killIfEmpty(const ScannedMessage& message) {
    return (config.mailOptions & MAIL_KILL_EMPTY) != 0 && (message.attribute() & KEEPS_EMPTY_MESSAGE) == 0 &&
           message.isEmpty() && killMessage(message, "Killing empty netmail message #");
}

// Sent and received messages go to their folders.
bool moveIfHandled(const ScannedMessage& message) {
    // A sent message without a configured sent folder is not finished here; unless it is also
    // marked received, the scan examines it further.
    if ((message.attribute() & MSG_SENT) != 0 && !fieldText(config.sentNetmailPath).empty()) {
        moveToMsgFolder(message.path, MsgFolder::Sent);
        return true;
    }
    if ((message.attribute() & MSG_RECEIVED) != 0) {
        // The result of the move is not looked at: a received message is done with for this scan
        // even if it stays in place.
        moveToMsgFolder(message.path, MsgFolder::Received);
        return true;
    }
    return false;
}

// The whole subject is taken as one path. A message that carries text is kept although its file is
// gone.
bool killIfBadArcmail(const ScannedMessage& message) {
    return (config.mailOptions & MAIL_KILL_BAD_ARCMAIL) != 0 && (message.attribute() & MSG_FILE_ATTACH) != 0 &&
           message.from() == "ARCmail" && !platform::fileExists(hostPath(message.subject())) && message.isEmpty() &&
           killMessage(message, "Attached file not found, killing ARCmail message #");
}

void noteAttachedFiles(const ScannedMessage& message) {
    if ((message.attribute() & MSG_FILE_ATTACH) == 0) return;
    const std::string subject = hostPath(message.subject());
    std::size_t at = 0;
    while ((at = subject.find_first_not_of(' ', at)) != std::string::npos) {
        // The last name has no blank behind it and runs to the end of the subject.
        std::size_t end = std::min(subject.find(' ', at), subject.size());
        std::string_view name = std::string_view(subject).substr(at, end - at);
        // Only the base name is kept, in upper case as bundleIsAnnounced looks it up: "/out/a.mo1
        // b.zip" enters A.MO1 and B.ZIP.
        announcedFiles.insert(upperCase(name.substr(name.find_last_of('/') + 1)));
        at = end;
    }
}

void addWaitingBundleBytes(const NodeAddress& to, std::uint64_t bytes) {
    for (std::size_t i = 0; i < nodeTable.size() && i < waitingBytes.size(); ++i) {
        if (nodeTable[i].address == to) {
            std::uint64_t sum = waitingBytes[i] + bytes;
            // Held at the maximum, since a wrapped sum would make a large backlog look small.
            waitingBytes[i] = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, UINT32_MAX));
            return;
        }
    }
}

// Only the first two characters count, in either case: "mo3" gives 1, "ZIP" gives -1.
int weekdayOfCode(std::string_view extension) {
    for (int day = 0; day < 7; ++day)
        if (extension.size() >= 2 && equalsNoCase(extension.substr(0, 2), WEEKDAY_CODES[day])) return day;
    return -1;
}

bool isAsciiLetter(char c) { return asciiUpper(c) >= 'A' && asciiUpper(c) <= 'Z'; }

// A mail bundle in our outbound that an ARCmail netmail announces: its size
// counts as waiting for the node, and the run's bundle table learns it.
void noteAnnouncedBundle(const ScannedMessage& message, const KludgeAddresses& addresses) {
    const std::string attached = hostPath(message.subject());
    platform::DirEntry file;
    // A missing file or one without the archive attribute adds no bytes, but its name still goes
    // through the checks below with size 0.
    const bool regular = platform::statEntry(attached, file) && (file.attributes & platform::ATTR_ARCHIVE) != 0;
    const std::uint64_t size = regular ? file.size : 0;
    if (regular) addWaitingBundleBytes(addresses.to, size);

    const std::size_t slash = attached.find_last_of('/');
    // The slash stays on, as the comparison with msgDirectory below needs it.
    const std::string directory = slash == std::string::npos ? std::string() : attached.substr(0, slash + 1);
    const std::string name = attached.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = name.find_last_of('.');
    const std::string_view extension = dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot + 1);
    if (extension.empty()) return;
    const char last = asciiUpper(extension.back());
    const bool extendedNames = (config.mailOptions & MAIL_EXT_BUNDLE_NAMES) != 0;
    if (!(last >= '0' && last <= '9') && !(extendedNames && isAsciiLetter(last))) return;
    // A bundle that has reached the size limit is not entered, except under the highest suffix,
    // which no further name can follow. With a limit of 500, a file of 512000 bytes ending in 3 is
    // left out, while one ending in 9 is entered when extended names are off.
    if (config.maxBundleSizeKb != 0 && size / 1024 >= config.maxBundleSizeKb && config.mailerType != MAILER_DBRIDGE &&
        last != (extendedNames ? 'Z' : '9'))
        return;
    const int weekday = weekdayOfCode(extension);
    if (weekday < 0) return;
    // With daily bundles, one from another weekday must not be entered for this run.
    if ((config.mailOptions & MAIL_DAILY_BUNDLES) != 0 && weekday != platform::breakDown(runStartTime()).weekday) return;
    if (!equalsNoCase(directory, msgDirectory(fieldText(config.outboundPath)))) return;
    // Eight characters, a dot and a three-character extension make twelve.
    if (name.size() == 12 && bundleTable.enter) bundleTable.enter(name, addresses.from, addresses.to);
}

// The nets of the INTL line must agree with those of the header. A message refused here still
// protects its file from the purge, because noteAttachedFiles has already run.
bool isBundleAnnouncement(const ScannedMessage& message, const KludgeAddresses& addresses) {
    return equalsNoCase(message.from(), "ARCmail") && addresses.intl &&
           (message.attribute() & MSG_FILE_ATTACH) != 0 && addresses.from.net == message.header.originNet &&
           addresses.to.net == message.header.destinationNet && !(bundleTable.isFull && bundleTable.isFull());
}

// The received attribute marks a request already carried out; processRequest sets it on those it
// keeps.
bool isAreaMgrRequest(const ScannedMessage& message, int noAreaMgr) {
    return noAreaMgr == 0 && (message.attribute() & MSG_RECEIVED) == 0 && areaMgr.isAreaMgrName &&
           areaMgr.processAreaMgrRequest && areaMgr.isAreaMgrName(fieldText(message.header.toName));
}

// False means the scan passes the file over: its name gives no number, it is read-only and so not
// to be touched, or it cannot be read.
bool readScannedMessage(const platform::DirEntry& entry, const std::string& directory, ScannedMessage& message) {
    message.number = msgFileNumber(entry.name);
    if (message.number == 0 || (entry.attributes & platform::ATTR_READONLY) != 0) return false;
    message.path = directory + entry.name;
    // No limit on the file size, so a long message is still judged by its start.
    if (readStoredMessage(message.path, message.header, message.text, SCAN_TEXT_BYTES,
                          std::numeric_limits<std::uint64_t>::max()) != StoredRead::Ok)
        return false;
    // Must be taken before the cut at the NUL below, or a long text with an early NUL would pass
    // as wholly read.
    message.shortText = message.text.size() < SCAN_TEXT_BYTES;
    message.text.resize(std::min(message.text.find('\0'), message.text.size()));
    return true;
}

// ---- area-manager requests ------------------------------------------------

void processRequest(std::uint32_t number, bool& first) {
    MessageBuffer& message = *currentMessage;
    // The scan kept only the start of the text, so the message is read again in full, into the
    // buffer shared through currentMessage.
    if (readMsgFile(message, number) != 0 || findAka(message.destination) < 0) return;
    const std::string path = existingMsgPath(msgDirectory(fieldText(config.netmailPath)), number);
    // Held open while the request runs, so a reader sees it in use.
    int handle = openFile(path, platform::OPEN_READWRITE | platform::DENY_NONE, platform::MODE_SHARED);
    if (handle < 0) return;
    if (first && netmailMovedOrKilled()) screenNewLine();
    first = false;
    // This and the attribute are taken before the call, because the handler gets the message
    // itself and may change it.
    const bool note = findLineNoCase(message.text.c_str(), "%NOTE") != nullptr;
    const std::uint16_t attribute = message.attribute;
    const int result = areaMgr.processAreaMgrRequest(message);
    // Closed before the request is deleted or updated, which an open handle can prevent on some
    // systems.
    closeFile(handle);
    // The replies are committed with the request as an inbound packet is:
    // their names are noted with it, and a run stopped before the request
    // went takes them back at its next start, which answers the request
    // once more. A request whose replies could not be committed is carried
    // out again by the next run. The request goes only once the replies
    // and whatever else it changed are on disk.
    const std::string tag = inboundPacketTag(path);
    if (result == 0 && commitMsgFiles(tag) == 0 && makeWritesDurable()) {
        const bool keep = (config.areaMgrOptions & AMGR_KEEP_REQUESTS) != 0 || note;
        // A request that cannot be deleted is marked received, so that it
        // is not carried out again in every run.
        if (keep || deleteFile(path) != 0) updateMsgAttribute(attribute | MSG_RECEIVED, number);
        // Ended only after the request has been dealt with; ended earlier, a stop in between would
        // leave both the replies and a request that gets answered again.
        endMsgFileJournal();
    }
    screenNewLine();
}

// Without a message buffer nothing is answered, and the requests stay for later.
void answerRequests(const std::vector<std::uint32_t>& requests) {
    bool first = true;
    if (currentMessage)
        for (std::uint32_t number : requests) processRequest(number, first);
}

// ---- bundle clean-up ------------------------------------------------------

void truncateBundle(const std::string& path) {
    // Emptied instead of deleted, so today's name stays in the directory; the purge of a later day
    // removes it as an empty bundle.
    int handle = openFile(path, platform::OPEN_READWRITE | platform::OPEN_CREATE | platform::OPEN_TRUNCATE,
                          platform::MODE_SHARED);
    if (handle >= 0) closeFile(handle);
}

// none
void purgeOutbound() {
    const std::string outbound = msgDirectory(fieldText(config.outboundPath));
    if (outbound.empty()) return;
    if (config.mailerType != MAILER_BINKLEY && config.mailerType != MAILER_XENIA) {
        purgeOldBundles(outbound);
        return;
    }
    // The outbound and its zone directories beside it (OUT, OUT.002, ...).
    const std::string name = outbound.substr(0, outbound.size() - 1);
    const std::string parent = platform::directoryOf(name);
    const std::string pattern = name.substr(parent.size()) + ".*";
    for (const platform::DirEntry& entry : findFiles(parent.empty() ? "./" : parent, pattern, platform::ATTR_DIRECTORY))
        if (entry.attributes & platform::ATTR_DIRECTORY) purgePointBundles(parent + entry.name + "/");
}

}  // namespace

void setAreaMgrHandoff(const AreaMgrHandoff& handoff) { areaMgr = handoff; }

void setBundleTableHook(const BundleTableHook& hook) { bundleTable = hook; }

// Gives 0 for a node beyond the table as the last scan found it, and before the first scan.
std::uint32_t waitingBundleBytes(std::size_t nodeIndex) {
    return nodeIndex < waitingBytes.size() ? waitingBytes[nodeIndex] : 0;
}

void scanNetmailDirectory(int noAreaMgr) {
    screenPrint("Scanning netmail directory...\n\n");
    const std::string netmail = msgDirectory(fieldText(config.netmailPath));
    const std::string personal = msgDirectory(fieldText(config.personalMailPath));
    // Temporary messages not yet committed are lost here, so a caller must run commitMsgFiles
    // before it starts a scan.
    deleteTemporaryMsgFiles(netmail);
    if (!personal.empty()) deleteTemporaryMsgFiles(personal);
    if (bundleTable.clear) bundleTable.clear();
    announcedFiles.clear();
    waitingBytes.assign(nodeTable.size(), 0);
    // Without the directory the scan finds no announcements at all, which must not be taken as
    // proof that there are none.
    announcementsComplete = platform::isDirectory(netmail);

    std::vector<platform::DirEntry> files = findFiles(netmail, "*.MSG", 0);
    // Sorted by number, not by name, so that 9.MSG comes before 10.MSG.
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return msgFileNumber(a.name) < msgFileNumber(b.name);
    });
    std::vector<std::uint32_t> requests;
    for (const platform::DirEntry& entry : files) {
        if (mailBombStop != 0) {
            // Netmail not reached may announce bundles, so the purge below must spare the
            // unannounced ones.
            announcementsComplete = false;
            break;
        }
        ScannedMessage message;
        if (!readScannedMessage(entry, netmail, message)) continue;
        // The first of these to return true ends the work on the message, so the files it attaches
        // do not count as announced.
        if (killIfEmpty(message) || moveIfHandled(message) || killIfBadArcmail(message)) continue;
        noteAttachedFiles(message);
        const KludgeAddresses addresses = readKludgeAddresses(message.text.c_str());
        if (isBundleAnnouncement(message, addresses))
            noteAnnouncedBundle(message, addresses);
        else if (requests.size() < MAX_REQUESTS && isAreaMgrRequest(message, noAreaMgr))
            requests.push_back(message.number);
    }
    if (netmailMovedOrKilled()) screenNewLine();

    answerRequests(requests);
    purgeOutbound();
}

// Kills, moves and purges nothing and leaves the announcements and waiting bytes of the last scan
// as they are.
void answerAreaMgrRequests() {
    const std::string netmail = msgDirectory(fieldText(config.netmailPath));
    std::vector<platform::DirEntry> files = findFiles(netmail, "*.MSG", 0);
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return msgFileNumber(a.name) < msgFileNumber(b.name);
    });
    std::vector<std::uint32_t> requests;
    for (const platform::DirEntry& entry : files) {
        ScannedMessage message;
        // The count is tested first, so no more files are read once the list is full.
        if (requests.size() < MAX_REQUESTS && readScannedMessage(entry, netmail, message) &&
            isAreaMgrRequest(message, 0))
            requests.push_back(message.number);
    }
    answerRequests(requests);
}

void purgeOldBundles(const std::string& directory) {
    // Taken from the start of the run, so a run that passes midnight keeps the same day
    // throughout.
    const int today = platform::breakDown(runStartTime()).weekday;
    const bool dbridge = config.mailerType == MAILER_DBRIDGE;
    for (int day = 0; day < 7; ++day) {
        const std::string pattern = std::string("*.") + WEEKDAY_CODES[day] + "?";
        for (const platform::DirEntry& bundle : findFiles(directory, pattern, 0)) {
            if (bundle.attributes & platform::ATTR_READONLY) continue;
            const std::string path = directory + bundle.name;
            // Only D'Bridge has orphans; for other mailers just the empty bundles of other days
            // go. On a Wednesday an orphan X.MO1 is deleted, while an orphan X.WE1 is emptied.
            const bool orphan = dbridge && !bundleIsAnnounced(bundle.name);
            if (day != today && (bundle.size == 0 || orphan))
                deleteFile(path);
            else if (day == today && orphan)
                truncateBundle(path);
        }
    }
}

void purgePointBundles(const std::string& directory) {
    purgeOldBundles(directory);
    for (const platform::DirEntry& entry : findFiles(directory, "*.PNT", platform::ATTR_DIRECTORY)) {
        // The search can also return plain files, which are passed over here.
        if ((entry.attributes & platform::ATTR_DIRECTORY) == 0) continue;
        const std::string points = directory + entry.name + "/";
        purgeOldBundles(points);
        platform::removeDirectory(points);  // only when it is empty
    }
}
