/*
 * Maintains the Hudson base in two steps: an analysis reads the headers and decides in memory
 * which messages stay, how they are numbered and chained and which text blocks they use;
 * rewriteHudsonBase then gets that MaintWork. The commands differ in the switches and boards they
 * put into MaintWork and share this path through maintainHudsonBase. The base is opened for
 * reading here, so a run that ends during the analysis leaves it unchanged. JAM areas are handed
 * one by one to jamMaint, after the Hudson base.
 */
#include "maint/hudson_maint.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <unordered_map>

#include "maint/board_table.h"
#include "maint/hudson_rewrite.h"
#include "maint/services.h"
#include "msgbase/jam_maint.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "shared/config.h"
#include "shared/crc32.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/record_file.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr std::size_t HEADER_BATCH = 248;
constexpr std::uint32_t MAX_HEADERS = 65536;
constexpr std::uint32_t MAX_BLOCKS = 65535;
constexpr std::uint32_t SECONDS_PER_DAY = 86400;

bool isBoard(unsigned board) { return board >= 1 && board <= HUDSON_BOARDS; }
bool isDeleted(const HudsonMsgHeader& header) { return (header.msgAttr & HMSG_DELETED) != 0; }
void markDeleted(HudsonMsgHeader& header) { header.msgAttr |= HMSG_DELETED; }

// Opens a file of the base read-only; -1 when it cannot be.
int openBaseFile(const char* name) {
    return openFile(mbPath(name), platform::OPEN_READ | platform::DENY_NONE, platform::MODE_SHARED);
}

// The length of a file of the base, -1 when it cannot be taken.
std::int64_t baseFileLength(const char* name) {
    int handle = openBaseFile(name);
    if (handle < 0) return -1;
    std::int64_t length = platform::fileLength(handle);
    platform::closeFile(handle);
    return length;
}

// Record 0 of LASTREAD.BBS; all zero on a node without users.
void readSysopLastRead(MaintWork& work) {
    const std::vector<HudsonLastRead> records = readLastRead();
    // An all-zero record sets the last-read number of each board to 0, and purge then spares all
    // messages of a board with AREA_KEEP_SYSOP.
    work.sysopLastRead = records.empty() ? HudsonLastRead{} : records[0];
}

void readOldInfo(MaintWork& work) {
    int handle = openBaseFile("MSGINFO.BBS");
    long got = handle >= 0 ? platform::readFile(handle, &work.oldInfo, sizeof work.oldInfo) : -1;
    if (handle >= 0) platform::closeFile(handle);
    if (got < 0) logEntry("Can't open file MsgInfo.BBS for input", LOG_ALWAYS, EXIT_FILE_ERROR);
}

// A base with more headers or text blocks than the maps hold is refused
// before anything is decided.
void measureBase(MaintWork& work) {
    const std::int64_t textLength = baseFileLength("MSGTXT.BBS");
    if (textLength < 0) logEntry("File status request error", LOG_ALWAYS, EXIT_FILE_ERROR);
    const std::int64_t headerLength = baseFileLength("MSGHDR.BBS");
    if (headerLength < 0) logEntry("Can't open MsgHdr.BBS for update", LOG_ALWAYS, EXIT_FILE_ERROR);
    // Text blocks have 256 bytes and headers 187, and an incomplete record at the end does not
    // count: 1000 bytes of MSGHDR.BBS are 5 headers with 65 bytes left over.
    if (textLength / 256 > MAX_BLOCKS || headerLength / 187 > MAX_HEADERS)
        logEntry("Message base too large", LOG_ALWAYS, EXIT_FILE_ERROR);
    work.blocks = static_cast<std::uint32_t>(textLength / 256);
    work.headers = static_cast<std::uint32_t>(headerLength / 187);
}

void switchOnAutoRenumber(MaintWork& work) {
    // Needs readOldInfo first. With autoRenumber at 30000, a highest number of 29999 changes
    // nothing and 30000 switches renumbering on.
    if ((work.switches & MAINT_RENUMBER) || config.autoRenumber > work.oldInfo.highMsg) return;
    work.switches |= MAINT_RENUMBER;
    logEntry("Message base AutoRenumbering activated", LOG_ALWAYS, 0);
}

