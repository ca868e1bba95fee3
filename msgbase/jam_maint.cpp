/*
 * Packs one JAM base by writing a second set of its four files and swapping that set in. jamMaint
 * builds a BaseRebuild, whose run opens and locks the old files, lets rebuild fill the copy and
 * swaps the names while the locks are still held. The order inside rebuild matters: copyMessages
 * fills kept_ and keptUpTo_, from which linkReplies derives the reply links and moveLastRead the
 * new last-read numbers. rebuild only reads the old files, so a failure before the swap is met by
 * deleting the copy. A damaged old header takes the same path, with a header made from the
 * messages.
 */
#include "msgbase/jam_maint.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <unordered_map>

#include "msgbase/jam_files.h"
#include "msgbase/jam_lock.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/crc32.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

// The size of piece_, and so the most that one step of copyBytes moves. moveLastRead also needs it
// to be a multiple of the last-read record, or a record cut by a piece's end would keep its old
// numbers: 0x7000 is 28672 bytes, or 1792 records of 16.
constexpr std::size_t COPY_PIECE = 0x7000;
constexpr std::int64_t BASE_HEADER_SIZE = sizeof(JamBaseHeader);
constexpr std::int64_t MESSAGE_HEADER_SIZE = sizeof(JamMessageHeader);
constexpr std::int64_t SECONDS_PER_DAY = 86400;
constexpr int OPEN_TRIES = 3;

JamLocking jamMaintLocking = JamLocking::Untried;

// Names the step that ended a rebuild, for the log. None doubles as the sign to go on, which is
// why unreadable can return it for a message that is left out.
enum class Failure {
    None,
    ReadOldIndex,
    ReadOldHeader,
    ReadOldText,
    WriteNewText,
    WriteNewIndex,
    WriteNewHeader,
    WriteNewLastRead,
};

std::string failureText(Failure failure) {
    switch (failure) {
        case Failure::ReadOldIndex: return "JAMmaint: Can't read old index";
        case Failure::ReadOldHeader: return "JAMmaint: Can't read old header";
        case Failure::ReadOldText: return "JAMmaint: Can't read old message text";
        case Failure::WriteNewText: return "JAMmaint: Can't write new message text";
        case Failure::WriteNewIndex: return "JAMmaint: Can't write new index";
        case Failure::WriteNewHeader: return "JAMmaint: Can't write new header";
        case Failure::WriteNewLastRead: return "JAMmaint: Can't write new last read file";
        case Failure::None: break;
    }
    return {};
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(),
                                                      [](char a, char b) { return asciiUpper(a) == asciiUpper(b); });
}

// How many leading bytes of a subject are reply prefixes and their blanks.
std::size_t replyPrefixLength(std::string_view subject) {
    // Takes prefixes off until none matches. For "RE: Re^2: Hello" at becomes 3, then 4 past the
    // blank, 7 past "Re^", 8 past the digit, 9 past the colon and 10 past the blank, so 10 bytes
    // go and "Hello" is left.
    std::size_t at = 0;
    for (;;) {
        std::string_view rest = subject.substr(at);
        if (startsWithNoCase(rest, "RE:") || startsWithNoCase(rest, "(R)")) {
            at += 3;
        } else if (startsWithNoCase(rest, "RE^")) {
            at += 3;
            while (at < subject.size() && subject[at] >= '0' && subject[at] <= '9') ++at;
            if (at < subject.size() && subject[at] == ':') ++at;
        } else {
            return at;
        }
        while (at < subject.size() && subject[at] == ' ') ++at;
    }
}

// One file of the base or of its copy, closed when done with.
struct File {
    // Set by open even when opening fails, and kept after close, since removeCopy deletes by this
    // name. Empty means that open was not called.
    std::string path;
    int handle = -1;

    ~File() { close(); }
    void close() {
        if (handle >= 0) platform::closeFile(handle);
        handle = -1;
    }
    bool open(std::string name, unsigned flags) {
        path = std::move(name);
        handle = openFile(path, flags, platform::MODE_SHARED);
        return handle >= 0;
    }
    std::int64_t length() const { return platform::fileLength(handle); }
};

