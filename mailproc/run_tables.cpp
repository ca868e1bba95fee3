/*
 * Loads the node and area files into tables, builds the packet targets that the areas' links lead
 * to, and at the end writes scan or toss times back. loadNodeTable has to run before
 * loadAreaTable, because a packet target keeps a pointer to the node record that findNode returns.
 * loadAreas reads the area records one by one into a single buffer on which AreaLoader works;
 * deletions and the netmails about disconnected areas wait until the last record is read. Export
 * masks hold positions in packetTargets, so both tables are rebuilt together. saveAreaTimes
 * empties the area table.
 */
#include "mailproc/run_tables.h"

#include "mailproc/netmail_dir.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "mailproc/netmail_dir.h"
#include "mailproc/run_state.h"
#include "msgbase/jam_files.h"
#include "platform/names.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/crc32.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/record_file.h"
#include "shared/screen.h"
#include "shared/seenby_path.h"
#include "shared/services.h"
#include "shared/text_field.h"

std::vector<NodeRecord> nodeTable;
NodeRecord unknownNode{};
std::vector<AreaInfo> areaTable;
std::vector<std::unique_ptr<PacketTarget>> packetTargets;

namespace {

// The JAM base paths given to areas created in this run.
std::vector<std::string> createdJamPaths;

constexpr const char* TEAR_LINE = "--- Zarvo/2 1.60\r";
constexpr const char* AUTO_DISCONNECTED_COMMENT = "AutoDisconnected";

[[noreturn]] void fatal(std::string_view text, unsigned errorlevel) {
    logEntry(text, LOG_ALWAYS, errorlevel);
    endRun(static_cast<int>(errorlevel));  // a log service that returns must not let the load go on
}

// Closes a record file on every way out of a load.
class OpenRecordFile {
public:
    explicit OpenRecordFile(std::uint16_t fileType) : fileType_(fileType) {}
    ~OpenRecordFile() { closeRecordFile(fileType_); }
    OpenRecordFile(const OpenRecordFile&) = delete;
    OpenRecordFile& operator=(const OpenRecordFile&) = delete;

private:
    std::uint16_t fileType_;
};

// A text field of a record as the tables keep it: ended at its last byte.
template <std::size_t N>
std::string_view recordText(const char (&field)[N]) {
    return fieldText(field).substr(0, N - 1);
}

std::uint64_t addressKey(const NodeAddress& a) {
    // Each part gets 16 bits, so different addresses give different keys: 2:280/464.1 becomes
    // 0x0002011801D00001.
    return std::uint64_t{a.zone} << 48 | std::uint64_t{a.net} << 32 | std::uint64_t{a.node} << 16 | a.point;
}

bool sameNetNodePoint(const NodeAddress& a, const NodeAddress& b) {
    return a.net == b.net && a.node == b.node && a.point == b.point;
}

int uplinkIndex(const NodeAddress& address) {
    // A slot with zone 0 is empty and must not match, or an export address left all zero would
    // count as an uplink.
    for (int i = 0; i < MAX_UPLINKS; ++i)
        if (config.uplinks[i].address.zone != 0 && config.uplinks[i].address == address) return i;
    return -1;
}

// The state of one load of ZARVO.AR.
class AreaLoader {
public:
    explicit AreaLoader(AreaRecord& record) : record_(record) {}

    void loadRecord(int index);
    void deleteDisconnectedRecords();
    void reportProblems();
    bool anyDisconnected() const { return !disconnected_.empty(); }

private:
    AreaInfo makeAreaInfo();
    void linkExports(AreaInfo& area);
    std::size_t targetFor(int aka, const NodeAddress& address);
    void autoDisconnect(AreaInfo& area, int index);

