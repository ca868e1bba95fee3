#include "shared/config_tables.h"

#include <algorithm>
#include <cstring>

#include "shared/config_record.h"
#include "shared/text_field.h"

namespace {

// The position of a method's line in the eleven-line blocks, -1 for none.
// UC2, RAR and JAR sit at the same positions in both blocks.
constexpr int compressionLine(std::uint8_t method) {
    switch (method) {
    case ARCHIVE_CUSTOM: return LINE_CUSTOM;
    case ARCHIVE_UC2: return LINE_UC2;
    case ARCHIVE_RAR: return LINE_RAR;
    case ARCHIVE_JAR: return LINE_JAR;
    default: return method <= ARCHIVE_SQZ ? method : -1;
    }
}

constexpr int decompressionLine(std::uint8_t method) {
    return method == ARCHIVE_CUSTOM ? -1 : compressionLine(method);
}

// The ten archive programs: their positions in the 16-bit and 32-bit blocks
// and the command lines of a new record, those of Debian's archivers (the
// README's table); empty where Debian has no program for the method.
struct ArchiverProgram {
    ArchiveMethod method;
    int line;  // in both eleven-line blocks
    const char* compress;
    const char* decompress;
};

constexpr ArchiverProgram ARCHIVER_PROGRAMS[] = {
    {ARCHIVE_ARC, ARCHIVE_ARC, "arc a %a %f", "arc ew %a"},
    {ARCHIVE_ZIP, ARCHIVE_ZIP, "zip -j -q %a %f", "unzip -o -j -qq %a -d %f"},
    {ARCHIVE_LZH, ARCHIVE_LZH, "", "lha eqw=%f %a"},  // lhasa only unpacks
    {ARCHIVE_PAK, ARCHIVE_PAK, "", ""},
    {ARCHIVE_ZOO, ARCHIVE_ZOO, "", ""},
    {ARCHIVE_ARJ, ARCHIVE_ARJ, "arj a -e -y %a %f", "arj e -y %a %f/"},
    {ARCHIVE_SQZ, ARCHIVE_SQZ, "", ""},
    {ARCHIVE_UC2, LINE_UC2, "", ""},
    {ARCHIVE_RAR, LINE_RAR, "", "unrar-free -x %a %f/"},  // unrar-free only unpacks
    {ARCHIVE_JAR, LINE_JAR, "", ""},
};

consteval bool programLinesAgree() {
    for (const ArchiverProgram& program : ARCHIVER_PROGRAMS)
        if (compressionLine(program.method) != program.line || decompressionLine(program.method) != program.line)
            return false;
    return true;
}
static_assert(programLinesAgree());

// The four lines of one archive program in a record.
struct ProgramLines {
    ArchiverEntry& compress32;
    ArchiverEntry& decompress32;
    ArchiverEntry& compress16;
    ArchiverEntry& decompress16;
};

ProgramLines programLines(ConfigRecord& record, const ArchiverProgram& program) {
    const bool apart = program.method >= ARCHIVE_UC2;
    const int extra = program.method - ARCHIVE_UC2;
    return {record.compressLines[program.line], record.decompressLines[program.line],
            apart ? record.compressLines16Extra[extra] : record.compressLines16[program.method],
            apart ? record.decompressLines16Extra[extra] : record.decompressLines16[program.method]};
}

void copyCommand(ArchiverEntry& to, const ArchiverEntry& from) {
    setFieldText(to.command, fieldText(from.command));
}

// One column of the 1.02 layout and the current column it belongs to, as
// offsets into the record and sizes of one entry.
struct ColumnMove {
    std::size_t oldOffset;
    std::size_t oldSize;
    std::size_t offset;
    std::size_t size;
    int entries;
};

#define CURRENT_COLUMN(member)                                                                    \
    offsetof(ConfigRecord, netmailBoardSettings) + offsetof(NetmailBoardSettings, member),        \
        sizeof(NetmailBoardSettings::member[0])

constexpr ColumnMove OLD102_COLUMNS[] = {
    {0x0853, 2, CURRENT_COLUMN(options), OLD102_NETMAIL_BOARDS},
    {0x0869, 1, CURRENT_COLUMN(templateGrouping), OLD102_NETMAIL_BOARDS},
    {0x0874, 2, CURRENT_COLUMN(templateSecurity), OLD102_NETMAIL_BOARDS},
    {0x088A, 4, CURRENT_COLUMN(templateFlags), OLD102_NETMAIL_BOARDS},
    {0x08B6, 1, CURRENT_COLUMN(allGroups), OLD102_NETMAIL_BOARDS},
    {0x08C1, 1, CURRENT_COLUMN(aliases), OLD102_NETMAIL_BOARDS},
    {0x08CC, 2, CURRENT_COLUMN(bbsGroup), OLD102_NETMAIL_BOARDS},
    {0x08E2, 6, CURRENT_COLUMN(altGroups), OLD102_NETMAIL_BOARDS},
    {0x0924, 13, CURRENT_COLUMN(qwkName), OLD102_NETMAIL_BOARDS},
    {0x09B3, 2, CURRENT_COLUMN(minimumAge), OLD102_NETMAIL_BOARDS},
    {0x09C9, 2, CURRENT_COLUMN(daysReceived), OLD102_NETMAIL_BOARDS},
    {0x09DF, 1, CURRENT_COLUMN(replyStatus), OLD102_NETMAIL_BOARDS},
    {0x09EA, 2, CURRENT_COLUMN(superBbsFlags), OLD102_NETMAIL_BOARDS},
    {0x0CC7, 1, CURRENT_COLUMN(status), OLD102_NETMAIL_BOARDS},
    {0x0CD2, 1, CURRENT_COLUMN(attributes), OLD102_NETMAIL_BOARDS},
    {0x0CDD, 2, CURRENT_COLUMN(readSecurity), OLD102_NETMAIL_BOARDS},
    {0x0CF3, 4, CURRENT_COLUMN(readFlags), OLD102_NETMAIL_BOARDS},
    {0x0D1F, 2, CURRENT_COLUMN(writeSecurity), OLD102_NETMAIL_BOARDS},
    {0x0D35, 4, CURRENT_COLUMN(writeFlags), OLD102_NETMAIL_BOARDS},
    {0x0D61, 2, CURRENT_COLUMN(sysopSecurity), OLD102_NETMAIL_BOARDS},
    {0x0D77, 4, CURRENT_COLUMN(sysopFlags), OLD102_NETMAIL_BOARDS},
    {0x0DA3, 2, CURRENT_COLUMN(daysOld), OLD102_NETMAIL_BOARDS},
    {0x0DB9, 2, CURRENT_COLUMN(maxMessages), OLD102_NETMAIL_BOARDS},
    {0x0DCF, 51, CURRENT_COLUMN(comment), OLD102_NETMAIL_BOARDS},
    {0x00CE, 2, offsetof(ConfigRecord, netmailBoards), sizeof(std::uint16_t), OLD102_NETMAIL_BOARDS},
    {0x002E, 10, offsetof(ConfigRecord, akas), sizeof(AkaEntry), OLD102_AKAS},
};

#undef CURRENT_COLUMN

// The old columns fill exactly the three ranges that the 1.02 layout kept
// them in, without overlaps, so every entry has its own bytes.
consteval bool oldColumnsTileTheirRanges() {
    constexpr std::size_t ranges[][2] = {
        {offsetof(ConfigRecord, old102AkaTable), sizeof(ConfigRecord::old102AkaTable)},
        {offsetof(ConfigRecord, old102BoardColumns1), sizeof(ConfigRecord::old102BoardColumns1)},
        {offsetof(ConfigRecord, old102BoardColumns2), sizeof(ConfigRecord::old102BoardColumns2)},
    };
    std::size_t covered = 0;
    for (const ColumnMove& move : OLD102_COLUMNS) {
        const std::size_t begin = move.oldOffset;
        const std::size_t end = begin + move.oldSize * move.entries;
        bool inside = false;
        for (const auto& range : ranges) inside |= begin >= range[0] && end <= range[0] + range[1];
        if (!inside || move.oldSize > move.size) return false;
        for (const ColumnMove& other : OLD102_COLUMNS) {
            const std::size_t otherEnd = other.oldOffset + other.oldSize * other.entries;
            if (&other != &move && begin < otherEnd && other.oldOffset < end) return false;
        }
        covered += end - begin;
    }
    return covered == sizeof(ConfigRecord::old102AkaTable) + sizeof(ConfigRecord::old102BoardColumns1) +
                          sizeof(ConfigRecord::old102BoardColumns2);
}
static_assert(oldColumnsTileTheirRanges());

std::uint8_t* recordBytes(ConfigRecord& record) { return reinterpret_cast<std::uint8_t*>(&record); }

// Copies what both entries hold and clears the rest of the target entry.
void copyEntry(std::uint8_t* to, std::size_t toSize, const std::uint8_t* from, std::size_t fromSize) {
    const std::size_t common = std::min(toSize, fromSize);
    std::memcpy(to, from, common);
    std::memset(to + common, 0, toSize - common);
}

}  // namespace