// Reads MSGHDR.BBS batch by batch, with the progress when showing;
// visit(header, index) sees every header.
template <typename Visit>
void forEachHeader(const MaintWork& work, bool showing, Visit visit) {
    int handle = openFile(mbPath("MSGHDR.BBS"), platform::OPEN_READ | platform::DENY_ALL, platform::MODE_SHARED);
    if (handle < 0) logEntry("Can't open MsgHdr.BBS for update", LOG_ALWAYS, EXIT_FILE_ERROR);
    std::vector<HudsonMsgHeader> batch(HEADER_BATCH);
    std::uint32_t index = 0;
    while (index < work.headers) {
        if (showing) screenShowPercent(index, work.headers);
        // 500 headers are read as 248, 248 and 4. work.headers comes from the file length, so a
        // short read is an error and not the end of the file.
        const std::size_t count = std::min<std::size_t>(HEADER_BATCH, work.headers - index);
        if (platform::readFile(handle, batch.data(), count * sizeof(HudsonMsgHeader)) !=
            static_cast<long>(count * sizeof(HudsonMsgHeader))) {
            platform::closeFile(handle);
            logEntry("Can't read MsgHdr.BBS", LOG_ALWAYS, EXIT_FILE_ERROR);
        }
        for (std::size_t k = 0; k < count; ++k, ++index) {
            yieldTimeSlice(0);
            visit(batch[k], index);
        }
    }
    platform::closeFile(handle);
    if (showing) screenFinishPercent();
}

bool dateParses(const HudsonMsgHeader& header, std::uint32_t& time) {
    std::uint16_t year, month, day, hour, minute;
    if (parseHudsonDateTime(std::span<const char, 6>(header.postTime), std::span<const char, 9>(header.postDate), year,
                            month, day, hour, minute) != 0)
        return false;
    time = makeTime(year, month, day, hour, minute, 0);
    return true;
}

// The rules that do not depend on the purge: Move, undelete, bad boards and
// dates, Delete. Counted only when counts is given.
void applyFixedRules(const MaintWork& work, HudsonMsgHeader& header, MaintWork::Counts* counts) {
    MaintWork::Counts ignored;
    MaintWork::Counts& c = counts ? *counts : ignored;
    if (isDeleted(header)) ++c.alreadyDeleted;
    if ((work.switches & MAINT_MOVE) && header.board == work.moveFrom) header.board = work.moveTo;
    if ((work.switches & MAINT_UNDELETE) && isDeleted(header) &&
        (work.undeleteBoard == 0 || header.board == work.undeleteBoard)) {
        header.msgAttr &= static_cast<std::uint8_t>(~HMSG_DELETED);
        ++c.undeleted;
    }
    if ((work.switches & MAINT_BAD_DATES_BOARDS) && !isDeleted(header)) {
        std::uint32_t time;
        // The board is tested first, so a message with a bad board and a bad date counts once, as
        // a bad board.
        if (!isBoard(header.board)) {
            markDeleted(header);
            ++c.badBoard;
        } else if (!dateParses(header, time)) {
            markDeleted(header);
            ++c.badDates;
        }
    }
    if ((work.switches & MAINT_DELETE_BOARD) && !isDeleted(header) && header.board == work.deleteBoard) {
        markDeleted(header);
        ++c.deleted;
    }
}

// Decides the fate of each header in file order and leaves the results in MaintWork: kept,
// blockUsed, the new MSGINFO and a HeaderWork for each header. An object serves one run, since its
// number counter and chain map are not reset.
class Analysis {
public:
    explicit Analysis(MaintWork& work) : work_(work), runStart_(runStartTime()) {}

