// What a unit of work wrote, made durable before its input goes. Every file
// written through this layer, and every directory in which an entry was
// made, renamed or removed, is noted until it is synced: a power cut keeps
// only what was synced, so input is given up only once what was written for
// it is on disk.
#pragma once

namespace platform {

// Syncs every file written since it was last synced (through its open
// handle, or by its name once closed; one removed since needs nothing), then
// every directory changed, and forgets them. false at the first that could
// not be synced, which takeWriteFailure names; what is left stays noted.
bool syncWrittenFiles();
// Forgets what was written without syncing it.
void forgetWrittenFiles();

}  // namespace platform
