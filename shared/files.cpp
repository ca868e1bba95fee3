/*
 * Opens, copies, moves and deletes files, and turns stored settings and command-line words into
 * paths and switch masks. The recovering opens meet in openWithRecovery, which works with four
 * file-level variables: the nesting depth, a one-shot suppression of the error line, the release
 * hook and a flag that stops recursion. Moves build on each other: moveToFreeName retries
 * moveFile, which renames first and falls back on copyToNewFile across file systems. After such a
 * copy the source is deleted only once makeWritesDurable has succeeded.
 */
#include "shared/files.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/last_error.h"
#include "platform/written_files.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

// The longest tag an area record holds.
constexpr std::size_t AREA_TAG_LENGTH = 50;
// The largest block a copy moves at once.
constexpr std::size_t COPY_BLOCK = 32767;
// Fresh names tried when a target name is taken.
constexpr int FRESH_NAME_ATTEMPTS = 100;

using OpenFunction = int (*)(const std::string& path, unsigned flags, unsigned mode);

int openNesting = 0;
bool suppressOpenError = false;
int (*releaseHook)() = nullptr;
bool releasingHandle = false;

// One level of open nesting for as long as it lives; leaving the outermost
// level ends a suppression.
class OpenNestingLevel {
public:
    OpenNestingLevel() { ++openNesting; }
    ~OpenNestingLevel() {
        if (--openNesting == 0) suppressOpenError = false;
    }
    OpenNestingLevel(const OpenNestingLevel&) = delete;
    OpenNestingLevel& operator=(const OpenNestingLevel&) = delete;
    bool outermost() const { return openNesting == 1; }
};

// Marks a release of a handle in progress for as long as it lives.
class ReleasingHandle {
public:
    ReleasingHandle() { releasingHandle = true; }
    ~ReleasingHandle() { releasingHandle = false; }
    ReleasingHandle(const ReleasingHandle&) = delete;
    ReleasingHandle& operator=(const ReleasingHandle&) = delete;
};

// 0 when an outgoing packet was closed to free a handle. An open made while
// a release is in progress (the log's own, when the shortage is logged) does
// not start another one, so the recovery cannot recurse.
int releaseFileHandle() {
    if (releasingHandle) return 1;
    ReleasingHandle releasing;
    if (releaseHook && releaseHook() == 0) return 0;
    logEntry("ERROR: Not enough file handles available", LOG_ALWAYS, 0);
    return 1;
}

bool openErrorsLogged() { return (config.logMask & (LOG_OPEN_ERRORS | LOG_ALWAYS)) != 0; }

// Repeats the open only while it fails for lack of handles and the hook closes another packet, so
// it stops at the latest when releaseFileHandle has nothing left to close. Any other failure
// leaves the loop after one try.
int openWithRecovery(const std::string& path, unsigned flags, unsigned mode, OpenFunction open) {
    OpenNestingLevel level;
    int handle = -1;
    int error = 0;
    bool outOfHandles = false;
    do {
        handle = open(path, flags, mode);
        // Taken right after the open, because closing a packet or writing the log can change
        // errno. The saved value is put back before the return, so the caller sees why the open
        // failed and not what the logging did.
        error = platform::lastErrno();
        outOfHandles = handle < 0 && platform::lastError() == platform::ErrorKind::TooManyFiles;
    } while (outOfHandles && releaseFileHandle() == 0);
    if (handle >= 0) return handle;
    // Only depth 1 logs. When a JAM open reaches a second openWithRecovery, the inner one runs at
    // depth 2 and stays silent, so one failure gives one log line.
    if (!suppressOpenError && level.outermost() && openErrorsLogged())
        logEntry("Error opening " + path + ": " + platform::errorText(error), LOG_OPEN_ERRORS, 0);
    platform::setLastErrno(error);
    return -1;
}

