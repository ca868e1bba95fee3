/*
 * Writes the in-memory node table back to the node file, switching off along the way the nodes
 * whose mail waits too long or grows too big. Routed nodes first take over the state of the system
 * that carries their mail, since the passive test reads those fields. Each record is then tested,
 * its notices are sent as netmail, and it is written at its table index.
 */
#include "mailproc/auto_passive.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "mailproc/netmail_dir.h"
#include "mailproc/netmail_scan.h"
#include "mailproc/run_tables.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/message_buffer.h"
#include "shared/record_file.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr const char* REACTIVATE =
    "\r\rYou can reactivate your system by sending a message containing %ACTIVE to Zarvo.";

// A system whose mail goes via another inherits that system's polling state.
void inheritRoutedState() {
    for (const NodeRecord& boss : nodeTable) {
        const NodeAddress bossAddress = boss.address;
        for (NodeRecord& node : nodeTable) {
            const NodeAddress via = node.viaSystem;
            if (!(via == bossAddress)) continue;
            // The bundle code stamps these two fields on the system that carries the mail, not on
            // the routed node, so without this copy the routed node would be judged on stale
            // values.
            node.newBundle = boss.newBundle;
            node.ref = boss.ref;
        }
    }
}

void sendNotice(MessageBuffer& message, std::string_view to, const NodeAddress& destination,
                const std::string& text) {
    setFieldText(message.from, "Zarvo AutoPassive");
    setFieldText(message.subject, "Status of system changed to Passive");
    setFieldText(message.to, to);
    message.origin = config.akas[0].address;
    message.destination = destination;
    message.attribute = MSG_PRIVATE;
    message.text.assign(text + "\r\r--- " + VERSION_STRING + "\r");
    writeLocalNetmail(message, NETMAIL_DIRECTORY, MSG_FINAL);
}

// Both notices of a node set passive: the SysOp's and the node's, each
// with its own words for why.
void tellBoth(const NodeRecord& node, const std::string& sysopReason, const std::string& nodeReason) {
    // One shared buffer serves both notices: the second call overwrites the first, which has
    // already been written out.
    MessageBuffer& message = *currentMessage;
    const std::string address = formatNodeAddress(node.address);
    const std::string sysop(fieldText(node.sysopName));
    sendNotice(message, fieldText(config.sysopName), config.akas[0].address,
               "The status of system " + address + " (SysOp " + sysop + ") has been changed to Passive because " +
                   sysopReason);
    sendNotice(message, sysop, node.address,
               "The status of your system " + address + " has been changed to Passive because " + nodeReason +
                   REACTIVATE);
}

// Whether the node goes passive in this run; its notices are sent.
bool goesPassive(const NodeRecord& node, std::size_t index) {
    // Starting a bundle sequence at '0' gives both fields the same time; a node where they differ
    // is left alone.
    if (!(node.flags & NODE_ACTIVE) || node.newBundle != node.ref) return false;
    char reason[192];
    const std::uint32_t limitKb = node.autoPassiveSize * 100u;
    // Division drops the remainder: with autoPassiveSize 5 the limit is 500 kb, and 513,023 bytes
    // still count as 500, so the node trips at 513,024.
    const std::uint32_t waitingKb = waitingBundleBytes(index) / 1024;
    if (node.autoPassiveSize != 0 && waitingKb > limitKb) {
        std::snprintf(reason, sizeof reason,
                      "the maximum total bundle size of %lu kb was exceed. The current total bundle size is %lu kb.",
                      static_cast<unsigned long>(limitKb), static_cast<unsigned long>(waitingKb));
        tellBoth(node, reason, reason);
        return true;
    }
    const std::uint32_t idle = runStartTime() - node.ref;
    // Zero days turns this test off, and a zero ref gives no start to count from. The 64-bit
    // factor keeps large settings from wrapping: 50000 days is 4,320,000,000 seconds, beyond 32
    // bits.
    if (node.autoPassiveDays != 0 && node.ref != 0 && idle >= node.autoPassiveDays * 86400ull) {
        std::snprintf(reason, sizeof reason, "did not poll for at least %u days.", node.autoPassiveDays);
        tellBoth(node, std::string("the system ") + reason, std::string("you ") + reason);
        return true;
    }
    return false;
}

}  // namespace

void autoPassive() {
    inheritRoutedState();
    ConfigFileHeader* header = nullptr;
    std::uint8_t* record = nullptr;
    if (!openRecordFile(RECORD_FILE_NODES, header, record)) return;
    // Records beyond the table (a file of more systems than a run holds)
    // stay as they are: the file never shrinks here.
    if (header->recordCount < nodeTable.size())
        setRecordCount(RECORD_FILE_NODES, static_cast<std::uint16_t>(nodeTable.size()));
    bool written = true;
    for (std::size_t i = 0; i < nodeTable.size(); ++i) {
        // Only the copy loses its active flag, so the table in memory still shows the node as
        // active afterwards.
        NodeRecord copy = nodeTable[i];
        if (goesPassive(copy, i)) copy.flags &= static_cast<std::uint16_t>(~NODE_ACTIVE);
        std::memcpy(record, &copy, sizeof copy);
        // The write stands before && so that an earlier failure doesn't skip the remaining
        // records.
        written = writeRecord(RECORD_FILE_NODES, static_cast<int>(i)) && written;
    }
    if (!closeRecordFile(RECORD_FILE_NODES) || !written) logEntry("Can't write ZARVO.NOD", LOG_ALWAYS, 0);
}
