/*
 * Makes a uniquely named directory for a test and deletes the whole tree when the object goes. The
 * constructor sets path_ once, ending in '/', so the other methods form a full path by appending a
 * name to it. Two results of state() can be compared to see what changed between them.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir(const std::string& base) {
    const std::filesystem::path under = base.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base);
    std::string pattern = (under / "zarvo-test-XXXXXX").string();
    // mkdtemp overwrites the X's in pattern itself, so afterwards pattern holds the name of the
    // directory made.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern + "/";
}

TempDir::~TempDir() {
    std::error_code ignored;
    // With the error_code, a failed removal does not throw out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::makeDir(const std::string& name) const {
    std::filesystem::create_directories(path_ + name);
    return path_ + name + "/";
}

void TempDir::write(const std::string& name, const std::string& contents) const {
    std::ofstream out(path_ + name, std::ios::binary);
    out << contents;
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(path_ + name, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

std::map<std::string, std::string> TempDir::state() const {
    std::map<std::string, std::string> entries;
    const auto stamp = [](const std::filesystem::path& path) {
        return "@" + std::to_string(std::filesystem::last_write_time(path).time_since_epoch().count());
    };
    // The iterator below does not yield the top directory itself, so it gets its own key.
    entries["."] = stamp(path_);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
        const std::string name = std::filesystem::relative(entry.path(), path_).string();
        entries[name] = entry.is_regular_file() ? read(name) + stamp(entry.path()) : stamp(entry.path());
    }
    return entries;
}
