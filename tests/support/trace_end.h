// The end of a traced run, checked by the rule of its commit points: when a
// run ends, nothing it wrote is left unsynced, since the mailer sends what
// it finds and a power cut keeps only what was synced.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/syscall_trace.h"

// One line for each file or directory under root that watched picks and that
// the run left unsynced at its end; calls on any other path are left out.
std::vector<std::string> unsyncedAtTheEnd(const std::vector<TracedCall>& calls, const std::string& root,
                                          const std::function<bool(const std::string&)>& watched);

// Anything but a run's own bookkeeping: its log, its run lock and the
// configuration's write-back at the end of the run (which only lowers the
// floor of the serials that a synced write raised before they were used).
bool holdsMail(const std::string& path);
