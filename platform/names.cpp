/*
 * Wraps Linux file system calls to look up, describe, search, rename, link and remove directory
 * entries. Raw stat data passes through fillEntry into a DirEntry, and sortedNames supplies the
 * listings for wildcard searches, case-insensitive lookup and removeTree. A helper that reports
 * failure through fail() leaves errno in the shared last error and returns false. Calls that make,
 * rename or remove an entry tell the written:: bookkeeping only after the system call succeeded,
 * so it records no change that did not happen.
 */
#include "platform/names.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/last_error.h"

namespace platform {

namespace {

// Folds ASCII letters only, whatever the locale; bytes from 0x80 up, such as those of UTF-8 names,
// must match exactly.
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Matches one part of a name; '?' and '*' at the end of the pattern also
// match nothing, as on DOS.
bool matchPart(std::string_view p, std::string_view n) {
    // Only the latest '*' is remembered: starP is its place in the pattern, starN where the rest
    // was last tried. "A*BC" against "abxbc" first puts B on the b at 1, fails at x, then retries
    // from 2 and from 3, where "bc" fits.
    std::size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || fold(p[pi]) == fold(n[ni]))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            // The star first stands for an empty run; pi moves on while ni stays.
            starP = pi++;
            starN = ni;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the star takes in one more character and the pattern resumes just
            // after it.
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && (p[pi] == '*' || p[pi] == '?')) ++pi;
    // Pattern text left over means no match: "ABC" fails against "ab" because C was never used.
    return pi == p.size();
}

std::uint8_t attributesOf(std::string_view name, const struct stat& st) {
    std::uint8_t attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= ATTR_DIRECTORY;
    else if (S_ISREG(st.st_mode)) attributes |= ATTR_ARCHIVE;
    else attributes |= ATTR_SYSTEM;
    // Looks at the owner's write bit alone, not at whether this process may write the file.
    if (!(st.st_mode & S_IWUSR)) attributes |= ATTR_READONLY;
    if (!name.empty() && name[0] == '.') attributes |= ATTR_HIDDEN;
    return attributes;
}

void fillEntry(DirEntry& entry, std::string_view name, const struct stat& st) {
    entry.name = std::string(name);
    entry.attributes = attributesOf(name, st);
    entry.size = static_cast<std::uint64_t>(st.st_size);
    entry.mode = st.st_mode & 07777;
    // mtime is converted to local wall-clock time for the DOS fields, while mtimeNs and ctimeNs
    // below stay in UTC and serve for comparing stamps.
    entry.mtime = wallFromUtc(st.st_mtime);
    toDosDateTime(entry.mtime, entry.dosDate, entry.dosTime);
    entry.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    entry.device = static_cast<std::uint64_t>(st.st_dev);
    entry.inode = static_cast<std::uint64_t>(st.st_ino);
    entry.ctimeNs = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    // This fault seam blanks the marks that tell one file or version from another; device, size
    // and mtime keep their real values.
    if (faults::fileMarksRepeat()) entry.inode = entry.mtimeNs = entry.ctimeNs = 0;
}

// An empty directory means the current one, and "/" stays as it is instead of becoming "//".
std::string withSlash(const std::string& directory) {
    if (directory.empty()) return "./";
    return directory.back() == '/' ? directory : directory + '/';
}