// A message kept in the copy: its header as written, where, and the user
// CRC of its index record.
struct KeptMessage {
    JamMessageHeader header;
    std::uint32_t offset;
    std::uint32_t userCrc;
};

// Packs one base, once: kept_, the end offsets and the counters are not reset, so another run
// needs a new object. sysopName_ is a view, so the caller's string must outlive the object.
class BaseRebuild {
public:
    BaseRebuild(const AreaRecord& area, std::uint32_t switches, std::string_view sysopName)
        : tag_(fieldText(area.tag)),
          basePath_(hostPath(fieldText(area.jamBase))),
          arrivalDate_((area.options & AREA_ARRIVAL_DATE) != 0),
          keepSysop_((area.options & AREA_KEEP_SYSOP) != 0),
          maxMessages_(area.maxMessages),
          daysOld_(area.daysOld),
          daysReceived_(area.daysReceived),
          switches_(switches),
          sysopName_(sysopName) {}

    int run(std::uint32_t& bytesSaved);

private:
    // Missing stands for not found, busy and failed alike, and run logs it. Refused was logged
    // when the lock was asked for, so run adds nothing.
    enum class Opening { Opened, Missing, Refused };

    Opening openBase();
    Opening openLockedHeaderFile();
    bool createCopy();
    void removeCopy();
    void closeAll();

    Failure rebuild();
    bool readOldIndex();
    bool readOldHeader();
    JamBaseHeader rebuiltHeader();
    bool readOldMessageHeader(const JamIndexRecord& record, JamMessageHeader& header) const;
    Failure unreadable(Failure failure);
    void logRepair() const;
    Failure copyMessages(std::uint32_t sysopMark);
    Failure copyMessage(std::uint32_t position, const JamIndexRecord& record, std::uint32_t sysopMark);
    bool purgeCandidate(const JamMessageHeader& header) const;
    Failure copySubfields(std::uint32_t oldOffset, JamMessageHeader& header);
    Failure linkReplies();
    Failure moveLastRead();
    Failure syncCopy();
    std::uint32_t sysopMark();
    std::uint32_t newLastRead(std::uint32_t oldNumber) const;
    bool copyBytes(const File& from, std::int64_t offset, std::int64_t length, const File& to, std::int64_t at);
    void showStage(std::string_view stage);

    std::string tag_;
    std::string basePath_;
    bool arrivalDate_;
    bool keepSysop_;
    std::uint16_t maxMessages_;
    std::uint16_t daysOld_;
    std::uint16_t daysReceived_;
    std::uint32_t switches_;
    std::string_view sysopName_;
    // Both arrays and oldLength_ are indexed by JHR, JDT, JDX and JLR, in the order of
    // JAM_EXTENSIONS.
    std::array<File, 4> old_;
    std::array<File, 4> new_;
    std::array<std::int64_t, 4> oldLength_{};
    bool locked_ = false;
    int column_ = 0;
    // The old base header is damaged: it is made afresh, and the messages
    // that cannot be read are left out (counted) rather than failing.
    bool repairing_ = false;
    std::uint32_t dropped_ = 0;

    JamBaseHeader header_{};
    // The number that belongs to index position 1 of the old base, so position p stands for
    // message oldBase_ + p - 1.
    std::uint32_t oldBase_ = 1;
    // By how many the old active count exceeds maxMessages_. While it is not 0 and purging is on,
    // purgeCandidate says yes whatever the message's age, so the excess is taken from the front of
    // the index, where the lowest numbers are.
    std::uint32_t toDelete_ = 0;
    std::vector<JamIndexRecord> oldIndex_;
    // In the order of the new index: kept_[k] is message k + 1 of the copy.
    std::vector<KeptMessage> kept_;
    // keptUpTo_[p]: the messages kept among the first p index records, that
    // is the new number of the last kept one at or before old position p.
    std::vector<std::uint32_t> keptUpTo_;
    std::vector<char> piece_;
    // Headers begin behind the base header, which rebuild writes at offset 0.
    std::int64_t newHeaderEnd_ = BASE_HEADER_SIZE;
    std::int64_t newTextEnd_ = 0;
};

