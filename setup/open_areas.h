// ZARVO.AR while the Area Manager holds it open, shared with the operations
// its forms run over many areas at once: the global change of the area form
// and the global insert, delete and replace of a node in the export lists.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shared/area_record.h"
#include "shared/record_file.h"

// The header the record-file layer handed out (its count is the area count)
// and the record buffer; both null while ZARVO.AR is not open.
struct OpenAreas {
    ConfigFileHeader* header = nullptr;
    AreaRecord* record = nullptr;
};
extern OpenAreas openAreas;

struct AreasChanged {
    unsigned changed = 0;   // records `change` altered
    unsigned selected = 0;  // records of the chosen groups, all written back
};

// Every area of the open file whose group set meets `groups` (an empty set
// counts as group A), in file order: read into the record buffer, `change`
// applied (true when it altered the record) and written back whether or not
// it changed. Stops at the first record that cannot be read or written.
AreasChanged changeAreasInGroups(std::uint32_t groups, const std::function<bool(AreaRecord&)>& change);

// The JAM bases of the areas of the open file, in file order.
std::vector<std::string> jamBasesInUse();