    void run() {
        screenPrint("Analyzing the message base...");
        // purge needs the totals of whole boards, so this pass has to be over before the first
        // header is analyzed.
        countLiveMessages();
        work_.work.assign(work_.headers, HeaderWork{});
        work_.kept.assign(work_.headers, false);
        work_.blockUsed.assign(work_.blocks, false);
        work_.newInfo = HudsonMsgInfo{};
        openTextForFix();
        forEachHeader(work_, true, [this](HudsonMsgHeader& header, std::uint32_t i) { analyze(header, i); });
        if (text_ >= 0) platform::closeFile(text_);
    }

private:
    // The live messages per board as the purge by count sees them: counted
    // from the headers after the fixed rules, not taken from MSGINFO.BBS.
    void countLiveMessages() {
        live_.fill(0);
        if (!(work_.switches & MAINT_PURGE)) return;
        forEachHeader(work_, false, [this](HudsonMsgHeader& header, std::uint32_t) {
            applyFixedRules(work_, header, nullptr);
            if (!isDeleted(header) && isBoard(header.board)) ++live_[header.board];
        });
    }

    void openTextForFix() {
        if (!(work_.switches & MAINT_FIX_TEXT_LENGTH)) return;
        // Without the switch text_ stays -1, which tells checkText to use the block counts of the
        // headers as they are.
        text_ = openFile(mbPath("MSGTXT.BBS"), platform::OPEN_READ | platform::DENY_ALL, platform::MODE_SHARED);
        if (text_ < 0) logEntry("Can't open MsgTxt.BBS for read-only", LOG_ALWAYS, EXIT_FILE_ERROR);
    }

    // Each step sees what the earlier ones decided: a header deleted on the way does not reach
    // checkText, so it is not kept and claims no blocks. recover follows purge, so a message moved
    // to the recovery board is not measured against that board's limits in this run.
    void analyze(HudsonMsgHeader& header, std::uint32_t i) {
        applyFixedRules(work_, header, &work_.counts);
        if (!isDeleted(header) && isBoard(header.board) && (work_.switches & MAINT_PURGE)) purge(header);
        if ((work_.switches & MAINT_RECOVER) && !isDeleted(header)) recover(header);
        if (!isDeleted(header)) checkText(header, i);
        // With MAINT_PACK numbers go to kept messages alone, otherwise to all headers: kept,
        // deleted, kept gives 1 and 2 with it, and 1, 2 and 3 without. enter comes afterwards
        // because it records the final number.
        if ((work_.switches & MAINT_RENUMBER) && (work_.kept[i] || !(work_.switches & MAINT_PACK)))
            header.msgNum = static_cast<std::int16_t>(++numberCounter_);
        if (work_.kept[i]) enter(header, i);
    }

    std::uint32_t messageTime(const HudsonMsgHeader& header, const BoardInfoEntry& board) {
        HudsonSortCache cache;
        if (readSortCache(header, cache)) {
            // A message dated more than a day after the start of the run is aged by its arrival; a
            // date far in the future would otherwise keep it from expiring.
            if ((board.options & AREA_ARRIVAL_DATE) || cache.messageTime > runStart_ + SECONDS_PER_DAY)
                return cache.arrivalTime;
            return cache.messageTime;
        }
        std::uint32_t time;
        if (dateParses(header, time)) return time;
        screenNewLine();
        char text[96];
        std::snprintf(text, sizeof text, "Bad date in message base: message #%u in board #%u",
                      static_cast<unsigned>(static_cast<std::uint16_t>(header.msgNum)), header.board);
        logEntry(text, LOG_ALWAYS, 0);
        // The current time gives the message no age, so the day limits leave it alone.
        return platform::wallNow();
    }

    static bool olderThan(std::uint32_t time, unsigned days, std::uint32_t now) {
        // 0 days means no limit. The sum is formed in 64 bits, so it cannot wrap. With 30 days
        // (2592000 seconds) a message exactly that old stays, and one second more lets it go.
        return days != 0 && static_cast<std::uint64_t>(time) + std::uint64_t{days} * SECONDS_PER_DAY < now;
    }