// Locks the header file and checks that it is still the one under its name. A program that packed
// the base during the wait has put a new file there, and the lock just gained would be on the
// replaced one, so the file is closed and opened again by name, up to OPEN_TRIES times.
BaseRebuild::Opening BaseRebuild::openLockedHeaderFile() {
    for (int attempt = 0; attempt < OPEN_TRIES; ++attempt) {
        if (!old_[JHR].open(jamFileName(basePath_, "jhr"), platform::OPEN_READWRITE | platform::DENY_ALL))
            return Opening::Missing;
        switch (jamAcquireLock(old_[JHR].handle, jamMaintLocking)) {
            case JamLockResult::Held: locked_ = true; break;
            case JamLockResult::Unlocked: locked_ = false; break;
            case JamLockResult::Refused: return Opening::Refused;
            case JamLockResult::Busy:
            case JamLockResult::Error: return Opening::Missing;
        }
        if (platform::sameFile(old_[JHR].handle, old_[JHR].path)) return Opening::Opened;
        old_[JHR].close();  // rebuilt by another program while we waited
    }
    return Opening::Missing;
}

// An interrupted swap, and a creation stopped before the header was
// written, are finished first.
BaseRebuild::Opening BaseRebuild::openBase() {
    if (!jamFinishInterruptedSwap(basePath_, jamMaintLocking) || !jamFinishStoppedCreation(basePath_))
        return Opening::Missing;
    Opening opening = openLockedHeaderFile();
    if (opening != Opening::Opened) return opening;
    // These are opened under the header file's lock. A missing .jlr is no error: its handle stays
    // -1, which sysopMark and moveLastRead check, and the copy gets an empty one.
    for (std::size_t file : {JDT, JDX, JLR}) {
        std::string path = jamFileName(basePath_, JAM_EXTENSIONS[file]);
        if (file == JLR && !platform::fileExists(path)) continue;
        if (!old_[file].open(path, platform::OPEN_READ | platform::DENY_ALL)) return Opening::Missing;
    }
    return createCopy() ? Opening::Opened : Opening::Missing;
}

bool BaseRebuild::createCopy() {
    for (std::size_t file = 0; file < JAM_EXTENSIONS.size(); ++file) {
        std::string path = jamFileName(basePath_, jamSiblingExtension(JAM_EXTENSIONS[file], '$'));
        if (!new_[file].open(
                path, platform::OPEN_READWRITE | platform::OPEN_CREATE | platform::OPEN_TRUNCATE | platform::DENY_ALL))
            return false;
    }
    // Whoever opens the base right after the swap finds this file locked
    // until the swap is done.
    return !locked_ || jamAcquireLock(new_[JHR].handle, jamMaintLocking) == JamLockResult::Held;
}

void BaseRebuild::removeCopy() {
    for (File& file : new_) {
        file.close();
        if (!file.path.empty()) platform::removeFile(file.path);
    }
}

void BaseRebuild::closeAll() {
    for (File& file : new_) file.close();
    for (File& file : old_) file.close();
}

void BaseRebuild::showStage(std::string_view stage) {
    screenSetColumn(column_);
    screenPrintClearEol(stage);
}

bool BaseRebuild::copyBytes(const File& from, std::int64_t offset, std::int64_t length, const File& to,
                            std::int64_t at) {
    // Needs piece_ sized by rebuild beforehand. A length of 0 succeeds without touching the files.
    // False does not tell whether reading or writing failed, so callers report one failure for
    // both.
    while (length > 0) {
        std::size_t size = static_cast<std::size_t>(std::min<std::int64_t>(length, COPY_PIECE));
        if (!platform::readAt(from.handle, offset, piece_.data(), size)) return false;
        if (!platform::writeAt(to.handle, at, piece_.data(), size)) return false;
        offset += size;
        at += size;
        length -= size;
    }
    return true;
}

