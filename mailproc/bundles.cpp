#include "mailproc/bundles.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "mailproc/archivers.h"
#include "mailproc/netmail_dir.h"
#include "mailproc/packet_format.h"
#include "mailproc/run_state.h"
#include "mailproc/run_tables.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/crc32.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

std::vector<RunBundleEntry> runBundleTable;

namespace {

constexpr const char* WEEKDAY_CODES = "SUMOTUWETHFRSA";
constexpr std::size_t BUNDLE_NAME_LENGTH = 12;  // "XXXXXXXX.DDS"

using std::uint16_t;

std::string outboundDirectory() { return makePath("", fieldText(config.outboundPath), ""); }

// A short name part: pattern takes one or two unsigned long values.
std::string format(const char* pattern, unsigned long a, unsigned long b = 0) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// Two numbers as four hex digits each: "%04hX%04hX", or lower case.
std::string hex4(uint16_t a, uint16_t b, bool lower) { return format(lower ? "%04lx%04lx" : "%04lX%04lX", a, b); }

bool isBinkleyStyle() { return config.mailerType == MAILER_BINKLEY || config.mailerType == MAILER_XENIA; }

// ---- Packet names ----

// The packet's path with its last three characters replaced.
std::string withExtension(const std::string& path, const char* extension) {
    return path.substr(0, path.size() >= 3 ? path.size() - 3 : path.size()) + extension;
}

bool isConferenceList(const std::string& path) { return path.size() >= 3 && path.ends_with("$$$"); }

std::string workingName(const std::string& path) { return withExtension(path, isConferenceList(path) ? "BCL" : "PKT"); }
std::string failureName(const std::string& path) { return withExtension(path, isConferenceList(path) ? "$$$" : "QQQ"); }

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// ---- Binkley-style directories ----

// A directory named in lower case inside parent, found in any case, created
// when missing; ends in '/'.
std::string subdirectory(const std::string& parent, const std::string& name) {
    std::string path = platform::resolveName(parent, name);
    if (!platform::isDirectory(path)) makeDirectory(path);
    return path + "/";
}

// The outbound of the destination's zone ("<outbound>.%03hx" for other zones
// than the main address's), and for a point its "%04hx%04hx.pnt" directory.
std::string binkleyDirectory(const NodeAddress& destination) {
    std::string directory = outboundDirectory();
    if (destination.zone != akaEntry(0).address.zone) {
        std::string outbound = directory.substr(0, directory.size() - 1);
        std::string parent = platform::directoryOf(outbound);
        directory = subdirectory(parent, outbound.substr(parent.size()) + format(".%03lx", destination.zone));
    }
    if (destination.point != 0) directory = subdirectory(directory, hex4(destination.net, destination.node, true) + ".pnt");
    return directory;
}

// The name of the node's flow files and busy flag without the extension.
std::string binkleyBaseName(const NodeAddress& destination) {
    return destination.point != 0 ? format("%08lx", destination.point) : hex4(destination.net, destination.node, true);
}

// ---- Busy flags ----

// The flag that shows another program is talking to the node, and the one
// this program holds while it makes a bundle for it.
struct BusyFlagNames {
    std::string directory;
    std::string own;
    std::string foreignPattern;  // empty: the own name in any case
    bool clearOwnFirst = false;
};

std::optional<BusyFlagNames> busyFlagNames(const NodeAddress& destination) {
    const std::string semaphores = makePath("", fieldText(config.semaphorePath), "");
    const bool semaphoreMailer = config.mailerType == MAILER_FRONTDOOR || config.mailerType == MAILER_INTERMAIL;
    if (semaphoreMailer && semaphores.empty()) return std::nullopt;  // no directory for the flags
    switch (config.mailerType) {
        case MAILER_FRONTDOOR: {
            std::string base = format("%08lX.`", crc32Upper(formatNodeAddress(destination)));
            return BusyFlagNames{semaphores, base + "ZV", base + "*", true};
        }
        case MAILER_INTERMAIL: {
            std::string digits = format("%07lX", crc32UpperBuf(&destination, sizeof destination) >> 4);
            std::string base = "X" + digits.substr(0, 6) + "." + digits.substr(6, 1);
            return BusyFlagNames{semaphores, base + "ZV", base + "*", true};
        }
        case MAILER_BINKLEY:
        case MAILER_XENIA:
            return BusyFlagNames{binkleyDirectory(destination), binkleyBaseName(destination) + ".bsy", "", false};
        default: return std::nullopt;
    }
}

// Held while one bundle is made; the own flag, when one was made, goes on
// every path.
class BusyFlag {
public:
    BusyFlag() = default;
    ~BusyFlag() { release(); }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

