/*
 * Runs a whole toss: on request the bad board first, then the packets waiting in the inbound, then
 * the bundles one after another, and at the end the reports and the upkeep of the bases. Errors
 * travel through the shared runErrorCode and mailBombStop, which stopped() checks before new mail
 * is taken on; the closing and saving steps run regardless. The counters in areaTable,
 * packetTargets and runStatistics, filled while tossing, decide which reports and upkeep follow.
 * The Hudson writer is opened before tossing and closed before its working base is sorted and
 * merged.
 */
#include "mailproc/toss_run.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>
#include <cstring>
#include <string>

#include "mailproc/archivers.h"
#include "mailproc/auto_passive.h"
#include "mailproc/conference_lists.h"
#include "mailproc/dupe_base.h"
#include "mailproc/hudson_run.h"
#include "mailproc/netmail_dir.h"
#include "mailproc/new_area_list.h"
#include "mailproc/packet_reader.h"
#include "mailproc/packet_writer.h"
#include "mailproc/run_state.h"
#include "mailproc/run_tables.h"
#include "mailproc/tosser.h"
#include "msgbase/jam_maint.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/log.h"
#include "shared/record_file.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr std::uint32_t SWITCH_NO_AREAMGR = 0x1;
constexpr std::uint32_t SWITCH_BAD_BOARD = 0x2;

// Either global ends the intake of mail. Steps that must happen after a failure too, such as
// closing the base, do not ask this.
bool stopped() { return runErrorCode != 0 || mailBombStop != 0; }

void sendNewMailNotice() {
    // This overwrites the shared currentMessage, so it may run only when no message in it is still
    // needed.
    MessageBuffer& message = *currentMessage;
    message.clear();
    setFieldText(message.to, fieldText(config.sysopName));
    setFieldText(message.from, "Zarvo");
    setFieldText(message.subject, "New messages");
    // The notice goes from the first AKA to itself, which keeps it on this system.
    message.origin = message.destination = config.akas[0].address;
    message.attribute = MSG_PRIVATE;
    message.text.assign(std::string("New personal netmail and/or echomail messages have arrived on your system!\r\r--- ") +
                        VERSION_STRING + "\r");
    writeLocalNetmail(message, NETMAIL_DIRECTORY, MSG_FINAL);
}

// A report file named in the configuration, opened for appending; -1 when
// none is named or it cannot be opened.
int openReport(const char (&name)[48]) {
    if (name[0] == '\0') return -1;
    return openFile(hostPath(fieldText(name)), platform::OPEN_WRITE | platform::OPEN_APPEND | platform::OPEN_CREATE,
                    platform::MODE_SHARED);
}

void writeTossedAreasList() {
    int handle = openReport(config.tossedAreasList);
    if (handle < 0) return;
    std::string text;
    // An area that received nothing but duplicates is left out. As the file is appended to, a tag
    // can appear again for a later run.
    for (const AreaInfo& area : areaTable)
        if (area.committedMessages != 0) text += area.tag + "\n";
    platform::writeFile(handle, text.data(), text.size());
    closeFile(handle);
}

template <typename... Args>
void appendFormatted(std::string& out, const char* format, Args... args) {
    // A longer line is cut to 255 characters and loses its newline. The arguments pass through C
    // varargs, so strings must be given as c_str().
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    out += line;
}

