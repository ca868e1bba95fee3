/*
 * Turns a packet's product code into a program name by searching a small table, with a hexadecimal
 * text for codes that are not in it.
 */
#include "mailproc/packet_format.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

const ProductCode ProductCodeTable[4] = {
    {PRODUCT_FRONTDOOR, "FrontDoor"},
    {PRODUCT_DBRIDGE, "D'Bridge"},
    {PRODUCT_TOSSCAN, "TosScan"},
    {PRODUCT_XRS, "XRS"},
};

std::string productName(std::uint32_t code) {
    const ProductCode* row = std::find_if(std::begin(ProductCodeTable), std::end(ProductCodeTable),
                                          [code](const ProductCode& entry) { return entry.code == code; });
    if (row != std::end(ProductCodeTable)) return row->name;
    char text[24];
    // The cast keeps the low 16 bits: 0x100FE gives "Program id 00FE".
    std::snprintf(text, sizeof text, "Program id %04hX", static_cast<unsigned short>(code));
    return text;
}
