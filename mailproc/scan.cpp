#include "mailproc/scan.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mailproc/auto_passive.h"
#include "mailproc/dupe_base.h"
#include "mailproc/hudson_run.h"
#include "msgbase/msg_file_journal.h"
#include "mailproc/netmail_dir.h"
#include "mailproc/packet_reader.h"
#include "mailproc/packet_writer.h"
#include "mailproc/run_state.h"
#include "mailproc/run_tables.h"
#include "mailproc/scan_batch.h"
#include "mailproc/scan_text.h"
#include "mailproc/tosser.h"
#include "msgbase/hudson_files.h"
#include "msgbase/hudson_reader.h"
#include "msgbase/jam_scan.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/message_address.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

// Messages exported before their stores commit and they are marked sent.
constexpr std::size_t BATCH_MESSAGES = 100;

enum class Export { Sent, MarkOnly, Passed, Failed };

struct ScanRun {
    std::uint32_t switches = 0;
    bool useLists = true;  // neither "Scan always" nor /S
    std::string tearLine;
    bool tearLineMade = false;
    ScanBatch batch;
    // Read back the messages that are marked without the copy that went out.
    std::unique_ptr<MessageBuffer> scratch;
};

bool stopped() { return runErrorCode != 0 || mailBombStop != 0; }

bool updatesText() { return (config.msgBaseOptions & MB_UPDATE_TEXT_AFTER_SCAN) != 0; }

const std::string& tearLine(ScanRun& run) {
    if (!run.tearLineMade) {
        run.tearLine = scanTearLine(config);
        run.tearLineMade = true;
    }
    return run.tearLine;
}

ScanMarker marker(ScanRun& run) {
    return [&run](const ScanMark& mark) { return markScannedMessage(hudsonWriter, mark, *run.scratch); };
}

// Only a scan that did not stop commits: the message that failed may have
// reached some of its links, and must reach none before the next run.
void commitBatch(ScanRun& run) {
    if (stopped()) return;
    const int result = run.batch.commit(marker(run));
    if (result == 1) {
        runErrorCode = 5;
        return;
    }
    runStatistics.echoWritten = runStatistics.pendingEcho;
    for (AreaInfo& area : areaTable) area.committedMessages = area.pendingMessages;
}

void addMark(ScanRun& run, ScanMark mark, const MessageBuffer& message) {
    if (!run.batch.begin()) {
        runErrorCode = 5;
        return;
    }
    if (updatesText()) mark.exported = std::make_shared<MessageBuffer>(message);
    mark.check = scanMarkCheck(message);
    run.batch.add(std::move(mark));
    if (run.batch.size() >= BATCH_MESSAGES) commitBatch(run);
}

// --- The export of one message. ---

void logSkipped(const std::string& what) { logEntry("Message too big: " + what + " \xCD\xCD\x10 Skipped", LOG_ALWAYS, 0); }

bool addMsgId(MessageBuffer& message) {
    if (findLine(message.text.c_str(), "\x01MSGID: ")) return true;
    char line[64];
    std::snprintf(line, sizeof line, "\x01MSGID: %s %08x\r", formatNodeAddress(message.origin).c_str(),
                  nextMsgIdSerial());
    return insertText(message.text.area(), line) != nullptr;
}

Export exportNetmail(MessageBuffer& message) {
    message.attribute |= MSG_LOCAL;
    if (!(config.mailOptions & MAIL_KEEP_EXPORTED)) message.attribute |= MSG_KILL_SENT;
    if (getFlagsKludge(message.text.c_str()) & FLAGS_FRQ) message.attribute |= MSG_FILE_REQUEST;
    convertFakenetToPoints(message);
    if (!addMsgId(message) || (message.origin.zone != message.destination.zone && !addIntlKludge(message))) {
        logSkipped("netmail for " + formatNodeAddress(message.destination));
        return Export::Passed;
    }
    if (writeMsgFile(message, NETMAIL_DIRECTORY, MSG_TEMPORARY) < 0) return Export::Failed;
    logEntry("Netmail message for " + formatNodeAddress(message.destination) + " moved to netmail directory",
             LOG_NET_EXPORT, 0);
    ++runStatistics.msgbaseNetmail;
    return Export::Sent;
}

