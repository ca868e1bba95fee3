// The body of the Toss command: loose packets and mail bundles tossed,
// outgoing packets finished, the unknown conferences kept, the SysOp told of
// personal mail, the toss summary and the tossed-areas list written, JAM
// bases maintained, area times stored and the working base merged.
#pragma once

#include <cstdint>

void runToss(std::uint32_t switches);
