// What the area manager does after the status report of a request: areas
// that do not exist here are asked from an uplink that carries them and
// created from the area defaults, the requested rescans are sent, and the
// information messages (%HELP, %LIST with the uplinks' lists, %QUERY,
// %UNLINKED, %BLIST) are answered.
#pragma once

#include <string>
#include <string_view>

#include "mailproc/area_manager.h"
#include "shared/node_record.h"

// The uplink (0..31) to ask for the area tagged tag on behalf of node, -1
// when none carries it; description gets the uplink's description of the
// area (empty without one).
int findUplinkForArea(std::string_view tag, const NodeRecord& node, std::string& description);

// For every uplink that areas were asked from: the new areas go into
// ZARVO.AR, the request to the uplink and the notice to the SysOp are written.
void forwardToUplinks(AreaMgrSession& session);

// The rescans of the request, their report lines added to report (the
// status report, not sent yet), which goes on in further messages as they
// need.
void runRescans(AreaMgrSession& session, AreaMgrReply& report);

// %HELP, %LIST, the uplinks' lists, %QUERY and %UNLINKED.
void sendInformation(AreaMgrSession& session);
// %BLIST: the node's binary conference list, made and handed on while
// ZARVO.AR is closed.
void sendBinaryList(AreaMgrSession& session);
