// The files the configuration program reads at start and writes at exit:
// ZARVO.CFG (created new, or converted from the 1.02 layout), its 1.02-layout
// copy, the AreaMgr defaults in ZARVO.ARD and the list of new areas that the
// mail processor left in Zarvo.BDE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/area_record.h"
#include "shared/new_area_entry.h"

// How ZARVO.CFG was found.
enum class ConfigLoad {
    Missing,      // a new record; to be saved
    Empty,        // a new record; nothing to save unless edited
    Converted,    // from the 1.02 layout; to be saved
    Current,      // taken as read
    Unreadable,   // there, but it could not be read: nothing may overwrite it
    Damaged,      // of neither layout's size: nothing may overwrite it
};

// Reads the configuration directory's ZARVO.CFG into `config` by its size:
// empty, the 1.02 layout's or the current record's.
ConfigLoad loadConfigRecord();
// Brings settings into the ranges the programs rely on; not a change.
void normaliseConfigRecord();
// Saves the configuration as a whole or not at all (setup/file_set.h):
// ZARVO.CFG, ZARVO.ARD and, when "Max exports" is no longer
// `storedExports`, ZARVO.AR laid out anew, in an order that leaves, at any
// stop, files the other programs run on; a file that holds what is to be
// saved already is left as it is. A ZARVO.AR that the record layer refuses
// keeps the stored "Max exports", and the user is told. False, shown with
// the system's reason, when nothing was saved; the edits are kept for a
// retry.
bool saveConfiguration(std::uint16_t storedExports);
// Puts back the old files of a save that a stop left part done, and
// removes the temporary files that a save or a rebuild of a record file
// stopped part way left in the configuration directory; for the holder of
// the run lock.
void removeStoppedSaveFiles();
// The directory of the copies in the previous release's layout; empty when
// none is set, or when it is the configuration directory itself (which the
// user is shown).
std::string old102CopyDirectory();
// The 1.02-layout copy in the directory the record names for it, when set;
// shows what keeps it from being written.
void saveOld102Copy();

// "Max exports" as the menu edits it. The configuration keeps the stored
// value, which the area files are laid out by, until a save takes this one.
extern std::uint16_t maxExportsEdited;
// An edited "Max exports" below the least the files take is raised to it,
// and the user told so.
void keepEditedMaxExportsInRange();
// Takes the edited "Max exports" into the configuration to be saved. A lower
// value that would cut export lists says first how many links of which areas
// go, and asks: N keeps the stored value.
void takeEditedMaxExports();

// The AreaMgr defaults (record 0 of ZARVO.ARD) that the area form edits.
extern AreaDefaults areaDefaults;
// When the kind's file was refused for holding more than the records its
// header counts, tells the user that `name` is left as it is; true then.
bool reportUncountedRecords(std::uint16_t fileType, std::string_view name);

// Reads them; when ZARVO.ARD is there but cannot be read, the built-in
// defaults are used and the file is left as it is until they are saved.
void loadAreaDefaults();
// Tells the user when the last load could not read ZARVO.ARD.
void reportUnreadableAreaDefaults();

// The areas the mail processor found unknown, offered to the Area Manager.
extern NewAreaEntry newAreas[MAX_NEW_AREAS];
extern std::size_t newAreaCount;
// Reads Zarvo.BDE; the number of entries.
std::size_t readNewAreas();
// Zarvo.BDE holds the areas still queued, the first newAreaCount: written
// whole anew, removed when none is left. An area stays in it until it is
// added to ZARVO.AR or declined.
void keepQueuedNewAreas();
