/*
 * Keeps one record per process of the inbound packet being committed and the message files named
 * for it, and mirrors it to a text file: the packet on the first line, then one line per name.
 * Starting a packet changes memory only; noting or dropping a name rewrites the whole file, and
 * the end of the commit removes it. Recovery works from the file alone: it reads back what an
 * earlier run left and deletes the noted files while their packet still exists.
 */
#include "msgbase/msg_file_journal.h"

#include <map>
#include <sstream>

#include "platform/file.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/log.h"
#include "shared/packet_commit.h"
#include "shared/services.h"

namespace {

constexpr std::string_view INBOUND_LINE = "inbound ";

struct MsgFileJournal {
    std::string inboundPacket;  // empty: no packet's commit is running
    std::map<std::string, MsgFileNote> files;
    // Set by a successful save and kept when another packet starts, so the end of the commit also
    // removes a file written for an earlier one.
    bool written = false;
};

MsgFileJournal journal;

std::string journalPath() { return platform::resolveName(configDirectory, MSG_FILE_JOURNAL_NAME); }

// "device inode modified path" for each noted name.
std::string noteLine(const MsgFileNote& note) {
    return std::to_string(note.file.device) + " " + std::to_string(note.file.inode) + " " +
           std::to_string(note.modifiedNs) + " " + note.path + "\n";
}

// The path comes last and takes the rest of the line, so it may hold spaces: "5 77 1000 /m/a
// b.MSG" gives 5, 77, 1000 and "/m/a b.MSG". A line with a missing number or an empty path is
// refused.
bool parseNoteLine(const std::string& line, MsgFileNote& note) {
    std::istringstream in(line);
    if (!(in >> note.file.device >> note.file.inode >> note.modifiedNs) || in.get() != ' ') return false;
    std::getline(in, note.path);
    return !note.path.empty();
}

bool sameFile(const MsgFileNote& a, const MsgFileNote& b) {
    return a.file.device == b.file.device && a.file.inode == b.file.inode && a.modifiedNs == b.modifiedNs;
}

// Whether the noted path still names the file noted, unchanged.
bool stillNotedFile(const MsgFileNote& note) {
    platform::DirEntry entry;
    return platform::statEntry(note.path, entry) && sameFile(msgFileNote(note.path, entry), note);
}

bool saveJournal() {
    std::string text = std::string(INBOUND_LINE) + journal.inboundPacket + "\n";
    for (const auto& [path, note] : journal.files) text += noteLine(note);
    if (!platform::writeFileAtomically(journalPath(), text.data(), text.size(), platform::MODE_SHARED)) {
        logWriteFailure();
        logEntry("ERROR: Cannot write to file " + journalPath(), LOG_ALWAYS, 0);
        return false;
    }
    journal.written = true;
    return true;
}

// Deletes the noted name while it is still the noted file. false when that
// file is there and could not be deleted.
bool deleteNotedFile(const MsgFileNote& note) {
    // A name is noted before its file gets it, so a run that stopped in between leaves a name with
    // nothing behind it.
    if (!platform::fileExists(note.path)) return true;
    if (!stillNotedFile(note)) {
        logEntry("Kept " + note.path + ": written by another program since a run stopped", LOG_ALWAYS, 0);
        // Counts as done, or a file that is not ours would keep the journal at every start.
        return true;
    }
    if (deleteFile(note.path) == 0) return true;
    logEntry("Can't delete " + note.path + " of an unfinished packet", LOG_ALWAYS, 0);
    return false;
}

}  // namespace

MsgFileNote msgFileNote(std::string path, const platform::DirEntry& entry) {
    return {std::move(path), {entry.device, entry.inode}, entry.mtimeNs};
}

void startMsgFileJournal(std::string_view inboundPacket) {
    // A repeated call for the same packet keeps the notes gathered so far.
    if (journal.inboundPacket == inboundPacket) return;
    journal.inboundPacket = inboundPacket;
    journal.files.clear();
}

bool noteMsgFiles(const std::vector<MsgFileNote>& notes) {
    if (journal.inboundPacket.empty()) return true;
    bool changed = false;
    for (const MsgFileNote& note : notes) {
        // Inserts only a new name; a known one with the same identity needs no write, and one with
        // another file is replaced.
        const auto [noted, added] = journal.files.try_emplace(note.path, note);
        if (!added && sameFile(noted->second, note)) continue;
        noted->second = note;
        changed = true;
    }
    return !changed || saveJournal();
}

void unnoteMsgFile(const std::string& path) {
    if (journal.files.erase(path) != 0 && !journal.inboundPacket.empty()) saveJournal();
}

void endMsgFileJournal() {
    if (journal.written) platform::removeFile(journalPath());
    journal = {};
}

bool recoverMsgFileJournal() {
    journal = {};
    const std::string path = journalPath();
    std::string text;
    if (!platform::readWholeFile(path, text)) return true;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    // Without the packet line, or once the packet is gone, no file is deleted and the journal is
    // just dropped.
    const bool packetLeft = line.starts_with(INBOUND_LINE) && inboundPacketLeft(line.substr(INBOUND_LINE.size()));
    bool complete = true;
    MsgFileNote note;
    while (packetLeft && std::getline(lines, line))
        if (parseNoteLine(line, note) && !deleteNotedFile(note)) complete = false;  // the journal stays for the next start
    if (complete) platform::removeFile(path);
    return complete;
}
