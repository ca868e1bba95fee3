// The start-up of every maintenance run, before its command is known: the
// configuration, the run lock, the checks of the configuration and the
// board table.
#pragma once

// Reads ZARVO.CFG from the configuration directory under the run lock,
// checks the configuration and builds BoardInfo. A refusal shows its text
// and ends the run with its exit code: 4 for ZARVO.CFG, the lock and the
// configuration, 1 for the message base files.
void startMudrey();
// Once the command's log is open, before it changes anything: finishes what
// a stopped run of any of the programs left in the shared stores. Ends the
// run with exit code 1 when the Hudson base cannot be settled now.
void finishStoppedRuns();