    // The record file's own buffer: readRecord replaces its contents, and writeRecord stores what
    // stands in it, including the corrections made by loadRecord.
    AreaRecord& record_;
    std::map<std::pair<int, std::uint64_t>, std::size_t> targetIndex_;
    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> origins_;
    std::vector<int> disconnected_;  // record indexes, ascending
    bool warned_ = false;
    bool originUndefined_ = false;
};

void AreaLoader::loadRecord(int index) {
    if (recordText(record_.tag).empty())
        fatal("One or more area tags are not defined. Please run Kelpin.", 4);
    // Values past the undefined mark are folded into it, so the narrowing to 8 bits in
    // makeAreaInfo cannot turn a bad number into a valid AKA.
    if (record_.originAka > ORIGIN_AKA_UNDEFINED) record_.originAka = ORIGIN_AKA_UNDEFINED;
    record_.groups &= GROUP_SET_MASK;
    if (areaTable.size() >= MAX_AREAS) fatal("More than " + std::to_string(MAX_AREAS) + " areas listed in Zarvo.Ar", 4);
    if (!isAkaDefined(record_.originAka)) {
        logEntry("ERROR: Origin address of area " + std::string(recordText(record_.tag)) + " (AKA " +
                     std::to_string(record_.originAka) + ") is not defined",
                 LOG_ALWAYS, 0);
        // The area is loaded all the same; reportProblems ends the run later, once the log has
        // named each area with this problem.
        warned_ = originUndefined_ = true;
    }
    areaTable.push_back(makeAreaInfo());
    AreaInfo& area = areaTable.back();
    linkExports(area);
    if (config.areaMgrOptions & AMGR_AUTO_DISCONNECT) autoDisconnect(area, index);
}

AreaInfo AreaLoader::makeAreaInfo() {
    AreaInfo area;
    area.tag = recordText(record_.tag);
    const std::string_view comment = recordText(record_.comment);
    if (!comment.empty() && comment[0] == '^') area.alias = upperCase(comment.substr(1));
    area.writeLevel = record_.writeLevel;
    const std::uint16_t board = record_.hudsonBoard;
    area.board = std::min(board, MAX_HUDSON_BOARD);
    // The Hudson board wins: a record with board 5 and a JAM path becomes a Hudson area, and
    // areaOfBoard in the scan relies on its jamPath being empty.
    if (area.board == 0) area.jamPath = recordText(record_.jamBase);
    area.originAka = static_cast<std::uint8_t>(record_.originAka);
    area.seenByAkas = record_.seenByAkas;
    // In memory this bit means "disconnected in this run". A bit left over from the file could
    // make the notices name an area that was not disconnected now.
    area.options = record_.options & ~AREA_DISCONNECTED_NOW;
    const std::string_view origin = recordText(record_.origin);
    auto shared = origins_.find(origin);
    if (shared == origins_.end())
        shared = origins_.emplace(std::string(origin), std::make_shared<const std::string>(origin)).first;
    area.origin = shared->second;
    area.tagCrc = crc32Upper(area.tag);
    return area;
}

void AreaLoader::linkExports(AreaInfo& area) {
    const unsigned count = exportCount(record_, config.maxExports);
    for (unsigned i = 0; i < count; ++i) {
        const ExportEntry entry = record_.exports[i];
        if (entry.flags & EXPORT_LOCKED) continue;
        if (findAka(entry.address) >= 0) {
            logEntry("Warning: Can't forward area " + area.tag + " to a local AKA", LOG_ALWAYS, 0);
            warned_ = true;
            continue;
        }
        // The target is made before the access bits are checked: an entry with both bits set has a
        // target but gets no export code and does not raise linkCount.
        const std::size_t target = targetFor(area.originAka, entry.address);
        const std::uint16_t access = entry.flags & (EXPORT_READ_ONLY | EXPORT_WRITE_ONLY);
        if (access == (EXPORT_READ_ONLY | EXPORT_WRITE_ONLY)) continue;
        area.exportMask.setCode(target, access == EXPORT_READ_ONLY    ? EXPORT_CODE_READ_ONLY
                                        : access == EXPORT_WRITE_ONLY ? EXPORT_CODE_WRITE_ONLY
                                                                      : EXPORT_CODE_LINKED);
        ++area.linkCount;
        const unsigned useAka = packetTargets[target]->node->useAka;
        // useAka counts from 1, with 0 for none, while the bits count from 0: useAka 3 sets bit 2,
        // value 4. The range check also keeps the shift within the 32 bits. A write-only link
        // receives nothing, so its AKA is left out.
        if (access != EXPORT_WRITE_ONLY && useAka >= 1 && useAka <= MAX_AKAS)
            area.seenByAkas |= std::uint32_t{1} << (useAka - 1);
    }
}

// Returns the position in packetTargets, which is also the link's position in the export mask. The
// limit is tested for new targets only, so known ones can still be linked when the table is full.
std::size_t AreaLoader::targetFor(int aka, const NodeAddress& address) {
    const auto key = std::make_pair(aka, addressKey(address));
    if (auto found = targetIndex_.find(key); found != targetIndex_.end()) return found->second;
    if (packetTargets.size() >= MAX_PACKET_TARGETS)
        fatal("Can't send mail to more than " + std::to_string(MAX_PACKET_TARGETS) + " nodes in one run", 4);
    // Held by pointer, so a target's address stays the same when the vector grows.
    auto target = std::make_unique<PacketTarget>();
    if (initPacketTarget(*target, aka, address) != 0) warned_ = true;
    packetTargets.push_back(std::move(target));
    targetIndex_.emplace(key, packetTargets.size() - 1);
    return packetTargets.size() - 1;
}

// A pass-through area whose only link is an uplink is given back to it.
void AreaLoader::autoDisconnect(AreaInfo& area, int index) {
    const std::uint16_t options = record_.options;
    // An area qualifies when it is active, not local, not yet marked, without a message base and
    // with exactly one export entry, which is an uplink's address. With an uplink and one more
    // link it stays as it is.
    if ((options & AREA_AUTO_DISCONNECTED) || !(options & AREA_ACTIVE) || (options & AREA_LOCAL)) return;
    if (record_.hudsonBoard != 0 || !recordText(record_.jamBase).empty()) return;
    if (exportCount(record_, config.maxExports) != 1) return;
    const int uplink = uplinkIndex(record_.exports[0].address);
    if (uplink < 0) return;
    record_.options |= AREA_AUTO_DISCONNECTED;
    setFieldText(record_.comment, AUTO_DISCONNECTED_COMMENT);
    std::fill(std::begin(record_.exports), std::end(record_.exports), ExportEntry{});
    // Should the deletion below fail, the record stays, marked, without links.
    writeRecord(RECORD_FILE_AREAS, index);
    // Set after the record is written, and only in memory; disconnectedFrom tells notifyUplinks
    // which uplink to write to.
    area.options |= AREA_DISCONNECTED_NOW;
    area.disconnectedFrom = static_cast<std::uint8_t>(uplink);
    disconnected_.push_back(index);
}

void AreaLoader::deleteDisconnectedRecords() {
    // Going from the highest index down keeps the remaining indexes right when a deletion moves
    // later records up: with 3 deleted before 7, the old record 7 would be found at 6. For the
    // same reason nothing is deleted while the load loop still reads by index.
    for (auto index = disconnected_.rbegin(); index != disconnected_.rend(); ++index)
        deleteRecord(RECORD_FILE_AREAS, *index);
}

void AreaLoader::reportProblems() {
    if (warned_) screenNewLine();
    if (originUndefined_) fatal("One or more origin addresses are not defined", 4);
}

// Netmails of up to the text's room: lines that do not fit start the next one.
class NetmailComposer {
public:
    NetmailComposer(MessageBuffer& message, LocalNetmailWriter write, std::string_view trailer)
        : message_(message), write_(write), trailer_(trailer) {}

