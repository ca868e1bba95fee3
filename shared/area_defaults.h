// Reading the AreaMgr defaults of ZARVO.ARD, the template that the programs
// make new areas from.
#pragma once

#include <functional>
#include <string_view>

#include "shared/area_record.h"

// Copies record 0, when the file has one, over `defaults`, marked at +283 as
// holding its flag sets in the current order (as the defaults are edited,
// whatever release wrote them), so that every area made from them carries
// its flags as the SysOp set them. False when
// the file cannot be opened or its record cannot be read whole. A missing
// file is not created.
bool readStoredAreaDefaults(AreaDefaults& defaults);

// Record 0 of ZARVO.ARD; the built-in defaults when the file is missing or
// holds no record. A missing file is not created. A file that is there but
// cannot be read (a damaged header, a record cut short) is left as it was:
// `report` is told so, and the built-in defaults are given.
AreaDefaults readAreaDefaults(const std::function<void(std::string_view text)>& report);
