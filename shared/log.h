// The run's log: one text file whose name, level mask and line style come
// from the configuration, and the optional AreaMgr log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::uint16_t LOG_INBOUND = 0x0001;
constexpr std::uint16_t LOG_OUTBOUND = 0x0002;
constexpr std::uint16_t LOG_PKT_INFO = 0x0004;
constexpr std::uint16_t LOG_PKT_EXTENDED = 0x0008;
constexpr std::uint16_t LOG_UNEXPECTED_PWD = 0x0010;
constexpr std::uint16_t LOG_SENT_RCVD = 0x0020;
constexpr std::uint16_t LOG_STATISTICS = 0x0040;
constexpr std::uint16_t LOG_PACK = 0x0080;
constexpr std::uint16_t LOG_MSGBASE = 0x0100;
constexpr std::uint16_t LOG_ECHO_EXPORT = 0x0200;
constexpr std::uint16_t LOG_NET_IMPORT = 0x0400;
constexpr std::uint16_t LOG_NET_EXPORT = 0x0800;
constexpr std::uint16_t LOG_OPEN_ERRORS = 0x1000;
constexpr std::uint16_t LOG_EXEC = 0x2000;
constexpr std::uint16_t LOG_NO_SCREEN = 0x4000;
constexpr std::uint16_t LOG_ALWAYS = 0x8000;

constexpr const char* VERSION_STRING = "Zarvo/2 1.60";

// What sets one program's log lines apart: the version text of its run
// headers, the tag of Binkley-style lines (with the blanks that follow it),
// and the most characters a line holds, its new line included; longer texts
// are cut to fit.
struct LogFormat {
    std::string_view version;
    std::string_view binkleyTag;
    std::size_t lineLimit;
};
constexpr LogFormat ZARVO_LOG_FORMAT{VERSION_STRING, "ZARVO  ", 287};

// The format of this program's lines; the mail processor's until set. Its
// texts must last for the whole run.
void setLogFormat(const LogFormat& format);

// Formats one line with the current time in the configured style (the time
// stamp, the text with its control bytes shown as '?' and cut to the line
// limit, a new line) and writes it to the open handle in one write; returns
// the write's result.
long writeLogLine(int handle, std::string_view text);
// Takes the run's start time and writes the run header; true when the
// header was written (false: no log for this run).
bool openLog(std::string_view commandWord, std::uint32_t switchMask);
// The mail processor's log service (see ProgramServices).
void zarvoLogEntry(std::string_view text, std::uint16_t level, unsigned errorlevel);
void logAreaMgr(std::string_view text);
void logActiveTime();
// Called where a write failed: logs (LOG_ALWAYS) the file and the system's
// reason, "Can't write <path>: No space left on device", as the platform
// tells them, unless the last failure was no write or was told already.
void logWriteFailure();
// A journal at path that holds no whole text: what it was to take back is
// kept, a possible double rather than a loss.
void logDamagedJournal(const std::string& path);
// A journal at path whose last write did not complete: the text before it
// is gone by.
void logTornJournal(const std::string& path);

// "Jan" to "Dec" for months 0 to 11: the first three characters.
const char* monthName(int month);

// The run's start, taken by openLog.
std::uint32_t runStartTime();

// Called on a fatal logEntry before the run ends, with the entry's level
// (the mail processor saves its duplicate database there).
void setFatalExitHook(void (*hook)(std::uint16_t level));