// Gives the number from which messages are spared for the sysop's sake, as copyMessage purges just
// the numbers below it. With a highReadMsg of 40, message 39 may go and 40 stays. 0xFFFFFFFF
// stands for no such limit, as when keepSysop_ is off or the base has no .jlr.
std::uint32_t BaseRebuild::sysopMark() {
    if (!keepSysop_ || old_[JLR].handle < 0) return 0xFFFFFFFF;
    std::uint32_t sysopCrc = crc32Lower(sysopName_);
    std::int64_t length = oldLength_[JLR];
    JamLastRead record{};
    for (std::int64_t at = 0; at + std::int64_t{sizeof record} <= length; at += sizeof record) {
        if (!platform::readAt(old_[JLR].handle, at, &record, sizeof record)) break;
        if (record.userCrc == sysopCrc) return record.highReadMsg;
    }
    return 0xFFFFFFFF;
}

// Asks the switches first, then the excess count, then the age. The age limits are strict: with
// daysOld_ 30 a message goes when its date plus 2592000 seconds lies before the run's start, and
// one exactly that old stays. A limit of 0 is off.
bool BaseRebuild::purgeCandidate(const JamMessageHeader& header) const {
    if (switches_ & JAM_MAINT_PURGE_ALL) return true;
    if (!(switches_ & JAM_MAINT_PURGE)) return false;
    if (toDelete_ != 0) return true;
    // A dateProcessed of 0 would make the message look decades old, so the written date is used
    // then.
    std::int64_t age = arrivalDate_ && header.dateProcessed != 0 ? header.dateProcessed : header.dateWritten;
    std::int64_t runStart = runStartTime();
    if (daysOld_ != 0 && age + daysOld_ * SECONDS_PER_DAY < runStart) return true;
    return (header.attribute & JAM_MSG_READ) && daysReceived_ != 0 && age + daysReceived_ * SECONDS_PER_DAY < runStart;
}

// Writes at newHeaderEnd_ but does not move it: copyMessage does that afterwards from
// header.subfieldLen, which stripping may have lowered.
Failure BaseRebuild::copySubfields(std::uint32_t oldOffset, JamMessageHeader& header) {
    std::int64_t from = std::int64_t{oldOffset} + MESSAGE_HEADER_SIZE;
    // The subfields must be in memory to cut the subject, so a block of COPY_PIECE bytes or more
    // keeps its reply prefixes and is copied in pieces.
    if (header.subfieldLen < COPY_PIECE) {
        std::vector<char> subfields(header.subfieldLen);
        if (!platform::readAt(old_[JHR].handle, from, subfields.data(), subfields.size()))
            return Failure::ReadOldHeader;
        if (switches_ & JAM_MAINT_STRIP_RE) stripSubjectReplyPrefixes(subfields, header);
        if (!platform::writeAt(new_[JHR].handle, newHeaderEnd_, &header, sizeof header) ||
            !platform::writeAt(new_[JHR].handle, newHeaderEnd_ + MESSAGE_HEADER_SIZE, subfields.data(),
                               subfields.size()))
            return Failure::WriteNewHeader;
        return Failure::None;
    }
    if (!platform::writeAt(new_[JHR].handle, newHeaderEnd_, &header, sizeof header)) return Failure::WriteNewHeader;
    if (!copyBytes(old_[JHR], from, header.subfieldLen, new_[JHR], newHeaderEnd_ + MESSAGE_HEADER_SIZE))
        return Failure::WriteNewHeader;
    return Failure::None;
}

// The header record points at, with its subfields inside the old header
// file; when repairing, with the signature too.
bool BaseRebuild::readOldMessageHeader(const JamIndexRecord& record, JamMessageHeader& header) const {
    // The read comes first because it fills the subfieldLen that the next test uses. The sum is
    // 64-bit, so a huge length in a damaged header cannot wrap round and pass.
    return platform::readAt(old_[JHR].handle, record.hdrOffset, &header, sizeof header) &&
           std::int64_t{record.hdrOffset} + MESSAGE_HEADER_SIZE + header.subfieldLen <= oldLength_[JHR] &&
           (!repairing_ || std::memcmp(header.signature, JAM_SIGNATURE, sizeof JAM_SIGNATURE) == 0);
}

// An unreadable message fails the whole rebuild normally, but is just counted while repairing. It
// must be called before anything of the message is written, since the copy's end offsets then
// still stand where the next message may begin.
Failure BaseRebuild::unreadable(Failure failure) {
    if (!repairing_) return failure;
    ++dropped_;
    return Failure::None;
}

