/*
 * Turns the area configuration of six other echomail programs into AreaRecords and hands them to
 * an AreaImport. Each public function gives runAreaConverter its message texts and a reader for
 * one format. The reader walks the source file, builds one area per usable record and passes it to
 * AreaRun::add, while its SourceRead result decides what happens to the collection. Only Complete
 * leads to write, so the collection is not written when the source is missing, damaged or too
 * large. Two formats start from the user's area defaults, the other four from a zeroed record.
 */
#include "exchange/area_converters.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "exchange/import_collections.h"
#include "exchange/record_bytes.h"
#include "exchange/source_file.h"
#include "shared/area_defaults.h"
#include "shared/config.h"
#include "shared/kludges.h"
#include "shared/text_field.h"

namespace {

// Missing leaves the release and the message to runAreaConverter. After Stopped it does nothing
// more, so a reader must have released the collection before returning it. Complete alone leads to
// the write.
enum class SourceRead { Missing, Stopped, Complete };

// One converter run: the collection and the texts of its limits.
struct AreaRun {
    Dialogs& dialogs;
    // Lives as long as the run and is filled area by area; the readers reach it for board counts,
    // cut tags and links too.
    AreaImport import;
    const char* limitText;

    // Takes a built area; false ends the converter (reported, released).
    bool add(AreaRecord& area) {
        // The limit is tested before the area itself is looked at, so with a full collection the
        // next usable record ends the run even if insert would not have enlarged the collection.
        if (import.full()) {
            dialogs.showMessage(limitText);
            import.release();
            return false;
        }
        // True means that the reader may go on, not that the collection grew; readFastEchoAreas
        // compares the count before and after for this reason.
        return import.checkBoard(area) && import.insert(area);
    }
    // Reports a source that cannot be trusted; the converter ends.
    SourceRead refuse(const char* text) {
        dialogs.showMessage(text);
        import.release();
        // Returning the result lets a reader report and leave in one statement, as in return
        // run.refuse(...).
        return SourceRead::Stopped;
    }
};

using AreaSource = std::function<SourceRead(const std::string& path, AreaRun& run)>;

// Prepares the collection, asks for the source file and lets the reader fill the collection. Both
// texts vary with the format: limitText is for a full collection, memoryText for a failed
// allocation.
void runAreaConverter(Dialogs& dialogs, const char* limitText, const char* memoryText, const AreaSource& read) {
    AreaRun run{dialogs, AreaImport(dialogs), limitText};
    if (!run.import.prepare()) return;
    std::string path = dialogs.askFileName(" Source file ");
    // The block spans the write as well as the reading, so a failed allocation in either ends in
    // the same message.
    try {
        SourceRead result = read(path, run);
        if (result == SourceRead::Missing) {
            run.import.release();
            dialogs.showMessage("Can't find the requested file.");
        } else if (result == SourceRead::Complete) {
            run.import.write();
        }
    } catch (const std::bad_alloc&) {
        // By now unwinding has destroyed the reader's own lists and its source file; the
        // collection belongs to run, outside the block, and still has to be released here.
        run.import.release();
        dialogs.showMessage(memoryText);
    }
}

// The records end where one could not be read: at the end of the file, or
// in a record cut short, which makes the whole file untrustworthy.
SourceRead endOfRecords(const SourceFile& source, std::int64_t offset, AreaRun& run) {
    // The offset must be the start of the record that failed to read. With records of 122 bytes, a
    // file of 244 bytes fails at 244 where no byte is left, so it is complete; one of 250 bytes
    // still has bytes at 244 and is refused, together with the areas already collected from it.
    return source.hasBytesAt(offset) ? run.refuse("The source file ends inside a record") : SourceRead::Complete;
}

unsigned exportLimit() { return exportSlotCount(config.maxExports); }

// The defaults new areas start from; the user hears when they cannot be read.
AreaDefaults areaDefaultsOfRun(AreaRun& run) {
    // A failure is only reported: the run goes on with whatever readAreaDefaults returns.
    return readAreaDefaults([&](std::string_view text) { run.dialogs.showMessage(text); });
}

// A new area from the defaults: no tag, comment, bases, links or times.
AreaRecord areaFromDefaults(const AreaDefaults& defaults) {
    // Everything is copied first and then the parts that belong to one single area are cleared, so
    // settings not named below, such as options and limits, carry over into the new area.
    AreaRecord area = defaults;
    setFieldText(area.tag, "");
    setFieldText(area.comment, "");
    setFieldText(area.jamBase, "");
    area.hudsonBoard = 0;
    area.lastTossed = 0;
    area.lastScanned = 0;
    area.runFlags = 0;
    std::fill(std::begin(area.exports), std::end(area.exports), ExportEntry{});
    return area;
}

// One bit per group: 'A' gives bit 0, 'C' gives 1 << 2 = 4. Anything else, a lower case letter or
// a zero byte included, falls back to group A, so an area always has a group.
std::uint32_t groupOfLetter(unsigned letter) {
    return letter >= 'A' && letter <= 'Z' ? std::uint32_t{1} << (letter - 'A') : GROUP_A;
}

// Both texts are cut to 50 characters, and an area without a comment shows its tag instead.
void setTagAndComment(AreaRecord& area, std::string_view tag, std::string_view comment) {
    setFieldText(area.tag, tag.substr(0, 50));
    setFieldText(area.comment, comment.empty() ? tag.substr(0, 50) : comment.substr(0, 50));
}

// Links from a list of addresses in the source: up to the first zone 0, at
// most 60, points from their fakenet form, in address order, each once.
template <std::size_t N, std::size_t Offset, std::size_t Stride>
void addSourceLinks(AreaRecord& area, const RecordReader<N>& record) {
    // RecordReader takes the offset as a template argument, so a plain loop can't step through the
    // list; the index sequence makes 60 reads with fixed offsets instead. For TosScan, with offset
    // 104 and stride 8, they run from 104 to 104 + 59 * 8 = 576. The comma fold keeps them in
    // order, which the end mark depends on. All 60 slots are looked at, so a shorter list needs a
    // zone 0 after its last address.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        bool ended = false;
        auto take = [&](NodeAddress address) {
            // Stays set once a zone 0 was met, so leftovers behind the end of the list are never
            // taken as links.
            ended = ended || address.zone == 0;
            if (ended) return;
            fakenetToPoint(address);
            insertExportNode(area, address, exportLimit());
        };
        (take(record.template address<Offset + I * Stride>()), ...);
    }(std::make_index_sequence<60>{});
}

