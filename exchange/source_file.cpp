/*
 * Reads files by offset or as text lines. A failed open or an empty path leaves handle_ negative,
 * and later reads then simply return false.
 */
#include "exchange/source_file.h"

#include "platform/file.h"

SourceFile::SourceFile(const std::string& path)
    : handle_(path.empty() ? -1 : platform::openFile(path, platform::OPEN_READ | platform::DENY_NONE)) {}

SourceFile::~SourceFile() {
    if (handle_ >= 0) platform::closeFile(handle_);
}

bool SourceFile::readBytes(std::int64_t offset, void* buffer, std::size_t count) const {
    return handle_ >= 0 && offset >= 0 && platform::readAt(handle_, offset, buffer, count);
}

bool SourceFile::hasBytesAt(std::int64_t offset) const {
    // With a length of 100, offset 99 gives true and offset 100 false.
    return handle_ >= 0 && platform::fileLength(handle_) > offset;
}

bool readTextLines(const std::string& path, std::vector<std::string>& lines) {
    std::string text;
    if (path.empty() || !platform::readWholeFile(path, text)) return false;
    lines.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Testing end > start first keeps an empty line from looking at the byte before it, which
        // at offset 0 does not exist.
        std::size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
        lines.push_back(text.substr(start, stop - start));
        start = end + 1;
    }
    return true;
}
