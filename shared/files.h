// The thin layer between the shared code and the file system: the mail
// processor's open service with its handle recovery, single-operation
// wrappers, moves across file systems, directory checks, path builders and
// the command-line switch parser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/names.h"

// The mail processor's openFile service: on "too many open files" it asks the
// release hook to close an outgoing packet and tries again; a failure is
// logged once, at the outermost level of nesting, as "Error opening %s: %s".
int zarvoOpenFile(const std::string& path, unsigned flags, unsigned mode);
// The JAM code's open: the same, one level deeper.
int openFileForJam(const std::string& path, unsigned flags, unsigned mode);
int openFileShared(const std::string& path, unsigned flags, unsigned mode, int share);
// Closes the outgoing packet with the fewest messages; 0 when one was closed.
// Until the packet writer installs its own, none can be released.
void setReleaseFileHandle(int (*release)());
// The next failed open is not logged.
void suppressNextOpenError();

int closeFile(int handle);
int makeDirectory(const std::string& path);
std::vector<platform::DirEntry> findFiles(const std::string& directory, std::string_view pattern,
                                          std::uint8_t attributes);
int deleteFile(const std::string& path);
// Never replaces an existing newPath.
int renameFile(const std::string& oldPath, const std::string& newPath);
// A negative offset from the start is refused with "Illegal Seek operation,
// code %u".
std::int64_t seekFile(int handle, std::int64_t offset, platform::Whence whence, unsigned siteCode);

// 0 ok, -1 error. Renames, or copies across file systems keeping the date.
int moveFile(const std::string& source, const std::string& target);
int deleteFiles(const std::string& directory, std::string_view pattern);
void writeSemaphoreFile(const std::string& directory, std::string_view name, std::string_view text);
// 1 when the directory exists; else logs "The %s directory does not exist".
int checkDirectory(std::string_view path, std::string_view label);
std::int64_t diskFreeBytes(const std::string& path);

// A stored directory (ending in a separator, '\' read as '/') as a host path.
std::string hostPath(std::string_view stored);
std::string makePath(std::string_view defaultDirectory, std::string_view directory, std::string_view name);
std::string makeNewAreaBasePath(std::string_view directory, std::string_view areaTag);

// Takes the switches off the end of the argument list; bit n = letter 'A'+n.
std::uint32_t parseSwitches(int& argc, char** argv, std::uint32_t allowedMask);
