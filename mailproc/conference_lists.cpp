/*
 * Exchanges binary conference lists with other systems in both directions. Outgoing, a node that
 * is due gets a temporary file built from the area records, which is then handed to the bundler.
 * Incoming, a list passes header, uplink and whole-file checks before it is moved to the
 * configuration directory and its new name is put in the uplink's record. BclReader does the
 * parsing for both the intake and the area manager; the intake uses a reader of its own, while the
 * area manager's calls share one file-wide reader and so must run open, read, close.
 */
#include "mailproc/conference_lists.h"

#include <cstring>
#include <string>
#include <vector>

#include "mailproc/bundles.h"
#include "mailproc/run_tables.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/log.h"
#include "shared/record_file.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr char BCL_SIGNATURE[4] = {'B', 'C', 'L', '\0'};
constexpr const char* BCL_CREATOR = "Zarvo";
constexpr std::int64_t SECONDS_PER_DAY = 86400;

std::string inboundDirectory() { return makePath("", fieldText(config.inboundPath), ""); }

// One list open for reading: its header checked on open, then its entries
// one by one, each checked against the bytes the file holds.
class BclReader {
public:
    // End means the file stopped exactly between two entries; a partial header, a failed read or a
    // malformed entry is Damaged.
    enum class Next { Entry, End, Damaged };

    BclReader() = default;
    ~BclReader() { close(); }
    BclReader(const BclReader&) = delete;
    BclReader& operator=(const BclReader&) = delete;

    // True when the file has a whole header with the signature and an origin
    // address of at least zone, net and node.
    bool open(const std::string& path) {
        close();
        handle_ = openFile(path, platform::OPEN_READ | platform::DENY_ALL, platform::MODE_PRIVATE);
        if (handle_ < 0) return false;
        path_ = path;
        origin_ = NodeAddress{};
        BclFile header{};
        // The size test comes first, so the signature and address are looked at only in a header
        // that was read whole.
        if (platform::readFile(handle_, &header, sizeof header) != static_cast<long>(sizeof header) ||
            std::memcmp(header.signature, BCL_SIGNATURE, sizeof BCL_SIGNATURE) != 0 ||
            readNodeAddress(fieldText(header.origin), origin_) == 0) {
            close();
            return false;
        }
        return true;
    }

    // Both views point into entry_, which the next call resizes and overwrites, so a caller that
    // keeps the text must copy it.
    Next next(std::string_view& tag, std::string_view& description) {
        BclEntryHeader fixed{};
        long got = platform::readFile(handle_, &fixed, sizeof fixed);
        if (got == 0) return Next::End;
        // A length below the 10 bytes of the fixed part would make the subtraction below wrap
        // around to a huge size.
        if (got != static_cast<long>(sizeof fixed) || fixed.length < sizeof fixed) return Next::Damaged;
        entry_.resize(fixed.length - sizeof fixed);
        if (platform::readFile(handle_, entry_.data(), entry_.size()) != static_cast<long>(entry_.size()))
            return Next::Damaged;
        std::string_view text(entry_.data(), entry_.size());
        std::size_t tagEnd = text.find('\0');
        // When the tag has no NUL, npos is passed on as it is, because npos + 1 would wrap to 0
        // and restart the search at the front. The one test below then catches either missing NUL.
        std::size_t descriptionEnd = tagEnd == std::string_view::npos ? tagEnd : text.find('\0', tagEnd + 1);
        if (descriptionEnd == std::string_view::npos) return Next::Damaged;
        tag = text.substr(0, tagEnd);
        description = text.substr(tagEnd + 1, descriptionEnd - tagEnd - 1);
        return Next::Entry;
    }

    // True when every entry up to the end of the file is whole.
    bool readsToItsEnd() {
        std::string_view tag, description;
        Next next;
        while ((next = this->next(tag, description)) == Next::Entry) {}
        return next == Next::End;
    }

    // May be called repeatedly. The path and origin stay readable afterwards, and receiveBclFile
    // relies on that when it logs the origin of a list it has closed.
    void close() {
        if (handle_ >= 0) closeFile(handle_);
        handle_ = -1;
    }