void summariseAreas(std::string& out) {
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char MONTHS[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* rule = "-----  --------------------------------------------------  -----  -----\n";
    const platform::BrokenTime t = platform::breakDown(runStartTime());
    // The month counts from 0: month 2 points at offset 6, and %.3s takes "Mar" from there. The
    // year is cut to two digits, 2005 giving "05".
    appendFormatted(out, "\n----------  %s %2u %.3s %2.2u %u:%02u, %s - Toss Summary\n\n\n", DAYS[t.weekday], t.day,
                    MONTHS + 3 * t.month, t.year % 100, t.hour, t.minute, VERSION_STRING);
    out += "Board  Area name                                           #Msgs  Dupes\n";
    out += rule;
    const RunStatistics& s = runStatistics;
    // Counts the table's rows, the bad board's included, for the first column of the closing line.
    unsigned lines = 0;
    if (s.badWritten != 0) {
        appendFormatted(out, "%5u  Bad messages                                        %5u\n", config.badBoard,
                        s.badWritten);
        ++lines;
    }
    for (const AreaInfo& area : areaTable) {
        if (area.committedMessages == 0 && area.committedDupes == 0) continue;
        // Board 0 means the area is not in the Hudson base; it shows as "JAM" when it has a JAM
        // path and as "None" otherwise.
        if (area.board != 0)
            appendFormatted(out, "%5u  %-50s  %5u  %5u\n", area.board, area.tag.c_str(), area.committedMessages,
                            area.committedDupes);
        else
            appendFormatted(out, "%5s  %-50s  %5u  %5u\n", area.jamPath.empty() ? "None" : "JAM", area.tag.c_str(),
                            area.committedMessages, area.committedDupes);
        ++lines;
    }
    out += rule;
    // The totals come from the run's own counters, not from adding up the rows above.
    appendFormatted(out, "%5u                                                      %5u  %5u\n", lines,
                    s.echoWritten + s.badWritten, s.dupesWritten);
}

void summariseNodes(std::string& out) {
    const char* receivedHeading =
        "\n\nReceived from node        #Msgs  Dupes  Sec V\n------------------------  -----  -----  -----\n";
    // The heading waits for the first row, so a section without rows leaves no trace in the
    // report.
    bool headed = false;
    for (const auto& target : packetTargets) {
        if (target->securityViolations == 0 && target->duplicates == 0 && target->messagesReceived == 0) continue;
        if (!headed) out += receivedHeading;
        headed = true;
        appendFormatted(out, "%-24s  %5u  %5u  %5u\n", formatNodeAddress(target->destination).c_str(),
                        target->messagesReceived, target->duplicates, target->securityViolations);
    }
    const RunStatistics& s = runStatistics;
    if (s.notInExportMessages != 0 || s.notInExportDupes != 0 || s.notInExportSecurity != 0) {
        // This row can be the first of its section, when no known node had anything to report, and
        // then needs the heading itself.
        if (!headed) out += receivedHeading;
        appendFormatted(out, "Not in export list        %5u  %5u  %5u\n", s.notInExportMessages, s.notInExportDupes,
                        s.notInExportSecurity);
    }
    // Reset, because the second section has a heading of its own.
    headed = false;
    for (const auto& target : packetTargets) {
        if (target->messagesSent == 0) continue;
        if (!headed) out += "\n\nSent to node              #Msgs\n------------------------  -----\n";
        headed = true;
        appendFormatted(out, "%-24s  %5u\n", formatNodeAddress(target->destination).c_str(), target->messagesSent);
    }
}

void writeTossSummary() {
    int handle = openReport(config.tossSummaryFile);
    if (handle < 0) return;
    std::string text;
    summariseAreas(text);
    summariseNodes(text);
    text += "\n\n\n";
    platform::writeFile(handle, text.data(), text.size());
    closeFile(handle);
}

const AreaInfo* tossedJamArea(std::string_view jamPath) {
    // The paths are compared exactly, so a difference in case or spelling makes the base count as
    // untouched.
    for (const AreaInfo& area : areaTable)
        if (!area.jamPath.empty() && area.committedMessages != 0 && area.jamPath == jamPath) return &area;
    return nullptr;
}

// The JAM bases that received mail get their reply chains rebuilt.
void maintainTossedJamBases() {
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (!openRecordFile(RECORD_FILE_AREAS, header, buffer)) return;
    for (int i = 0; i < header->recordCount; ++i) {
        if (!readRecord(RECORD_FILE_AREAS, i)) break;
        AreaRecord record;
        // Maintenance works from a copy, while the flag below is changed in the buffer that
        // belongs to the open record file.
        std::memcpy(&record, buffer, sizeof record);
        if (record.jamBase[0] == '\0' || !tossedJamArea(fieldText(record.jamBase))) continue;
        std::uint32_t bytesSaved = 0;
        // A base whose maintenance fails keeps its new mail flag in the area file, and the loop
        // goes on with the next area.
        if (jamMaint(record, 0, fieldText(config.sysopName), bytesSaved) != 0) continue;
        buffer[offsetof(AreaRecord, runFlags)] &= static_cast<std::uint8_t>(~AREA_RUN_NEW_MAIL);
        writeRecord(RECORD_FILE_AREAS, i);
    }
    closeRecordFile(RECORD_FILE_AREAS);
}

// The received mail bundles of the inbound, oldest first; of two with the
// same time stamp the one the search found later comes first. An entry
// named as a bundle that is not a regular file is set aside.
std::vector<platform::DirEntry> findBundles() {
    static const char* const DAY_CODES[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    const std::string inbound = hostPath(fieldText(config.inboundPath));
    std::vector<platform::DirEntry> bundles;
    // The pattern for Sunday is "*.SU?", so any one character may follow the day code.
    for (const char* day : DAY_CODES) {
        if (stopped()) break;
        for (platform::DirEntry& file :
             platform::findEntries(inbound, std::string("*.") + day + "?", platform::ATTR_SYSTEM)) {
            if (file.attributes & platform::ATTR_SYSTEM) {
                setAsideNotPlainFile(inbound + file.name);
                continue;
            }
            // A read-only bundle is passed over and stays in the inbound.
            if (file.attributes & platform::ATTR_READONLY) continue;
            auto notOlder = std::find_if(bundles.begin(), bundles.end(), [&](const platform::DirEntry& listed) {
                // Date is compared before time. The new entry goes before the first one that is
                // not older: with 10:00 and 12:00 listed, 11:00 lands between them, and a second
                // 12:00 lands before the first.
                return std::pair(listed.dosDate, listed.dosTime) >= std::pair(file.dosDate, file.dosTime);
            });
            bundles.insert(notOlder, std::move(file));
        }
    }
    return bundles;
}

// Each bundle is unpacked and its lists taken in even after a failure; its
// packets then wait in the inbound for the next run.
void tossBundles(int noAreaMgr) {
    const std::string inbound = hostPath(fieldText(config.inboundPath));
    const std::vector<platform::DirEntry> bundles = findBundles();
    if (bundles.empty()) screenNewLine();
    for (const platform::DirEntry& bundle : bundles) {
        screenNewLine();
        unpackBundle(inbound + bundle.name, bundle);
        processBclFiles();
        // Each bundle's packets are tossed before the next bundle is unpacked, which keeps the
        // mail in bundle order. The check also protects an earlier error code, which a pass
        // returning 0 would otherwise wipe out.
        if (!stopped()) runErrorCode = static_cast<std::int16_t>(tossPacketDirectory(0, noAreaMgr));
    }
}

void tossEverything(std::uint32_t switches) {
    const int noAreaMgr = (switches & SWITCH_NO_AREAMGR) ? 1 : 0;
    screenPrint("Tossing messages...\n");
    finishUnpackedBundle();  // the packets of a bundle a stopped run took over
    runErrorCode = static_cast<std::int16_t>(tossPacketDirectory(1, noAreaMgr));
    tossBundles(noAreaMgr);
    // Outbound packets are finished even after a failed toss. Code 4 is set only when no error is
    // recorded yet, so the first cause is what the run reports.
    if (finishOutboundPackets() != 0 && runErrorCode == 0) runErrorCode = 4;
}

// The bad board is re-tossed in the real base, whatever the sharing, before
// the packets: what waits there goes out before newer mail of its area.
void tossFromBadBoard() {
    screenPrint("Tossing messages from bad message board...\n\n");
    openHudsonForToss(hudsonWriter, 1);
    tossBadBoard();
    // Closed here because runToss opens the same writer again for the packets, in the mode that
    // follows the sharing.
    closeHudsonForToss(hudsonWriter);
    // A failure ends the run before the packets: what the messages moved
    // before it committed goes out all the same.
    if (stopped()) finishOutboundPackets();
}

}  // namespace

void runToss(std::uint32_t switches) {
    readNewAreaList();
    if (switches & SWITCH_BAD_BOARD) tossFromBadBoard();
    // Opened even when the bad board pass has failed, since the close further down is
    // unconditional; only the tossing itself is skipped.
    openHudsonForToss(hudsonWriter, 0);
    if (!stopped()) tossEverything(switches);
    writeNewAreaList();
    if ((config.mailOptions & MAIL_NEW_MAIL_WARNING) && runStatistics.personalWritten != 0) sendNewMailNotice();
    closeHudsonForToss(hudsonWriter);
    autoPassive();
    saveDupeBase();
    freePacketReader();
    // Without a written echomail, duplicate or bad message there is no report at all, even if
    // security violations were counted.
    if (runStatistics.echoWritten != 0 || runStatistics.dupesWritten != 0 || runStatistics.badWritten != 0) {
        writeTossedAreasList();
        writeTossSummary();
    }
    // After a failure the JAM bases still hold the messages of a packet that
    // was not committed; the next start takes them out, which a rebuilt base
    // would refuse.
    if ((config.msgBaseOptions & MB_UPDATE_REPLY_CHAINS) && runStatistics.jamWritten != 0 && !stopped())
        maintainTossedJamBases();
    saveAreaTimes();
    releaseMessageBuffers();
    // Sorting comes before the merge and only tells whether links must be rebuilt; the relinking
    // itself waits until the merge has returned 0. After a failed merge baseUpdateFailed stays
    // nonzero and nothing is relinked.
    const bool relink = sortHudsonAfterToss();
    baseUpdateFailed = static_cast<std::int16_t>(mergeWorkingBase(hudsonWriter.base));
    if (baseUpdateFailed == 0 && relink) relinkHudsonAfterMerge();
}
