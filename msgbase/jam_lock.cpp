/*
 * Locks a base through one byte at the start of its header file, retrying while another holder has
 * it until the wait runs out. The caller's state carries the outcome between calls: once it is
 * Off, no lock is tried again.
 */
#include "msgbase/jam_lock.h"

#include "platform/clock.h"
#include "platform/locks.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/screen.h"
#include "shared/services.h"

namespace {

JamLockResult withoutLocks(JamLocking& state) {
    if (config.msgBaseOptions & MB_SHARING) {
        screenNewLine();
        logEntry("SHARE is required when Message Base Sharing is enabled", LOG_ALWAYS, 0);
        return JamLockResult::Refused;
    }
    // Only Untried turns Off; a state that is already On stays so, and the next call tries the
    // lock again.
    if (state == JamLocking::Untried) state = JamLocking::Off;
    return JamLockResult::Unlocked;
}

}  // namespace

JamLockResult jamAcquireLock(int jhrHandle, JamLocking& state) {
    if (state == JamLocking::Off) return JamLockResult::Unlocked;
    std::int64_t deadline = platform::monotonicMs() + JAM_LOCK_WAIT_MS;
    for (;;) {
        switch (platform::tryLockRange(jhrHandle, 0, 1)) {
            case platform::LockResult::Held: state = JamLocking::On; return JamLockResult::Held;
            case platform::LockResult::Unsupported: return withoutLocks(state);
            case platform::LockResult::Error: return JamLockResult::Error;
            case platform::LockResult::Busy: break;
        }
        // Checked after the attempt, so the lock is tried at least once.
        if (platform::monotonicMs() >= deadline) return JamLockResult::Busy;
        platform::sleepMs(JAM_LOCK_RETRY_MS);
    }
}

bool jamReleaseLock(int jhrHandle) { return platform::unlockRange(jhrHandle, 0, 1); }
