// FTN node addresses.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct NodeAddress {
    std::uint16_t zone = 0;  // 0 = undefined
    std::uint16_t net = 0;
    std::uint16_t node = 0;
    std::uint16_t point = 0;

    friend bool operator==(const NodeAddress&, const NodeAddress&) = default;
};
#pragma pack(pop)
static_assert(sizeof(NodeAddress) == 8);
