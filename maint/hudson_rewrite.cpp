/*
 * Writes the analysed Hudson message base back to disk, either into work files that replace the
 * old ones at the very end or straight over the existing files. The analysis result supplies the
 * decisions: which headers stay, their reply links and where each text block lands. Headers go
 * first, because that pass builds the table from old to new message numbers and finds the highest
 * number written. The last-read and user files are then translated through the table, and the info
 * file takes its high number from the same pass. Text is rewritten only when packing.
 */
#include "maint/hudson_rewrite.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "maint/board_table.h"
#include "maint/services.h"
#include "msgbase/hudson_swap.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr std::size_t HEADER_BATCH = 248;
constexpr std::size_t TEXT_BATCH = 165;
// Must stay even: LASTREAD.BBS is handled as a run of two-byte numbers, and an odd chunk would
// split one across two reads.
constexpr std::size_t LASTREAD_CHUNK = 24800;
// What one message takes in the three header files together, used for the disk space estimate.
constexpr std::uint32_t HEADER_BYTES = sizeof(HudsonMsgHeader) + sizeof(HudsonMsgIndex) + sizeof(HudsonMsgToIndex);

// The files a rewrite may write, in the order they are put in place.
enum Slot { HEADERS, INDEX, TO_INDEX, TEXT, INFO, LAST_READ, USERS, SLOTS };
// Indexed by Slot, as is WORK_NAMES, so both lists must follow the order of the enum.
const char* const FILE_NAMES[SLOTS] = {"MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS",
                                       "MSGINFO.BBS", "LASTREAD.BBS", "USERS.BBS"};
const char* const WORK_NAMES[SLOTS] = {"MSGHDR.$$$", "MSGIDX.$$$", "MSGTOIDX.$$$", "MSGTXT.$$$",
                                       "MSGINFO.$$$", "LASTREAD.$$$", "USERS.$$$"};
const char* const BACKUP_NAMES[] = {"MSGHDR.BAK", "MSGIDX.BAK", "MSGTOIDX.BAK", "MSGTXT.BAK", "MSGINFO.BAK"};

// Board 0 is not a board; a header carrying it, or a number above HUDSON_BOARDS, loses its reply
// links.
bool isBoard(unsigned board) { return board >= 1 && board <= HUDSON_BOARDS; }

// The message-number field of a user record of the configured BBS program.
struct UserRecordLayout {
    std::size_t size, numberOffset;
    bool wide;  // 32 bits
};
// The result also serves as a plausibility check: chooseFiles leaves USERS.BBS alone when its size
// is no multiple of the record size chosen here.
UserRecordLayout userRecordLayout() {
    if (config.bbsProgram >= 4 && config.bbsProgram <= 7) return {1016, 452, true};
    return {158, 130, false};
}

[[noreturn]] void cantWrite() {
    logEntry("Can't create purged/packed message files", LOG_ALWAYS, EXIT_FILE_ERROR);
    endRun(EXIT_FILE_ERROR);
}

// A short write counts as a failure, as on a full disk. A count of zero is normal: packing can
// drop every header or block of a batch.
void writeAll(int handle, const void* data, std::size_t count) {
    if (count != 0 && platform::writeFile(handle, data, count) != static_cast<long>(count)) cantWrite();
}

// Removes the leading "RE:" and "(R)", each with the blanks after it. The
// bytes after the subject (the sort cache of a short subject) stay.
void stripReplyPrefixes(HudsonMsgHeader& header) {
    char* field = header.subject;
    std::size_t length = pascalText(header.subject).size();
    std::size_t start = 1;
    auto at = [&](std::size_t n) { return asciiUpper(field[start + n]); };
    while (length >= 3 && ((at(0) == 'R' && at(1) == 'E' && at(2) == ':') || (at(0) == '(' && at(1) == 'R' && at(2) == ')'))) {
        start += 3;
        length -= 3;
        while (length > 0 && field[start] == ' ') {
            ++start;
            --length;
        }
    }
    // Nothing was stripped, so the field stays as it is, byte for byte.
    if (start == 1) return;
    // Taken before the length byte changes. It bounds the clearing below to the old text, which
    // keeps the bytes behind the subject intact.
    const std::size_t oldEnd = 1 + pascalText(header.subject).size();
    std::memmove(field + 1, field + start, length);
    std::memset(field + 1 + length, 0, oldEnd - 1 - length);
    field[0] = static_cast<char>(length);
}

