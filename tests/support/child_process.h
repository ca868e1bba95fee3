// Runs test code in a forked child, so that it can be killed in the middle
// (platform::faults::killAtChange) without ending the test.
#pragma once

#include <functional>

// How the child ended: its exit code (0 when body returned, 3 when it threw),
// or minus the number of the signal that killed it.
int runInChild(const std::function<void()>& body);
