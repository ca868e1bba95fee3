// The node form: one NodeRecord of ZARVO.NOD in the " Node Manager " form,
// every field of the record an item that edits it in place.
#pragma once

#include <memory>

#include "setup/ui/menu.h"
#include "shared/node_record.h"

// The form over `node`; in a global change the address is shown as a
// label only and cannot be chosen. The form's choice lists stay valid until
// the next call.
std::unique_ptr<Menu> createNodeForm(NodeRecord& node, bool global);

constexpr int NODE_FORM_X = 2;
constexpr int NODE_FORM_Y = 5;
