// The mode, owner and group of files, as the tests that hand a file to
// another account (a BBS's, a mailer's) set and check them, and the umask
// a program is run under.
#pragma once

#include <ostream>
#include <string>

struct FileAccess {
    unsigned mode = 0;  // permission bits; 0 for a missing file
    unsigned uid = 0;
    unsigned gid = 0;
    bool operator==(const FileAccess&) const = default;
};
std::ostream& operator<<(std::ostream& out, const FileAccess& access);

// A base or file a BBS account owns and shares with its group.
inline constexpr FileAccess BBS_ACCESS{0660, 4321, 4321};

FileAccess fileAccess(const std::string& path);
// false when the mode or the owner could not be set (not root, say).
bool giveAccess(const std::string& path, const FileAccess& access);
// A SysOp's chmod of the file at path to mode, done again until the file's
// change time has moved (the clock that stamps it ticks coarsely): the same
// file, with another change time. false when the mode could not be set.
bool chmodUntilTheChangeTimeMoves(const std::string& path, unsigned mode);
// Only root may give a file away.
bool mayGiveFilesAway();
// Turns this process (a child of the test, as root) into an account with a
// primary group and one more group it is a member of; false when refused.
bool becomeAccount(unsigned uid, unsigned gid, unsigned memberOf);
// What a new file of this process created with `mode` gets: its owner and
// group and the mode less the umask.
FileAccess createdAccess(unsigned mode);

// Sets the umask for as long as it lives; the programs it starts inherit it.
class UmaskScope {
public:
    explicit UmaskScope(unsigned mask);
    ~UmaskScope();
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    unsigned saved_;
};
