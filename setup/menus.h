// The configuration program's menu tree: every setting of ZARVO.CFG is an
// item whose data points at its place in `config`; the managers, the
// importers and the listings are items that call them.
#pragma once

#include "setup/ui/menu.h"

// Builds the whole tree once; the main menu, or nullptr when a menu cannot
// be made.
Menu* buildMenuTree();