// --- AREAS.BBS ---------------------------------------------------------

// A number of decimal digits only, at most 65535.
bool readNumber(std::string_view text, std::uint16_t& value) {
    // Wider than the result, so that 70000 is read in full and then refused by the range check
    // instead of wrapping.
    unsigned number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The end pointer must reach the end of the text, which refuses "5x"; a sign or a blank fails
    // as well. On failure value keeps what it had, and LinkReader::read relies on this for the
    // zone.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number > 0xFFFF) return false;
    value = static_cast<std::uint16_t>(number);
    return true;
}

// "node[.point]" into node and point; the point is 0 unless given.
bool readNodeAndPoint(std::string_view text, std::uint16_t& node, std::uint16_t& point) {
    std::size_t dot = text.find('.');
    point = 0;
    // Without a dot, substr(0, npos) is the whole text. With "5.x" the node is already stored when
    // the point fails, so callers must not pass a variable they want to keep on failure.
    return readNumber(text.substr(0, dot), node) && (dot == std::string_view::npos || readNumber(text.substr(dot + 1), point));
}

// The links of AREAS.BBS lines in the shortened forms AutoExport writes:
// each completes the address before it.
struct LinkReader {
    // The address parts that later items may leave out. After zone 2, the items "280/5 6 .1 281/3"
    // give 2:280/5, 2:280/6, 2:280/6.1 and 2:281/3. A point isn't remembered: it counts for its
    // own item only.
    std::uint16_t zone = 0;
    std::uint16_t net = 0;
    std::uint16_t node = 0;

    // False when the item is not a readable address; a zone it sets holds.
    bool read(std::string_view item, NodeAddress& address) {
        std::size_t colon = item.find(':');
        if (colon != std::string_view::npos) {
            std::uint16_t newZone = 0;
            // An unreadable zone leaves the former one in force, and the rest of the item is still
            // read.
            if (readNumber(item.substr(0, colon), newZone)) zone = newZone;
            item.remove_prefix(colon + 1);
        }
        // Net and node are read into copies, so a half readable item can't spoil the address that
        // the next items build on.
        std::uint16_t newNet = net, newNode = node, point = 0;
        std::size_t slash = item.find('/');
        // Three forms: with a slash, net and node; with a leading dot, a point of the last node;
        // otherwise a node of the last net. The leading dot has to be tested before the last form,
        // which would find an empty node there and fail.
        bool ok = slash != std::string_view::npos
                      ? readNumber(item.substr(0, slash), newNet) && readNodeAndPoint(item.substr(slash + 1), newNode, point)
                  : !item.empty() && item[0] == '.' ? readNumber(item.substr(1), point)
                                                    : readNodeAndPoint(item, newNode, point);
        if (!ok) return false;
        net = newNet;
        node = newNode;
        address = {zone, net, node, point};
        return true;
    }
};

// The items are views into the line, so the line must outlive them. None is empty, which lets
// areaOfLine look at the first character of each without a check. A blank line gives an empty
// list.
std::vector<std::string_view> splitItems(std::string_view line) {
    std::vector<std::string_view> items;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string_view::npos) {
        // The last item has no separator behind it; the minimum turns npos into the end of the
        // line.
        std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
        items.push_back(line.substr(at, end - at));
        at = end;
    }
    return items;
}