    // False when another program is talking to the node. With "Busy flags"
    // the own flag is created exclusively, so a mailer that creates its own
    // the same way never shares the node with us.
    bool take(const NodeAddress& destination) {
        std::optional<BusyFlagNames> names = busyFlagNames(destination);
        if (!names) return true;
        const std::string own = names->directory + names->own;
        if (names->clearOwnFirst) deleteFile(own);
        if (names->foreignPattern.empty() ? platform::fileExists(platform::resolveName(names->directory, names->own))
                                          : !findFiles(names->directory, names->foreignPattern,
                                                       platform::ATTR_HIDDEN | platform::ATTR_SYSTEM)
                                                 .empty())
            return false;
        if (!(config.mailOptions & MAIL_BUSY_FLAGS)) return true;
        handle_ = openFile(own, platform::OPEN_WRITE | platform::OPEN_CREATE | platform::OPEN_EXCLUSIVE,
                           platform::MODE_SHARED);
        if (handle_ >= 0) path_ = own;
        return handle_ >= 0 || platform::lastError() != platform::ErrorKind::Exists;
    }

    void release() {
        if (handle_ < 0) return;
        closeFile(handle_);
        deleteFile(path_);
        handle_ = -1;
    }

private:
    int handle_ = -1;
    std::string path_;
};

// ---- Bundle names ----

bool usesHashedName(const NodeAddress& from, const NodeAddress& to, const NodeRecord& node) {
    const NodeAddress main = akaEntry(0).address;
    if (config.mailOptions & MAIL_NEVER_ARCMAIL) return true;
    if (to.zone != main.zone && !(config.mailOptions & MAIL_OUT_OF_ZONE) && node.capability == CAPABILITY_TYPE_2PLUS)
        return true;
    return from.point != 0 || to.point != 0;
}

// The eight hex digits of a bundle's name.
std::string bundleBaseName(const NodeAddress& from, const NodeAddress& to, const NodeRecord& node) {
    if (!usesHashedName(from, to, node))
        return hex4(static_cast<uint16_t>(from.net - to.net), static_cast<uint16_t>(from.node - to.node), false);
    const NodeAddress main = akaEntry(0).address;
    char text[32];
    std::snprintf(text, sizeof text, "%hu:%hu/%hu.%hu", to.zone, static_cast<uint16_t>(to.net + main.point),
                  static_cast<uint16_t>(to.node - main.net), static_cast<uint16_t>(to.point + main.node));
    return format("%08lX", crc32Upper(text));
}

// "XXXXXXXX.DD": the name up to its sequence character.
std::string bundleStem(const NodeAddress& from, const NodeAddress& to, const NodeRecord& node) {
    const int weekday = platform::breakDown(runStartTime()).weekday;
    return bundleBaseName(from, to, node) + "." + std::string(WEEKDAY_CODES + 2 * weekday, 2);
}

// The bundles of one name already there: the highest sequence character and,
// for Binkley-style mailers, the bundle still open for more packets.
struct SequenceScan {
    char highest = 0;
    std::string openBundle;
};

SequenceScan scanSequence(const std::string& directory, const std::string& stem) {
    const bool extended = config.mailOptions & MAIL_EXT_BUNDLE_NAMES;
    const char last = extended ? 'Z' : '9';
    SequenceScan scan;
    char openSequence = 0;
    for (const platform::DirEntry& entry : findFiles(directory, stem + "?", 0)) {
        if (entry.name.size() != BUNDLE_NAME_LENGTH) continue;
        const char sequence = asciiUpper(entry.name.back());
        scan.highest = std::max(scan.highest, sequence);
        const bool belowMaximum = config.maxBundleSizeKb == 0 || entry.size / 1024 < config.maxBundleSizeKb;
        if (isBinkleyStyle() && entry.size > 0 && belowMaximum && sequence >= openSequence) {
            openSequence = sequence;
            scan.openBundle = entry.name;
        }
        if (sequence == last && entry.size == 0) deleteFile(directory + entry.name);
    }
    for (const RunBundleEntry& bundle : runBundleTable)
        if (bundle.name.size() == BUNDLE_NAME_LENGTH && equalsNoCase(bundle.name.substr(0, stem.size()), stem))
            scan.highest = std::max(scan.highest, asciiUpper(bundle.name.back()));
    return scan;
}

char nextSequence(char highest) {
    if (highest == 0) return '0';
    if (!(config.mailOptions & MAIL_EXT_BUNDLE_NAMES)) return std::min<char>(highest + 1, '9');
    if (highest == '9') return 'A';
    if (highest == 'S') return 'U';
    return highest >= 'Z' ? 'Z' : static_cast<char>(highest + 1);
}

// ---- Announcing ----

char flowFlavour(uint16_t attachStatus) {
    switch (attachStatus) {
        case ATTACH_HOLD: return 'h';
        case ATTACH_CRASH: return 'c';
        case ATTACH_HOLD_DIRECT:
        case ATTACH_CRASH_DIRECT:
        case ATTACH_DIRECT: return 'd';
        default: return 'f';
    }
}

// The node's flow file in the bundle's directory: one of any flavour that is
// there, else a new one of the attach status's flavour.
std::string flowFilePath(const std::string& directory, const NodeAddress& destination, const NodeRecord& node) {
    const std::string base = binkleyBaseName(destination);
    for (const platform::DirEntry& entry : findFiles(directory, base + ".?LO", 0))
        if (entry.name.size() == base.size() + 4) return directory + entry.name;
    return directory + base + "." + flowFlavour(node.attachStatus) + "lo";
}

// A line that sends the file: "#path", "^path" or the path alone; a line
// marked '~' was sent already.
bool flowFileAnnounces(const std::string& contents, const std::string& bundlePath) {
    std::size_t start = 0;
    while (start < contents.size()) {
        std::size_t end = contents.find('\n', start);
        if (end == std::string::npos) end = contents.size();
        std::string_view line(contents.data() + start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (!line.empty() && (line[0] == '#' || line[0] == '^')) line.remove_prefix(1);
        if (line == bundlePath) return true;
    }
    return false;
}

void logBundleGoing(const char* text, const NodeAddress& from, const NodeAddress& to) {
    logEntry(std::string(text) + formatNodeAddress(from) + " to " + formatNodeAddress(to), LOG_OUTBOUND, 0);
}

bool announceInFlowFile(const std::string& directory, const std::string& bundlePath, const NodeAddress& from,
                        const NodeAddress& to, const NodeRecord& node) {
    const std::string flowFile = flowFilePath(directory, to, node);
    std::string contents;
    if (platform::fileExists(flowFile) && !platform::readWholeFile(flowFile, contents)) return false;
    int handle = openFile(flowFile, platform::OPEN_WRITE | platform::OPEN_CREATE | platform::OPEN_APPEND,
                          platform::MODE_SHARED);
    if (handle < 0) return false;
    bool ok = true;
    if (flowFileAnnounces(contents, bundlePath)) {
        logBundleGoing("Mail bundle already going from ", from, to);
    } else {
        const std::string line = "#" + bundlePath + "\r\n";
        ok = platform::writeFile(handle, line.data(), line.size()) >= 0;
        if (ok) logBundleGoing("Sending new mail from ", from, to);
    }
    return closeFile(handle) == 0 && ok;
}

// ---- Compressing ----

// The pre- or post-compression program, when one is set; its result does
// not matter.
void runExtraPacker(int which, std::string_view label, const std::string& bundlePath, const std::string& packet,
                    std::string_view pktPath) {
    std::string_view line = fieldText(config.prePostCompress[which].command);
    ProgramCommand command;
    if (line.empty() || splitProgramCommand(line, command) != 0) return;
    runArchiver(label, command, bundlePath, packet, pktPath);
}

// Adds the packet to the bundle with the method's compression line.
bool compressInto(const std::string& bundlePath, const std::string& packet, std::uint8_t method,
                  const NodeAddress& destination, const NodeRecord& node) {
    if (method > ARCHIVE_JAR) {
        logEntry("Unknown archiving utility listed for node " + formatNodeAddress(destination), LOG_ALWAYS, 0);
        return false;
    }
    std::string_view line = compressionCommand(config, method);
    ProgramCommand command;
    if (line.empty() || splitProgramCommand(line, command) != 0) {
        logEntry("Archive compression program for " + std::string(archiveMethodLabel(method)) + " method not found",
                 LOG_ALWAYS, 0);
        return false;
    }
    const std::string pktPath = hostPath(fieldText(node.pktPath));
    runExtraPacker(PRE_PROGRAM, "Pre-Pack", bundlePath, packet, pktPath);
    if (runArchiver(archiveMethodLabel(method), command, bundlePath, packet, pktPath) != 0) return false;
    // Some archivers (arc) make their archives for their owner alone; the
    // mailer may run under another account.
    if (!platform::widenToSharedMode(bundlePath))
        logEntry("Can't let the mailer read " + bundlePath + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
    runExtraPacker(POST_PROGRAM, "Post-Pack", bundlePath, packet, pktPath);
    return true;
}

std::uint64_t fileSize(const std::string& path) {
    platform::DirEntry entry;
    return platform::statEntry(path, entry) ? entry.size : 0;
}

bool belowMaximumSize(std::uint64_t size) {
    return config.maxBundleSizeKb == 0 || size / 1024 < config.maxBundleSizeKb;
}

// ---- Handing on ----

// The packet goes uncompressed into the node's own packet directory.
int deliverUncompressed(std::string& packetPath, std::string_view pktPath) {
    std::string directory = hostPath(pktPath);
    if (directory.find('/') != std::string::npos &&
        moveFile(packetPath, makePath("", directory, baseName(workingName(packetPath)))) == 0)
        return 0;
    if (renameFile(packetPath, failureName(packetPath)) == 0) packetPath = failureName(packetPath);
    return 1;
}

// Where the bundle for this pair goes, what it is made with and whether it
// is one this run already announced.
struct BundleChoice {
    std::string path;
    std::uint8_t method = ARCHIVE_UNRECOGNISED;
    std::vector<RunBundleEntry>::iterator reused;
    bool isReused = false;
};

BundleChoice chooseBundle(const std::string& directory, const NodeAddress& from, const NodeAddress& to,
                          NodeRecord& node) {
    BundleChoice choice;
    for (auto entry = runBundleTable.begin(); entry != runBundleTable.end(); ++entry) {
        if (!(entry->from == from && entry->to == to)) continue;
        std::string path = platform::resolveName(directory, entry->name);
        std::uint8_t type = detectArchiveType(path);
        if (type == ARCHIVE_UNREADABLE || type == ARCHIVE_UNRECOGNISED) continue;
        choice.path = path;
        choice.method = type;
        choice.reused = entry;
        choice.isReused = true;
        return choice;
    }
    choice.method = node.compression;
    const std::string stem = bundleStem(from, to, node);
    const SequenceScan scan = scanSequence(directory, stem);
    if (!scan.openBundle.empty()) {
        choice.path = directory + scan.openBundle;
        return choice;
    }
    const char sequence = nextSequence(scan.highest);
    if (sequence == '0') node.newBundle = node.ref = runStartTime();
    choice.path = platform::resolveName(directory, stem + sequence);
    return choice;
}

// Adds the working packet to a bundle and announces it; false on any failure
// (logged where the reason is known).
bool addToBundle(const std::string& packet, NodeAddress from, NodeAddress to, NodeRecord* node) {
    if (node->viaSystem.zone != 0) {
        to = node->viaSystem;
        node = &findNode(to);
        from = akaEntry(selectAka(to, node->useAka)).address;
    }
    BusyFlag busy;
    if (!busy.take(to)) {
        logEntry("Node " + formatNodeAddress(to) + " is on line: cannot compress mail", LOG_ALWAYS, 0);
        screenNewLine();
        return false;
    }
    const std::string directory = isBinkleyStyle() ? binkleyDirectory(to) : outboundDirectory();
    BundleChoice bundle = chooseBundle(directory, from, to, *node);
    bundle.path = platform::absolutePath(bundle.path);
    if (!compressInto(bundle.path, platform::absolutePath(packet), bundle.method, to, *node)) return false;
    busy.release();

    const std::uint64_t size = fileSize(bundle.path);
    if (bundle.isReused) {
        if (!belowMaximumSize(size)) runBundleTable.erase(bundle.reused);
        logBundleGoing("Mail bundle already going from ", from, to);
        return true;
    }
    const bool announced = isBinkleyStyle() ? announceInFlowFile(directory, bundle.path, from, to, *node)
                                            : createBundleAttachMsg(bundle.path, from, to, *node) == 0;
    if (!announced) return false;
    if (belowMaximumSize(size)) enterRunBundle(baseName(bundle.path), from, to);
    return true;
}

}  // namespace

void clearRunBundles() { runBundleTable.clear(); }

bool isRunBundleTableFull() { return runBundleTable.size() >= MAX_RUN_BUNDLES; }

void enterRunBundle(std::string_view name, const NodeAddress& from, const NodeAddress& to) {
    if (!isRunBundleTableFull()) runBundleTable.push_back({std::string(name), from, to});
}

int packMailPacket(std::string& packetPath, const NodeAddress& origin, const NodeAddress& destination,
                   NodeRecord& node) {
    std::string_view pktPath = fieldText(node.pktPath);
    if (node.compression == NODE_COMPRESSION_NONE) {
        if (!pktPath.empty()) return deliverUncompressed(packetPath, pktPath);
        node.compression = static_cast<std::uint8_t>(config.defaultCompression);
    }
    const std::string working = workingName(packetPath);
    if (working != packetPath && renameFile(packetPath, working) != 0) {
        if (renameFile(packetPath, failureName(packetPath)) == 0) packetPath = failureName(packetPath);
        return 1;
    }
    if (addToBundle(working, origin, destination, &node)) {
        if (deleteFile(working) != 0) logEntry("Cannot delete " + working, LOG_ALWAYS, 0);
        return 0;
    }
    const std::string failed = failureName(packetPath);
    if (renameFile(working, failed) == 0) packetPath = failed;
    else packetPath = working;
    return 1;
}

void retryPackingPackets() {
    const std::string outbound = outboundDirectory();
    // Packets whose compression failed, and packets under their working name
    // that a run stopped in the middle of compressing them.
    std::vector<platform::DirEntry> packets = findFiles(outbound, "*.QQQ", 0);
    for (platform::DirEntry& entry : findFiles(outbound, "*.PKT", 0)) packets.push_back(std::move(entry));
    std::erase_if(packets, [](const platform::DirEntry& entry) { return entry.attributes & platform::ATTR_READONLY; });
    if (packets.empty()) return;
    logEntry("Retrying to compress outgoing mailpacket(s)", LOG_OUTBOUND, 0);
    for (const platform::DirEntry& entry : packets) {
        if (mailBombStop) break;
        std::string path = outbound + entry.name;
        PacketHeader header{};
        int handle = openFile(path, platform::OPEN_READ | platform::DENY_NONE, platform::MODE_PRIVATE);
        if (handle < 0) continue;
        const bool whole = platform::readFile(handle, &header, sizeof header) == static_cast<long>(sizeof header);
        closeFile(handle);
        if (!whole) continue;
        const NodeAddress origin{header.tail.type2plus.originZone, header.originNet, header.originNode,
                                 header.tail.type2plus.originPoint};
        const NodeAddress destination{header.tail.type2plus.destinationZone, header.destinationNet,
                                      header.destinationNode, header.tail.type2plus.destinationPoint};
        NodeAddress lookup = destination;
        fakenetToPoint(lookup);
        packMailPacket(path, origin, destination, findNode(lookup));
    }
    screenNewLine();
}
