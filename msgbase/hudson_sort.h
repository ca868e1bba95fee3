// The sort of the Hudson base and its reply chains.
//
// "Sort new messages" (MB_SORT_NEW) orders the headers from firstHeader on
// by board, subject key when "Use subject" (MB_SORT_USE_SUBJECT) is on, and
// message time, and gives them the numbers they held, in ascending order:
// new messages never get numbers below those already given, and HighMsg
// stays the highest number ever given. The headers before firstHeader keep
// their place and number. "Update reply chains" (MB_UPDATE_REPLY_CHAINS)
// links, over the whole base, the live messages of one board with one
// subject key in file order through PrevReply and NextReply (their message
// numbers, 0 at the ends); deleted messages and those of no valid board are
// in no chain. The options are read from the configuration in memory.
//
// A sort writes MSGHDR, MSGIDX and MSGTOIDX anew under temporary names and
// puts the three in place together (hudson_swap.h), so that a failure or a
// kill leaves the old base or the new one. Linking without sorting writes
// the links into the headers in place, under the base lock.
#pragma once

#include <cstdint>

#include "msgbase/hudson_files.h"

// The mail processor's form, after a Toss or an Import: the files of the
// base the run wrote (the working copy when sharing is on). restoreSharing
// switches "Message base sharing" on again before linking without sorting,
// for a caller that switched it off to name the real base; that linking
// holds the base lock and stops early when another program asks for the
// base (MBUNLOCK.NOW).
void sortAndLinkHudson(HudsonBase& base, std::uint32_t firstHeader, int restoreSharing);

// The maintenance program's form, for its Sort command: the real base's
// files always, no base lock, its own texts. firstHeader is the first header
// to sort (0 sorts all).
void maintSortAndLinkHudson(std::uint32_t firstHeader, int restoreSharing);
