/*
 * Prepares a node with areas and linked systems in a test directory, hands it area manager
 * requests, runs the built program and reads back what it left. SetUp fills nodes_ and areas_ and
 * resetFiles writes them out, so a test that changes either must call resetFiles before running
 * the program. The lookups read the files again on each call and so show the program's changes,
 * which the two vectors do not.
 */
#include "support/area_mgr_node.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "shared/config.h"
#include "shared/text_field.h"
#include "support/netmail_fixture.h"
#include "tools/lib/record_fixtures.h"

namespace fs = std::filesystem;

// Pads with dots and cuts at 43 columns so that the results line up. The tag JAM.AREA takes 11
// columns with its dash and spaces, which leaves 32 dots.
std::string resultLine(const std::string& tag, const std::string& result) {
    std::string line = "- " + tag + " " + std::string(39, '.');
    line.resize(43);
    return line + result + "\r";
}

void AreaMgrNode::SetUp() {
    TossNode::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so the failure has to
    // be checked here before going on.
    if (HasFatalFailure()) return;
    setFieldText(nodeConfig_.sysopName, "Sam Sysop");
    // Every command is emptied first, which leaves ZIP as the one archiver with a command.
    for (ArchiverEntry& line : nodeConfig_.compressLines) setFieldText(line.command, "");
    setFieldText(nodeConfig_.compressLines[ARCHIVE_ZIP].command, "/usr/bin/zip -j -q");
    nodeConfig_.uplinks[0] = makeUplinkRecord(UPLINK, "UPLINK.NA");
    // This also saves the configuration, so the changes to nodeConfig_ above have to come before
    // it.
    setAreaMgrOptions(0xFE00 | AMGR_UPLINK_AREAS_LIST);
    dir_.write("UPLINK.NA", "NEW.AREA     New area from the uplink\r\nOTHER.NEW\r\n");
    dir_.write("AREAMGR.TXT", "Questions? Write to Sam.\r");

    NodeRecord a = makeNodeRecord(LINK_A);
    setFieldText(a.sysopName, "Ann Link");
    setFieldText(a.areaMgrPassword, PASSWORD_A);
    // Only the first link gets these rights; the second has none of them set here, so tests can
    // compare a permitted and a refused request.
    a.flags |= NODE_ALLOW_RESCAN | NODE_FORWARD_REQUESTS | NODE_REMOTE_MAINT;
    a.groups = GROUP_A;
    a.compression = ARCHIVE_ZIP;
    NodeRecord b = makeNodeRecord(LINK_B);
    setFieldText(b.sysopName, "Bob Link");
    setFieldText(b.areaMgrPassword, PASSWORD_B);
    setFieldText(b.packetPassword, "PKTB");
    // The next bit is the second group, the one GROUPB.AREA is in. The first link has only GROUP_A
    // and is therefore outside that area's group.
    b.groups = GROUP_A | (GROUP_A << 1);
    b.compression = ARCHIVE_ZIP;
    nodes_ = {a, b, makeNodeRecord(UPLINK)};

    // Makes an area that is open to the area manager. NOFIX.AREA below is built without this
    // helper to stay closed.
    auto fix = [](const std::string& tag, std::initializer_list<NodeAddress> links) {
        AreaRecord area = makeAreaRecord(tag, links);
        area.options |= AREA_AREAFIX;
        setFieldText(area.comment, "About " + tag);
        return area;
    };
    AreaRecord hudson = fix("HUDSON.AREA", {LINK_A, LINK_B});
    hudson.hudsonBoard = HUDSON_BOARD;
    AreaRecord jam = fix("JAM.AREA", {LINK_A, LINK_B});
    setFieldText(jam.jamBase, jamBase_);
    AreaRecord groupB = fix("GROUPB.AREA", {LINK_B});
    groupB.groups = GROUP_A << 1;
    AreaRecord noFix = makeAreaRecord("NOFIX.AREA", {LINK_B});
    AreaRecord readOnly = fix("RO.AREA", {});
    // This area and the locked one start with no links, so the restricted link added here is their
    // only one.
    addExport(readOnly, LINK_A, EXPORT_READ_ONLY);
    AreaRecord locked = fix("LOCKED.AREA", {});
    addExport(locked, LINK_A, EXPORT_LOCKED);
    AreaRecord local = fix("LOCAL.AREA", {});
    local.options |= AREA_LOCAL;
    areas_ = {groupB, hudson, jam, locked, local, noFix, fix("PASS.AREA", {LINK_B}), readOnly};
    AreaDefaults defaults{};
    defaults.hudsonBoard = NEW_AREA_JAM;
    setFieldText(defaults.jamBase, dir_.makeDir("newjam"));
    ASSERT_TRUE(writeAreaDefaults(defaults));
    resetFiles();
}

void AreaMgrNode::resetFiles() {
    ASSERT_TRUE(writeNodeFile(nodes_));
    ASSERT_TRUE(writeAreaFile(areas_));
    // The directory is emptied as well, so replies of an earlier run are not counted and
    // writeRequest numbers from 1 again.
    fs::remove_all(layout_.netmail());
    fs::create_directory(layout_.netmail());
}

