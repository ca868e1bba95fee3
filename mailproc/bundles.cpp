#include "mailproc/bundles.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "mailproc/archivers.h"
#include "mailproc/netmail_dir.h"
#include "mailproc/packet_format.h"
#include "mailproc/packet_reader.h"
#include "mailproc/run_state.h"
#include "mailproc/run_tables.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/written_files.h"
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

// Appends the bundle's line to the flow file unless the file announces it
// already (added tells); false when the file could not be read or written.
bool addFlowLine(const std::string& flowFile, const std::string& bundlePath, bool& added) {
    std::string contents;
    if (platform::fileExists(flowFile) && !platform::readWholeFile(flowFile, contents)) return false;
    added = !flowFileAnnounces(contents, bundlePath);
    if (!added) return true;
    int handle = openFile(flowFile, platform::OPEN_WRITE | platform::OPEN_CREATE | platform::OPEN_APPEND,
                          platform::MODE_SHARED);
    if (handle < 0) return false;
    const std::string line = "#" + bundlePath + "\r\n";
    const bool written = platform::writeFile(handle, line.data(), line.size()) >= 0;
    return closeFile(handle) == 0 && written;
}

bool announceInFlowFile(const std::string& bundlePath, const NodeAddress& from, const NodeAddress& to,
                        const NodeRecord& node) {
    const std::string flowFile = flowFilePath(platform::directoryOf(bundlePath), to, node);
    bool added = false;
    if (!addFlowLine(flowFile, bundlePath, added)) {
        logEntry("Cannot write flow file " + flowFile + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
        return false;
    }
    logBundleGoing(added ? "Sending new mail from " : "Mail bundle already going from ", from, to);
    return true;
}

bool announceByAttach(const std::string& bundlePath, const NodeAddress& from, const NodeAddress& to,
                      const NodeRecord& node) {
    if (createBundleAttachMsg(bundlePath, from, to, node) == 0) return true;
    logEntry("Cannot write the file-attach netmail for " + bundlePath + " in " +
                 std::string(fieldText(config.netmailPath)),
             LOG_ALWAYS, 0);
    return false;
}

// Announces a new bundle to the mailer, in a flow file beside the bundle or
// by a file-attach netmail; false (logged) when it could not.
bool announceBundle(const std::string& bundlePath, const NodeAddress& from, const NodeAddress& to,
                    const NodeRecord& node) {
    return isBinkleyStyle() ? announceInFlowFile(bundlePath, from, to, node)
                            : announceByAttach(bundlePath, from, to, node);
}

// Announces a bundle that a stopped run may have announced already: not
// again when a file-attach netmail not yet sent names it (a flow file is
// looked at by announceBundle itself).
bool announceUnlessAnnounced(const std::string& bundlePath, const NodeAddress& from, const NodeAddress& to,
                             const NodeRecord& node) {
    if (isBinkleyStyle() || !bundleAttachMsgWaiting(bundlePath)) return announceBundle(bundlePath, from, to, node);
    logBundleGoing("Mail bundle already going from ", from, to);
    return true;
}

// ---- Bundles left unannounced ----

// A bundle not known to be announced: one whose announcement failed after a
// packet went into it, which the next run announces, or one a packet is on
// its way into. One line each in the outbound's list; a packet on its way is
// named after a tab. The packet is noted before the archiver runs and goes
// from the list once it is deleted, so that after a stop in between the next
// run announces the bundle (unless it was announced) and puts the packet into
// that very bundle again, never into a second one.
struct UnannouncedBundle {
    NodeAddress from;
    NodeAddress to;
    std::string path;
    std::string packet;  // the working packet on its way into the bundle, or empty
};

std::string unannouncedListPath() { return outboundDirectory() + UNANNOUNCED_BUNDLES_NAME; }

// The list's entries; lines that do not parse are passed over.
std::vector<UnannouncedBundle> loadUnannounced() {
    std::vector<UnannouncedBundle> bundles;
    std::string contents;
    if (!platform::readWholeFile(unannouncedListPath(), contents)) return bundles;
    std::string_view rest = contents;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        UnannouncedBundle bundle;
        const std::size_t fromLength = readNodeAddress(line, bundle.from);
        if (fromLength == 0) continue;
        line.remove_prefix(fromLength);
        const std::size_t toLength = readNodeAddress(line, bundle.to);
        if (toLength == 0 || toLength == line.size() || line[toLength] != ' ') continue;
        const std::string_view rest = line.substr(toLength + 1);
        const std::size_t tab = rest.find('\t');
        bundle.path = rest.substr(0, tab);
        if (tab != std::string_view::npos) bundle.packet = rest.substr(tab + 1);
        bundles.push_back(std::move(bundle));
    }
    return bundles;
}