int openSharedForJam(const std::string& path, unsigned flags, unsigned mode) {
    return openFileShared(path, flags, mode, 1);
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// An area tag as a file name that stays inside its directory.
std::string safeAreaFileName(std::string_view areaTag) {
    std::string name(areaTag.substr(0, AREA_TAG_LENGTH));
    for (char& c : name)
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_' && c != '-' && c != '.') c = '_';
    // An empty tag becomes "_" and ".." becomes "_..", which no longer names the parent directory.
    // The extra character can make a name of 50 characters 51 long, hence the second cut below.
    if (name.empty() || name[0] == '.') name.insert(0, "_");
    return name.substr(0, AREA_TAG_LENGTH);
}

bool copyContents(int in, int out, std::uint64_t length) {
    // The length only sizes the buffer; the copy itself runs to the end of the file. With full
    // reads, 100000 bytes move as three blocks of 32767 and one of 1699. The lower bound of 1
    // keeps the buffer usable for an empty file, where a read of 0 bytes must mean the end and not
    // a lack of room.
    std::vector<char> buffer(static_cast<std::size_t>(std::clamp<std::uint64_t>(length, 1, COPY_BLOCK)));
    for (;;) {
        long got = platform::readFile(in, buffer.data(), buffer.size());
        if (got < 0) return false;
        if (got == 0) return true;
        if (platform::writeFile(out, buffer.data(), static_cast<std::size_t>(got)) < 0) return false;
    }
}


// A lone "/" or "/5" counts as switch-shaped although isSwitch rejects it, so it is reported as
// malformed and not taken for a path. "/tmp" is longer than two characters and stays an ordinary
// argument.
bool looksLikeSwitch(std::string_view argument, SwitchPrefixes prefixes) {
    if (argument.empty()) return false;
    if (argument[0] == '-') return prefixes == SwitchPrefixes::AnyDash || argument.size() == 2;
    return argument[0] == '/' && argument.size() <= 2;
}

bool isSwitch(std::string_view argument) {
    return argument.size() == 2 && (argument[0] == '/' || argument[0] == '-') && isAsciiLetter(argument[1]);
}

// The argument must be a letter, which isSwitch has established, or the shift would leave the
// range 0 to 25. For example 'c' becomes 'C' and gives bit 2, the value 4.
std::uint32_t switchBit(char letter) {
    char upper = letter >= 'a' ? static_cast<char>(letter - 'a' + 'A') : letter;
    return std::uint32_t{1} << (upper - 'A');
}

[[noreturn]] void switchesNotLast() {
    screenPrint("Switches should be last on command line");
    screenNewLine();
    screenRestoreCursor();
    endRun(4);
}

}  // namespace

bool copyToNewFile(const std::string& source, const std::string& target) {
    platform::DirEntry info;
    if (!platform::statEntry(source, info)) return false;
    int in = openFile(source, platform::OPEN_READ | platform::DENY_ALL, platform::MODE_PRIVATE);
    if (in < 0) return false;
    // The exclusive create makes the call fail on an existing target. It also means that the
    // clean-up at the end can only delete a file that this call created.
    int out = openFile(target, platform::OPEN_WRITE | platform::OPEN_CREATE | platform::OPEN_EXCLUSIVE |
                                   platform::DENY_ALL, info.mode);
    if (out < 0) {
        closeFile(in);
        return false;
    }
    // The data is synced while the handle is still open. The close stands first in its own
    // expression so that it runs even after a failed copy, and its error counts as a failed copy
    // too.
    bool ok = copyContents(in, out, info.size) && platform::syncFile(out);
    ok = closeFile(out) == 0 && ok;
    closeFile(in);
    // Set after the last write and the close, since writing would move the time forward again.
    ok = ok && platform::setFileTime(target, info.mtime);
    if (!ok) deleteFile(target);
    return ok;
}

int zarvoOpenFile(const std::string& path, unsigned flags, unsigned mode) {
    return openWithRecovery(path, flags, mode, platform::openFile);
}

int openFileForJam(const std::string& path, unsigned flags, unsigned mode) {
    return openWithRecovery(path, flags, mode, openSharedForJam);
}

int openFileShared(const std::string& path, unsigned flags, unsigned mode, int) {
    return openFile(path, flags, mode);
}

void setReleaseFileHandle(int (*release)()) { releaseHook = release; }

// The flag is cleared when the next outermost open ends, whether that open failed or not, so the
// call belongs directly before the open it is meant for.
void suppressNextOpenError() { suppressOpenError = true; }

int closeFile(int handle) { return platform::closeFile(handle); }

int makeDirectory(const std::string& path) { return platform::makeDirectory(path) ? 0 : -1; }

std::vector<platform::DirEntry> findFiles(const std::string& directory, std::string_view pattern,
                                          std::uint8_t attributes) {
    return platform::findFiles(directory, pattern, attributes);
}

int deleteFile(const std::string& path) { return platform::removeFile(path) ? 0 : -1; }

