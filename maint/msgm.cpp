/*
 * Closes the gaps in directories of numbered messages. For each directory option the message files
 * are collected in ascending number order and renamed downwards, and the old numbers are kept in a
 * list whose places are the new numbers. That list then translates the values in the directory's
 * last-read file, so the renaming has to come first. For the netmail directory the whole sequence
 * runs under InterMail's lock file, where that mailer is configured, and ends with a rescan signal
 * to the mailer.
 */
#include "maint/msgm.h"

#include <algorithm>
#include <string>
#include <vector>

#include "maint/services.h"
#include "platform/file.h"
#include "platform/locks.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/msg_files.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

// Last-read values are stored in 16 bits, so a message above this number could not be named by
// one.
constexpr std::uint32_t HIGHEST_MSG_NUMBER = 0xFFFF;
// Only paces the time slices given up during the remapping; it has no effect on the values
// written.
constexpr std::size_t LASTREAD_RECORD_VALUES = 200;
constexpr std::int64_t RENUMBER_LOCK_BYTES = 1000;

struct MsgDirectory {
    const char* option;
    const char* name;  // in the log lines
    // The path as configured. msgDirectory makes the usable directory from it, and an empty result
    // counts as not defined.
    std::string_view storedPath;
    // Set for the one directory that needs the InterMail lock and the rescan signal.
    bool netmail;
};

struct NumberedFile {
    std::uint32_t number;
    std::string name;
};

// The N.MSG files that can be renumbered, in ascending order. A name whose
// number has leading zeros or is above 65535, or a second name for the same
// number, is left as it is: renaming it could only replace another message.
std::vector<NumberedFile> collectMessages(const std::string& directory) {
    std::vector<NumberedFile> files;
    for (const platform::DirEntry& entry : findFiles(directory, "*.MSG", 0)) {
        const std::uint32_t number = msgFileNumber(entry.name);
        // A name that gives no message number is passed over without a log line.
        if (number == 0) continue;
        // With 007.MSG and 7.MSG both present, two files would claim number 7, so the one with
        // leading zeros stays out.
        if (number > HIGHEST_MSG_NUMBER || entry.name[0] == '0') {
            logEntry("Can't renumber file " + entry.name, LOG_ALWAYS, 0);
            continue;
        }
        files.push_back({number, entry.name});
    }
    // Three later steps rely on this order: equal numbers stand side by side for the check below,
    // renames only go downwards, and remapLastRead can search the old numbers by halving.
    std::sort(files.begin(), files.end(), [](const NumberedFile& a, const NumberedFile& b) {
        return a.number < b.number;
    });
    std::vector<NumberedFile> unique;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Both neighbours are compared so that every file of a shared number drops out, not just
        // the later ones: 3, 5, 5, 9 leaves 3 and 9.
        const bool shared = (i > 0 && files[i - 1].number == files[i].number) ||
                            (i + 1 < files.size() && files[i + 1].number == files[i].number);
        if (shared) logEntry("Can't renumber file " + files[i].name, LOG_ALWAYS, 0);
        else unique.push_back(files[i]);
    }
    return unique;
}

// Renames the files to 1, 2, 3 ... and returns the numbers they had before,
// in order: a file that could not be renamed keeps its number and its place.
std::vector<std::uint32_t> renumberMessages(const std::string& directory, std::vector<NumberedFile>& files) {
    std::vector<std::uint32_t> oldNumbers;
    bool renamed = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The next free place, counted from the files that have one so far. After a failed rename
        // the list has not grown, so the next file tries for the same number: with 2, 5, 9 and a
        // failure at 5, file 9 becomes 2 and the list is 2, 9.
        const auto wanted = static_cast<std::uint32_t>(oldNumbers.size() + 1);
        NumberedFile& file = files[i];
        // The numbers are distinct, ascending and at least 1, so wanted is never above the file's
        // own number. The target is therefore a gap or a number already vacated, unless a file
        // that was left out or could not be moved holds it; then the rename must fail rather than
        // replace that message.
        const bool moved = file.number == wanted ||
                           platform::renameNoReplace(directory + file.name, msgFilePath(directory, wanted));
        if (moved && file.number != wanted) {
            screenSetColumn(0);
            screenPrintClearEol("- Renumbering messages: " + std::to_string(file.number) + " \xCD\xCD\x10 " +
                                std::to_string(wanted));
            renamed = true;
        }
        // A file already at its number counts as moved too: it takes a place and must be in the
        // list for the last-read values to come out right.
        if (moved) oldNumbers.push_back(file.number);
        else logEntry("Can't rename file " + file.name, LOG_ALWAYS, 0);
    }
    if (renamed) screenNewLine();
    return oldNumbers;
}

