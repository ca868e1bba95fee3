#include "support/log_capture.h"

#include <algorithm>

namespace {

LogCapture* current = nullptr;

void record(std::string_view text, std::uint16_t, unsigned errorlevel) {
    if (current) current->lines.emplace_back(text);
    if (errorlevel != 0) endRun(static_cast<int>(errorlevel));
}

}  // namespace

LogCapture::LogCapture() : saved_(services) {
    current = this;
    services.logEntry = record;
}

LogCapture::~LogCapture() {
    services = saved_;
    current = nullptr;
}

bool LogCapture::contains(std::string_view text) const {
    return std::ranges::any_of(lines, [&](const std::string& line) { return line == text; });
}
