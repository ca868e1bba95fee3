/*
 * Converts the outbound journal between its text and its record: a unit line, an optional note,
 * then for each packet path a safe length and the one before it. Settling a unit that was left
 * open reads the journal, picks one of the two lengths for each packet by whether the inbound
 * packet still exists, and writes the result back without a unit. Only the journal is written
 * here; the packets themselves are not touched.
 */
#include "msgbase/outbound_journal.h"

#include <charconv>
#include <string_view>

#include "platform/file.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/log.h"
#include "shared/packet_commit.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr std::string_view UNIT_LINE = "inbound ";
constexpr std::string_view NOTE_LINE = "note ";

// Takes a number and the one space after it off the front of text: "120 80 /out/a" gives 120 and
// leaves "80 /out/a". A number that ends the text or does not fit 32 bits fails and leaves text as
// it was.
bool readNumber(std::string_view& text, std::uint32_t& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() + text.size() || *end != ' ') return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
    return true;
}

}  // namespace

std::string outboundJournalPath() { return makePath("", fieldText(config.outboundPath), OUTBOUND_JOURNAL_NAME); }

OutboundJournal readOutboundJournal() {
    OutboundJournal journal;
    std::string contents;
    switch (platform::readJournalFile(outboundJournalPath(), contents)) {
        case platform::JournalState::Missing: return journal;
        case platform::JournalState::Damaged: journal.damaged = true; return journal;
        // What could be read of a torn journal is still parsed below; a damaged one yields no
        // entries.
        case platform::JournalState::Torn: journal.torn = true; break;
        case platform::JournalState::Whole: break;
    }
    std::string_view rest = contents;
    for (bool first = true; !rest.empty(); first = false) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a newline is taken whole and ends the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        PacketSafeLengths lengths;
        if (first && line.starts_with(UNIT_LINE)) {
            journal.unit = line.substr(UNIT_LINE.size());
        } else if (line.starts_with(NOTE_LINE)) {
            journal.note = line.substr(NOTE_LINE.size());
        } else if (readNumber(line, lengths.safeLength) && readNumber(line, lengths.previousSafeLength) &&
                   !line.empty()) {
            journal.packets[std::string(line)] = lengths;
        }
    }
    return journal;
}

std::string outboundJournalText(const OutboundJournal& journal) {
    // Written even when the unit is empty, since the reader accepts this line only in first place.
    std::string text = std::string(UNIT_LINE) + journal.unit + "\n";
    if (!journal.note.empty()) text += std::string(NOTE_LINE) + journal.note + "\n";
    for (const auto& [path, lengths] : journal.packets)
        text += std::to_string(lengths.safeLength) + ' ' + std::to_string(lengths.previousSafeLength) + ' ' + path +
                '\n';
    return text;
}

bool settleOutboundJournal() {
    OutboundJournal journal = readOutboundJournal();
    // A torn journal is told once, and written whole again.
    if (journal.torn) logTornJournal(outboundJournalPath());
    // With no open unit there is nothing to decide, and the file stays as it is.
    if (journal.unit.empty() && !journal.torn) return true;
    const bool undone = inboundPacketLeft(journal.unit);
    // Both lengths end up equal. With safe 500 and previous 300, a packet still waiting gives 300
    // and 300, as it will be tossed again; a deleted one gives 500 and 500.
    for (auto& [path, lengths] : journal.packets) {
        if (undone)
            lengths.safeLength = lengths.previousSafeLength;
        else
            lengths.previousSafeLength = lengths.safeLength;
    }
    // With the unit gone, settling again returns early and cannot choose a second time.
    journal.unit.clear();
    platform::JournalFile file;
    return writeOutboundJournal(file, journal);
}

bool writeOutboundJournal(platform::JournalFile& file, const OutboundJournal& journal) {
    const std::string text = outboundJournalText(journal);
    if (file.write(outboundJournalPath(), {{text.data(), text.size()}})) return true;
    logWriteFailure();
    logEntry("ERROR: Cannot write to file " + outboundJournalPath(), LOG_ALWAYS, 0);
    return false;
}
