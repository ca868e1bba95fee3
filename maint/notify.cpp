/*
 * Composes status reports as text and sends them as netmail to selected nodes. Areas and nodes are
 * first read completely into memory; then, for each kind of report asked for, every node's report
 * is built by going through the area list. A Report gathers the lines, and its base class splits
 * them into messages that come back through deliver() to be written. All reports share one message
 * buffer, which is refilled for each message, and group headings depend on the areas being sorted
 * by group mask.
 */
#include "maint/notify.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "maint/message_writers.h"
#include "maint/services.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/continued_messages.h"
#include "shared/node_pattern.h"
#include "shared/node_record.h"
#include "shared/record_file.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

constexpr unsigned AREA_LINES_PER_MESSAGE = 128;

// What the reports need of an area, in the order they list the areas:
// ascending group mask, areas of one mask in file order.
struct ListedArea {
    std::string tag;
    std::string comment;
    std::uint16_t options = 0;
    std::uint32_t groups = 0;
    // Index for akaEntry, which supplies the address in the node report's AKA column.
    std::uint16_t originAka = 0;
    std::vector<ExportEntry> exports;  // up to the first zone 0 or the configured length
};

// Copies what the reports need, because the record buffer is overwritten by the next read.
ListedArea listedArea(const AreaRecord& record) {
    ListedArea area;
    area.tag = fieldText(record.tag);
    area.comment = fieldText(record.comment);
    area.options = record.options;
    area.groups = record.groups;
    area.originAka = record.originAka;
    // The lower of the two limits, so that a configured count above MAX_EXPORTS does not lead the
    // loop past that many entries.
    const std::size_t exports = std::min<std::size_t>(config.maxExports, MAX_EXPORTS);
    for (std::size_t i = 0; i < exports && record.exports[i].address.zone != 0; ++i)
        area.exports.push_back(record.exports[i]);
    return area;
}

std::vector<ListedArea> readAreas() {
    ConfigFileHeader* header = nullptr;
    std::uint8_t* record = nullptr;
    // A non-zero last argument makes logEntry end the run; 0 only logs. The loop below relies on
    // that, as header is null unless the file was opened.
    if (!openRecordFile(RECORD_FILE_AREAS, header, record)) logEntry("Can't open file Zarvo.Ar", LOG_ALWAYS, EXIT_FILE_ERROR);
    std::vector<ListedArea> areas;
    for (int i = 0; i < header->recordCount; ++i) {
        yieldTimeSlice(0);
        if (readRecord(RECORD_FILE_AREAS, i)) areas.push_back(listedArea(*reinterpret_cast<const AreaRecord*>(record)));
    }
    closeRecordFile(RECORD_FILE_AREAS);
    // Ordering by mask also groups the areas by their highest bit, which is what Report::addArea
    // makes headings from: masks 1, 2, 3, 4 have highest bits 0, 1, 1, 2, so each heading comes
    // once in a run.
    std::stable_sort(areas.begin(), areas.end(),
                     [](const ListedArea& a, const ListedArea& b) { return a.groups < b.groups; });
    return areas;
}

// The nodes of the list; a node that only a wildcard names must want notify messages.
std::vector<NodeRecord> selectNodes(std::string_view nodeList) {
    ConfigFileHeader* header = nullptr;
    std::uint8_t* record = nullptr;
    if (!openRecordFile(RECORD_FILE_NODES, header, record))
        logEntry("Can't open file Zarvo.Nod", LOG_ALWAYS, EXIT_FILE_ERROR);
    std::vector<NodeRecord> nodes;
    for (int i = 0; i < header->recordCount; ++i) {
        yieldTimeSlice(0);
        if (!readRecord(RECORD_FILE_NODES, i)) continue;
        const NodeRecord& node = *reinterpret_cast<const NodeRecord*>(record);
        bool wildcard = false;
        if (!matchNodePattern(node.address, nodeList, NodePatternUse::CommandLine, &wildcard)) continue;
        // With the default list "*" only nodes with NODE_NOTIFY set are taken, while a node named
        // outright gets its report whatever its flag. The record is copied, since node refers to
        // the buffer the next read fills.
        if (!wildcard || (node.flags & NODE_NOTIFY)) nodes.push_back(node);
    }
    closeRecordFile(RECORD_FILE_NODES);
    return nodes;
}

// The result points into the area's own list, so it is valid only while that list is unchanged.
// Null means the node is not linked to the area.
const ExportEntry* findExport(const ListedArea& area, const NodeAddress& address) {
    for (const ExportEntry& entry : area.exports)
        if (entry.address == address) return &entry;
    return nullptr;
}

const char* yesNo(bool value) { return value ? "Yes" : "No"; }

// The compress command without the directory of its program.
std::string compressionText(std::uint8_t method) {
    // The two checks leave only known methods for the lookup of a command.
    if (method == ARCHIVE_NONE) return "None";
    if (method > ARCHIVE_JAR) return "UNKNOWN";
    const std::string_view line = compressionCommand(config, method);
    const std::size_t blank = line.find(' ');
    // Only the word before the first blank is searched, so a slash in an option does not count as
    // a directory: "C:\TOOLS\PACK.EXE -a /r" becomes "PACK.EXE -a /r". Without a blank the whole
    // line is searched.
    const std::size_t separator = line.substr(0, blank).find_last_of("\\/");
    return std::string(separator == std::string_view::npos ? line : line.substr(separator + 1));
}

