// Another program's file opened for a converter: read-only, records read at
// their offsets and trusted only when read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/record_bytes.h"

class SourceFile {
public:
    explicit SourceFile(const std::string& path);
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    bool isOpen() const { return handle_ >= 0; }
    // False unless every byte of the record was there.
    template <std::size_t N>
    bool read(std::int64_t offset, RecordReader<N>& record) const {
        return readBytes(offset, record.data(), N);
    }
    bool readBytes(std::int64_t offset, void* buffer, std::size_t count) const;
    // True when bytes stand at or after the offset: a record that could not
    // be read there was cut short.
    bool hasBytesAt(std::int64_t offset) const;

private:
    int handle_ = -1;
};

// The lines of a text file with LF or CR LF line ends, whole however long.
bool readTextLines(const std::string& path, std::vector<std::string>& lines);
