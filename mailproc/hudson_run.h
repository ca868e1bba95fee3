// The run's Hudson writer, with the run's counters behind it.
#pragma once

#include "msgbase/hudson_writer.h"

extern HudsonWriter hudsonWriter;