// A last-read number becomes the count of messages at or below it: the new
// number of the last message read, so that no unread message counts as read.
std::uint16_t remapLastRead(std::uint16_t value, const std::vector<std::uint32_t>& oldNumbers) {
    // With old numbers 2, 5, 9 a value of 5 becomes 2, a value of 7 also becomes 2, and 1 becomes
    // 0. The count of distinct positive numbers up to value cannot exceed value, so the cast loses
    // nothing.
    return static_cast<std::uint16_t>(std::upper_bound(oldNumbers.begin(), oldNumbers.end(), value) -
                                      oldNumbers.begin());
}

// Translates the file in memory as a plain run of 16-bit values, low byte first, and writes it
// back in one step. A directory without the file needs no work.
void remapLastReadFile(const std::string& directory, const std::vector<std::uint32_t>& oldNumbers) {
    const std::string path = platform::resolveName(directory, MSG_DIR_LASTREAD_NAME);
    if (!platform::fileExists(path)) return;
    std::string contents;
    if (!platform::readWholeFile(path, contents)) return;
    // Stops before a single odd byte at the end, which is written back unchanged.
    for (std::size_t at = 0; at + 1 < contents.size(); at += 2) {
        const auto value = static_cast<std::uint16_t>(static_cast<unsigned char>(contents[at]) |
                                                      static_cast<unsigned char>(contents[at + 1]) << 8);
        const std::uint16_t remapped = remapLastRead(value, oldNumbers);
        contents[at] = static_cast<char>(remapped & 0xFF);
        contents[at + 1] = static_cast<char>(remapped >> 8);
        if ((at / 2) % LASTREAD_RECORD_VALUES == 0) yieldTimeSlice(0);
    }
    if (!platform::writeFileAtomically(path, contents.data(), contents.size()))
        logEntry("Can't update file " + path, LOG_ALWAYS, 0);
}

// InterMail keeps off the netmail directory while IMRENUM.NOW is locked.
class InterMailRenumberLock {
public:
    // True means the directory may be renumbered, not that a lock is held: with another mailer, or
    // no semaphore path, nothing is opened. False means the lock file could not be opened or its
    // range could not be locked.
    bool take() {
        if (config.mailerType != MAILER_INTERMAIL || fieldText(config.semaphorePath).empty()) return true;
        const std::string path = makePath("", hostPath(fieldText(config.semaphorePath)), "IMRENUM.NOW");
        handle_ = platform::openFile(path, platform::OPEN_READWRITE | platform::OPEN_CREATE | platform::OPEN_TRUNCATE |
                                               platform::DENY_ALL,
                                     platform::MODE_SHARED);
        if (handle_ < 0) return false;
        if (platform::tryLockRange(handle_, 0, RENUMBER_LOCK_BYTES) == platform::LockResult::Held) return true;
        release();
        return false;
    }
    void release() {
        // Makes a second call, or one with nothing held, do nothing, so the destructor can follow
        // the release in take().
        if (handle_ < 0) return;
        platform::unlockRange(handle_, 0, RENUMBER_LOCK_BYTES);
        platform::closeFile(handle_);
        handle_ = -1;
    }
    ~InterMailRenumberLock() { release(); }

private:
    int handle_ = -1;
};

void renumberDirectory(const MsgDirectory& which) {
    InterMailRenumberLock lock;
    // The lock is tried for the netmail directory only. The object lives until the function
    // returns, so the lock covers the renames, the last-read file and the rescan signal.
    const bool locked = !which.netmail || lock.take();
    if (!locked) logEntry("Can't renumber netmail directory", LOG_ALWAYS, 0);
    logEntry(std::string("Processing ") + which.name + " directory", LOG_ALWAYS, 0);
    if (!locked) return;
    const std::string directory = msgDirectory(which.storedPath);
    if (directory.empty()) {
        logEntry(std::string("The ") + which.name + " directory is not defined", LOG_ALWAYS, 0);
        return;
    }
    std::vector<NumberedFile> files = collectMessages(directory);
    const std::vector<std::uint32_t> oldNumbers = renumberMessages(directory, files);
    remapLastReadFile(directory, oldNumbers);
    if (which.netmail) signalMailerRescan();
}

}  // namespace

void runMsgM(const std::vector<std::string_view>& arguments, std::uint32_t switches) {
    if (!(switches & switchOf('N'))) {
        logEntry("Nothing to do!", LOG_ALWAYS, 0);
        return;
    }
    const MsgDirectory directories[] = {
        {"-net", "netmail", fieldText(config.netmailPath), true},
        {"-sent", "sent messages", fieldText(config.sentNetmailPath), false},
        {"-rcvd", "received messages", fieldText(config.receivedNetmailPath), false},
        {"-pmail", "personal mail", fieldText(config.personalMailPath), false},
    };
    // Directories are done in the order given. One named twice is simply processed again; if all
    // files got their numbers the first time, the second pass renames nothing.
    for (std::string_view argument : arguments) {
        const auto which = std::find_if(std::begin(directories), std::end(directories),
                                        [&](const MsgDirectory& d) { return equalsNoCase(argument, d.option); });
        if (which == std::end(directories))
            logEntry("Unknown command line option: " + std::string(argument), LOG_ALWAYS, 0);
        else
            renumberDirectory(*which);
    }
}
