// The CRC-32 family that serves as the system's hash for everything compared
// by key: area tags, duplicate keys, subject keys, bundle names and the JAM
// name and message-id CRCs. All members use the reflected IEEE 802.3 table
// (polynomial 0xEDB88320), start from 0xFFFFFFFF and apply no final XOR, so
// a result is the bitwise NOT of the usual CRC-32. They differ only in how
// characters are folded (ASCII only) and which characters count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Upper-cased text.
std::uint32_t crc32Upper(std::string_view text);
// Upper-cased bytes, NULs included.
std::uint32_t crc32UpperBuf(const void* buffer, std::size_t length);
// Upper-cased text up to the first delimiter, NUL or CR.
std::uint32_t crc32UpperUntil(std::string_view text, char delimiter);
// Upper-cased subject without its blanks and digits; a subject with nothing
// else in it gets crc32Upper of the whole.
std::uint32_t crc32SubjectKey(std::string_view subject);
// Lower-cased text: the JAM user-name, MSGID and REPLY CRCs.
std::uint32_t crc32Lower(std::string_view text);