// The board of a first item without '!': its leading digits, 0 when there
// are none; a number too large for a board keeps a value above 200.
std::uint16_t leadingBoard(std::string_view item) {
    unsigned board = 0;
    // The cap in each step prevents overflow, however many digits follow. Without it 65546 would
    // become board 10 when narrowed to 16 bits; with it the result is 65535, which can't pass for
    // a real board. "12P" gives 12.
    for (std::size_t i = 0; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i)
        board = std::min(board * 10 + static_cast<unsigned>(item[i] - '0'), 0xFFFFu);
    return static_cast<std::uint16_t>(board);
}

// The area of one line; false when the line names no area.
bool areaOfLine(std::string_view line, const AreaDefaults& defaults, LinkReader& links, AreaRecord& area,
                AreaImport& import) {
    std::vector<std::string_view> items = splitItems(line);
    // The first two items, base and tag, are required; links and comment may be missing.
    if (items.size() < 2) return false;
    area = areaFromDefaults(defaults);
    // A leading '!' marks the path of a JAM base, stored without the mark and cut to 60
    // characters; any other first item is taken as a Hudson board.
    if (items[0][0] == '!') {
        setFieldText(area.jamBase, items[0].substr(1, 60));
    } else {
        area.hudsonBoard = leadingBoard(items[0]);
    }
    // The group replaces the one from the defaults, while the options below are added to those of
    // the defaults.
    area.groups = GROUP_A;
    area.options |= AREA_ACTIVE | AREA_AREAFIX;
    // Each line starts again in the zone of the first own address, so a zone named on one line
    // does not leak into the next. Net and node are not reset and do carry over.
    links.zone = config.akas[0].address.zone;
    // The tag serves as the comment unless an item starting with ';' turns up behind the links.
    std::string_view comment = items[1];
    for (std::size_t i = 2; i < items.size(); ++i) {
        if (items[i][0] == ';') {
            comment = items[i].substr(1);
            break;
        }
        NodeAddress address;
        // An unreadable item is passed over and the line goes on; a zone it named still holds for
        // the items after it.
        if (!links.read(items[i], address)) continue;
        fakenetToPoint(address);
        insertExportNode(area, address, exportLimit());
    }
    setFieldText(area.tag, items[1]);
    // A stored tag shorter than the source's shows that the field cut it, and the collection is
    // told the shortened form.
    if (items[1].size() > fieldText(area.tag).size()) import.noteCutTag(fieldText(area.tag));
    setFieldText(area.comment, comment.substr(0, 50));
    return true;
}

SourceRead readAreasBbs(const std::string& path, AreaRun& run) {
    std::vector<std::string> lines;
    if (!readTextLines(path, lines)) return SourceRead::Missing;
    run.dialogs.showWorking();
    AreaDefaults defaults = areaDefaultsOfRun(run);
    // One reader serves all lines, since a line may leave out the net that an earlier one gave.
    LinkReader links;
    // The first line of an AREAS.BBS describes the system, not an area, and is skipped whatever it
    // holds.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!lines[i].empty() && lines[i][0] == ';') continue;
        AreaRecord area;
        // A line that names no area is simply skipped; only a refusal by add, tried after a
        // successful parse, stops the run.
        if (areaOfLine(lines[i], defaults, links, area, run.import) && !run.add(area)) return SourceRead::Stopped;
    }
    return SourceRead::Complete;
}

// --- FOLDER.FD ---------------------------------------------------------

namespace folder {
// Byte offsets within one folder record, for texts together with their width: PATH fills bytes 0
// to 64 and TITLE starts at 65. BOARD is a 16-bit value at 120 and so ends the record of 122
// bytes.
constexpr Field PATH{0, 65};
constexpr Field TITLE{65, 41};
constexpr std::size_t KIND = 107;
constexpr std::size_t AKA = 119;
constexpr std::size_t BOARD = 120;
using Record = RecordReader<122>;
// Bits of the 32-bit word at KIND. A folder is imported only with the echo area bit and at least
// one of the two base bits.
constexpr std::uint32_t KIND_ECHO_AREA = 0x80000000;
constexpr std::uint32_t KIND_HUDSON = 0x10000000;
constexpr std::uint32_t KIND_JAM = 0x01000000;
constexpr std::uint32_t KIND_ACTIVE = 0x00000004;
constexpr std::uint32_t KIND_PRIVATE = 0x00000010;
}  // namespace folder

// A folder title as a tag: blanks, which no tag holds, become underscores.
std::string titleAsTag(std::string_view title) {
    // Cut to 50 characters first, as the tag field is; each blank is replaced by itself, so two in
    // a row give two underscores.
    std::string tag(title.substr(0, 50));
    std::replace(tag.begin(), tag.end(), ' ', '_');
    return tag;
}

