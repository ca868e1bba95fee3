#include "msgbase/jam_scan.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "msgbase/jam_base.h"
#include "shared/config.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/screen.h"
#include "shared/services.h"

namespace {

// The arrow of the "Skipped" lines, in code page 437.
constexpr std::string_view ARROW = "\xCD\xCD\x10";

// Opens the base for one call and closes it whatever way the call ends.
class ScanBase {
public:
    // The base kept open by the JAM writer is closed first.
    explicit ScanBase(const std::string& basePath) : path_(basePath) {
        open_ = jamOpenBase(basePath, header_, false);
    }
    ~ScanBase() { jamCloseBase(); }
    ScanBase(const ScanBase&) = delete;
    ScanBase& operator=(const ScanBase&) = delete;

    bool open() const { return open_; }
    const std::string& path() const { return path_; }
    // BaseMsgNum as last read: at the open, and afresh when locked.
    std::uint32_t firstNumber() const { return header_->baseMsgNum; }
    // The index record of number; false past the end.
    bool readIndexOf(std::uint32_t number, JamIndexRecord& record) const {
        const std::uint64_t position = std::uint64_t{number} - firstNumber() + 1;
        return number >= firstNumber() && position <= UINT32_MAX &&
               jamReadIndex(record, static_cast<std::uint32_t>(position));
    }
    // The index record of a listed number. Writers list a local message
    // before they append it, under the base's lock: one past the end is
    // looked for again once the writer holding the lock has let go (the
    // lock goes when the base closes).
    bool readListedIndexOf(std::uint32_t number, JamIndexRecord& record) const {
        return readIndexOf(number, record) || (jamLockBase() && readIndexOf(number, record));
    }

private:
    std::string path_;
    const JamBaseHeader* header_ = nullptr;
    bool open_ = false;
};

bool skipLogged(std::string_view what, std::uint32_t number, const ScanBase& base) {
    screenSetColumn(0);
    logEntry(std::string(what) + ": message #" + std::to_string(number) + " in JAM base " + base.path() + " " +
                 std::string(ARROW) + " Skipped",
             LOG_ALWAYS, 0);
    return false;
}

// The message header the record points at; false when it points at none.
bool readMessageHeader(const JamIndexRecord& record, JamMessageHeader& header, std::vector<char>& subfields,
                       MessageBuffer* message) {
    return record.hdrOffset >= sizeof(JamBaseHeader) && record.hdrOffset != JAM_EMPTY &&
           jamReadMessageHeader(record.hdrOffset, header, subfields, message) &&
           std::memcmp(header.signature, JAM_SIGNATURE, sizeof JAM_SIGNATURE) == 0;
}

// The message's header into header and its date and private bit into
// message (cleared first); false when the record leads to no header.
bool readHeader(const JamIndexRecord& record, JamMessageHeader& header, std::vector<char>& subfields,
                MessageBuffer& message) {
    message.clear();
    return readMessageHeader(record, header, subfields, &message);
}

// The text and the lines of the subfields, whole and within the room a
// reader leaves for what the export adds; false, logged, otherwise.
bool readBody(const JamMessageHeader& header, const std::vector<char>& subfields, std::uint32_t number,
              const ScanBase& base, MessageBuffer& message) {
    if (header.txtLen > message.readerTextLimit()) return skipLogged("Message too big", number, base);
    if (!jamReadText(header.txtOffset, header.txtLen, message))
        return skipLogged("Can't read the message text", number, base);
    if (!jamSubfieldsToMessage(subfields, message) || message.text.length() > message.readerTextLimit())
        return skipLogged("Message too big", number, base);
    return true;
}

bool isUnsentLocalEcho(const JamMessageHeader& header) {
    const std::uint32_t attribute = header.attribute;
    return (attribute & JAM_MSG_TYPEECHO) && (attribute & JAM_MSG_LOCAL) &&
           !(attribute & (JAM_MSG_DELETED | JAM_MSG_SENT));
}

bool loadUnsentLocal(const JamIndexRecord& record, std::uint32_t number, const ScanBase& base,
                     MessageBuffer& message) {
    screenSetColumn(0);
    screenPrint("(" + std::to_string(number) + ") ");
    JamMessageHeader header{};
    std::vector<char> subfields;
    return readHeader(record, header, subfields, message) && isUnsentLocalEcho(header) &&
           readBody(header, subfields, number, base, message) &&
           !(getFlagsKludge(message.text.c_str()) & FLAGS_LOK);
}

// --- Marking. ---

// The message as exported: its text with the SEEN-BY and PATH lines built
// for the export, converted back into subfields and text, as a new copy
// with the old header's dates, number and links, marked sent. The old copy
// is deleted once the index points at the new one.
bool storeExportedCopy(JamIndexRecord& record, JamMessageHeader& header, std::uint32_t number,
                       const ScanBase& base, MessageBuffer& message) {
    std::string_view text = message.text.view();
    bool lineEnded = text.empty() || text.back() == '\r' || text.back() == '\n';
    if (!(lineEnded || message.text.append("\r")) || !message.text.append(message.seenBy.view()) ||
        !message.text.append(message.path.view())) {
        logEntry("No room to store message #" + std::to_string(number) + " of JAM base " + base.path() +
                     " as exported; marked as sent",
                 LOG_ALWAYS, 0);
        return false;
    }
    JamMessageHeader copy = header;
    std::vector<char> subfields;
    jamMessageToSubfields(subfields, copy, message);
    copy.attribute = (header.attribute & ~JAM_MSG_DELETED) | JAM_MSG_SENT;
    const std::uint32_t oldOffset = record.hdrOffset;
    if (!jamStoreNewCopy(record, copy, subfields, message.text.view())) {
        logEntry("Can't store message #" + std::to_string(number) + " of JAM base " + base.path() +
                     " as exported; marked as sent",
                 LOG_ALWAYS, 0);
        return false;
    }
    header.attribute |= JAM_MSG_DELETED;
    header.txtLen = 0;
    if (!jamRewriteMessageHeader(oldOffset, header))
        logEntry("Can't delete the old copy of message #" + std::to_string(number) + " in JAM base " + base.path(),
                 LOG_ALWAYS, 0);
    return true;
}

// true when marked or when there was nothing to mark.
bool markUnderLock(std::uint32_t number, const ScanBase& base, MessageBuffer& message) {
    JamIndexRecord record{};
    if (!base.readIndexOf(number, record)) return false;
    if (record.hdrOffset == JAM_EMPTY) return true;
    JamMessageHeader header{};
    std::vector<char> subfields;
    if (!readMessageHeader(record, header, subfields, nullptr)) return false;
    if (header.attribute & (JAM_MSG_SENT | JAM_MSG_DELETED)) return true;
    if ((config.msgBaseOptions & MB_UPDATE_TEXT_AFTER_SCAN) && storeExportedCopy(record, header, number, base, message))
        return true;
    header.attribute |= JAM_MSG_SENT;
    return jamRewriteMessageHeader(record.hdrOffset, header);
}

// --- Rescan. ---

std::uint32_t countMessages(const ScanBase& base) {
    std::uint32_t count = 0;
    JamIndexRecord record{};
    for (std::uint32_t number = base.firstNumber(); base.readIndexOf(number, record); ++number)
        if (record.hdrOffset != JAM_EMPTY) ++count;
    return count;
}

}  // namespace

