// The toss's list of the conference tags it met without a defined area,
// kept in ZARVO.BDE (shared/new_area_entry.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "shared/address.h"
#include "shared/new_area_entry.h"

struct NewAreaList {
    NewAreaEntry entries[MAX_NEW_AREAS];
    std::uint16_t count;
};

extern NewAreaList newAreaList;

// Reads ZARVO.BDE from the configuration directory (a missing or short file
// gives no entries).
void readNewAreaList();
// Writes the list when it holds entries; an empty list leaves the file alone.
void writeNewAreaList();
// Records a tag unless the list is full, holds it already (case ignored) or
// the tag is not usable; true when it was recorded.
bool addNewArea(std::string_view tag, const NodeAddress& origin, std::uint16_t destinationAka);
