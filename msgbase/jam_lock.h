// The lock of a JAM base: one byte at offset 0 of its .jhr file, held while
// a program appends to or rewrites the base. Every JAM program on Linux takes
// this byte (ours as an open-file-description lock, the others as a classic
// fcntl lock; the two kinds exclude each other), so a holder is waited for a
// bounded time and never for ever.
#pragma once

#include <cstdint>

// How long a writer waits for another program to let go, and how often it
// asks meanwhile.
constexpr unsigned JAM_LOCK_WAIT_MS = 15000;
constexpr unsigned JAM_LOCK_RETRY_MS = 100;

// Whether this run locks JAM bases: untried until the first request, then on,
// or off for the rest of the run when the file system has no byte-range
// locks and message-base sharing is off.
enum class JamLocking { Untried, On, Off };

enum class JamLockResult {
    Held,      // we hold byte 0
    Unlocked,  // locking is off for this run: go on without it
    Busy,      // another program held it for the whole wait
    Refused,   // no byte-range locks while sharing is on (already logged)
    Error,     // the request failed otherwise; platform::lastErrorText() tells
};

// Takes byte 0 of the .jhr open read-write on handle. While another program
// holds it, asks again every JAM_LOCK_RETRY_MS until JAM_LOCK_WAIT_MS have
// passed. A file system without byte-range locks gives, with message-base
// sharing on, "SHARE is required when Message Base Sharing is enabled" and
// Refused; with sharing off, Unlocked, and state becomes Off when it was
// Untried.
JamLockResult jamAcquireLock(int jhrHandle, JamLocking& state);
// Lets go of byte 0; true when released.
bool jamReleaseLock(int jhrHandle);