void writeCopies(const MessageBuffer& message) {
    if (config.sentEchomailPath[0] != '\0') writeMsgFile(message, SENT_ECHOMAIL_DIRECTORY, MSG_FINAL);
    if ((config.msgBaseOptions & MB_INCLUDE_SENT) && config.personalMailPath[0] != '\0' && isPersonal(message, fieldText(message.from)))
        writeMsgFile(message, PERSONAL_MAIL_DIRECTORY, MSG_FINAL);
}

// Tear, origin, TID and AREA lines; false when they do not fit.
bool addControlLines(ScanRun& run, MessageBuffer& message, const AreaInfo& area) {
    const std::string aka = formatNodeAddress(config.akas[area.originAka < MAX_AKAS ? area.originAka : 0].address);
    const std::string_view origin = area.origin ? std::string_view(*area.origin) : std::string_view();
    if (!addTearAndOrigin(message.text, tearLine(run), origin, aka, (config.msgBaseOptions & MB_RETEAR) != 0))
        return false;
    if (scanSendsTid(config) && !replaceTidLine(message.text)) return false;
    return insertAreaLine(message.text, area.tag);
}

Export exportEchomail(ScanRun& run, MessageBuffer& message, std::size_t areaIndex) {
    AreaInfo& area = areaTable[areaIndex];
    if (!(area.options & AREA_ACTIVE) || (area.options & AREA_LOCAL)) return Export::Passed;
    logEntry("Echomail message, area " + area.tag, LOG_ECHO_EXPORT, 0);
    message.attribute = (area.options & AREA_PRIVATE) ? (message.attribute & MSG_PRIVATE) : 0;
    if (!addControlLines(run, message, area)) {
        logSkipped("echomail in area " + area.tag);
        return Export::Passed;
    }
    ExportMask mask = area.exportMask;
    buildSeenByAndPath(message, mask, areaIndex);
    if (writeEchoToLinks(message, (area.options & AREA_TINY_SEENBY) != 0, mask) != 0) return Export::Failed;
    writeCopies(message);
    isDuplicate(message, area.tagCrc);
    ++area.pendingMessages;
    ++runStatistics.pendingEcho;
    return Export::Sent;
}

// The first area on the Hudson board, or -1.
long areaOfBoard(std::uint16_t board) {
    for (std::size_t i = 0; i < areaTable.size(); ++i)
        if (areaTable[i].board == board && areaTable[i].jamPath.empty()) return static_cast<long>(i);
    return -1;
}

// One message of the base: board is the Hudson board of a Hudson message,
// or 0 for a JAM message of the area areaIndex.
Export exportScannedMessage(ScanRun& run, MessageBuffer& message, std::uint16_t board, std::size_t areaIndex) {
    if (!run.batch.begin()) return Export::Failed;
    if (board != 0 && isNetmailBoard(board)) return exportNetmail(message);
    if (board != 0) {
        const long area = areaOfBoard(board);
        if (area < 0) {
            logEntry("Found message in unknown message base board (#" + std::to_string(board) + ")", LOG_ALWAYS, 0);
            return Export::MarkOnly;
        }
        areaIndex = static_cast<std::size_t>(area);
    }
    return exportEchomail(run, message, areaIndex);
}

// --- The lists of new messages. ---

// A list is taken over before it is read: renamed to a private name (the
// first free of its pattern's ten), so that what an editor appends meanwhile
// goes into a new list for the next Scan. Lists taken over by a run that
// stopped are read again. They are deleted when the scan that read them
// ended without a stop.
struct ListFile {
    std::string directory;
    const char* name;
    const char* takenPattern;  // ends in '?'
};

