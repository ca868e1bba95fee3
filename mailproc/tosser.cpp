#include "mailproc/tosser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mailproc/area_manager.h"
#include "mailproc/dupe_base.h"
#include "mailproc/hudson_run.h"
#include "msgbase/jam_journal.h"
#include "msgbase/msg_file_journal.h"
#include "mailproc/netmail_dir.h"
#include "mailproc/netmail_scan.h"
#include "mailproc/new_area_list.h"
#include "mailproc/packet_format.h"
#include "mailproc/packet_reader.h"
#include "mailproc/packet_writer.h"
#include "mailproc/run_state.h"
#include "mailproc/run_tables.h"
#include "msgbase/hudson_retoss.h"
#include "msgbase/jam_base.h"
#include "msgbase/jam_batch.h"
#include "msgbase/toss_group.h"
#include "platform/faults.h"
#include "platform/names.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/message_address.h"
#include "shared/packet_commit.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr const char* ARROW = "\xCD\xCD\x10";
constexpr int AREA_NETMAIL = -1;
constexpr int AREA_BAD = -4;
constexpr std::uint16_t NETMAIL_KEPT_ATTRIBUTES = 0x7011;

bool stopped() { return runErrorCode != 0 || mailBombStop != 0; }

// Whether this toss answers area-manager requests, and whether the packet
// being tossed brought one.
bool answerAreaMgr = false;
bool packetHasAreaMgrRequests = false;

// The area table's tags upper-cased, with their areas' indexes, in ascending
// order (equal tags in table order), for the lookup by AREA line whatever the
// order of ZARVO.AR.
struct TagIndexEntry {
    std::string upperTag;
    std::size_t area;
};
std::vector<TagIndexEntry> areasByTag;

// The packet's sender as one of our links: net, node and point equal, and
// the zones too when both are known, so that a packet naming another zone
// cannot pass for a link.
bool sameNetNodePoint(const NodeAddress& a, const NodeAddress& b) {
    const bool zonesAgree = a.zone == 0 || b.zone == 0 || a.zone == b.zone;
    return zonesAgree && a.net == b.net && a.node == b.node && a.point == b.point;
}

// The first packet target whose own address is the packet's sender.
PacketTarget* senderTarget() {
    for (auto& target : packetTargets)
        if (sameNetNodePoint(target->destination, inboundPacketInfo.origin)) return target.get();
    return nullptr;
}

// The first target linked to the area (may send) whose address is the sender.
std::size_t linkedSender(const AreaInfo& area) {
    for (std::size_t i = 0; i < packetTargets.size(); ++i) {
        unsigned code = area.exportMask.code(i);
        if ((code == EXPORT_CODE_LINKED || code == EXPORT_CODE_WRITE_ONLY) &&
            sameNetNodePoint(packetTargets[i]->destination, inboundPacketInfo.origin))
            return i;
    }
    return packetTargets.size();
}

}  // namespace

bool isPersonal(const MessageBuffer& message, std::string_view name) {
    if (equalsNoCase(name, fieldText(config.sysopName)) || isPersonalUserName(name)) return true;
    const std::string subject = upperCase(fieldText(message.subject));
    for (std::string_view topic : {fieldText(config.topic1), fieldText(config.topic2)})
        if (!topic.empty() && subject.find(topic) != std::string::npos) return true;
    return false;
}

