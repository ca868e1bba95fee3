// MUDREY2 on a damaged node: the input's first part is the command line
// after the program's name (words split at blanks; the command must be
// Maint, Stat, Sort, Delete, Undelete, Move or AddNew, by name or letter),
// the next parts are the Hudson base's MSGINFO.BBS, MSGIDX.BBS,
// MSGTOIDX.BBS, MSGHDR.BBS, MSGTXT.BBS and LASTREAD.BBS, then Zarvo.BDE,
// then the .jhr, .jdt, .jdx and .jlr of the JAM area (an empty part leaves
// its file out). The command runs in-process on the fuzz node (fuzz_node.h)
// as "MUDREY2 <command line>"; a run that ends early has its lock let go,
// as the end of the process would. A run that leaves files of the node
// open aborts.
#include <string>
#include <vector>

#include "fuzz_node.h"
#include "fuzz_support.h"
#include "shared/config.h"
#include "shared/kludges.h"

int mudrey2Main(int argc, char** argv);

namespace {

constexpr const char* BASE_FILES[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS",
                                      "MSGTXT.BBS", "LASTREAD.BBS"};
constexpr std::size_t PARTS = 1 + std::size(BASE_FILES) + 1 + std::size(JAM_EXTENSIONS);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> parts = splitParts(data, size, PARTS);
    std::vector<std::string> words = commandLine("MUDREY2", parts[0]);
    if (!runsOneOf(words, {"MAINT", "M", "STAT", "S", "SORT", "T", "DELETE", "D", "UNDELETE", "U", "MOVE", "V",
                           "ADDNEW", "W"}))
        return 0;
    layOutFuzzNode();
    std::size_t part = 1;
    for (const char* name : BASE_FILES) writeFilePart(fuzzNode().messageBase() + name, parts[part++]);
    writeFilePart(fuzzNode().root + "Zarvo.BDE", parts[part++]);
    for (const char* extension : JAM_EXTENSIONS) writeFilePart(fuzzJamBase() + extension, parts[part++]);
    runProgram(mudrey2Main, std::move(words));
    return 0;
}