    bool isOpen() const { return handle_ >= 0; }
    const NodeAddress& origin() const { return origin_; }
    const std::string& path() const { return path_; }

private:
    int handle_ = -1;
    std::string path_;
    NodeAddress origin_{};
    std::vector<char> entry_;
};

// The uplink list that the area manager reads.
BclReader uplinkList;

void logDamaged(const std::string& path) { logEntry("Damaged BCL file " + path, LOG_ALWAYS, 0); }

// Gives the first match, as a pointer into config, so a change made through it changes the
// configuration in memory. Entries with zone 0 are passed over.
UplinkRecord* findBclUplink(const NodeAddress& origin) {
    for (UplinkRecord& uplink : config.uplinks)
        if (uplink.address.zone != 0 && uplink.areasFileType == UPLINK_LIST_BCL && uplink.address == origin)
            return &uplink;
    return nullptr;
}

BclFile listHeader(const NodeAddress& akaAddress) {
    // Zeroing the whole header keeps stray memory out of the reserved bytes that are sent.
    BclFile header{};
    std::memcpy(header.signature, BCL_SIGNATURE, sizeof BCL_SIGNATURE);
    setFieldText(header.creator, BCL_CREATOR);
    setFieldText(header.origin, formatNodeAddress(akaAddress));
    header.created = platform::wallNow();
    header.flags = BCL_FILE_FLAGS;
    return header;
}

std::string listEntry(const AreaRecord& area, const NodeRecord& node) {
    std::string_view tag = fieldText(area.tag), comment = fieldText(area.comment);
    BclEntryHeader fixed{};
    // The 13 is the 10-byte fixed part plus three NULs: after the tag, after the description and
    // for an empty administrator. A 4-letter tag with a 9-letter comment gives 4 + 9 + 13 = 26.
    fixed.length = static_cast<std::uint16_t>(tag.size() + comment.size() + 13);
    fixed.flags = BCL_ENTRY_LISTED;
    if (area.options & AREA_PRIVATE) fixed.flags |= BCL_ENTRY_PRIVATE;
    if (area.writeLevel > node.writeLevel) fixed.flags |= BCL_ENTRY_READ_ONLY;
    std::string entry(reinterpret_cast<const char*>(&fixed), sizeof fixed);
    // The last two NULs end the description and stand for the empty administrator.
    entry.append(tag).append(1, '\0').append(comment).append(2, '\0');
    return entry;
}

// The groups are bit masks and one shared bit is enough: area 0x06 and node 0x04 match, 0x06 and
// 0x08 do not. An area with no group bits is listed for nobody.
bool isListedFor(const AreaRecord& area, const NodeRecord& node) {
    return (area.options & AREA_ACTIVE) && !(area.options & AREA_LOCAL) && (area.groups & node.groups) != 0;
}

// Writes the header and the entries of the areas in ZARVO.AR (open, its
// header and record buffer given) that the node may see.
bool writeListFile(const std::string& path, const NodeAddress& akaAddress, const NodeRecord& node,
                   const ConfigFileHeader& areasHeader, const std::uint8_t* recordBuffer) {
    int handle = openFile(path, platform::OPEN_WRITE | platform::OPEN_CREATE | platform::OPEN_TRUNCATE,
                          platform::MODE_SHARED);
    if (handle < 0) return false;
    const BclFile header = listHeader(akaAddress);
    bool ok = platform::writeFile(handle, &header, sizeof header) >= 0;
    static_assert(alignof(AreaRecord) == 1);
    // This reference stays on the record buffer, so each readRecord in the loop changes what area
    // shows. The assertion above allows the cast from a plain byte buffer at any address.
    const AreaRecord& area = *reinterpret_cast<const AreaRecord*>(recordBuffer);
    for (int index = 0; ok && index < areasHeader.recordCount; ++index) {
        ok = readRecord(RECORD_FILE_AREAS, index) != 0;
        if (ok && isListedFor(area, node)) {
            std::string entry = listEntry(area, node);
            ok = platform::writeFile(handle, entry.data(), entry.size()) >= 0;
        }
    }
    // closeFile stands first so that the handle is closed even after a failed write; a failed
    // close also spoils the list.
    ok = closeFile(handle) == 0 && ok;
    if (!ok) deleteFile(path);
    return ok;
}

}  // namespace

