// A whole toss: the input as one or two received packets (split at the part
// separator) in the inbound of a small node, tossed by "ZARVO2 Toss" run
// in-process (its main, renamed, in zarvo2_main.cpp). The node carries a Hudson area, a JAM area and a
// pass-through area linked to two systems, areas that keep or drop SEEN-BYs,
// the bad and duplicate boards and the netmail directory, with Remove RE,
// LF and soft-CR removal, reply chains, sharing and duplicate detection on;
// outgoing packets go uncompressed into each link's packet directory.
//
// The node is laid out afresh in the scratch directory for every input, so
// that each toss starts from the same state. A run that ends early has its
// lock let go, as the end of the process would. A toss that leaves files of
// the node open, or a packet in the inbound, aborts.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/kludges.h"
#include "platform/process.h"
#include "shared/text_field.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/record_fixtures.h"

int zarvo2Main(int argc, char** argv);

namespace {

constexpr NodeAddress OURS{2, 280, 1, 0};
constexpr NodeAddress LINK_A{2, 280, 5, 0};
constexpr NodeAddress LINK_B{2, 280, 6, 0};

NodeRecord linkRecord(const NodeLayout& layout, const NodeAddress& address, const std::string& packets) {
    NodeRecord node = makeNodeRecord(address);
    node.compression = NODE_COMPRESSION_NONE;
    setPathField(node.pktPath, layout.root + packets);
    std::filesystem::create_directory(layout.root + packets);
    return node;
}

AreaRecord boardArea(const char* tag, std::uint16_t board, std::initializer_list<NodeAddress> links,
                     std::uint16_t options = 0) {
    AreaRecord area = makeAreaRecord(tag, links);
    area.hudsonBoard = board;
    area.options |= options;
    return area;
}

bool layOutNode(const NodeLayout& layout) {
    ConfigRecord record = makeNodeConfig(layout, OURS);
    checkPathField(record.messageBasePath, layout.messageBase());
    checkPathField(record.netmailPath, layout.netmail());
    checkPathField(record.inboundPath, layout.inbound());
    checkPathField(record.outboundPath, layout.outbound());
    checkPathField(record.logFileName, layout.logFile());
    record.akas[0].fakenet = 27001;
    record.netmailBoards[0] = 2;
    record.badBoard = 3;
    record.dupBoard = 4;
    record.msgBaseOptions |= MB_REMOVE_RE | MB_REMOVE_LF_SOFTCR | MB_UPDATE_REPLY_CHAINS;
    record.mailOptions |= MAIL_NEW_MAIL_WARNING;
    record.logMask = 0xFFFF;
    setFieldText(record.personalUserNames[0], "Joe Sender");
    setPathField(record.tossSummaryFile, layout.root + "summary.log");
    setPathField(record.tossedAreasList, layout.root + "tossed.lst");
    if (!writeNode(layout, record)) return false;

    config = record;
    config.maxExports = 64;
    configDirectory = layout.root;
    AreaRecord jam = makeAreaRecord("JAM.AREA", {LINK_A, LINK_B});
    setPathField(jam.jamBase, layout.root + "jamarea");
    return writeNodeFile({linkRecord(layout, LINK_A, "linka/"), linkRecord(layout, LINK_B, "linkb/")}) &&
           writeAreaFile({boardArea("DROP.SEENBY", 6, {LINK_A}), boardArea("HUDSON.AREA", 1, {LINK_A, LINK_B}), jam,
                          boardArea("KEEP.SEENBY", 5, {LINK_A}, AREA_IMPORT_SEENBY),
                          makeAreaRecord("PASS.AREA", {LINK_A, LINK_B})});
}

// The files of the node the process still has open.
std::vector<std::string> openNodeFiles(const NodeLayout& layout) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code gone;
        const std::string target = std::filesystem::read_symlink(entry, gone).string();
        if (target.starts_with(layout.root)) files.push_back(target);
    }
    return files;
}

// Every packet must leave the inbound: tossed and deleted, or set aside
// under another extension for the SysOp.
bool packetLeftInInbound(const NodeLayout& layout) {
    for (const auto& entry : std::filesystem::directory_iterator(layout.inbound()))
        if (equalsNoCase(entry.path().extension().string(), ".PKT")) return true;
    return false;
}

std::string readLog(const NodeLayout& layout) {
    std::ifstream in(layout.logFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void tossOnce(const NodeLayout& layout, std::span<const std::string_view> packets) {
    clearScratchDirectory();
    if (!layOutNode(layout)) {
        std::fprintf(stderr, "cannot lay out the node in %s\n", layout.root.c_str());
        std::abort();
    }
    const char* names[] = {"00000001.PKT", "00000002.PKT"};
    for (std::size_t i = 0; i < packets.size(); ++i)
        if (!packets[i].empty()) writeBytes(layout.inbound() + names[i], packets[i]);
    char program[] = "ZARVO2", command[] = "Toss";
    char* argv[] = {program, command, nullptr};
    zarvo2Main(2, argv);
    closeLockFile();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const NodeLayout layout{scratchDirectory()};
    static const bool ready = [] {
        platform::setEnvironment("ZARVO", layout.root);
        quietScreen();
        return true;
    }();
    (void)ready;
    tossOnce(layout, splitParts(data, size, 2));
    const std::vector<std::string> files = openNodeFiles(layout);
    if (!files.empty()) {
        std::fprintf(stderr, "the toss left files open:\n");
        for (const std::string& file : files) std::fprintf(stderr, "  %s\n", file.c_str());
        std::abort();
    }
    if (packetLeftInInbound(layout)) {
        std::fprintf(stderr, "a packet is left in the inbound, to be tossed again at every run; the log:\n%s\n",
                     readLog(layout).c_str());
        std::abort();
    }
    return 0;
}
