// Archives built byte by byte, for archive types that no program on the test
// machine creates (LZH, RAR) and for ZIP archives with members no archiver
// would write (paths that climb out, absolute paths, links).
#pragma once

#include <string>
#include <vector>

struct ArchiveMember {
    std::string name;
    std::string data;  // the link's target for a link
    bool link = false;
};

// An LZH archive of level-0 headers with stored ("-lh0-") members.
std::string makeLzhArchive(const std::vector<ArchiveMember>& members);
// A RAR archive (format 2.0) with stored members.
std::string makeRarArchive(const std::vector<ArchiveMember>& members);
// A ZIP archive with stored members, made on a Unix host so that links are
// restored as links.
std::string makeZipArchive(const std::vector<ArchiveMember>& members);

// The CRC-32 of ZIP and RAR (final XOR applied).
unsigned long standardCrc32(const std::string& data);
