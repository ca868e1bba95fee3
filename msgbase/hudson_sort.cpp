#include "msgbase/hudson_sort.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "msgbase/hudson_swap.h"
#include "msgbase/hudson_writer.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/crc32.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/stopped_run_files.h"
#include "shared/text_field.h"

namespace {

constexpr std::size_t BATCH = 248;
constexpr std::int64_t HEADER_SIZE = sizeof(HudsonMsgHeader);
constexpr std::int64_t INDEX_SIZE = sizeof(HudsonMsgIndex);
constexpr std::int64_t TO_INDEX_SIZE = sizeof(HudsonMsgToIndex);

// What tells the two programs' forms apart.
struct SortForm {
    bool takesLock;
    std::string_view noSpace;
    std::string_view nothingToSort;
    std::string_view sortingWhat;  // "Sorting " n sortingWhat
    std::string_view sorted;
};

constexpr SortForm MAIL_PROCESSOR_FORM{true, "Not enough free diskspace to sort new messages",
                                       "There are no new messages to sort and/or link.\n", " new messages...",
                                       "New messages have been sorted"};
constexpr SortForm MAINTENANCE_FORM{false, "Not enough free diskspace to sort messages",
                                    "There are no messages to sort.\n", " messages...", "Messages have been sorted"};

// One entry per header of MSGHDR, by header index, except `order`.
struct SortWork {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::vector<std::uint32_t> order;  // header indexes in their new file order
    std::vector<std::int32_t> number;  // the number each header will carry
    std::vector<std::uint8_t> board;
    std::vector<std::uint8_t> chained;  // live and on a board: part of a reply chain
    std::vector<std::uint32_t> key;     // subject key
    std::vector<std::uint32_t> time;    // message time
    std::vector<std::uint16_t> prev, next;
};

// The files the sort works on and the lock it may hold.
struct SortBase {
    const SortForm& form;
    HudsonBase* base;       // the lock's holder; none for the maintenance program
    std::string extension;  // of the base's files: "BBS" or "ZVL"
    bool locked = false;

    std::string fileName(std::string_view name) const { return std::string(name) + "." + extension; }
    std::string path(std::string_view name) const { return hudsonPath(fileName(name)); }
    ~SortBase() {
        if (locked) unlockHudsonBase(*base);
    }
};

bool sorting() { return (config.msgBaseOptions & MB_SORT_NEW) != 0; }
bool linking() { return (config.msgBaseOptions & MB_UPDATE_REPLY_CHAINS) != 0; }

// The sort rewrites the three files of headers and indexes.
bool enoughSpaceToSort(const SortForm& form, std::int64_t headerBytes) {
    std::int64_t needed = headerBytes / HEADER_SIZE * (HEADER_SIZE + INDEX_SIZE + TO_INDEX_SIZE);
    std::int64_t free = diskFreeBytes(hudsonDirectory());
    if (free < 0 || free >= needed) return true;
    logEntry(form.noSpace, LOG_ALWAYS, 0);
    return false;
}

void allocate(SortWork& work) {
    std::size_t count = work.count;
    work.order.resize(count);
    work.number.resize(count);
    work.board.resize(count);
    work.chained.resize(count);
    work.key.resize(count);
    if (sorting()) work.time.resize(count);
    if (linking()) {
        work.prev.resize(count);
        work.next.resize(count);
    }
}

std::uint32_t messageTime(const HudsonMsgHeader& header) {
    std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (parseHudsonDateTime(std::span<const char, 6>(header.postTime), std::span<const char, 9>(header.postDate), year,
                            month, day, hour, minute) != 0) {
        screenNewLine();
        char line[80];
        std::snprintf(line, sizeof line, "Bad date in message base: message #%u in board #%u",
                      static_cast<unsigned>(static_cast<std::uint16_t>(header.msgNum)),
                      static_cast<unsigned>(header.board));
        logEntry(line, LOG_MSGBASE, 0);
        return 0;
    }
    return makeTime(year, month, day, hour, minute, 0);
}

void noteHeader(SortWork& work, std::uint32_t i, const HudsonMsgHeader& header) {
    work.order[i] = i;
    work.number[i] = header.msgNum;
    work.board[i] = header.board;
    if (header.msgAttr & HMSG_DELETED) return;
    work.chained[i] = header.board >= 1 && header.board <= HUDSON_BOARDS;
    std::string_view subject = pascalText(header.subject);
    HudsonSortCache cache{};
    if (subject.size() <= HUDSON_SORT_CACHE_MAX_SUBJECT && readSortCache(header, cache)) {
        work.key[i] = cache.subjectKey;
        if (sorting()) work.time[i] = cache.messageTime;
        return;
    }
    work.key[i] = crc32SubjectKey(skipReplyPrefix(subject));
    if (sorting()) work.time[i] = messageTime(header);
}

bool scanHeaders(SortWork& work, int handle) {
    screenPrint("Scanning messages...");
    std::vector<HudsonMsgHeader> batch(BATCH);
    for (std::uint32_t done = 0; done < work.count;) {
        screenShowPercent(done, work.count);
        std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(BATCH, work.count - done));
        if (!platform::readAt(handle, done * HEADER_SIZE, batch.data(), n * HEADER_SIZE)) {
            screenNewLine();
            logEntry("Can't read the message base headers", LOG_ALWAYS, 0);
            return false;
        }
        for (std::uint32_t j = 0; j < n; ++j) noteHeader(work, done + j, batch[j]);
        yieldTimeSlice(0);
        done += n;
    }
    screenFinishPercent();
    return true;
}

