// The Area Manager: the areas of ZARVO.AR one at a time in the area form,
// kept in tag order with no tag twice; stepped through, browsed in a sorted
// list, filtered by group, edited, inserted (also the new areas the mail
// processor left in Zarvo.BDE), copied, deleted and changed many at once.
// Every change is written to ZARVO.AR at once; on leaving after a change the
// copy in the previous release's layout is written when the configuration
// asks for it.
#pragma once

// Works on ZARVO.AR in the configuration directory, held open until it
// returns; true when anything changed (also when the form cannot be shown).
bool runAreaManager();

// The sorted list of the areas, those of group 1 to 26 ('A' to 'Z') only
// when `group` is not 0, starting on area `startIndex`: the chosen area's
// index in ZARVO.AR, or -1. Only while the Area Manager runs.
int pickArea(int startIndex, int group);
