// ZARVO.PCK rules on any text: the input's first part is one line of the
// rule editor (cut where the file's 64-byte line ends it), its second the
// netmail waiting to be routed, 10 bytes a message (zone, net, node, point
// and attribute, each a u16). The mail processor reads and applies every
// line; one that the editor's check lets pass must never end the run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "mailproc/pack_manager.h"
#include "setup/ui/field_editor.h"
#include "shared/services.h"

namespace {

constexpr std::size_t MESSAGE_BYTES = 10;

std::string lastLine;

void endOnErrorlevel(std::string_view text, std::uint16_t, unsigned errorlevel) {
    lastLine = text;
    if (errorlevel != 0) throw RunExit{static_cast<int>(errorlevel)};
}

std::uint16_t wordAt(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

PackTable waitingNetmail(std::string_view bytes) {
    PackTable table;
    for (std::uint32_t number = 1; bytes.size() >= MESSAGE_BYTES && table.size() < MAX_PACK_ENTRIES; ++number) {
        PackEntry entry;
        entry.number = number;
        entry.destination = {wordAt(bytes, 0), wordAt(bytes, 2), wordAt(bytes, 4), wordAt(bytes, 6)};
        entry.attribute = wordAt(bytes, 8);
        table.push_back(entry);
        bytes.remove_prefix(MESSAGE_BYTES);
    }
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    services.logEntry = endOnErrorlevel;
    const std::vector<std::string_view> parts = splitParts(data, size, 2);
    const std::string line(parts[0].substr(0, strnlen(parts[0].data(), std::min(parts[0].size(), PACK_RULE_SIZE - 1))));
    PackTable table = waitingNetmail(parts[1]);
    const bool passesTheEditor = routingLineFault(line).empty();
    try {
        parsePackRule(table, line, 0);
    } catch (const RunExit& exit) {
        if (passesTheEditor) {
            std::fprintf(stderr, "the editor lets \"%s\" pass, the mail processor ends the run on it: %s\n",
                         line.c_str(), lastLine.c_str());
            std::abort();
        }
    }
    return 0;
}
