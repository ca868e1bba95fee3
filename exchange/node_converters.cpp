/*
 * Reads node lists of four mail programs and turns the records it keeps into NodeRecords in a
 * NodeImport collection. Four short entry points hand a reader function and a limit text to one
 * shared runner, which prepares the collection, asks for the source file, calls the reader and
 * writes the collection if the reader returns true. The readers share a NodeRun, through which
 * nodes are added and failures end the run. A reader that returns false has already had the
 * collection released, so its caller has nothing left to clean up.
 */
#include "exchange/node_converters.h"

#include <functional>
#include <memory>
#include <new>
#include <string>

#include "exchange/group_texts.h"
#include "exchange/import_collections.h"
#include "exchange/record_bytes.h"
#include "exchange/source_file.h"
#include "shared/text_field.h"

namespace {

// One converter run: the collection and the text of its limit.
struct NodeRun {
    Dialogs& dialogs;
    NodeImport import;
    const char* limitText;

    // Takes a built node; false ends the converter (reported, released).
    bool add(NodeRecord& node) {
        // The limit is tested before the insert, so the node that would exceed it is never stored;
        // the run then ends and nothing is written, rather than a shortened list.
        if (import.full()) return refuse(limitText);
        // The address is converted in place before the insert, so the collection receives the
        // converted form and the caller's node is changed too.
        fakenetToPoint(node.address);
        import.insert(node);
        return true;
    }
    // Gives the readers a one-line exit: it shows the text, drops the nodes gathered so far and
    // returns false, which the runner takes as "do not write". Since the collection is released
    // here, no node may be added afterwards.
    bool refuse(const char* text) {
        dialogs.showMessage(text);
        import.release();
        return false;
    }
    // The records end where one could not be read; one cut short makes the
    // whole file untrustworthy. True when the collection is to be written.
    bool endOfRecords(const SourceFile& source, std::int64_t offset) {
        // The offset must be that of the record that failed to read. With TosScan's 4-byte header
        // and 59-byte records, a file of 122 bytes ends exactly after two records and is accepted;
        // one of 132 bytes still has 10 bytes at offset 122 and is refused.
        return !source.hasBytesAt(offset) || refuse("The source file ends inside a record");
    }
};

// Reads the source into the run; true when the collection is to be written.
using NodeSource = std::function<bool(const SourceFile& source, NodeRun& run)>;

// Holds the steps common to the four converters. The collection is prepared before the user is
// asked for a file, so a failed prepare ends the run without a question.
void runNodeConverter(Dialogs& dialogs, const char* limitText, const NodeSource& read) {
    NodeRun run{dialogs, NodeImport(dialogs), limitText};
    if (!run.import.prepare()) return;
    SourceFile source(dialogs.askFileName(" Source file "));
    if (!source.isOpen()) {
        run.refuse("Can't find the requested file.");
        return;
    }
    dialogs.showWorking();
    // An allocation failure anywhere in the reader or in the write lands here and ends like any
    // other refusal, with a message and a released collection.
    try {
        if (read(source, run)) run.import.write();
    } catch (const std::bad_alloc&) {
        run.refuse("Out of memory");
    }
}

// The record is value-initialised, so fields a source format has no data for keep their default.
// The FastEcho reader depends on this: it only ORs into flags and never assigns them first.
NodeRecord newNode(const NodeAddress& address) {
    NodeRecord node{};
    node.address = address;
    return node;
}

// --- NODEFILE.FD (TosScan) ---------------------------------------------------

namespace tosscan {
constexpr std::size_t HEADER = 4;
constexpr std::size_t MAIL_FLAGS = 8;
constexpr Field AREAMGR_PASSWORD{10, 18};
constexpr std::size_t GROUPS = 28;
constexpr std::size_t DELETED = 32;
using Record = RecordReader<59>;
constexpr unsigned CRASH = 0x0002;
constexpr unsigned HOLD = 0x0200;
}  // namespace tosscan

// Walks fixed 59-byte records from offset 4 until a read fails, then lets endOfRecords decide
// whether that was a proper end.
bool readTosScanNodes(const SourceFile& source, NodeRun& run) {
    tosscan::Record record;
    std::int64_t offset = tosscan::HEADER;
    for (; source.read(offset, record); offset += tosscan::Record::SIZE) {
        // Records with a nonzero value here are skipped; the loop step still advances the offset,
        // so the next record is read from the right place.
        if (record.u32<tosscan::DELETED>() != 0) continue;
        NodeRecord node = newNode(record.address<0>());
        unsigned mail = record.u16<tosscan::MAIL_FLAGS>();
        // Hold is tested first and wins when both bits are set: 0x0202 gives ATTACH_HOLD.
        node.attachStatus = (mail & tosscan::HOLD) ? ATTACH_HOLD : (mail & tosscan::CRASH) ? ATTACH_CRASH : ATTACH_NONE;
        // The source field is wider than what is kept: at most 16 characters go into the node.
        setFieldText(node.areaMgrPassword, record.text<tosscan::AREAMGR_PASSWORD>().substr(0, 16));
        node.groups = record.u32<tosscan::GROUPS>();
        node.capability = CAPABILITY_TYPE_2PLUS;
        node.flags = NODE_ACTIVE;
        if (!run.add(node)) return false;
    }
    return run.endOfRecords(source, offset);
}

// --- NODEFILE.GE (GEcho) -----------------------------------------------------

namespace gecho {
using Header = RecordReader<4>;
constexpr std::size_t HEADER_SIZE = 0;
constexpr std::size_t RECORD_SIZE = 2;
constexpr Field SYSOP{8, 36};
constexpr Field PACKET_PASSWORD{44, 9};
constexpr Field AREAMGR_PASSWORD{53, 21};
constexpr std::size_t OPTIONS = 74;
constexpr std::size_t MAIL_STATUS = 77;
using Record = RecordReader<91>;
// Two of these bits have the opposite sense of the node flags they feed: NO_NOTIFY and
// CHECK_PASSWORD switch a node flag off when set.
constexpr unsigned REMOTE_MAINT = 0x0001;
constexpr unsigned ALLOW_RESCAN = 0x0002;
constexpr unsigned FORWARD_REQUESTS = 0x0004;
constexpr unsigned NO_NOTIFY = 0x0010;
constexpr unsigned PACK_NETMAIL = 0x0020;
constexpr unsigned CHECK_PASSWORD = 0x0040;
constexpr unsigned STATUS_HOLD = 2;
constexpr unsigned STATUS_CRASH = 0x0200;
}  // namespace gecho

// The file states its own header and record sizes, so the reader steps by those and not by its own
// constants. Records longer than 91 bytes work, with the extra tail ignored: sizes 10 and 100 put
// the records at 10, 110, 210.
bool readGEchoNodes(const SourceFile& source, NodeRun& run) {
    gecho::Header header;
    if (!source.read(0, header)) {
        run.import.release();
        return false;
    }
    unsigned headerSize = header.u16<gecho::HEADER_SIZE>(), recordSize = header.u16<gecho::RECORD_SIZE>();
    // Smaller sizes are refused because the fields read below would reach into the next record,
    // and a record size of zero would keep the loop at one offset forever.
    if (headerSize < gecho::Header::SIZE || recordSize < gecho::Record::SIZE) return run.refuse("Wrong record size");
    gecho::Record record;
    std::int64_t offset = headerSize;
    for (; source.read(offset, record); offset += recordSize) {
        NodeRecord node = newNode(record.address<0>());
        setFieldText(node.sysopName, record.text<gecho::SYSOP>().substr(0, 35));
        setFieldText(node.packetPassword, record.text<gecho::PACKET_PASSWORD>().substr(0, 8));
        setFieldText(node.areaMgrPassword, record.text<gecho::AREAMGR_PASSWORD>().substr(0, 16));
        // For example, options 0x0045 gives remote maintenance and forward requests, plus notify
        // because NO_NOTIFY is clear; CHECK_PASSWORD is set, so NODE_IGNORE_PASSWORD stays off.
        unsigned options = record.u16<gecho::OPTIONS>();
        node.flags = NODE_ACTIVE;
        if (options & gecho::REMOTE_MAINT) node.flags |= NODE_REMOTE_MAINT;
        if (options & gecho::ALLOW_RESCAN) node.flags |= NODE_ALLOW_RESCAN;
        if (options & gecho::FORWARD_REQUESTS) node.flags |= NODE_FORWARD_REQUESTS;
        if (!(options & gecho::NO_NOTIFY)) node.flags |= NODE_NOTIFY;
        if (options & gecho::PACK_NETMAIL) node.flags |= NODE_PACK_NETMAIL;
        if (!(options & gecho::CHECK_PASSWORD)) node.flags |= NODE_IGNORE_PASSWORD;
        unsigned status = record.u16<gecho::MAIL_STATUS>();
        // The status is compared as a whole value, not bit by bit, so a combination such as 0x0202
        // gives ATTACH_NONE.
        node.attachStatus = status == gecho::STATUS_HOLD ? ATTACH_HOLD : status == gecho::STATUS_CRASH ? ATTACH_CRASH : ATTACH_NONE;
        if (!run.add(node)) return false;
    }
    return run.endOfRecords(source, offset);
}

// --- FastEcho configuration ---------------------------------------------------

namespace fastecho {
using Header = RecordReader<4644>;
constexpr std::size_t NODE_COUNT = 6;
constexpr std::size_t NODE_RECORD_SIZE = 4638;
constexpr std::size_t EXTRA_SIZE = 4640;
constexpr std::size_t USE_AKA = 16;
constexpr std::size_t FLAGS = 20;
constexpr Field PACKET_PASSWORD{27, 9};
constexpr Field AREAMGR_PASSWORD{36, 9};
constexpr std::size_t WRITE_LEVEL = 45;
constexpr std::size_t GROUPS = 47;
constexpr Field SYSOP{59, 37};
using Record = RecordReader<96>;
constexpr unsigned PASSIVE = 0x01;
}  // namespace fastecho

// FastEcho keeps the groups a node may not use, each byte's bits from the
// top: the set of groups it may use, group A in bit 0.
std::uint32_t fastEchoGroups(std::uint32_t stored) {
    // Inverting turns "may not use" into "may use"; the loop then mirrors the bits inside each
    // byte while the bytes keep their places. If just bit 7 of the stored value is clear, the
    // inverted value has only bit 7 set, which moves to 0 * 8 + 7 - 7 = 0, group A.
    std::uint32_t inverted = ~stored, groups = 0;
    for (unsigned bit = 0; bit < 32; ++bit)
        if (inverted & (std::uint32_t{1} << bit)) groups |= std::uint32_t{1} << ((bit / 8) * 8 + 7 - bit % 8);
    // Bits beyond the known groups are cut off, since inverting would otherwise turn unused zero
    // bits into groups.
    return groups & ALL_GROUPS;
}

// Here the header gives the number of nodes, so the loop runs by count, and a record that cannot
// be read is an error and not the end of the list.
bool readFastEchoNodes(const SourceFile& source, NodeRun& run) {
    // The 4644-byte header goes on the heap instead of the stack; if that allocation fails, the
    // runner's bad_alloc handler reports it.
    auto header = std::make_unique<fastecho::Header>();
    if (!source.read(0, *header)) return run.refuse("Read error");
    unsigned count = header->u16<fastecho::NODE_COUNT>(), recordSize = header->u16<fastecho::NODE_RECORD_SIZE>();
    if (recordSize < fastecho::Record::SIZE) return run.refuse("Wrong record size");
    // The nodes start after the fixed header and a block of variable size. With 200 extra bytes
    // and 96-byte records, the first node is at 4844 and the third at 5036.
    std::int64_t first = static_cast<std::int64_t>(fastecho::Header::SIZE + header->u32<fastecho::EXTRA_SIZE>());
    for (unsigned n = 0; n < count; ++n) {
        fastecho::Record record;
        if (!source.read(first + std::int64_t{n} * recordSize, record)) return run.refuse("Read error");
        NodeRecord node = newNode(record.address<0>());
        node.useAka = static_cast<std::uint8_t>(record.byte<fastecho::USE_AKA>());
        // The stored bit marks a passive node, so the active flag is set when it is clear.
        if (!(record.byte<fastecho::FLAGS>() & fastecho::PASSIVE)) node.flags |= NODE_ACTIVE;
        setFieldText(node.packetPassword, record.text<fastecho::PACKET_PASSWORD>().substr(0, 8));
        setFieldText(node.areaMgrPassword, record.text<fastecho::AREAMGR_PASSWORD>().substr(0, 8));
        node.writeLevel = static_cast<std::uint16_t>(record.u16<fastecho::WRITE_LEVEL>());
        node.groups = fastEchoGroups(record.u32<fastecho::GROUPS>());
        setFieldText(node.sysopName, record.text<fastecho::SYSOP>().substr(0, 35));
        if (!run.add(node)) return false;
    }
    return true;
}

// --- IMAIL.ND --------------------------------------------------------------------

namespace imail {
constexpr Field SYSOP{8, 38};
constexpr Field AREAMGR_PASSWORD{46, 21};
constexpr std::size_t ATTACH_MODE = 67;
constexpr Field GROUPS{69, 27};
constexpr std::size_t CAPABILITY = 96;
constexpr std::size_t FLAGS = 98;
constexpr std::size_t MORE_FLAGS = 99;
constexpr Field PACKET_PASSWORD{103, 9};
using Record = RecordReader<136>;
// Indexed by the stored mode byte, so the order of the entries is part of the file format: mode 1
// is hold, mode 5 hold direct.
constexpr std::uint16_t ATTACH_OF_MODE[] = {ATTACH_NONE,        ATTACH_HOLD, ATTACH_CRASH,        ATTACH_NONE,
                                            ATTACH_DIRECT,      ATTACH_HOLD_DIRECT, ATTACH_CRASH_DIRECT, ATTACH_DIRECT};
}  // namespace imail

// The file has no header: 136-byte records start at offset 0 and run until a read fails.
bool readIMailNodes(const SourceFile& source, NodeRun& run) {
    imail::Record record;
    std::int64_t offset = 0;
    for (; source.read(offset, record); offset += imail::Record::SIZE) {
        NodeRecord node = newNode(record.address<0>());
        setFieldText(node.sysopName, record.text<imail::SYSOP>().substr(0, 35));
        setFieldText(node.areaMgrPassword, record.text<imail::AREAMGR_PASSWORD>().substr(0, 16));
        unsigned mode = record.byte<imail::ATTACH_MODE>();
        // A mode of 8 or more has no table entry and becomes ATTACH_NONE instead of reading past
        // the table.
        node.attachStatus = mode < std::size(imail::ATTACH_OF_MODE) ? imail::ATTACH_OF_MODE[mode] : std::uint16_t{ATTACH_NONE};
        // The groups are stored as text of group letters here, not as a bit set as in the TosScan
        // and FastEcho records.
        node.groups = groupLettersToMask(record.text<imail::GROUPS>());
        node.capability = static_cast<std::uint16_t>(record.u16<imail::CAPABILITY>());
        unsigned flags = record.byte<imail::FLAGS>();
        node.flags = NODE_ACTIVE;
        if (flags & 0x01) node.flags |= NODE_REMOTE_MAINT;
        if (flags & 0x40) node.flags |= NODE_ALLOW_RESCAN;
        if (flags & 0x80) node.flags |= NODE_NOTIFY;
        if (record.byte<imail::MORE_FLAGS>() & 0x04) node.flags |= NODE_FORWARD_REQUESTS;
        setFieldText(node.packetPassword, record.text<imail::PACKET_PASSWORD>().substr(0, 8));
        if (!run.add(node)) return false;
    }
    return run.endOfRecords(source, offset);
}

}  // namespace

void importTosScanNodes(Dialogs& dialogs) {
    runNodeConverter(dialogs, "Too many nodes listed in NodeFile.FD", readTosScanNodes);
}

void importGEchoNodes(Dialogs& dialogs) {
    runNodeConverter(dialogs, "Too many nodes listed in GEcho nodes file", readGEchoNodes);
}

void importFastEchoNodes(Dialogs& dialogs) { runNodeConverter(dialogs, "Too many nodes listed", readFastEchoNodes); }

void importIMailNodes(Dialogs& dialogs) {
    runNodeConverter(dialogs, "Too many nodes listed in IMAIL.Nd", readIMailNodes);
}