void sortNewHeaders(SortWork& work, const SortForm& form) {
    screenPrint("Sorting " + std::to_string(work.count - work.first) + std::string(form.sortingWhat));
    bool bySubject = (config.msgBaseOptions & MB_SORT_USE_SUBJECT) != 0;
    auto rank = [&](std::uint32_t i) {
        return std::tuple(work.board[i], bySubject ? work.key[i] : 0u, work.time[i], i);
    };
    std::sort(work.order.begin() + work.first, work.order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return rank(a) < rank(b); });
    screenFinishPercent();
}

// The sorted headers take the numbers they held, in ascending order: the
// new messages keep the numbers given to them, and none goes below one
// given before. A number that would not ascend (a damaged base) is raised
// past the one before. false when that passes the highest allowed number.
bool renumberSorted(SortWork& work, std::int32_t& highest) {
    std::vector<std::int32_t> numbers(work.number.begin() + work.first, work.number.end());
    std::sort(numbers.begin(), numbers.end());
    std::int32_t last = work.first == 0 ? 0 : std::max(work.number[work.first - 1], 0);
    for (std::uint32_t p = work.first; p < work.count; ++p) {
        last = std::max(numbers[p - work.first], last + 1);
        work.number[work.order[p]] = last;
    }
    highest = last;
    if (last <= HUDSON_MAX_MSG_NUM) return true;
    logEntry("Highest allowed message number has been reached", LOG_ALWAYS, 0);
    return false;
}

// One pass in file order: each message links to the last one before it of
// its board and subject key.
void linkReplyChains(SortWork& work) {
    screenPrint("Updating reply-chains in memory...");
    std::unordered_map<std::uint64_t, std::uint32_t> lastOfChain;
    lastOfChain.reserve(work.count);
    for (std::uint32_t m : work.order) {
        if (!work.chained[m]) continue;
        std::uint64_t chain = (std::uint64_t(work.board[m]) << 32) | work.key[m];
        auto [last, first] = lastOfChain.try_emplace(chain, m);
        if (first) continue;
        work.prev[m] = static_cast<std::uint16_t>(work.number[last->second]);
        work.next[last->second] = static_cast<std::uint16_t>(work.number[m]);
        last->second = m;
    }
    screenFinishPercent();
}

