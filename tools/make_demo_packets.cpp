// Writes a packet from the demo node's first link into its inbound: echomail
// for each of its areas and one it does not carry, a duplicate, and a
// netmail for the SysOp. A packet of that name already there is left as it is.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/names.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/tool_arguments.h"

namespace {

// Two helpers shape the messages: echomail wraps a body in its control lines and passes it to
// fromLink, which fills in the header, while the netmail goes to fromLink directly. main settles
// the target path and checks that it is free before it builds anything, then hands the finished
// bytes over in one write. The addresses are also spelled out as literals in the helpers, the
// netmail and the printed texts, so a change to these constants has to be made there too.
const NodeAddress LINK{2, 5020, 1, 0};
const NodeAddress DEMO_NODE{2, 5020, 999, 0};
constexpr const char* PACKET_NAME = "0000D3E0.PKT";

constexpr std::string_view USAGE =
    "usage: make_demo_packets <inbound directory>\n"
    "Writes the packet 0000D3E0.PKT of 6 messages from 2:5020/1 to the demo node\n"
    "2:5020/999 into <inbound directory>, unless a packet of that name is there.\n";

PacketMessage fromLink(const std::string& to, const std::string& subject, const std::string& text) {
    PacketMessage message;
    message.originNet = message.destinationNet = 5020;
    message.originNode = LINK.node;
    message.destinationNode = DEMO_NODE.node;
    message.from = "Link SysOp";
    message.to = to;
    message.subject = subject;
    message.text = text;
    return message;
}

// The AREA line has to come first in the text, since it marks the message as echomail. The serial
// becomes eight hex digits, so 1 gives "2:5020/1 00000001". Equal arguments yield identical
// messages.
PacketMessage echomail(const std::string& area, const std::string& body, int serial) {
    char msgid[32];
    std::snprintf(msgid, sizeof msgid, "%08X", serial);
    return fromLink("All", "Hello " + area,
                    "AREA:" + area + "\r\x01MSGID: 2:5020/1 " + msgid + "\r" + body +
                        "\r--- demo\r * Origin: The demo link (2:5020/1)\rSEEN-BY: 5020/1\r\x01PATH: 5020/1\r");
}

}  // namespace

int main(int argc, char** argv) {
    // argv[1] is read only once this check has returned no exit code.
    if (std::optional<int> exitCode = refuseArguments(argc, argv, USAGE)) return *exitCode;
    std::string inbound = argv[1];
    if (inbound.back() != '/') inbound += '/';
    const std::string path = platform::resolveName(inbound, PACKET_NAME);
    if (platform::entryType(path) != platform::EntryType::Missing) {
        std::fprintf(stderr, "make_demo_packets: %s is there already; nothing changed\n", path.c_str());
        return 1;
    }
    PacketBuilder packet(PacketKind::Type2Plus, LINK, DEMO_NODE);
    packet.message(echomail("DEMO.HUDSON", "This one goes into Hudson board 1.", 1))
        .message(echomail("DEMO.JAM", "This one goes into the JAM base.", 2))
        .message(echomail("DEMO.PASS", "This one only passes through to 2:5020/2.", 3))
        .message(echomail("DEMO.UNKNOWN", "Nobody here carries this area: bad board 3.", 4))
        .message(echomail("DEMO.HUDSON", "This one goes into Hudson board 1.", 1))
        .message(fromLink("SysOp", "Welcome", "\x01INTL 2:5020/999 2:5020/1\rA netmail for the SysOp.\r"));
    const std::string bytes = packet.bytes();
    if (!platform::writeFileAtomically(path, bytes.data(), bytes.size(), platform::MODE_SHARED)) {
        std::fprintf(stderr, "make_demo_packets: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("A packet of 6 messages from 2:5020/1 written to %s\n", path.c_str());
    return 0;
}