namespace {

// A copy of a message for the SysOp in the personal-mail directory,
// committed with the packet. Netmail and bad mail get a line that says where
// they came from, taken out again afterwards.
void writePersonalCopy(MessageBuffer& message, int area) {
    std::string marker;
    if (area == AREA_NETMAIL) marker = "AREA: Netmail  SOURCE: " + formatNodeAddress(message.origin) + "\r";
    if (area == AREA_BAD) marker = "AREA: Bad Messages\r";
    if (!marker.empty() && !insertText(message.text.area(), marker)) return;
    writeMsgFile(message, PERSONAL_MAIL_DIRECTORY, MSG_TEMPORARY);
    if (!marker.empty()) deleteFirstLine(message.text.data());
}

// Inserts `line` before the first CR of the text (nothing without a CR).
void insertBeforeFirstCr(MessageBuffer& message, const std::string& line) {
    char* cr = std::find(message.text.data(), message.text.data() + message.text.length(), '\r');
    if (cr == message.text.data() + message.text.length()) return;
    insertText(message.text.areaFrom(cr), line);
}

// Notes where the packet came from and stores the message on the bad board.
void storeBadMessage(MessageBuffer& message) {
    insertBeforeFirstCr(message, "\r\x01ZARVO DEST: " + formatNodeAddress(inboundPacketInfo.destination));
    insertBeforeFirstCr(message, "\r\x01ZARVO SRC: " + formatNodeAddress(inboundPacketInfo.origin));
    if (writeHudsonMessage(hudsonWriter, message, config.badBoard, 1) != 0) setStopCode(17);
    ++runStatistics.pendingBad;
}

void writeBadMessage(MessageBuffer& message) {
    screenPrintClearEol(std::string(ARROW) + " Bad message");
    storeBadMessage(message);
}

bool hasWildcard(const MessageBuffer& message) {
    return fieldText(message.subject).find_first_of("*?") != std::string_view::npos;
}

// From another system a file attach that names its files by a wildcard would
// have a mailer or a later Pack send whatever lies in the inbound, other
// systems' mail included, whether the netmail passes through or stays here:
// it becomes a plain netmail, its personal copy too.
void refuseWildcardAttach(MessageBuffer& message) {
    if (!(message.attribute & MSG_FILE_ATTACH) || !hasWildcard(message)) return;
    logEntry("Wildcard file attach from " + formatNodeAddress(message.origin) + " not honoured", LOG_ALWAYS, 0);
    message.attribute &= static_cast<std::uint16_t>(~MSG_FILE_ATTACH);
}

void tossNetmail(MessageBuffer& message, int aka, bool localPass) {
    screenPrint("NETMAIL");
    message.attribute &= NETMAIL_KEPT_ATTRIBUTES;
    // A request for the area manager is stored like any netmail and answered
    // from the netmail directory once its packet is committed: a packet
    // tossed again never has its requests carried out twice.
    if (aka >= 0 && answerAreaMgr && isAreaMgrName(fieldText(message.to))) packetHasAreaMgrRequests = true;
    if (routeToPointByName(message)) aka = findAkaIgnoringZone(message.destination);
    if (aka >= 0) {
        screenClearToEol();
        std::string_view to = fieldText(message.to);
        if (equalsNoCase(to, "SysOp") || equalsNoCase(to, fieldText(config.sysopName))) {
            setFieldText(message.to, fieldText(config.sysopName));
            ++runStatistics.pendingSysopNetmail;
        }
    } else {
        if (localPass && findAkaIgnoringZone(message.origin) >= 0) {
            screenPrint(" (local secure)");
            message.attribute |= MSG_LOCAL | MSG_KILL_SENT;
        } else {
            screenPrint(" (in transit)");
            message.attribute |= MSG_IN_TRANSIT | MSG_KILL_SENT;
        }
        if (isPointOfOwnAka(message.destination) && findNode(message.destination).capability == CAPABILITY_STONE_AGE)
            convertPointsToFakenet(message);
    }
    const bool transitAttach = (message.attribute & MSG_FILE_ATTACH) && (message.attribute & MSG_IN_TRANSIT);
    long written;
    if (transitAttach && hasWildcard(message)) {
        // Written at once and read-only: the mailer must leave it alone.
        insertText(message.text.area(), "\x01" "FLAGS LOK\r");
        written = writeMsgFile(message, NETMAIL_DIRECTORY, MSG_FINAL_READ_ONLY);
    } else {
        written = writeMsgFile(message, NETMAIL_DIRECTORY, MSG_TEMPORARY);
    }
    if (written < 0) setStopCode(6);
}

// SEEN-BY lines of mail that goes to no link: hidden as kludge lines in a
// Hudson or pass-through area, kept in a JAM area, or dropped.
void keepOrDropSeenByLines(MessageBuffer& message, const AreaInfo& area) {
    const bool keep = area.options & AREA_IMPORT_SEENBY;
    if (keep && !area.jamPath.empty()) return;
    char* line = message.text.data();
    while ((line = findLine(line, "SEEN-BY: ")) != nullptr) {
        if (!keep) {
            deleteFirstLine(line);
            continue;
        }
        if (!insertText(message.text.areaFrom(line), "\x01")) return;
        line += std::strcspn(line, "\r");  // on past the line just hidden
    }
}

// The JAM messages of the packet wait here, up to a limit, and go into their
// bases together: before its commit, or when the limit is reached.
JamBatch jamBatch;
constexpr std::size_t JAM_BATCH_BYTES = 1 << 20;

void appendJamBatch() {
    if (jamBatch.empty() || jamBatch.append(noteJamBasesBeforeWrite)) return;
    screenNewLine();
    logEntry("Can't write JAM message", LOG_ALWAYS, 0);
    setStopCode(32);
}

void writeJamMessage(MessageBuffer& message, const AreaInfo& area) {
    if (area.options & AREA_IMPORT_SEENBY) message.text.append(message.seenBy.view());
    message.text.append(message.path.view());
    if (message.text.view().substr(0, 5) == "AREA:") deleteFirstLine(message.text.data());
    if (config.msgBaseOptions & MB_REMOVE_RE) setFieldText(message.subject, skipReplyPrefix(fieldText(message.subject)));
    jamBatch.add(area.jamPath, message);
    ++runStatistics.pendingJam;
    if (jamBatch.bytes() >= JAM_BATCH_BYTES) appendJamBatch();
}

// A message from a packet that the security check refuses: a line in its
// text says why, and it goes to the bad board.
void refuse(MessageBuffer& message, PacketTarget* sender, const std::string& reason) {
    insertTextAtLine(message.text.area(), "\x01ZARVO BAD: " + reason + "\r", 1);
    if (sender)
        ++sender->securityViolations;
    else
        ++runStatistics.notInExportSecurity;
    screenPrint(std::string(" Security violation ") + ARROW + " Bad message");
    storeBadMessage(message);
}

// Why the packet's sender may not write to the area; empty when it may.
std::string securityProblem(const AreaInfo& area) {
    const std::size_t linked = linkedSender(area);
    if (linked == packetTargets.size()) {
        if (!(area.options & AREA_SECURITY)) return {};
        return formatNodeAddress(inboundPacketInfo.origin) + " is not connected to this area";
    }
    const PacketTarget& link = *packetTargets[linked];
    if (link.node->writeLevel < area.writeLevel)
        return formatNodeAddress(link.destination) + " has no write access to area";
    return {};
}

// false when the message was refused: one from a packet goes to the bad
// board, one from the bad board stays there.
bool passesSecurity(MessageBuffer& message, const AreaInfo& area, PacketTarget* sender, EchoSource source) {
    const std::string problem = securityProblem(area);
    if (problem.empty()) return true;
    if (source == EchoSource::BadBoard) {
        screenPrintClearEol("Security violation for area " + area.tag);
        screenNewLine();
        ++runStatistics.pendingBad;
    } else {
        refuse(message, sender, problem);
    }
    return false;
}

// A JAM area whose base header is damaged takes no mail until MUDREY2 Maint
// /J rebuilds the header: nothing is written into the base, its mail waits
// on the bad board (a message from the bad board stays there), and the log
// says so once a run. false when the message went there or stayed.
bool jamBaseTakesMail(MessageBuffer& message, AreaInfo& area, EchoSource source) {
    if (area.jamPath.empty() || area.jamHeader == AreaInfo::JamHeader::Whole) return true;
    if (area.jamHeader == AreaInfo::JamHeader::Unchecked) {
        const bool damaged = jamBaseHeaderDamaged(area.jamPath);
        area.jamHeader = damaged ? AreaInfo::JamHeader::Damaged : AreaInfo::JamHeader::Whole;
        if (!damaged) return true;
        screenNewLine();
        logDamagedJamHeader(area.jamPath);
    }
    if (source == EchoSource::BadBoard) {
        screenPrintClearEol("Damaged JAM base for area " + area.tag);
        screenNewLine();
        ++runStatistics.pendingBad;
    } else {
        insertTextAtLine(message.text.area(), "\x01ZARVO BAD: damaged JAM base " + area.jamPath + "\r", 1);
        screenPrint(std::string(" Damaged JAM base ") + ARROW + " Bad message");
        storeBadMessage(message);
    }
    return false;
}

int failed(int stopCode) {
    setStopCode(stopCode);
    return ECHO_FAILED;
}

int tossDuplicate(MessageBuffer& message, AreaInfo& area, PacketTarget* sender, EchoSource source) {
    if (source == EchoSource::BadBoard) {
        screenPrintClearEol(std::string(ARROW) + " Duplicate message");
        screenNewLine();
        // Stored again on its own board it would get a new number at every
        // re-toss.
        if (config.dupBoard == config.badBoard) return ECHO_DUPLICATE_KEPT;
    } else {
        screenPrint(std::string(" ") + ARROW + " Duplicate message");
    }
    if (sender)
        ++sender->duplicates;
    else
        ++runStatistics.notInExportDupes;
    if (writeHudsonMessage(hudsonWriter, message, config.dupBoard, 1) != 0) return failed(18);
    ++area.pendingDupes;
    ++runStatistics.pendingDupes;
    return ECHO_DUPLICATE;
}

// The lines with which the toss put a message on the bad board.
void removeBadBoardLines(MessageBuffer& message) {
    for (const char* tag : {"\x01ZARVO BAD", "\x01ZARVO SRC:", "\x01ZARVO DEST:"})
        while (char* line = findLine(message.text.data(), tag)) deleteFirstLine(line);
}

void routeMessage(MessageBuffer& message, bool localPass) {
    const int area = findAreaByTag(message);
    int aka = -1;
    if (area == AREA_NETMAIL) {
        resolveNetmailZones(message);
        if (!localPass) refuseWildcardAttach(message);
        aka = findAkaIgnoringZone(message.destination);
    }
    const bool personalCandidate =
        area != AREA_NETMAIL || (aka >= 0 && (config.mailOptions & MAIL_INCLUDE_NETMAIL));
    if (config.personalMailPath[0] != '\0' && personalCandidate && isPersonal(message, fieldText(message.to)))
        writePersonalCopy(message, area);

    if (area == AREA_NETMAIL) return tossNetmail(message, aka, localPass);
    if (area == AREA_BAD) return writeBadMessage(message);
    tossEchoMessage(message, static_cast<std::size_t>(area), localPass ? EchoSource::LocalPacket : EchoSource::Packet);
}

void logPacketDetails() {
    static const char MONTHS[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const InboundPacketInfo& p = inboundPacketInfo;
    const char* month = MONTHS + 3 * ((p.month >= 1 && p.month <= 12) ? p.month - 1 : 0);
    const char* pwd = p.passwordState != PASSWORD_NONE ? ", Pwd" : "";
    const char* sec = p.passwordState == PASSWORD_MATCHED ? ", Sec" : "";
    const std::string product = productName(p.productCode);
    // The type 2.2 mark has every bit set, the capability bit of type 2+ too.
    const bool typeTwoPlus = p.typeWord != TYPE_WORD_22 && (p.typeWord & CAPABILITY_2PLUS);
    char line[256];
    if (typeTwoPlus)
        std::snprintf(line, sizeof line, "           \xC0\xC4 %s %u.%02u, Type 2+, %uk, %u-%.3s-%u %u:%02u%s%s",
                      product.c_str(), p.revisionMajor, p.revisionMinor, p.sizeKb, p.day, month, p.year, p.hour,
                      p.minute, pwd, sec);
    else
        std::snprintf(line, sizeof line, "           \xC0\xC4 %s, Type %s, %uk, %u-%.3s-%u %u:%02u%s%s",
                      product.c_str(), p.typeWord == TYPE_WORD_22 ? "2.2" : "2.0", p.sizeKb, p.day, month, p.year,
                      p.hour, p.minute, pwd, sec);
    logEntry(line, LOG_PKT_EXTENDED, 0);
}

// What a unit of work that was not committed wrote into the JAM bases and
// the netmail directory goes at once, as the next start would take it back:
// before a message reader adds to a base, the JAM bases are packed or the
// mailer sends the netmail.
void takeBackUncommitted() {
    jamBatch.clear();
    runStatistics.pendingJam = 0;
    recoverJamJournal();
    recoverMsgFileJournal();
}

// The end of a toss: the JAM bases are closed and the journal of their
// appends goes.
void closeJamStores() {
    jamBatch.closeBases();
    jamCloseBaseNow();
    closeJamJournal();
}

// Once a unit of work is done, what it brought counts, whichever base holds
// it: a JAM-only node commits nothing in Hudson.
void countCommittedUnit() {
    RunStatistics& s = runStatistics;
    s.jamWritten += s.pendingJam;
    s.pendingJam = 0;
    s.echoWritten = s.pendingEcho;
    s.dupesWritten = s.pendingDupes;
    s.badWritten = s.pendingBad;
    for (AreaInfo& area : areaTable) {
        area.committedMessages = area.pendingMessages;
        area.committedDupes = area.pendingDupes;
    }
}

// Before a unit of work writes anything; runErrorCode is set when a store
// could not be made ready for it.
void beginTossUnit(const std::string& tag) {
    beginJamJournal(tag);
    beginDupeUnit(tag);
    if (beginHudsonUnit(hudsonWriter, tag) != 0 || beginOutboundUnit(tag) != 0) setStopCode(2);
}

// Inbound packets are tossed in groups that commit together: what a group
// wrote is synced once, before any of its packets goes. A group closes once
// its packets hold this many bytes, or are this many (a flood of small
// ones), after a packet with area-manager requests (answered once what
// brought them is committed, right after their packet), and at the end of
// each directory.
constexpr long long PACKET_GROUP_BYTES = 4 << 20;
constexpr std::size_t PACKET_GROUP_PACKETS = 1000;

class PacketGroup {
public:
    // Takes the packet at path into the group, which begins with it when
    // none runs; false (the run stopped) when a group could not begin.
    bool take(const std::string& path, std::int64_t size) {
        if (!running() && !begin()) return false;
        packets_.push_back(tossGroupEntry(path));
        bytes_ += size;
        return true;
    }

    bool full() const {
        return bytes_ >= platform::faults::packetGroupBytes(PACKET_GROUP_BYTES) ||
               packets_.size() >= PACKET_GROUP_PACKETS;
    }

    // Ends the group: unless the run stopped, every store commits under its
    // tag and its packets go after the commit point; else what it wrote is
    // taken back.
    void end() {
        if (!running()) return;
        const std::string tag = std::exchange(tag_, {});
        const std::vector<std::string> packets = std::exchange(packets_, {});
        bytes_ = 0;
        if (!stopped()) commit(tag, packets);
        if (stopped()) takeBackUncommitted();
    }

private:
    bool running() const { return !tag_.empty(); }

    static void commit(const std::string& tag, const std::vector<std::string>& packets) {
        if (!writeTossGroupList(tag, packets)) return setStopCode(2);
        // A commit point that could not be put on disk stops the run: the
        // packets then wait with their list for the next start to judge it.
        if (commitTossUnit(tag, [] { return deleteIfThere(tossGroupPath()); }) && !stopped() &&
            !deleteTossGroupPackets(packets))
            setStopCode(2);
    }

    bool begin() {
        for (const std::string& left : {tossGroupPath(), tossGroupListPath()}) {
            if (!platform::fileExists(left)) continue;
            logEntry("Can't toss while " + left + " of a stopped run is left", LOG_ALWAYS, 0);
            setStopCode(2);
            return false;
        }
        tag_ = makeUnitFile(tossGroupPath());
        if (tag_.empty()) {
            setStopCode(2);
            return false;
        }
        beginTossUnit(tag_);
        if (stopped()) {
            // Left, the file could stand for the group committed before it.
            deleteFile(tossGroupPath());
            tag_.clear();
            return false;
        }
        startMsgFileJournal(tag_);
        return true;
    }

    std::string tag_;
    std::vector<std::string> packets_;
    long long bytes_ = 0;
};

// A packet left as *.PKT would stop every later toss before the packets
// behind it: when its .MLB name is taken, it gets the next free one.
void renameToMailBomb(const std::string& path) {
    const std::string extension = quarantinePacket(path, "MLB");
    screenNewLine();
    logEntry("Max # net msgs per packet exceeded in packet from " + formatNodeAddress(inboundPacketInfo.origin),
             LOG_ALWAYS, 0);
    if (!extension.empty()) logEntry("Packet " + path + " has been renamed to ." + extension, LOG_ALWAYS, 0);
}

// Why the reader refused the packet, and the name it was set aside under.
void logRefusedPacket(const std::string& reason) {
    const std::string& extension = inboundPacketInfo.setAsideAs;
    const std::string outcome = extension.empty() ? "packet could not be renamed" : "packet is renamed to ." + extension;
    logEntry(reason + " " + ARROW + " " + outcome, LOG_ALWAYS, 0);
}

void tossPacket(const std::string& directory, const platform::DirEntry& file, bool localPass, PacketGroup& group) {
    const std::string& name = file.name;
    const std::string path = directory + name;
    screenNewLine();
    const int result = openInboundPacket(path, localPass ? 1 : 0);
    logEntry("Processing " + name + " from " + formatNodeAddress(inboundPacketInfo.origin) + " to " +
                 formatNodeAddress(inboundPacketInfo.destination),
             LOG_PKT_INFO, 0);
    switch (result) {
        case PACKET_OK: break;
        case PACKET_NOT_FOR_US: return logRefusedPacket("Packet is addressed to another node");
        case PACKET_PASSWORD: return logRefusedPacket("Packet password security violation");
        default:
            screenPrint("Error opening packet\n");
            // One too short for its header is set aside; one that could not
            // be opened stays as it is.
            if (!inboundPacketInfo.setAsideAs.empty()) logRefusedPacket("Packet has a damaged header");
            return;
    }
    logPacketDetails();
    if (!group.take(path, file.size)) {
        closeInboundPacket();
        screenNewLine();
        return;
    }
    MessageBuffer& message = *currentMessage;
    unsigned number = 0;
    const unsigned netmailBefore = runStatistics.pendingNetmail;  // notices written before the packet
    while (!stopped() && readPackedMessage(message) == 0) {
        screenSetColumn(0);
        screenPrint("Pkt message " + std::to_string(++number) + " " + ARROW + " ");
        routeMessage(message, localPass);
        if (config.maxNetMsgs != 0 && runStatistics.pendingNetmail - netmailBefore >= config.maxNetMsgs)
            mailBombStop = 1;
    }
    closeInboundPacket();
    if (!closeOutboundHandles()) setStopCode(3);
    if (stopped() || packetHasAreaMgrRequests || group.full()) group.end();
    if (!stopped() && packetHasAreaMgrRequests) {
        // The requests' lines start below the packet's progress line.
        screenNewLine();
        answerAreaMgrRequests();
    }
    packetHasAreaMgrRequests = false;
    if (mailBombStop) renameToMailBomb(path);
    screenNewLine();
}

std::string movedText(const RetossedMessage& copy, const AreaInfo& area) {
    const char* to = !area.jamPath.empty() ? "Moving message #%u to JAM area "
                     : area.board != 0   ? "Moving message #%u to Hudson area "
                                         : "Deleting message #%u for pass through area ";
    char line[64];
    std::snprintf(line, sizeof line, to, static_cast<unsigned>(static_cast<std::uint16_t>(copy.number)));
    return line + area.tag;
}

// A message of the bad board comes from the packet that its toss noted in it.
void takePacketFromBadMessage(const MessageBuffer& message) {
    InboundPacketInfo& packet = inboundPacketInfo;
    packet.origin = parseKludgeAddress(message.text.c_str(), "\x01ZARVO SRC: ");
    packet.destination = parseKludgeAddress(message.text.c_str(), "\x01ZARVO DEST: ");
    const int aka = findAka(packet.destination);
    packet.destinationAka = static_cast<std::uint16_t>(aka < 0 ? 0 : aka);
}

class BadBoardRouting : public RetossRouting {
public:
    RetossOutcome route(MessageBuffer& message, const RetossedMessage& copy) override {
        beginTossUnit(copy.unitTag);
        if (stopped()) return RETOSS_STOP;
        takePacketFromBadMessage(message);
        const int area = findAreaByTag(message);
        if (area < 0) {
            if (area == AREA_BAD)
                screenNewLine();
            else
                screenSetColumn(0);
            return RETOSS_NO_AREA;
        }
        const int result = tossEchoMessage(message, static_cast<std::size_t>(area), EchoSource::BadBoard);
        if (result == ECHO_REFUSED || result == ECHO_DUPLICATE_KEPT) return RETOSS_KEPT;
        if (result == ECHO_FAILED) return RETOSS_STOP;
        if (result == ECHO_TOSSED) {
            screenPrint(movedText(copy, areaTable[static_cast<std::size_t>(area)]));
            screenNewLine();
        }
        countRetossedMessageGone(hudsonWriter, copy);
        const auto deleteFromBadBoard = [&copy] { return deleteRetossedMessage(hudsonWriter, copy); };
        return commitTossUnit(copy.unitTag, deleteFromBadBoard) ? RETOSS_MOVED : RETOSS_STOP;
    }
};

}  // namespace

void tossBadBoard() {
    indexAreasByTag();
    BadBoardRouting routing;
    retossBadBoard(hudsonWriter, *currentMessage, routing);
    if (stopped()) takeBackUncommitted();
    closeJamStores();
}

int tossEchoMessage(MessageBuffer& message, std::size_t areaIndex, EchoSource source) {
    AreaInfo& area = areaTable[areaIndex];
    if (source != EchoSource::BadBoard) screenPrint(area.tag);
    PacketTarget* sender = senderTarget();
    if (source != EchoSource::LocalPacket && !passesSecurity(message, area, sender, source)) return ECHO_REFUSED;
    if (!jamBaseTakesMail(message, area, source)) return ECHO_REFUSED;
    if (isDuplicate(message, area.tagCrc)) return tossDuplicate(message, area, sender, source);

    screenClearToEol();
    ++area.pendingMessages;
    ++runStatistics.pendingEcho;
    message.attribute = (area.options & AREA_PRIVATE) ? (message.attribute & MSG_PRIVATE) : 0;
    ExportMask mask = area.exportMask;
    unsigned linkCount = area.linkCount;
    for (std::size_t i = 0; i < packetTargets.size(); ++i) {
        if (mask.code(i) == EXPORT_CODE_NONE || !sameNetNodePoint(packetTargets[i]->destination, inboundPacketInfo.origin))
            continue;
        mask.setCode(i, EXPORT_CODE_NONE);
        --linkCount;
    }
    if (sender)
        ++sender->messagesReceived;
    else
        ++runStatistics.notInExportMessages;
    if (source == EchoSource::BadBoard) removeBadBoardLines(message);

    if (linkCount > 0) {
        buildSeenByAndPath(message, mask, areaIndex);
        if (writeEchoToLinks(message, area.options & AREA_TINY_SEENBY, mask) != 0) return failed(3);
    } else {
        keepOrDropSeenByLines(message, area);
    }
    if (!area.jamPath.empty()) {
        writeJamMessage(message, area);
        return ECHO_TOSSED;
    }
    const int keepSeenBys = (area.options & AREA_IMPORT_SEENBY) ? 1 : 0;
    return writeHudsonMessage(hudsonWriter, message, area.board, keepSeenBys) == 0 ? ECHO_TOSSED : failed(16);
}

// Every store commits what the unit brought, keeping until the unit is done
// what it needs to go back to its state before it. A store that failed stops
// the run with the unit not done, and every store goes back. What the unit
// wrote is on disk before a store notes it committed, what the commit wrote
// before the commit point, and the commit point before the stores forget
// the unit: after a power cut, the unit is either done or goes back whole.
bool commitTossUnit(const std::string& tag, const std::function<bool()>& commitPoint) {
    appendJamBatch();
    if (stopped()) return false;
    if (flushHudsonBuffers(hudsonWriter) != 0 || !makeWritesDurable() || checkpointOutboundPackets(tag) != 0 ||
        !commitJamJournal(tag) || commitMsgFiles(tag) != 0 || commitHudsonBase(hudsonWriter, tag) != 0) {
        setStopCode(2);
        return false;
    }
    commitDupes(tag);
    if (!makeWritesDurable() || !commitPoint()) {
        setStopCode(2);
        return false;
    }
    // The unit is done; one not yet on disk stops the run here, before
    // another unit's notes could take the place of this one's.
    const bool durable = makeWritesDurable();
    if (!endJamJournal() || !durable) setStopCode(2);
    endMsgFileJournal();
    countCommittedUnit();
    if (freeDiskSpaceIfLow() != 0) setStopCode(2);
    return true;
}

void indexAreasByTag() {
    areasByTag.clear();
    for (std::size_t i = 0; i < areaTable.size(); ++i) areasByTag.push_back({upperCase(areaTable[i].tag), i});
    std::stable_sort(areasByTag.begin(), areasByTag.end(),
                     [](const TagIndexEntry& a, const TagIndexEntry& b) { return a.upperTag < b.upperTag; });
}

int isPersonalUserName(std::string_view name) {
    if (name.empty()) return 0;
    for (const auto& user : config.personalUserNames)
        if (equalsNoCase(fieldText(user), name)) return 1;
    return 0;
}

int findAreaByTag(MessageBuffer& message) {
    std::string_view text = message.text.view();
    if (text.substr(0, 6) == "\x01" "AREA:") {
        char* data = message.text.data();
        std::memmove(data, data + 1, text.size());  // the NUL comes along
        text = message.text.view();
    }
    if (text.substr(0, 5) != "AREA:") return AREA_NETMAIL;

    std::string_view tag = text.substr(5);
    tag.remove_prefix(std::min(tag.find_first_not_of(' '), tag.size()));
    tag = tag.substr(0, std::min<std::size_t>(tag.size(), MAX_AREA_TAG));
    tag = tag.substr(0, tag.find('\r'));
    tag = tag.substr(0, tag.find(' '));
    if (tag.empty()) {
        screenPrint("Message has no valid area tag ");
        return AREA_BAD;
    }
    const std::string tagText(tag);
    const std::string upperTag = upperCase(tag);

    if (areasByTag.size() != areaTable.size()) indexAreasByTag();
    auto byTag = std::lower_bound(areasByTag.begin(), areasByTag.end(), upperTag,
                                  [](const TagIndexEntry& entry, const std::string& t) { return entry.upperTag < t; });
    auto found = areaTable.end();
    if (byTag != areasByTag.end() && byTag->upperTag == upperTag) {
        found = areaTable.begin() + static_cast<std::ptrdiff_t>(byTag->area);
    } else {
        found = std::find_if(areaTable.begin(), areaTable.end(),
                             [&](const AreaInfo& area) { return !area.alias.empty() && equalsNoCase(area.alias, tagText); });
        if (found != areaTable.end()) {
            deleteFirstLine(message.text.data());
            insertText(message.text.area(), "AREA:" + found->tag + "\r");
        }
    }
    if (found == areaTable.end()) {
        screenPrint("Unknown area: " + tagText + " ");
        addNewArea(tagText, inboundPacketInfo.origin, inboundPacketInfo.destinationAka);
        return AREA_BAD;
    }
    if ((found->options & AREA_ACTIVE) && !(found->options & AREA_LOCAL))
        return static_cast<int>(found - areaTable.begin());
    screenPrint(((found->options & AREA_LOCAL) ? "Area is local: " : "Area is not active: ") + tagText + " ");
    return AREA_BAD;
}

int tossPacketDirectory(int firstPass, int noAreaMgr) {
    answerAreaMgr = noAreaMgr == 0;
    struct Pass {
        std::string directory;
        bool local;
    };
    std::vector<Pass> passes;
    if (firstPass && config.localPktPath[0] != '\0') passes.push_back({hostPath(fieldText(config.localPktPath)), true});
    passes.push_back({hostPath(fieldText(config.inboundPath)), false});
    passes.push_back({"./", false});
    indexAreasByTag();

    for (const Pass& pass : passes) {
        if (stopped()) break;
        const auto files = platform::findEntries(pass.directory, "*.PKT", platform::ATTR_SYSTEM);
        PacketGroup group;
        bool any = false;
        for (const platform::DirEntry& file : files) {
            if (stopped()) break;
            any = true;
            if (file.attributes & platform::ATTR_SYSTEM) {
                setAsideNotPlainFile(pass.directory + file.name);
                continue;
            }
            if (file.attributes & platform::ATTR_READONLY) continue;
            tossPacket(pass.directory, file, pass.local, group);
        }
        group.end();
        if (any && !mailBombStop) screenNewLine();
    }
    closeJamStores();
    return runErrorCode;
}