std::string mailStatusText(std::uint16_t status) {
    const char* const texts[] = {"None", "Hold", "Crash", "Hold/Direct", "Crash/Direct", "Direct"};
    // The texts stand in the order of the attachStatus values 0 to 5 that writeNetmailMsg takes; a
    // higher value must not index the array.
    return status < std::size(texts) ? texts[status] : "Unknown";
}

std::string groupHeading(int bit) {
    // Bits 0 to 25 are the groups A to Z and may have a configured name. The bit is tested before
    // the array is indexed, as a 32-bit mask can also have bits 26 to 31; those get "Group ?".
    if (bit < 26 && config.groupNames[bit][0] != '\0')
        return "\r" + std::string(fieldText(config.groupNames[bit])) + "\r\r";
    return std::string("\rGroup ") + (bit < 26 ? static_cast<char>('A' + bit) : '?') + "\r\r";
}

// One report to one node, split over messages of at most 128 area lines.
class Report : public ContinuedMessages {
public:
    // Keeps references to message and node, so both must outlive the report.
    Report(MessageBuffer& message, const NodeRecord& node, const std::string& subject)
        : ContinuedMessages(subject, subject + " (continued)",
                            {std::string(LISTING_CONTINUED), std::string(LISTING_CONTINUATION)},
                            {AREA_LINES_PER_MESSAGE}),
          message_(message), node_(node) {}

    void addArea(std::uint32_t groups, std::string_view line) {
        // Once the report has gone on in a new message, forgetting the last group makes its first
        // area line bring the group heading again.
        if (continueWhenFull(1, LISTING_CONTINUED)) groupBit_ = -1;
        // An area in several groups is listed under the highest: mask 6 has 29 leading zero bits,
        // giving bit 2, group C. The mask must not be 0, which would give -1; the callers pass
        // only areas sharing a group bit with the node.
        const int bit = 31 - std::countl_zero(groups);
        if (bit != groupBit_) addText(groupHeading(bit));
        groupBit_ = bit;
        addLines(line);
    }

    // true when every message of the report was written.
    bool finish() {
        // Sends the text still collected, so it has to be the last call on a report. A failure in
        // any earlier message is remembered in failed_ and shows in the result.
        send();
        return !failed_;
    }

protected:
    void deliver(const std::string& subject, const std::string& text) override {
        // The buffer still holds the previous message, perhaps one to another node, with its
        // header fields.
        message_.clear();
        const std::string_view sysop = fieldText(config.sysopName);
        const std::string_view to = fieldText(node_.sysopName);
        setFieldText(message_.from, sysop.empty() ? "Zarvo" : sysop);
        setFieldText(message_.to, to.empty() ? "SysOp" : to);
        setFieldText(message_.subject, subject);
        // useAka counts from 1, with 0 for no fixed choice: subtracting 1 turns 3 into AKA index 2
        // and 0 into -1, which lets writeNetmailMsg choose the best one. Text that does not fit is
        // not written at all. A failure is only noted, so the remaining messages are still tried.
        if (!message_.text.assign(text) ||
            writeNetmailMsg(message_, node_.useAka - 1, node_.address, node_.capability != 0 ? NETMAIL_TYPE_2_PLUS : 0,
                            node_.attachStatus) != 0)
            failed_ = true;
    }

private:
    MessageBuffer& message_;
    const NodeRecord& node_;
    int groupBit_ = -1;
    bool failed_ = false;
};

std::string format(const char* pattern, auto... values) {
    char line[256];
    // Longer lines are cut at 255 characters. The values go through C varargs, so each must match
    // its pattern and strings must be passed as c_str().
    std::snprintf(line, sizeof line, pattern, values...);
    return line;
}

