/*
 * Hashes text for key comparison by folding the case of each counted character and feeding it
 * through a byte-wise table lookup. The table is built and spot-checked at compile time, so no
 * set-up call is needed and no state changes between calls. Whole-text hashes share one loop,
 * while those that stop early or skip characters run their own.
 */
#include "shared/crc32.h"

#include <array>

#include "shared/kludges.h"

namespace {

constexpr std::uint32_t CRC_START = 0xFFFFFFFF;

constexpr std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> CRC_TABLE = makeTable();
static_assert(CRC_TABLE[1] == 0x77073096 && CRC_TABLE[2] == 0xEE0E612C && CRC_TABLE[3] == 0x990951BA);

std::uint32_t crcStep(std::uint32_t crc, char c) {
    return CRC_TABLE[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
}

std::uint32_t crcOfFolded(std::string_view text, char (*fold)(char)) {
    std::uint32_t crc = CRC_START;
    for (char c : text) crc = crcStep(crc, fold(c));
    return crc;
}

}  // namespace

std::uint32_t crc32Upper(std::string_view text) { return crcOfFolded(text, asciiUpper); }

std::uint32_t crc32UpperBuf(const void* buffer, std::size_t length) {
    return crc32Upper(std::string_view(static_cast<const char*>(buffer), length));
}

std::uint32_t crc32UpperUntil(std::string_view text, char delimiter) {
    std::uint32_t crc = CRC_START;
    for (char c : text) {
        if (c == delimiter || c == '\0' || c == '\r') break;
        crc = crcStep(crc, asciiUpper(c));
    }
    return crc;
}

// The flag, not the CRC value, tells whether a character counted. "Part 12" and "PART 3" both hash
// "PART" and so match, while "2024" falls back to its four digits, which keeps it apart from
// "1999".
std::uint32_t crc32SubjectKey(std::string_view subject) {
    std::uint32_t crc = CRC_START;
    bool counted = false;
    for (char c : subject) {
        if (c == ' ' || (c >= '0' && c <= '9')) continue;
        crc = crcStep(crc, asciiUpper(c));
        counted = true;
    }
    return counted ? crc : crc32Upper(subject);
}

std::uint32_t crc32Lower(std::string_view text) { return crcOfFolded(text, asciiLower); }