void setLinks(const SortWork& work, std::uint32_t m, HudsonMsgHeader& header) {
    if (!linking()) return;
    header.prevReply = work.prev[m];
    header.nextReply = work.next[m];
}

// ---------------------------------------------------------------- sort: the rebuilt files

// Headers of the positions [at, at + n) in their new order.
bool readInNewOrder(const SortWork& work, int handle, std::uint32_t at, std::uint32_t n,
                    std::vector<HudsonMsgHeader>& headers) {
    std::uint32_t start = work.order[at];
    bool inFileOrder = true;
    for (std::uint32_t j = 0; j < n && inFileOrder; ++j) inFileOrder = work.order[at + j] == start + j;
    if (inFileOrder) return platform::readAt(handle, start * HEADER_SIZE, headers.data(), n * HEADER_SIZE);
    for (std::uint32_t j = 0; j < n; ++j)
        if (!platform::readAt(handle, work.order[at + j] * HEADER_SIZE, &headers[j], HEADER_SIZE)) return false;
    return true;
}

void renumberHeader(const SortWork& work, std::uint32_t m, HudsonMsgHeader& header, HudsonMsgIndex& index,
                    HudsonMsgToIndex& toIndex) {
    header.msgNum = static_cast<std::int16_t>(work.number[m]);
    setLinks(work, m, header);
    index = {header.msgNum, header.board};
    if (header.msgAttr & HMSG_DELETED) {
        index.msgNum = -1;
        setPascalText(toIndex.whoTo, HUDSON_DELETED_TO);
    } else if (header.msgAttr & HMSG_RECEIVED) {
        setPascalText(toIndex.whoTo, HUDSON_RECEIVED_TO);
    } else {
        std::memcpy(toIndex.whoTo, header.whoTo, sizeof toIndex.whoTo);
    }
}

bool writeRebuiltFiles(const SortWork& work, int input, const HudsonRebuild& rebuild) {
    std::vector<HudsonMsgHeader> headers(BATCH);
    std::vector<HudsonMsgIndex> index(BATCH);
    std::vector<HudsonMsgToIndex> toIndex(BATCH);
    for (std::uint32_t at = 0; at < work.count;) {
        screenShowPercent(at, work.count);
        std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(BATCH, work.count - at));
        if (!readInNewOrder(work, input, at, n, headers)) return false;
        for (std::uint32_t j = 0; j < n; ++j) renumberHeader(work, work.order[at + j], headers[j], index[j], toIndex[j]);
        if (!platform::writeAt(rebuild.handle(0), at * HEADER_SIZE, headers.data(), n * HEADER_SIZE) ||
            !platform::writeAt(rebuild.handle(1), at * INDEX_SIZE, index.data(), n * INDEX_SIZE) ||
            !platform::writeAt(rebuild.handle(2), at * TO_INDEX_SIZE, toIndex.data(), n * TO_INDEX_SIZE))
            return false;
        yieldTimeSlice(0);
        at += n;
    }
    return true;
}

// MSGINFO after the renumbering: HighMsg covers every number the base holds,
// LowMsg is the lowest number of a live message. contents gets the whole
// file with these counters, changed whether they differ from the file's.
// false when MSGINFO cannot be read.
bool renumberedCounters(const SortWork& work, const SortBase& files, std::int32_t highest, std::string& contents,
                        bool& changed) {
    HudsonFile infoFile(openHudsonFile(files.path("MSGINFO")));
    std::int64_t length = infoFile ? platform::fileLength(infoFile.get()) : -1;
    if (length < 0) return false;
    contents.assign(static_cast<std::size_t>(std::max<std::int64_t>(length, sizeof(HudsonMsgInfo))), '\0');
    if (length > 0 && !platform::readAt(infoFile.get(), 0, contents.data(), static_cast<std::size_t>(length)))
        return false;
    HudsonMsgInfo counters{};
    std::memcpy(&counters, contents.data(), sizeof counters);
    HudsonMsgInfo renumbered = counters;
    renumbered.highMsg = static_cast<std::uint16_t>(std::max<std::int32_t>(counters.highMsg, highest));
    std::int32_t lowest = 0;
    for (std::uint32_t i = 0; i < work.count; ++i)
        if (work.chained[i] && (lowest == 0 || work.number[i] < lowest)) lowest = work.number[i];
    renumbered.lowMsg = static_cast<std::uint16_t>(lowest);
    changed = !sameMsgInfo(counters, renumbered);
    std::memcpy(contents.data(), &renumbered, sizeof renumbered);
    return true;
}

