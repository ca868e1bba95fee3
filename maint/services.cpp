#include "maint/services.h"

#include "msgbase/hudson_files.h"
#include "msgbase/hudson_swap.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

// Set once this run's openLog has written its header: no line reaches the
// log before it.
bool logHeaderWritten = false;

const char* const WORK_FILES[] = {"MSGHDR.$$$", "MSGIDX.$$$", "MSGTOIDX.$$$", "MSGTXT.$$$", "MSGINFO.$$$"};

// Unlike the mail processor, a log mask with LOG_ALWAYS logs every line,
// those of level 0 included.
bool shouldLog(std::uint16_t level) {
    const std::uint16_t mask = config.logMask;
    return (level & (mask | LOG_ALWAYS)) != 0 || (mask & LOG_ALWAYS) != 0;
}

bool appendLogLine(std::string_view text) {
    const std::string name = hostPath(fieldText(config.logFileName));
    if (!logHeaderWritten || name.empty()) return false;
    int handle = platform::openFile(platform::resolvePath(name), platform::OPEN_WRITE | platform::OPEN_APPEND,
                                    platform::MODE_SHARED);
    if (handle < 0) return false;
    const bool written = writeLogLine(handle, text) >= 0;
    platform::closeFile(handle);
    return written;
}

void showLine(std::string_view text) {
    screenPrint(text);
    screenNewLine();
}

}  // namespace

void installMudreyServices() {
    services.openFile = mudreyOpenFile;
    services.logEntry = mudreyLogEntry;
    services.reportError = mudreyReportError;
    services.yieldTimeSlice = mudreyYieldTimeSlice;
    setLogFormat(MUDREY_LOG_FORMAT);
}

int mudreyOpenFile(const std::string& path, unsigned flags, unsigned mode) {
    return platform::openFile(path, flags, mode);
}

void mudreyLogEntry(std::string_view text, std::uint16_t level, unsigned errorlevel) {
    if (!(level & LOG_NO_SCREEN)) showLine(text);
    const bool logged = shouldLog(level) && appendLogLine(text);
    if (errorlevel == 0) return;

    const std::string exiting = "Exiting with errorlevel " + std::to_string(errorlevel);
    if (logged) appendLogLine(exiting);
    showLine(exiting);
    screenRestoreCursor();
    deleteWorkFiles();
    // What the run wrote before it stopped is put on disk as at an orderly
    // end: the mailer sends what it finds.
    makeWritesDurable();
    endRun(static_cast<int>(errorlevel));
}

void mudreyReportError(std::string_view text) { mudreyLogEntry(text, LOG_ALWAYS, 0); }

void mudreyYieldTimeSlice(int force) {
    if (force != 0 || (config.generalOptions & GEN_MUDREY_MT_AWARE)) platform::sleepMs(1);
}

void openMudreyLog(std::string_view commandWord, std::uint32_t switchMask) {
    logHeaderWritten = openLog(commandWord, switchMask);
}

void resetMudreyLog() { logHeaderWritten = false; }

namespace mudrey {

std::uint32_t parseSwitches(int& argc, char** argv, std::uint32_t allowedMask) {
    const SwitchScan scan = scanSwitches(argc, argv, allowedMask, SwitchPrefixes::ShortDash);
    for (const IllegalSwitch& illegal : scan.illegal) {
        screenPrint("Illegal switch: ");
        screenPrint(illegal.text);
        screenNewLine();
    }
    if (scan.notLast) {
        showLine("Switches should be last on command line");
        screenRestoreCursor();
        endRun(EXIT_BAD_SETUP);
    }
    if (!scan.illegal.empty()) {
        screenRestoreCursor();
        endRun(EXIT_BAD_SETUP);
    }
    return scan.mask;
}

}  // namespace mudrey

std::string mbPath(std::string_view name) { return hudsonPath(name); }

std::string hudsonBbsFileName(std::string_view name) { return hudsonPath(std::string(name) + ".BBS"); }

void deleteWorkFiles() {
    // Work files named in a swap record are the new base: they are put in
    // place, not deleted.
    if (fieldText(config.messageBasePath).empty() || !finishHudsonSwap()) return;
    for (const char* name : WORK_FILES) platform::removeFile(mbPath(name));
}
