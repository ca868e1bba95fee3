// Records what the code under test logs, in place of the run's log. A fatal
// entry (non-zero errorlevel) is recorded and ends the run as the real
// service does, by throwing RunExit.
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

    std::vector<std::string> texts() const;
    // true when some entry's text contains `part`.
    bool contains(std::string_view part) const;
    std::size_t count(std::string_view part) const;

    std::vector<Entry> entries;

private:
    ProgramServices saved_;
};
