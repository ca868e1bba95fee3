// What a program answers from its command line alone: at once, and without
// touching a file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

// Expects each command line of `calls`, run by `run`, to be answered at once
// (well within the lock time-out the callers set, with no wait for the run
// lock) and to leave every
// file below `dir` as it was.
void expectAnsweredAtOnceTouchingNothing(const TempDir& dir, const std::vector<std::vector<std::string>>& calls,
                                         const std::function<ProgramResult(const std::vector<std::string>&)>& run);
