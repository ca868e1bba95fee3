#include "shared/log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/names.h"
#include "platform/terminal.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

const char* const DAY_NAMES[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MONTH_NAMES = "JanFebMarAprMayJunJulAugSepOctNovDec";
// Linux has no country setting for it; the colon is what the logs of the
// other programs use.
constexpr char TIME_SEPARATOR = ':';
constexpr std::size_t ASTERISK_LINE = 50;

struct LogState {
    LogFormat format = ZARVO_LOG_FORMAT;
    std::uint32_t runStart = 0;
    bool areaMgrHeaderDone = false;
    void (*fatalHook)(std::uint16_t level) = nullptr;
    bool inFatalHook = false;
};

LogState state;

LogStyle logStyle() {
    switch (config.logStyle) {
        case LOG_STYLE_QUICKBBS:
        case LOG_STYLE_DBRIDGE:
        case LOG_STYLE_BINKLEY: return static_cast<LogStyle>(config.logStyle);
        default: return LOG_STYLE_FRONTDOOR;
    }
}

// The log names as host paths: a stored '\' is a separator, as in every
// other path of the configuration.
std::string logName() { return hostPath(fieldText(config.logFileName)); }
std::string areaMgrLogName() { return hostPath(fieldText(config.areaMgrLogName)); }

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::toupper(x) == std::toupper(y); });
}

// A log file opened to append one line or one header, closed when done.
class LogFile {
public:
    LogFile(const std::string& name, bool create) {
        if (name.empty()) return;
        unsigned flags = platform::OPEN_WRITE | platform::OPEN_APPEND | platform::DENY_NONE;
        if (create) flags |= platform::OPEN_CREATE;
        handle_ = openFile(platform::resolvePath(name), flags, platform::MODE_SHARED);
    }
    ~LogFile() {
        if (handle_ >= 0) platform::closeFile(handle_);
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool isOpen() const { return handle_ >= 0; }
    int handle() const { return handle_; }

private:
    int handle_ = -1;
};

bool writeText(int handle, std::string_view bytes) {
    return platform::writeFile(handle, bytes.data(), bytes.size()) >= 0;
}

// A control byte of a text shown as '?' in the log, so that no text can split
// or forge a line. 0x10 stays: it draws the arrow of the system's own lines.
char loggable(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 && byte != 0x10 ? '?' : c;
}

// The prefix, then as much of the text as the line limit leaves room for,
// then the new line.
std::string boundedLine(std::string prefix, std::string_view text) {
    std::size_t limit = state.format.lineLimit;
    std::size_t room = limit > prefix.size() + 1 ? limit - prefix.size() - 1 : 0;
    std::string shown;
    for (char c : text.substr(0, room)) shown += loggable(c);
    // The arrows and box lines of the system's own lines as the screen shows them.
    return prefix + platform::readableText(shown) + '\n';
}

std::string timeStamp(std::uint32_t wallTime) {
    platform::BrokenTime t = platform::breakDown(wallTime);
    int year = t.year % 100;
    char stamp[64];
    switch (logStyle()) {
        case LOG_STYLE_QUICKBBS:
            std::snprintf(stamp, sizeof stamp, "%02d-%.3s-%02d %02d:%02d  ", t.day, monthName(t.month), year, t.hour,
                          t.minute);
            break;
        case LOG_STYLE_DBRIDGE:
            std::snprintf(stamp, sizeof stamp, "%02d/%02d/%02d %02d:%02d  ", t.month + 1, t.day, year, t.hour,
                          t.minute);
            break;
        case LOG_STYLE_BINKLEY:
            std::snprintf(stamp, sizeof stamp, "> %02d %.3s %02d %02d:%02d:%02d ", t.day, monthName(t.month), year,
                          t.hour, t.minute, t.second);
            return stamp + std::string(state.format.binkleyTag);
        case LOG_STYLE_FRONTDOOR:
            std::snprintf(stamp, sizeof stamp, "  %2d%c%02d%c%02d  ", t.hour, TIME_SEPARATOR, t.minute, TIME_SEPARATOR,
                          t.second);
            break;
    }
    return stamp;
}

// The header that opens a run's part of a log: FrontDoor style writes it
// with the date in place of a time stamp, the others as a log line.
bool writeRunHeader(int handle, std::string_view header) {
    switch (logStyle()) {
        case LOG_STYLE_QUICKBBS:
            return writeLogLine(handle, std::string(ASTERISK_LINE, '*')) >= 0 && writeLogLine(handle, header) >= 0;
        case LOG_STYLE_DBRIDGE: return writeLogLine(handle, header) >= 0;
        case LOG_STYLE_BINKLEY: return writeText(handle, "\n") && writeLogLine(handle, header) >= 0;
        case LOG_STYLE_FRONTDOOR: break;
    }
    platform::BrokenTime t = platform::breakDown(platform::wallNow());
    char date[64];
    std::snprintf(date, sizeof date, "\n----------  %s %2d %.3s %02d, ", DAY_NAMES[t.weekday], t.day,
                  monthName(t.month), t.year % 100);
    return writeText(handle, boundedLine(date, header));
}

std::string headerText(std::string_view commandWord, std::uint32_t switchMask) {
    std::string header = std::string(state.format.version) + " - " + std::string(commandWord);
    for (int bit = 0; bit < 26; ++bit) {
        if (switchMask & (std::uint32_t{1} << bit)) {
            header += " /";
            header += static_cast<char>('A' + bit);
        }
    }
    return header;
}

bool shouldLog(std::uint16_t level) {
    std::uint16_t mask = config.logMask;
    return level != 0 && ((level & (mask | LOG_ALWAYS)) != 0 || (mask & LOG_ALWAYS) != 0);
}

// One complete open-append-close; a log that does not open loses the line.
bool appendLine(const std::string& name, std::string_view text) {
    LogFile log(name, false);
    return log.isOpen() && writeLogLine(log.handle(), text) >= 0;
}

void showOnScreen(std::string_view text) {
    screenPrint(text);
    screenNewLine();
}

// A failure inside the hook ends the run without calling the hook again.
void runFatalHook(std::uint16_t level) {
    if (level == 0 || !state.fatalHook || state.inFatalHook) return;
    state.inFatalHook = true;
    try {
        state.fatalHook(level);
    } catch (...) {
        state.inFatalHook = false;
        throw;
    }
    state.inFatalHook = false;
}

struct CursorRestorer {
    CursorRestorer() = default;
    CursorRestorer(const CursorRestorer&) = delete;
    CursorRestorer& operator=(const CursorRestorer&) = delete;
    ~CursorRestorer() { screenRestoreCursor(); }
};

}  // namespace