SourceRead readFolderFd(const std::string& path, AreaRun& run) {
    SourceFile source(path);
    if (!source.isOpen()) return SourceRead::Missing;
    run.dialogs.showWorking();
    AreaDefaults defaults = areaDefaultsOfRun(run);
    folder::Record record;
    std::int64_t offset = 0;
    // The step stands in the loop header so that a skipped folder advances the offset too. After
    // the loop the offset is that of the record that could not be read, as endOfRecords expects.
    for (; source.read(offset, record); offset += folder::Record::SIZE) {
        std::uint32_t kind = record.u32<folder::KIND>();
        // JAM wins where both base bits are set; the board is then not read.
        bool jam = (kind & folder::KIND_JAM) != 0;
        if (!(kind & folder::KIND_ECHO_AREA) || !(jam || (kind & folder::KIND_HUDSON))) continue;
        AreaRecord area = areaFromDefaults(defaults);
        if (jam) {
            setFieldText(area.jamBase, record.text<folder::PATH>().substr(0, 60));
        } else {
            area.hudsonBoard = static_cast<std::uint16_t>(record.u16<folder::BOARD>());
        }
        area.groups = GROUP_A;
        std::string_view title = record.text<folder::TITLE>().substr(0, 50);
        setFieldText(area.comment, title);
        setFieldText(area.tag, titleAsTag(title));
        // The mask keeps the address number within 0 to 15.
        area.originAka = static_cast<std::uint16_t>(record.byte<folder::AKA>() & 0x0F);
        area.options |= AREA_AREAFIX;
        // The source can only add these options: one that the defaults already set stays set when
        // the folder lacks the bit.
        if (kind & folder::KIND_ACTIVE) area.options |= AREA_ACTIVE;
        if (kind & folder::KIND_PRIVATE) area.options |= AREA_PRIVATE;
        if (!run.add(area)) return SourceRead::Stopped;
    }
    return endOfRecords(source, offset, run);
}

// --- AREAFILE.FD (TosScan) -----------------------------------------------

namespace tosscan {
// The records start behind a header of 4 bytes, which is skipped unread.
constexpr std::size_t HEADER = 4;
constexpr Field TAG{0, 102};
constexpr std::size_t FLAGS = 102;
// Sixty addresses of 8 bytes, 104 to 583, which is what addSourceLinks walks through.
constexpr std::size_t EXPORTS = 104;
constexpr std::size_t GROUP = 588;
constexpr std::size_t BOARD = 589;
constexpr std::size_t AKA = 590;
constexpr std::size_t MAX_MESSAGES = 592;
constexpr std::size_t DAYS_OLD = 594;
constexpr std::size_t DELETED = 596;
constexpr Field COMMENT{600, 50};
using Record = RecordReader<650>;
constexpr unsigned SECURITY = 0x0002;
constexpr unsigned PASS_THROUGH = 0x0004;
constexpr unsigned SKIPPED = 0x0010;
constexpr unsigned TINY_SEENBY = 0x0040;
constexpr unsigned PRIVATE = 0x0080;
}  // namespace tosscan

SourceRead readTosScanAreas(const std::string& path, AreaRun& run) {
    SourceFile source(path);
    if (!source.isOpen()) return SourceRead::Missing;
    run.dialogs.showWorking();
    tosscan::Record record;
    std::int64_t offset = tosscan::HEADER;
    for (; source.read(offset, record); offset += tosscan::Record::SIZE) {
        unsigned flags = record.u16<tosscan::FLAGS>();
        // Any value other than zero in the deletion field drops the record, as the skip flag does.
        if ((flags & tosscan::SKIPPED) || record.u32<tosscan::DELETED>() != 0) continue;
        // Zeroed instead of taken from the defaults; what is not set below stays zero or empty.
        AreaRecord area{};
        setTagAndComment(area, record.text<tosscan::TAG>(), record.text<tosscan::COMMENT>());
        area.options = AREA_ACTIVE | AREA_AREAFIX;
        if (flags & tosscan::SECURITY) area.options |= AREA_SECURITY;
        if (flags & tosscan::TINY_SEENBY) area.options |= AREA_TINY_SEENBY;
        if (flags & tosscan::PRIVATE) area.options |= AREA_PRIVATE;
        addSourceLinks<650, tosscan::EXPORTS, 8>(area, record);
        area.groups = groupOfLetter(record.byte<tosscan::GROUP>());
        // A pass-through area keeps board 0 and, with no JAM path either, has no message base.
        if (!(flags & tosscan::PASS_THROUGH)) area.hudsonBoard = static_cast<std::uint16_t>(record.byte<tosscan::BOARD>());
        area.originAka = static_cast<std::uint16_t>(record.byte<tosscan::AKA>() & 0x0F);
        area.maxMessages = static_cast<std::uint16_t>(record.u16<tosscan::MAX_MESSAGES>());
        area.daysOld = static_cast<std::uint16_t>(record.u16<tosscan::DAYS_OLD>());
        if (!run.add(area)) return SourceRead::Stopped;
    }
    return endOfRecords(source, offset, run);
}

// --- AREAFILE.GE (GEcho) -------------------------------------------------

