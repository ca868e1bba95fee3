/*
 * Keeps a small text journal of how long each JAM base was before a unit of work wrote to it, so
 * that an interrupted unit can be undone. beginJamJournal sets the unit's name,
 * noteJamBasesBeforeWrite must succeed before a base grows, commitJamJournal makes the journal
 * name the given packet, and endJamJournal drops it. If a journal is found at recovery, its bases
 * are cut back to the noted lengths, unless it names a packet that is gone: that unit was complete
 * and its messages stay.
 */
#include "mailproc/jam_journal.h"

#include <cinttypes>
#include <cstdio>
#include <set>
#include <sstream>

#include "msgbase/jam_base.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/packet_commit.h"
#include "shared/services.h"

namespace {

// The bases noted for the current packet, the journal's text, and the unit
// the journal names (empty: none).
std::set<std::string> notedBases;
std::string journalText;
std::string journalUnit;
// Outlives endJamJournal, unlike journalUnit, which tells what the file on disk names.
std::string currentUnit;

constexpr std::string_view INBOUND_LINE = "inbound ";

std::string journalPath() { return platform::resolveName(configDirectory, JAM_JOURNAL_NAME); }

// The notes in text, naming unit when there is one.
bool writeJournal(const std::string& unit, const std::string& text) {
    const std::string named = unit.empty() ? std::string() : std::string(INBOUND_LINE) + unit + "\n";
    if (!platform::writeFileAtomically(journalPath(), {{named.data(), named.size()}, {text.data(), text.size()}},
                                       platform::MODE_SHARED))
        return false;
    journalUnit = unit;
    return true;
}

// The inbound packet whose commit the journal holds; empty when its packet
// was not committed.
std::string committedPacket(const std::string& text) {
    if (!text.starts_with(INBOUND_LINE)) return {};
    // For "inbound ab\n" the line end is at 10, so 10 - 8 = 2 characters are taken. Without a line
    // end the count is huge and substr stops at the end of the text.
    return text.substr(INBOUND_LINE.size(), text.find('\n') - INBOUND_LINE.size());
}

// The path comes last because it may hold blanks; the four numbers before it cannot.
std::string journalLine(const std::string& basePath, const JamBaseLengths& lengths) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%" PRId64 " %" PRId64 " %" PRId64 " %" PRIu32 " ", lengths.headerFile,
                  lengths.textFile, lengths.indexFile, lengths.baseMsgNum);
    return numbers + basePath + "\n";
}

bool parseJournalLine(const std::string& line, std::string& basePath, JamBaseLengths& lengths) {
    std::istringstream in(line);
    // The "inbound " line fails here, as it starts with no number, so recovery can pass every line
    // through.
    if (!(in >> lengths.headerFile >> lengths.textFile >> lengths.indexFile >> lengths.baseMsgNum)) return false;
    if (in.get() != ' ') return false;
    std::getline(in, basePath);
    return !basePath.empty() && lengths.headerFile >= 0 && lengths.textFile >= 0 && lengths.indexFile >= 0;
}

void cutBack(const std::string& basePath, const JamBaseLengths& lengths) {
    switch (jamCutBackBase(basePath, lengths)) {
        case JamCutBack::Done:
        case JamCutBack::Unchanged:
            return;
        case JamCutBack::Refused:
        case JamCutBack::Failed:
            logEntry("Can't remove the messages of an unfinished packet from JAM base " + basePath, LOG_ALWAYS, 0);
            return;
    }
}

}  // namespace

void beginJamJournal(std::string_view unit) { currentUnit = unit; }

bool noteJamBasesBeforeWrite(const std::vector<JamBaseNote>& bases) {
    std::string text = journalText;
    std::vector<std::string> added;
    for (const JamBaseNote& note : bases) {
        // The first note of a base stands: later lengths would already include messages of this
        // unit.
        if (notedBases.count(note.basePath)) continue;
        text += journalLine(note.basePath, note.lengths);
        added.push_back(note.basePath);
    }
    if (added.empty()) return true;
    if (!writeJournal(currentUnit, text)) return false;
    // Memory follows only after the write succeeded, so after a failure the bases count as not
    // noted and the next call tries them again.
    journalText = std::move(text);
    notedBases.insert(added.begin(), added.end());
    return true;
}

bool commitJamJournal(std::string_view inboundPacket) {
    // Notes already written under this name need no second write.
    if (notedBases.empty() || journalUnit == inboundPacket) return true;
    if (writeJournal(std::string(inboundPacket), journalText)) return true;
    logEntry("ERROR: Cannot write to file " + journalPath(), LOG_ALWAYS, 0);
    return false;
}

void endJamJournal() {
    if (notedBases.empty()) return;
    platform::removeFile(journalPath());
    notedBases.clear();
    journalText.clear();
    journalUnit.clear();
}

void recoverJamJournal() {
    notedBases.clear();
    journalText.clear();
    journalUnit.clear();
    std::string text;
    const std::string path = journalPath();
    if (!platform::readWholeFile(path, text)) return;
    const std::string packet = committedPacket(text);
    if (!packet.empty() && !inboundPacketLeft(packet)) {
        platform::removeFile(path);
        return;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::string basePath;
        JamBaseLengths lengths;
        if (parseJournalLine(line, basePath, lengths)) cutBack(basePath, lengths);
    }
    jamCloseBaseNow();
    // Removed last: a stop during the cutting leaves the journal for the next recovery, which
    // starts over with the same lengths.
    platform::removeFile(path);
}
