// JAM maintenance: rewrites one JAM base into a packed copy. Deleted
// messages are dropped, old ones purged by the area's limits when asked, the
// rest renumbered from 1, reply links rebuilt from the MSGID and REPLY CRCs
// and the last-read records moved to the new numbers. The copy is written
// under temporary names and swapped in only when it is complete. A base
// whose header is damaged (jamBaseHeaderDamaged) gets a new one made from
// the index and the message headers behind it; the messages that cannot be
// read then are left out, counted in the log, and the old files stay as
// backups.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/jam_base.h"
#include "shared/area_record.h"

// Switches, bit n for the letter 'A' + n.
constexpr std::uint32_t JAM_MAINT_BACKUP = 1u << ('B' - 'A');     // keep the old files as backups
constexpr std::uint32_t JAM_MAINT_PURGE = 1u << ('D' - 'A');      // purge by the area's limits
constexpr std::uint32_t JAM_MAINT_PURGE_ALL = 1u << ('K' - 'A');  // purge every message
constexpr std::uint32_t JAM_MAINT_STRIP_RE = 1u << ('R' - 'A');   // remove reply prefixes from subjects

// 0 done; -1 a disk problem (the base unchanged); 1 the base is missing or in
// use, or byte-range locks are missing while sharing is on. bytesSaved grows
// by what the packed files saved. Ages are measured against the run's start;
// the area's options AREA_ARRIVAL_DATE and AREA_KEEP_SYSOP apply.
int jamMaint(const AreaRecord& area, std::uint32_t switches, std::string_view sysopName, std::uint32_t& bytesSaved);

// Removes the leading "RE:", "(R)" and "RE^n:" prefixes (any case, each with
// the blanks after it) from the SUBJECT subfield in subfields, shortening its
// DatLen and header's SubfieldLen. 1 when the subject was shortened, else 0.
int stripSubjectReplyPrefixes(std::vector<char>& subfields, JamMessageHeader& header);
