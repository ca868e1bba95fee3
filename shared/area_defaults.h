// Reading the AreaMgr defaults of ZARVO.ARD, the template that the programs
// make new areas from.
#pragma once

#include <functional>
#include <string_view>

#include "shared/area_record.h"

// Record 0 of ZARVO.ARD; the built-in defaults when the file is missing or
// holds no record. A missing file is not created. A file that is there but
// cannot be read (a damaged header, a record cut short) is left as it was:
// `report` is told so, and the built-in defaults are given.
AreaDefaults readAreaDefaults(const std::function<void(std::string_view text)>& report);