// Writes the list again, or deletes it when it is empty; false (logged)
// when that failed.
bool saveUnannounced(const std::vector<UnannouncedBundle>& bundles) {
    const std::string path = unannouncedListPath();
    std::string text;
    for (const UnannouncedBundle& bundle : bundles)
        text += formatNodeAddressFull(bundle.from) + ' ' + formatNodeAddressFull(bundle.to) + ' ' + bundle.path +
                (bundle.packet.empty() ? "" : "\t" + bundle.packet) + '\n';
    const bool saved = text.empty() ? deleteFile(path) == 0 || !platform::fileExists(path)
                                    : platform::writeFileAtomically(path, text.data(), text.size(), platform::MODE_SHARED);
    if (!saved) logEntry("Cannot write to file " + path + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
    return saved;
}

std::vector<UnannouncedBundle>::iterator findUnannounced(std::vector<UnannouncedBundle>& bundles,
                                                         const std::string& bundlePath) {
    return std::find_if(bundles.begin(), bundles.end(), [&](const UnannouncedBundle& b) { return b.path == bundlePath; });
}

// The bundle a stopped run was adding the packet to, if any.
std::optional<UnannouncedBundle> bundleNotedFor(const std::string& packet, const NodeAddress& to) {
    for (UnannouncedBundle& bundle : loadUnannounced())
        if (bundle.packet == packet && bundle.to == to) return std::move(bundle);
    return std::nullopt;
}

// Notes the packet on its way into the bundle before the archiver runs;
// false (logged) when it could not be noted. listed tells whether the list
// named the bundle already.
bool notePacketOnItsWay(const std::string& bundlePath, const std::string& packet, const NodeAddress& from,
                        const NodeAddress& to, bool& listed) {
    std::vector<UnannouncedBundle> bundles = loadUnannounced();
    auto bundle = findUnannounced(bundles, bundlePath);
    listed = bundle != bundles.end();
    if (listed)
        bundle->packet = packet;
    else
        bundles.push_back({from, to, bundlePath, packet});
    return saveUnannounced(bundles);
}

// The packet noted on its way into the bundle is done with: the bundle
// stays in the list (as one to announce) or goes from it.
void forgetPacketOnItsWay(const std::string& bundlePath, bool keepBundle) {
    std::vector<UnannouncedBundle> bundles = loadUnannounced();
    auto bundle = findUnannounced(bundles, bundlePath);
    if (bundle == bundles.end()) return;
    if (keepBundle)
        bundle->packet.clear();
    else
        bundles.erase(bundle);
    saveUnannounced(bundles);
}

// The packet went into the bundle, which could not be announced: the bundle
// stays in the list, and the next run announces it.
void noteUnannouncedBundle(const std::string& bundlePath) {
    std::vector<UnannouncedBundle> bundles = loadUnannounced();
    auto bundle = findUnannounced(bundles, bundlePath);
    if (bundle == bundles.end()) return;
    bundle->packet.clear();
    if (saveUnannounced(bundles))
        logEntry("Mail bundle " + bundlePath + " not announced: the next run announces it", LOG_ALWAYS, 0);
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

// ---- The archiver's copy ----

std::uint64_t fileSize(const std::string& path) {
    platform::DirEntry entry;
    return platform::statEntry(path, entry) ? entry.size : 0;
}

// The archiver never works on the bundle the mailer knows: a stop halfway
// (the archiver killed between the removal of the old archive and the rename
// of the new one, or short of space) would leave the packets already in it
// in a file nothing sends. It works on a copy in a directory of its own
// beside the bundle, which takes the bundle's place by one rename once it
// is on disk; whatever a stopped archiver leaves goes with that directory.
std::string bundleWorkDirectory(const std::string& bundlePath) {
    return platform::directoryOf(bundlePath) + BUNDLE_WORK_DIRECTORY;
}

// Removes what a stopped archiver left beside the bundle; false (logged)
// when something of it stays.
bool clearBundleWork(const std::string& bundlePath) {
    const std::string directory = bundleWorkDirectory(bundlePath);
    if (platform::entryType(directory) == platform::EntryType::Missing || platform::removeTree(directory)) return true;
    logEntry("Cannot delete " + directory + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
    return false;
}

// The archive for the archiver to work on, in a fresh work directory: a copy
// of the bundle when it holds anything, else a name for a new one; empty
// (logged) when the copy could not be made.
std::string startBundleWork(const std::string& bundlePath) {
    const std::string directory = bundleWorkDirectory(bundlePath);
    const std::string work = directory + "/" + baseName(bundlePath);
    if (!clearBundleWork(bundlePath)) return {};
    if (makeDirectory(directory) == 0 && (fileSize(bundlePath) == 0 || copyToNewFile(bundlePath, work))) return work;
    logEntry("Cannot copy " + bundlePath + " to " + work + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
    clearBundleWork(bundlePath);
    return {};
}

// The archive made in the work directory, on disk, replaces the bundle;
// false (logged) when it could not, and the bundle stays as it was.
bool finishBundleWork(const std::string& work, const std::string& bundlePath) {
    platform::noteWrittenElsewhere(work);
    const bool replaced = makeWritesDurable() && platform::replaceFile(work, bundlePath);
    if (!replaced) logEntry("Cannot replace " + bundlePath + " by " + work + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
    clearBundleWork(bundlePath);
    return replaced;
}

// Runs the method's compression line, between the pre- and post-compression
// programs, on the archive at path.
bool runCompression(const ProgramCommand& command, std::uint8_t method, const std::string& path,
                    const std::string& packet, const std::string& pktPath) {
    runExtraPacker(PRE_PROGRAM, "Pre-Pack", path, packet, pktPath);
    if (runArchiver(archiveMethodLabel(method), command, path, packet, pktPath) != 0) return false;
    // Some archivers (arc) make their archives for their owner alone; the
    // mailer may run under another account.
    if (!platform::widenToSharedMode(path))
        logEntry("Can't let the mailer read " + path + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
    runExtraPacker(POST_PROGRAM, "Post-Pack", path, packet, pktPath);
    return true;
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
    const std::string work = startBundleWork(bundlePath);
    if (work.empty()) return false;
    if (!runCompression(command, method, work, packet, hostPath(fieldText(node.pktPath)))) {
        clearBundleWork(bundlePath);
        return false;
    }
    return finishBundleWork(work, bundlePath);
}

bool belowMaximumSize(std::uint64_t size) {
    return config.maxBundleSizeKb == 0 || size / 1024 < config.maxBundleSizeKb;
}

// ---- Handing on ----

// Gives the packet its failure name (a fresh one when that is taken), under
// which the next run retries it; result 1. failed is the failure name of the
// name the packet came with.
int keepForNextRun(std::string& packetPath, const std::string& failed) {
    if (packetPath != failed && moveToFreeName(packetPath, failed) != 0)
        logEntry("Cannot rename " + packetPath + " to " + failed + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
    return 1;
}

// The same for a packet that something failed to hand on (not a node the
// mailer was busy with): the run counts it.
int handOnFailed(std::string& packetPath, const std::string& failed) {
    ++runStatistics.packetsNotHandedOn;
    return keepForNextRun(packetPath, failed);
}

// Whether the file at target holds the very bytes of the packet: it went
// there before a stop that kept it in the outbound too.
bool arrivedAlready(const std::string& packetPath, const std::string& target) {
    std::string packet, arrived;
    return platform::fileExists(target) && platform::readWholeFile(target, arrived) &&
           platform::readWholeFile(packetPath, packet) && packet == arrived;
}

// The packet is in the packet directory already: it goes from the outbound
// once the one there is on disk; result as deliverUncompressed's.
int dropArrived(std::string& packetPath, const std::string& target, const std::string& failed) {
    platform::noteWrittenElsewhere(target);
    if (makeWritesDurable() && deleteFile(packetPath) == 0) {
        logEntry("Packet " + packetPath + " is in " + target + " already", LOG_OUTBOUND, 0);
        return 0;
    }
    logEntry("Cannot delete " + packetPath + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
    return handOnFailed(packetPath, failed);
}

// The packet goes uncompressed into the node's own packet directory, under a
// fresh name when its own is taken there, unless it is there already.
int deliverUncompressed(std::string& packetPath, std::string_view pktPath) {
    const std::string failed = failureName(packetPath);
    const std::string directory = hostPath(pktPath);
    if (directory.find('/') == std::string::npos) {
        logEntry("Cannot move " + packetPath + " to PKT path " + directory + ": not a directory path", LOG_ALWAYS, 0);
        return handOnFailed(packetPath, failed);
    }
    const std::string target = makePath("", directory, baseName(workingName(packetPath)));
    if (arrivedAlready(packetPath, target)) return dropArrived(packetPath, target, failed);
    if (moveToFreeName(packetPath, target) == 0) return 0;
    logEntry("Cannot move " + packetPath + " to " + target + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
    return handOnFailed(packetPath, failed);
}

// Where the bundle for this pair goes, what it is made with, whether it is
// one this run already announced, and whether a stopped run was adding the
// packet to it.
struct BundleChoice {
    std::string path;
    std::uint8_t method = ARCHIVE_UNRECOGNISED;
    std::vector<RunBundleEntry>::iterator reused;
    bool isReused = false;
    bool isNoted = false;
};

BundleChoice chooseBundle(const std::string& directory, const std::string& packet, const NodeAddress& from,
                          const NodeAddress& to, NodeRecord& node) {
    BundleChoice choice;
    if (const std::optional<UnannouncedBundle> noted = bundleNotedFor(packet, to)) {
        const std::uint8_t type = detectArchiveType(noted->path);
        choice.path = noted->path;
        choice.method = type == ARCHIVE_UNREADABLE || type == ARCHIVE_UNRECOGNISED ? node.compression : type;
        choice.isNoted = true;
        return choice;
    }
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

// Announces the bundle the packet went into unless this run announced it
// already; false when it could not be announced.
bool announceChosenBundle(const BundleChoice& bundle, const NodeAddress& from, const NodeAddress& to,
                          const NodeRecord& node) {
    const std::uint64_t size = fileSize(bundle.path);
    if (bundle.isReused) {
        if (!belowMaximumSize(size)) runBundleTable.erase(bundle.reused);
        logBundleGoing("Mail bundle already going from ", from, to);
        return true;
    }
    const bool announced = bundle.isNoted ? announceUnlessAnnounced(bundle.path, from, to, node)
                                          : announceBundle(bundle.path, from, to, node);
    const std::string name = baseName(bundle.path);
    const bool entered = std::any_of(runBundleTable.begin(), runBundleTable.end(), [&](const RunBundleEntry& entry) {
        return entry.from == from && entry.to == to && equalsNoCase(entry.name, name);
    });
    if (announced && belowMaximumSize(size) && !entered) enterRunBundle(name, from, to);
    return announced;
}

enum class BundleResult { Added, NodeBusy, Failed };

// Adds the working packet to a bundle, announces it and deletes the packet;
// the packet was not added (logged) when the mailer is busy with the node or
// something failed. Once it is in the bundle the packet is done: a bundle
// that could not be announced stays noted, and the next run announces it.
BundleResult addToBundle(const std::string& packet, NodeAddress from, NodeAddress to, NodeRecord* node) {
    if (node->viaSystem.zone != 0) {
        to = node->viaSystem;
        node = &findNode(to);
        from = akaEntry(selectAka(to, node->useAka)).address;
    }
    BusyFlag busy;
    if (!busy.take(to)) {
        logEntry("Node " + formatNodeAddress(to) + " is on line: cannot compress mail", LOG_ALWAYS, 0);
        screenNewLine();
        return BundleResult::NodeBusy;
    }
    const std::string directory = isBinkleyStyle() ? binkleyDirectory(to) : outboundDirectory();
    const std::string packetPath = platform::absolutePath(packet);
    BundleChoice bundle = chooseBundle(directory, packetPath, from, to, *node);
    bundle.path = platform::absolutePath(bundle.path);
    bool listed = false;
    if (!notePacketOnItsWay(bundle.path, packetPath, from, to, listed)) return BundleResult::Failed;
    if (!compressInto(bundle.path, packetPath, bundle.method, to, *node)) {
        logEntry("Cannot compress " + packetPath + " into bundle " + bundle.path, LOG_ALWAYS, 0);
        forgetPacketOnItsWay(bundle.path, listed);
        return BundleResult::Failed;
    }
    busy.release();

    const bool announced = announceChosenBundle(bundle, from, to, *node);
    // The bundle, its announcement and their directories are on disk before
    // the packet goes; otherwise it stays noted, as when it cannot be deleted.
    if (!makeWritesDurable() || deleteFile(packet) != 0) {
        // Still noted: the next run puts it into this bundle again.
        logEntry("Cannot delete " + packet, LOG_ALWAYS, 0);
        return BundleResult::Added;
    }
    if (announced)
        forgetPacketOnItsWay(bundle.path, false);
    else
        noteUnannouncedBundle(bundle.path);
    return BundleResult::Added;
}

// A header none of our packets has: no destination zone, or neither net
// nor node. What a power cut leaves of a packet whose header never reached
// the disk reads as zeros.
bool namesNoDestination(const PacketHeader& header) {
    return header.tail.type2plus.destinationZone == 0 || (header.destinationNet == 0 && header.destinationNode == 0);
}

// Sets a damaged packet aside under an "ERR" name, where no retry takes it.
void setAsideDamaged(const std::string& path) {
    const std::string extension = quarantinePacket(path, "ERR");
    if (!extension.empty())
        logEntry("Damaged outgoing packet " + path + " (its header names no destination) set aside as *." + extension,
                 LOG_ALWAYS, 0);
}

bool readPacketHeader(const std::string& path, PacketHeader& header) {
    int handle = openFile(path, platform::OPEN_READ | platform::DENY_NONE, platform::MODE_PRIVATE);
    if (handle < 0) return false;
    const bool whole = platform::readFile(handle, &header, sizeof header) == static_cast<long>(sizeof header);
    closeFile(handle);
    return whole;
}

}  // namespace

bool isBinkleyStyle() { return config.mailerType == MAILER_BINKLEY || config.mailerType == MAILER_XENIA; }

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
    const std::string failed = failureName(packetPath);
    const std::string working = workingName(packetPath);
    if (working != packetPath && moveToFreeName(packetPath, working) != 0) {
        logEntry("Cannot rename " + packetPath + " to " + working + ": " + platform::lastErrorText(), LOG_ALWAYS, 0);
        return handOnFailed(packetPath, failed);
    }
    switch (addToBundle(packetPath, origin, destination, &node)) {
        case BundleResult::Added: return 0;
        case BundleResult::NodeBusy: return keepForNextRun(packetPath, failed);
        case BundleResult::Failed: break;
    }
    return handOnFailed(packetPath, failed);
}

void announceLeftBundles() {
    const std::vector<UnannouncedBundle> left = loadUnannounced();
    if (left.empty()) return;
    std::vector<UnannouncedBundle> bundles;
    for (UnannouncedBundle bundle : left) {
        // What an archiver stopped with the run left beside the bundle.
        clearBundleWork(bundle.path);
        // A packet a stopped run was adding to the bundle goes into it again
        // when the packets are retried, unless it is gone.
        if (!bundle.packet.empty() && !platform::fileExists(bundle.packet)) bundle.packet.clear();
        // An empty bundle (gone, or sent and cut by the mailer) has nothing to
        // announce; a packet on its way into it is compressed afresh.
        if (fileSize(bundle.path) == 0) continue;
        NodeAddress lookup = bundle.to;
        fakenetToPoint(lookup);
        const bool announced = announceUnlessAnnounced(bundle.path, bundle.from, bundle.to, findNode(lookup));
        if (!announced || !bundle.packet.empty()) bundles.push_back(std::move(bundle));
    }
    saveUnannounced(bundles);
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
        if (!readPacketHeader(path, header)) {
            logEntry("Cannot read the packet header of " + path, LOG_ALWAYS, 0);
            continue;
        }
        if (namesNoDestination(header)) {
            setAsideDamaged(path);
            continue;
        }
        const NodeAddress origin{header.tail.type2plus.originZone, header.originNet, header.originNode,
                                 header.tail.type2plus.originPoint};
        const NodeAddress destination{header.tail.type2plus.destinationZone, header.destinationNet,
                                      header.destinationNode, header.tail.type2plus.destinationPoint};
        NodeAddress lookup = destination;
        fakenetToPoint(lookup);
        packMailPacket(path, origin, destination, findNode(lookup));
    }
    // The packets moved into their nodes' packet directories.
    if (!makeWritesDurable()) setStopCode(2);
    screenNewLine();
}