    void purge(HudsonMsgHeader& header) {
        const BoardInfoEntry& board = BoardInfo[header.board];
        const auto number = static_cast<std::uint16_t>(header.msgNum);
        // With 50 as the last-read number, messages from 50 on stay and 49 can still be purged.
        // Messages spared here remain in the live count.
        if ((board.options & AREA_KEEP_SYSOP) && work_.sysopLastRead.lastRead[header.board - 1] <= number) return;
        const std::uint32_t time = messageTime(header, board);
        // The count falls with each purged message, whichever limit took it. With a maximum of 100
        // and 103 live messages, the first three in the file go; then live is 100 and the rest
        // depends on age.
        unsigned& live = live_[header.board];
        const bool purged = (board.maxMessages != 0 && live > board.maxMessages) ||
                            olderThan(time, board.daysOld, runStart_) ||
                            ((header.msgAttr & HMSG_RECEIVED) && olderThan(time, board.daysReceived, runStart_));
        if (!purged) return;
        markDeleted(header);
        if (live > 0) --live;
        ++work_.counts.deleted;
    }

    // A message of a board without a definition goes to the recovery board,
    // or is deleted when there is none.
    void recover(HudsonMsgHeader& header) {
        // Board 0 and numbers above 200 have no definition either, so such messages are recovered
        // too.
        if (BoardInfo[header.board].definitions != 0) return;
        // Without a purge live_ was not filled and holds zeros; the test keeps the count from
        // wrapping.
        if (isBoard(header.board) && live_[header.board] > 0) --live_[header.board];
        if (config.recoveryBoard != 0)
            header.board = static_cast<std::uint8_t>(config.recoveryBoard);
        else
            markDeleted(header);
        ++work_.counts.recovered;
    }

    // A text that lies inside MSGTXT.BBS and shares no block with an
    // earlier message keeps its message; /T ends a text at its first short
    // block.
    void checkText(HudsonMsgHeader& header, std::uint32_t i) {
        const std::uint32_t start = header.startBlock;
        std::uint32_t count = header.numBlocks;
        // With 100 blocks in the file, a text of 2 blocks from block 98 passes and one of 3 does
        // not; 256 blocks or more are refused as well.
        if (start >= work_.blocks || count >= 256 || start + count > work_.blocks) return;
        if (text_ >= 0) count = fixedLength(start, count);
        bool crosslinked = false;
        // All blocks are tested before one is claimed: if blocks 10 to 12 are taken, a later text
        // from 12 to 14 is dropped, and 13 and 14 stay free for others.
        for (std::uint32_t k = 0; k < count; ++k)
            if (work_.blockUsed[start + k]) crosslinked = true;
        if (crosslinked) {
            ++work_.counts.crosslinked;
            return;
        }
        for (std::uint32_t k = 0; k < count; ++k) work_.blockUsed[start + k] = true;
        work_.usedBlocks += count;
        ++work_.validMessages;
        work_.kept[i] = true;
        work_.work[i].numBlocks = static_cast<std::uint16_t>(count);
    }

    std::uint32_t fixedLength(std::uint32_t start, std::uint32_t count) {
        HudsonTextBlock block;
        // A full block holds 255 characters; the last one may be shorter, so it is not read. A
        // length of 100 in the third of five blocks gives 3. A block that cannot be read leaves
        // the count as it is.
        for (std::uint32_t k = 0; k + 1 < count; ++k) {
            if (!platform::readAt(text_, std::int64_t(start + k) * 256, &block, sizeof block)) return count;
            if (static_cast<unsigned char>(block.text[0]) < 255) {
                ++work_.counts.badTextLength;
                return k + 1;
            }
        }
        return count;
    }

    // A kept message counts in the new MSGINFO and joins its board's reply
    // chains: it points back to the nearest older message of the board with
    // the same subject key, which points forward to it.
    void enter(const HudsonMsgHeader& header, std::uint32_t i) {
        const auto number = static_cast<std::uint16_t>(header.msgNum);
        HudsonMsgInfo& info = work_.newInfo;
        if (isBoard(header.board)) ++info.activeMsgs[header.board - 1];
        if (info.lowMsg == 0 || number < info.lowMsg) info.lowMsg = number;
        if (number > info.highMsg) info.highMsg = number;
        ++info.totalActive;

        HeaderWork& entry = work_.work[i];
        entry.newNumber = number;
        entry.subjectKey = subjectKey(header);
        if (!isBoard(header.board)) return;
        // The board in the upper half keeps equal subjects on different boards apart. The map
        // holds the index of the latest message with a key: for messages 5, 9 and 12 of one
        // subject, 9 points back to 5 and on to 12.
        const std::uint64_t key = std::uint64_t{header.board} << 32 | entry.subjectKey;
        auto [found, inserted] = lastWithKey_.try_emplace(key, i);
        if (inserted) return;
        HeaderWork& previous = work_.work[found->second];
        entry.prevReply = previous.newNumber;
        previous.nextReply = entry.newNumber;
        found->second = i;
    }