namespace gecho {
using Header = RecordReader<6>;
// Offsets of three 16-bit words in the file header; the sizes themselves come from the file and
// vary from one file to another.
constexpr std::size_t HEADER_SIZE = 0;
constexpr std::size_t RECORD_SIZE = 2;
constexpr std::size_t CONNECTIONS = 4;
constexpr Field TAG{0, 51};
constexpr Field COMMENT{51, 61};
constexpr Field JAM_PATH{112, 112};
constexpr std::size_t BOARD = 224;
constexpr std::size_t GROUP = 226;
constexpr std::size_t OPTIONS = 227;
constexpr std::size_t AKA = 230;
constexpr std::size_t MAX_MESSAGES = 235;
constexpr std::size_t DAYS_OLD = 237;
constexpr std::size_t AREA_TYPE = 242;
using Record = RecordReader<244>;
// A record of this length ends just before AREA_TYPE at 242, so such a file doesn't say which kind
// of base an area has.
constexpr unsigned MIN_RECORD = 242;
constexpr unsigned CONNECTION_SIZE = 9;
constexpr unsigned SECURITY = 0x0002;
constexpr unsigned SKIPPED = 0x0010;
constexpr unsigned TINY_SEENBY = 0x0040;
constexpr unsigned TYPE_HUDSON = 1;
constexpr unsigned TYPE_JAM = 3;
using Connections = RecordReader<60 * CONNECTION_SIZE>;
}  // namespace gecho

SourceRead readGEchoAreas(const std::string& path, AreaRun& run) {
    SourceFile source(path);
    if (!source.isOpen()) return SourceRead::Missing;
    run.dialogs.showWorking();
    gecho::Header header;
    if (!source.read(0, header)) {
        // Released here because runAreaConverter does nothing after Stopped.
        run.import.release();
        return SourceRead::Stopped;
    }
    unsigned headerSize = header.u16<gecho::HEADER_SIZE>(), recordSize = header.u16<gecho::RECORD_SIZE>();
    unsigned connections = header.u16<gecho::CONNECTIONS>();
    // Checked before the sizes are used: a record of at least 242 bytes holds all fields up to the
    // area type, and it makes the stride positive, so the loop below always moves on.
    if (headerSize < gecho::Header::SIZE || recordSize < gecho::MIN_RECORD) return run.refuse("Wrong record size");
    // Each record is followed by its own block of connections. With 244 bytes and 60 connections
    // the next one starts 244 + 60 * 9 = 784 bytes further on.
    std::int64_t stride = recordSize + std::int64_t{gecho::CONNECTION_SIZE} * connections;
    // A longer record is read only as far as the known fields, and connections beyond 60 are not
    // read; the stride still passes over both.
    std::size_t readSize = std::min<std::size_t>(recordSize, gecho::Record::SIZE);
    std::size_t linkBytes = std::min(connections, 60u) * gecho::CONNECTION_SIZE;
    std::int64_t offset = headerSize;
    for (;; offset += stride) {
        gecho::Record record;
        gecho::Connections links;
        // Record and connections must both be readable. The offset remains at the start of the
        // record, so a file that ends among the connections is refused as well.
        if (!source.readBytes(offset, record.data(), readSize) ||
            !source.readBytes(offset + recordSize, links.data(), linkBytes))
            break;
        unsigned options = record.u16<gecho::OPTIONS>();
        if (options & gecho::SKIPPED) continue;
        AreaRecord area{};
        setTagAndComment(area, record.text<gecho::TAG>(), record.text<gecho::COMMENT>());
        // The short record has no type byte, so its area is taken as a Hudson one.
        unsigned type = recordSize == gecho::MIN_RECORD ? gecho::TYPE_HUDSON : record.byte<gecho::AREA_TYPE>();
        // Any type other than Hudson or JAM leaves the area without a message base.
        if (type == gecho::TYPE_HUDSON) area.hudsonBoard = static_cast<std::uint16_t>(record.u16<gecho::BOARD>());
        if (type == gecho::TYPE_JAM) setFieldText(area.jamBase, record.text<gecho::JAM_PATH>().substr(0, 60));
        area.groups = groupOfLetter(record.byte<gecho::GROUP>());
        area.options = AREA_AREAFIX;
        if (options & gecho::SECURITY) area.options |= AREA_SECURITY;
        if (options & gecho::TINY_SEENBY) area.options |= AREA_TINY_SEENBY;
        unsigned aka = record.byte<gecho::AKA>();
        // Only numbers 0 to 31 are accepted; a higher one falls back to the first address.
        area.originAka = static_cast<std::uint16_t>(aka < 32 ? aka : 0);
        area.maxMessages = static_cast<std::uint16_t>(record.u16<gecho::MAX_MESSAGES>());
        area.daysOld = static_cast<std::uint16_t>(record.u16<gecho::DAYS_OLD>());
        addSourceLinks<gecho::Connections::SIZE, 0, gecho::CONNECTION_SIZE>(area, links);
        if (!run.add(area)) return SourceRead::Stopped;
    }
    return endOfRecords(source, offset, run);
}

// --- FastEcho configuration ------------------------------------------------

