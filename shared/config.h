// The run's configuration: ZARVO.CFG loaded whole at start-up, the lock file
// that keeps the three programs apart, and the small services beside them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/address.h"
#include "shared/config_record.h"

// The configuration read at start-up; every module reads its fields in place.
extern ConfigRecord config;
// Where ZARVO.CFG, ZARVO.AR, ZARVO.ARD and ZARVO.NOD live; ends in '/'.
extern std::string configDirectory;

// 1 when board is the netmail board of any AKA; board 0 always counts as one.
int isNetmailBoard(std::uint16_t board);
