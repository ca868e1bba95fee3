// A Hudson base for the maintenance tests, written as a BBS writes it, with
// the faults that Maint repairs put into the bytes afterwards, and readers
// of the files the tests check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cstdio>
#include <utility>

#include "platform/clock.h"
#include "platform/file.h"
#include "support/hudson_bbs.h"

inline std::string readBytes(const std::string& path) {
    std::string bytes;
    platform::readWholeFile(path, bytes);
    return bytes;
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    platform::writeFileAtomically(path, bytes.data(), bytes.size());
}

inline unsigned u16At(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

inline void putU16At(std::string& bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// Changes a 16-bit field of header `index` of MSGHDR.BBS in directory.
inline void patchHeader(const std::string& directory, int index, std::size_t offset, unsigned value) {
    std::string headers = readBytes(directory + "MSGHDR.BBS");
    putU16At(headers, std::size_t(index) * 187 + offset, value);
    writeBytes(directory + "MSGHDR.BBS", headers);
}

// A header's reply links: PrevReply and NextReply.
inline std::pair<unsigned, unsigned> replyLinks(const std::string& directory, int index) {
    const std::string headers = readBytes(directory + "MSGHDR.BBS");
    return {u16At(headers, std::size_t(index) * 187 + 2), u16At(headers, std::size_t(index) * 187 + 4)};
}

// Today's date as a Hudson header writes it (mm-dd-yy).
inline std::string todayDate() {
    const platform::BrokenTime t = platform::breakDown(platform::wallNow());
    char date[32];
    std::snprintf(date, sizeof date, "%02d-%02d-%02d", t.month + 1, t.day, t.year % 100);
    return date;
}

// LASTREAD.BBS: one record of 200 values per user, board b at b-1.
inline void writeLastRead(const std::string& directory, const std::vector<std::vector<unsigned>>& users) {
    std::string bytes;
    for (const std::vector<unsigned>& values : users) {
        std::string record(400, '\0');
        for (std::size_t b = 0; b < values.size(); ++b) putU16At(record, 2 * b, values[b]);
        bytes += record;
    }
    writeBytes(directory + "LASTREAD.BBS", bytes);
}

inline unsigned lastReadValue(const std::string& directory, int user, int board) {
    return u16At(readBytes(directory + "LASTREAD.BBS"), std::size_t(user) * 400 + 2 * (board - 1));
}