    // The header is kept as copies because addLine may have to start further netmails with it. It
    // has to be set before the first addLine, since start also clears the caller's buffer.
    void setHeader(std::string_view from, std::string_view to, std::string_view subject, const NodeAddress& origin,
                   const NodeAddress& destination, std::uint16_t attribute) {
        from_ = from;
        to_ = to;
        subject_ = subject;
        origin_ = origin;
        destination_ = destination;
        attribute_ = attribute;
        start();
    }
    void addLine(std::string_view line) {
        // Room for the trailer is held back: with 50 bytes free and a trailer of 17, a line of 33
        // bytes still goes in and one of 34 starts a new netmail. Without the test of lines_, a
        // line too long even for an empty text would first send a netmail without lines.
        if (lines_ > 0 && line.size() + trailer_.size() > message_.text.room()) {
            send();
            start();
        }
        if (message_.text.append(line)) ++lines_;
    }
    void send() {
        message_.text.append(trailer_);
        write_(message_, NETMAIL_DIRECTORY, MSG_FINAL);
        lines_ = 0;
    }

private:
    void start() {
        message_.clear();
        setFieldText(message_.from, from_);
        setFieldText(message_.to, to_);
        setFieldText(message_.subject, subject_);
        message_.origin = origin_;
        message_.destination = destination_;
        message_.attribute = attribute_;
    }

