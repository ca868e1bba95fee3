// Records seen as the bytes they are on disk, for tests that check layouts.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

template <class Record>
std::vector<std::uint8_t> recordBytes(const Record& record) {
    static_assert(std::is_trivially_copyable_v<Record>);
    std::vector<std::uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// Every byte gets a value of its own within each run of 251, none of them 0.
template <class Record>
Record distinctRecord() {
    static_assert(std::is_trivially_copyable_v<Record>);
    std::uint8_t bytes[sizeof(Record)];
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251 + 1);
    Record record;
    std::memcpy(&record, bytes, sizeof record);
    return record;
}

// The little-endian number of `width` bytes at `offset`.
inline std::uint32_t bytesValue(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = value << 8 | bytes.at(offset + i);
    return value;
}

// A packed member as a value: checks must not bind references to it.
template <class T>
T valueOf(T value) {
    return value;
}

// Where a member sits and how wide it is, beside where it must be.
struct FieldLayout {
    const char* name;
    std::size_t offset;
    std::size_t width;
    std::size_t expectedOffset;
    std::size_t expectedWidth;
};

#define FIELD_LAYOUT(Record, member, offset, width) \
    FieldLayout{#member, offsetof(Record, member), sizeof(Record::member), offset, width}

// Each field at its place and width, each following the one before without
// a gap, the last ending at the record's size.
inline void expectFieldsInOrder(std::span<const FieldLayout> fields, std::size_t recordSize) {
    std::size_t next = 0;
    for (const FieldLayout& field : fields) {
        EXPECT_EQ(field.offset, field.expectedOffset) << field.name;
        EXPECT_EQ(field.width, field.expectedWidth) << field.name;
        EXPECT_EQ(field.offset, next) << field.name << " does not follow the field before it";
        next = field.offset + field.width;
    }
    EXPECT_EQ(next, recordSize);
}