void takeOverList(const ListFile& list) {
    const std::string path = platform::resolveName(list.directory, list.name);
    if (!platform::fileExists(path)) return;
    std::string taken(list.takenPattern);
    for (char digit = '0'; digit <= '9'; ++digit) {
        taken.back() = digit;
        if (renameFile(path, list.directory + taken) == 0) return;
    }
    logEntry("Can't take over " + path + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
}

// What each list taken over holds; their paths go to taken.
std::vector<std::string> readTakenLists(const ListFile& list, std::vector<std::string>& taken) {
    takeOverList(list);
    std::vector<std::string> contents;
    for (const platform::DirEntry& entry : findFiles(list.directory, list.takenPattern, 0)) {
        const std::string path = list.directory + entry.name;
        std::string text;
        if (!platform::readWholeFile(path, text)) {
            logEntry("Can't read " + path + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
            continue;
        }
        contents.push_back(std::move(text));
        taken.push_back(path);
    }
    return contents;
}

void dropTakenLists(const std::vector<std::string>& taken) {
    if (stopped()) return;
    for (const std::string& path : taken) deleteFile(path);
}

std::string messageBaseDirectory() { return makePath("", fieldText(config.messageBasePath), ""); }

ListFile echomailJamList() { return {messageBaseDirectory(), "ECHOMAIL.JAM", "ECHOMAIL.ZJ?"}; }

ListFile hudsonList(const char* name, const char* takenPattern) { return {scanListDirectory(), name, takenPattern}; }

// --- JAM. ---

bool isScannedJamArea(const AreaInfo& area) {
    return !area.jamPath.empty() && (area.options & AREA_ACTIVE) && !(area.options & AREA_LOCAL);
}

struct JamPart {
    ScanRun& run;
    std::uint32_t scanned = 0;
    std::uint32_t misses = 0;
};

void flagForFullScan(AreaInfo& area, JamPart& part) {
    area.options |= AREA_FULL_RESCAN;
    ++part.misses;
}

// The message number of the area's base just loaded into message.
void scanJamMessage(JamPart& part, std::size_t areaIndex, std::uint32_t number, MessageBuffer& message) {
    const AreaInfo& area = areaTable[areaIndex];
    ScanMark mark{ScanMark::Jam, number, area.jamPath, nullptr};
    if (part.run.batch.holds(mark)) return;
    Export result = Export::MarkOnly;
    if (isScannedJamArea(area)) result = exportScannedMessage(part.run, message, 0, areaIndex);
    if (result == Export::Failed) {
        runErrorCode = 5;
        return;
    }
    if (result == Export::Passed) return;
    if (result == Export::Sent) deleteFirstLine(message.text.data());  // the AREA line
    addMark(part.run, std::move(mark), message);
    ++part.scanned;
}

// The area whose base the list names (first match), or -1.
long areaOfJamPath(std::string_view path) {
    for (std::size_t i = 0; i < areaTable.size(); ++i)
        if (!areaTable[i].jamPath.empty() && equalsNoCase(hostPath(areaTable[i].jamPath), hostPath(path)))
            return static_cast<long>(i);
    return -1;
}

// "<base path> <number>" lines. A line that cannot be read sends every JAM
// area to the full scan.
void readEchomailJamList(JamPart& part, std::string_view contents, MessageBuffer& message) {
    while (!contents.empty() && !stopped()) {
        const std::size_t end = contents.find('\n');
        std::string_view line = contents.substr(0, end);
        contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const std::size_t blank = line.find(' ');
        std::uint32_t number = 0;
        const char* digits = line.data() + (blank == std::string_view::npos ? line.size() : blank + 1);
        const auto [rest, error] = std::from_chars(digits, line.data() + line.size(), number);
        if (blank == std::string_view::npos || error != std::errc() || rest != line.data() + line.size()) {
            // Every area scanned in full: no later line can add to that.
            logEntry("Bad line in ECHOMAIL.JAM: all JAM areas are scanned", LOG_ALWAYS, 0);
            for (AreaInfo& area : areaTable) area.options |= AREA_FULL_RESCAN;
            ++part.misses;
            return;
        }
        const long area = areaOfJamPath(line.substr(0, blank));
        if (area < 0 || (areaTable[area].options & AREA_FULL_RESCAN)) continue;
        // A message this scan took already counts as sent: a line that leads
        // to it again (jamnntpd lists two posts under one number) is a miss.
        if (part.run.batch.holds(ScanMark{ScanMark::Jam, number, areaTable[area].jamPath, nullptr}) ||
            jamFindUnsentLocal(areaTable[area].jamPath, number, true, message) != number) {
            flagForFullScan(areaTable[area], part);
            continue;
        }
        scanJamMessage(part, static_cast<std::size_t>(area), number, message);
    }
}

void scanJamAreaInFull(JamPart& part, std::size_t areaIndex, MessageBuffer& message) {
    screenPrint("Scanning JAM area " + areaTable[areaIndex].tag + "...\n");
    std::uint32_t number = 0;
    while (!stopped()) {
        number = jamFindUnsentLocal(areaTable[areaIndex].jamPath, number + 1, false, message);
        if (number == 0) break;
        scanJamMessage(part, areaIndex, number, message);
    }
}

void rescanJamAreas(JamPart& part, MessageBuffer& message) {
    bool first = true;
    for (std::size_t i = 0; i < areaTable.size() && !stopped(); ++i) {
        const AreaInfo& area = areaTable[i];
        if (!isScannedJamArea(area) || (part.run.useLists && !(area.options & AREA_FULL_RESCAN))) continue;
        if (first) screenPrint(part.run.useLists ? "Rescanning selected JAM areas\n" : "Rescanning all JAM areas\n");
        first = false;
        scanJamAreaInFull(part, i, message);
    }
}

void endOfPart(std::uint32_t count) {
    screenSetColumn(0);
    if (count == 0) {
        screenPrint("No new outgoing messages\n\n");
    } else {
        screenClearToEol();
        screenNewLine();
    }
}

void scanJamBases(ScanRun& run, MessageBuffer& message) {
    for (AreaInfo& area : areaTable) area.options &= static_cast<std::uint16_t>(~AREA_FULL_RESCAN);
    bool any = false;
    for (const AreaInfo& area : areaTable) any = any || isScannedJamArea(area);
    if (!any) return;
    screenPrint("Scanning JAM message bases for outgoing messages...\n");
    JamPart part{run};
    // The list is taken over even when it is not read, so that only the
    // entries this scan has seen go with it.
    std::vector<std::string> taken;
    for (const std::string& contents : readTakenLists(echomailJamList(), taken))
        if (run.useLists) readEchomailJamList(part, contents, message);
    if (!stopped() && (part.misses != 0 || !run.useLists)) rescanJamAreas(part, message);
    commitBatch(run);
    dropTakenLists(taken);
    runStatistics.jamWritten = part.scanned;
    endOfPart(part.scanned);
}

// --- Hudson. ---

struct HudsonPart {
    ScanRun& run;
    std::uint32_t exported = 0;
    std::uint32_t misses = 0;
};

void scanHudsonMessage(HudsonPart& part, std::uint32_t index, std::uint16_t board, MessageBuffer& message) {
    const Export result = exportScannedMessage(part.run, message, board, 0);
    if (result == Export::Failed) {
        runErrorCode = 5;
        return;
    }
    ++part.exported;
    if (result != Export::Passed) addMark(part.run, ScanMark{ScanMark::Hudson, index, {}, nullptr}, message);
}

// The u16 header indexes of ECHOMAIL.BBS or NETMAIL.BBS.
void readHudsonList(HudsonPart& part, std::string_view contents, bool netmailList, MessageBuffer& message) {
    for (const std::uint32_t index : scanListEntries(contents)) {
        if (stopped()) return;
        // A message this scan took already counts as sent: an entry that
        // leads to it again is a miss.
        const bool taken = part.run.batch.holds(ScanMark{ScanMark::Hudson, index, {}, nullptr});
        const int board = taken ? HUDSON_READ_SKIPPED : readHudsonMessage(hudsonWriter, index, message, HUDSON_READ_SCAN);
        if (board <= 0 || netmailList != (isNetmailBoard(static_cast<std::uint16_t>(board)) != 0)) {
            ++part.misses;
            continue;
        }
        scanHudsonMessage(part, index, static_cast<std::uint16_t>(board), message);
    }
}

void scanHudsonInFull(HudsonPart& part, MessageBuffer& message) {
    const bool echomail = !(part.run.switches & SCAN_NETMAIL_ONLY);
    const bool netmail = !(part.run.switches & SCAN_ECHOMAIL_ONLY);
    const std::uint32_t before = part.exported;
    for (std::uint32_t index = 0; !stopped(); ++index) {
        const int board = readHudsonMessage(hudsonWriter, index, message, HUDSON_READ_SCAN);
        if (board == HUDSON_READ_END) break;
        if (board == HUDSON_READ_SKIPPED) continue;
        if (part.run.batch.holds(ScanMark{ScanMark::Hudson, index, {}, nullptr})) continue;
        if (isNetmailBoard(static_cast<std::uint16_t>(board)) ? netmail : echomail)
            scanHudsonMessage(part, index, static_cast<std::uint16_t>(board), message);
    }
    if (part.exported != before) screenNewLine();
}

void scanHudsonBase(ScanRun& run, MessageBuffer& message) {
    screenPrint("Scanning Hudson message base for outgoing messages...\n");
    HudsonPart part{run};
    std::vector<std::string> taken;
    if (run.useLists) {
        const bool netmailOnly = run.switches & SCAN_NETMAIL_ONLY, echomailOnly = run.switches & SCAN_ECHOMAIL_ONLY;
        if (!netmailOnly)
            for (const std::string& contents : readTakenLists(hudsonList("ECHOMAIL.BBS", "ECHOMAIL.ZB?"), taken))
                readHudsonList(part, contents, false, message);
        if (!echomailOnly)
            for (const std::string& contents : readTakenLists(hudsonList("NETMAIL.BBS", "NETMAIL.ZB?"), taken))
                readHudsonList(part, contents, true, message);
    }
    if (!stopped() && (part.misses != 0 || !run.useLists)) scanHudsonInFull(part, message);
    commitBatch(run);
    dropTakenLists(taken);
    endOfPart(part.exported);
}

// A batch that did not commit takes its netmail back at once, before the
// mailer could send it; the rest goes back at the next start.
void endOfStores(ScanRun& run) {
    commitBatch(run);
    if (run.batch.running()) recoverMsgFileJournal();
    if (finishOutboundPackets() != 0) runErrorCode = 4;
    closeHudsonForToss(hudsonWriter);
    autoPassive();
    saveAreaTimes();
    saveDupeBase();
    freePacketReader();
}

}  // namespace

void runScan(std::uint32_t switches) {
    ScanRun run;
    run.switches = switches;
    run.useLists = !(config.msgBaseOptions & MB_SCAN_ALWAYS) && !(switches & SCAN_EVERYTHING);
    MessageBuffer& message = *currentMessage;
    run.scratch = std::make_unique<MessageBuffer>(message.text.capacity());
    openHudsonForToss(hudsonWriter, 1);
    const auto finish = [](const std::vector<ScanMark>& marks) { return finishScanMarks(hudsonWriter, marks); };
    if (!recoverScanBatch(marker(run), finish)) runErrorCode = 5;
    if (!stopped() && !(switches & (SCAN_HUDSON_ONLY | SCAN_NETMAIL_ONLY))) scanJamBases(run, message);
    if (!stopped() && !(switches & SCAN_JAM_ONLY)) scanHudsonBase(run, message);
    endOfStores(run);
}
