// The lists the Node Manager opens: the node picker (browse the nodes by
// SysOp name and address) and the area link lists, which move areas
// between the node's active and non-active lists.
#pragma once

#include <vector>

#include "setup/node_links.h"
#include "shared/node_record.h"

// The chosen index, or -1 after Esc (or when the window cannot open).
int pickNode(const std::vector<NodeRecord>& nodes, int start);

// With `other`, the active list, in which Ins takes an area from the other
// list (shown as a picker) and Del gives the current one back, each put in
// at its sorted place; without, `list` as a plain picker. The index under
// the bar after Enter, or -1 after Esc, with an empty list, or when the
// window cannot open.
int editAreaLinks(std::vector<AreaLink>& list, std::vector<AreaLink>* other);