const char* monthName(int month) { return MONTH_NAMES + 3 * month; }

void setLogFormat(const LogFormat& format) { state.format = format; }

long writeLogLine(int handle, std::string_view text) {
    std::string line = boundedLine(timeStamp(platform::wallNow()), text);
    return platform::writeFile(handle, line.data(), line.size());
}

bool openLog(std::string_view commandWord, std::uint32_t switchMask) {
    state.runStart = platform::wallNow();
    state.areaMgrHeaderDone = false;
    if (logName().empty()) config.logMask = 0;
    if (config.logMask == 0) return false;
    LogFile log(logName(), true);
    if (!log.isOpen()) {
        screenPrint("WARNING: Can't open log file\n\n");
        config.logMask = 0;
        return false;
    }
    return writeRunHeader(log.handle(), headerText(commandWord, switchMask));
}

void zarvoLogEntry(std::string_view text, std::uint16_t level, unsigned errorlevel) {
    if (!(level & LOG_NO_SCREEN)) showOnScreen(text);
    bool logged = shouldLog(level) && appendLine(logName(), text);
    if (errorlevel == 0) return;

    std::string exiting = "Exiting with errorlevel " + std::to_string(errorlevel);
    showOnScreen(exiting);
    if (logged) appendLine(logName(), exiting);
    {
        CursorRestorer restorer;
        runFatalHook(level);
    }
    endRun(static_cast<int>(errorlevel));
}

void logWriteFailure() {
    const std::string failure = platform::takeWriteFailure();
    if (!failure.empty()) logEntry("Can't write " + failure, LOG_ALWAYS, 0);
}

void logDamagedJournal(const std::string& path) {
    logEntry("Journal " + path + " is damaged: nothing is taken back", LOG_ALWAYS, 0);
}

void logTornJournal(const std::string& path) {
    logEntry("Journal " + path + " was cut short: its text before the last write is used", LOG_ALWAYS, 0);
}

void logAreaMgr(std::string_view text) {
    showOnScreen(text);
    const std::string name = areaMgrLogName();
    if (!name.empty() && !state.areaMgrHeaderDone) {
        state.areaMgrHeaderDone = true;
        if (!sameNameIgnoringCase(name, logName())) {
            LogFile log(name, true);
            if (log.isOpen()) writeRunHeader(log.handle(), std::string(state.format.version) + " - AreaMgr");
        }
    }
    appendLine(name.empty() ? logName() : name, text);
}

void logActiveTime() {
    screenNewLine();
    std::uint32_t now = platform::wallNow();
    unsigned elapsed = now > state.runStart ? now - state.runStart : 0;
    char text[32];
    std::snprintf(text, sizeof text, "Active: %2u:%02u", elapsed / 60, elapsed % 60);
    logEntry(text, LOG_STATISTICS, 0);
}

std::uint32_t runStartTime() { return state.runStart; }

void setFatalExitHook(void (*hook)(std::uint16_t level)) { state.fatalHook = hook; }
