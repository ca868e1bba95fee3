// The journal of the duplicate database, ZARVO32.DUJ in the configuration
// directory: the keys of each commit of the mail processor, appended at the
// commit, replayed by its next load and removed by a successful save, so
// that keys committed by a run that never saved (a crash, a kill) are not
// lost. The keys of a commit that names a unit of work (its tag,
// shared/packet_commit.h) count only once that unit is done. It is read
// here too so that any program holding the run lock can settle the units
// the journal names before it changes what their tags are judged by (a
// rewrite of the Hudson base moves the bad-board header a re-tossed message
// is).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* DUPE_JOURNAL_NAME = "ZARVO32.DUJ";

std::string dupeJournalPath();
// Appends one commit: entries are bucket and key in turn, unit the tag of
// the unit of work committed (empty for none). Synced unless "Quick toss"
// is on. false when it could not be written.
bool appendDupeJournal(const std::vector<std::uint32_t>& entries, std::string_view unit);
// Hands over each key of the journal (its bucket, the key) in the order they
// were committed, except those of a unit that is not done. A cut last entry
// is passed over.
void readCommittedDupeKeys(const std::function<void(std::uint32_t bucket, std::uint32_t key)>& take);
// The units the journal names are judged now: the keys of those done stay,
// the others' go, and the journal is written again naming none. false when
// it could not be written (logged).
bool settleDupeJournal();
