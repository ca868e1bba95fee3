// The Node Manager: the nodes of ZARVO.NOD one at a time in the node form,
// kept in address order with no address twice; stepped through, edited,
// inserted and deleted (a deleted node also leaves every export list in
// ZARVO.AR at once). The table is written back whole when the user leaves
// with saving.
#pragma once

// Works on ZARVO.NOD and ZARVO.AR in the configuration directory; true when
// ZARVO.NOD was saved.
bool runNodeManager();
