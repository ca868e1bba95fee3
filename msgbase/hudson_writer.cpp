// Crash safety of the Hudson writer and of the merge.
//
// Messages are only ever appended: to MSGHDR, MSGIDX and MSGTOIDX one record
// each, to MSGTXT a run of blocks, and MSGINFO's counters change with them.
// A base is therefore described completely by the record counts of its files
// and its counters, and a commit is the moment those are recorded.
//
// Each base being written (the real base, and the working copy when sharing
// is on) has a commit record beside it, ZVCOMMIT.BBS or ZVCOMMIT.ZVL, replaced
// whole (temporary file, sync, rename, sync of the directory) at every change
// of state, so that a power cut never keeps a change without its record:
//   - the committed record counts of the four files, and the mark of the
//     last committed header (its number, board and text blocks),
//   - the counters MSGINFO held before the committed counters were stored
//     ("before"), and the committed counters themselves ("after"),
//   - for the merge, a flag that the working copy is part of the commit,
//   - for the commit of a unit of work (a toss's group of inbound packets),
//     the committed counts and counters before it, and the unit's tag behind
//     the fixed part: that commit is complete only when the unit's file is
//     deleted.
// The writer records its open state at open, then at every commit: data
// synced first, record second, MSGINFO third (the record says what MSGINFO
// must become, so a commit whose MSGINFO write was lost is completed). A
// clean close cuts back to the last commit and deletes the record.
//
// After a crash or a kill, the next run finds the record before it measures,
// writes or merges the base (recoverHudsonBase) and settles the base on it,
// or on the commit before it when the inbound packet it names still exists
// (the packet is tossed again, and its messages must not be stored twice):
//   - MSGINFO equals "before", "after" or the counters before the packet,
//     and the header marked is still the last one of the counts settled on:
//     no other program has committed or rewritten anything since, so
//     everything past those counts is ours and uncommitted: the files are
//     cut back, MSGINFO gets the counters settled on.
//   - Anything else: another program (a BBS, a maintenance run) wrote the
//     base after us. Its records may follow ours, or the base was rewritten
//     (packed, sorted) with ours somewhere in it, so nothing is cut; MSGINFO
//     gets our committed changes unless the other program's counters already
//     build on them. The kept records are logged.
// A unit that is a message taken off the bad board names that message's
// header; when the header says deleted, its index entries are made to say so
// too, whatever a stop left of them.
// The real base is settled under the base lock when sharing is on. "Quick
// toss" skips the syncs of the data files and the per-commit MSGINFO write,
// not the record: a kill is survived as above, a power cut may lose data.
//
// The merge is one such commit on the real base, taken under the lock: the
// record first names the real base's sizes before the merge; the working
// copy is appended and synced; the record then names the sizes after it, the
// merged counters and "working copy merged"; MSGINFO.BBS is written; the
// working copy is deleted, MSGHDR.ZVL first; the record goes. Interrupted
// before the second record, the next run cuts the real base back and merges
// again; after it, the next run completes MSGINFO.BBS and deletes the working
// copy before anything may write to it, so the working copy is never stored
// twice. The merge checks every limit before it appends.
//
// While open, a writer with nothing uncommitted follows the base as it is
// now before it writes (new sizes and counters of another program become its
// committed state), so that appends to the real base never land on records
// another program added while we held no lock.
#include "msgbase/hudson_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "msgbase/hudson_swap.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/crc32.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/message_buffer.h"
#include "shared/packet_commit.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr std::int64_t HEADER_SIZE = sizeof(HudsonMsgHeader);
constexpr std::int64_t INDEX_SIZE = sizeof(HudsonMsgIndex);
constexpr std::int64_t TO_INDEX_SIZE = sizeof(HudsonMsgToIndex);
constexpr std::int64_t BLOCK_SIZE = sizeof(HudsonTextBlock);
constexpr std::size_t BLOCK_TEXT = 255;
constexpr std::int64_t MAX_MERGED_TEXT_BYTES = 16777216;

constexpr std::string_view COMMIT_RECORD = "ZVCOMMIT";
constexpr char COMMIT_SIGNATURE[4] = {'Z', 'V', 'C', 'R'};
constexpr std::uint32_t COMMIT_MERGED = 0x0001;

#pragma pack(push, 1)
// The last header of a committed part of the base, by the fields that no
// reader or scan changes (marks as read or sent, reply links, times read
// leave it alone): that header still in its place tells that no other
// program rewrote the base (packed, sorted, renumbered) since the commit.
struct HeaderMark {
    std::int16_t msgNum;
    std::uint8_t board;
    std::uint16_t startBlock;
    std::uint16_t numBlocks;
    bool operator==(const HeaderMark&) const = default;
};

struct CommitRecord {
    char signature[4];
    std::uint32_t headers;     // committed records of MSGHDR, MSGIDX and MSGTOIDX
    std::uint32_t textBlocks;  // committed blocks of MSGTXT
    std::uint32_t flags;
    HudsonMsgInfo infoBefore;  // MSGINFO before the committed counters were stored
    HudsonMsgInfo infoAfter;   // the committed counters
    std::uint32_t previousHeaders;     // the counts before the inbound packet's commit
    std::uint32_t previousTextBlocks;
    HudsonMsgInfo infoPrevious;        // the committed counters before it
    HeaderMark lastHeader;             // the last committed header
    HeaderMark previousLastHeader;     // the last header before the inbound packet's commit
};
#pragma pack(pop)

// A commit record and the inbound packet whose commit it records (empty when
// the commit is complete as it is).
struct CommitState {
    CommitRecord record;
    std::string inboundPacket;
};

// The four files of a base, in the order they are opened.
struct BaseHandles {
    int header = -1, text = -1, toIndex = -1, index = -1;
};

// ---------------------------------------------------------------- commit record

