// Node addresses on any text: the input's first part read as an address
// text, the second as a netmail's text with its MSGID, INTL, FMPT and TOPT
// lines, the message's header addresses taken from the first 16 bytes of
// the second part. An address that parses must read back the same from the
// text it is written as.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "shared/address.h"
#include "shared/config.h"
#include "shared/message_address.h"
#include "shared/message_buffer.h"

namespace {

void checkRoundTrip(std::string_view text) {
    NodeAddress address;
    const std::size_t read = readNodeAddress(text, address);
    if (read > text.size()) std::abort();
    std::optional<NodeAddress> whole = parseNodeAddressText(text);
    if (whole && read == 0) std::abort();
    if (read == 0) return;
    for (const std::string& written : {formatNodeAddress(address), formatNodeAddressFull(address)}) {
        std::optional<NodeAddress> again = parseNodeAddressText(written);
        // Without a zone the text has none to give back.
        if (address.zone != 0 && (!again || !(*again == address))) std::abort();
    }
}

void setUp() {
    config = ConfigRecord{};
    config.akas[0] = {{2, 280, 1, 0}, 27001};
    config.akas[1] = {{2, 280, 1, 5}, 0};
    config.akas[2] = {{1, 100, 1, 0}, 100};
}

void convertAddresses(std::string_view part) {
    static MessageBuffer& message = *new MessageBuffer(8 * 1024);
    message.clear();
    if (part.size() >= 2 * sizeof(NodeAddress)) {
        std::memcpy(&message.origin, part.data(), sizeof(NodeAddress));
        std::memcpy(&message.destination, part.data() + sizeof(NodeAddress), sizeof(NodeAddress));
        part.remove_prefix(2 * sizeof(NodeAddress));
    }
    part = part.substr(0, std::min(part.find('\0'), message.text.capacity() - 1));
    message.text.assign(part);
    parseKludgeAddress(message.text.c_str(), "\x01ZARVO SRC: ");
    resolveNetmailZones(message);
    convertPointsToFakenet(message);
    convertFakenetToPoints(message);
    addIntlKludge(message);
    if (message.text.length() >= message.text.capacity()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (setUp(), true);
    (void)ready;
    const std::vector<std::string_view> parts = splitParts(data, size, 2);
    checkRoundTrip(parts[0]);
    NodeAddress origin{}, destination{};
    setNetmailZones(origin, destination, parts[0], parts[1]);
    convertAddresses(parts[1]);
    return 0;
}
