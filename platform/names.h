// Names in directories: case-insensitive lookup of existing files, DOS-style
// wildcard search with attributes, rename that never replaces, moves across
// file systems, directory checks and free space.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace platform {

// DOS attribute bits, as directory searches report and filter them.
constexpr std::uint8_t ATTR_READONLY = 0x01;  // no write permission for the owner
constexpr std::uint8_t ATTR_HIDDEN = 0x02;    // name begins with a dot
constexpr std::uint8_t ATTR_SYSTEM = 0x04;    // neither a regular file nor a directory
constexpr std::uint8_t ATTR_VOLUME = 0x08;    // never set on Linux
constexpr std::uint8_t ATTR_DIRECTORY = 0x10;
constexpr std::uint8_t ATTR_ARCHIVE = 0x20;   // set on every regular file

struct DirEntry {
    std::string name;
    std::uint8_t attributes = 0;
    std::uint64_t size = 0;
    std::uint32_t mode = 0;     // permission bits
    std::uint32_t mtime = 0;    // local wall-clock seconds since 1970
    std::uint16_t dosDate = 0;  // DOS packed date and time of mtime
    std::uint16_t dosTime = 0;
    std::int64_t mtimeNs = 0;   // modification time in nanoseconds, to see any change
    std::uint64_t device = 0;   // with inode: which file this is
    std::uint64_t inode = 0;
    std::int64_t ctimeNs = 0;   // when the entry was created or last changed, in nanoseconds
};

// DOS wildcard match without regard to case: '*' any run, '?' one character
// ('?' and '*' at the end of a part also match nothing); base name and
// extension match apart, and "*.*" or "*" match everything.
bool wildcardMatch(std::string_view pattern, std::string_view name);

// Entries of `directory` whose names match `pattern`, sorted by name. Regular
// files always qualify; entries with ATTR_HIDDEN, ATTR_SYSTEM or
// ATTR_DIRECTORY only when `attributes` includes that bit (DOS rules).
// "." and ".." are never returned.
std::vector<DirEntry> findFiles(const std::string& directory, std::string_view pattern,
                                std::uint8_t attributes = 0);
// The same, each entry looked at itself: a symbolic link is never followed,
// and comes, as every entry that is neither a regular file nor a directory,
// with ATTR_SYSTEM.
std::vector<DirEntry> findEntries(const std::string& directory, std::string_view pattern,
                                  std::uint8_t attributes = 0);

// The path of an existing entry `name` in `directory`, matched exactly first,
// else without regard to case (the first in sorted order). When nothing
// matches, directory + name as given, so the caller can create it.
std::string resolveName(const std::string& directory, std::string_view name);
// Resolves only the last component of a full path.
std::string resolvePath(const std::string& path);

bool fileExists(const std::string& path);  // any entry that is not a directory
bool isDirectory(const std::string& path);
bool statEntry(const std::string& path, DirEntry& entry);
// The same for the file open on handle; its name is left empty.
bool statEntry(int handle, DirEntry& entry);
// When the file at path was made, in nanoseconds: a file made later on the
// inode of one deleted has another, whatever its size and times, while a
// change of the file's mode or attributes (chmod, chattr) leaves it. Where
// the file system keeps no birth time, the change time. false when the file
// cannot be looked at.
bool birthTimeNs(const std::string& path, std::int64_t& nanoseconds);

// What an entry is in itself: a link is reported as a link, never followed.
enum class EntryType { Missing, File, Directory, Link, Other };
EntryType entryType(const std::string& path);
// Every name in a directory, sorted; "." and ".." left out.
std::vector<std::string> directoryNames(const std::string& directory);
bool sameFile(const std::string& a, const std::string& b);  // same device and inode
// true when path names the very file open on handle (same device and inode):
// a file replaced under its name since it was opened gives false.
bool sameFile(int handle, const std::string& path);
// The device and inode of the file open on a handle: they stay for as long
// as it is open, so a caller that checks its name often asks for them once.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
bool fileIdentity(int handle, FileIdentity& identity);
// true when path names the file with identity, as sameFile(handle, path) does.
bool sameFile(const FileIdentity& identity, const std::string& path);
bool sameFileSystem(const std::string& a, const std::string& b);  // both exist, on one device

bool removeFile(const std::string& path);
bool makeDirectory(const std::string& path);
bool removeDirectory(const std::string& path);
// Removes a directory with everything in it; links, the path itself (with or
// without a trailing '/') and those inside, are removed, never followed. True
// when nothing of it is left.
bool removeTree(const std::string& path);
// Fails with ErrorKind::Exists when newPath exists, and with CrossDevice when
// the two are on different file systems.
bool renameNoReplace(const std::string& oldPath, const std::string& newPath);
// Renames over an existing target (for files rebuilt under a temporary name).
// The new file keeps the mode of the file it replaces and, where this process
// may set them (as root, say), its owner and group; never a read or write
// permission that createMode, the mode it was created with, leaves out, so a
// private file stays private.
bool replaceFile(const std::string& tempPath, const std::string& targetPath, unsigned createMode = MODE_SHARED);
// The file a path names after its symbolic links are followed (the path
// itself when it is no link, or a link that leads nowhere readable): a file
// rebuilt under a temporary name is put in place there, so that a SysOp's
// link keeps naming it.
std::string linkedPath(const std::string& path);
// A second name for an existing file (a hard link); never replaces newPath.
bool linkFile(const std::string& existingPath, const std::string& newPath);
bool setFileTime(const std::string& path, std::uint32_t wallSeconds);
// Creates the file when it is missing (mode as given, under the umask) and
// moves its modification time to now, at least one nanosecond past its
// previous value, so that every touch changes the stamp others watch.
bool touchFile(const std::string& path, unsigned mode);
// Takes every write permission away, so the DOS read-only attribute shows.
bool setReadOnly(const std::string& path);
// Lets other accounts have what a new shared file gives them: adds the read
// and write bits of 0666 that the umask allows.
bool widenToSharedMode(const std::string& path);
std::int64_t freeSpace(const std::string& path);  // bytes, -1 when unknown

std::string currentDirectory();
// The path from the root: a relative path is taken from the current directory.
std::string absolutePath(const std::string& path);
// The path with every link and "." or ".." resolved; empty when it does not exist.
std::string realPath(const std::string& path);
std::string executablePath();
std::string directoryOf(const std::string& path);  // up to and including the last '/'

}  // namespace platform
