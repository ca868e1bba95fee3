// Records what the code under test logs through the program services while
// the object lives; a non-zero errorlevel still ends the run (RunExit).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shared/services.h"

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool contains(std::string_view text) const;

    std::vector<std::string> lines;

private:
    ProgramServices saved_;
};
