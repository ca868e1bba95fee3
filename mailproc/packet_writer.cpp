#include "mailproc/packet_writer.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "mailproc/packet_format.h"
#include "mailproc/packet_reader.h"
#include "msgbase/outbound_journal.h"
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

constexpr const char* MONTH_NAMES = "JanFebMarAprMayJunJulAugSepOctNovDec";
// The u16 0 after the last packed message.
constexpr char TERMINATOR[2] = {0, 0};
// Version 1.60 in the revision bytes of our headers.
constexpr std::uint8_t OWN_REVISION_MAJOR = 1;
constexpr std::uint8_t OWN_REVISION_MINOR = 60;
constexpr std::size_t FTS_DATE_LENGTH = 19;
// A target that has written this many messages keeps its handle.
constexpr std::uint16_t RELEASE_LIMIT = 32767;
constexpr int NAME_ATTEMPTS = 100;
// Echomail for one target is held back up to this size and written at once.
constexpr std::size_t HOLD_BACK_BYTES = 16 * 1024;

struct WriterState {
    PacketHandOn handOn = nullptr;
    OutboundJournal journal;                     // as of the last commit point
    std::int64_t checkpointBytes = 0;            // the packets' lengths at the last commit point
    std::string recoveredNote;                   // the note a stopped run left
};

WriterState writer;
platform::JournalFile journalFile;

std::string outboundDirectory() { return makePath("", fieldText(config.outboundPath), ""); }

std::string withExtension(std::string_view path, std::string_view extension) {
    return std::string(path.substr(0, path.size() >= 3 ? path.size() - 3 : 0)) + std::string(extension);
}

std::string serialName(std::string_view extension) { return outboundDirectory() + serialFileName(extension); }

// A serial under which a packet of an earlier run still waits, committed or
// being compressed, is not taken again: the names of the two would meet.
bool serialTaken(const std::string& packetPath) {
    for (std::string_view extension : {"QQQ", "PKT"})
        if (platform::fileExists(withExtension(packetPath, extension))) return true;
    return false;
}

std::int64_t lengthOnDisk(const std::string& path) {
    platform::DirEntry entry;
    return platform::statEntry(path, entry) ? static_cast<std::int64_t>(entry.size) : -1;
}

// Renames a packet whose content is committed to "QQQ" in place of its last
// three characters, or to a fresh name when that one is taken. The path
// follows the file; false when it could not be renamed.
bool renameToCommittedName(std::string& path) {
    return path.ends_with("QQQ") || moveToFreeName(path, withExtension(path, "QQQ")) == 0;
}

// Cuts the packet to length and puts the terminator after it.
bool cutAndTerminate(const std::string& path, std::uint32_t length) {
    int handle = openFile(path, platform::OPEN_WRITE | platform::DENY_ALL, platform::MODE_SHARED);
    if (handle < 0) return false;
    bool ok = platform::setFileLength(handle, length) &&
              platform::writeAt(handle, length, TERMINATOR, sizeof TERMINATOR);
    return closeFile(handle) == 0 && ok;
}

