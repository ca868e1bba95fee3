/*
 * Builds LZH, RAR and ZIP archives in memory from a list of members whose data goes in
 * uncompressed. Small writers append each number to a string in little-endian order, and the
 * builders add the checksums, sizes and offsets that tie the records together. The LZH and RAR
 * builders finish a header before putting its checksum in front, while the ZIP builder collects
 * its central directory as it writes the members. Only the ZIP builder looks at the link flag.
 */
#include "support/archive_fixtures.h"

#include <cstdint>

namespace {

// Low byte first: 0x0314 becomes the bytes 14 03. Bits above the sixteenth are dropped without an
// error, so a size or count must fit the field.
void put16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, unsigned long value) {
    put16(out, static_cast<unsigned>(value & 0xFFFF));
    put16(out, static_cast<unsigned>((value >> 16) & 0xFFFF));
}

// Works bit by bit from the low end, starting at 0 with no final inversion, so empty data gives 0.
unsigned crc16Arc(const std::string& data) {
    unsigned crc = 0;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// The date is the high half: 0x2C23 holds year 22 after 1980, month 1 and day 3. The low half, the
// time, is written first by put32.
constexpr unsigned long DOS_STAMP = 0x2C230000;  // 3 Jan 2002, 00:00
// ZIP keeps the Unix mode in the upper 16 bits of the external attributes: 0xA1FF is octal 120777,
// a symbolic link, and 0x81A4 is octal 100644, a regular file.
constexpr unsigned long UNIX_LINK_ATTRIBUTES = 0xA1FFul << 16;
constexpr unsigned long UNIX_FILE_ATTRIBUTES = 0x81A4ul << 16;

}  // namespace

unsigned long standardCrc32(const std::string& data) {
    // Exactly 32 bits wide, so that the final inversion sets no higher bits where unsigned long
    // has 64. Empty data gives 0.
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

std::string makeLzhArchive(const std::vector<ArchiveMember>& members) {
    std::string out;
    for (const ArchiveMember& member : members) {
        std::string body = "-lh0-";
        put32(body, member.data.size());
        put32(body, member.data.size());
        put32(body, DOS_STAMP);
        body += '\x20';  // attribute
        body += '\0';    // header level
        body += static_cast<char>(member.name.size());
        body += member.name;
        put16(body, crc16Arc(member.data));
        unsigned sum = 0;
        for (unsigned char byte : body) sum += byte;
        // The header size is one byte and leaves out itself and the checksum. The fixed fields
        // take 22 bytes, so an 8-character name gives 30, and a name may have at most 233
        // characters.
        out += static_cast<char>(body.size());
        out += static_cast<char>(sum & 0xFF);
        out += body + member.data;
    }
    // A header size of zero marks the end of the archive.
    return out + '\0';
}

std::string makeRarArchive(const std::vector<ArchiveMember>& members) {
    // Puts the low 16 bits of the header's CRC-32 in front of it. Member data is appended outside
    // the block, as this checksum covers the header alone.
    auto block = [](const std::string& header) {
        std::string out;
        put16(out, standardCrc32(header) & 0xFFFF);
        return out + header;
    };
    // The length is given because the signature ends in a zero byte, which a plain C string would
    // lose.
    std::string out("Rar!\x1A\x07\x00", 7);
    std::string archiveHeader = "\x73";
    put16(archiveHeader, 0);
    // The size counts the two checksum bytes that block() adds later: 11 bytes here plus 2.
    put16(archiveHeader, 13);
    put16(archiveHeader, 0);
    put32(archiveHeader, 0);
    out += block(archiveHeader);
    for (const ArchiveMember& member : members) {
        std::string header = "\x74";
        put16(header, 0x8000);  // a long block: the data follows
        // 30 bytes of fixed fields plus the 2 of the checksum, so a 5-character name gives 37.
        put16(header, 32 + member.name.size());
        put32(header, member.data.size());
        put32(header, member.data.size());
        header += '\0';  // host: DOS
        put32(header, standardCrc32(member.data));
        put32(header, DOS_STAMP);
        header += '\x14';  // version 2.0 to unpack
        header += '\x30';  // stored
        put16(header, member.name.size());
        put32(header, 0x20);
        header += member.name;
        out += block(header) + member.data;
    }
    return out;
}

std::string makeZipArchive(const std::vector<ArchiveMember>& members) {
    std::string out, directory;
    for (const ArchiveMember& member : members) {
        // Taken before the local header is appended, since the directory entry must point at its
        // first byte; the first member gets 0.
        unsigned long offset = out.size();
        unsigned long crc = standardCrc32(member.data);
        // The run of fields that a local header and its directory entry share, written by one
        // function so that the two cannot disagree.
        auto common = [&](std::string& record) {
            put16(record, 10);  // version needed
            put16(record, 0);   // flags
            put16(record, 0);   // stored
            put32(record, DOS_STAMP);
            put32(record, crc);
            put32(record, member.data.size());
            put32(record, member.data.size());
            put16(record, member.name.size());
            put16(record, 0);  // extra field
        };
        out += std::string("PK\x03\x04", 4);
        common(out);
        out += member.name + member.data;
        directory += std::string("PK\x01\x02", 4);
        put16(directory, 0x0314);  // made by: Unix
        common(directory);
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, member.link ? UNIX_LINK_ATTRIBUTES : UNIX_FILE_ATTRIBUTES);
        put32(directory, offset);
        directory += member.name;
    }
    // Must be read before the directory is appended, because the end record stores where the
    // directory starts.
    unsigned long directoryOffset = out.size();
    out += directory + std::string("PK\x05\x06", 4);
    put16(out, 0);
    put16(out, 0);
    put16(out, members.size());
    put16(out, members.size());
    put32(out, directory.size());
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}
