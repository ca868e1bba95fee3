/*
 * Fills the service table with plain defaults: files open directly, messages are dropped, and a
 * non-zero errorlevel still ends the run, by an exception carrying the code.
 */
#include "shared/services.h"

#include "platform/file.h"

namespace {

int openDirectly(const std::string& path, unsigned flags, unsigned mode) {
    return platform::openFile(path, flags, mode);
}

void logNothing(std::string_view, std::uint16_t, unsigned errorlevel) {
    if (errorlevel != 0) endRun(static_cast<int>(errorlevel));
}

void reportNothing(std::string_view) {}

void yieldNothing(int) {}

}  // namespace

ProgramServices services{openDirectly, logNothing, reportNothing, yieldNothing};

void endRun(int exitCode) { throw RunExit{exitCode}; }