// The mark of the last of the first `headers` headers of MSGHDR; all zero
// for none, or when it cannot be read.
HeaderMark headerMarkAt(int headerFile, std::uint32_t headers) {
    HudsonMsgHeader header{};
    if (headers == 0 || headerFile < 0 ||
        !platform::readAt(headerFile, (std::int64_t(headers) - 1) * HEADER_SIZE, &header, sizeof header))
        return {};
    return {header.msgNum, header.board, header.startBlock, header.numBlocks};
}

// headerFile: the base's MSGHDR, to mark the last committed header.
CommitRecord makeCommitRecord(int headerFile, std::uint32_t headers, std::uint32_t blocks, std::uint32_t flags,
                              const HudsonMsgInfo& before, const HudsonMsgInfo& after) {
    CommitRecord record{};
    std::memcpy(record.signature, COMMIT_SIGNATURE, sizeof record.signature);
    record.lastHeader = record.previousLastHeader = headerMarkAt(headerFile, headers);
    record.headers = record.previousHeaders = headers;
    record.textBlocks = record.previousTextBlocks = blocks;
    record.flags = flags;
    record.infoBefore = before;
    record.infoAfter = record.infoPrevious = after;
    return record;
}

// The commit to settle on: the one before, when the inbound packet whose
// commit the record holds was not deleted. The counters being undone count
// as ours.
CommitRecord commitToSettleOn(const CommitState& state) {
    const CommitRecord& record = state.record;
    if (!inboundPacketLeft(state.inboundPacket)) return record;
    CommitRecord undone = record;
    undone.headers = record.previousHeaders;
    undone.textBlocks = record.previousTextBlocks;
    undone.infoAfter = record.infoPrevious;
    undone.infoPrevious = record.infoAfter;
    undone.lastHeader = record.previousLastHeader;
    undone.previousLastHeader = record.lastHeader;
    return undone;
}

std::string commitRecordPath(int realBase) { return hudsonFileName(COMMIT_RECORD, realBase); }

// false when there is none. One that is not ours is logged and removed.
bool readCommitRecord(int realBase, CommitState& state) {
    std::string path = commitRecordPath(realBase);
    if (!platform::fileExists(path)) return false;
    std::string contents;
    bool valid = platform::readWholeFile(path, contents) && contents.size() >= sizeof state.record &&
                 std::memcmp(contents.data(), COMMIT_SIGNATURE, sizeof COMMIT_SIGNATURE) == 0;
    if (!valid) {
        logEntry("Damaged message base commit record ignored: " + path, LOG_ALWAYS, 0);
        deleteFile(path);
        return false;
    }
    std::memcpy(&state.record, contents.data(), sizeof state.record);
    state.inboundPacket = contents.substr(sizeof state.record);
    return true;
}

bool writeCommitRecord(int realBase, const CommitRecord& record, std::string_view inboundPacket = {}) {
    return platform::writeFileAtomically(commitRecordPath(realBase),
                                         {{&record, sizeof record}, {inboundPacket.data(), inboundPacket.size()}},
                                         platform::MODE_SHARED);
}

bool removeCommitRecord(int realBase) {
    std::string path = commitRecordPath(realBase);
    return !platform::fileExists(path) || deleteFile(path) == 0;
}

// ---------------------------------------------------------------- settling a base

bool cutTo(int handle, std::int64_t length) {
    if (handle < 0) return true;
    std::int64_t now = platform::fileLength(handle);
    if (now < 0) return false;
    return now <= length || (platform::setFileLength(handle, length) && platform::syncFile(handle));
}

bool cutToCommit(const BaseHandles& files, std::uint32_t headers, std::uint32_t blocks) {
    return cutTo(files.header, headers * HEADER_SIZE) && cutTo(files.index, headers * INDEX_SIZE) &&
           cutTo(files.toIndex, headers * TO_INDEX_SIZE) && cutTo(files.text, blocks * BLOCK_SIZE);
}

// The counters MSGINFO must hold, given what it holds now.
HudsonMsgInfo countersAfterCommit(const CommitRecord& record, const HudsonMsgInfo& now) {
    if (sameMsgInfo(now, record.infoAfter)) return now;
    // Another program wrote the counters; when it numbered on from ours, it
    // had read them, and ours are in what it wrote.
    bool builtOnOurs = !sameMsgInfo(now, record.infoBefore) &&
                       record.infoAfter.highMsg > record.infoBefore.highMsg &&
                       now.highMsg >= record.infoAfter.highMsg;
    return builtOnOurs ? now : mergeInfoChanges(record.infoBefore, record.infoAfter, now);
}

// Brings the base to the record's commit (see the top of this file); stored
// gets the counters MSGINFO holds afterwards.
bool settleToCommit(const BaseHandles& files, int realBase, const CommitRecord& record, HudsonMsgInfo& stored) {
    HudsonFile infoFile(openHudsonFile(hudsonFileName("MSGINFO", realBase)));
    if (!infoFile) return false;
    HudsonMsgInfo now{};
    readInfoAt(infoFile.get(), now);
    bool sameBase = headerMarkAt(files.header, record.headers) == record.lastHeader;
    bool onlyOurs = sameBase && (sameMsgInfo(now, record.infoAfter) || sameMsgInfo(now, record.infoBefore) ||
                                 sameMsgInfo(now, record.infoPrevious));
    if (onlyOurs && !cutToCommit(files, record.headers, record.textBlocks)) return false;
    if (!onlyOurs)
        logEntry("Message base changed by another program, uncommitted messages left in it", LOG_ALWAYS, 0);
    stored = onlyOurs ? record.infoAfter : countersAfterCommit(record, now);
    return sameMsgInfo(stored, now) ||
           (writeInfoAt(infoFile.get(), stored) && platform::syncFile(infoFile.get()));
}

bool openExisting(const std::string& path, HudsonFile& file) {
    if (!platform::fileExists(path)) return true;
    file = HudsonFile(openFile(path, platform::OPEN_READWRITE | platform::DENY_NONE, platform::MODE_SHARED));
    return static_cast<bool>(file);
}

