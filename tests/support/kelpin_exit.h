// The end of a KELPIN2 session in tmux: the answer to "Save changes ?" and,
// after a save, the box that names the settings a first toss misses.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/tmux_session.h"

// The first line of the box a save shows while settings are unset.
inline constexpr const char* UNSET_SETTINGS_TEXT = "Not set yet, with where to set each and what happens without it:";
// The line of that box over the settings ZARVO2 would refuse to start with;
// the box's first line when none is unset.
inline constexpr const char* REFUSED_SETTINGS_TEXT = "ZARVO2 starts no run until these are mended:";

// `answer` ("y", "n", "Enter") to the save question on the screen, then a
// key for the box of unset and refused settings when it shows; succeeds once the program
// has ended. `box` receives the screen with the box, empty when none showed.
::testing::AssertionResult answerSaveQuestion(TmuxSession& session, const std::string& answer,
                                              std::string* box = nullptr);
// The exit code that the shell around KELPIN2 wrote into `exitCodeFile`
// once the program ended; empty when none came within ten seconds.
std::string exitCodeWritten(const std::string& exitCodeFile);
