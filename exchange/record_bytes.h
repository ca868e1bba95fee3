// The records of other programs' files, encoded and decoded byte by byte:
// every field is written or read at its offset as a little-endian number, a
// C text or a length-prefixed text, whatever the host's layout of structures. A layout is
// a list of fields; layoutTiles checks at compile time that they follow one
// another without gap or overlap and end at the record's size, and every
// write checks at compile time that its field lies inside the record and has
// the width of what is written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "shared/address.h"

struct Field {
    std::size_t offset;
    std::size_t width;
};

constexpr bool layoutTiles(std::initializer_list<Field> fields, std::size_t recordSize) {
    std::size_t next = 0;
    for (const Field& field : fields) {
        if (field.offset != next || field.width == 0) return false;
        next = field.offset + field.width;
    }
    return next == recordSize;
}

template <std::size_t N>
class RecordBytes {
public:
    static constexpr std::size_t SIZE = N;

    template <Field F>
    void putByte(unsigned value) {
        static_assert(F.width == 1 && F.offset < N);
        bytes_[F.offset] = static_cast<std::uint8_t>(value);
    }
    template <Field F>
    void putU16(unsigned value) {
        static_assert(F.width == 2 && F.offset + 2 <= N);
        putLittleEndian(F.offset, value, 2);
    }
    template <Field F>
    void putU32(std::uint32_t value) {
        static_assert(F.width == 4 && F.offset + 4 <= N);
        putLittleEndian(F.offset, value, 4);
    }
    // Bytes kept as they are stored (flag sets).
    template <Field F>
    void putBytes(const std::uint8_t (&source)[F.width]) {
        static_assert(F.offset + F.width <= N);
        std::memcpy(bytes_.data() + F.offset, source, F.width);
    }
    // A NUL-terminated text: at most width - 1 characters, the rest zero.
    template <Field F>
    void putText(std::string_view text) {
        static_assert(F.width >= 1 && F.offset + F.width <= N);
        copyText(F.offset, F.width - 1, text);
    }
    // A length byte and at most width - 1 characters, the rest zero.
    template <Field F>
    void putPascal(std::string_view text) {
        static_assert(F.width >= 2 && F.width <= 256 && F.offset + F.width <= N);
        std::size_t length = copyText(F.offset + 1, F.width - 1, text);
        bytes_[F.offset] = static_cast<std::uint8_t>(length);
    }

    const std::uint8_t* data() const { return bytes_.data(); }
    static constexpr std::size_t size() { return N; }

private:
    void putLittleEndian(std::size_t offset, std::uint32_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) bytes_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    std::size_t copyText(std::size_t offset, std::size_t room, std::string_view text) {
        std::size_t length = text.size() < room ? text.size() : room;
        std::memcpy(bytes_.data() + offset, text.data(), length);
        std::memset(bytes_.data() + offset + length, 0, room - length);
        return length;
    }

    std::array<std::uint8_t, N> bytes_{};
};

// A record of another program's file as read: exactly N bytes, filled only
// by a read that delivered all of them, so a record cut short by the end of
// the file is never trusted. Every field read checks at compile time that it
// lies inside the record.
template <std::size_t N>
class RecordReader {
public:
    static constexpr std::size_t SIZE = N;

    // The N bytes to fill; the caller stores whether the read was complete.
    std::uint8_t* data() { return bytes_.data(); }
    static constexpr std::size_t size() { return N; }

    template <std::size_t Offset>
    unsigned byte() const {
        static_assert(Offset < N);
        return bytes_[Offset];
    }
    template <std::size_t Offset>
    unsigned u16() const {
        static_assert(Offset + 2 <= N);
        return static_cast<unsigned>(littleEndian(Offset, 2));
    }
    template <std::size_t Offset>
    std::uint32_t u32() const {
        static_assert(Offset + 4 <= N);
        return littleEndian(Offset, 4);
    }
    // Zone, net, node and point as four 16-bit numbers.
    template <std::size_t Offset>
    NodeAddress address() const {
        static_assert(Offset + 8 <= N);
        return {static_cast<std::uint16_t>(littleEndian(Offset, 2)), static_cast<std::uint16_t>(littleEndian(Offset + 2, 2)),
                static_cast<std::uint16_t>(littleEndian(Offset + 4, 2)), static_cast<std::uint16_t>(littleEndian(Offset + 6, 2))};
    }
    // A text up to its NUL or the end of its field.
    template <Field F>
    std::string_view text() const {
        static_assert(F.offset + F.width <= N);
        const char* start = reinterpret_cast<const char*>(bytes_.data() + F.offset);
        const void* end = std::memchr(start, 0, F.width);
        return std::string_view(start, end ? static_cast<const char*>(end) - start : F.width);
    }
    // A length byte and the characters, the length trusted only up to the
    // field's room.
    template <Field F>
    std::string_view pascal() const {
        static_assert(F.width >= 1 && F.offset + F.width <= N);
        std::size_t length = bytes_[F.offset] < F.width - 1 ? bytes_[F.offset] : F.width - 1;
        return std::string_view(reinterpret_cast<const char*>(bytes_.data() + F.offset + 1), length);
    }
    // Bytes kept as they are stored (flag sets).
    template <Field F>
    void copyBytes(std::uint8_t (&target)[F.width]) const {
        static_assert(F.offset + F.width <= N);
        std::memcpy(target, bytes_.data() + F.offset, F.width);
    }

private:
    std::uint32_t littleEndian(std::size_t offset, std::size_t width) const {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) value |= std::uint32_t{bytes_[offset + i]} << (8 * i);
        return value;
    }

    std::array<std::uint8_t, N> bytes_{};
};
