// The maintenance program's own services (its ProgramServices), its switch
// parser and the names of the base files it works with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/log.h"

// The line format of this program's log: the tag MUDREY and a 128-character
// line buffer.
constexpr LogFormat MUDREY_LOG_FORMAT{VERSION_STRING, "MUDREY ", 128};
constexpr const char* MUDREY_VERSION = "Mudrey/2 1.60";

// Exit codes. A command that does not work on a JAM area ends with 1000,
// which a Linux exit status keeps as its low eight bits: 232.
constexpr unsigned EXIT_FILE_ERROR = 1;
constexpr unsigned EXIT_NO_MEMORY = 2;
constexpr unsigned EXIT_BAD_SETUP = 4;
constexpr unsigned EXIT_JAM_UNSUPPORTED = 1000;

// Installs this program's openFile, logEntry, reportError and
// yieldTimeSlice, and its log line format.
void installMudreyServices();

// The plain open: no retry, no error line.
int mudreyOpenFile(const std::string& path, unsigned flags, unsigned mode);
// Shows the text, logs it once this run's log header is written, and ends
// the run with a non-zero errorlevel after deleting the work files of the
// base rewrite and syncing what the run wrote.
void mudreyLogEntry(std::string_view text, std::uint16_t level, unsigned errorlevel);
// A log line at LOG_ALWAYS that does not end the run.
void mudreyReportError(std::string_view text);
void mudreyYieldTimeSlice(int force);

// openLog for this run; logEntry writes to the log only after it.
void openMudreyLog(std::string_view commandWord, std::uint32_t switchMask);
// Forgets the log header of an earlier run in this process (tests).
void resetMudreyLog();

namespace mudrey {

// Takes the switches off the end of the argument list: a switch is exactly
// '/' or '-' and a letter, bit n = letter 'A' + n; a longer argument that
// starts with '/' is a path, one that starts with '-' an option. A switch before an ordinary argument or one
// outside allowedMask ends the run with exit code 4.
std::uint32_t parseSwitches(int& argc, char** argv, std::uint32_t allowedMask);

}  // namespace mudrey

// The bit of a switch letter ('A' to 'Z').
constexpr std::uint32_t switchOf(char letter) { return std::uint32_t{1} << (letter - 'A'); }

// A file of the message-base directory, found without regard to case.
std::string mbPath(std::string_view name);
// A file of the message-base directory: name + ".BBS".
std::string hudsonBbsFileName(std::string_view name);

// The work files of the base rewrite, deleted whenever a run ends on an error.
void deleteWorkFiles();
