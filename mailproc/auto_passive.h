// AutoPassive and the node-file write-back: near the end of every command the
// node table goes back to ZARVO.NOD with what the run changed, and a system
// for which mail piles up is set passive, the SysOp and the system told.
#pragma once

void autoPassive();
