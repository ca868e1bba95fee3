// The run's Hudson writer, with the run's counters behind it.
#pragma once

#include "msgbase/hudson_writer.h"

extern HudsonWriter hudsonWriter;

// After a Toss, as the options ask: sorts and links the base the run wrote.
// With sharing on only the working copy is sorted here; true then when the
// real base's reply chains are to be linked after the merge.
bool sortHudsonAfterToss();
// Links the reply chains of the real base after the merge of a Toss.
void relinkHudsonAfterMerge();
// After an Import: links the reply chains of the real base, no sort.
void linkHudsonAfterImport();