    static std::uint32_t subjectKey(const HudsonMsgHeader& header) {
        HudsonSortCache cache;
        // The cached key and the one calculated from the subject have to agree, or messages with
        // and without a cache would form separate chains. Without the reply prefix an answer gets
        // the key of its original.
        if (readSortCache(header, cache)) return cache.subjectKey;
        return crc32SubjectKey(skipReplyPrefix(pascalText(header.subject)));
    }

    MaintWork& work_;
    std::uint32_t runStart_;
    std::array<unsigned, 256> live_{};
    int text_ = -1;
    unsigned numberCounter_ = 0;
    std::unordered_map<std::uint64_t, std::uint32_t> lastWithKey_;
};

// Stores for each group of eight blocks how many used blocks lie before it, so that
// newBlockPosition has to look at seven blocks at most. It needs the finished blockUsed of the
// analysis.
void computeBlockBases(MaintWork& work) {
    work.blockBase.assign((work.blocks + 7) / 8 + 1, 0);
    std::uint32_t used = 0;
    for (std::uint32_t b = 0; b < work.blocks; ++b) {
        if (b % 8 == 0) work.blockBase[b / 8] = used;
        if (work.blockUsed[b]) ++used;
    }
}

void reportLine(const char* format, unsigned count, const char* extra = "") {
    char text[64];
    std::snprintf(text, sizeof text, format, count, extra);
    logEntry(text, LOG_STATISTICS, 0);
}

void reportAnalysis(const MaintWork& work) {
    const MaintWork::Counts& c = work.counts;
    const bool deleting = work.switches & MAINT_DELETE_BOARD;
    if (work.switches & MAINT_UNDELETE)
        reportLine("Undeleted   : %u msgs", c.undeleted);
    else if (!deleting && c.alreadyDeleted != 0)
        reportLine("Already del.: %u msgs", c.alreadyDeleted);
    if (c.crosslinked != 0) reportLine("Crosslinked : %u msgs (fixed)", c.crosslinked);
    if (c.badBoard != 0)
        reportLine("Bad board # : %u msgs%s", c.badBoard, (work.switches & MAINT_BAD_DATES_BOARDS) ? " (fixed)" : "");
    if (c.badDates != 0) reportLine("Bad dates   : %u msgs (fixed)", c.badDates);
    if (c.badTextLength != 0) reportLine("Bad txt len : %u msgs (fixed)", c.badTextLength);
    // recovered counts moved and deleted messages alike, so the wording follows whether there is a
    // recovery board.
    if (work.switches & MAINT_RECOVER)
        reportLine(config.recoveryBoard != 0 ? "Recovered   : %u msgs" : "Recov'd/del : %u msgs", c.recovered);
    if (work.switches & (MAINT_PURGE | MAINT_DELETE_BOARD)) reportLine("Deleted     : %u msgs", c.deleted);
}

// A base without files is empty: nothing to analyze, and nothing written
// that would create it.
void maintainHudsonBase(MaintWork& work) {
    if (hudsonBaseAbsent()) {
        reportAnalysis(work);
        return;
    }
    analyzeHudsonBase(work);
    reportAnalysis(work);
    screenPrint("Updating reply-chains in memory...");
    screenFinishPercent();
    rewriteHudsonBase(work);
}

// A JAM base whose maintenance failed (logged, the base left as it was)
// ends the run with exit code 1, once the other areas are done, so that a
// batch file stops.
void endOnFailedJamAreas(unsigned failed) {
    if (failed == 0) return;
    logEntry("JAM base maintenance failed in " + std::to_string(failed) + (failed == 1 ? " area" : " areas"),
             LOG_ALWAYS, EXIT_FILE_ERROR);
}

