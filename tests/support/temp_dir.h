// A temporary directory for one test, removed with everything in it.
#pragma once

#include <map>
#include <string>

class TempDir {
public:
    // Under the system's temporary directory, or under base when one is
    // given (a test that needs a disk's file system rather than tmpfs).
    explicit TempDir(const std::string& base = {});
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory, ending in '/'.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }
    // Creates a subdirectory and returns its path ending in '/'.
    std::string makeDir(const std::string& name) const;
    void write(const std::string& name, const std::string& contents) const;
    std::string read(const std::string& name) const;
    // Every entry below the directory by its relative path, with what tells
    // a change apart: a file's contents and modification time, a
    // directory's modification time (which a file made and removed again
    // changes too).
    std::map<std::string, std::string> state() const;

private:
    std::string path_;
};