// A directory that cannot be opened gives an empty list, like one without entries; only the last
// error tells them apart.
std::vector<std::string> sortedNames(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(withSlash(directory).c_str());
    if (!dir) {
        setLastErrno(errno);
        return names;
    }
    while (dirent* item = ::readdir(dir)) {
        std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    // readdir has no fixed order, so sorting makes results repeatable. The order is by byte value:
    // "README" comes before "readme".
    std::sort(names.begin(), names.end());
    return names;
}

// Must come straight after the failed call, since another library call in between could change
// errno.
bool fail() {
    setLastErrno(errno);
    return false;
}

// A change of owner or mode that is refused (EPERM: not root, not in the
// group, a file system without them) leaves the file as it was and is no
// failure; any other error is.
bool refused() { return errno == EPERM || errno == EOPNOTSUPP; }

// The owner and group of old, or where only root may give the file away, the
// group alone, which the owner may set to a group it is a member of.
bool setOwner(const std::string& path, const struct stat& old) {
    if (::chown(path.c_str(), old.st_uid, old.st_gid) == 0) return true;
    if (!refused()) return fail();
    // A user id of -1 tells chown to leave the owner alone. A second refusal still counts as
    // success, so the file then keeps its own group.
    return ::chown(path.c_str(), static_cast<uid_t>(-1), old.st_gid) == 0 || refused() || fail();
}

bool setMode(const std::string& path, mode_t mode) {
    return ::chmod(path.c_str(), mode) == 0 || refused() || fail();
}

// Gives the new file at tempPath the owner, group and mode of the file at
// targetPath that it is about to replace, so that a BBS or mailer account
// that could use the old file can use the new one; the mode never gets a
// read or write bit that createMode leaves out. Nothing changes when there
// is no old file.
bool takeOverAccess(const std::string& tempPath, const std::string& targetPath, unsigned createMode) {
    struct stat old {}, fresh {};
    // The target is looked at through its links. A missing one leaves nothing to take over and is
    // a success.
    if (::stat(targetPath.c_str(), &old) != 0) return errno == ENOENT || fail();
    if (::stat(tempPath.c_str(), &fresh) != 0) return fail();
    // With old mode 0664 and createMode 0600 the mask is 0711 and the result 0600. Execute bits
    // come from the old file whatever createMode says, and set-id and sticky bits are dropped by
    // 0777.
    const mode_t mode = old.st_mode & 0777 & (createMode | 0111);
    // Values that already agree are not set again. The owner comes first, and a real error there
    // leaves the mode untouched.
    return ((fresh.st_uid == old.st_uid && fresh.st_gid == old.st_gid) || setOwner(tempPath, old)) &&
           ((fresh.st_mode & 07777) == mode || setMode(tempPath, mode));
}

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    if (pattern == "*" || pattern == "*.*") return true;
    std::size_t patternDot = pattern.rfind('.');
    // Without a dot the pattern is held against the whole name, so "READ*" finds "readme.txt" but
    // "README" does not.
    if (patternDot == std::string_view::npos) return matchPart(pattern, name);
    // Base name and extension are matched apart; a name without a dot has an
    // empty extension.
    std::size_t nameDot = name.rfind('.');
    // The last dot divides the name: "12.old.msg" has the base "12.old", and ".profile" has an
    // empty base and the extension "profile".
    std::string_view base = nameDot == std::string_view::npos ? name : name.substr(0, nameDot);
    std::string_view extension = nameDot == std::string_view::npos ? std::string_view() : name.substr(nameDot + 1);
    return matchPart(pattern.substr(0, patternDot), base) && matchPart(pattern.substr(patternDot + 1), extension);
}

namespace {

// The entries that findFiles and findEntries return; look is stat or lstat.
std::vector<DirEntry> findMatching(const std::string& directory, std::string_view pattern, std::uint8_t attributes,
                                   int (*look)(const char*, struct stat*)) {
    std::vector<DirEntry> result;
    std::string base = withSlash(directory);
    for (const std::string& name : sortedNames(directory)) {
        // The name is tested first, so entries that do not match cost no system call.
        if (!wildcardMatch(pattern, name)) continue;
        struct stat st {};
        // An entry may vanish after the listing was read, and stat also fails on a link that leads
        // nowhere; such entries are left out without an error.
        if (look((base + name).c_str(), &st) != 0) continue;
        DirEntry entry;
        fillEntry(entry, name, st);
        std::uint8_t special = entry.attributes & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
        // Each special bit of the entry must have been asked for. A hidden directory has 0x12;
        // with attributes 0x10 the bit 0x02 remains and the entry is skipped. Read-only and
        // archive bits never exclude anything.
        if ((special & ~attributes) != 0) continue;
        result.push_back(std::move(entry));
    }
    return result;
}

}  // namespace

// Links are followed here, so a link to a directory counts as a directory and needs ATTR_DIRECTORY
// to be found.
std::vector<DirEntry> findFiles(const std::string& directory, std::string_view pattern, std::uint8_t attributes) {
    return findMatching(directory, pattern, attributes, ::stat);
}

std::vector<DirEntry> findEntries(const std::string& directory, std::string_view pattern, std::uint8_t attributes) {
    return findMatching(directory, pattern, attributes, ::lstat);
}

std::string resolveName(const std::string& directory, std::string_view name) {
    std::string base = directory.empty() ? std::string() : withSlash(directory);
    std::string exact = base + std::string(name);
    struct stat st {};
    // lstat lets a link count as existing even when its target is missing. The directory is read
    // only when this exact try fails.
    if (::lstat(exact.c_str(), &st) == 0) return exact;
    for (const std::string& candidate : sortedNames(directory.empty() ? "." : directory))
        if (equalFolded(candidate, name)) return base + candidate;
    return exact;
}

