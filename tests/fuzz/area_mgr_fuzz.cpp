// An AreaMgr request on any text: the input's first part is the subject
// (the password and its options), the second the request lines. The request
// lies in the netmail directory of the fuzz node (fuzz_node.h) as a netmail
// from its first link to "AreaFix", and "ZARVO2 Mgr" answers it in-process.
// A run that ends early has its lock let go, as the end of the process
// would. A run that leaves files of the node open aborts.
#include <string>

#include "fuzz_node.h"
#include "fuzz_support.h"
#include "shared/address.h"
#include "shared/config.h"
#include "shared/msg_files.h"
#include "shared/text_field.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> parts = splitParts(data, size, 2);
    layOutFuzzNode();
    writeBytes(fuzzNode().netmail() + "1.MSG", requestFile(parts[0], parts[1]));
    runProgram(zarvo2Main, {"ZARVO2", "Mgr"});
    return 0;
}