class Rewrite {
public:
    explicit Rewrite(MaintWork& work) : work_(work), pack_(work.switches & MAINT_PACK) {}

    // The order matters: renumberUserFiles needs the number table that writeHeaders fills,
    // writeInfo needs its highest number, and finish may only run once every output is complete.
    void run() {
        chooseMode();
        chooseFiles();
        openOutputs();
        writeHeaders();
        if (work_.switches & MAINT_RENUMBER) renumberUserFiles();
        if (pack_) packText();
        writeInfo();
        finish();
        reportSpaceSaved();
    }

private:
    void chooseMode() {
        inPlace_ = (work_.switches & MAINT_FORCE_IN_PLACE) != 0;
        // Old backups go before the space check, so the room they held counts as free.
        if (pack_ && !inPlace_)
            for (const char* name : BACKUP_NAMES) platform::removeFile(mbPath(name));
        if (!inPlace_ && !enoughSpace()) {
            if (!(work_.switches & MAINT_IN_PLACE_WHEN_SHORT))
                logEntry("Not enough disk space available to pack the message base", LOG_ALWAYS, EXIT_FILE_ERROR);
            // From here on the run behaves as if writing in place had been requested from the
            // start: no work files and no backups.
            inPlace_ = true;
        }
        if (inPlace_ && pack_) logEntry("Overwriting existing message base files. DO NOT INTERRUPT!", LOG_ALWAYS, 0);
    }

    // Estimates the size of the new header files, plus the text when packing. With 1000 valid
    // messages and 3000 used blocks that is 1000 * 226 + 3000 * 256 = 994,000 bytes. Without
    // packing every old header counts, since none is dropped. A negative answer for the free space
    // lets the run go ahead.
    bool enoughSpace() const {
        std::uint64_t needed = std::uint64_t{pack_ ? work_.validMessages : work_.headers} * HEADER_BYTES;
        if (pack_) needed += std::uint64_t{work_.usedBlocks} * sizeof(HudsonTextBlock);
        const std::int64_t free = diskFreeBytes(hudsonDirectory());
        return free < 0 || needed <= static_cast<std::uint64_t>(free);
    }

    void chooseFiles() {
        used_.fill(false);
        used_[HEADERS] = used_[INDEX] = used_[TO_INDEX] = used_[INFO] = true;
        used_[TEXT] = pack_;
        if (!(work_.switches & MAINT_RENUMBER)) return;
        // A node without users has no last-read numbers to carry over.
        used_[LAST_READ] = platform::fileExists(mbPath(FILE_NAMES[LAST_READ]));
        const std::string users = mbPath(FILE_NAMES[USERS]);
        platform::DirEntry entry;
        if (!platform::statEntry(users, entry)) return;
        // A file of 316 bytes fits two records of 158 but no whole number of records of 1016. On a
        // mismatch only USERS.BBS is skipped; the base and LASTREAD.BBS are still renumbered.
        if (entry.size % userRecordLayout().size != 0) {
            screenNewLine();
            logEntry("Incorrect USERS.BBS version, check BBS program settings!", LOG_ALWAYS, 0);
            return;
        }
        used_[USERS] = true;
    }

    void openOutputs() {
        if (inPlace_) return openInPlace();
        std::vector<HudsonRebuiltFile> files;
        for (int slot = 0; slot < SLOTS; ++slot) {
            if (!used_[slot]) continue;
            // Unused slots get no entry in the list, so slot and list position can differ: without
            // text, INFO is slot 4 but entry 3.
            rebuildIndex_[slot] = files.size();
            files.push_back({FILE_NAMES[slot], WORK_NAMES[slot]});
        }
        rebuild_ = std::make_unique<HudsonRebuild>(std::move(files));
        for (int slot = 0; slot < SLOTS; ++slot) {
            if (!used_[slot]) continue;
            output_[slot] = rebuild_->create(rebuildIndex_[slot]);
            if (output_[slot] < 0) cantCreate();
        }
    }