bool sendNodeStatus(MessageBuffer& message, const NodeRecord& node, const std::vector<ListedArea>& areas) {
    const std::string address = formatNodeAddress(node.address);
    Report report(message, node, "Zarvo node status report");
    report.addText("Following are the options that are set for your system (" + address +
                   ")\rand a list of areas that your system is connected to.\r"
                   "Please let the SysOp know, if some of these settings are not correct.\r\r");
    report.addText(format("Capability           %s\r", node.capability != 0 ? "Type 2+" : "Stone Age"));
    report.addText(format("Node status          %s\r", node.flags & NODE_ACTIVE ? "Active" : "Passive"));
    report.addText(format("Allow rescan         %s\r", yesNo(node.flags & NODE_ALLOW_RESCAN)));
    report.addText(format("Remote maintenance   %s\r", yesNo(node.flags & NODE_REMOTE_MAINT)));
    report.addText(format("Compression program  %s\r", compressionText(node.compression).c_str()));
    report.addText(format("Mail archive status  %s\r", mailStatusText(node.attachStatus).c_str()));
    report.addText(format("Tiny SEEN-BYs        %s\r", yesNo(node.flags & NODE_TINY_SEENBY)));
    report.addText(format("Reformat date        %s\r\r", yesNo(node.flags & NODE_REFORMAT_DATE)));
    report.addText("Area name                                          AKA at this system      Mode\r"
                   "-------------------------------------------------- ----------------------- ----\r");
    for (const ListedArea& area : areas) {
        // An area is reported only if it is active, not local and shares at least one group with
        // the node.
        if (!(area.options & AREA_ACTIVE) || (area.options & AREA_LOCAL) || !(area.groups & node.groups)) continue;
        const ExportEntry* link = findExport(area, node.address);
        // The node report lists existing links only; a locked one is left out.
        if (!link || (link->flags & EXPORT_LOCKED)) continue;
        const char* mode = link->flags & EXPORT_READ_ONLY ? "R/O" : link->flags & EXPORT_WRITE_ONLY ? "W/O" : "R/W";
        // The column widths match the heading above. A tag of more than 50 characters is not cut
        // but pushes the rest of its line to the right.
        report.addArea(area.groups, format("%-50s %-24s%s\r", area.tag.c_str(),
                                           formatNodeAddress(akaEntry(area.originAka).address).c_str(), mode));
    }
    return report.finish();
}

bool sendAreaStatus(MessageBuffer& message, const NodeRecord& node, const std::vector<ListedArea>& areas) {
    Report report(message, node, "Zarvo area status report");
    report.addText("Following is a list of echomail areas available to you at this system.\r\r"
                   "* indicates that you (" + formatNodeAddress(node.address) + ") are active for this area.\r"
                   "R indicates that you are read-only for this area.\r"
                   "W indicates that you are write-only for this area.\r");
    for (const ListedArea& area : areas) {
        if (!(area.options & AREA_ACTIVE) || (area.options & AREA_LOCAL) || !(area.groups & node.groups)) continue;
        const ExportEntry* link = findExport(area, node.address);
        // Unlike in the node report, an area without a link stays in, with a blank mark, because
        // it is open to the node. Only a locked link hides it.
        if (link && (link->flags & EXPORT_LOCKED)) continue;
        const char mark = !link ? ' ' : link->flags & EXPORT_READ_ONLY ? 'R' : link->flags & EXPORT_WRITE_ONLY ? 'W' : '*';
        // The mark, a blank, the 24 columns of the tag and two blanks put the comment at column
        // 28. A tag of 24 characters or more gets a line of its own, and the comment follows on
        // the next line after 28 blanks, so the comments stay aligned.
        report.addArea(area.groups, area.tag.size() <= 23
                                        ? format("%c %-24s  %s\r", mark, area.tag.c_str(), area.comment.c_str())
                                        : format("%c %s\r%28s%s\r", mark, area.tag.c_str(), "", area.comment.c_str()));
    }
    return report.finish();
}

std::unique_ptr<MessageBuffer> allocateMessage() {
    try {
        // The size is widened before the multiplication, so it is computed in size_t: 64 KB gives
        // 65536 bytes.
        return std::make_unique<MessageBuffer>(std::size_t{config.maxMessageSizeKb} * 1024);
    } catch (const std::bad_alloc&) {
        logEntry("Not enough memory available", LOG_ALWAYS, EXIT_NO_MEMORY);
    }
    return nullptr;
}

}  // namespace

void runNotify(const std::vector<std::string_view>& arguments, std::uint32_t switches) {
    const bool nodeStatus = switches & switchOf('N');
    const bool areaStatus = switches & switchOf('A');
    if (!nodeStatus && !areaStatus) {
        logEntry("Nothing to do!", LOG_ALWAYS, 0);
        return;
    }
    std::string nodeList;
    // The arguments become one list separated by blanks, the form in which selectNodes passes it
    // to matchNodePattern.
    for (std::string_view argument : arguments) nodeList.append(nodeList.empty() ? "" : " ").append(argument);
    if (nodeList.empty()) nodeList = "*";

    const std::unique_ptr<MessageBuffer> message = allocateMessage();
    const std::vector<ListedArea> areas = readAreas();
    const std::vector<NodeRecord> nodes = selectNodes(nodeList);
    bool allSent = true;
    const auto send = [&](bool (*report)(MessageBuffer&, const NodeRecord&, const std::vector<ListedArea>&),
                          const char* what) {
        // A failed report is logged and the next node is still served; with both switches, all
        // node reports go out before the first area report.
        for (const NodeRecord& node : nodes) {
            const std::string address = formatNodeAddress(node.address);
            const bool sent = report(*message, node, areas);
            logEntry(std::string(sent ? "Sending " : "Failed to send ") + what + " status message to node " + address,
                     LOG_ALWAYS, 0);
            allSent = allSent && sent;
        }
    };
    if (nodeStatus) send(sendNodeStatus, "node");
    if (areaStatus) send(sendAreaStatus, "area");
    if (!allSent) logEntry("Not every status message could be written", LOG_ALWAYS, EXIT_FILE_ERROR);
}
