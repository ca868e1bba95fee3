// The thin layer between the shared code and the file system: the mail
// processor's open service with its handle recovery, single-operation
// wrappers, moves across file systems, directory checks, path builders and
// the command-line switch parser.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/names.h"

// The mail processor's openFile service. On "too many open files" it asks the
// release hook to close an outgoing packet and tries again; when no packet can
// be closed it logs "ERROR: Not enough file handles available" and gives up.
// A failure is logged as "Error opening %s: %s" at LOG_OPEN_ERRORS, only at
// the outermost level of nesting and only when the configured log mask has
// LOG_OPEN_ERRORS or LOG_ALWAYS. The error of a failed open is kept for
// platform::lastError().
int zarvoOpenFile(const std::string& path, unsigned flags, unsigned mode);
// The JAM code's open: the same steps around openFileShared, so that the
// program's openFile runs one level deeper and only this level logs.
int openFileForJam(const std::string& path, unsigned flags, unsigned mode);
// The program's openFile; the share mode is taken and ignored.
int openFileShared(const std::string& path, unsigned flags, unsigned mode, int share);
// The packet writer's hook: closes the outgoing packet with the fewest
// messages and returns 0, or returns non-zero when no packet is open. Until
// one is installed no handle can be released.
void setReleaseFileHandle(int (*release)());
// The next failed open of the outermost level is not logged (one-shot).
void suppressNextOpenError();

// Single operations: 0 on success, -1 on failure (platform::lastError()
// tells why), unless said otherwise.
int closeFile(int handle);
int makeDirectory(const std::string& path);
// What was written is put on disk before the input it came from is deleted
// or marked done (platform/written_files.h); "Quick toss" forces nothing to
// disk. false, logged, when a file could not be synced.
bool makeWritesDurable();
// Entries of directory matching pattern (DOS rules, sorted by name).
std::vector<platform::DirEntry> findFiles(const std::string& directory, std::string_view pattern,
                                          std::uint8_t attributes);
int deleteFile(const std::string& path);
// Deletes the file at path when it is there; false, logged ("Can't delete
// <path>: <reason>"), when it stays.
bool deleteIfThere(const std::string& path);
// Never replaces an existing newPath.
int renameFile(const std::string& oldPath, const std::string& newPath);
// The new position, or -1. A negative offset from the start is refused with
// "Illegal Seek operation, code %u" naming the caller's site code.
std::int64_t seekFile(int handle, std::int64_t offset, platform::Whence whence, unsigned siteCode);

// Copies source into a new file target with the source's date, time and
// permissions, synced; on any failure no target is left behind.
bool copyToNewFile(const std::string& source, const std::string& target);
// 0 ok, -1 error. Renames; across file systems copies instead, keeping the
// source's date, time and permissions, and deletes the source once the copy
// is on disk (makeWritesDurable). An existing target is never replaced, and
// a copy that fails leaves the source as it was and no partial target behind.
int moveFile(const std::string& source, const std::string& target);
// 0 ok, -1 error (lastError tells). moveFile to target or, when that name is
// taken, to a fresh serial name with target's extension in target's
// directory; path follows the file.
int moveToFreeName(std::string& path, const std::string& target);
// Deletes every normal file in directory matching pattern; 0 when all of them
// went, -1 when one could not be deleted.
int deleteFiles(const std::string& directory, std::string_view pattern);
// Creates or truncates directory + name and writes text into it.
int writeSemaphoreFile(const std::string& directory, std::string_view name, std::string_view text);
// Tells the configured mailer to rescan the netmail directory: its rescan
// file in the semaphore directory, and for FrontDoor and InterMail a second
// one with 'M' as the second letter. Nothing for Binkley-style mailers or
// without a semaphore directory; a file that cannot be written is logged.
void signalMailerRescan();
// Whether the stored directory exists: a trailing separator is ignored; the
// root alone, an empty path and a path with a drive letter are none.
bool directoryExists(std::string_view path);
// 1 when the stored directory exists (directoryExists); else logs "The %s directory does not
// exist" with label and returns 0. A trailing separator is ignored; the root
// alone, an empty path and a path with a drive letter fail the check.
int checkDirectory(std::string_view path, std::string_view label);
// Free bytes on the file system that holds path, or -1.
std::int64_t diskFreeBytes(std::string_view path);

// A stored path as a host path: a stored '\' is a separator.
std::string hostPath(std::string_view stored);
// directory (defaultDirectory when directory is empty), a separator when it
// does not end with one, then name.
std::string makePath(std::string_view defaultDirectory, std::string_view directory, std::string_view name);
// The base path of a JAM area created for a tag that may come from another
// system: the tag keeps only letters, digits, '_', '-' and '.', never starts
// with '.', and is cut to the longest tag an area record holds. Different
// tags can come out as one name ("A/B" and "A_B"): while inUse says a path is
// taken, the name gets the next number, "_2", "_3" and so on, put in place of
// its last characters when it is at its longest.
std::string makeNewAreaBasePath(std::string_view directory, std::string_view areaTag,
                                const std::function<bool(const std::string& path)>& inUse);

// The switches at the end of the argument list, found from the last argument
// back: argc is lowered past each switch. A switch before an ordinary
// argument sets notLast and ends the scan there.
struct IllegalSwitch {
    std::string_view text;
    bool wellFormed;  // '/' or '-' and a letter, but not an allowed one
};
struct SwitchScan {
    std::uint32_t mask = 0;  // the allowed switches found
    std::vector<IllegalSwitch> illegal;
    bool notLast = false;
};
// Which arguments are switch-shaped: for ZARVO2 any that begins with '-';
// for MUDREY2 only a '-' with one character after it, its options ("-from",
// "-net") and the text file "-" being ordinary arguments. Both take '/'
// with at most one character after it.
enum class SwitchPrefixes { AnyDash, ShortDash };
SwitchScan scanSwitches(int& argc, char** argv, std::uint32_t allowedMask,
                        SwitchPrefixes prefixes = SwitchPrefixes::AnyDash);

// Takes the switches off the end of the argument list and returns them as a
// mask, bit n = letter 'A' + n. A switch is exactly '/' or '-' and a letter;
// a longer argument that begins with '/' is a path. A switch before an
// ordinary argument ends the run with exit code 4; a switch outside
// allowedMask or a malformed one ends it through "Bad parameters".
std::uint32_t parseSwitches(int& argc, char** argv, std::uint32_t allowedMask);

// The word after the program's name asks for the list of commands: "--help"
// or "-h".
bool asksForCommandList(std::string_view word);
// The word after a command asks for that command's usage: '?' as its first
// or second character ("?", "/?", "-?"), or "--help".
bool asksForCommandUsage(std::string_view word);
// Shows the line that names a command word the program does not know, and a
// blank line.
void showUnknownCommand(std::string_view word);
