// What a unit of work wrote, made durable before its input goes. Every file
// written through this layer, and every directory in which an entry was
// made, renamed or removed, is noted until it is synced: a power cut keeps
// only what was synced, so input is given up only once what was written for
// it is on disk.
#pragma once

#include <string>

namespace platform {

// Syncs every file written since it was last synced (through its open
// handle, or by its name once closed; one removed since needs nothing), then
// every directory changed, and forgets them. A directory that a file was
// renamed into from another one is synced before the others, so that no
// stop in between keeps the file's departure without its arrival. false at
// the first that could not be synced, which takeWriteFailure names; what is
// left stays noted.
bool syncWrittenFiles();
// Forgets what was written without syncing it.
void forgetWrittenFiles();
// A file that another program (an archiver) wrote at path: noted, with its
// directory, as if it had been written through this layer and closed.
void noteWrittenElsewhere(const std::string& path);

}  // namespace platform