    void openInPlace() {
        for (int slot = 0; slot < SLOTS; ++slot) {
            if (!used_[slot]) continue;
            unsigned flags = platform::OPEN_WRITE | platform::OPEN_CREATE | platform::DENY_WRITE;
            // Only the two index files can be emptied at once, as they are built anew from the
            // headers. The others are still to be read through a second handle, or are cut to size
            // in finish.
            if (slot == INDEX || slot == TO_INDEX) flags |= platform::OPEN_TRUNCATE;
            // USERS.BBS is never created here, and other programs may keep it open meanwhile.
            if (slot == USERS) flags = platform::OPEN_WRITE | platform::DENY_NONE;
            inPlaceFiles_[slot] = HudsonFile(openFile(mbPath(FILE_NAMES[slot]), flags, platform::MODE_SHARED));
            output_[slot] = inPlaceFiles_[slot].get();
            if (output_[slot] < 0) cantCreate();
        }
    }

    [[noreturn]] void cantCreate() {
        logEntry("Can't create purged/packed message files", LOG_ALWAYS, EXIT_FILE_ERROR);
        endRun(EXIT_FILE_ERROR);
    }

    // Opened without denying anything, because in place the same file is already open for writing
    // through the slot's output handle.
    HudsonFile openInput(int slot) {
        HudsonFile input(openFile(mbPath(FILE_NAMES[slot]), platform::OPEN_READ | platform::DENY_NONE,
                                  platform::MODE_SHARED));
        if (!input) cantCreate();
        return input;
    }

    // Goes through the old headers batch by batch and writes the survivors to the three header
    // files, entry n of each index file belonging to header n. In place this can overwrite its own
    // input, because a batch is read whole before it is written and never grows, so writing does
    // not overtake reading.
    void writeHeaders() {
        screenPrint("Writing MsgHdr.BBS and index files...");
        HudsonFile input = openInput(HEADERS);
        renumberMap_.assign(65536, 0);
        std::vector<HudsonMsgHeader> headers(HEADER_BATCH);
        std::vector<HudsonMsgIndex> indexes(HEADER_BATCH);
        std::vector<HudsonMsgToIndex> toIndexes(HEADER_BATCH);
        std::uint32_t i = 0;
        while (i < work_.headers) {
            screenShowPercent(i, work_.headers);
            const std::size_t count = std::min<std::size_t>(HEADER_BATCH, work_.headers - i);
            if (platform::readFile(input.get(), headers.data(), count * sizeof(HudsonMsgHeader)) !=
                static_cast<long>(count * sizeof(HudsonMsgHeader)))
                cantCreate();
            std::size_t kept = 0;
            for (std::size_t k = 0; k < count; ++k, ++i) {
                yieldTimeSlice(0);
                HudsonMsgHeader header = headers[k];
                if (!rewriteHeader(header, i, indexes[kept], toIndexes[kept])) continue;
                // Survivors move up inside the batch buffer. kept never exceeds k, so no header
                // still to be examined is overwritten.
                headers[kept++] = header;
            }
            writeAll(output_[HEADERS], headers.data(), kept * sizeof(HudsonMsgHeader));
            writeAll(output_[INDEX], indexes.data(), kept * sizeof(HudsonMsgIndex));
            writeAll(output_[TO_INDEX], toIndexes.data(), kept * sizeof(HudsonMsgToIndex));
        }
        screenFinishPercent();
        newHeaders_ = writtenHeaders_;
    }