// A unit that is a message taken off the bad board is done once its header
// is marked deleted, and its index entries follow the mark: a stop between
// them leaves the record naming the unit, and the entries are put in step
// with the header here.
bool finishDeletedUnit(const BaseHandles& files, int realBase, std::string_view unit) {
    std::string path;
    std::int64_t offset = 0;
    if (!unitRecord(unit, path, offset) || path != hudsonFileName("MSGHDR", realBase) || offset % HEADER_SIZE != 0 ||
        files.header < 0 || files.index < 0 || files.toIndex < 0)
        return true;
    HudsonMsgHeader header{};
    if (!platform::readAt(files.header, offset, &header, sizeof header) || !(header.msgAttr & HMSG_DELETED))
        return true;
    return writeDeletedIndexEntries(files.index, files.toIndex, offset / HEADER_SIZE) &&
           platform::syncFile(files.toIndex) && platform::syncFile(files.index);
}

bool settleBaseFiles(int realBase, const CommitState& state) {
    HudsonFile header, text, toIndex, index;
    if (!openExisting(hudsonFileName("MSGHDR", realBase), header) ||
        !openExisting(hudsonFileName("MSGTXT", realBase), text) ||
        !openExisting(hudsonFileName("MSGTOIDX", realBase), toIndex) ||
        !openExisting(hudsonFileName("MSGIDX", realBase), index))
        return false;
    const BaseHandles files{header.get(), text.get(), toIndex.get(), index.get()};
    HudsonMsgInfo stored{};
    return settleToCommit(files, realBase, commitToSettleOn(state), stored) &&
           finishDeletedUnit(files, realBase, state.inboundPacket);
}

// Deletes the working copy, MSGHDR.ZVL first: without it there is nothing
// to merge.
bool deleteWorkingCopy() {
    std::string header = hudsonPath("MSGHDR.ZVL");
    if (platform::fileExists(header) && deleteFile(header) != 0) return false;
    if (deleteFiles(hudsonDirectory(), "MSG*.ZVL") != 0) return false;
    std::string record = hudsonPath(std::string(COMMIT_RECORD) + ".ZVL");
    return !platform::fileExists(record) || deleteFile(record) == 0;
}

// A merge that reached its commit still owns the working copy: it goes
// before anything may write to it again. Needs no lock.
bool finishMergedWorkingCopy() {
    CommitState state{};
    if (!readCommitRecord(1, state) || !(state.record.flags & COMMIT_MERGED)) return true;
    if (!deleteWorkingCopy()) return false;
    state.record.flags &= ~COMMIT_MERGED;
    return writeCommitRecord(1, state.record);
}

// ---------------------------------------------------------------- writer

bool writingWorkingCopy(const HudsonWriter& writer) { return hudsonSharing() && writer.realBase == 0; }

BaseHandles handlesOf(const HudsonWriter& writer) {
    return {writer.headerFile.get(), writer.textFile.get(), writer.toIndexFile.get(), writer.indexFile.get()};
}

CommitRecord commitRecordOf(const HudsonWriter& writer) {
    return makeCommitRecord(writer.headerFile.get(), writer.committedHeaders, writer.committedBlocks, 0,
                            writer.base.infoOnDisk, writer.base.infoCommitted);
}

bool writeFailed(HudsonWriter& writer) {
    writer.failed = true;
    return false;
}

// A write to the base's files failed: logged with the file and the reason.
bool diskWriteFailed(HudsonWriter& writer) {
    logWriteFailure();
    return writeFailed(writer);
}

// Records the writer's last commit as complete, naming no unit.
bool recordCommitOf(HudsonWriter& writer) {
    if (!writeCommitRecord(writer.realBase, commitRecordOf(writer))) return false;
    writer.recordedUnit.clear();
    return true;
}

// The record holds the writer's last commit.
bool isCommitOf(const HudsonWriter& writer, const CommitRecord& record) {
    return record.headers == writer.committedHeaders && record.textBlocks == writer.committedBlocks &&
           sameMsgInfo(record.infoAfter, writer.base.infoCommitted);
}

bool hasUncommittedData(const HudsonWriter& writer) {
    return !writer.headerBuffer.empty() || !writer.textBuffer.empty() ||
           writer.headersOnFile != writer.committedHeaders || writer.blocksOnFile != writer.committedBlocks;
}

void takeFileSizes(HudsonWriter& writer, std::int64_t headerBytes, std::int64_t textBytes) {
    writer.headersOnFile = writer.committedHeaders = static_cast<std::uint32_t>(headerBytes / HEADER_SIZE);
    writer.blocksOnFile = writer.committedBlocks = static_cast<std::uint32_t>(textBytes / BLOCK_SIZE);
}

// Before the first write of a unit: what another program added since our
// last commit becomes part of our committed state.
bool followBase(HudsonWriter& writer) {
    if (hasUncommittedData(writer)) return true;
    std::int64_t headerBytes = platform::fileLength(writer.headerFile.get());
    std::int64_t textBytes = platform::fileLength(writer.textFile.get());
    HudsonFile infoFile(openHudsonFile(hudsonFileName("MSGINFO", writer.realBase)));
    if (headerBytes < 0 || textBytes < 0 || !infoFile) return writeFailed(writer);
    HudsonMsgInfo now{};
    readInfoAt(infoFile.get(), now);
    HudsonBase& base = writer.base;
    bool changed = headerBytes / HEADER_SIZE != writer.committedHeaders ||
                   textBytes / BLOCK_SIZE != writer.committedBlocks || !sameMsgInfo(now, base.infoOnDisk);
    if (!changed) return true;
    takeFileSizes(writer, headerBytes, textBytes);
    base.info = mergeInfoChanges(base.infoOnDisk, base.info, now);
    base.infoCommitted = mergeInfoChanges(base.infoOnDisk, base.infoCommitted, now);
    base.infoOnDisk = now;
    return recordCommitOf(writer) || diskWriteFailed(writer);
}

