// AutoExport: rebuilds the area files of the other programs that share the
// message bases, from the configuration in memory and ZARVO.AR on disk: the
// tosser's AREAS.BBS, the editor's AREAS.GLD, the mailer's folder file and
// the board file of the configured BBS program. Each file is written only
// when its directory is set. Problems go to reportError, never to a screen,
// so that the configuration program and the maintenance program run the
// same code; the run goes on with the next file after each.
#pragma once

#include <cstdint>
#include <string>

void autoExport();

// The calendar-time text of the second line of AREAS.BBS:
// "Thu Jan  2 02:03:04 2025" and a line end.
std::string calendarTimeText(std::uint32_t wallSeconds);
