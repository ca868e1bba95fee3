// The files of a JAM base on disk: their names, and the swap that puts a
// rebuilt base in place of the old one. A base is four files with one base
// path and the extensions jhr (headers), jdt (texts), jdx (index) and jlr
// (last-read records); a rebuild writes them as $hr, $dt, $dx and $lr and
// may keep the old ones as !hr, !dt, !dx and !lr.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "msgbase/jam_lock.h"

constexpr std::array<std::string_view, 4> JAM_EXTENSIONS = {"jhr", "jdt", "jdx", "jlr"};
// Positions in JAM_EXTENSIONS, for tables of the four files.
constexpr std::size_t JHR = 0;
constexpr std::size_t JDT = 1;
constexpr std::size_t JDX = 2;
constexpr std::size_t JLR = 3;

// basePath + "." + extension: the existing file of that name in any case, or
// else a new name whose extension is spelled in the case of the base's
// header file (lower case for a new base).
std::string jamFileName(const std::string& basePath, std::string_view extension);

// Whether the base's header file is there and empty: a base whose creation
// stopped before its header was written.
bool jamCreationStopped(const std::string& basePath);

// The same extension with its first letter replaced: "jhr" -> "$hr".
std::string jamSiblingExtension(std::string_view extension, char first);

// Puts the rebuilt files ($ names, complete and synced) in place of the base.
// With keepBackups the old files are kept as the ! names; either way the
// backups of an earlier rebuild go.
// The old files are never deleted before the new ones are complete: a
// marker is made, and put on disk with the new files' names, then each new
// file is renamed over the old one, the header file last, and those renames
// are on disk before the marker goes. A stop (or a power cut) in between is
// finished at the next open (jamFinishInterruptedSwap). The caller holds
// the base's lock on the old header file and on the new one.
bool jamSwapInRebuiltFiles(const std::string& basePath, bool keepBackups);

// When a swap was interrupted, finishes it under the base's lock. false only
// when one is pending and cannot be finished now (the lock stays held by
// another program, or a rename fails); the base must not be used then.
bool jamFinishInterruptedSwap(const std::string& basePath, JamLocking& state);
