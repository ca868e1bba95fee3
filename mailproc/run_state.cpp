/*
 * Holds the state that the stages of a run share and turns a stop code into its closing text;
 * resetRunState has to come before a new run, or an old code would stop it at once.
 */
#include "mailproc/run_state.h"

RunStatistics runStatistics{};
std::uint16_t runKind = RUN_OTHER;
std::int16_t runErrorCode = 0;
std::int16_t mailBombStop = 0;
std::int16_t baseUpdateFailed = 0;

void resetRunState() {
    runStatistics = RunStatistics{};
    runKind = RUN_OTHER;
    runErrorCode = 0;
    mailBombStop = 0;
    baseUpdateFailed = 0;
}

void setStopCode(int code) {
    // The first code wins: after setStopCode(3), a later setStopCode(4) leaves 3.
    if (runErrorCode == 0) runErrorCode = static_cast<std::int16_t>(code);
}

const ExitText EXIT_TEXTS[9] = {
    {2, "File validate error"},
    {3, "Echo PKT write error"},
    {4, "Close PKT write error"},
    {5, "Scan handling error"},
    {6, "Net message write error"},
    {16, "Hudson echo write error"},
    {17, "Hudson bad message write error"},
    {18, "Hudson dup message write error"},
    {32, "JAM echo write error"},
};

const char* exitText(int errorCode) {
    for (const ExitText& entry : EXIT_TEXTS)
        if (entry.code == errorCode) return entry.text;
    return "Unknown disk error";
}
