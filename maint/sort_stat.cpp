/*
 * Sorts a Hudson message base from a chosen header onward and reports statistics about it. For the
 * sort, the highest last-read value of the users is compared with the message index to find the
 * start position, which goes to maintSortAndLinkHudson. For the statistics, one pass over the
 * headers and one length of the text file fill a BaseStatistics, and only then is the report
 * formatted. Open failures pass a non-zero errorlevel to logEntry, which ends the run, so the code
 * after such a call relies on an open file.
 */
#include "maint/sort_stat.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "maint/hudson_maint.h"
#include "maint/services.h"
#include "msgbase/hudson_files.h"
#include "msgbase/hudson_sort.h"
#include "platform/file.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/log.h"
#include "shared/screen.h"
#include "shared/services.h"

namespace {

// At the 187 bytes a header that countHeaders divides by, one read takes up to 46,376 bytes.
constexpr std::size_t HEADER_BATCH = 248;

// total, lowest and highest take in deleted messages; local and usedBlocks cover the others only.
// blocks comes from the length of the text file, not from the headers.
struct BaseStatistics {
    std::uint32_t total = 0, deleted = 0, local = 0, usedBlocks = 0, blocks = 0;
    std::uint16_t lowest = 0, highest = 0;
};

// The first header sets lowest whatever its number, so the initial 0 is not taken for a minimum:
// 7, 3, 9 give 3 and 9. A deleted header returns early, so its text blocks turn up as "Not used"
// in the report.
void countHeader(const HudsonMsgHeader& header, BaseStatistics& s) {
    const auto number = static_cast<std::uint16_t>(header.msgNum);
    if (s.total == 0 || number < s.lowest) s.lowest = number;
    if (number > s.highest) s.highest = number;
    ++s.total;
    if (header.msgAttr & HMSG_DELETED) {
        ++s.deleted;
        return;
    }
    if (header.msgAttr & HMSG_LOCAL) ++s.local;
    s.usedBlocks += header.numBlocks;
}

void countHeaders(BaseStatistics& s) {
    HudsonFile file(openFile(mbPath("MSGHDR.BBS"), platform::OPEN_READ | platform::DENY_WRITE, platform::MODE_SHARED));
    if (!file) logEntry("Can't open MsgHdr.BBS for reading", LOG_ALWAYS, EXIT_FILE_ERROR);
    // The length feeds only the percentage. If it cannot be had it counts as 0, and the loop still
    // reads up to the end of the file.
    const std::int64_t headers = std::max<std::int64_t>(platform::fileLength(file.get()), 0) / 187;
    std::vector<HudsonMsgHeader> batch(HEADER_BATCH);
    for (std::int64_t done = 0;;) {
        screenShowPercent(static_cast<std::uint64_t>(done), static_cast<std::uint64_t>(headers));
        const long got = platform::readFile(file.get(), batch.data(), batch.size() * sizeof(HudsonMsgHeader));
        if (got <= 0) break;
        // The division drops a cut record at the end of the file.
        const std::size_t count = static_cast<std::size_t>(got) / sizeof(HudsonMsgHeader);
        for (std::size_t k = 0; k < count; ++k) countHeader(batch[k], s);
        done += static_cast<std::int64_t>(count);
        // A batch that is not full is the last one, which saves a further read.
        if (count < batch.size()) break;
    }
    screenSetColumn(39);
    screenPrint("100%");
    screenNewLine();
}

// A file that cannot be opened and a length that cannot be read both become -1 and end in the same
// error. A last partial block is not counted: 1000 bytes are 3 blocks.
void measureText(BaseStatistics& s) {
    HudsonFile file(openFile(mbPath("MSGTXT.BBS"), platform::OPEN_READ | platform::DENY_ALL, platform::MODE_SHARED));
    const std::int64_t length = file ? platform::fileLength(file.get()) : -1;
    if (length < 0) logEntry("File status request error", LOG_ALWAYS, EXIT_FILE_ERROR);
    s.blocks = static_cast<std::uint32_t>(length / 256);
}

// Percentages are cut, not rounded, so parts need not add up to 100: 1 and 2 of 3 give 33 and 66.
// A base of 0 is divided as 1, which keeps an empty message base from dividing by zero.
unsigned long share(std::uint32_t count, std::uint32_t base) {
    return static_cast<std::uint32_t>(count * 100u) / (base == 0 ? 1 : base);
}

// Both values are passed on as unsigned long, so a format must use %lu for them. A format with a
// single value leaves b unused.
void report(const char* format, unsigned long a, unsigned long b = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    logEntry(text, LOG_STATISTICS, 0);
}

void reportStatistics(const BaseStatistics& s) {
    // Cannot fall below zero, as countHeader adds to total for each header it adds to deleted.
    const std::uint32_t active = s.total - s.deleted;
    // Headers that claim more blocks than the file holds leave none unused.
    const std::uint32_t unused = s.blocks > s.usedBlocks ? s.blocks - s.usedBlocks : 0;
    const std::int64_t freeBytes = std::max<std::int64_t>(diskFreeBytes(hudsonDirectory()), 0);
    screenNewLine();
    char first[64];
    std::snprintf(first, sizeof first, "Messages are numbered from %u to %u", s.lowest, s.highest);
    logEntry(first, LOG_STATISTICS, 0);
    screenNewLine();
    report("Total messages : %5lu", s.total);
    report("* Deleted      : %5lu  (%3lu%%)", s.deleted, share(s.deleted, s.total));
    report("* Active       : %5lu  (%3lu%%)", active, share(active, s.total));
    // Inbound is what is left after the local messages, and its share is of the active messages,
    // not of the total: 10 messages, 2 deleted and 2 local give 6 inbound, 75%.
    report("  - Inbound    : %5lu  (%3lu%%)", active - s.local, share(active - s.local, active));
    screenNewLine();
    report("  - Local      : %5lu  (%3lu%%)", s.local, share(s.local, active));
    report("MSGTXT records : %5lu", s.blocks);
    report("* Used         : %5lu  (%3lu%%)", s.usedBlocks, share(s.usedBlocks, s.blocks));
    screenNewLine();
    report("* Not used     : %5lu  (%3lu%%)", unused, share(unused, s.blocks));
    // Worked out from the counts rather than from file sizes: 10 blocks and 4 messages give 2560 +
    // 904 + 406 = 3870 bytes, and an empty base still shows 406.
    report("Message base   : %9lu bytes", static_cast<unsigned long>(s.blocks) * 256 + s.total * 226ul + 406);
    report("Disk space     : %9lu bytes free on message base drive", static_cast<unsigned long>(freeBytes));
    screenNewLine();
}

// 0 on a node without users.
std::uint16_t highestLastRead() {
    std::uint16_t highest = 0;
    for (const HudsonLastRead& record : readLastRead())
        for (std::uint16_t value : record.lastRead) highest = std::max(highest, value);
    return highest;
}

}  // namespace

