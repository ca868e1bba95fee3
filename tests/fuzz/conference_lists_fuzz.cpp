// Binary conference lists on any bytes: the input as a list arriving in the
// inbound, taken in when it comes from the configured BCL uplink and is
// whole, and then read entry by entry as the area manager reads an uplink's
// stored list.
#include <cstdlib>
#include <filesystem>

#include "fuzz_support.h"
#include "mailproc/conference_lists.h"
#include "shared/config.h"
#include "shared/text_field.h"

namespace {

UplinkRecord& setUp() {
    config = ConfigRecord{};
    config.akas[0] = {{2, 280, 1, 0}, 0};
    configDirectory = scratchDirectory() + "config/";
    setPathField(config.inboundPath, scratchDirectory() + "inbound/");
    UplinkRecord& uplink = config.uplinks[0];
    uplink.address = {2, 280, 5, 0};
    uplink.areasFileType = UPLINK_LIST_BCL;
    return uplink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static UplinkRecord& uplink = setUp();
    clearScratchDirectory();
    std::filesystem::create_directory(configDirectory);
    std::filesystem::create_directory(fieldText(config.inboundPath));
    setFieldText(uplink.areasFileName, "");
    writeBytes(std::string(fieldText(config.inboundPath)) + "12345678.BCL",
               std::string_view(reinterpret_cast<const char*>(data), size));
    if (receiveBclFile("12345678.BCL") != 1 || !openUplinkBcl(uplink)) return 0;
    std::string_view tag, description;
    while (readBclEntry(tag, description) == 1) {
        if (tag.size() + description.size() > size) std::abort();
    }
    closeBclFile();
    return 0;
}
