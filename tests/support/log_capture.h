// Takes the place of the program's log service while it lives: every line
// logged is kept, and a line with an errorlevel ends the run as the real
// log service does (RunExit).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/services.h"

class LogCapture {
public:
    struct Entry {
        std::string text;
        std::uint16_t level;
        unsigned errorlevel;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool contains(std::string_view text) const;
    // The exit code the call ended the run with, -1 when it returned.
    template <class Call>
    static int exitCodeOf(Call call) {
        try {
            call();
        } catch (const RunExit& exit) {
            return exit.code;
        }
        return -1;
    }

    std::vector<Entry> entries;

private:
    ProgramServices saved_;
};