    MessageBuffer& message_;
    LocalNetmailWriter write_;
    std::string trailer_;
    std::string from_, to_, subject_;
    NodeAddress origin_, destination_;
    std::uint16_t attribute_ = 0;
    int lines_ = 0;
};

void notifyUplinks(MessageBuffer& message, LocalNetmailWriter write) {
    for (int uplink = 0; uplink < MAX_UPLINKS; ++uplink) {
        const UplinkRecord& record = config.uplinks[uplink];
        NetmailComposer netmail(message, write, TEAR_LINE);
        bool any = false;
        for (const AreaInfo& area : areaTable) {
            if (!(area.options & AREA_DISCONNECTED_NOW) || area.disconnectedFrom != uplink) continue;
            // The header is set at the first area found, so an uplink that lost no area gets no
            // netmail. The AreaFix password is the subject, and each "-TAG" line asks for one area
            // to be unlinked.
            if (!any)
                netmail.setHeader(recordText(config.sysopName), recordText(record.areaFixProgram),
                                  recordText(record.areaFixPassword), akaEntry(record.originAka).address,
                                  record.address, MSG_PRIVATE | MSG_KILL_SENT);
            any = true;
            netmail.addLine("-" + area.tag + "\r");
        }
        if (any) netmail.send();
    }
}

// Has to run after notifyUplinks, because it clears the marks that notifyUplinks looks for.
void notifySysop(MessageBuffer& message, LocalNetmailWriter write) {
    NetmailComposer notice(message, write, std::string("\r") + TEAR_LINE);
    const NodeAddress main = akaEntry(0).address;
    notice.setHeader("Zarvo", recordText(config.sysopName), "Areas disconnected from uplink", main, main,
                     MSG_PRIVATE);
    for (AreaInfo& area : areaTable) {
        if (!(area.options & AREA_DISCONNECTED_NOW)) continue;
        const std::string line = "Area " + area.tag + " has been disconnected from " +
                                 formatNodeAddress(config.uplinks[area.disconnectedFrom].address);
        logEntry(line, LOG_ALWAYS, 0);
        notice.addLine(line + "\r");
        // During Scan the same bit means AREA_FULL_RESCAN, so the mark must not outlive the load.
        area.options &= ~AREA_DISCONNECTED_NOW;
        area.disconnectedFrom = 0;
    }
    notice.send();
    screenNewLine();
}

void loadAreas(LocalNetmailWriter writeNetmail) {
    packetTargets.clear();
    areaTable.clear();
    createdJamPaths.clear();
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (!openRecordFile(RECORD_FILE_AREAS, header, buffer)) fatal("Bad or missing ZARVO.AR", 1);
    OpenRecordFile open(RECORD_FILE_AREAS);
    AreaRecord& record = *reinterpret_cast<AreaRecord*>(buffer);
    static_assert(alignof(AreaRecord) == 1);
    areaTable.reserve(std::min<std::size_t>(header->recordCount, MAX_AREAS));
    AreaLoader loader(record);
    for (int index = 0; index < header->recordCount; ++index) {
        if (!readRecord(RECORD_FILE_AREAS, index)) fatal("Bad or missing ZARVO.AR", 1);
        loader.loadRecord(index);
    }
    loader.deleteDisconnectedRecords();
    loader.reportProblems();
    currentMessage->clear();
    if (!loader.anyDisconnected()) return;
    notifyUplinks(*currentMessage, writeNetmail);
    notifySysop(*currentMessage, writeNetmail);
}

// Whether a base path is taken by an area of the table, by an area created
// earlier in the run or by a base on disk. File names are looked up without
// regard to case, so paths that differ only in case name one base.
bool jamPathInUse(const std::string& path) {
    auto samePath = [&](std::string_view other) { return equalsNoCase(hostPath(other), path); };
    return std::ranges::any_of(areaTable, [&](const AreaInfo& area) { return samePath(area.jamPath); }) ||
           std::ranges::any_of(createdJamPaths, samePath) ||
           std::ranges::any_of(JAM_EXTENSIONS, [&](std::string_view extension) {
               return platform::fileExists(jamFileName(path, extension));
           });
}

}  // namespace