std::string_view compressionCommand(const ConfigRecord& record, std::uint8_t method) {
    const int line = compressionLine(method);
    return line < 0 ? std::string_view() : fieldText(record.compressLines[line].command);
}

std::string_view decompressionCommand(const ConfigRecord& record, std::uint8_t method) {
    const int line = decompressionLine(method);
    return line < 0 ? std::string_view() : fieldText(record.decompressLines[line].command);
}

void setDefaultArchiverLines(ConfigRecord& record) {
    for (const ArchiverProgram& program : ARCHIVER_PROGRAMS) {
        const ProgramLines lines = programLines(record, program);
        for (ArchiverEntry* entry : {&lines.compress32, &lines.compress16}) {
            setFieldText(entry->command, program.compress);
            entry->memoryKb = 0;
        }
        for (ArchiverEntry* entry : {&lines.decompress32, &lines.decompress16}) {
            setFieldText(entry->command, program.decompress);
            entry->memoryKb = 0;
        }
    }
}

void convertOld102Config(ConfigRecord& record) {
    for (const ArchiverProgram& program : ARCHIVER_PROGRAMS) {
        const ProgramLines lines = programLines(record, program);
        copyCommand(lines.compress32, lines.compress16);
        copyCommand(lines.decompress32, lines.decompress16);
    }
    // Entry by entry: where an entry grew (the flag sets), the old entry fills
    // the start of the new one, so every setting stays with its own AKA.
    std::uint8_t* bytes = recordBytes(record);
    for (const ColumnMove& move : OLD102_COLUMNS) {
        for (int n = 0; n < move.entries; ++n)
            copyEntry(bytes + move.offset + n * move.size, move.size, bytes + move.oldOffset + n * move.oldSize,
                      move.oldSize);
        std::memset(bytes + move.oldOffset, 0, move.oldSize * move.entries);
    }
    std::memset(record.old102ConfigPath, 0, sizeof(record.old102ConfigPath));
}

Old102ConfigImage makeOld102ConfigCopy(const ConfigRecord& record) {
    ConfigRecord copy = record;
    std::uint8_t* bytes = recordBytes(copy);
    for (const ColumnMove& move : OLD102_COLUMNS) {
        for (int n = 0; n < move.entries; ++n)
            copyEntry(bytes + move.oldOffset + n * move.oldSize, move.oldSize, bytes + move.offset + n * move.size,
                      move.size);
    }
    // The old release knows only AKAs 0 to 15; its requests then come from the main address.
    for (UplinkRecord& uplink : copy.uplinks)
        if (uplink.originAka >= OLD102_AKAS) uplink.originAka = 0;
    Old102ConfigImage image;
    std::memcpy(image.data(), bytes, image.size());
    return image;
}
