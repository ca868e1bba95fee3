// ZARVO.BDE: the conference tags that a toss met without a defined area, for
// the configuration program and the maintenance program to take in as new
// areas. A plain array of entries without a header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared/address.h"

constexpr const char* NEW_AREA_FILE_NAME = "Zarvo.BDE";
constexpr std::size_t MAX_NEW_AREAS = 50;
constexpr std::size_t MAX_AREA_TAG = 50;

#pragma pack(push, 1)
struct NewAreaEntry {
    char tag[MAX_AREA_TAG + 1];  // NUL-terminated
    NodeAddress origin;          // the sender of the packet that carried it
    std::uint16_t destinationAka;
};
#pragma pack(pop)
static_assert(sizeof(NewAreaEntry) == 61);
static_assert(offsetof(NewAreaEntry, origin) == 51);
static_assert(offsetof(NewAreaEntry, destinationAka) == 59);

// A tag that can stand for an area: printable, without blanks, path
// characters or wildcards, not starting with a dot.
bool isUsableAreaTag(std::string_view tag);