void writeSortedBase(const SortWork& work, const SortBase& files, HudsonFile input, std::int32_t highest) {
    screenPrint("Writing MsgHdr.BBS and index files...");
    std::string counters;
    bool countersChanged = false;
    bool ok = renumberedCounters(work, files, highest, counters, countersChanged);
    std::vector<HudsonRebuiltFile> set;
    for (std::string_view name : HUDSON_SORTED_FILES)
        if (name != "MSGINFO" || countersChanged) set.push_back({files.fileName(name), hudsonSortWorkName(name)});
    HudsonRebuild rebuild(std::move(set));
    for (std::size_t i = 0; ok && i < (countersChanged ? 4u : 3u); ++i) ok = rebuild.create(i) >= 0;
    ok = ok && writeRebuiltFiles(work, input.get(), rebuild) &&
         (!countersChanged || platform::writeAt(rebuild.handle(3), 0, counters.data(), counters.size()));
    input.close();
    if (!ok || !rebuild.replace()) {
        screenNewLine();
        logEntry("Can't create sorted/linked message files", LOG_ALWAYS, 0);
        return;
    }
    screenFinishPercent();
    logEntry(files.form.sorted, LOG_MSGBASE, 0);
    if (linking()) logEntry("Reply chains have been updated", LOG_MSGBASE, 0);
}

// ---------------------------------------------------------------- linking only

// Present while the links of a base are written in place: a pass that
// stopped before its end (killed, or asked to let go of the base) is done
// again by finishHudsonRelink. It holds the name of the header file.
constexpr std::string_view RELINK_RECORD = "ZVLINK.BBS";

// The links written are on disk before the record that would have them
// written again goes, and so is its removal.
bool dropRelinkRecord(int headerFile) {
    const std::string record = hudsonPath(RELINK_RECORD);
    return platform::syncFile(headerFile) && platform::removeFile(record) && platform::syncDirectoryOf(record);
}

void relinkFailed() {
    screenNewLine();
    logEntry("Can't update the message base files", LOG_ALWAYS, 0);
}

void relinkInPlace(const SortWork& work, SortBase& files) {
    screenPrint("Updating MsgHdr.BBS...");
    HudsonFile headerFile(openFile(files.path("MSGHDR"), platform::OPEN_READWRITE | platform::DENY_NONE,
                                   platform::MODE_SHARED));
    if (!headerFile) logEntry("Can't create purged/packed message files", LOG_ALWAYS, 1);
    std::string headerName = files.fileName("MSGHDR");
    if (!platform::writeFileAtomically(hudsonPath(RELINK_RECORD), headerName.data(), headerName.size()))
        return relinkFailed();
    std::vector<HudsonMsgHeader> headers(BATCH);
    std::uint32_t at = 0;
    while (at < work.count && !(files.locked && unlockRequestSeen(*files.base))) {
        screenShowPercent(at, work.count);
        std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(BATCH, work.count - at));
        bool read = platform::readAt(headerFile.get(), at * HEADER_SIZE, headers.data(), n * HEADER_SIZE);
        for (std::uint32_t j = 0; read && j < n; ++j) setLinks(work, at + j, headers[j]);
        if (!read || !platform::writeAt(headerFile.get(), at * HEADER_SIZE, headers.data(), n * HEADER_SIZE))
            return relinkFailed();
        yieldTimeSlice(0);
        at += n;
    }
    if (at == work.count && !dropRelinkRecord(headerFile.get())) return relinkFailed();
    screenFinishPercent();
    logEntry("Reply chains have been updated", LOG_MSGBASE, 0);
}