namespace fastecho {
using Header = RecordReader<4644>;
constexpr std::size_t NODE_COUNT = 6;
constexpr std::size_t AREA_COUNT = 8;
constexpr std::size_t AREA_RECORD_SIZE = 4630;
constexpr std::size_t MAX_AREAS = 4634;
constexpr std::size_t NODE_RECORD_SIZE = 4638;
constexpr std::size_t EXTRA_SIZE = 4640;
using Area = RecordReader<190>;
constexpr Field TAG{0, 52};
constexpr std::size_t BOARD = 52;
constexpr std::size_t AREA_NUMBER = 54;
constexpr std::size_t READ_SECURITY = 56;
constexpr std::size_t WRITE_SECURITY = 58;
constexpr std::size_t AKA = 60;
constexpr std::size_t GROUP = 61;
constexpr std::size_t FLAGS = 62;
constexpr std::size_t OPTIONS = 64;
constexpr std::size_t OTHER_AKAS = 68;
constexpr std::size_t DAYS_OLD = 76;
constexpr std::size_t MAX_MESSAGES = 78;
constexpr std::size_t DAYS_RECEIVED = 80;
constexpr Field JAM_PATH{82, 56};
constexpr Field COMMENT{138, 52};
// The top bit of the board word marks a record to leave out, so a board that is taken over is
// always below 0x8000.
constexpr unsigned BOARD_SKIPPED = 0x8000;
constexpr unsigned BASE_HUDSON = 0;
constexpr unsigned BASE_JAM = 3;
constexpr unsigned KIND_ECHO = 0;
constexpr unsigned KIND_LOCAL = 2;
constexpr std::uint32_t OPT_TINY_SEENBY = 0x02;
constexpr std::uint32_t OPT_PASSIVE = 0x08;
constexpr std::uint32_t OPT_IMPORT_SEENBY = 0x10;
constexpr std::uint32_t OPT_NO_AREAFIX = 0x20;
constexpr std::uint32_t OPT_KEEP_SYSOP = 0x40;
// The part of a node record that is read at a fixed length; the bitmap of its areas starts right
// behind it.
constexpr std::size_t NODE_READ = 95;
}  // namespace fastecho

// Where the areas and the nodes of a FastEcho configuration stand.
struct FastEchoLayout {
    // Counts and record sizes as the file header gives them. The order matters, as
    // readFastEchoLayout fills the structure by position.
    unsigned nodeCount, areaCount, areaRecordSize, maxAreas, nodeRecordSize;
    std::int64_t records;  // offset of the first node record

    // Computed in 64 bits, so large counts don't overflow. With records at 4644, three nodes of
    // 200 bytes and areas of 190 bytes, node(2) is at 5044, area(0) at 5244 and area(1) at 5434.
    std::int64_t node(unsigned n) const { return records + std::int64_t{n} * nodeRecordSize; }
    std::int64_t area(unsigned i) const { return node(nodeCount) + std::int64_t{i} * areaRecordSize; }
};

bool readFastEchoLayout(const SourceFile& source, FastEchoLayout& layout) {
    // Held on the heap, as this header takes more than 4 KB.
    auto header = std::make_unique<fastecho::Header>();
    if (!source.read(0, *header)) return false;
    // The node records start behind the fixed header and an extra block, whose length the header
    // itself states.
    layout = {header->u16<fastecho::NODE_COUNT>(),         header->u16<fastecho::AREA_COUNT>(),
              header->u16<fastecho::AREA_RECORD_SIZE>(),   header->u16<fastecho::MAX_AREAS>(),
              header->u16<fastecho::NODE_RECORD_SIZE>(),   static_cast<std::int64_t>(fastecho::Header::SIZE + header->u32<fastecho::EXTRA_SIZE>())};
    return true;
}