    // false when the header is dropped.
    bool rewriteHeader(HudsonMsgHeader& header, std::uint32_t i, HudsonMsgIndex& index, HudsonMsgToIndex& to) {
        constexpr std::uint8_t UNSENT = HMSG_NET_UNSENT | HMSG_ECHO_UNSENT;
        const bool kept = work_.kept[i];
        // Move comes before recovery, so the recovery test below looks at the board the message
        // has just been moved to.
        if ((work_.switches & MAINT_MOVE) && header.board == work_.moveFrom) {
            header.board = work_.moveTo;
            header.msgAttr &= static_cast<std::uint8_t>(~UNSENT);
        }
        if ((work_.switches & MAINT_RECOVER) && config.recoveryBoard != 0 && BoardInfo[header.board].definitions == 0) {
            header.board = static_cast<std::uint8_t>(config.recoveryBoard);
            header.msgAttr &= static_cast<std::uint8_t>(~UNSENT);
        }
        // Only packing removes a header. Otherwise a message that does not stay keeps its place
        // and is marked deleted in the header and both indexes.
        if (pack_ && !kept) return false;
        ++writtenHeaders_;
        const HeaderWork& decided = work_.work[i];
        if ((work_.switches & MAINT_FIX_TEXT_LENGTH) && kept) header.numBlocks = decided.numBlocks;
        if (work_.switches & MAINT_RENUMBER) {
            // Numbers run 1, 2, 3 in file order, including deleted headers that are still written.
            // Starting at 1 leaves 0 free to mean "no message" in the table.
            const auto number = static_cast<std::uint16_t>(++numberCounter_);
            // The stored number is signed 16-bit; the cast keeps numbers above 32767 from becoming
            // negative subscripts.
            renumberMap_[static_cast<std::uint16_t>(header.msgNum)] = number;
            header.msgNum = static_cast<std::int16_t>(number);
        }
        highestWritten_ = std::max<unsigned>(highestWritten_, static_cast<std::uint16_t>(header.msgNum));
        header.prevReply = isBoard(header.board) ? decided.prevReply : 0;
        header.nextReply = isBoard(header.board) ? decided.nextReply : 0;
        // The flag follows the analysis and not its old state, which is how a message that was
        // deleted but is now kept comes back.
        if (kept)
            header.msgAttr &= static_cast<std::uint8_t>(~HMSG_DELETED);
        else
            header.msgAttr |= HMSG_DELETED;
        if (work_.switches & MAINT_STRIP_RE) stripReplyPrefixes(header);
        index.msgNum = kept ? header.msgNum : static_cast<std::int16_t>(-1);
        index.board = header.board;
        if (!kept)
            setPascalText(to.whoTo, HUDSON_DELETED_TO);
        else if (header.msgAttr & HMSG_RECEIVED)
            setPascalText(to.whoTo, HUDSON_RECEIVED_TO);
        else
            std::memcpy(to.whoTo, header.whoTo, sizeof to.whoTo);
        // When packing, only kept headers get this far. The new position counts the used blocks
        // before the old one, matching the order packText writes: with blocks 0, 1 and 4 in use, a
        // message starting at block 4 now starts at 2.
        if (pack_) header.startBlock = static_cast<std::uint16_t>(work_.newBlockPosition(header.startBlock));
        return true;
    }

    // An old number without a message maps to the new number of the
    // nearest lower message.
    void fillRenumberGaps() {
        std::uint16_t last = 0;
        for (std::uint16_t& entry : renumberMap_) {
            if (entry == 0)
                entry = last;
            else
                last = entry;
        }
    }

    void renumberUserFiles() {
        fillRenumberGaps();
        if (used_[LAST_READ]) {
            screenPrint("Updating LastRead.BBS...");
            copyMapped(LAST_READ, LASTREAD_CHUNK, [this](unsigned char* chunk, std::size_t bytes) {
                for (std::size_t at = 0; at + 2 <= bytes; at += 2) renumberField(chunk + at, false);
            });
        }
        if (!used_[USERS]) return;
        const UserRecordLayout layout = userRecordLayout();
        screenPrint("Updating Users.BBS...");
        // The chunk is a whole number of records, so the number field lies at the same offset in
        // each. A partial record at the end of the file is copied unchanged.
        copyMapped(USERS, layout.size * 24, [this, layout](unsigned char* chunk, std::size_t bytes) {
            for (std::size_t at = 0; at + layout.size <= bytes; at += layout.size)
                renumberField(chunk + at + layout.numberOffset, layout.wide);
        });
    }

    // Copies bytes instead of casting the pointer, as the field need not be aligned. Message
    // numbers fit 16 bits, so the upper half of a wide field is cleared.
    void renumberField(unsigned char* field, bool wide) {
        std::uint16_t number;
        std::memcpy(&number, field, 2);
        number = renumberMap_[number];
        std::memcpy(field, &number, 2);
        if (wide) std::memset(field + 2, 0, 2);
    }

    // Reads the file of slot chunk by chunk, lets map change each chunk and
    // writes it to the slot's output.
    template <typename Map>
    void copyMapped(int slot, std::size_t chunkSize, Map map) {
        HudsonFile input = openInput(slot);
        const std::int64_t length = platform::fileLength(input.get());
        std::vector<unsigned char> chunk(chunkSize);
        std::int64_t done = 0;
        for (;;) {
            screenShowPercent(done, length);
            const long got = platform::readFile(input.get(), chunk.data(), chunk.size());
            if (got < 0) cantCreate();
            if (got == 0) break;
            map(chunk.data(), static_cast<std::size_t>(got));
            writeAll(output_[slot], chunk.data(), static_cast<std::size_t>(got));
            done += got;
        }
        screenFinishPercent();
    }

