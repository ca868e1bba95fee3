// A whole toss: the input as one or two received packets (split at the part
// separator) in the inbound of the fuzz node (fuzz_node.h), tossed by
// "ZARVO2 Toss" run in-process (its main, renamed, in zarvo2_main.cpp), with
// Remove RE, LF and soft-CR removal, reply chains, sharing and duplicate
// detection on.
//
// A run that ends early has its lock let go, as the end of the process
// would. A toss that leaves files of the node open, or a packet in the
// inbound, aborts.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "fuzz_node.h"
#include "fuzz_support.h"
#include "shared/config.h"
#include "shared/kludges.h"

int zarvo2Main(int argc, char** argv);

namespace {

// Every packet must leave the inbound: tossed and deleted, or set aside
// under another extension for the SysOp.
bool packetLeftInInbound() {
    for (const auto& entry : std::filesystem::directory_iterator(fuzzNode().inbound()))
        if (equalsNoCase(entry.path().extension().string(), ".PKT")) return true;
    return false;
}

void tossOnce(std::span<const std::string_view> packets) {
    layOutFuzzNode();
    const char* names[] = {"00000001.PKT", "00000002.PKT"};
    for (std::size_t i = 0; i < packets.size(); ++i)
        writeFilePart(fuzzNode().inbound() + names[i], packets[i]);
    runProgram(zarvo2Main, {"ZARVO2", "Toss"});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tossOnce(splitParts(data, size, 2));
    if (packetLeftInInbound()) {
        std::fprintf(stderr, "a packet is left in the inbound, to be tossed again at every run; the log:\n%s\n",
                     fuzzNodeLog().c_str());
        std::abort();
    }
    return 0;
}
