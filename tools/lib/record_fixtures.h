// Builds the node and area files of a demo or test node (ZARVO.NOD, ZARVO.AR) in the
// configuration directory through the record-file layer, and reads them back.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "shared/address.h"
#include "shared/area_record.h"
#include "shared/config_tables.h"
#include "shared/node_record.h"

// An active Type 2+ node.
NodeRecord makeNodeRecord(const NodeAddress& address);
// An active pass-through area with origin AKA 0, linked to `links`.
AreaRecord makeAreaRecord(std::string_view tag, std::initializer_list<NodeAddress> links = {});
// An uplink that takes area requests for group A by netmail to "AreaFix"
// with the password "UPPWD", its areas listed with descriptions in
// `areasFile` (in the configuration directory).
UplinkRecord makeUplinkRecord(const NodeAddress& address, std::string_view areasFile);
// Appends a link to the export list.
void addExport(AreaRecord& area, const NodeAddress& address, std::uint16_t flags = 0);

// Replace the whole file; false when the record layer refused.
bool writeNodeFile(const std::vector<NodeRecord>& nodes);
bool writeAreaFile(const std::vector<AreaRecord>& areas);
// ZARVO.ARD with its one record, the template of new areas.
bool writeAreaDefaults(const AreaDefaults& defaults);
std::vector<AreaRecord> readAreaFile();
std::vector<NodeRecord> readNodeFile();
