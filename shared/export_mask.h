// Which packet targets of a run an area is linked to: two bits per target,
// target i at bits 2i and 2i+1 of the 16-bit word i / 8, so that the 1024
// targets of a run fill 256 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr std::size_t MAX_PACKET_TARGETS = 1024;

enum ExportCode : unsigned {
    EXPORT_CODE_NONE = 0,        // not linked
    EXPORT_CODE_LINKED = 1,      // receives and may send
    EXPORT_CODE_WRITE_ONLY = 2,  // may send, receives nothing
    EXPORT_CODE_READ_ONLY = 3,   // receives, may not send
};

class ExportMask {
public:
    static constexpr std::size_t WORDS = MAX_PACKET_TARGETS / 8;

    unsigned code(std::size_t target) const {
        return target < MAX_PACKET_TARGETS ? (words_[target / 8] >> shift(target)) & 3u : EXPORT_CODE_NONE;
    }
    void setCode(std::size_t target, unsigned code) {
        if (target >= MAX_PACKET_TARGETS) return;
        std::uint16_t& word = words_[target / 8];
        word = static_cast<std::uint16_t>((word & ~(3u << shift(target))) | ((code & 3u) << shift(target)));
    }
    // The code gets its mail: linked or read-only.
    bool receives(std::size_t target) const { return (code(target) & 1u) != 0; }

    // Calls visit(target) for every target with a code other than 0, in
    // ascending order.
    template <class Visit>
    void forEachLinked(Visit visit) const {
        for (std::size_t first = 0; first < WORDS; first += WORDS_AT_ONCE) {
            std::uint64_t any = 0;  // most of a mask is empty: a look at four words skips them
            std::memcpy(&any, &words_[first], sizeof any);
            if (any == 0) continue;
            for (std::size_t w = first; w < first + WORDS_AT_ONCE; ++w)
                for (std::uint16_t word = words_[w]; word != 0;) {
                    unsigned slot = static_cast<unsigned>(__builtin_ctz(word)) / 2;
                    visit(w * 8 + slot);
                    word = static_cast<std::uint16_t>(word & ~(3u << (slot * 2)));
                }
        }
    }

    friend bool operator==(const ExportMask&, const ExportMask&) = default;

private:
    static constexpr std::size_t WORDS_AT_ONCE = sizeof(std::uint64_t) / sizeof(std::uint16_t);
    static_assert(WORDS % WORDS_AT_ONCE == 0);
    static unsigned shift(std::size_t target) { return static_cast<unsigned>(target % 8) * 2; }
    std::array<std::uint16_t, WORDS> words_{};
};
static_assert(sizeof(ExportMask) == 256);
