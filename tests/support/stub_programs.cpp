/*
 * Writes small executable scripts into a directory that goes in front of PATH, so that a lookup by
 * name finds them before the installed programs; the destructor puts the saved PATH back.
 */
#include "support/stub_programs.h"

#include <filesystem>
#include <fstream>

#include "platform/process.h"

StubPrograms::StubPrograms(const std::string& directory)
    : directory_(directory.ends_with('/') ? directory : directory + "/"),
      savedPath_(platform::getEnvironment("PATH").value_or("")) {
    std::filesystem::create_directories(directory_);
    platform::setEnvironment("PATH", directory_ + ":" + savedPath_);
}

StubPrograms::~StubPrograms() { platform::setEnvironment("PATH", savedPath_); }

std::string StubPrograms::make(const std::string& name, const std::string& body, bool withInterpreter) const {
    const std::string path = directory_ + name;
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << (withInterpreter ? "#!/bin/sh\n" : "") << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}
