// A whole toss after a stopped run: the input's first two parts are
// received packets in the inbound of the fuzz node (fuzz_node.h), the next
// ones what a run stopped in the middle of its work left for the next start
// to recover (an empty part leaves its file out): the journals of the JAM
// bases, of the outgoing packets, of the netmail files, of the duplicate
// keys and of a Scan's marks, whose paths name the node as "~/"
// (withNodePaths), raw bytes or written through the journal writer, whole,
// torn or damaged as the part says (writeJournalPart), then the Scan's
// batch file, an outgoing packet outbound/00000001.TMP, the .jhr, .jdt,
// .jdx and .jlr of the JAM area, and the list and the file of a toss's
// group of packets.
// "ZARVO2 Toss" runs in-process (its main, renamed, in zarvo2_main.cpp),
// with Remove RE, LF and soft-CR removal, reply chains, sharing and
// duplicate detection on; it recovers first, then tosses.
//
// A run that ends early has its lock let go, as the end of the process
// would. A toss that leaves files of the node open aborts, and so does one
// that ends with exit code 0 but leaves a packet in the inbound (a damaged
// base may end the run with an error, keeping the packet for the next).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_node.h"
#include "fuzz_support.h"
#include "msgbase/dupe_journal.h"
#include "msgbase/jam_journal.h"
#include "msgbase/msg_file_journal.h"
#include "msgbase/outbound_journal.h"
#include "msgbase/scan_marks.h"
#include "msgbase/toss_group.h"
#include "shared/config.h"
#include "shared/kludges.h"

int zarvo2Main(int argc, char** argv);

namespace {

constexpr const char* PACKETS[] = {"00000001.PKT", "00000002.PKT"};

// A file left by the stopped run; a journal names files of the node.
struct LeftFile {
    std::string path;
    bool journal = false;
};

std::vector<LeftFile> leftFiles() {
    const NodeLayout& node = fuzzNode();
    std::vector<LeftFile> files = {{node.root + JAM_JOURNAL_NAME, true},
                                   {node.outbound() + OUTBOUND_JOURNAL_NAME, true},
                                   {node.root + MSG_FILE_JOURNAL_NAME, true},
                                   {node.root + DUPE_JOURNAL_NAME, true},
                                   {node.root + SCAN_MARKS_NAME, true},
                                   {node.root + SCAN_BATCH_NAME},
                                   {node.outbound() + "00000001.TMP"}};
    for (const char* extension : JAM_EXTENSIONS) files.push_back({fuzzJamBase() + extension});
    files.push_back({node.root + TOSS_GROUP_LIST_NAME, true});
    files.push_back({node.root + TOSS_GROUP_NAME});
    return files;
}

// Lays out the node with the packets and the files left; false when a
// journal names a file outside the node.
bool layOutStoppedRun(const std::vector<std::string_view>& parts, const std::vector<LeftFile>& left) {
    layOutFuzzNode();
    std::size_t part = 0;
    for (const char* name : PACKETS) writeFilePart(fuzzNode().inbound() + name, parts[part++]);
    for (const LeftFile& file : left) {
        const std::string_view bytes = parts[part++];
        if (!file.journal) {
            writeFilePart(file.path, bytes);
            continue;
        }
        const std::optional<std::string> text = withNodePaths(bytes);
        if (!text) return false;
        writeJournalPart(file.path, *text);
    }
    return true;
}

// Every packet of a successful toss leaves the inbound: tossed and
// deleted, or set aside under another extension for the SysOp.
bool packetLeftInInbound() {
    for (const auto& entry : std::filesystem::directory_iterator(fuzzNode().inbound()))
        if (equalsNoCase(entry.path().extension().string(), ".PKT")) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<LeftFile> left = leftFiles();
    if (!layOutStoppedRun(splitParts(data, size, std::size(PACKETS) + left.size()), left)) return -1;
    if (runProgram(zarvo2Main, {"ZARVO2", "Toss"}) == 0 && packetLeftInInbound()) {
        std::fprintf(stderr, "a packet is left in the inbound, to be tossed again at every run; the log:\n%s\n",
                     fuzzNodeLog().c_str());
        std::abort();
    }
    return 0;
}