Failure BaseRebuild::copyMessage(std::uint32_t position, const JamIndexRecord& record, std::uint32_t sysopMark) {
    JamMessageHeader header{};
    if (!readOldMessageHeader(record, header)) return unreadable(Failure::ReadOldHeader);
    // The number comes from the place in the index and not from the header, as newLastRead counts
    // too.
    std::uint32_t number = oldBase_ + position - 1;
    if (purgeCandidate(header) && number < sysopMark) {
        // The mark is set in the local header; the old file keeps its message unchanged in case
        // the rebuild fails later.
        header.attribute |= JAM_MSG_DELETED;
        if (toDelete_ != 0) --toDelete_;
    }
    if (header.attribute & JAM_MSG_DELETED) return Failure::None;

    if (std::int64_t{header.txtOffset} + header.txtLen > oldLength_[JDT]) return unreadable(Failure::ReadOldText);
    // The new offsets are stored in 32 bits, so both files must stay within JAM_LARGEST_OFFSET.
    // Stripping can only shorten the subfields, so testing the length before it is enough.
    if (newTextEnd_ + header.txtLen > JAM_LARGEST_OFFSET ||
        newHeaderEnd_ + MESSAGE_HEADER_SIZE + header.subfieldLen > JAM_LARGEST_OFFSET)
        return Failure::WriteNewHeader;
    if (!copyBytes(old_[JDT], header.txtOffset, header.txtLen, new_[JDT], newTextEnd_)) return Failure::WriteNewText;
    header.txtOffset = static_cast<std::uint32_t>(newTextEnd_);
    newTextEnd_ += header.txtLen;

    header.messageNumber = static_cast<std::uint32_t>(kept_.size() + 1);
    if (Failure failure = copySubfields(record.hdrOffset, header); failure != Failure::None) return failure;
    // Stored after copySubfields, so that this header has its final subfieldLen and linkReplies
    // can write it again whole.
    kept_.push_back(KeptMessage{header, static_cast<std::uint32_t>(newHeaderEnd_), record.userCrc});
    newHeaderEnd_ += MESSAGE_HEADER_SIZE + header.subfieldLen;
    ++header_.activeMsgs;
    return Failure::None;
}

bool BaseRebuild::readOldIndex() {
    // The division leaves out a partial record at the end of the index.
    oldIndex_.resize(static_cast<std::size_t>(oldLength_[JDX]) / sizeof(JamIndexRecord));
    return platform::readAt(old_[JDX].handle, 0, oldIndex_.data(), oldIndex_.size() * sizeof(JamIndexRecord));
}

// A new base header for the messages behind a damaged one: BaseMsgNum from
// the number of the first message that can be read and its place in the
// index, ActiveMsgs counted.
JamBaseHeader BaseRebuild::rebuiltHeader() {
    JamBaseHeader header = newJamBaseHeader();
    bool numbered = false;
    JamMessageHeader message{};
    for (std::uint32_t position = 1; position <= oldIndex_.size(); ++position) {
        const JamIndexRecord& record = oldIndex_[position - 1];
        if (isEmptySlot(record) || !readOldMessageHeader(record, message)) continue;
        // If the first readable message is at position 3 and carries number 12, the base number
        // becomes 12 - 2 = 10. A number lower than its position would give less than 1, so the
        // value from newJamBaseHeader stays then, and later messages are not tried.
        if (!numbered && message.messageNumber >= position) header.baseMsgNum = message.messageNumber - (position - 1);
        numbered = true;
        if (!(message.attribute & JAM_MSG_DELETED)) ++header.activeMsgs;
    }
    return header;
}

// The base header as the old header file holds it, or rebuilt when damaged.
bool BaseRebuild::readOldHeader() {
    const std::int64_t length = oldLength_[JHR];
    const std::size_t size = static_cast<std::size_t>(std::min(length, BASE_HEADER_SIZE));
    if (length == 0 || !platform::readAt(old_[JHR].handle, 0, &header_, size)) return false;
    // Must be set before rebuiltHeader runs, because it makes readOldMessageHeader check
    // signatures. rebuiltHeader also needs the old index, which rebuild has loaded by now.
    repairing_ = jamBaseHeaderDamaged(header_, length);
    if (repairing_) header_ = rebuiltHeader();
    return true;
}

