/*
 * Holds the current unit's notes in memory as text and hands the whole text to the journal file at
 * each change. A unit runs through begin, a note call before each append, commit and end; the
 * state is in file-level variables, so one unit at a time can be under way. Recovery works from
 * the file alone: it reads the notes back, decides by the packet named whether they still count,
 * and undoes the appends.
 */
#include "msgbase/jam_journal.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "msgbase/jam_base.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/packet_commit.h"
#include "shared/services.h"

namespace {

// The notes of the current packet, the unit the journal names (empty:
// none) and the unit under way.
std::string journalText;
std::string journalUnit;
std::string currentUnit;
platform::JournalFile journalFile;

constexpr std::string_view INBOUND_LINE = "inbound ";

std::string journalPath() { return platform::resolveName(configDirectory, JAM_JOURNAL_NAME); }

// The notes in text, naming unit when there is one.
bool writeJournal(const std::string& unit, const std::string& text) {
    // The name goes on the first line, the one place committedPacket looks for it.
    const std::string named = unit.empty() ? std::string() : std::string(INBOUND_LINE) + unit + "\n";
    if (!journalFile.write(journalPath(), {{named.data(), named.size()}, {text.data(), text.size()}})) {
        logWriteFailure();
        return false;
    }
    // Set only after a successful write, so commitJamJournal can tell from it that the file
    // already names the packet and skip a write.
    journalUnit = unit;
    return true;
}

// The inbound packet whose commit the journal holds; empty when its packet
// was not committed.
std::string committedPacket(const std::string& text) {
    if (!text.starts_with(INBOUND_LINE)) return {};
    // For "inbound A1.pkt\n" the newline is at 14 and the prefix takes 8, which leaves the 6
    // characters of "A1.pkt"; without a newline the count is huge and substr stops at the end of
    // the text.
    return text.substr(INBOUND_LINE.size(), text.find('\n') - INBOUND_LINE.size());
}

std::string lengthsText(const JamBaseLengths& lengths) {
    // Three 64-bit numbers of at most 20 characters, one 32-bit number of 10, four spaces and the
    // terminator need 75 bytes.
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%" PRId64 " %" PRId64 " %" PRId64 " %" PRIu32 " ", lengths.headerFile,
                  lengths.textFile, lengths.indexFile, lengths.baseMsgNum);
    return numbers;
}

// The lengths before the append, those after it, and the base's path.
std::string journalLine(const JamBaseNote& note) {
    return lengthsText(note.lengths) + lengthsText(note.written) + note.basePath + "\n";
}

bool readLengths(std::istream& in, JamBaseLengths& lengths) {
    return (in >> lengths.headerFile >> lengths.textFile >> lengths.indexFile >> lengths.baseMsgNum) &&
           lengths.headerFile >= 0 && lengths.textFile >= 0 && lengths.indexFile >= 0;
}

bool parseJournalLine(const std::string& line, JamBaseNote& note) {
    std::istringstream in(line);
    // The get() takes the one space that ends the second set of lengths, so the rest of the line
    // is the path, inner spaces included. An "inbound" line fails at its first number, which is
    // how recovery passes over it.
    if (!readLengths(in, note.lengths) || !readLengths(in, note.written) || in.get() != ' ') return false;
    std::getline(in, note.basePath);
    return !note.basePath.empty();
}

void cutBack(const JamBaseNote& note) {
    switch (jamCutBackBase(note.basePath, note.lengths, note.written)) {
        case JamCutBack::Done:
        case JamCutBack::Unchanged:
            return;
        case JamCutBack::Refused:
        case JamCutBack::Failed:
            logEntry("Can't remove the messages of an unfinished packet from JAM base " + note.basePath, LOG_ALWAYS,
                     0);
            return;
    }
}

}  // namespace

void beginJamJournal(std::string_view unit) { currentUnit = unit; }

bool noteJamBasesBeforeWrite(const std::vector<JamBaseNote>& bases) {
    if (bases.empty()) return true;
    // Built in a copy, so that after a failed write journalText still holds only the notes written
    // before.
    std::string text = journalText;
    for (const JamBaseNote& note : bases) text += journalLine(note);
    if (!writeJournal(currentUnit, text)) return false;
    journalText = std::move(text);
    return true;
}

bool commitJamJournal(std::string_view inboundPacket) {
    if (journalText.empty() || journalUnit == inboundPacket) return true;
    if (writeJournal(std::string(inboundPacket), journalText)) return true;
    logEntry("ERROR: Cannot write to file " + journalPath(), LOG_ALWAYS, 0);
    return false;
}

bool endJamJournal() {
    if (journalText.empty()) return true;
    if (!journalFile.clear(journalPath())) {
        logWriteFailure();
        logEntry("ERROR: Cannot write to file " + journalPath(), LOG_ALWAYS, 0);
        return false;
    }
    // Cleared only once the file is, so that after a failure closeJamJournal still sees notes and
    // leaves the file in place.
    journalText.clear();
    journalUnit.clear();
    return true;
}

void closeJamJournal() {
    if (journalText.empty() && journalFile.isOpen()) journalFile.remove(journalPath());
}

void recoverJamJournal() {
    journalText.clear();
    journalUnit.clear();
    std::string text;
    const std::string path = journalPath();
    switch (platform::readJournalFile(path, text)) {
        case platform::JournalState::Missing: return;
        case platform::JournalState::Damaged:
            logDamagedJournal(path);
            journalFile.remove(path);
            return;
        case platform::JournalState::Torn: logTornJournal(path); break;
        case platform::JournalState::Whole: break;
    }
    const std::string packet = committedPacket(text);
    if (!packet.empty() && !inboundPacketLeft(packet)) {
        journalFile.remove(path);
        return;
    }
    // The last append first: each one is cut back to where the one before
    // it ended, unless another program's messages follow it.
    std::vector<JamBaseNote> notes;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (JamBaseNote note; parseJournalLine(line, note)) notes.push_back(std::move(note));
    // With notes of 100 to 150 and then 150 to 180 for one file, the base goes from 180 to 150 and
    // then to 100.
    for (auto note = notes.rbegin(); note != notes.rend(); ++note) cutBack(*note);
    jamCloseBaseNow();
    journalFile.remove(path);
}
