// ZARVO.BDE: the conference tags that a toss met without a defined area, for
// the configuration program and the maintenance program to take in as new
// areas. A plain array of entries without a header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The JAM base path of a new area: the directory, then the tag with every
// character but letters and digits left out (`fallback` when none is left),
// cut to 8 characters unless long names are allowed and to the room of the
// field. While `taken` (compared without case) or a base on disk has the
// path, its name counts up at its end (a last character that is not a digit
// becomes '0', a '9' carries to the left, never past the start of the name);
// empty when every name is taken. An empty name gives the bare directory.
std::string newJamBasePath(std::string_view directory, std::string_view tag, bool longNames,
                           const std::vector<std::string>& taken, std::string_view fallback = "AREA");