// The JAM areas of the run, handed to JAM maintenance one by one.
class JamAreas {
public:
    JamAreas(const std::vector<std::string_view>& tags, std::uint32_t switches)
        : tags_(tags), matched_(tags.size(), false), switches_(switches) {}

    // The count of areas whose maintenance failed.
    unsigned run() {
        ConfigFileHeader* header = nullptr;
        std::uint8_t* record = nullptr;
        if (!openRecordFile(RECORD_FILE_AREAS, header, record)) return 0;
        // Not const: maintain clears a flag in this shared buffer and writes it back as record i.
        auto& area = *reinterpret_cast<AreaRecord*>(record);
        for (int i = 0; i < header->recordCount; ++i) {
            yieldTimeSlice(0);
            if (readRecord(RECORD_FILE_AREAS, i) && selected(area)) maintain(area, i);
        }
        closeRecordFile(RECORD_FILE_AREAS);
        for (std::size_t t = 0; t < tags_.size(); ++t)
            if (!matched_[t]) logEntry(std::string(tags_[t]) + " is not a JAM area or does not exist", LOG_ALWAYS, 0);
        if (saved_ > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "Space saved (JAM) : %lu bytes", static_cast<unsigned long>(saved_));
            logEntry(text, LOG_STATISTICS, 0);
        }
        return failed_;
    }

private:
    bool selected(const AreaRecord& area) {
        if (area.jamBase[0] == '\0' || !(area.options & AREA_ACTIVE)) return false;
        if ((switches_ & MAINT_MODIFIED_JAM_ONLY) && !(area.runFlags & AREA_RUN_NEW_MAIL)) return false;
        if (tags_.empty()) return true;
        bool any = false;
        // Does not stop at the first match, so a tag given twice is marked both times and not
        // reported as missing.
        for (std::size_t t = 0; t < tags_.size(); ++t) {
            if (!equalsNoCase(fieldText(area.tag), tags_[t])) continue;
            matched_[t] = true;
            any = true;
        }
        return any;
    }

    void maintain(AreaRecord& area, int index) {
        if (!announced_) screenPrint("Processing JAM areas...\n");
        announced_ = true;
        const int result = jamMaint(area, switches_, fieldText(config.sysopName), saved_);
        if (result < 0) ++failed_;
        // The new-mail mark is cleared after result 0 alone; after any other result the area is
        // still selected by the next run with MAINT_MODIFIED_JAM_ONLY.
        if (result != 0) return;
        if (!(area.runFlags & AREA_RUN_NEW_MAIL)) return;
        area.runFlags &= static_cast<std::uint8_t>(~AREA_RUN_NEW_MAIL);
        writeRecord(RECORD_FILE_AREAS, index);
    }

    std::vector<std::string_view> tags_;
    std::vector<bool> matched_;
    std::uint32_t switches_;
    std::uint32_t saved_ = 0;
    unsigned failed_ = 0;
    bool announced_ = false;
};

void endHudsonCommand() { logActiveTime(); }

}  // namespace

std::vector<HudsonLastRead> readLastRead() {
    const std::string path = mbPath("LASTREAD.BBS");
    std::vector<HudsonLastRead> records;
    if (!readHudsonLastRead(path, records)) logEntry("Can't read file " + path, LOG_ALWAYS, EXIT_FILE_ERROR);
    return records;
}

// Gives the place of a block once the unused ones are squeezed out. With blocks 0, 1, 3 and 9
// used, block 9 starts from the 3 of its group, finds block 8 unused and lands at 3.
std::uint32_t MaintWork::newBlockPosition(std::uint32_t block) const {
    std::uint32_t position = blockBase[block / 8];
    for (std::uint32_t b = block & ~7u; b < block; ++b)
        if (blockUsed[b]) ++position;
    return position;
}

// The order is fixed: the renumber decision reads oldInfo, the analysis needs the table sizes, the
// last-read numbers and the final switches, and the block bases need its blockUsed.
void analyzeHudsonBase(MaintWork& work) {
    readSysopLastRead(work);
    measureBase(work);
    readOldInfo(work);
    switchOnAutoRenumber(work);
    Analysis(work).run();
    computeBlockBases(work);
}

