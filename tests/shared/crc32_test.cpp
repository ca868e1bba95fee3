/*
 * Holds the CRC-32 helpers to fixed results. The variants differ in how they fold letters, where
 * they stop and what they skip, and several rows of the table state this by comparing one helper
 * with another on simpler text. Each row is computed while the table is built, and a loop then
 * compares the rows by name.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "shared/crc32.h"

namespace {

using namespace std::string_view_literals;

struct CrcCase {
    const char* name;
    std::uint32_t actual;
    std::uint32_t expected;
};

TEST(Crc32, KnownVectors) {
    // The helpers return the raw register: "123456789" gives 0x340BC6D9, the complement of the
    // check value. A subject key of blanks alone keeps them, so it equals crc32Upper of the same
    // blanks.
    const CrcCase cases[] = {
        // The standard check value 0xCBF43926, without its final XOR.
        {"check value", crc32UpperBuf("123456789", 9), ~0xCBF43926u},
        {"upper abc", crc32Upper("abc"), 0x5C7CFCB7},
        {"upper ABC", crc32Upper("ABC"), 0x5C7CFCB7},
        {"lower abc", crc32Lower("abc"), 0xCADBBE3D},
        {"lower ABC", crc32Lower("ABC"), 0xCADBBE3D},
        // JAM's own CRC of the user name "All".
        {"JAM all", crc32Lower("All"), 0xC4E78E22},
        {"upper ZARVO", crc32Upper("zarvo"), 0x0D6CBCDD},
        {"buffer with NUL", crc32UpperBuf("a\0b", 3), 0xE934E1A6},
        {"subject digits and blanks skipped", crc32SubjectKey("Test 12"), 0x11156C47},
        {"subject plain", crc32SubjectKey("test"), 0x11156C47},
        {"subject of digits only", crc32SubjectKey("123"), 0x77B79C2D},
        {"subject of blanks only", crc32SubjectKey("  "), crc32Upper("  ")},
        {"until delimiter", crc32UpperUntil("abc:def", ':'), crc32Upper("abc")},
        {"until CR", crc32UpperUntil("abc\rdef:x", ':'), crc32Upper("abc")},
        {"until NUL", crc32UpperUntil("abc\0def:x"sv, ':'), crc32Upper("abc")},
        {"until no stop", crc32UpperUntil("abc", ':'), crc32Upper("abc")},
        {"until leading delimiter", crc32UpperUntil(":abc", ':'), 0xFFFFFFFF},
        // Folding touches ASCII letters only.
        {"upper high byte", crc32Upper("\xE4"), 0x8A9A3613},
        {"lower high byte", crc32Lower("\xC4"), 0xB1F416DB},
    };
    for (const CrcCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// With no byte to work in and no final XOR, the start value comes back unchanged.
TEST(Crc32, EmptyTextGivesStartValueForEveryMember) {
    EXPECT_EQ(crc32Upper(""), 0xFFFFFFFFu);
    EXPECT_EQ(crc32UpperBuf("", 0), 0xFFFFFFFFu);
    EXPECT_EQ(crc32UpperUntil("", ':'), 0xFFFFFFFFu);
    EXPECT_EQ(crc32SubjectKey(""), 0xFFFFFFFFu);
    EXPECT_EQ(crc32Lower(""), 0xFFFFFFFFu);
}

}  // namespace
