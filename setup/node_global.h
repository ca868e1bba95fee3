// A global change over the nodes of the Node Manager: the values of the
// items marked in the node form go into every node whose address matches a
// mask such as 2:280/* or 2:280/1?.
#pragma once

#include <string_view>
#include <vector>

#include "setup/ui/menu.h"
#include "shared/node_record.h"

// Digits, '?', ':', '/' and '.', and '*' as the last character only.
bool nodeMaskValid(std::string_view mask);
// The mask against the address as it is written (without a zone or point
// of 0): '?' stands for one character, a final '*' for any rest.
bool nodeMaskMatches(std::string_view mask, const NodeAddress& address);

// After the node form ran in global mode over `editBuffer`, which holds the
// values to copy: asks for the mask and copies the marked items into the
// matching nodes, keeping each node's rules between its fields; reports and
// returns the number of nodes changed. Nothing is asked when no item is
// marked.
unsigned changeNodesGlobally(Menu& form, NodeRecord& editBuffer, std::vector<NodeRecord>& nodes);
