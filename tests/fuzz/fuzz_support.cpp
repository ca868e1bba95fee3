#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shared/screen.h"

std::vector<std::string_view> splitParts(const std::uint8_t* data, std::size_t size, std::size_t count) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        const std::size_t end = rest.find(PART_SEPARATOR);
        if (end == std::string_view::npos) break;
        parts.push_back(rest.substr(0, end));
        rest.remove_prefix(end + PART_SEPARATOR.size());
    }
    parts.push_back(rest);
    // Missing parts are empty views at the input's end, never null ones: the
    // code takes its texts from strings and fields.
    parts.resize(count, rest.substr(rest.size()));
    return parts;
}

namespace {

std::string makeScratchDirectory() {
    const char* parent = std::getenv("TMPDIR");
    std::string pattern = std::string(parent && *parent ? parent : "/tmp") + "/zf-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    return pattern + "/";
}

void removeScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchDirectory(), ignored);
}

}  // namespace

const std::string& scratchDirectory() {
    // Never destroyed: the exit handler still needs it.
    static const std::string* const directory = [] {
        auto* made = new std::string(makeScratchDirectory());
        std::atexit(removeScratchDirectory);
        return made;
    }();
    return *directory;
}

void pathTooLong(const std::string& path) {
    std::fprintf(stderr, "the path %s is too long for the configuration: set TMPDIR to a shorter directory\n",
                 path.c_str());
    std::abort();
}

void clearScratchDirectory() {
    for (const auto& entry : std::filesystem::directory_iterator(scratchDirectory()))
        std::filesystem::remove_all(entry.path());
}

void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
}

void quietScreen() {
    static PlainLineSink nowhere([](std::string_view) {});
    screenSetSink(&nowhere);
    screenInit();
}