bool writeHeaderBuffer(HudsonWriter& writer) {
    std::size_t count = writer.headerBuffer.size();
    if (count == 0) return true;
    std::vector<HudsonMsgIndex> index(count);
    std::vector<HudsonMsgToIndex> toIndex(count);
    for (std::size_t i = 0; i < count; ++i) {
        const HudsonMsgHeader& header = writer.headerBuffer[i];
        index[i].msgNum = header.msgNum;
        index[i].board = header.board;
        std::memcpy(toIndex[i].whoTo, header.whoTo, sizeof toIndex[i].whoTo);
    }
    std::int64_t first = writer.headersOnFile;
    bool ok = platform::writeAt(writer.headerFile.get(), first * HEADER_SIZE, writer.headerBuffer.data(),
                                count * HEADER_SIZE) &&
              platform::writeAt(writer.indexFile.get(), first * INDEX_SIZE, index.data(), count * INDEX_SIZE) &&
              platform::writeAt(writer.toIndexFile.get(), first * TO_INDEX_SIZE, toIndex.data(),
                                count * TO_INDEX_SIZE);
    writer.headerBuffer.clear();
    if (!ok) return diskWriteFailed(writer);
    writer.headersOnFile += static_cast<std::uint32_t>(count);
    return true;
}

bool writeTextBuffer(HudsonWriter& writer) {
    std::size_t count = writer.textBuffer.size();
    if (count == 0) return true;
    bool ok = platform::writeAt(writer.textFile.get(), std::int64_t(writer.blocksOnFile) * BLOCK_SIZE,
                                writer.textBuffer.data(), count * BLOCK_SIZE);
    writer.textBuffer.clear();
    if (!ok) return diskWriteFailed(writer);
    writer.blocksOnFile += static_cast<std::uint32_t>(count);
    return true;
}

// The text as stored: without its AREA line when asked, then the SEEN-BY
// lines, each made a hidden kludge line, then the PATH lines.
std::string composeHudsonText(std::string_view text, std::string_view seenBys, std::string_view path,
                              bool stripAreaLine) {
    if (stripAreaLine && text.starts_with("AREA:")) {
        std::size_t cr = text.find('\r');
        text = cr == std::string_view::npos ? std::string_view{} : text.substr(cr + 1);
        if (text.starts_with('\n')) text.remove_prefix(1);
    }
    std::string whole(text);
    while (!seenBys.empty()) {
        std::size_t end = seenBys.find_first_of("\r\n");
        std::size_t length = end == std::string_view::npos ? seenBys.size() : end + 1;
        std::string_view line = seenBys.substr(0, length);
        if (line.starts_with("SEEN-BY: ")) whole += KLUDGE_CHAR;
        whole += line;
        seenBys.remove_prefix(length);
    }
    whole += path;
    return whole;
}

HudsonTextBlock makeTextBlock(std::string_view piece) {
    HudsonTextBlock block{};
    block.text[0] = static_cast<char>(piece.size());
    std::memcpy(block.text + 1, piece.data(), piece.size());
    return block;
}

void reportTextLimit(std::uint32_t realBlocks) {
    screenNewLine();
    logEntry("Maximum message base size has been reached (# records)", LOG_ALWAYS, 0);
    char line[64];
    std::snprintf(line, sizeof line, "- new txt recs: %hu, orig txt recs: %hu",
                  static_cast<unsigned short>(HUDSON_MAX_TEXT_BLOCKS + 1 - realBlocks),
                  static_cast<unsigned short>(realBlocks));
    logEntry(line, LOG_ALWAYS, 0);
}

int writeText(HudsonWriter& writer, std::string_view text, std::string_view seenBys, std::string_view path,
              bool stripAreaLine, std::uint16_t& startBlock, std::uint16_t& blockCount) {
    std::string whole = composeHudsonText(text, seenBys, path, stripAreaLine);
    std::uint32_t needed = static_cast<std::uint32_t>((whole.size() + BLOCK_TEXT - 1) / BLOCK_TEXT);
    std::uint32_t fileBlocks = writer.blocksOnFile + static_cast<std::uint32_t>(writer.textBuffer.size());
    std::uint32_t realBlocks = writingWorkingCopy(writer) ? writer.realTextBlocks : 0;
    if (std::uint64_t(fileBlocks) + needed + realBlocks > HUDSON_MAX_TEXT_BLOCKS) {
        reportTextLimit(realBlocks);
        return 1;
    }
    startBlock = static_cast<std::uint16_t>(fileBlocks);
    blockCount = static_cast<std::uint16_t>(needed);
    for (std::size_t at = 0; at < whole.size(); at += BLOCK_TEXT) {
        if (writer.textBuffer.size() == TEXT_BUFFER_BLOCKS && !writeTextBuffer(writer)) return 1;
        writer.textBuffer.push_back(makeTextBlock(std::string_view(whole).substr(at, BLOCK_TEXT)));
    }
    return 0;
}

unsigned twoDigits(unsigned value) { return value % 100; }

void setPostTimeAndDate(HudsonMsgHeader& header, const MessageBuffer& message) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "\x05%02u:%02u\x08%02u-%02u-%02u", twoDigits(message.hour),
                  twoDigits(message.minute), twoDigits(message.month), twoDigits(message.day),
                  twoDigits(message.year));
    std::memcpy(header.postTime, stamp, sizeof header.postTime);
    std::memcpy(header.postDate, stamp + sizeof header.postTime, sizeof header.postDate);
}

}  // namespace

void setHudsonNetmailFields(HudsonMsgHeader& header, const MessageBuffer& message) {
    for (const HudsonNetAttributeBit& bit : HUDSON_NET_ATTRIBUTES)
        if (message.attribute & bit.message) header.netAttr |= bit.hudson;
    header.origZone = static_cast<std::uint8_t>(message.origin.zone);
    header.origNet = message.origin.net;
    header.origNode = message.origin.node;
    header.destZone = static_cast<std::uint8_t>(message.destination.zone);
    header.destNet = message.destination.net;
    header.destNode = message.destination.node;
    header.cost = message.cost;
}