void BaseRebuild::logRepair() const {
    logEntry("JAM base " + basePath_ + " of area " + tag_ + " had a damaged header: rebuilt from its messages",
             LOG_ALWAYS, 0);
    if (dropped_ == 0) return;
    logEntry("JAM area " + tag_ + ": " + std::to_string(dropped_) +
                 " messages could not be read and are left out; the old files are kept as backups",
             LOG_ALWAYS, 0);
}

// Walks the old index in order and then writes the new one without gaps. With five records of
// which the third is deleted, keptUpTo_ becomes 0, 1, 2, 2, 3, 4.
Failure BaseRebuild::copyMessages(std::uint32_t sysopMark) {
    keptUpTo_.assign(oldIndex_.size() + 1, 0);
    for (std::uint32_t position = 1; position <= oldIndex_.size(); ++position) {
        const JamIndexRecord& record = oldIndex_[position - 1];
        if (!isEmptySlot(record))
            if (Failure failure = copyMessage(position, record, sysopMark); failure != Failure::None) return failure;
        // Filled in for empty, deleted and unreadable records too, so that a last-read number on a
        // message that is gone moves to the last kept one before it.
        keptUpTo_[position] = static_cast<std::uint32_t>(kept_.size());
    }
    std::vector<JamIndexRecord> newIndex;
    newIndex.reserve(kept_.size());
    for (const KeptMessage& message : kept_) newIndex.push_back(JamIndexRecord{message.userCrc, message.offset});
    if (!platform::writeAt(new_[JDX].handle, 0, newIndex.data(), newIndex.size() * sizeof(JamIndexRecord)))
        return Failure::WriteNewIndex;
    return Failure::None;
}

// Derives the links afresh, since the old ones hold old numbers. If messages 2 and 3, with
// different MSGIDs, both answer message 1, then message 1 gets reply1st 2, message 2 gets replyTo
// 1 and replyNext 3, and message 3 gets replyTo 1 and replyNext 0. A link of 0 means none.
Failure BaseRebuild::linkReplies() {
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> byMsgId;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> byReply;
    // JAM_NO_CRC marks a missing ID; without these tests, messages lacking one would be linked
    // with each other. The lists grow in rising k, which upper_bound below relies on.
    for (std::uint32_t k = 0; k < kept_.size(); ++k) {
        if (kept_[k].header.msgIdCrc != JAM_NO_CRC) byMsgId[kept_[k].header.msgIdCrc].push_back(k);
        if (kept_[k].header.replyCrc != JAM_NO_CRC) byReply[kept_[k].header.replyCrc].push_back(k);
    }
    // The first message in list other than self, as a link (position + 1).
    auto firstOther = [](const auto& map, std::uint32_t crc, std::uint32_t self) -> std::uint32_t {
        auto found = map.find(crc);
        if (found == map.end()) return 0;
        // A message whose REPLY equals its own MSGID is in both lists and must not be linked to
        // itself.
        for (std::uint32_t k : found->second)
            if (k != self) return k + 1;
        return 0;
    };
    for (std::uint32_t i = 0; i < kept_.size(); ++i) {
        JamMessageHeader& header = kept_[i].header;
        std::uint32_t reply1st = header.msgIdCrc != JAM_NO_CRC ? firstOther(byReply, header.msgIdCrc, i) : 0;
        std::uint32_t replyTo = header.replyCrc != JAM_NO_CRC ? firstOther(byMsgId, header.replyCrc, i) : 0;
        std::uint32_t replyNext = 0;
        if (replyTo != 0) {
            const std::vector<std::uint32_t>& siblings = byReply[header.replyCrc];
            for (auto k = std::upper_bound(siblings.begin(), siblings.end(), i); k != siblings.end(); ++k) {
                if (kept_[*k].header.msgIdCrc != header.msgIdCrc) {
                    replyNext = *k + 1;
                    break;
                }
            }
        }
        if (reply1st == header.reply1st && replyTo == header.replyTo && replyNext == header.replyNext) continue;
        header.reply1st = reply1st;
        header.replyTo = replyTo;
        header.replyNext = replyNext;
        if (!platform::writeAt(new_[JHR].handle, kept_[i].offset, &header, sizeof header))
            return Failure::WriteNewHeader;
    }
    return Failure::None;
}

