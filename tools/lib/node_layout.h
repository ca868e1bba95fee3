// Lays out a small node in a directory of its own: the folders a run needs
// and a ZARVO.CFG naming them. Used by the demo and by the tests.
#pragma once

#include <string>

#include "shared/address.h"
#include "shared/config_record.h"

struct NodeLayout {
    std::string root;  // ends in '/'
    std::string messageBase() const { return root + "msgbase/"; }
    std::string netmail() const { return root + "netmail/"; }
    std::string inbound() const { return root + "inbound/"; }
    std::string outbound() const { return root + "outbound/"; }
    std::string logFile() const { return root + "zarvo.log"; }
    std::string configFile() const { return root + "ZARVO.CFG"; }
};

// The configuration of a node at `root` with main address `address`: every
// required directory set, a log in the FrontDoor style with the default mask.
ConfigRecord makeNodeConfig(const NodeLayout& layout, const NodeAddress& address);

// Creates the directories and writes `record` as ZARVO.CFG; false on failure.
bool writeNode(const NodeLayout& layout, const ConfigRecord& record);