void runMaint(const std::vector<std::string_view>& arguments, std::uint32_t switches) {
    // A first argument without a slash is an area tag, and tags are used by the JAM part alone, so
    // that part must not be switched off.
    if (!arguments.empty() && !arguments[0].starts_with('/')) switches &= ~MAINT_HUDSON_ONLY;
    if (!(switches & MAINT_JAM_ONLY)) {
        // Lives in its own block so that its tables are freed before the JAM areas are processed.
        MaintWork work;
        work.switches = switches;
        maintainHudsonBase(work);
    }
    const unsigned failed = (switches & MAINT_HUDSON_ONLY) ? 0 : JamAreas(arguments, switches).run();
    // Comes before the next call, which ends the run when a JAM area failed.
    endHudsonCommand();
    endOnFailedJamAreas(failed);
}

void runDelete(const std::vector<std::string_view>& arguments) {
    const AreaRecord* area = nullptr;
    const int board = boardArgument(arguments[0], static_cast<int>(arguments.size()), area);
    char text[200];
    if (board < 0) {
        std::snprintf(text, sizeof text, "Deleting all messages in area %.50s (JAM base %.60s)",
                      std::string(fieldText(area->tag)).c_str(), std::string(fieldText(area->jamBase)).c_str());
        logEntry(text, LOG_ALWAYS, 0);
        std::uint32_t saved = 0;
        endOnFailedJamAreas(jamMaint(*area, MAINT_DELETE_BOARD, fieldText(config.sysopName), saved) < 0 ? 1 : 0);
        return;
    }
    std::snprintf(text, sizeof text, "Deleting all messages in Hudson board %d", board);
    logEntry(text, LOG_ALWAYS, 0);
    MaintWork work;
    // The other rules stay off, but checkText runs under any switches, so crosslinked messages on
    // other boards are not kept in this run either.
    work.switches = MAINT_DELETE_BOARD;
    work.deleteBoard = static_cast<std::uint8_t>(board);
    maintainHudsonBase(work);
    endHudsonCommand();
}

void runUndelete(const std::vector<std::string_view>& arguments) {
    const AreaRecord* area = nullptr;
    const int board = boardArgument(arguments[0], static_cast<int>(arguments.size()), area);
    if (board < 0) logEntry("This function does not yet support the JAM base", LOG_ALWAYS, EXIT_JAM_UNSUPPORTED);
    char text[64];
    std::snprintf(text, sizeof text, "Undeleting all deleted messages in board %d", board);
    logEntry(text, LOG_ALWAYS, 0);
    MaintWork work;
    work.switches = MAINT_UNDELETE;
    // applyFixedRules takes 0 as all boards; a board named here is not 0, so one board alone is
    // revived.
    work.undeleteBoard = static_cast<std::uint8_t>(board);
    maintainHudsonBase(work);
    endHudsonCommand();
}

void runMove(const std::vector<std::string_view>& arguments) {
    const AreaRecord* area = nullptr;
    const int from = boardArgument(arguments[0], static_cast<int>(arguments.size()), area);
    if (from < 0) logEntry("This function does not yet support the JAM base", LOG_ALWAYS, EXIT_JAM_UNSUPPORTED);
    // The count starts at the word itself, so the second argument is passed with one less than the
    // first.
    const int to = boardArgument(arguments[1], static_cast<int>(arguments.size() - 1), area);
    if (to < 0) logEntry("This function does not yet support the JAM base", LOG_ALWAYS, EXIT_JAM_UNSUPPORTED);
    // Moving a board onto itself would only clear its messages' not-yet-sent
    // marks.
    if (from == to) {
        logEntry("Nothing to do!", LOG_ALWAYS, 0);
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Moving all messages in board %d to board %d", from, to);
    logEntry(text, LOG_ALWAYS, 0);
    MaintWork work;
    work.switches = MAINT_MOVE;
    // Deleted messages of the board are moved too, since applyFixedRules changes the board without
    // looking at the mark.
    work.moveFrom = static_cast<std::uint8_t>(from);
    work.moveTo = static_cast<std::uint8_t>(to);
    maintainHudsonBase(work);
    endHudsonCommand();
}
