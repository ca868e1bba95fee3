// The Hudson readers on any bytes: the input's parts as the files of a real
// base, its commit record, a working copy with its own, and the scan list
// ECHOMAIL.BBS (an empty part leaves its file out). The scan list is read;
// then, as a Toss with sharing on does it, the working copy is merged into
// the real base (each settled on its commit record first), a working copy
// is written with two messages, committed, closed and merged again. A run
// that ends on a fatal error (RunExit) is one way for a damaged base to go.
#include <cstdlib>

#include "fuzz_support.h"
#include "msgbase/hudson_files.h"
#include "msgbase/hudson_writer.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/message_buffer.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr const char* FILES[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS",
                                 "ZVCOMMIT.BBS", "MSGINFO.ZVL", "MSGIDX.ZVL", "MSGTOIDX.ZVL", "MSGHDR.ZVL",
                                 "MSGTXT.ZVL", "ZVCOMMIT.ZVL", "ECHOMAIL.BBS"};
constexpr std::uint16_t ECHO_BOARD = 1, NETMAIL_BOARD = 2, BAD_BOARD = 3, DUPE_BOARD = 4;

class NoCounters : public HudsonRunCounters {
public:
    void messageWritten() override {}
    void committed() override {}
};

MessageBuffer& setUp() {
    quietScreen();
    config = ConfigRecord{};
    config.maxMessageSizeKb = 16;
    config.msgBaseOptions = MB_SHARING | MB_QUICK_TOSS | MB_REMOVE_RE;
    config.badBoard = BAD_BOARD;
    config.dupBoard = DUPE_BOARD;
    config.netmailBoards[0] = NETMAIL_BOARD;
    setPathField(config.messageBasePath, scratchDirectory());
    openLog("FUZZ", 0);
    static MessageBuffer message(16 * 1024);
    return message;
}

void fillMessage(MessageBuffer& message) {
    message.clear();
    setFieldText(message.from, "Joe Sender");
    setFieldText(message.to, "All");
    setFieldText(message.subject, "Re: a subject");
    message.year = 2024;
    message.month = 5;
    message.day = 17;
    message.text.assign("AREA:HUDSON.AREA\r\x01MSGID: 2:280/5 12345678\rHello\r");
    message.seenBy.assign("SEEN-BY: 280/1 5\r");
    message.path.assign("\x01PATH: 280/5\r");
}

void tossIntoWorkingCopy(MessageBuffer& message) {
    static NoCounters counters;
    HudsonWriter writer;
    writer.counters = &counters;
    try {
        mergeWorkingBase(writer.base);
        measureHudsonBase(writer);
        openHudsonForToss(writer, 0);
        fillMessage(message);
        writeHudsonMessage(writer, message, ECHO_BOARD, 1);
        fillMessage(message);
        writeHudsonMessage(writer, message, NETMAIL_BOARD, 0);
        commitHudsonBase(writer);
        closeHudsonForToss(writer);
        mergeWorkingBase(writer.base);
    } catch (const RunExit&) {
    }
    unlockHudsonBase(writer.base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MessageBuffer& message = setUp();
    const std::vector<std::string_view> parts = splitParts(data, size, std::size(FILES));
    clearScratchDirectory();
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (!parts[i].empty()) writeBytes(scratchDirectory() + FILES[i], parts[i]);
    std::vector<std::uint16_t> entries;
    readScanList(ECHOMAIL_SCAN_LIST, entries);
    tossIntoWorkingCopy(message);
    return 0;
}