bool deleteIfThere(const std::string& path) {
    if (!platform::fileExists(path) || deleteFile(path) == 0) return true;
    logEntry("Can't delete " + path + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
    return false;
}

int renameFile(const std::string& oldPath, const std::string& newPath) {
    return platform::renameNoReplace(oldPath, newPath) ? 0 : -1;
}

std::int64_t seekFile(int handle, std::int64_t offset, platform::Whence whence, unsigned siteCode) {
    // Only an offset from the start must not be negative; from the current position or the end a
    // negative offset is an ordinary step back.
    if (offset < 0 && whence == platform::Whence::Start) {
        logEntry("Illegal Seek operation, code " + std::to_string(siteCode), LOG_ALWAYS, 0);
        return -1;
    }
    return platform::seekFile(handle, offset, whence);
}

int moveFile(const std::string& source, const std::string& target) {
    if (renameFile(source, target) == 0) return 0;
    // Only a rename across file systems is worth a copy. Other errors, a taken target name among
    // them, go back to the caller, and moveToFreeName relies on that to choose another name.
    if (platform::lastError() != platform::ErrorKind::CrossDevice) return -1;
    if (!copyToNewFile(source, target)) return -1;
    // The copy is on disk, and in its directory, before the source goes.
    if (makeWritesDurable() && deleteFile(source) == 0) return 0;
    deleteFile(target);  // the source stays, so the copy goes
    return -1;
}

// The caller's path changes only when the move succeeds; after a failure it still names the file
// where it was.
int moveToFreeName(std::string& path, const std::string& target) {
    const std::size_t nameStart = target.rfind('/') + 1;  // 0 without a directory
    const std::size_t dot = target.rfind('.');
    // A dot before the last '/' belongs to a directory: "in.dir/packet" has no extension, while
    // "in.dir/packet.pkt" has "pkt".
    const std::string extension = dot == std::string::npos || dot < nameStart ? "" : target.substr(dot + 1);
    std::string candidate = target;
    for (int attempt = 0; attempt < FRESH_NAME_ATTEMPTS; ++attempt) {
        if (moveFile(path, candidate) == 0) {
            path = candidate;
            return 0;
        }
        // Another name helps only when this one is taken, so other errors end the loop. The first
        // attempt uses target itself, which leaves at most 99 serial names.
        if (platform::lastError() != platform::ErrorKind::Exists) return -1;
        candidate = target.substr(0, nameStart) + serialFileName(extension);
    }
    return -1;
}

int deleteFiles(const std::string& directory, std::string_view pattern) {
    std::string base = makePath("", directory, "");
    int result = 0;
    // The list is complete before the first deletion, so removing files does not disturb the
    // search. A file that cannot be deleted is remembered in the result and the remaining ones are
    // still tried.
    for (const platform::DirEntry& entry : findFiles(base, pattern, 0))
        if (deleteFile(base + entry.name) != 0) result = -1;
    return result;
}

int writeSemaphoreFile(const std::string& directory, std::string_view name, std::string_view text) {
    int handle = openFile(makePath("", directory, name),
                          platform::OPEN_READWRITE | platform::OPEN_CREATE | platform::OPEN_TRUNCATE |
                              platform::OPEN_TEXT | platform::DENY_NONE,
                          platform::MODE_SHARED);
    if (handle < 0) return -1;
    // An empty text is a normal case: the created or emptied file is then the whole signal. The
    // handle is closed even when the write failed.
    bool ok = platform::writeFile(handle, text.data(), text.size()) >= 0;
    ok = closeFile(handle) == 0 && ok;
    return ok ? 0 : -1;
}

namespace {

// Rescan signal file of each mailer type; Binkley-style mailers need none.
const char* const MAILER_RESCAN_FILES[] = {"FDRESCAN.NOW", "IERESCAN.NOW", "DBRIDGE.RSN", "",
                                           "MDRESCAN.NOW", "XMRESCAN.FLG"};

// A signal file the mailer does not get is said in the log: the mailer then
// sees the new mail only at its next own scan.
void writeRescanSignal(const std::string& directory, std::string_view name) {
    if (writeSemaphoreFile(directory, name, "") != 0)
        logEntry("Can't write rescan signal file " + makePath("", directory, name) + ": " + platform::lastErrorText(),
                 LOG_ALWAYS, 0);
}

}  // namespace

void signalMailerRescan() {
    const std::string directory = hostPath(fieldText(config.semaphorePath));
    const std::uint16_t mailer = config.mailerType;
    // The range check stands before the table lookup below, because the configured mailer type is
    // used directly as the index. The order of the table entries therefore has to match the mailer
    // type numbers.
    if (mailer >= std::size(MAILER_RESCAN_FILES) || mailer == MAILER_BINKLEY || directory.empty()) return;
    std::string name = MAILER_RESCAN_FILES[mailer];
    writeRescanSignal(directory, name);
    if (mailer == MAILER_FRONTDOOR || mailer == MAILER_INTERMAIL) {
        // Turns "FDRESCAN.NOW" into "FMRESCAN.NOW" and "IERESCAN.NOW" into "IMRESCAN.NOW". It is a
        // change to the local copy, so the table keeps its names.
        name[1] = 'M';
        writeRescanSignal(directory, name);
    }
}

bool directoryExists(std::string_view path) {
    std::string directory = hostPath(path);
    // Removes one separator only. The root "/" becomes empty here and is then refused by the test
    // for an empty path.
    if (!directory.empty() && directory.back() == '/') directory.pop_back();
    bool hasDrive = directory.size() >= 2 && isAsciiLetter(directory[0]) && directory[1] == ':';
    return !directory.empty() && !hasDrive && platform::isDirectory(directory);
}

// Success is 1 and failure 0 here, the reverse of the file operations, which return 0 for success.
int checkDirectory(std::string_view path, std::string_view label) {
    if (directoryExists(path)) return 1;
    logEntry("The " + std::string(label) + " directory does not exist", LOG_ALWAYS, 0);
    return 0;
}

std::int64_t diskFreeBytes(std::string_view path) {
    std::string directory = hostPath(path);
    // An empty path stands for the current directory here, whereas directoryExists refuses it.
    return platform::freeSpace(directory.empty() ? "." : directory);
}

std::string hostPath(std::string_view stored) {
    std::string path(stored);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string makePath(std::string_view defaultDirectory, std::string_view directory, std::string_view name) {
    std::string path = hostPath(directory.empty() ? defaultDirectory : directory);
    // With both directories empty no separator is added, so the result is the name alone, relative
    // to the current directory; a '/' would move it to the root. The name is appended as given,
    // without the conversion of '\' that the directory gets.
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

std::string makeNewAreaBasePath(std::string_view directory, std::string_view areaTag,
                                const std::function<bool(const std::string& path)>& inUse) {
    const std::string name = safeAreaFileName(areaTag);
    std::string path = makePath("", directory, name);
    // Tries names until inUse returns false, with no upper limit on the number. "A_B" goes on to
    // "A_B_2"; a name of 50 characters keeps its first 48 before "_2" and its first 47 before
    // "_10", so the result never exceeds 50.
    for (unsigned number = 2; inUse(path); ++number) {
        const std::string suffix = "_" + std::to_string(number);
        path = makePath("", directory, name.substr(0, AREA_TAG_LENGTH - suffix.size()) + suffix);
    }
    return path;
}

SwitchScan scanSwitches(int& argc, char** argv, std::uint32_t allowedMask, SwitchPrefixes prefixes) {
    SwitchScan scan;
    bool ordinaryAfter = false;
    // Walks backwards, so the illegal switches are collected last one first. With "prog file /a
    // /b" argc drops from 4 to 3 to 2 and then "file" is ordinary; in "prog /a file" the "/a" is
    // met after an ordinary argument and sets notLast. The collected texts are views into argv,
    // which must outlive the result.
    for (int i = argc - 1; i >= 1; --i) {
        std::string_view argument = argv[i];
        if (!looksLikeSwitch(argument, prefixes)) {
            ordinaryAfter = true;
            continue;
        }
        if (ordinaryAfter) {
            scan.notLast = true;
            return scan;
        }
        argc = i;
        const bool wellFormed = isSwitch(argument);
        const std::uint32_t bit = wellFormed ? switchBit(argument[1]) : 0;
        if (wellFormed && (allowedMask & bit) != 0)
            scan.mask |= bit;
        else
            scan.illegal.push_back({argument, wellFormed});
    }
    return scan;
}

bool asksForCommandList(std::string_view word) { return word == "--help" || word == "-h"; }

bool asksForCommandUsage(std::string_view word) {
    return word.starts_with('?') || (word.size() > 1 && word[1] == '?') || word == "--help";
}

void showUnknownCommand(std::string_view word) {
    screenPrint("Unknown command: ");
    screenPrint(word);
    screenNewLine();
    screenNewLine();
}

// Reports every illegal switch before it acts on the order of the arguments, so the user sees
// these messages even when the run then ends in switchesNotLast. Well-formed but disallowed
// switches go to the log, malformed ones to the screen.
std::uint32_t parseSwitches(int& argc, char** argv, std::uint32_t allowedMask) {
    const SwitchScan scan = scanSwitches(argc, argv, allowedMask);
    for (const IllegalSwitch& illegal : scan.illegal) {
        if (illegal.wellFormed) {
            logEntry("Illegal switch: " + std::string(illegal.text), LOG_ALWAYS, 0);
        } else {
            screenPrint("Illegal switch: ");
            screenPrint(illegal.text);
            screenNewLine();
        }
    }
    if (scan.notLast) switchesNotLast();
    if (!scan.illegal.empty()) logEntry("Bad parameters", LOG_ALWAYS, 4);
    return scan.mask;
}

bool makeWritesDurable() {
    if (config.msgBaseOptions & MB_QUICK_TOSS) {
        // The record of written files is dropped although nothing is synced, so a later call does
        // not come back to these files.
        platform::forgetWrittenFiles();
        return true;
    }
    if (platform::syncWrittenFiles()) return true;
    logWriteFailure();
    return false;
}
