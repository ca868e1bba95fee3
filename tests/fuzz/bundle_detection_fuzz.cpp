// Bundle detection on any bytes: the input as a received mail bundle whose
// archiver is told from its first bytes.
#include <cstdlib>

#include "fuzz_support.h"
#include "mailproc/archivers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = scratchDirectory() + "00000001.MO0";
    writeBytes(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const std::uint8_t method = detectArchiveType(path);
    if (method != ARCHIVE_UNRECOGNISED && method != ARCHIVE_UNREADABLE && archiveMethodLabel(method).empty())
        std::abort();
    return 0;
}
