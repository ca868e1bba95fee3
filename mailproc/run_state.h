// What one run of the mail processor shares between its stages: the error
// word and the mail-bomb stop that every long loop watches, the merge result,
// and the run's counters.
#pragma once

#include <cstdint>

// Counters come in pairs: a pending one raised while a packet is tossed and
// a committed twin that takes its value at the packet's commit point, so the
// statistics count only committed work.
struct RunStatistics {
    std::uint16_t msgFilesChanged;
    std::uint16_t firstNewHeader;
    std::uint16_t pendingHudson, hudsonWritten;
    std::uint16_t jamWritten;
    std::uint16_t pendingEcho, echoWritten;
    std::uint16_t msgbaseNetmail;
    std::uint16_t pendingNetmail, netmailWritten;
    std::uint16_t pendingDupes, dupesWritten;
    std::uint16_t pendingBad, badWritten;
    std::uint16_t pendingPersonal, personalWritten;
    std::uint16_t pendingSysopNetmail, sysopNetmailWritten;
    std::uint16_t notInExportMessages, notInExportDupes, notInExportSecurity;
};

enum RunKind : std::uint16_t { RUN_OTHER = 0, RUN_SCAN = 1, RUN_TOSS = 2 };

extern RunStatistics runStatistics;
extern std::uint16_t runKind;
extern std::int16_t runErrorCode;
extern std::int16_t mailBombStop;
extern std::int16_t baseUpdateFailed;

// Clears everything above for a new run.
void resetRunState();

// The end-of-run text of each failed stage; any other code is an unknown
// disk error.
struct ExitText {
    std::int16_t code;
    const char* text;
};
extern const ExitText EXIT_TEXTS[9];
const char* exitText(int errorCode);