// The area of a FastEcho area record; false when the record is skipped.
bool fastEchoArea(const fastecho::Area& record, AreaRecord& area) {
    std::string_view tag = record.text<fastecho::TAG>();
    unsigned board = record.u16<fastecho::BOARD>();
    unsigned flags = record.u16<fastecho::FLAGS>();
    // Two four-bit values share the low byte: 0x23 means base 3, a JAM base, and kind 2, a local
    // area.
    unsigned base = flags & 0x0F, kind = (flags >> 4) & 0x0F;
    // All reasons to skip are tested before area is touched, so it keeps its content when the
    // result is false.
    if (tag.empty() || tag[0] == ' ' || (board & fastecho::BOARD_SKIPPED) ||
        (kind != fastecho::KIND_ECHO && kind != fastecho::KIND_LOCAL))
        return false;
    area = AreaRecord{};
    setTagAndComment(area, tag, record.text<fastecho::COMMENT>());
    if (base == fastecho::BASE_HUDSON) area.hudsonBoard = static_cast<std::uint16_t>(board);
    if (base == fastecho::BASE_JAM) setFieldText(area.jamBase, record.text<fastecho::JAM_PATH>().substr(0, 60));
    area.readSecurity = static_cast<std::uint16_t>(record.u16<fastecho::READ_SECURITY>());
    area.writeSecurity = static_cast<std::uint16_t>(record.u16<fastecho::WRITE_SECURITY>());
    area.writeLevel = area.writeSecurity;
    unsigned aka = record.byte<fastecho::AKA>();
    area.originAka = static_cast<std::uint16_t>(aka < 32 ? aka : 0);
    unsigned group = record.byte<fastecho::GROUP>();
    // The group is a number from 0 here, not a letter, so groupOfLetter doesn't fit: 2 gives the
    // bit of group C, and 26 or more gives group A.
    area.groups = group < 26 ? std::uint32_t{1} << group : GROUP_A;
    std::uint32_t options = record.u32<fastecho::OPTIONS>();
    if (kind == fastecho::KIND_LOCAL) area.options |= AREA_LOCAL;
    if (options & fastecho::OPT_TINY_SEENBY) area.options |= AREA_TINY_SEENBY;
    // This bit and the one for areafix are stored the other way round in the source: a clear bit
    // there sets the option here.
    if (!(options & fastecho::OPT_PASSIVE)) area.options |= AREA_ACTIVE;
    if (options & fastecho::OPT_IMPORT_SEENBY) area.options |= AREA_IMPORT_SEENBY;
    if (!(options & fastecho::OPT_NO_AREAFIX)) area.options |= AREA_AREAFIX;
    if (options & fastecho::OPT_KEEP_SYSOP) area.options |= AREA_KEEP_SYSOP;
    area.seenByAkas = record.u32<fastecho::OTHER_AKAS>();
    area.daysOld = static_cast<std::uint16_t>(record.u16<fastecho::DAYS_OLD>());
    area.maxMessages = static_cast<std::uint16_t>(record.u16<fastecho::MAX_MESSAGES>());
    area.daysReceived = static_cast<std::uint16_t>(record.u16<fastecho::DAYS_RECEIVED>());
    return true;
}

// An area taken from the file and its bit in the node bitmaps.
struct FastEchoLinkTarget {
    // In upper case, the form in which linkFastEchoNodes looks it up.
    std::string tag;
    unsigned number;
};

// Links every node to the taken areas its bitmap marks; false on a read error.
bool linkFastEchoNodes(const SourceFile& source, const FastEchoLayout& layout,
                       const std::vector<FastEchoLinkTarget>& targets, AreaImport& import) {
    // Positions are looked up by tag after all areas are in, so they needn't hold while areas are
    // still being inserted. Each target's tag must be found here, as at() below throws otherwise.
    std::unordered_map<std::string, std::size_t> indexOfTag;
    for (std::size_t i = 0; i < import.count(); ++i) indexOfTag.emplace(fieldText(import.area(i).tag), i);
    // One bit per area, rounded up to whole bytes: 10 areas take (10 + 7) / 8 = 2 bytes.
    std::vector<std::uint8_t> bitmap((layout.maxAreas + 7) / 8);
    for (unsigned n = 0; n < layout.nodeCount; ++n) {
        RecordReader<fastecho::NODE_READ> node;
        // Read in two parts because the length of the bitmap is known only from the file header.
        if (!source.read(layout.node(n), node) ||
            !source.readBytes(layout.node(n) + fastecho::NODE_READ, bitmap.data(), bitmap.size()))
            return false;
        NodeAddress address = node.address<0>();
        if (address.zone == 0) continue;
        for (const FastEchoLinkTarget& target : targets) {
            // The highest bit of a byte stands for its lowest area number: area 10 is in byte 1
            // under 0x80 >> 2 = 0x20. The range test comes first and keeps the index within the
            // bitmap.
            if (target.number >= layout.maxAreas || !(bitmap[target.number / 8] & (0x80 >> (target.number % 8)))) continue;
            insertExportNode(import.area(indexOfTag.at(target.tag)), address, exportLimit());
        }
    }
    return true;
}

SourceRead readFastEchoAreas(const std::string& path, AreaRun& run) {
    SourceFile source(path);
    if (!source.isOpen()) return SourceRead::Missing;
    run.dialogs.showWorking();
    run.import.countCollectedBoards();
    FastEchoLayout layout;
    if (!readFastEchoLayout(source, layout)) return run.refuse("Read error");
    // Smaller records would make the reads below run into the following record; larger ones are
    // fine, since the offsets use the sizes from the file.
    if (layout.areaRecordSize < fastecho::Area::SIZE || layout.nodeRecordSize < fastecho::NODE_READ)
        return run.refuse("Wrong record size");
    std::vector<FastEchoLinkTarget> targets;
    for (unsigned i = 0; i < layout.areaCount; ++i) {
        fastecho::Area record;
        // The header tells how many areas there are, so a failed read is always an error here and
        // never the normal end of the file.
        if (!source.read(layout.area(i), record)) return run.refuse("Read error");
        AreaRecord area;
        if (!fastEchoArea(record, area)) continue;
        // insert may accept an area without enlarging the collection; such an area is not listed
        // as a target and gets no links through its number.
        std::size_t before = run.import.count();
        if (!run.add(area)) return SourceRead::Stopped;
        std::string tag(fieldText(area.tag));
        for (char& c : tag) c = asciiUpper(c);
        if (run.import.count() > before) targets.push_back({tag, record.u16<fastecho::AREA_NUMBER>()});
    }
    // The links come last: they are stored with the nodes, and their bitmaps mean something only
    // once the numbers of the areas taken are known.
    if (!linkFastEchoNodes(source, layout, targets, run.import)) return run.refuse("Read error");
    return SourceRead::Complete;
}

