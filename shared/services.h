// The four services that each program supplies in its own way, and the one
// way a run ends early.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ProgramServices {
    int (*openFile)(const std::string& path, unsigned flags, unsigned mode);
    // Shows and logs one line; a non-zero errorlevel ends the run.
    void (*logEntry)(std::string_view text, std::uint16_t level, unsigned errorlevel);
    void (*reportError)(std::string_view text);
    void (*yieldTimeSlice)(int force);
};

// The services in force; each program installs its own at start, tests
// install what they need. Until then files open directly and nothing is logged.
extern ProgramServices services;

inline int openFile(const std::string& path, unsigned flags, unsigned mode) {
    return services.openFile(path, flags, mode);
}
inline void logEntry(std::string_view text, std::uint16_t level, unsigned errorlevel) {
    services.logEntry(text, level, errorlevel);
}
inline void reportError(std::string_view text) { services.reportError(text); }
inline void yieldTimeSlice(int force) { services.yieldTimeSlice(force); }

// Thrown to end the run with an exit code; a program's main catches it and
// returns the code, so every handle and lock is released on the way out.
struct RunExit {
    int code;
};
[[noreturn]] void endRun(int exitCode);
