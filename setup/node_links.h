// The export lists of ZARVO.AR as the Node Manager changes them: a deleted
// node leaves every list, and the area link lists link a node to areas or
// unlink it. Each change is written to ZARVO.AR at once.
#pragma once

#include <vector>

#include "shared/address.h"

// Takes the node out of every export list; the number of areas changed, or
// -1 when ZARVO.AR cannot be opened (nothing is changed then).
int removeNodeFromExportLists(const NodeAddress& node);

// Links the node to the areas at these record indexes (at its sorted place,
// flags 0) and unlinks it from the others given. An area whose export list
// is full keeps its list, and the user is told. False when ZARVO.AR cannot
// be opened.
bool changeNodeLinks(const NodeAddress& node, const std::vector<int>& link, const std::vector<int>& unlink);