// An absent base returns 0 before the last-read file or the index is opened, so it is no error
// here.
std::uint32_t firstUnreadHeader() {
    if (hudsonBaseAbsent()) return 0;
    const std::uint16_t highest = highestLastRead();
    HudsonFile file(openFile(mbPath("MSGIDX.BBS"), platform::OPEN_READ | platform::DENY_NONE, platform::MODE_SHARED));
    if (!file) logEntry("Can't open MsgIdx.BBS", LOG_ALWAYS, EXIT_FILE_ERROR);
    // Deleted records (number 65535) among the read ones do not move the
    // start of the sort into them.
    std::vector<HudsonMsgIndex> batch(512);
    std::uint32_t position = 0, first = 0;
    for (;;) {
        const long got = platform::readFile(file.get(), batch.data(), batch.size() * sizeof(HudsonMsgIndex));
        if (got <= 0) break;
        const std::size_t count = static_cast<std::size_t>(got) / sizeof(HudsonMsgIndex);
        for (std::size_t k = 0; k < count; ++k, ++position) {
            const auto number = static_cast<std::uint16_t>(batch[k].msgNum);
            // The scan goes on past unread records, because numbers need not rise through the
            // index. With highest 20, the numbers 5, 30, 12, 25 give 3: the unread 30 lies before
            // a read message and stays outside the sort.
            if (number != 0xFFFF && number <= highest) first = position + 1;
        }
        if (count < batch.size()) break;
    }
    return first;
}

// With SORT_ALL the sort starts at header 0 and the last-read values are not consulted at all.
void runSort(std::uint32_t switches) {
    const std::uint32_t first = (switches & SORT_ALL) ? 0 : firstUnreadHeader();
    // Switched on in the configuration in memory before the sort starts, whatever the user has
    // set.
    config.msgBaseOptions |= MB_SORT_NEW | MB_UPDATE_REPLY_CHAINS;
    maintSortAndLinkHudson(first, 0);
    logActiveTime();
}

// With no base files both passes are skipped, since countHeaders would end the run on the missing
// file. The report then shows zeros.
void runStat() {
    screenPrint("Analyzing the message base...");
    BaseStatistics statistics;
    // A base without files is empty.
    if (!hudsonBaseAbsent()) {
        countHeaders(statistics);
        measureText(statistics);
    }
    reportStatistics(statistics);
}
