// The small modal boxes of the configuration program: messages, questions,
// the "Working..." line, the file-name and address prompts, and the clean-up
// of a JAM base's files and of directories left empty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shared/address.h"

// Waits for any key. Also the configuration program's error report.
void showMessage(std::string_view text);
// The same for a few lines, left-aligned in one box with this title.
void showMessageLines(std::string_view title, const std::vector<std::string>& lines);
// 'Y', 'N' or 27 (Esc); Enter gives the default.
int askYesNo(std::string_view prompt, char defaultAnswer);
// The same in a box that leaves screen row `keptRow` in view, such as the
// field that holds the text the question is about.
int askYesNoClearOf(std::string_view prompt, char defaultAnswer, int keptRow);
// One of `letters` (upper case), or 0 for Esc or an extended key.
char askChoiceKey(std::string_view prompt, std::string_view letters);
void showWorking();
// A file name typed in a box with this title; empty when cancelled or refused.
std::string askFileName(std::string_view title);
// The same for a file to write: the system's own files are refused, and an
// existing file is overwritten only when the user says so.
std::string askOutputFileName(std::string_view title);
// An address typed relative to the AKA; all zero when none was given.
NodeAddress askNodeAddress(std::string_view title, int x, int y, int akaIndex);
void showChangedCount(unsigned changed, unsigned selected);
// Offers to delete the four files of a JAM base (path without extension),
// then its directory when that is left empty.
void deleteJamBaseFiles(const std::string& base);
// Offers once to remove the empty directory and then its parents while they
// are empty; it never removes the configuration directory.
void deleteEmptyPath(std::string directory);