int processBclFiles() {
    sendDueBclFiles();
    int received = 0;
    for (const platform::DirEntry& entry : findFiles(inboundDirectory(), "*.BCL", 0))
        received += receiveBclFile(entry.name);
    if (received > 0) screenNewLine();
    return received;
}

void sendDueBclFiles() {
    const std::int64_t start = runStartTime();
    for (NodeRecord& node : nodeTable) {
        yieldTimeSlice(0);
        if (node.autoBclDays == 0) continue;
        // The interval must be exceeded, not just reached: with 7 days, 604800 seconds since the
        // last list is still too early and 604801 is due. The 64-bit arithmetic keeps the product
        // and the difference from overflowing.
        if (std::int64_t{node.autoBclDays} * SECONDS_PER_DAY >= start - std::int64_t{node.lastBcl}) continue;
        const NodeAddress address = node.address;
        // When nothing was sent lastBcl keeps its old value, so the node is still due at the next
        // run.
        if (writeBclFile(akaEntry(selectAka(address, USE_AKA_AUTO)).address, address, node))
            node.lastBcl = runStartTime();
    }
}

int writeBclFile(const NodeAddress& akaAddress, const NodeAddress& nodeAddress, NodeRecord& nodeRecord) {
    ConfigFileHeader* areasHeader = nullptr;
    std::uint8_t* recordBuffer = nullptr;
    if (!openRecordFile(RECORD_FILE_AREAS, areasHeader, recordBuffer)) return 0;
    std::string path = makePath("", fieldText(config.outboundPath), serialFileName("$$$"));
    bool sent = writeListFile(path, akaAddress, nodeRecord, *areasHeader, recordBuffer);
    // packMailPacket updates path when it fails, so the delete below removes the file under the
    // name it has by then.
    if (sent && packMailPacket(path, akaAddress, nodeAddress, nodeRecord) != 0) {
        deleteFile(path);
        sent = false;
    }
    const bool closed = closeRecordFile(RECORD_FILE_AREAS) != 0;
    return sent && closed ? 1 : 0;
}

int receiveBclFile(std::string_view fileName) {
    const std::string path = inboundDirectory() + std::string(fileName);
    BclReader list;
    if (!list.open(path)) return 0;
    // The origin comes from the list's own header, not from the file name, and decides whose
    // stored list is replaced.
    UplinkRecord* uplink = findBclUplink(list.origin());
    if (!uplink) return 0;
    if (!list.readsToItsEnd()) {
        logDamaged(path);
        return 0;
    }
    // The reader opened the file denying all sharing, so it lets go before the file is moved.
    list.close();
    const std::string name = serialFileName("BCL");
    // If the move fails the uplink still names its previous list, which has not been touched yet.
    if (moveFile(path, configDirectory + name) != 0) return 1;
    // The old file is deleted only once the new one is in place, and before setFieldText
    // overwrites the field that holds its name.
    std::string_view previous = fieldText(uplink->areasFileName);
    if (!previous.empty()) deleteFile(platform::resolveName(configDirectory, previous));
    setFieldText(uplink->areasFileName, name);
    logEntry("New BCL file received from uplink " + formatNodeAddress(list.origin()), LOG_ALWAYS, 0);
    return 1;
}

// Opening closes whichever list the shared reader still held, even one that was only partly read.
int openUplinkBcl(const UplinkRecord& uplink) {
    std::string_view name = fieldText(uplink.areasFileName);
    if (name.empty()) return 0;
    return uplinkList.open(platform::resolveName(configDirectory, name)) ? 1 : 0;
}

int readBclEntry(std::string_view& tag, std::string_view& description) {
    if (!uplinkList.isOpen()) return 0;
    switch (uplinkList.next(tag, description)) {
        case BclReader::Next::Entry: return 1;
        case BclReader::Next::Damaged:
            logDamaged(uplinkList.path());
            // With the reader closed, further calls return 0 at the isOpen test, so the damage is
            // logged once and nothing after it is parsed.
            uplinkList.close();
            return 0;
        // The list stays open at its end, and closing it is left to closeBclFile or the next open.
        case BclReader::Next::End: break;
    }
    return 0;
}

void closeBclFile() { uplinkList.close(); }