void AreaMgrNode::setAreaMgrOptions(std::uint16_t options) {
    nodeConfig_.areaMgrOptions = options;
    saveConfig();
}

void AreaMgrNode::writeRequest(const NodeAddress& from, const std::string& subject, const std::string& body,
                               const std::string& to) {
    StoredMessage message;
    message.from = "Requesting SysOp";
    message.to = to;
    message.subject = subject;
    message.origin = from;
    message.destination = OURS;
    // Each control line starts with \x01 and ends in \r, so the first command of the body begins
    // on a line of its own.
    message.text = "\x01INTL 2:280/1 " + formatNodeAddress(from) + "\r\x01MSGID: " + formatNodeAddress(from) +
                   " 12345678\r" + body;
    // One more than the number of names present: with two messages the request becomes 3.MSG. The
    // number is free only while the messages are numbered from 1 without gaps.
    const std::size_t number = fs::exists(layout_.netmail()) ? NetmailFixture::names(layout_.netmail()).size() + 1 : 1;
    dir_.write("netmail/" + std::to_string(number) + ".MSG", NetmailFixture::storedBytes(message));
}

// Only the node numbers go into the address fields here; the sender's full address is in the INTL
// and MSGID lines of the text.
PacketMessage AreaMgrNode::requestMessage(const NodeAddress& from, const std::string& subject,
                                          const std::string& body) {
    PacketMessage message;
    message.originNode = from.node;
    message.destinationNode = OURS.node;
    message.to = "AreaFix";
    message.from = "Requesting SysOp";
    message.subject = subject;
    message.text = "\x01INTL 2:280/1 " + formatNodeAddress(from) + "\r\x01MSGID: " + formatNodeAddress(from) +
                   " 12345678\r" + body;
    return message;
}

// The ZARVO environment variable points the program at the test directory, where its files were
// written.
ProgramResult AreaMgrNode::runMgr() const { return runCaptured({ZARVO2_PATH, "mgr"}, {{"ZARVO", dir_.path()}}); }

ProgramResult AreaMgrNode::runPack(const std::string& rule) const {
    return runCaptured({ZARVO2_PATH, "pack", rule}, {{"ZARVO", dir_.path()}});
}

std::vector<AreaMgrNode::Reply> AreaMgrNode::netmails() const {
    // Directory order is unspecified, and sorting by name would put 10.MSG before 2.MSG, so the
    // number is the sort key. A .MSG file whose name does not start with a number makes std::stoul
    // throw.
    std::vector<std::pair<unsigned long, std::string>> files;
    for (const auto& entry : fs::directory_iterator(layout_.netmail())) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".MSG") files.emplace_back(std::stoul(name), name);
    }
    std::sort(files.begin(), files.end());
    std::vector<Reply> replies;
    for (const auto& [number, name] : files) {
        const std::string bytes = dir_.read("netmail/" + name);
        Reply reply;
        reply.header = NetmailFixture::headerOf(bytes);
        reply.subject = std::string(fieldText(reply.header.subject));
        reply.to = std::string(fieldText(reply.header.toName));
        reply.text = NetmailFixture::textOf(bytes);
        // Cuts at the first NUL; without one, find gives npos and the minimum keeps the whole
        // text.
        reply.text.resize(std::min(reply.text.find('\0'), reply.text.size()));
        // Copies each line with its \r unless it starts with \x01. A last line without \r ends at
        // the text's size, and start then passes the size and ends the loop.
        for (std::size_t start = 0; start < reply.text.size();) {
            std::size_t end = std::min(reply.text.find('\r', start), reply.text.size());
            if (reply.text[start] != '\x01') reply.body += reply.text.substr(start, end + 1 - start);
            start = end + 1;
        }
        replies.push_back(reply);
    }
    return replies;
}

// The result points into the caller's vector, so it is valid only while that vector lives and is
// not changed.
const AreaRecord* AreaMgrNode::area(const std::vector<AreaRecord>& areas, const std::string& tag) const {
    for (const AreaRecord& record : areas)
        if (fieldText(record.tag) == tag) return &record;
    return nullptr;
}

const ExportEntry* AreaMgrNode::link(const std::string& tag, const NodeAddress& address) const {
    // Static so that the returned pointer outlives the call. The next call replaces the contents,
    // so copy the entry before looking up a second link.
    static std::vector<AreaRecord> areas;
    areas = readAreaFile();
    const AreaRecord* record = area(areas, tag);
    if (!record) return nullptr;
    const int index = findExport(*record, address, config.maxExports);
    return index < 0 ? nullptr : &record->exports[index];
}

NodeRecord AreaMgrNode::node(const NodeAddress& address) const {
    for (const NodeRecord& record : readNodeFile())
        if (record.address == address) return record;
    // An unknown address gives a blank record rather than an error, so a test should check a field
    // that is set in a real one.
    return NodeRecord{};
}

std::string AreaMgrNode::areaMgrLog() const { return dir_.read("zarvo.log"); }