namespace {

HudsonMsgHeader buildHeader(MessageBuffer& message, std::uint16_t board, int number, std::uint16_t startBlock,
                            std::uint16_t blockCount) {
    HudsonMsgHeader header{};
    header.msgNum = static_cast<std::int16_t>(number);
    header.startBlock = startBlock;
    header.numBlocks = blockCount;
    header.board = static_cast<std::uint8_t>(board);
    setPostTimeAndDate(header, message);
    if (message.attribute & MSG_PRIVATE) header.msgAttr = HMSG_PRIVATE;
    if (isNetmailBoard(board)) {
        header.msgAttr |= HMSG_NETMAIL;
        header.netAttr = HNET_SENT;
        setHudsonNetmailFields(header, message);
    }
    if (config.msgBaseOptions & MB_REMOVE_RE) setFieldText(message.subject, skipReplyPrefix(fieldText(message.subject)));
    std::string_view subject = fieldText(message.subject);
    setPascalText(header.whoTo, fieldText(message.to));
    setPascalText(header.whoFrom, fieldText(message.from));
    setPascalText(header.subject, subject);
    if (subject.size() <= HUDSON_SORT_CACHE_MAX_SUBJECT) {
        HudsonSortCache cache{};
        cache.subjectKey = crc32SubjectKey(skipReplyPrefix(subject));
        cache.messageTime = makeTime(message.year, message.month, message.day, message.hour, message.minute,
                                     message.second);
        cache.arrivalTime = runStartTime();
        storeSortCache(header, cache);
    }
    return header;
}

void countNewMessage(HudsonMsgInfo& info, int number, std::uint16_t board) {
    info.highMsg = static_cast<std::uint16_t>(number);
    if (info.lowMsg == 0 || info.lowMsg > number) info.lowMsg = static_cast<std::uint16_t>(number);
    info.activeMsgs[board - 1] = static_cast<std::uint16_t>(info.activeMsgs[board - 1] + 1);
    info.totalActive = static_cast<std::uint16_t>(info.totalActive + 1);
}

bool syncBaseFiles(const HudsonWriter& writer) {
    return platform::syncFile(writer.headerFile.get()) && platform::syncFile(writer.indexFile.get()) &&
           platform::syncFile(writer.toIndexFile.get()) && platform::syncFile(writer.textFile.get());
}

void closeBaseFiles(HudsonWriter& writer) {
    writer.headerFile.close();
    writer.textFile.close();
    writer.toIndexFile.close();
    writer.indexFile.close();
}

bool openBaseFiles(HudsonWriter& writer, int realBase) {
    writer.headerFile = HudsonFile(openHudsonFile(hudsonFileName("MSGHDR", realBase)));
    if (writer.headerFile) writer.textFile = HudsonFile(openHudsonFile(hudsonFileName("MSGTXT", realBase)));
    if (writer.textFile) writer.toIndexFile = HudsonFile(openHudsonFile(hudsonFileName("MSGTOIDX", realBase)));
    if (writer.toIndexFile) writer.indexFile = HudsonFile(openHudsonFile(hudsonFileName("MSGIDX", realBase)));
    if (writer.indexFile) return true;
    closeBaseFiles(writer);
    return false;
}

// New index entries follow the headers wherever the index files end.
void checkIndexFiles(const HudsonWriter& writer) {
    std::int64_t headers = writer.headersOnFile;
    if (platform::fileLength(writer.indexFile.get()) != headers * INDEX_SIZE ||
        platform::fileLength(writer.toIndexFile.get()) != headers * TO_INDEX_SIZE)
        logEntry("Message base index files do not match the headers", LOG_ALWAYS, 0);
}

// ---------------------------------------------------------------- merge

struct MergeFiles {
    HudsonFile workHeaders, workText, headers, index, toIndex, text;
};

struct MergePlan {
    HudsonMsgInfo realOnDisk{};  // MSGINFO.BBS as read
    HudsonMsgInfo realInfo{};    // the real base's counters
    HudsonMsgInfo workInfo{};    // the working copy's counters
    std::uint32_t oldHeaders = 0, oldBlocks = 0;
    std::uint32_t workHeaders = 0, workBlocks = 0;
};

bool openMergeFiles(MergeFiles& files) {
    files.workHeaders = HudsonFile(openHudsonFile(hudsonFileName("MSGHDR", 0)));
    files.workText = HudsonFile(openHudsonFile(hudsonFileName("MSGTXT", 0)));
    files.headers = HudsonFile(openHudsonFile(hudsonFileName("MSGHDR", 1)));
    files.index = HudsonFile(openHudsonFile(hudsonFileName("MSGIDX", 1)));
    files.toIndex = HudsonFile(openHudsonFile(hudsonFileName("MSGTOIDX", 1)));
    files.text = HudsonFile(openHudsonFile(hudsonFileName("MSGTXT", 1)));
    return files.workHeaders && files.workText && files.headers && files.index && files.toIndex && files.text;
}

BaseHandles realHandlesOf(const MergeFiles& files) {
    return {files.headers.get(), files.text.get(), files.toIndex.get(), files.index.get()};
}

bool textFitsBase(std::int64_t workBytes, std::int64_t realBytes) {
    if (workBytes + realBytes < MAX_MERGED_TEXT_BYTES) return true;
    logEntry("Maximum message base size has been reached (text size)", LOG_ALWAYS, 0);
    char line[80];
    std::snprintf(line, sizeof line, "- new txt size: %lu, orig txt size: %lu", static_cast<unsigned long>(workBytes),
                  static_cast<unsigned long>(realBytes));
    logEntry(line, LOG_ALWAYS, 0);
    return false;
}

bool numbersFit(std::uint32_t highest) {
    if (highest <= std::uint32_t(HUDSON_MAX_MSG_NUM)) return true;
    logEntry("Highest allowed message number has been reached", LOG_ALWAYS, 0);
    return false;
}

// Reads the counters and sizes and checks every limit before anything is written.
bool planMerge(HudsonBase& base, const MergeFiles& files, MergePlan& plan) {
    readCountersAt(base.lockHandle.get(), 1, plan.realOnDisk, plan.realInfo);
    readMsgInfo(base, 0);
    plan.workInfo = base.info;
    std::int64_t workHeaderBytes = platform::fileLength(files.workHeaders.get());
    std::int64_t workTextBytes = platform::fileLength(files.workText.get());
    std::int64_t headerBytes = platform::fileLength(files.headers.get());
    std::int64_t textBytes = platform::fileLength(files.text.get());
    if (workHeaderBytes < 0 || workTextBytes < 0 || headerBytes < 0 || textBytes < 0) return false;
    if (!textFitsBase(workTextBytes, textBytes)) return false;
    if (workHeaderBytes % HEADER_SIZE != 0 || workTextBytes % BLOCK_SIZE != 0)
        logEntry("Working copy of the message base ends in a partial record, which is left out", LOG_ALWAYS, 0);
    plan.oldHeaders = static_cast<std::uint32_t>(headerBytes / HEADER_SIZE);
    plan.oldBlocks = static_cast<std::uint32_t>(textBytes / BLOCK_SIZE);
    plan.workHeaders = static_cast<std::uint32_t>(workHeaderBytes / HEADER_SIZE);
    plan.workBlocks = static_cast<std::uint32_t>(workTextBytes / BLOCK_SIZE);
    return numbersFit(std::uint32_t(plan.realInfo.highMsg) + plan.workInfo.highMsg);
}

bool copyWorkingText(HudsonBase& base, const MergeFiles& files, const MergePlan& plan) {
    std::vector<HudsonTextBlock> blocks(TEXT_BUFFER_BLOCKS);
    for (std::uint32_t done = 0; done < plan.workBlocks;) {
        std::uint32_t count = std::min<std::uint32_t>(TEXT_BUFFER_BLOCKS, plan.workBlocks - done);
        if (!platform::readAt(files.workText.get(), done * BLOCK_SIZE, blocks.data(), count * BLOCK_SIZE) ||
            unlockRequestSeen(base) ||
            !platform::writeAt(files.text.get(), (plan.oldBlocks + done) * BLOCK_SIZE, blocks.data(),
                               count * BLOCK_SIZE))
            return false;
        done += count;
    }
    return true;
}

// Renumbers a working header into the real base; false when it does not fit.
bool renumberHeader(HudsonMsgHeader& header, const MergePlan& plan) {
    if (header.msgNum <= 0 || std::uint32_t(header.startBlock) + header.numBlocks > plan.workBlocks) return false;
    std::uint32_t number = std::uint32_t(header.msgNum) + plan.realInfo.highMsg;
    if (!numbersFit(number)) return false;
    header.msgNum = static_cast<std::int16_t>(number);
    header.startBlock = static_cast<std::uint16_t>(header.startBlock + plan.oldBlocks);
    return true;
}

bool copyWorkingHeaders(HudsonBase& base, const MergeFiles& files, const MergePlan& plan) {
    std::vector<HudsonMsgHeader> headers(HEADER_BUFFER_RECORDS);
    std::vector<HudsonMsgIndex> index(HEADER_BUFFER_RECORDS);
    std::vector<HudsonMsgToIndex> toIndex(HEADER_BUFFER_RECORDS);
    for (std::uint32_t done = 0; done < plan.workHeaders;) {
        std::uint32_t count = std::min<std::uint32_t>(HEADER_BUFFER_RECORDS, plan.workHeaders - done);
        if (!platform::readAt(files.workHeaders.get(), done * HEADER_SIZE, headers.data(), count * HEADER_SIZE))
            return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!renumberHeader(headers[i], plan)) return false;
            index[i].msgNum = headers[i].msgNum;
            index[i].board = headers[i].board;
            std::memcpy(toIndex[i].whoTo, headers[i].whoTo, sizeof toIndex[i].whoTo);
        }
        std::int64_t at = plan.oldHeaders + done;
        if (unlockRequestSeen(base) ||
            !platform::writeAt(files.headers.get(), at * HEADER_SIZE, headers.data(), count * HEADER_SIZE) ||
            !platform::writeAt(files.index.get(), at * INDEX_SIZE, index.data(), count * INDEX_SIZE) ||
            !platform::writeAt(files.toIndex.get(), at * TO_INDEX_SIZE, toIndex.data(), count * TO_INDEX_SIZE))
            return false;
        done += count;
    }
    return true;
}

