#include "support/log_capture.h"

#include <algorithm>

namespace {

LogCapture* active = nullptr;

void record(std::string_view text, std::uint16_t level, unsigned errorlevel) {
    if (active) active->entries.push_back({std::string(text), level, errorlevel});
    if (errorlevel != 0) endRun(static_cast<int>(errorlevel));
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

bool LogCapture::contains(std::string_view text) const {
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.text == text; });
}