void loadNodeTable() {
    try {
        ConfigFileHeader* header = nullptr;
        std::uint8_t* buffer = nullptr;
        if (!openRecordFile(RECORD_FILE_NODES, header, buffer)) fatal("Bad or missing ZARVO.NOD", 2);
        OpenRecordFile open(RECORD_FILE_NODES);
        nodeTable.clear();
        nodeTable.reserve(std::min<std::size_t>(header->recordCount, MAX_NODES));
        for (int index = 0; index < header->recordCount && nodeTable.size() < MAX_NODES; ++index) {
            // A node file that cannot be read whole is not used: AutoPassive
            // writes the table back over it.
            if (!readRecord(RECORD_FILE_NODES, index)) fatal("Bad or missing ZARVO.NOD", 2);
            NodeRecord record;
            std::memcpy(&record, buffer, sizeof record);
            terminateNodeTexts(record);
            nodeTable.push_back(record);
        }
    } catch (const std::bad_alloc&) {
        fatal("Not enough memory available", 2);
    }
    // Needs config to be loaded. The record's zone 0 is what initPacketTarget tests to warn about
    // a node that is not in the table.
    unknownNode = defaultNodeRecord(config.defaultCompression);
}

NodeRecord& findNode(const NodeAddress& address) {
    for (NodeRecord& node : nodeTable) {
        const NodeAddress nodeAddress = node.address;
        // An address without a zone, such as 0:280/464, finds 1:280/464 or 2:280/464, whichever
        // stands first in the table.
        if (address.zone == 0 ? sameNetNodePoint(nodeAddress, address) : nodeAddress == address) return node;
    }
    return unknownNode;
}

void loadAreaTable(LocalNetmailWriter writeNetmail) {
    try {
        loadAreas(writeNetmail);
    } catch (const std::bad_alloc&) {
        fatal("Not enough memory available", 2);
    }
}

std::string newAreaJamPath(std::string_view directory, std::string_view tag) {
    std::string path = makeNewAreaBasePath(directory, tag, jamPathInUse);
    // Noted at once: until the base's files exist or the area is in the table, nothing else would
    // keep a second tag from getting the same path.
    createdJamPaths.push_back(path);
    return path;
}

