// What one run of the mail processor shares between its stages: the error
// word and the mail-bomb stop that every long loop watches, the merge result,
// and the run's counters.
#pragma once

#include <cstdint>

// Counters come in pairs: a pending one raised while a packet is tossed and
// a committed twin that takes its value at the packet's commit point, so the
// statistics count only committed work. They are 32-bit so that a run of more
// than 65,535 messages neither understates them nor, at a multiple of 65,536,
// takes them for none and skips its reports.
struct RunStatistics {
    std::uint32_t msgFilesChanged;
    std::uint32_t firstNewHeader;
    std::uint32_t pendingHudson, hudsonWritten;
    std::uint32_t pendingJam, jamWritten;
    std::uint32_t pendingEcho, echoWritten;
    std::uint32_t msgbaseNetmail;
    std::uint32_t pendingNetmail, netmailWritten;
    std::uint32_t pendingDupes, dupesWritten;
    std::uint32_t pendingBad, badWritten;
    std::uint32_t pendingPersonal, personalWritten;
    std::uint32_t pendingSysopNetmail, sysopNetmailWritten;
    std::uint32_t notInExportMessages, notInExportDupes, notInExportSecurity;
    // Outgoing packets that could not be handed on because something failed
    // (an archiver, a file): they wait under their failure names.
    std::uint32_t packetsNotHandedOn;
};

enum RunKind : std::uint16_t { RUN_OTHER = 0, RUN_SCAN = 1, RUN_TOSS = 2 };

extern RunStatistics runStatistics;
extern std::uint16_t runKind;
extern std::int16_t runErrorCode;
extern std::int16_t mailBombStop;
extern std::int16_t baseUpdateFailed;

// Clears everything above for a new run.
void resetRunState();
// The run stops with code unless it stopped already.
void setStopCode(int code);

// The end-of-run text of each failed stage; any other code is an unknown
// disk error.
struct ExitText {
    std::int16_t code;
    const char* text;
};
extern const ExitText EXIT_TEXTS[9];
const char* exitText(int errorCode);
