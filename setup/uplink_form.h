// The form of one uplink of the configuration, opened from the Uplink
// Manager, and the Uplink Manager's labels that show each uplink's address.
#pragma once

#include "shared/config_record.h"

constexpr int UPLINK_LABEL_SIZE = 28;
// "%2u  %s": the uplink's number and address, blank-padded to 27 characters.
extern char uplinkLabels[MAX_UPLINKS][UPLINK_LABEL_SIZE];

void formatUplinkLabel(int index);
// Edits uplink `index` (0-31) in the configuration; non-zero when changed.
int editUplink(int index);
