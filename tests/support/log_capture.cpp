/*
 * Swaps the log service for a function that appends to the live capture's entries, and puts the
 * saved services back at the end. The service is a plain function, so it finds the capture through
 * one pointer, and captures must not overlap.
 */
#include "support/log_capture.h"

namespace {

LogCapture* active = nullptr;

void record(std::string_view text, std::uint16_t level, unsigned errorlevel) {
    active->entries.push_back({std::string(text), level, errorlevel});
    // Thrown after the entry is stored, so a test can still read the fatal line.
    if (errorlevel != 0) throw RunExit{static_cast<int>(errorlevel)};
}

}  // namespace

LogCapture::LogCapture() : saved_(services) {
    active = this;
    services.logEntry = record;
}

LogCapture::~LogCapture() {
    services = saved_;
    active = nullptr;
}

std::vector<std::string> LogCapture::texts() const {
    std::vector<std::string> result;
    for (const Entry& entry : entries) result.push_back(entry.text);
    return result;
}

bool LogCapture::contains(std::string_view part) const { return count(part) > 0; }

std::size_t LogCapture::count(std::string_view part) const {
    std::size_t n = 0;
    for (const Entry& entry : entries)
        if (entry.text.find(part) != std::string::npos) ++n;
    return n;
}
