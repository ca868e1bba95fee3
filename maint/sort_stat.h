// The Sort and Stat commands of the Hudson base: Sort sorts, by default,
// only the messages no user has read yet, so that the last-read pointers stay
// valid; Stat reports counts, shares and sizes.
#pragma once

#include <cstdint>

constexpr std::uint32_t SORT_ALL = 1u << ('A' - 'A');

void runSort(std::uint32_t switches);
void runStat();
// The first header that no user has read: one past the last live index
// record whose number is at or below the highest last-read value of all
// users (0 when none). Ends the run when LASTREAD.BBS or MSGIDX.BBS cannot
// be opened.
std::uint32_t firstUnreadHeader();
