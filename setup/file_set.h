// Files of the configuration directory replaced together, as a whole or not
// at all: ZARVO.CFG with the record files laid out by it, ZARVO.NOD with the
// export lists of ZARVO.AR. While a set is replaced it leaves, beside each
// file NAME (where a link leads, for a linked one):
//   NAME.$$$  the new file, written and synced before any file goes in place;
//   NAME.$BK  the old file under a second name, until the set is in place;
// and ZARVO.$SV in the configuration directory, which lists the files of a
// set whose renames may have begun. The next run puts back the old files
// of a set that ZARVO.$SV still lists (finishStoppedFileSet).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class FileSet {
public:
    FileSet() = default;
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;
    // Removes the new files not put in place.
    ~FileSet();

    // Writes `bytes` as the new file `name` of the configuration directory
    // and syncs it; false, shown with the system's reason, when it could not.
    bool add(std::string_view name, const std::string& bytes, unsigned mode);
    // Puts the new files in place, one by one in the order they were added,
    // each rename on disk before the next. When one fails, those already
    // put in place are put back; false, shown, then. Only when that fails
    // too is the user told which files hold the new settings.
    bool replaceAll();

private:
    struct File {
        std::string path;  // where a link leads
        std::string name;  // as the user is told of it
        unsigned mode;
        bool hadOld = false;  // NAME was there: kept as NAME.$BK
    };

    void removeNewFiles() const;
    // Empty, or what could not be done.
    std::string keepOldFiles();
    // Puts back the first `placed` files, the last first; how many of them
    // still hold the new ones, 0 when all were put back.
    std::size_t putBack(std::size_t placed);
    // Tells the user that `failed` could not be written, and which files,
    // the first `newLeft`, hold the new settings.
    void report(const std::string& failed, const std::string& reason, std::size_t newLeft) const;

    std::vector<File> files_;
};

// Puts back the old files of a set that a stop left part replaced, and
// removes the new files and second names that a set of the files `names`
// of the configuration directory left; for the holder of the run lock.
void finishStoppedFileSet(const std::vector<std::string>& names);

// A record file of the kind laid out by the configuration in force: a new
// header and the records, each cut or filled with zeros to the record size
// and signed.
std::string recordFileImage(std::uint16_t fileType, std::uint32_t created, const std::vector<std::string>& records);
// The records of the kind's file, laid out by the configuration in force,
// with its creation time; false when the record layer refuses the file.
bool readRecordFileImage(std::uint16_t fileType, std::uint32_t& created, std::vector<std::string>& records);