// With oldBase_ 10 and keptUpTo_ 0, 1, 2, 2, 3, 4, old number 12 is position 3 and gives 2. A
// number beyond the index, such as 99, is cut to the last entry and gives 4.
std::uint32_t BaseRebuild::newLastRead(std::uint32_t oldNumber) const {
    if (oldNumber < oldBase_) return 0;  // nothing read of what is left
    std::uint64_t position = std::uint64_t{oldNumber} - oldBase_ + 1;
    return keptUpTo_[std::min<std::uint64_t>(position, keptUpTo_.size() - 1)];
}

// Needs keptUpTo_, so it runs after copyMessages. Records are changed inside piece_ and written at
// the same offsets; a partial record at the end passes through as it is.
Failure BaseRebuild::moveLastRead() {
    if (old_[JLR].handle < 0) return Failure::None;
    std::int64_t length = oldLength_[JLR];
    for (std::int64_t at = 0; at < length; at += COPY_PIECE) {
        std::size_t size = static_cast<std::size_t>(std::min<std::int64_t>(length - at, COPY_PIECE));
        if (!platform::readAt(old_[JLR].handle, at, piece_.data(), size)) return Failure::WriteNewLastRead;
        for (std::size_t offset = 0; offset + sizeof(JamLastRead) <= size; offset += sizeof(JamLastRead)) {
            JamLastRead record;
            std::memcpy(&record, piece_.data() + offset, sizeof record);
            record.lastReadMsg = newLastRead(record.lastReadMsg);
            record.highReadMsg = newLastRead(record.highReadMsg);
            std::memcpy(piece_.data() + offset, &record, sizeof record);
        }
        if (!platform::writeAt(new_[JLR].handle, at, piece_.data(), size)) return Failure::WriteNewLastRead;
    }
    return Failure::None;
}

// Puts the copy on disk before run swaps the names, so that a crash after the swap does not leave
// the base's names on files whose data was still cached. failures follows the order of new_.
Failure BaseRebuild::syncCopy() {
    constexpr Failure failures[4] = {Failure::WriteNewHeader, Failure::WriteNewText, Failure::WriteNewIndex,
                                     Failure::WriteNewLastRead};
    for (std::size_t file = 0; file < new_.size(); ++file)
        if (!platform::syncFile(new_[file].handle)) return failures[file];
    return Failure::None;
}

Failure BaseRebuild::rebuild() {
    for (std::size_t file = 0; file < old_.size(); ++file)
        oldLength_[file] = std::max<std::int64_t>(old_[file].length(), 0);
    if (!readOldIndex()) return Failure::ReadOldIndex;
    if (!readOldHeader()) return Failure::ReadOldHeader;
    // Worked out before activeMsgs is cleared below, as oldBase_ is saved before baseMsgNum is.
    // With a limit of 500 and 620 active messages the excess is 120; a limit of 0 means none.
    toDelete_ = maxMessages_ != 0 && maxMessages_ < header_.activeMsgs ? header_.activeMsgs - maxMessages_ : 0;
    oldBase_ = header_.baseMsgNum;
    header_.baseMsgNum = 1;
    ++header_.modCounter;
    header_.activeMsgs = 0;
    if (!platform::writeAt(new_[JHR].handle, 0, &header_, sizeof header_)) return Failure::WriteNewHeader;
    piece_.resize(COPY_PIECE);

    if (Failure failure = copyMessages(sysopMark()); failure != Failure::None) return failure;
    // Written a second time because activeMsgs was 0 in the first write and copyMessage has
    // counted since.
    if (!platform::writeAt(new_[JHR].handle, 0, &header_, sizeof header_)) return Failure::WriteNewHeader;
    showStage("Reply chains");
    if (Failure failure = linkReplies(); failure != Failure::None) return failure;
    showStage("LastRead");
    if (Failure failure = moveLastRead(); failure != Failure::None) return failure;
    return syncCopy();
}

