// ZARVO2 Scan and Toss /B on damaged bases: the input's first part is the
// command line after the program's name (words split at blanks; the
// command must be Scan or Toss, by name or letter, with any switches), the
// next parts are the Hudson base's MSGINFO.BBS, MSGIDX.BBS, MSGTOIDX.BBS,
// MSGHDR.BBS and MSGTXT.BBS and its scan lists ECHOMAIL.BBS and
// NETMAIL.BBS, then the .jhr, .jdt, .jdx and .jlr of the JAM area, then
// the JAM scan list ECHOMAIL.JAM, whose base paths name the node as "~/"
// (withNodePaths; an empty part leaves its file out). The command runs
// in-process on the fuzz node (fuzz_node.h), whose bad board is 3:
// messages there are walked by the re-toss of /B. A run that ends early has
// its lock let go, as the end of the process would. A run that leaves files
// of the node open aborts.
#include <optional>
#include <string>
#include <vector>

#include "fuzz_node.h"
#include "fuzz_support.h"
#include "shared/config.h"
#include "shared/kludges.h"

int zarvo2Main(int argc, char** argv);

namespace {

constexpr const char* BASE_FILES[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS",
                                      "MSGTXT.BBS",  "ECHOMAIL.BBS", "NETMAIL.BBS"};
constexpr std::size_t PARTS = 1 + std::size(BASE_FILES) + std::size(JAM_EXTENSIONS) + 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> parts = splitParts(data, size, PARTS);
    std::vector<std::string> words = commandLine("ZARVO2", parts[0]);
    if (!runsOneOf(words, {"SCAN", "S", "TOSS", "T"})) return 0;
    layOutFuzzNode();
    std::size_t part = 1;
    for (const char* name : BASE_FILES) writeFilePart(fuzzNode().messageBase() + name, parts[part++]);
    for (const char* extension : JAM_EXTENSIONS) writeFilePart(fuzzJamBase() + extension, parts[part++]);
    const std::optional<std::string> jamList = withNodePaths(parts[part]);
    if (!jamList) return -1;
    writeFilePart(fuzzNode().messageBase() + "ECHOMAIL.JAM", *jamList);
    runProgram(zarvo2Main, std::move(words));
    return 0;
}
