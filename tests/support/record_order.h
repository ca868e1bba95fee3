// The order a traced run keeps between a record that tells what a change of
// a message base must become (a commit record, a swap record) and the
// change itself: the record is on disk (its directory synced after it was
// made or renamed into place) before the change begins.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/syscall_trace.h"

// Where a step (a call that isStep picks) comes while a record (a file that
// isRecord picks by its absolute path) made or renamed into place before it
// is not on disk yet: one line for each.
std::vector<std::string> stepsBeforeTheirRecordIsOnDisk(const std::vector<TracedCall>& calls,
                                                         const std::function<bool(const std::string&)>& isRecord,
                                                         const std::function<bool(const TracedCall&)>& isStep);