int BaseRebuild::run(std::uint32_t& bytesSaved) {
    Opening opening = openBase();
    if (opening != Opening::Opened) {
        closeAll();
        removeCopy();
        if (opening == Opening::Missing) logEntry("JAM area " + tag_ + " was not found or was locked", LOG_ALWAYS, 0);
        return 1;
    }
    screenPrint("Processing JAM area " + tag_ + "... ");
    column_ = screenColumn();
    screenPrint("Updating");

    Failure failure = Failure::None;
    // The index, kept_ and the reply maps grow with the base, so a large one can exhaust memory.
    // The swap has not begun here, so deleting the copy is enough to go back.
    try {
        failure = rebuild();
    } catch (const std::bad_alloc&) {
        closeAll();
        removeCopy();
        logEntry("No enough memory available to pack JAM bases", LOG_ALWAYS, 2);
        return -1;
    }
    if (failure == Failure::None) {
        std::int64_t saved = 0;
        for (std::size_t file : {JHR, JDT, JDX}) saved += oldLength_[file] - new_[file].length();
        bytesSaved += static_cast<std::uint32_t>(std::max<std::int64_t>(saved, 0));
    } else {
        screenNewLine();
        logEntry(failureText(failure), LOG_ALWAYS, 0);
    }
    screenSetColumn(column_);

    // The swap happens while the old and the new header files are locked;
    // closing them lets go.
    // The old files of a repaired base stay as backups: they hold what could
    // not be read.
    const bool keepBackups = (switches_ & JAM_MAINT_BACKUP) != 0 || repairing_;
    bool swapped = failure == Failure::None && jamSwapInRebuiltFiles(basePath_, keepBackups);
    closeAll();
    if (!swapped) {
        // After a failed swap the copy's files are left in place, because openBase begins with
        // jamFinishInterruptedSwap, which may still need them.
        if (failure != Failure::None) removeCopy();
        screenNewLine();
        logEntry("Disk problems during JAM base maintenance, area " + tag_, LOG_ALWAYS, 0);
        return -1;
    }
    screenPrintClearEol("Ready");
    screenNewLine();
    if (repairing_) logRepair();
    return 0;
}

}  // namespace

int jamMaint(const AreaRecord& area, std::uint32_t switches, std::string_view sysopName, std::uint32_t& bytesSaved) {
    // Our own open base is let go first, as its files are about to be opened with DENY_ALL and
    // replaced.
    jamCloseBaseNow();
    BaseRebuild rebuild(area, switches, sysopName);
    return rebuild.run(bytesSaved);
}

int stripSubjectReplyPrefixes(std::vector<char>& subfields, JamMessageHeader& header) {
    std::span<const char> block(subfields.data(), std::min<std::size_t>(header.subfieldLen, subfields.size()));
    std::size_t position = 0;
    JamSubfield head{};
    std::string_view data;
    // position moves on with the parsing, so start remembers where the current subfield begins,
    // which is needed to write its changed head back.
    for (std::size_t start = 0; jamNextSubfield(block, position, head, data); start = position) {
        if (head.loId != JAM_SUBJECT || head.hiId != 0) continue;
        std::size_t removed = replyPrefixLength(data);
        if (removed == 0) return 0;
        std::size_t dataStart = start + sizeof head;
        // The erase invalidates block and data, so the loop must not go round again. The head lies
        // before the erased bytes, so start still holds. Cutting 4 bytes from "RE: Hello" takes
        // datLen from 9 to 5 and lowers subfieldLen by the same 4.
        subfields.erase(subfields.begin() + static_cast<std::ptrdiff_t>(dataStart),
                        subfields.begin() + static_cast<std::ptrdiff_t>(dataStart + removed));
        head.datLen -= static_cast<std::uint32_t>(removed);
        std::memcpy(subfields.data() + start, &head, sizeof head);
        header.subfieldLen -= static_cast<std::uint32_t>(removed);
        return 1;
    }
    return 0;
}
