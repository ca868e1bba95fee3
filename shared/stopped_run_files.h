// The work files that the programs write beside the files they rebuild, and
// that a run stopped while it wrote them (killed, or cut off with its
// terminal) leaves behind: the atomic writes' <name>.tmp~
// (platform/file.h) in the configuration directory and the directories of
// the mail, and the rebuilt files of the Hudson sort in the message-base
// directory. Only these names are removed, and only in these directories: a
// BBS or a mailer that shares a directory keeps every file of its own.
#pragma once

#include <string>
#include <string_view>

// The files of the Hudson base that the sort rebuilds.
constexpr std::string_view HUDSON_SORTED_FILES[] = {"MSGHDR", "MSGIDX", "MSGTOIDX", "MSGINFO"};
// The name the sort writes the new contents of `file` ("MSGHDR") under, in
// the message-base directory: "MSGHDR.!!!".
std::string hudsonSortWorkName(std::string_view file);
// The record of a set of rebuilt Hudson files being put in place
// (msgbase/hudson_swap.h): while it is there, the work files it names are
// the new base and only the swap's recovery may touch them.
constexpr std::string_view HUDSON_SWAP_RECORD_NAME = "ZVSWAP.BBS";

// Removes what stopped runs left. Every program calls it once it holds the
// run lock, which every writer of these files holds too, so that none of
// them is still being written.
void removeStoppedRunFiles();
