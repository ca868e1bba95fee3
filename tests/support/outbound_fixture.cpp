/*
 * Sets up the global state that packing a packet needs, and reads back what the packing did. SetUp
 * installs the clock, the archiver command, the message buffers and a one-entry node table; pack()
 * then writes a packet and hands it to packMailPacket. The stub archiver leaves its notes in the
 * file "packed", which packed() returns line by line. The clock, tables and buffers are shared by
 * the whole program, so TearDown resets them for the next test.
 */
#include "support/outbound_fixture.h"

#include <filesystem>

#include "mailproc/bundles.h"
#include "mailproc/run_state.h"
#include "mailproc/run_tables.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/log.h"
#include "shared/message_buffer.h"
#include "shared/text_field.h"
#include "tools/lib/record_fixtures.h"

std::uint32_t OutboundFixture::monday() {
    return platform::makeWallTime({.year = 1995, .month = 0, .day = 2, .hour = 10});
}

NodeRecord OutboundFixture::zipNode(const NodeAddress& address) {
    NodeRecord record = makeNodeRecord(address);
    record.compression = ARCHIVE_ZIP;
    return record;
}

void OutboundFixture::SetUp() {
    platform::setClock(&clock);
    openLog("TOSS", 0);
    // The signature is written only while the bundle is missing or empty, so a second packet is
    // appended behind the first one's bytes.
    stubs.make("packer", "[ -s \"$1\" ] || printf 'PK\\003\\004' > \"$1\"\n"
                         "cat \"$2\" >> \"$1\"\n"
                         "printf '%s %s\\n' \"$(basename \"$1\")\" \"$(basename \"$2\")\" >> '" +
                             node.dir().file("packed") + "'");
    setFieldText(config.compressLines[ARCHIVE_ZIP].command, "packer %a %f");
    config.mailerType = MAILER_FRONTDOOR;
    ASSERT_TRUE(allocateMessageBuffers(64));
    nodeTable = {zipNode(NODE)};
    clearRunBundles();
    mailBombStop = 0;
}

void OutboundFixture::TearDown() {
    releaseMessageBuffers();
    nodeTable.clear();
    clearRunBundles();
    // The clock is a member of the fixture, so the global pointer to it must not outlive the test.
    platform::setClock(nullptr);
}

std::string OutboundFixture::packet(const std::string& name, const std::string& contents) const {
    node.dir().write("outbound/" + name, contents);
    return node.outbound() + name;
}

// The recipient comes first here but second in packMailPacket. It is looked up in nodeTable, where
// SetUp puts only NODE.
int OutboundFixture::pack(const std::string& name, const NodeAddress& to, const NodeAddress& from) {
    lastPath = packet(name);
    return packMailPacket(lastPath, from, to, findNode(to));
}

std::vector<std::string> OutboundFixture::packed() const {
    std::vector<std::string> lines;
    if (!platform::fileExists(node.dir().file("packed"))) return lines;
    const std::string text = node.dir().read("packed");
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

std::vector<std::string> OutboundFixture::outboundNames() const {
    return platform::directoryNames(node.outbound());
}
