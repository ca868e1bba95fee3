// The Node Manager: the nodes of ZARVO.NOD one at a time in the node form,
// kept in address order with no address twice; stepped through, browsed,
// searched, edited, inserted, copied, changed many at once and deleted. A
// deleted node leaves every export list in ZARVO.AR at once, and the node's
// links to areas are changed there at once too. The table is written back
// whole when the user leaves with saving, with a copy in the previous
// release's layout when the configuration asks for one. The headerless file
// of an older release is converted.
#pragma once

// Works on ZARVO.NOD and ZARVO.AR in the configuration directory; true when
// ZARVO.NOD was saved.
bool runNodeManager();
