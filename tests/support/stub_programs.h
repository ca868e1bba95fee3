// Shell scripts that stand in for archivers and other programs: kept in a
// directory that is put at the front of PATH while the object lives.
#pragma once

#include <string>

class StubPrograms {
public:
    explicit StubPrograms(const std::string& directory);
    ~StubPrograms();
    StubPrograms(const StubPrograms&) = delete;
    StubPrograms& operator=(const StubPrograms&) = delete;

    // Writes an executable script and returns its path; without an
    // interpreter line the system cannot start it directly.
    std::string make(const std::string& name, const std::string& body, bool withInterpreter = true) const;
    const std::string& directory() const { return directory_; }  // ends in '/'

private:
    std::string directory_;
    std::string savedPath_;
};
