/*
 * Keeps a list of final message names on disk while an inbound packet is tossed or committed, so
 * that a later start can undo them. One shared record holds the packet, its paths in a set and
 * whether the file was written. Names must be noted before files take them; recovery deletes the
 * noted files only if the packet still exists.
 */
#include "mailproc/msg_file_journal.h"

#include <set>
#include <sstream>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/log.h"
#include "shared/packet_commit.h"
#include "shared/services.h"

namespace {

constexpr std::string_view INBOUND_LINE = "inbound ";

struct MsgFileJournal {
    std::string inboundPacket;  // empty: no packet's commit is running
    std::set<std::string> paths;
    bool written = false;
};

MsgFileJournal journal;

std::string journalPath() { return platform::resolveName(configDirectory, MSG_FILE_JOURNAL_NAME); }

bool saveJournal() {
    std::string text = std::string(INBOUND_LINE) + journal.inboundPacket + "\n";
    for (const std::string& path : journal.paths) text += path + "\n";
    if (!platform::writeFileAtomically(journalPath(), text.data(), text.size(), platform::MODE_SHARED)) {
        logEntry("ERROR: Cannot write to file " + journalPath(), LOG_ALWAYS, 0);
        return false;
    }
    journal.written = true;
    return true;
}

}  // namespace

void startMsgFileJournal(std::string_view inboundPacket) {
    if (journal.inboundPacket == inboundPacket) return;
    // The written flag stays as it was, so endMsgFileJournal still removes a file saved for an
    // earlier packet.
    journal.inboundPacket = inboundPacket;
    journal.paths.clear();
}

bool noteMsgFiles(const std::vector<std::string>& paths) {
    if (journal.inboundPacket.empty()) return true;
    std::size_t before = journal.paths.size();
    journal.paths.insert(paths.begin(), paths.end());
    // A path already in the set costs no write, so names noted in one batch can be noted again one
    // by one.
    return journal.paths.size() == before || saveJournal();
}

void unnoteMsgFile(const std::string& path) {
    if (journal.paths.erase(path) != 0 && !journal.inboundPacket.empty()) saveJournal();
}

void endMsgFileJournal() {
    if (journal.written) platform::removeFile(journalPath());
    journal = {};
}

void recoverMsgFileJournal() {
    journal = {};
    const std::string path = journalPath();
    std::string text;
    if (!platform::readWholeFile(path, text)) return;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    // Without the leading word on the first line nothing is deleted, and the journal is simply
    // dropped.
    const bool packetLeft = line.starts_with(INBOUND_LINE) && inboundPacketLeft(line.substr(INBOUND_LINE.size()));
    bool complete = true;
    while (packetLeft && std::getline(lines, line)) {
        // A noted name that no file got yet is passed over.
        if (line.empty() || !platform::fileExists(line) || deleteFile(line) == 0) continue;
        logEntry("Can't delete " + line + " of an unfinished packet", LOG_ALWAYS, 0);
        complete = false;  // the journal stays for the next start
    }
    if (complete) platform::removeFile(path);
}
