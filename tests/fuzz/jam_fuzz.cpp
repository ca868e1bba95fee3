// The JAM readers and writer on any bytes: the input's first four parts as
// the .jhr, .jdt, .jdx and .jlr of a base, the fifth as the text of a
// message to append (its lines ending in CR, LF or both, its control lines
// split off into subfields). The base is opened and every message its index
// names read into a message buffer (header, subfields, text); the message
// is appended to it and cut back again; then the base is packed by the JAM
// maintenance, with purging and reply-prefix removal as the first byte of
// the last-read part asks.
#include <cstdlib>
#include <cstring>
#include <span>

#include "fuzz_support.h"
#include "msgbase/jam_base.h"
#include "msgbase/jam_maint.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/message_buffer.h"
#include "shared/text_field.h"

namespace {

constexpr unsigned MESSAGE_KB = 16;
constexpr unsigned MAX_MESSAGES_READ = 200;

MessageBuffer& setUp() {
    quietScreen();
    config = ConfigRecord{};
    config.maxMessageSizeKb = MESSAGE_KB;
    setPathField(config.messageBasePath, scratchDirectory());
    openLog("FUZZ", 0);
    static MessageBuffer message(MESSAGE_KB * 1024);
    return message;
}

void readEveryMessage(const std::string& base, MessageBuffer& message) {
    const JamBaseHeader* baseHeader = nullptr;
    if (!jamOpenBase(base, baseHeader, false)) return;
    JamIndexRecord record{};
    std::vector<char> subfields;
    bool more = jamReadIndex(record, 1);
    for (unsigned read = 0; more && read < MAX_MESSAGES_READ; ++read, more = jamReadNextIndex(record)) {
        if (isEmptySlot(record)) continue;
        JamMessageHeader header{};
        message.clear();
        if (!jamReadMessageHeader(record.hdrOffset, header, subfields, &message)) continue;
        jamReadText(header.txtOffset, header.txtLen, message);
        jamSubfieldsToMessage(subfields, message);
        if (message.text.length() >= message.text.capacity()) std::abort();
    }
    jamCloseBaseNow();
}

JamBaseLengths lengthsOf(std::span<const std::string_view> files) {
    JamBaseHeader header{};
    std::memcpy(&header, files[0].data(), std::min(files[0].size(), sizeof header));
    return {static_cast<std::int64_t>(files[0].size()), static_cast<std::int64_t>(files[1].size()),
            static_cast<std::int64_t>(files[2].size()), header.baseMsgNum};
}

void appendAndCutBack(const std::string& base, std::span<const std::string_view> files, std::string_view text,
                      MessageBuffer& message) {
    message.clear();
    setFieldText(message.from, "Joe Sender");
    setFieldText(message.to, "All");
    setFieldText(message.subject, "Re: appended");
    message.year = 2024;
    message.month = 5;
    message.day = 17;
    message.text.assign(text.substr(0, std::min(text.find('\0'), message.text.capacity() - 1)));
    if (jamWriteMessage(base, message, false)) jamCutBackBase(base, lengthsOf(files));
    jamCloseBaseNow();
}

void pack(const std::string& base, std::string_view lastRead) {
    AreaRecord area{};
    std::memcpy(area.signature, AREA_SIGNATURE, sizeof area.signature);
    setFieldText(area.tag, "FUZZ.AREA");
    setPathField(area.jamBase, base);
    const std::uint8_t choice = lastRead.empty() ? 0 : static_cast<std::uint8_t>(lastRead[0]);
    area.daysOld = choice & 0x07;
    area.daysReceived = (choice >> 3) & 0x07;
    area.maxMessages = (choice >> 6) & 0x01;
    if (choice & 0x40) area.options |= AREA_KEEP_SYSOP;
    std::uint32_t switches = JAM_MAINT_PURGE | JAM_MAINT_STRIP_RE;
    if (choice & 0x80) switches |= JAM_MAINT_PURGE_ALL;
    std::uint32_t saved = 0;
    jamMaint(area, switches, "The Sysop", saved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MessageBuffer& message = setUp();
    const std::vector<std::string_view> parts = splitParts(data, size, 5);
    const std::span<const std::string_view> files(parts.data(), 4);
    clearScratchDirectory();
    const std::string base = scratchDirectory() + "base";
    const char* extensions[] = {".jhr", ".jdt", ".jdx", ".jlr"};
    for (std::size_t i = 0; i < files.size(); ++i) writeBytes(base + extensions[i], files[i]);
    readEveryMessage(base, message);
    appendAndCutBack(base, files, parts[4], message);
    pack(base, files[3]);
    return 0;
}