bool syncRealFiles(const MergeFiles& files) {
    return platform::syncFile(files.headers.get()) && platform::syncFile(files.index.get()) &&
           platform::syncFile(files.toIndex.get()) && platform::syncFile(files.text.get());
}

std::uint16_t sumCount(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t(a) + b, 0xFFFF));
}

HudsonMsgInfo mergedCounters(const MergePlan& plan) {
    const HudsonMsgInfo& work = plan.workInfo;
    std::uint16_t oldHigh = plan.realInfo.highMsg;
    HudsonMsgInfo merged = plan.realInfo;
    if (merged.lowMsg == 0 && work.lowMsg != 0) merged.lowMsg = static_cast<std::uint16_t>(work.lowMsg + oldHigh);
    merged.highMsg = static_cast<std::uint16_t>(work.highMsg + oldHigh);
    merged.totalActive = sumCount(merged.totalActive, work.totalActive);
    for (int b = 0; b < HUDSON_BOARDS; ++b) merged.activeMsgs[b] = sumCount(merged.activeMsgs[b], work.activeMsgs[b]);
    return merged;
}

int mergeFailed(std::string_view text) {
    logEntry(text, LOG_ALWAYS, 0);
    screenNewLine();
    return 1;
}

// Once appending has begun: the real files go back to their sizes before the
// merge; when that cannot be done now, the commit record makes the next run
// do it.
int appendFailed(const MergeFiles& files, const MergePlan& plan, std::string_view text) {
    if (cutToCommit(realHandlesOf(files), plan.oldHeaders, plan.oldBlocks)) removeCommitRecord(1);
    return mergeFailed(text);
}

