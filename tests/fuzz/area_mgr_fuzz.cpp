// An AreaMgr request on any text: the input's first part is the subject
// (the password and its options), the second the request lines. The request
// lies in the netmail directory of the fuzz node (fuzz_node.h) as a netmail
// from its first link to "AreaFix", and "ZARVO2 Mgr" answers it in-process.
// The link may have areas asked from the uplink, which carries NEW.AREA
// and OTHER.NEW; the third part's first letter says what base such a new
// area gets: 'H' the next free Hudson board, 'J' a JAM base in the node's
// directory, anything else none (pass-through). The next parts are the
// .jhr, .jdt, .jdx and .jlr of the JAM area, whose messages a rescan sends
// (an empty part leaves its file out).
// A run that ends early has its lock let go, as the end of the process
// would. A run that leaves files of the node open aborts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_node.h"
#include "fuzz_support.h"
#include "shared/address.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/msg_files.h"
#include "shared/text_field.h"
#include "tools/lib/record_fixtures.h"

int zarvo2Main(int argc, char** argv);

namespace {

std::string requestFile(std::string_view subject, std::string_view lines) {
    StoredMessageHeader header{};
    setFieldText(header.fromName, "Requesting SysOp");
    setFieldText(header.toName, "AreaFix");
    setFieldText(header.subject, std::string(subject.substr(0, sizeof header.subject - 1)));
    setFieldText(header.dateText, "17 May 24  12:00:00");
    header.originNet = FUZZ_LINK_A.net;
    header.originNode = FUZZ_LINK_A.node;
    header.destinationNet = FUZZ_NODE.net;
    header.destinationNode = FUZZ_NODE.node;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes += "\x01INTL " + formatNodeAddress(FUZZ_NODE) + ' ' + formatNodeAddress(FUZZ_LINK_A) + "\r\x01MSGID: " +
             formatNodeAddress(FUZZ_LINK_A) + " 12345678\r";
    bytes += lines;
    bytes += '\0';
    return bytes;
}

// The defaults of the areas asked from the uplink.
void writeNewAreaDefaults(std::string_view kind) {
    AreaDefaults defaults{};
    const char letter = kind.empty() ? '\0' : kind.front();
    defaults.hudsonBoard = letter == 'H' ? NEW_AREA_HUDSON : letter == 'J' ? NEW_AREA_JAM : NEW_AREA_PASS_THROUGH;
    setPathField(defaults.jamBase, fuzzNode().root);
    if (writeAreaDefaults(defaults)) return;
    std::fprintf(stderr, "cannot write the area defaults in %s\n", fuzzNode().root.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> parts = splitParts(data, size, 3 + std::size(JAM_EXTENSIONS));
    layOutFuzzNode();
    writeBytes(fuzzNode().netmail() + "1.MSG", requestFile(parts[0], parts[1]));
    writeNewAreaDefaults(parts[2]);
    std::size_t part = 3;
    for (const char* extension : JAM_EXTENSIONS) writeFilePart(fuzzJamBase() + extension, parts[part++]);
    runProgram(zarvo2Main, {"ZARVO2", "Mgr"});
    return 0;
}
