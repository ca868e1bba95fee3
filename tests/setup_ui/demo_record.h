// The record that the toolkit demo's form edits, as it is written to its file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/address.h"

#pragma pack(push, 1)
struct DemoRecord {
    char text[21];
    char word[9];
    char letters[6];
    char path[41];
    std::uint16_t number;
    std::uint32_t longValue;
    std::uint16_t toggles;
    std::uint8_t choice;
    std::uint8_t flags[5];  // flags, then not-flags 4 bytes on
    NodeAddress address;
    std::uint16_t fakenet;  // right after the address
    std::uint32_t groups;
    char email[31];
    std::uint8_t answer;
};
#pragma pack(pop)
static_assert(offsetof(DemoRecord, number) == 77);
static_assert(offsetof(DemoRecord, address) == 91);
static_assert(offsetof(DemoRecord, fakenet) == 99);
static_assert(sizeof(DemoRecord) == 137);
