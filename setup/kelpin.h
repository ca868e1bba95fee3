// The configuration program around its menu tree: start-up (files, screen,
// run lock, the offer of new areas), the main loop with "Save changes ?",
// and the exit that saves, runs AutoExport and gives the terminal back.
#pragma once

// KELPIN2 [/M | /C]; the exit code.
int runKelpin(int argc, char** argv);
