// The duplicate base on any bytes: the input's parts as ZARVO32.DUP, its
// journal ZARVO32.DUJ and the text of an echomail. The base is loaded, the
// message checked and committed, the base saved and loaded again: the
// message must then be found as a duplicate.
#include <cstdlib>

#include "fuzz_support.h"
#include "mailproc/dupe_base.h"
#include "shared/config.h"
#include "shared/message_buffer.h"
#include "shared/text_field.h"

namespace {

constexpr std::uint32_t AREA_CRC = 0x12345678;

MessageBuffer& setUp() {
    config = ConfigRecord{};
    config.mailOptions = MAIL_DUPE_DETECTION;
    config.msgBaseOptions = MB_QUICK_TOSS;
    config.dupRecords = 16;
    configDirectory = scratchDirectory();
    static MessageBuffer message(8 * 1024);
    return message;
}

void fillMessage(MessageBuffer& message, std::string_view text) {
    message.clear();
    setFieldText(message.from, "Joe");
    setFieldText(message.to, "All");
    setFieldText(message.subject, "Test");
    message.year = 1996;
    message.month = 1;
    message.day = 3;
    message.text.assign(text.substr(0, std::min(text.find('\0'), message.text.capacity() - 1)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MessageBuffer& message = setUp();
    const std::vector<std::string_view> parts = splitParts(data, size, 3);
    clearScratchDirectory();
    writeBytes(configDirectory + DUPE_FILE_NAME, parts[0]);
    if (!parts[1].empty()) writeBytes(configDirectory + DUPE_JOURNAL_NAME, parts[1]);
    fillMessage(message, parts[2]);

    loadDupeBase();
    isDuplicate(message, AREA_CRC);
    commitDupes();
    saveDupeBase();
    loadDupeBase();
    if (isDuplicate(message, AREA_CRC) != 1) std::abort();
    saveDupeBase();
    return 0;
}