std::uint32_t jamFindUnsentLocal(const std::string& basePath, std::uint32_t fromNumber, bool firstOnly,
                                 MessageBuffer& message) {
    ScanBase base(basePath);
    if (!base.open()) return 0;
    if (fromNumber == 0) fromNumber = base.firstNumber();
    if (fromNumber < base.firstNumber()) {
        if (firstOnly) return 0;
        fromNumber = base.firstNumber();
    }
    JamIndexRecord record{};
    for (std::uint32_t number = fromNumber;
         firstOnly ? base.readListedIndexOf(number, record) : base.readIndexOf(number, record); ++number) {
        if (record.hdrOffset != JAM_EMPTY && loadUnsentLocal(record, number, base, message)) return number;
        if (firstOnly) break;
    }
    screenSetColumn(0);
    return 0;
}

bool jamMarkScanned(const std::string& basePath, std::uint32_t number, MessageBuffer& message) {
    ScanBase base(basePath);
    if (!base.open() || number < base.firstNumber() || !jamLockBase()) return false;
    // Closing the base lets go of the lock without a new ModCounter.
    return markUnderLock(number, base, message) && jamUnlockBase();
}

std::uint32_t rescanJamArea(const RescanArea& area, std::uint32_t count, const NodeAddress& destination,
                            MessageBuffer& message, RescanOutput& output) {
    ScanBase base(area.jamPath);
    if (!base.open()) return 0;
    screenPrint("Scanning for messages in area " + area.tag + "...\n");
    output.preparePacket(area);
    const std::uint32_t messages = countMessages(base);
    std::uint32_t toPass = messages > count ? messages - count : 0;
    std::uint32_t sent = 0;
    JamIndexRecord record{};
    JamMessageHeader header{};
    std::vector<char> subfields;
    for (std::uint32_t number = base.firstNumber(); base.readIndexOf(number, record); ++number) {
        if (record.hdrOffset == JAM_EMPTY) continue;
        yieldTimeSlice(0);
        if (toPass > 0) {
            --toPass;
            continue;
        }
        if (!readHeader(record, header, subfields, message) || !(header.attribute & JAM_MSG_TYPEECHO) ||
            (header.attribute & JAM_MSG_DELETED) || !readBody(header, subfields, number, base, message))
            continue;
        if (!makeRescannedCopy(message, area, destination)) {
            skipLogged("Message too big", number, base);
            continue;
        }
        if (output.writeMessage(message) != 0) break;
        ++sent;
    }
    output.finishPacket();
    return sent;
}
