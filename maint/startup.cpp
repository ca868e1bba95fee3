/*
 * Brings a run from nothing to a checked configuration, a settled message base and a built board
 * table. A check that fails here leaves through refuseStart, which does not return, so later steps
 * can count on the earlier ones. finishStoppedRuns is a separate step for after startMudrey.
 */
#include "maint/startup.h"

#include <string_view>

#include "maint/board_table.h"
#include "maint/services.h"
#include "msgbase/hudson_swap.h"
#include "msgbase/pending_recoveries.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/stopped_run_files.h"
#include "shared/text_field.h"

namespace {

// The reason goes to the screen only; nothing is written to the log.
[[noreturn]] void refuseStart(std::string_view text, int exitCode) {
    screenPrint(text);
    screenNewLine();
    screenRestoreCursor();
    endRun(exitCode);
}

// The old flag for RemoteAccess 2 stands for the BBS program it names.
void settleBbsProgram() {
    // A program that is already set wins, and the old flag then stays as it is. Otherwise 0 with
    // the flag becomes 4 and the flag is cleared.
    if (config.bbsProgram == 0 && (config.generalOptions & GEN_OLD_RA_200)) {
        config.bbsProgram = 4;
        config.generalOptions &= static_cast<std::uint16_t>(~GEN_OLD_RA_200);
    }
}

void checkConfiguration() {
    if (config.akas[0].address.zone == 0) refuseStart("Main nodenumber not defined in Kelpin", EXIT_BAD_SETUP);
    struct Slot {
        const char (&path)[DIRECTORY_SLOT];
        const char* label;
    };
    const Slot slots[] = {
        {config.netmailPath, "netmail"},
        {config.messageBasePath, "message base"},
        {config.inboundPath, "inbound"},
        {config.outboundPath, "outbound"},
    };
    for (const Slot& slot : slots)
        if (slot.path[0] == '\0') refuseStart("Not all subdirectories are defined in Kelpin", EXIT_BAD_SETUP);
    // A second pass, so checkDirectory is called only when all four paths are filled in.
    for (const Slot& slot : slots)
        if (!checkDirectory(fieldText(slot.path), slot.label))
            refuseStart("Please enter the required subdirectories first!", EXIT_BAD_SETUP);
}

}  // namespace

// The order matters: checkConfiguration has passed the message base path before finishHudsonSwap
// works on the base files.
void startMudrey() {
    readConfigUnderLock(nullptr);
    clampConfigSettings();
    settleBbsProgram();
    checkConfiguration();
    // A rewrite of the base that a stopped run left half put in place.
    if (!finishHudsonSwap()) refuseStart("Can't update the message base files", EXIT_FILE_ERROR);
    removeStoppedRunFiles();
    buildBoardTable();
}

void finishStoppedRuns() {
    HudsonBase base;
    if (!finishPendingRecoveries(base)) refuseStart("Can't update the message base files", EXIT_FILE_ERROR);
}