// The same after a write that failed, which is logged first.
int appendWriteFailed(const MergeFiles& files, const MergePlan& plan) {
    logWriteFailure();
    return appendFailed(files, plan, "Can't update the message base files");
}

int mergeUnderLock(HudsonBase& base) {
    MergeFiles files;
    MergePlan plan;
    if (!openMergeFiles(files) || !planMerge(base, files, plan))
        return mergeFailed("Can't update the message base files");
    if (!writeCommitRecord(1, makeCommitRecord(files.headers.get(), plan.oldHeaders, plan.oldBlocks, 0,
                                               plan.realOnDisk, plan.realOnDisk))) {
        logWriteFailure();
        return mergeFailed("Can't update the message base files");
    }
    try {
        if (!copyWorkingText(base, files, plan) || !copyWorkingHeaders(base, files, plan) || !syncRealFiles(files))
            return appendWriteFailed(files, plan);
    } catch (const std::bad_alloc&) {
        return appendFailed(files, plan, "Not enough memory to copy message base files");
    }
    HudsonMsgInfo merged = mergedCounters(plan);
    CommitRecord done = makeCommitRecord(files.headers.get(), plan.oldHeaders + plan.workHeaders,
                                         plan.oldBlocks + plan.workBlocks, COMMIT_MERGED, plan.realOnDisk, merged);
    if (!writeCommitRecord(1, done)) return appendWriteFailed(files, plan);
    // From here on the merge is committed: a failure ends the run, and the
    // next run completes it from the record.
    if (!writeInfoAt(base.lockHandle.get(), merged) || !platform::syncFile(base.lockHandle.get())) {
        logEntry("Can't open file MsgInfo.BBS for output", LOG_ALWAYS, 1);
        return 1;
    }
    files = MergeFiles{};
    if (!finishMergedWorkingCopy()) {
        logEntry("Can't update the message base files", LOG_ALWAYS, 1);
        return 1;
    }
    // A record that stays behind is settled and removed by the next recovery.
    removeCommitRecord(1);
    return 0;
}

}  // namespace

std::uint32_t measureHudsonBase(HudsonWriter& writer) {
    // When this fails, the writer's open tries again and ends the run.
    recoverHudsonBase(writer.base, 0);
    platform::DirEntry entry;
    std::uint32_t firstNewHeader = 0;
    if (platform::statEntry(hudsonFileName("MSGHDR", 0), entry))
        firstNewHeader = static_cast<std::uint32_t>(entry.size / HEADER_SIZE);
    writer.realTextBlocks = 0;
    if (hudsonSharing() && platform::statEntry(hudsonFileName("MSGTXT", 1), entry))
        writer.realTextBlocks = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(entry.size / BLOCK_SIZE, HUDSON_MAX_TEXT_BLOCKS));
    return firstNewHeader;
}

void openHudsonForToss(HudsonWriter& writer, int realBase) {
    if (recoverHudsonBase(writer.base, realBase) != 0) {
        logEntry("Can't open message base files for output", LOG_ALWAYS, 1);
        return;
    }
    readMsgInfo(writer.base, realBase);
    try {
        writer.headerBuffer.clear();
        writer.textBuffer.clear();
        writer.headerBuffer.reserve(HEADER_BUFFER_RECORDS);
        writer.textBuffer.reserve(TEXT_BUFFER_BLOCKS);
    } catch (const std::bad_alloc&) {
        logEntry("Not enough memory to allocate message base file buffers", LOG_ALWAYS, 2);
        return;
    }
    if (!openBaseFiles(writer, realBase)) {
        logEntry("Can't open message base files for output", LOG_ALWAYS, 1);
        return;
    }
    writer.realBase = realBase;
    writer.failed = false;
    takeFileSizes(writer, std::max<std::int64_t>(platform::fileLength(writer.headerFile.get()), 0),
                  std::max<std::int64_t>(platform::fileLength(writer.textFile.get()), 0));
    checkIndexFiles(writer);
    if (!recordCommitOf(writer)) {
        closeBaseFiles(writer);
        logEntry("Can't open message base files for output", LOG_ALWAYS, 1);
        return;
    }
    writer.open = true;
}

int writeHudsonMessage(HudsonWriter& writer, MessageBuffer& message, std::uint16_t board, int keepSeenBys) {
    if (board == 0) return 0;
    if (!writer.open || writer.failed || board > HUDSON_BOARDS || !followBase(writer)) return 1;
    int number = writer.base.info.highMsg + 1;
    if (number > HUDSON_MAX_MSG_NUM) {
        logEntry("Highest allowed message number has been reached", LOG_ALWAYS, 0);
        return 1;
    }
    if (!keepSeenBys) message.seenBy.clear();
    bool stripAreaLine = board != config.badBoard && board != config.dupBoard;
    std::uint16_t startBlock = 0;
    std::uint16_t blockCount = 0;
    if (writeText(writer, message.text.view(), message.seenBy.view(), message.path.view(), stripAreaLine, startBlock,
                  blockCount) != 0)
        return 1;
    HudsonMsgHeader header = buildHeader(message, board, number, startBlock, blockCount);
    if (writer.headerBuffer.size() == HEADER_BUFFER_RECORDS && !writeHeaderBuffer(writer)) return 1;
    writer.headerBuffer.push_back(header);
    countNewMessage(writer.base.info, number, board);
    if (writer.counters) writer.counters->messageWritten();
    return 0;
}

int writeHudsonText(HudsonWriter& writer, std::string_view text, std::string_view seenBys, std::string_view path,
                    int stripAreaLine, std::uint16_t& startBlock, std::uint16_t& blockCount) {
    if (!writer.open || writer.failed || !followBase(writer)) return 1;
    return writeText(writer, text, seenBys, path, stripAreaLine != 0, startBlock, blockCount);
}