int initPacketTarget(PacketTarget& target, int aka, const NodeAddress& destination) {
    target = PacketTarget{};
    target.destination = target.addressed = destination;
    target.node = &findNode(destination);
    target.requestedAka = static_cast<std::int16_t>(aka);
    const int useAka = target.node->useAka;
    int index = aka;
    // useAka counts from 1 and aka from 0: useAka 3, if that AKA is defined, gives index 2
    // whatever aka says. Otherwise aka is used, or selectAka's choice when aka is negative.
    if (useAka >= 1 && useAka <= MAX_AKAS && isAkaDefined(useAka - 1))
        index = useAka - 1;
    else if (aka < 0)
        index = selectAka(destination, useAka);
    target.akaIndex = static_cast<std::uint16_t>(index);
    target.origin = akaEntry(index).address;

    int warnings = 0;
    if (target.node->address.zone == 0) {
        logEntry("Warning: Node " + formatNodeAddress(destination) + " is not defined in the node manager",
                 LOG_ALWAYS, 0);
        ++warnings;
    }
    // The fakenet steps below are only for nodes without type 2+ support. A node missing from the
    // table goes by the capability in unknownNode.
    if (target.node->capability & CAPABILITY_TYPE_2PLUS) return warnings;
    // origin and addressed are copies, so the conversion leaves config and destination as they
    // were.
    pointToFakenet(target.origin);
    target.fakenet = pointToFakenet(target.addressed) >= 0;
    // A point that is still not 0 after the conversion had no fakenet to go into. The target stays
    // usable and the warning is counted.
    if (target.origin.point != 0 || target.addressed.point != 0) {
        logEntry(index == 0 ? std::string("Warning: Fakenet not defined but required for the main node number")
                            : "Warning: Fakenet not defined but required for AKA " + std::to_string(index),
                 LOG_ALWAYS, 0);
        ++warnings;
    }
    return warnings;
}

void saveAreaTimes() {
    ConfigFileHeader* header = nullptr;
    std::uint8_t* buffer = nullptr;
    if (!openRecordFile(RECORD_FILE_AREAS, header, buffer)) fatal("Bad or missing ZARVO.AR", 1);
    {
        OpenRecordFile open(RECORD_FILE_AREAS);
        std::unordered_map<std::string_view, const AreaInfo*> byTag;
        // Records are matched by tag because positions can differ: deleteDisconnectedRecords
        // removes records whose areas stay in the table. Of two areas with one tag, the first
        // counts. The keys are views of the tags in areaTable, so the map has to be gone before
        // the table is cleared.
        for (const AreaInfo& area : areaTable) byTag.try_emplace(area.tag, &area);
        AreaRecord& record = *reinterpret_cast<AreaRecord*>(buffer);
        const std::uint32_t start = runStartTime();
        for (int index = 0; index < header->recordCount; ++index) {
            if (!readRecord(RECORD_FILE_AREAS, index)) break;
            const auto found = byTag.find(recordText(record.tag));
            // Only committed messages count: an area whose messages were all left uncommitted
            // keeps its old time.
            if (found == byTag.end() || found->second->committedMessages == 0) continue;
            if (runKind == RUN_SCAN) {
                record.lastScanned = start;
            } else if (runKind == RUN_TOSS) {
                record.lastTossed = start;
                record.runFlags |= AREA_RUN_NEW_MAIL;
            } else {
                continue;
            }
            writeRecord(RECORD_FILE_AREAS, index);
        }
    }
    // clear keeps the capacity, so the shrink asks for the memory back. Area indexes are invalid
    // from here on, while packetTargets stays as it is.
    areaTable.clear();
    areaTable.shrink_to_fit();
}

// mask is not const and may be changed by the call; exportEchomail passes a copy, so the area's
// own mask stays whole.
void buildSeenByAndPath(MessageBuffer& message, ExportMask& mask, std::size_t areaIndex) {
    const AreaInfo& area = areaTable.at(areaIndex);
    buildSeenByAndPath(message, mask, {area.originAka, area.seenByAkas, area.options},
                       [](std::size_t target) {
                           const PacketTarget& t = *packetTargets.at(target);
                           // addressed is the form written into packets, so a node reached through
                           // a fakenet is listed by that address and not by its point.
                           return SeenByLink{t.addressed, t.fakenet};
                       },
                       *seenByWorkLists);
}