std::string resolvePath(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return resolveName("", path);
    // The slash stays with the directory part, so "/name" is searched in "/" and not in the
    // current directory, which an empty string would mean.
    return resolveName(path.substr(0, slash + 1), std::string_view(path).substr(slash + 1));
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool statEntry(const std::string& path, DirEntry& entry) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail();
    std::size_t slash = path.find_last_of('/');
    fillEntry(entry, slash == std::string::npos ? path : path.substr(slash + 1), st);
    return true;
}

bool statEntry(int handle, DirEntry& entry) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return fail();
    // With an empty name, ATTR_HIDDEN is never set for an entry taken from a handle.
    fillEntry(entry, "", st);
    return true;
}

bool birthTimeNs(const std::string& path, std::int64_t& nanoseconds) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_CTIME, &st) != 0) return fail();
    // stx_mask says which fields were really filled in; a birth time missing from it must not be
    // used.
    const struct statx_timestamp& made = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime;
    nanoseconds = faults::fileMarksRepeat() ? 0 : std::int64_t(made.tv_sec) * 1000000000 + made.tv_nsec;
    return true;
}

EntryType entryType(const std::string& path) {
    struct stat st {};
    // Whatever makes lstat fail reads as Missing, and no last error is recorded.
    if (::lstat(path.c_str(), &st) != 0) return EntryType::Missing;
    if (S_ISLNK(st.st_mode)) return EntryType::Link;
    if (S_ISDIR(st.st_mode)) return EntryType::Directory;
    return S_ISREG(st.st_mode) ? EntryType::File : EntryType::Other;
}

std::vector<std::string> directoryNames(const std::string& directory) { return sortedNames(directory); }

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// tryTakeRunLock relies on this after locking, to see whether the locked file is still the one at
// the path. The open handle keeps the inode from being reused, so equal numbers mean the same
// file.
bool sameFile(int handle, const std::string& path) {
    FileIdentity identity;
    return fileIdentity(handle, identity) && sameFile(identity, path);
}

bool fileIdentity(int handle, FileIdentity& identity) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return fail();
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

bool sameFile(const FileIdentity& identity, const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == identity.device &&
           static_cast<std::uint64_t>(st.st_ino) == identity.inode;
}

bool removeFile(const std::string& path) {
    faults::beforeChange();
    if (::unlink(path.c_str()) != 0) return fail();
    written::removed(path);
    return true;
}
bool makeDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0) return fail();
    written::entryMade(path);
    return true;
}
bool removeDirectory(const std::string& path) {
    if (::rmdir(path.c_str()) != 0) return fail();
    written::removed(path);
    return true;
}

bool removeTree(const std::string& path) {
    // "link/" would name the directory the link points to.
    std::string entry = path;
    while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
    // A link to a directory is not of type Directory, so it is unlinked here and its target stays.
    // A missing path also comes this way and fails in unlink.
    if (entryType(entry) != EntryType::Directory) return removeFile(entry);
    std::string base = entry + '/';
    // The names are listed in full before anything is removed. Single failures need no check,
    // because removeDirectory fails on a directory that still has entries.
    for (const std::string& name : sortedNames(base)) removeTree(base + name);
    return removeDirectory(entry);
}

