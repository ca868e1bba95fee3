// The second half of the Hudson maintenance: writes the base the analysis
// decided on. The new MSGHDR, MSGIDX, MSGTOIDX, MSGTXT (packed with /P) and
// MSGINFO, and with /N the renumbered LASTREAD.BBS and USERS.BBS, are
// written under the work names (*.$$$) and put in place all together, so
// that a run that fails or is killed leaves the old base or the new one.
// Only /F, or /O on a disk too full for the work files, writes the files in
// place, with the warning that an interruption damages the base.
#pragma once

#include "maint/hudson_maint.h"

void rewriteHudsonBase(MaintWork& work);
