// The Stat command: counts, shares and sizes of the Hudson base.
#pragma once

void runStat();