// Writes the journal, or removes it when it has nothing to tell; false
// (logged) when that failed.
bool saveJournal() {
    if (!writer.journal.empty()) return writeOutboundJournal(journalFile, writer.journal);
    if (journalFile.remove(outboundJournalPath()) || platform::lastError() == platform::ErrorKind::NotFound) return true;
    logEntry("ERROR: Cannot delete " + outboundJournalPath() + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
    return false;
}

// A file of the journal under the name it had or the one it was to get.
std::string existingPacket(const std::string& path) {
    for (const std::string& candidate : {path, withExtension(path, "TMP"), withExtension(path, "QQQ")})
        if (platform::fileExists(candidate)) return candidate;
    return {};
}

// "%08X.TMP": the name of a packet this writer started.
bool isOwnPacketName(std::string_view name) {
    if (name.size() != 12 || !equalsNoCase(name.substr(8), ".TMP")) return false;
    for (char c : name.substr(0, 8))
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string monthName(int month) {
    return std::string(MONTH_NAMES + 3 * (month >= 1 && month <= 12 ? month - 1 : 0), 3);
}

// The message's date in the FTS-0001 form, made once per message.
std::string_view formattedDate(MessageBuffer& message) {
    if (message.formattedDate[0] == '\0') {
        char date[64];
        std::snprintf(date, sizeof date, "%02d %.3s %02d  %02d:%02d:%02d", message.day % 100,
                      monthName(message.month).c_str(), message.year % 100, message.hour % 100, message.minute % 100,
                      message.second % 100);
        setFieldText(message.formattedDate, date);
    }
    return fieldText(message.formattedDate);
}

// The date text a node gets: the message's own unless the node asks for
// reformatted dates, the text is empty, or it is longer than FTS-0001 allows.
std::string_view dateFor(MessageBuffer& message, const NodeRecord& node) {
    const std::string_view own = fieldText(message.dateText);
    if ((node.flags & NODE_REFORMAT_DATE) || own.empty() || own.size() > FTS_DATE_LENGTH) return formattedDate(message);
    return own;
}

void appendHead(std::string& packed, const NodeAddress& origin, const NodeAddress& destination,
                const MessageBuffer& message) {
    const PackedMessageHeader head{PACKED_MESSAGE_TYPE, origin.node,       destination.node, origin.net,
                                   destination.net,     message.attribute, message.cost};
    packed.append(reinterpret_cast<const char*>(&head), sizeof head);
}

void appendText(std::string& packed, std::string_view text) {
    packed += text;
    packed += '\0';
}

void appendNames(std::string& packed, const MessageBuffer& message) {
    appendText(packed, fieldText(message.to));
    appendText(packed, fieldText(message.from));
    appendText(packed, fieldText(message.subject));
}

// One echomail as the target gets it, added to packed: its addresses, its
// date, its choice of SEEN-BYs and, when it uses another AKA than the area,
// that AKA in the PATH.
void appendPackedEcho(std::string& packed, MessageBuffer& message, const PacketTarget& target, bool areaTiny) {
    const NodeRecord& node = *target.node;
    appendHead(packed, target.origin, target.addressed, message);
    appendText(packed, dateFor(message, node));
    appendNames(packed, message);
    const std::string_view text = message.text.view();
    packed += text;
    if (!text.ends_with('\r')) packed += '\r';
    packed += ((node.flags & NODE_TINY_SEENBY) || areaTiny ? message.tinySeenBy : message.seenBy).view();
    packed += message.path.view();
    if (isAkaDefined(target.akaIndex) && target.akaIndex != target.requestedAka) {
        const NodeAddress aka = akaEntry(target.akaIndex).address;
        packed += "\x01PATH: " + std::to_string(aka.net) + '/' + std::to_string(aka.node) + '\r';
    }
    packed += '\0';
}

std::string packedNetmail(MessageBuffer& message, const NodeRecord& node) {
    std::string packed;
    appendHead(packed, message.origin, message.destination, message);
    appendText(packed, dateFor(message, node));
    appendNames(packed, message);
    appendText(packed, message.text.view());
    return packed;
}

PacketHeader outboundHeader(const PacketTarget& target) {
    const platform::BrokenTime now = platform::breakDown(platform::wallNow());
    const bool type2Plus = (target.node->capability & CAPABILITY_TYPE_2PLUS) != 0;
    PacketHeader header{};
    header.originNode = target.origin.node;
    header.destinationNode = target.addressed.node;
    header.head.date.year = static_cast<std::uint16_t>(now.year);
    header.head.date.month = static_cast<std::uint16_t>(now.month);
    header.head.date.day = static_cast<std::uint16_t>(now.day);
    header.head.date.hour = static_cast<std::uint16_t>(now.hour);
    header.head.date.minute = static_cast<std::uint16_t>(now.minute);
    header.head.date.second = static_cast<std::uint16_t>(now.second);
    header.version = PACKET_VERSION;
    header.originNet = target.origin.net;
    header.destinationNet = target.addressed.net;
    header.productCode = twistFlag() ? TWIST_PRODUCT_CODE : OWN_PRODUCT_CODE;
    header.revision = OWN_REVISION_MAJOR;
    const std::string_view password = fieldText(target.node->packetPassword);
    std::memcpy(header.password, password.data(), std::min(password.size(), sizeof header.password));
    header.originZone = header.tail.type2plus.originZone = target.origin.zone;
    header.destinationZone = header.tail.type2plus.destinationZone = target.addressed.zone;
    header.tail.type2plus.capabilitySwapped = type2Plus ? 0x0100 : 0;
    header.tail.type2plus.revisionMinor = OWN_REVISION_MINOR;
    header.tail.type2plus.capability = type2Plus ? CAPABILITY_2PLUS : 0;
    header.tail.type2plus.originPoint = target.origin.point;
    header.tail.type2plus.destinationPoint = target.addressed.point;
    return header;
}

// Writes what the target held back to its packet. A failure is remembered
// until the next commit point, which it fails.
bool writeHeldBack(PacketTarget& target) {
    if (target.heldBack.empty()) return true;
    const bool written = platform::writeFile(target.handle, target.heldBack.data(), target.heldBack.size()) >= 0;
    if (written) target.lengthWritten += static_cast<std::int64_t>(target.heldBack.size());
    target.heldBack.clear();
    if (!written) {
        logWriteFailure();
        target.heldBackLost = true;
    }
    return written;
}

// The open packet's length with what is held back, without asking the file
// system for each message.
std::int64_t packetLength(const PacketTarget& target) {
    return target.lengthWritten + static_cast<std::int64_t>(target.heldBack.size());
}

// Closes the packet after writing what was held back; false when that
// write failed. The buffer keeps its room for the next packet: packets are
// closed at every commit point, and on a hub growing the buffers of every
// link again after each took more time than the rest of the toss.
bool closePacket(PacketTarget& target) {
    if (target.handle < 0) return true;
    const bool written = writeHeldBack(target);
    closeFile(target.handle);
    target.handle = -1;
    return written;
}

// Drops what was held back: it lies past the last commit point, where every
// packet is cut.
void dropHeldBack(PacketTarget& target) {
    target.heldBack.clear();
    target.heldBackLost = false;
}

// Opens the target's packet at its end, or starts one: false when it has no handle.
bool openForAppend(PacketTarget& target) {
    if (target.handle >= 0) return true;
    if (target.packetName.empty()) return createOutboundPacket(target) == 0;
    target.handle = openFile(target.packetName, platform::OPEN_WRITE | platform::DENY_ALL, platform::MODE_SHARED);
    if (target.handle < 0) return false;
    target.lengthWritten = platform::seekFile(target.handle, 0, platform::Whence::End);
    if (target.lengthWritten >= 0) return true;
    closePacket(target);
    return false;
}

bool reachedMaximum(std::int64_t length) {
    return config.maxPktSizeKb != 0 && length >= std::int64_t{config.maxPktSizeKb} * 1000;
}

// Ends a packet that reached the maximum size and moves it to the target's
// finished packets; the next message starts a new one.
bool finishFullPacket(PacketTarget& target, const FinishedPacket& finished) {
    target.heldBack.append(TERMINATOR, sizeof TERMINATOR);
    if (!closePacket(target)) {
        screenPrint("Cannot write to PKT file.\n");
        return false;
    }
    target.finished.push_back(finished);
    target.packetName.clear();
    target.safeLength = target.previousSafeLength = 0;
    return true;
}

bool receivesEcho(const PacketTarget& target, const MessageBuffer& message) {
    const NodeRecord& node = *target.node;
    if (node.flags & NODE_ACTIVE) return true;
    // A passive node still gets what is addressed to its SysOp.
    const std::string_view sysop = fieldText(node.sysopName);
    return !sysop.empty() && equalsNoCase(sysop, fieldText(message.to));
}

// The text ends with exactly one CR.
void endWithOneCr(TextArea& text) {
    std::size_t length = text.length();
    while (length > 0 && (text.c_str()[length - 1] == '\r' || text.c_str()[length - 1] == '\n')) --length;
    if (length == text.length() && text.room() == 0) return;
    text.data()[length] = '\0';
    text.append("\r");
}

void removeNetmailKludges(char* text) {
    for (std::string_view kludge : {"\x01INTL", "\x01" "FMPT", "\x01TOPT"})
        if (char* line = findLine(text, kludge)) deleteFirstLine(line);
}

void handOnPacket(std::string path, PacketTarget& target) {
    writer.journal.packets.erase(path);
    if (writer.handOn)
        writer.handOn(path, target.origin, target.addressed, *target.node);
    else
        renameToCommittedName(path);
    screenNewLine();
}

void discardPacket(const std::string& path) {
    writer.journal.packets.erase(path);
    deleteFile(path);
}

bool adjustLength(const std::string& path, std::uint32_t length) {
    if (cutAndTerminate(path, length)) return true;
    logWriteFailure();
    logEntry("ERROR: Cannot adjust length of file", LOG_ALWAYS, 0);
    return false;
}

// The end of every packet of the run. When the inbound packet of the last
// commit point is still there, its commit did not complete, and what it
// added to the packets goes as well.
int finishPackets(bool mayRollBack) {
    const bool rollBack =
        mayRollBack && inboundPacketLeft(writer.journal.unit);
    for (auto& target : packetTargets) {
        dropHeldBack(*target);
        if (target->handle < 0) continue;
        const int result = closeFile(target->handle);
        target->handle = -1;
        if (result != 0) {
            logEntry("ERROR: Cannot close file", LOG_ALWAYS, 0);
            return 1;
        }
    }
    for (auto& target : packetTargets) {
        if (target->packetName.empty()) continue;
        const std::uint32_t length = rollBack ? target->previousSafeLength : target->safeLength;
        if (length == 0) {
            discardPacket(target->packetName);
            target->packetName.clear();
        } else if (!adjustLength(target->packetName, length)) {
            return 1;
        }
    }
    // Cut and terminated on disk before they are handed on.
    if (!makeWritesDurable()) return 1;
    for (auto& target : packetTargets) {
        for (const FinishedPacket& finished : target->finished) {
            // A packet that filled up after the last commit point still holds
            // what was committed before it.
            const std::uint32_t length = rollBack ? finished.previousSafeLength : finished.safeLength;
            if (length == 0) {
                discardPacket(finished.path);
                continue;
            }
            if (!adjustLength(finished.path, length)) return 1;
            handOnPacket(finished.path, *target);
        }
        target->finished.clear();
        if (!target->packetName.empty()) handOnPacket(target->packetName, *target);
        target->packetName.clear();
        target->safeLength = target->previousSafeLength = 0;
    }
    writer.journal.unit.clear();
    // The packets moved into packet directories and the ones that went.
    return saveJournal() && makeWritesDurable() ? 0 : 1;
}

}  // namespace

void setPacketHandOn(PacketHandOn handOn) { writer.handOn = handOn; }

int createOutboundPacket(PacketTarget& target) {
    setReleaseFileHandle(releaseFileHandle);
    target.safeLength = target.previousSafeLength = 0;
    target.handle = -1;
    for (int attempt = 0; attempt < NAME_ATTEMPTS && target.handle < 0; ++attempt) {
        target.packetName = serialName("TMP");
        if (serialTaken(target.packetName)) continue;
        target.handle = openFile(target.packetName,
                                 platform::OPEN_READWRITE | platform::OPEN_CREATE | platform::OPEN_EXCLUSIVE |
                                     platform::DENY_ALL,
                                 platform::MODE_SHARED);
        if (target.handle < 0 && platform::lastError() != platform::ErrorKind::Exists) break;
    }
    if (target.handle < 0) {
        target.packetName.clear();
        return 1;
    }
    const PacketHeader header = outboundHeader(target);
    target.lengthWritten = platform::writeFile(target.handle, &header, sizeof header);
    if (target.lengthWritten < 0) {
        logWriteFailure();
        closePacket(target);
        deleteFile(target.packetName);
        target.packetName.clear();
        return 1;
    }
    target.node->lastSent = runStartTime();
    return 0;
}

int writeEchoToLinks(MessageBuffer& message, bool areaTiny, const ExportMask& mask) {
    if (config.mailOptions & MAIL_REMOVE_NET_KLUDGES) removeNetmailKludges(message.text.data());
    endWithOneCr(message.text);
    for (std::size_t i = 0; i < packetTargets.size(); ++i) {
        PacketTarget& target = *packetTargets[i];
        if (!mask.receives(i) || !receivesEcho(target, message)) continue;
        if (!openForAppend(target)) return 1;
        appendPackedEcho(target.heldBack, message, target, areaTiny);
        if (target.heldBack.size() >= HOLD_BACK_BYTES && !writeHeldBack(target)) {
            screenPrint("Cannot write to PKT file.\n");
            return 1;
        }
        ++target.messagesWritten;
        if (config.maxPktSizeKb != 0 && reachedMaximum(packetLength(target)) &&
            !finishFullPacket(target, {target.packetName, false, target.safeLength, target.previousSafeLength}))
            return 1;
    }
    return 0;
}

int writeNetmailToPacket(MessageBuffer& message, PacketTarget& target) {
    if (target.handle < 0) {
        const bool named = !target.packetName.empty();
        if (!openForAppend(target)) {
            logEntry(named ? "Cannot open netmail PKT file" : "Cannot create new netmail PKT file", LOG_ALWAYS, 0);
            return 1;
        }
    }
    target.heldBack += packedNetmail(message, *target.node);
    if (!writeHeldBack(target)) {
        closePacket(target);
        logEntry("ERROR: Cannot write to PKT file", LOG_ALWAYS, 0);
        return 1;
    }
    const std::int64_t length = platform::fileLength(target.handle);
    if (length < 0) {
        closePacket(target);
        logEntry("ERROR: Cannot determine length of file", LOG_ALWAYS, 0);
        return 1;
    }
    // Netmail packets are committed message by message: the packet holds
    // the message on disk before its journal says so.
    const auto safe = static_cast<std::uint32_t>(length);
    const std::string packet = target.packetName;
    if (reachedMaximum(length)) {
        if (!finishFullPacket(target, {packet, true, safe, safe})) return 1;
    } else {
        closePacket(target);
        target.safeLength = target.previousSafeLength = safe;
    }
    if (!makeWritesDurable()) return 1;
    writer.journal.packets[packet] = {safe, safe};
    return saveJournal() ? 0 : 1;
}

void setNetmailCommitNote(std::string note) { writer.journal.note = std::move(note); }

const std::string& recoveredNetmailCommitNote() { return writer.recoveredNote; }

int checkpointOutboundPackets(std::string_view inboundPacket) {
    if (!closeOutboundHandles()) return 1;
    std::int64_t total = 0;
    for (auto& target : packetTargets) {
        if (!target->packetName.empty()) {
            const std::int64_t length = lengthOnDisk(target->packetName);
            if (length < 0) {
                logEntry("ERROR: Cannot determine length of file", LOG_ALWAYS, 0);
                return 1;
            }
            target->previousSafeLength = target->safeLength;
            target->safeLength = static_cast<std::uint32_t>(length);
            writer.journal.packets[target->packetName] = {target->safeLength, target->previousSafeLength};
            total += length;
        }
        for (FinishedPacket& finished : target->finished) {
            finished.previousSafeLength = finished.safeLength;
            if (!finished.ready) {
                // Everything in it is committed now, up to its terminator.
                const std::int64_t length = lengthOnDisk(finished.path);
                if (length < static_cast<std::int64_t>(sizeof TERMINATOR)) {
                    logEntry("ERROR: Cannot determine length of file", LOG_ALWAYS, 0);
                    return 1;
                }
                finished.safeLength = static_cast<std::uint32_t>(length - sizeof TERMINATOR);
                finished.ready = true;
                writer.journal.packets.erase(finished.path);
                renameToCommittedName(finished.path);
            }
            writer.journal.packets[finished.path] = {finished.safeLength, finished.previousSafeLength};
        }
    }
    writer.journal.unit = inboundPacket;
    if (!saveJournal()) return 1;
    for (auto& target : packetTargets) target->messagesSent = target->messagesWritten;
    writer.checkpointBytes = total;
    return inboundPacket.empty() ? freeDiskSpaceIfLow() : 0;
}

int beginOutboundUnit(std::string_view unit) {
    if (!repeatsCommittedTag(writer.journal.unit, unit)) return 0;
    writer.journal.unit.clear();
    return saveJournal() ? 0 : 1;
}

int freeDiskSpaceIfLow() {
    const std::string outbound = outboundDirectory();
    const std::string inbound = makePath("", fieldText(config.inboundPath), "");
    const std::int64_t free = diskFreeBytes(outbound);
    if (free >= 0 && free < writer.checkpointBytes && platform::sameFileSystem(outbound, inbound)) {
        screenPrint("\nFreeing up diskspace...\n");
        return finishPackets(false);
    }
    return 0;
}

bool closeOutboundHandles() {
    bool lost = false;
    for (auto& target : packetTargets) {
        closePacket(*target);
        lost = lost || target->heldBackLost;
    }
    if (!lost) return true;
    logEntry("ERROR: Cannot write to PKT file", LOG_ALWAYS, 0);
    return false;
}

int finishOutboundPackets() { return finishPackets(true); }

int finishNetmailPacket(PacketTarget& target) {
    closePacket(target);
    if (!target.packetName.empty()) {
        if (target.safeLength == 0) {
            discardPacket(target.packetName);
            target.packetName.clear();
        } else if (!adjustLength(target.packetName, target.safeLength)) {
            return 1;
        }
    }
    if (!makeWritesDurable()) return 1;
    for (const FinishedPacket& finished : target.finished) handOnPacket(finished.path, target);
    target.finished.clear();
    if (!target.packetName.empty()) handOnPacket(target.packetName, target);
    target.packetName.clear();
    target.safeLength = target.previousSafeLength = 0;
    return saveJournal() && makeWritesDurable() ? 0 : 1;
}

int releaseFileHandle() {
    PacketTarget* fewest = nullptr;
    for (auto& target : packetTargets)
        if (target->handle >= 0 && target->messagesWritten < RELEASE_LIMIT &&
            (!fewest || target->messagesWritten <= fewest->messagesWritten))
            fewest = target.get();
    if (!fewest) return 1;
    closePacket(*fewest);
    return 0;
}

// A damaged journal tells neither the packets' safe lengths nor which
// packets hold committed mail: every packet of ours being written is kept
// whole and finished, a possible double rather than a loss.
void keepPacketsOfDamagedJournal() {
    logDamagedJournal(outboundJournalPath());
    const std::string outbound = outboundDirectory();
    bool complete = true;
    for (const platform::DirEntry& file : findFiles(outbound, "*.TMP", 0)) {
        std::string packet = outbound + file.name;
        if (!isOwnPacketName(file.name)) continue;
        if (adjustLength(packet, static_cast<std::uint32_t>(file.size)))
            renameToCommittedName(packet);
        else
            complete = false;
    }
    if (complete) journalFile.remove(outboundJournalPath());
}

void recoverOutboundPackets() {
    writer.journal.packets.clear();
    writer.journal.unit.clear();
    const OutboundJournal journal = readOutboundJournal();
    if (journal.damaged) return keepPacketsOfDamagedJournal();
    if (journal.torn) logTornJournal(outboundJournalPath());
    writer.recoveredNote = journal.note;
    const bool rollBack = inboundPacketLeft(journal.unit);
    std::set<std::string> listed;
    bool complete = true;
    for (const auto& [path, lengths] : journal.packets) {
        std::string packet = existingPacket(path);
        if (packet.empty()) continue;
        listed.insert(packet);
        const std::uint32_t length = rollBack ? lengths.previousSafeLength : lengths.safeLength;
        if (length == 0) {
            deleteFile(packet);
        } else if (adjustLength(packet, length)) {
            renameToCommittedName(packet);
        } else {
            complete = false;  // the journal stays for the next start
        }
    }
    // A packet begun after the last commit point holds nothing committed.
    const std::string outbound = outboundDirectory();
    for (const platform::DirEntry& file : findFiles(outbound, "*.TMP", 0))
        if (isOwnPacketName(file.name) && !listed.contains(outbound + file.name)) deleteFile(outbound + file.name);
    if (complete) journalFile.remove(outboundJournalPath());
}