bool renameNoReplace(const std::string& oldPath, const std::string& newPath) {
    faults::beforeChange();
    if (::syscall(SYS_renameat2, AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0) {
        written::renamed(oldPath, newPath);
        return true;
    }
    // Only these two errors can mean that the flag or the call is unsupported; others, such as an
    // existing target, are final.
    if (errno != EINVAL && errno != ENOSYS) return fail();
    // File systems without RENAME_NOREPLACE: a hard link cannot replace either.
    if (::link(oldPath.c_str(), newPath.c_str()) != 0) return fail();
    // When the old name cannot be removed, the new one is taken back so that the file does not
    // stay under both names. errno is saved because the second unlink may overwrite it.
    if (::unlink(oldPath.c_str()) != 0) {
        int keep = errno;
        ::unlink(newPath.c_str());
        errno = keep;
        return fail();
    }
    written::renamed(oldPath, newPath);
    return true;
}

bool replaceFile(const std::string& tempPath, const std::string& targetPath, unsigned createMode) {
    // Access is set before the rename, so the new file never appears at the target with the wrong
    // one, and a failure leaves the old file in place.
    if (!takeOverAccess(tempPath, targetPath, createMode)) return false;
    faults::beforeChange();
    if (::rename(tempPath.c_str(), targetPath.c_str()) != 0) return fail();
    written::renamed(tempPath, targetPath);
    return true;
}

std::string linkedPath(const std::string& path) {
    // As many links as the kernel follows before it gives up (ELOOP).
    constexpr int MOST_LINKS = 40;
    std::string current = path;
    for (int followed = 0; followed < MOST_LINKS; ++followed) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
        if (length <= 0) return current;
        // readlink adds no terminating zero, so the length bounds the text.
        const std::string_view named(target, static_cast<std::size_t>(length));
        const std::size_t slash = current.rfind('/');
        // A relative target counts from the link's own directory: "/bbs/a.cfg" pointing to
        // "conf/b.cfg" gives "/bbs/conf/b.cfg". An absolute target replaces the whole path.
        current = named.front() == '/' || slash == std::string::npos
                      ? std::string(named)
                      : current.substr(0, slash + 1) + std::string(named);
    }
    return current;
}

bool linkFile(const std::string& existingPath, const std::string& newPath) {
    faults::beforeChange();
    if (::link(existingPath.c_str(), newPath.c_str()) != 0) return fail();
    written::entryMade(newPath);
    return true;
}

bool setFileTime(const std::string& path, std::uint32_t wallSeconds) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(utcFromWall(wallSeconds));
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 || fail();
}

bool touchFile(const std::string& path, unsigned mode) {
    // Without O_TRUNC the content of an existing file stays.
    int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    if (handle < 0) return fail();
    written::entryMade(path);
    struct stat st {};
    struct timespec times[2];
    bool ok = ::fstat(handle, &st) == 0 && ::clock_gettime(CLOCK_REALTIME, &times[1]) == 0;
    if (ok) {
        bool notLater = times[1].tv_sec < st.st_mtim.tv_sec ||
                        (times[1].tv_sec == st.st_mtim.tv_sec && times[1].tv_nsec <= st.st_mtim.tv_nsec);
        if (notLater) {
            times[1] = st.st_mtim;
            // A nanosecond field must stay below 1000000000, so a stamp ending in 999999999
            // carries into the next full second.
            if (++times[1].tv_nsec == 1000000000) {
                times[1].tv_nsec = 0;
                ++times[1].tv_sec;
            }
        }
        times[0].tv_sec = 0;
        // UTIME_OMIT leaves the access time unchanged.
        times[0].tv_nsec = UTIME_OMIT;
        ok = ::futimens(handle, times) == 0;
    }
    // Recorded before close, which could change errno.
    if (!ok) setLastErrno(errno);
    ::close(handle);
    return ok;
}

bool setReadOnly(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail();
    return ::chmod(path.c_str(), st.st_mode & 07777 & ~(S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || fail();
}

bool widenToSharedMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail();
    // umask can only be read by setting it, so the old value is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022, a file of mode 0600 becomes 0644; bits are only added, and never
    // execute bits.
    const mode_t shared = (st.st_mode & 07777) | (0666 & ~mask);
    // When nothing is to be added chmod is skipped, so an account that does not own the file can
    // still succeed.
    return shared == (st.st_mode & 07777) || ::chmod(path.c_str(), shared) == 0 || fail();
}

std::int64_t freeSpace(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        setLastErrno(errno);
        return -1;
    }
    // f_bavail counts the blocks open to ordinary users, without those reserved for root, in units
    // of f_frsize: 1000 blocks of 4096 give 4096000 bytes.
    return faults::reportedFreeSpace(static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize));
}

bool sameFileSystem(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

std::string currentDirectory() {
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) return "./";
    std::string result = buffer;
    return result.back() == '/' ? result : result + '/';
}

// The parts are only joined: "." and ".." stay in the result, and an empty path gives the current
// directory.
std::string absolutePath(const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : currentDirectory() + path;
}

std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) {
        setLastErrno(errno);
        return {};
    }
    return buffer;
}

std::string executablePath() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // On failure the result is empty; the run lock's note then begins with a blank, and lockHolder
    // reports no holder for it.
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

// A path without a slash gives an empty string, which resolveName and the searches take as the
// current directory.
std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace platform