    // Keeps the used blocks in their old order, on which the start blocks already written into the
    // headers depend. As with the headers, compacting within the batch lets the output share the
    // file with the input.
    void packText() {
        screenPrint("Writing MsgTxt.BBS...");
        HudsonFile input = openInput(TEXT);
        std::vector<HudsonTextBlock> blocks(TEXT_BATCH);
        std::uint32_t b = 0;
        while (b < work_.blocks) {
            screenShowPercent(b, work_.blocks);
            const std::size_t count = std::min<std::size_t>(TEXT_BATCH, work_.blocks - b);
            if (platform::readFile(input.get(), blocks.data(), count * sizeof(HudsonTextBlock)) !=
                static_cast<long>(count * sizeof(HudsonTextBlock)))
                cantCreate();
            std::size_t kept = 0;
            for (std::size_t k = 0; k < count; ++k, ++b)
                if (work_.blockUsed[b]) blocks[kept++] = blocks[k];
            writeAll(output_[TEXT], blocks.data(), kept * sizeof(HudsonTextBlock));
            newBlocks_ += static_cast<std::uint32_t>(kept);
        }
        screenFinishPercent();
    }

    // The new counters. HighMsg never falls below a number in the base, nor,
    // without renumbering, below the old HighMsg: new mail then never gets a
    // number at or below one a user has read.
    void writeInfo() {
        HudsonMsgInfo info = work_.newInfo;
        info.highMsg = std::max<unsigned>(info.highMsg, highestWritten_);
        // Without renumbering, an old HighMsg of 500 stays 500 even if the highest message left is
        // 480.
        if (!(work_.switches & MAINT_RENUMBER)) info.highMsg = std::max(info.highMsg, work_.oldInfo.highMsg);
        writeAll(output_[INFO], &info, sizeof info);
    }

    void finish() {
        if (inPlace_) {
            // The rewritten files in place end where their new contents end.
            for (int slot : {HEADERS, TEXT, INFO}) {
                if (!used_[slot]) continue;
                const std::int64_t end = platform::seekFile(output_[slot], 0, platform::Whence::Current);
                if (end < 0 || !platform::setFileLength(output_[slot], end)) cantWrite();
            }
            for (HudsonFile& file : inPlaceFiles_) file.close();
            return;
        }
        const bool backups = pack_ && (work_.switches & MAINT_BACKUP);
        // Up to this call the new contents exist only in the work files. Backups are asked for
        // only when packing with the backup switch on.
        if (!rebuild_->replace(backups ? "BAK" : "")) cantWrite();
    }

    void reportSpaceSaved() const {
        if (!pack_) return;
        // 226 is the sum of the three header file records, 256 one text block. Going from 1500 to
        // 1000 headers and from 4000 to 3000 blocks saves 113,000 + 256,000 = 369,000 bytes.
        const std::int64_t before = std::int64_t{work_.headers} * 226 + std::int64_t{work_.blocks} * 256;
        const std::int64_t after = std::int64_t{newHeaders_} * 226 + std::int64_t{newBlocks_} * 256;
        char text[64];
        std::snprintf(text, sizeof text, "Space saved (Hudson) : %lu bytes",
                      static_cast<unsigned long>(before > after ? before - after : 0));
        logEntry(text, LOG_STATISTICS, 0);
    }

    MaintWork& work_;
    const bool pack_;
    bool inPlace_ = false;
    std::array<bool, SLOTS> used_{};
    // Handles by slot, meaningful only where used_ is set. In place they are borrowed from
    // inPlaceFiles_, otherwise they come from rebuild_, which stays null in place.
    std::array<int, SLOTS> output_{};
    std::array<std::size_t, SLOTS> rebuildIndex_{};
    std::array<HudsonFile, SLOTS> inPlaceFiles_;
    std::unique_ptr<HudsonRebuild> rebuild_;
    std::vector<std::uint16_t> renumberMap_;
    unsigned numberCounter_ = 0, highestWritten_ = 0;
    std::uint32_t writtenHeaders_ = 0, newHeaders_ = 0, newBlocks_ = 0;
};

}  // namespace

// Expects a finished analysis: kept and work need an entry for each old header, and blockUsed one
// for each old text block when packing.
void rewriteHudsonBase(MaintWork& work) { Rewrite(work).run(); }
