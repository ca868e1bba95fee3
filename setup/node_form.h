// The node form: one NodeRecord of ZARVO.NOD in the " Node Manager " form,
// every field of the record an item that edits it in place.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "setup/ui/menu.h"
#include "shared/node_record.h"

// The form over `node`; in a global change the address is shown as a
// label only and cannot be chosen. The form's choice lists stay valid until
// the next call.
std::unique_ptr<Menu> createNodeForm(NodeRecord& node, bool global);

constexpr int NODE_FORM_X = 2;
constexpr int NODE_FORM_Y = 5;

constexpr int NODE_MODE_EDIT = 4;
constexpr int NODE_MODE_GLOBAL = 16;
constexpr int NODE_MODE_SHOW = 32;
constexpr int NODE_MODE_REDRAW = 64;

// The form over `node` by mode: edit it (non-zero when anything changed);
// a global change, with `node` as the template, over the nodes whose
// address matches a mask the user gives (the number of nodes changed);
// show it in a window that stays open (1 when it cannot open); redraw it
// into that window.
int runNodeForm(int mode, NodeRecord& node, std::vector<NodeRecord>& nodes);

// The fields of a node that exclude one another: a packet path, an e-mail
// address and a compression method; and the reference time of AutoPassive,
// which starts again when the node is made active.
enum class NodeRule { PktPath, Email, Compression, ActiveSwitched };
// Restores the rules after one of these was set: the field set wins.
void keepNodeRules(NodeRecord& node, NodeRule edited);
// The rule a form item of `node` sets, if any.
std::optional<NodeRule> nodeRuleOf(const NodeRecord& node, const MenuItem& item);