// ---------------------------------------------------------------- the operation

void sortAndLink(SortBase& files, std::uint32_t firstHeader, int restoreSharing) {
    // A write or a swap that a stopped run left unfinished is settled first:
    // its commit record counts records that the sort would move.
    HudsonBase recovery;
    if (recoverHudsonBase(files.base ? *files.base : recovery, files.extension == "ZVL" ? 0 : 1) != 0) return;
    // No files at all: an empty base, left uncreated.
    if (files.extension == "BBS" && hudsonBaseAbsent()) {
        screenPrint(files.form.nothingToSort);
        return;
    }
    HudsonFile input(openFile(files.path("MSGHDR"), platform::OPEN_READ | platform::DENY_NONE, platform::MODE_SHARED));
    if (!input) {
        screenPrint("Can't open MsgHdr.BBS for update.\n");
        return;
    }
    if (sorting() && !enoughSpaceToSort(files.form, platform::fileLength(input.get()))) {
        if (!linking()) return;
        config.msgBaseOptions &= static_cast<std::uint16_t>(~MB_SORT_NEW);
    }
    if (!sorting() && !linking()) return;
    if (!sorting()) {
        if (restoreSharing) config.msgBaseOptions |= MB_SHARING;
        // The lock comes before the headers are read: what they say stays true.
        if (files.form.takesLock) {
            if (lockHudsonBase(*files.base) != 0) return;
            files.locked = true;
        }
    }
    SortWork work;
    work.first = firstHeader;
    work.count = static_cast<std::uint32_t>(std::max<std::int64_t>(platform::fileLength(input.get()), 0) / HEADER_SIZE);
    if (work.count <= work.first) {
        // An empty base has no links left to write.
        std::string relinkRecord = hudsonPath(RELINK_RECORD);
        if (work.count == 0 && !sorting() && platform::fileExists(relinkRecord)) platform::removeFile(relinkRecord);
        screenPrint(files.form.nothingToSort);
        return;
    }
    try {
        allocate(work);
    } catch (const std::bad_alloc&) {
        logEntry("Not enough memory to sort the Hudson message base", LOG_ALWAYS, 0);
        return;
    }
    if (!scanHeaders(work, input.get())) return;
    std::int32_t highest = 0;
    if (sorting()) {
        sortNewHeaders(work, files.form);
        if (!renumberSorted(work, highest)) return;
    }
    if (linking()) linkReplyChains(work);
    if (sorting()) writeSortedBase(work, files, std::move(input), highest);
    else relinkInPlace(work, files);
}

}  // namespace

void sortAndLinkHudson(HudsonBase& base, std::uint32_t firstHeader, int restoreSharing) {
    SortBase files{MAIL_PROCESSOR_FORM, &base, hudsonSharing() ? "ZVL" : "BBS"};
    sortAndLink(files, firstHeader, restoreSharing);
}

void maintSortAndLinkHudson(std::uint32_t firstHeader, int restoreSharing) {
    SortBase files{MAINTENANCE_FORM, nullptr, "BBS"};
    sortAndLink(files, firstHeader, restoreSharing);
}

void finishHudsonRelink(HudsonBase& base) {
    std::string path = hudsonPath(RELINK_RECORD);
    std::string headerName;
    if (!platform::fileExists(path) || !platform::readWholeFile(path, headerName)) return;
    const std::uint16_t options = config.msgBaseOptions;
    config.msgBaseOptions = static_cast<std::uint16_t>((options | MB_UPDATE_REPLY_CHAINS) & ~MB_SORT_NEW);
    SortBase files{MAIL_PROCESSOR_FORM, &base, headerName.ends_with(".ZVL") ? "ZVL" : "BBS"};
    sortAndLink(files, 0, 0);
    config.msgBaseOptions = options;
}
