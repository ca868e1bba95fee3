// The packet reader on any bytes: the input as a received packet, opened with
// its checks and read message by message to its end. Every message read must
// leave its fields and texts terminated.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "mailproc/packet_reader.h"
#include "shared/config.h"
#include "shared/message_buffer.h"
#include "shared/node_record.h"

namespace {

constexpr NodeAddress OWN{2, 280, 1, 0};

NodeRecord& anyNode(const NodeAddress&) {
    static NodeRecord node = defaultNodeRecord(0);
    return node;
}

template <std::size_t N>
void checkTerminated(const char (&field)[N]) {
    if (!std::memchr(field, 0, N)) std::abort();
}

void checkTerminated(const TextArea& text) {
    if (text.length() > text.capacity() - 1) std::abort();
}

MessageBuffer& setUp() {
    quietScreen();
    config = ConfigRecord{};
    config.akas[0] = AkaEntry{OWN, 27001};
    setPacketNodeLookup(anyNode);
    initPacketReader();
    static MessageBuffer message(16 * 1024);
    return message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MessageBuffer& message = setUp();
    clearScratchDirectory();
    const std::string path = scratchDirectory() + "00000001.PKT";
    writeBytes(path, std::string_view(reinterpret_cast<const char*>(data), size));
    if (openInboundPacket(path, 0) != PACKET_OK) return 0;
    while (readPackedMessage(message) == 0) {
        checkTerminated(message.from);
        checkTerminated(message.to);
        checkTerminated(message.subject);
        checkTerminated(message.dateText);
        checkTerminated(message.text);
    }
    closeInboundPacket();
    return 0;
}
