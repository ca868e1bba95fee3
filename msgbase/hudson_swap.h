// Rebuilt files of the Hudson base put in place all together.
//
// A program that rewrites files of the base (the sort, the maintenance
// program's rewrite) writes each new file under a temporary name in the
// message-base directory and lets a HudsonRebuild put the set in place: it
// syncs the new files, writes a swap record naming them (ZVSWAP.BBS), renames
// each over its old file and deletes the record, each step on disk (the
// directory synced) before the next begins. Renames of several files are
// not atomic together; a program stopped among them, killed included, leaves
// the record, and finishHudsonSwap, which every user of the base calls before
// it reads or writes the base, completes the renames. The base is thus always
// the old set of files or the new one, never a mix: until the record exists
// the old files are untouched, and once it exists the new set is complete.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/hudson_files.h"

// One file of the base and the temporary name its new contents are written
// under, both names in the message-base directory ("MSGHDR.BBS", "MSGHDR.!!!").
struct HudsonRebuiltFile {
    std::string name;
    std::string temporary;
};

class HudsonRebuild {
public:
    explicit HudsonRebuild(std::vector<HudsonRebuiltFile> files);
    // Without a successful replace the temporary files are deleted.
    ~HudsonRebuild();
    HudsonRebuild(const HudsonRebuild&) = delete;
    HudsonRebuild& operator=(const HudsonRebuild&) = delete;

    // Creates the temporary file of files[i] empty (an older one of that
    // name is truncated) and returns its handle, which stays the rebuild's;
    // -1 on failure.
    int create(std::size_t i);
    // The handle create(i) returned, -1 when none.
    int handle(std::size_t i) const { return handles_[i].get(); }
    // Syncs and closes the temporary files and puts them in place of the
    // base's files. With a backup extension ("BAK") the old files stay under
    // that extension (replacing older backups). false when the old files are
    // still in place (the temporary files are gone then), or when the swap
    // began and could not be finished now: the next finishHudsonSwap
    // finishes it.
    bool replace(std::string_view backupExtension = {});
    // Deletes the temporary files; the base stays as it was.
    void abandon();

private:
    std::string temporaryPath(std::size_t i) const;
    bool syncAndClose();
    bool keepBackups(std::string_view extension) const;

    std::vector<HudsonRebuiltFile> files_;
    std::vector<HudsonFile> handles_;
    bool done_ = false;
};

// Completes a swap of rebuilt files that a stopped program left unfinished.
// true when there was none or it is finished now.
bool finishHudsonSwap();
