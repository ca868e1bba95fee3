// The configuration listings of the configuration program's Import/export
// menu: plain text reports of the areas, nodes, pack rules, groups, the areas
// of one node, the Hudson boards, the JAM and pass-through areas, written to
// a file the user names, and the general settings.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/dialogs.h"

void listAreaConfig(Dialogs& dialogs);
void listNodeConfig(Dialogs& dialogs);
void listPackRules(Dialogs& dialogs);
void listGroups(Dialogs& dialogs);
void listNodeAreas(Dialogs& dialogs);
void listHudsonBoards(Dialogs& dialogs);
void listJamAreas(Dialogs& dialogs);
void listPassthroughAreas(Dialogs& dialogs);
void listGeneralConfig(Dialogs& dialogs);

// Eight characters, bit 0 first: the small square (cp437 0xFE) for a set
// bit, '-' for a clear one.
std::string flagByteToText(std::uint8_t flags);
