/*
 * Sets and reads file modes and owners with plain system calls; failures come back as false, or as
 * an all-zero FileAccess from fileAccess.
 */
#include "support/file_access.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

std::ostream& operator<<(std::ostream& out, const FileAccess& access) {
    return out << std::oct << "0" << access.mode << std::dec << " " << access.uid << ":" << access.gid;
}

bool chmodUntilTheChangeTimeMoves(const std::string& path, unsigned mode) {
    struct stat before {}, after {};
    if (::stat(path.c_str(), &before) != 0) return false;
    // Each chmod stamps the change time anew, so the loop repeats until the stamp differs from the
    // first one.
    do {
        if (::chmod(path.c_str(), mode) != 0 || ::stat(path.c_str(), &after) != 0) return false;
    } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
    return true;
}

FileAccess fileAccess(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(st.st_uid),
            static_cast<unsigned>(st.st_gid)};
}

bool giveAccess(const std::string& path, const FileAccess& access) {
    // Owner first: a chown can clear the set-user-ID and set-group-ID bits, which the chmod then
    // sets again.
    return ::chown(path.c_str(), access.uid, access.gid) == 0 && ::chmod(path.c_str(), access.mode) == 0;
}

bool mayGiveFilesAway() { return ::geteuid() == 0; }

bool becomeAccount(unsigned uid, unsigned gid, unsigned memberOf) {
    const gid_t groups[] = {static_cast<gid_t>(memberOf)};
    // setuid comes last, since without root the other two calls would be refused.
    return ::setgroups(1, groups) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
}

FileAccess createdAccess(unsigned mode) {
    // The umask can be read only by setting it, so it is 0 for a moment and then put back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return {mode & ~static_cast<unsigned>(mask), static_cast<unsigned>(::geteuid()),
            static_cast<unsigned>(::getegid())};
}

UmaskScope::UmaskScope(unsigned mask) : saved_(::umask(static_cast<mode_t>(mask))) {}

UmaskScope::~UmaskScope() { ::umask(static_cast<mode_t>(saved_)); }