// --- IMAIL.AR ------------------------------------------------------------

namespace imail {
constexpr Field TAG{0, 51};
constexpr Field COMMENT{51, 125};
constexpr std::size_t GROUP = 176;
constexpr std::size_t AKA = 177;
constexpr std::size_t AREA_TYPE = 194;
constexpr std::size_t BOARD = 195;
constexpr std::size_t FLAGS = 276;
constexpr std::size_t DAYS_OLD = 280;
constexpr std::size_t MAX_MESSAGES = 281;
// Sixty connections of 9 bytes, 353 to 892, fill the record up to its end.
constexpr std::size_t CONNECTIONS = 353;
using Record = RecordReader<893>;
constexpr unsigned TYPE_HUDSON = 3;
constexpr unsigned TYPE_PASS_THROUGH = 15;
constexpr unsigned KIND_SKIPPED = 0xA;
constexpr unsigned KIND_LOCAL = 9;
constexpr std::uint32_t ACTIVE = 0x01;
constexpr std::uint32_t TINY_SEENBY = 0x04;
constexpr std::uint32_t SECURITY = 0x08;
constexpr std::uint32_t SKIPPED = 0x20;
}  // namespace imail

SourceRead readIMailAreas(const std::string& path, AreaRun& run) {
    SourceFile source(path);
    if (!source.isOpen()) return SourceRead::Missing;
    run.dialogs.showWorking();
    imail::Record record;
    std::int64_t offset = 0;
    for (; source.read(offset, record); offset += imail::Record::SIZE) {
        unsigned type = record.byte<imail::AREA_TYPE>();
        // The low half of the type byte is the base and the high half the kind: 0x93 is a Hudson
        // area, base 3, of the local kind 9.
        unsigned base = type & 0x0F, kind = type >> 4;
        std::uint32_t flags = record.u32<imail::FLAGS>();
        if ((base != imail::TYPE_HUDSON && base != imail::TYPE_PASS_THROUGH) || kind == imail::KIND_SKIPPED ||
            (flags & imail::SKIPPED))
            continue;
        AreaRecord area{};
        setTagAndComment(area, record.text<imail::TAG>(), record.text<imail::COMMENT>());
        area.groups = groupOfLetter(record.byte<imail::GROUP>());
        unsigned aka = record.byte<imail::AKA>();
        // The source counts addresses from 1 and the area record from 0: 1 becomes 0 and 32
        // becomes 31. Zero and anything above 32 fall back to 0.
        area.originAka = static_cast<std::uint16_t>(aka == 0 || aka > 32 ? 0 : aka - 1);
        // A pass-through area, the only other base that gets this far, keeps board 0.
        if (base == imail::TYPE_HUDSON) area.hudsonBoard = static_cast<std::uint16_t>(record.byte<imail::BOARD>());
        area.options = AREA_AREAFIX;
        if (kind == imail::KIND_LOCAL) area.options |= AREA_LOCAL;
        if (flags & imail::ACTIVE) area.options |= AREA_ACTIVE;
        if (flags & imail::TINY_SEENBY) area.options |= AREA_TINY_SEENBY;
        if (flags & imail::SECURITY) area.options |= AREA_SECURITY;
        area.daysOld = static_cast<std::uint16_t>(record.byte<imail::DAYS_OLD>());
        area.maxMessages = static_cast<std::uint16_t>(record.u16<imail::MAX_MESSAGES>());
        addSourceLinks<893, imail::CONNECTIONS, 9>(area, record);
        if (!run.add(area)) return SourceRead::Stopped;
    }
    return endOfRecords(source, offset, run);
}

}  // namespace

// Like the five functions below, it only picks the reader and the texts; the dialogs, the release
// and the write are left to runAreaConverter.
void importAreasBbs(Dialogs& dialogs) {
    runAreaConverter(dialogs, "Too many areas listed in Areas.BBS", "Not enough memory available", readAreasBbs);
}

void importFolderFd(Dialogs& dialogs) {
    runAreaConverter(dialogs, "Too many areas listed in the source file", "Out of memory", readFolderFd);
}

void importTosScanAreas(Dialogs& dialogs) {
    runAreaConverter(dialogs, "Too many areas listed in AreaFile.FD", "Out of memory", readTosScanAreas);
}

void importGEchoAreas(Dialogs& dialogs) {
    runAreaConverter(dialogs, "Too many areas listed in GEcho Area file", "Out of memory", readGEchoAreas);
}

void importFastEchoAreas(Dialogs& dialogs) {
    runAreaConverter(dialogs, "Too many areas listed in the source file", "Out of memory", readFastEchoAreas);
}

void importIMailAreas(Dialogs& dialogs) {
    runAreaConverter(dialogs, "Too many areas listed in IMAIL.AR", "Out of memory", readIMailAreas);
}