int flushHudsonBuffers(HudsonWriter& writer) {
    if (!writer.open || writer.failed) return 1;
    return writeHeaderBuffer(writer) && writeTextBuffer(writer) ? 0 : 1;
}

int commitHudsonBase(HudsonWriter& writer, std::string_view inboundPacket) {
    if (flushHudsonBuffers(writer) != 0) return 1;
    if (!hasUncommittedData(writer) && sameMsgInfo(writer.base.info, writer.base.infoCommitted)) return 0;
    bool quickToss = (config.msgBaseOptions & MB_QUICK_TOSS) != 0;
    CommitRecord record = makeCommitRecord(writer.headerFile.get(), writer.headersOnFile, writer.blocksOnFile, 0,
                                           writer.base.infoOnDisk, writer.base.info);
    record.previousHeaders = writer.committedHeaders;
    record.previousLastHeader = headerMarkAt(writer.headerFile.get(), writer.committedHeaders);
    record.previousTextBlocks = writer.committedBlocks;
    record.infoPrevious = writer.base.infoCommitted;
    if ((!quickToss && !syncBaseFiles(writer)) || !writeCommitRecord(writer.realBase, record, inboundPacket)) {
        diskWriteFailed(writer);
        logEntry("Can't commit the message base files", LOG_ALWAYS, 0);
        return 1;
    }
    writer.recordedUnit = inboundPacket;
    writer.committedHeaders = writer.headersOnFile;
    writer.committedBlocks = writer.blocksOnFile;
    writer.base.infoCommitted = writer.base.info;
    if (!quickToss) writeMsgInfo(writer.base, writer.realBase);
    if (writer.counters) writer.counters->committed();
    return 0;
}

int beginHudsonUnit(HudsonWriter& writer, std::string_view unit) {
    if (!writer.open || writer.failed || !repeatsCommittedTag(writer.recordedUnit, unit)) return 0;
    if (recordCommitOf(writer)) return 0;
    diskWriteFailed(writer);
    logEntry("Can't commit the message base files", LOG_ALWAYS, 0);
    return 1;
}

void closeHudsonForToss(HudsonWriter& writer) {
    if (!writer.open) return;
    bool uncommitted = writer.failed || hasUncommittedData(writer);
    writer.headerBuffer.clear();
    writer.textBuffer.clear();
    HudsonBase& base = writer.base;
    bool lockNeeded = writer.realBase != 0 && hudsonSharing() && !base.lockHandle;
    bool settled = false;
    if (!lockNeeded || lockHudsonBase(base) == 0) {
        // The last commit stays unless its inbound packet is still there.
        CommitState state{commitRecordOf(writer), {}};
        readCommitRecord(writer.realBase, state);
        CommitRecord settleOn = commitToSettleOn(state);
        if (uncommitted || !isCommitOf(writer, settleOn)) {
            HudsonMsgInfo stored{};
            settled = settleToCommit(handlesOf(writer), writer.realBase, settleOn, stored) &&
                      removeCommitRecord(writer.realBase);
            if (settled) base.infoCommitted = base.infoOnDisk = stored;
        } else {
            // Nothing of ours to take back: whatever follows our last commit
            // was written by another program and stays, and so do the
            // counters it stored; ours join them when they were not stored yet.
            if (!sameMsgInfo(base.infoCommitted, base.infoOnDisk)) writeMsgInfo(base, writer.realBase);
            settled = removeCommitRecord(writer.realBase);
        }
        if (lockNeeded) unlockHudsonBase(base);
    }
    base.info = base.infoCommitted;
    closeBaseFiles(writer);
    writer.open = false;
    writer.failed = false;
    // Otherwise the commit record stays, and the next run finishes the roll-back.
    if (!settled) logEntry("Can't update the message base files", LOG_ALWAYS, 0);
}

int mergeWorkingBase(HudsonBase& base) {
    if (!hudsonSharing()) return 0;
    if (recoverHudsonBase(base, 1) != 0 || recoverHudsonBase(base, 0) != 0) return 1;
    if (!platform::fileExists(hudsonFileName("MSGHDR", 0))) return 0;
    logEntry("Updating actual message base files...", LOG_MSGBASE, 0);
    screenNewLine();
    if (lockHudsonBase(base) != 0) return 1;
    int result = mergeUnderLock(base);
    unlockHudsonBase(base);
    return result;
}

bool beginHudsonAppend(const HudsonAppendState& before, int headerFile) {
    return writeCommitRecord(
        1, makeCommitRecord(headerFile, before.headers, before.textBlocks, 0, before.info, before.info));
}

bool commitHudsonAppend(const HudsonAppendState& before, const HudsonAppendState& after,
                        const std::vector<int>& files, int infoHandle) {
    for (int handle : files)
        if (!platform::syncFile(handle)) return false;
    if (!writeCommitRecord(
            1, makeCommitRecord(files.front(), after.headers, after.textBlocks, 0, before.info, after.info)))
        return false;
    // From here on the append is committed: the next recovery completes the
    // counters when they cannot be stored now.
    return writeInfoAt(infoHandle, after.info) && platform::syncFile(infoHandle) && removeCommitRecord(1);
}

void dropHudsonAppend() { removeCommitRecord(1); }

int recoverHudsonBase(HudsonBase& base, int realBase) {
    if (!finishHudsonSwap() || !finishMergedWorkingCopy()) {
        logEntry("Can't update the message base files", LOG_ALWAYS, 0);
        return 1;
    }
    CommitState state{};
    if (!readCommitRecord(realBase, state)) return 0;
    bool lockNeeded = realBase != 0 && hudsonSharing() && !base.lockHandle;
    if (lockNeeded && lockHudsonBase(base) != 0) return 1;
    bool settled = settleBaseFiles(realBase, state) && removeCommitRecord(realBase);
    if (lockNeeded) unlockHudsonBase(base);
    if (settled) return 0;
    logEntry("Can't update the message base files", LOG_ALWAYS, 0);
    return 1;
}
