// Fixed-width text fields of on-disk records. A read stops at the first NUL
// or at the field's width; a write truncates to leave room for a NUL and
// fills the rest of the field with NULs. The text written may be a part of
// the field itself (a subject losing its reply prefix).
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t N>
std::string_view fieldText(const char (&field)[N]) {
    const void* end = std::memchr(field, 0, N);
    return std::string_view(field, end ? static_cast<const char*>(end) - field : N);
}

// A field of `size` bytes (at least 1) that is not an array, such as a
// caller's edit buffer.
inline void setFieldText(char* field, std::size_t size, std::string_view text) {
    std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memmove(field, text.data(), length);
    std::memset(field + length, 0, size - length);
}

template <std::size_t N>
void setFieldText(char (&field)[N], std::string_view text) {
    setFieldText(field, N, text);
}

// Length-prefixed strings (a length byte, then the characters), as the Hudson
// files keep them. The length byte is trusted only up to the field's room.
template <std::size_t N>
std::string_view pascalText(const char (&field)[N]) {
    std::size_t length = static_cast<unsigned char>(field[0]);
    if (length > N - 1) length = N - 1;
    return std::string_view(field + 1, length);
}

template <std::size_t N>
void setPascalText(char (&field)[N], std::string_view text) {
    std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
    field[0] = static_cast<char>(length);
    std::memcpy(field + 1, text.data(), length);
    std::memset(field + 1 + length, 0, N - 1 - length);
}
