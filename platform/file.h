// Files by handle: open with access and share modes, positional and sequential
// reads and writes, size changes and sync. Handles are small non-negative
// integers, -1 meaning "no file", as the rest of the system expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace platform {

// Open flags. Exactly one of OPEN_READ, OPEN_WRITE, OPEN_READWRITE.
// (Plain constants, not an enum, so that calls of the shared services with
// these flags do not find the platform's functions by argument lookup.)
constexpr unsigned OPEN_READ = 0x0001;
constexpr unsigned OPEN_WRITE = 0x0002;
constexpr unsigned OPEN_READWRITE = 0x0003;
constexpr unsigned OPEN_CREATE = 0x0010;
constexpr unsigned OPEN_TRUNCATE = 0x0020;
constexpr unsigned OPEN_EXCLUSIVE = 0x0040;  // with OPEN_CREATE: fail when the file exists
constexpr unsigned OPEN_APPEND = 0x0080;
constexpr unsigned OPEN_TEXT = 0x0100;       // accepted for the record; files are never translated
// Only a regular file, and never through a symbolic link: a link, a
// directory, a device or a pipe fails to open (and a pipe never waits).
constexpr unsigned OPEN_PLAIN_FILE = 0x0200;
// Share modes are taken and ignored: exclusion between our programs rests on
// the run lock, and Linux has no mandatory sharing.
constexpr unsigned DENY_NONE = 0x0000;
constexpr unsigned DENY_READ = 0x1000;
constexpr unsigned DENY_WRITE = 0x2000;
constexpr unsigned DENY_ALL = 0x3000;

// Permission of newly created files: private for the files that hold
// passwords (ZARVO.CFG, ZARVO.NOD), the umask's default for every other file,
// so that a mailer or reader under another account can share them.
constexpr unsigned MODE_PRIVATE = 0600;
constexpr unsigned MODE_SHARED = 0666;

enum class ErrorKind { None, NotFound, Exists, Access, TooManyFiles, CrossDevice, NoSpace, NotDirectory, Busy, Other };

// The error of the last failed call in this thread, and its text.
ErrorKind lastError();
int lastErrno();
std::string lastErrorText();
// Forgets the last error: lastError() is None until a call fails again.
void clearLastError();
std::string errorText(int errnoValue);
// When the last call in this thread that failed was a write, a size change
// or a sync of an open file: that file and the system's reason, "path:
// reason". Each failure is told once: empty when the last failure was
// another call, or was told already.
std::string takeWriteFailure();

int openFile(const std::string& path, unsigned flags, unsigned mode = MODE_SHARED);
int closeFile(int handle);
int duplicateHandle(int handle);

// Sequential I/O from the handle's position. readFile returns the bytes read
// (0 at the end, -1 on error). writeFile writes everything or fails: it
// returns the count on success and -1 on any error or short write.
long readFile(int handle, void* buffer, std::size_t count);
long writeFile(int handle, const void* buffer, std::size_t count);

// Positional I/O that does not move the handle's position. Both fail (false)
// unless exactly `count` bytes were transferred.
bool readAt(int handle, std::int64_t offset, void* buffer, std::size_t count);
bool writeAt(int handle, std::int64_t offset, const void* buffer, std::size_t count);

enum class Whence { Start, Current, End };
std::int64_t seekFile(int handle, std::int64_t offset, Whence whence);
std::int64_t fileLength(int handle);
bool setFileLength(int handle, std::int64_t length);
bool syncFile(int handle);
// Syncs the file's data and only the metadata needed to read it back.
bool syncFileData(int handle);
// Syncs the directory that holds path, so that an entry made, renamed or
// removed in it stays. A file renamed from it into another directory is
// kept there first: the directories files were renamed into are synced
// before it.
bool syncDirectoryOf(const std::string& path);

// Whole-file helpers.
bool readWholeFile(const std::string& path, std::string& contents);
// Writes under a temporary name beside the target, syncs and renames it over
// the target, so a reader sees either the old or the new file, then syncs the
// directory: once it returns true, a power cut keeps the new file. The new file
// keeps the access of the old one, as replaceFile (platform/names.h) tells.
// A target that is a symbolic link is written where the link leads.
// The work file is the target's name with ATOMIC_WORK_SUFFIX added; a run
// killed while it wrote leaves it, and the next run removes what
// ATOMIC_WORK_PATTERN finds.
constexpr const char* ATOMIC_WORK_SUFFIX = ".tmp~";
constexpr const char* ATOMIC_WORK_PATTERN = "*.tmp~";
bool writeFileAtomically(const std::string& path, const void* data, std::size_t count,
                         unsigned mode = MODE_SHARED);
// The same for a file made of several pieces, written one after another.
struct FilePiece {
    const void* data;
    std::size_t count;
};
bool writeFileAtomically(const std::string& path, std::initializer_list<FilePiece> pieces,
                         unsigned mode = MODE_SHARED);

// A small file that a run writes whole again and again, as the journals of
// the per-packet commit are. It holds two slots of the same size: each text
// goes, with a sequence number, its length and a checksum, into the slot
// that does not hold the last text synced, and is synced. A
// reader takes the newest whole slot (readJournalFile), so that a stop at
// any point, a power cut that tears the write included, leaves the last
// text written or the one before it, never a mix of the two. The file is
// kept open, and nothing is made, renamed or removed for each write. The
// first write of a run, and a text too long for a slot, replace the file
// through writeFileAtomically, with slots big enough.
class JournalFile {
public:
    JournalFile() = default;
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;
    ~JournalFile() { close(); }

    // Makes text the text of the file at path; false (the error kept) when
    // it could not be written and synced.
    bool write(const std::string& path, std::initializer_list<FilePiece> text, unsigned mode = MODE_SHARED);
    // Leaves the file at path without text. Not synced, it goes to disk with
    // the next sync of what was written (platform/written_files.h); a power
    // cut before then leaves the last text synced.
    bool clear(const std::string& path);
    // Closes the file and removes it.
    bool remove(const std::string& path);
    void close();
    // Whether the file is kept open: between writes, the file is there only
    // then, or when it could not be cleared.
    bool isOpen() const { return handle_ >= 0; }

private:
    // Whether the file at path is open and still there.
    bool keeps(const std::string& path) const;
    bool replace(const std::string& path, const std::string& text, unsigned mode);
    // Writes text with the next sequence number into slot (0 or 1).
    bool writeSlot(std::size_t slot, const std::string& text);

    std::string path_;
    int handle_ = -1;
    std::uint64_t sequence_ = 0;  // of the last text written
    std::size_t syncedSlot_ = 0;  // the slot of the last text synced
    std::size_t slotSize_ = 0;
};

enum class JournalState { Missing, Whole, Torn, Damaged };
// The text of the newest whole slot of the journal at path. Torn when the
// other slot is not whole (its write did not complete: the text before it
// is the one to go by); Damaged when the file is there but holds no whole
// text, or cannot be read.
JournalState readJournalFile(const std::string& path, std::string& text);

// Raises the limit of open files to the hard limit.
void raiseOpenFileLimit();
// Sets the limit of open files (at most the hard limit); false when refused.
bool setOpenFileLimit(unsigned long limit);

}  // namespace platform
