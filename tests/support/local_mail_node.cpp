/*
 * Lays out a node with mail waiting to be sent, runs the built program's scan on it and reads back
 * what that leaves. SetUp writes the configuration and area file the program works from; the post
 * methods and writeJam then add messages, with or without an entry in the list files. After a
 * scan, the tests look at the outgoing packets, the netmail directory and the JAM attributes, all
 * read from disk, since the scan is a separate program.
 */
#include "support/local_mail_node.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "msgbase/jam_base.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/jam_messages.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Reads the lowest byte first: 78 56 34 12 gives 0x12345678. A position whose four bytes do not
// all lie in the string gives 0, which jamAttribute relies on for numbers past the end of the
// index.
std::uint32_t u32At(const std::string& bytes, std::size_t at) {
    if (at + 4 > bytes.size()) return 0;
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace

void LocalMailNode::SetUp() {
    TossNode::SetUp();
    nodeConfig_.netmailBoards[0] = NETMAIL_BOARD;
    saveConfig();
    config = nodeConfig_;
    // Set after the save, so only this process's copy of the configuration has this value, not the
    // one saved above.
    config.maxExports = 64;
    localJamBase_ = dir_.file("jam/local");
    offJamBase_ = dir_.file("jam/off");
    secondJamBase_ = dir_.file("jam/second");

    AreaRecord hudson = makeAreaRecord("HUDSON.AREA", {LINK_A, LINK_B});
    hudson.hudsonBoard = HUDSON_BOARD;
    setFieldText(hudson.origin, HUDSON_ORIGIN);
    AreaRecord jam = makeAreaRecord("JAM.AREA", {LINK_A, LINK_B});
    setFieldText(jam.jamBase, jamBase_);
    setFieldText(jam.origin, JAM_ORIGIN);
    AreaRecord second = makeAreaRecord("SECOND.JAM", {LINK_A, LINK_B});
    setFieldText(second.jamBase, secondJamBase_);
    setFieldText(second.origin, JAM_ORIGIN);
    AreaRecord local = makeAreaRecord("LOCAL.JAM", {LINK_A});
    local.options |= AREA_LOCAL;
    setFieldText(local.jamBase, localJamBase_);
    AreaRecord off = makeAreaRecord("OFF.JAM", {LINK_A});
    // Clears every option makeAreaRecord may have set, where the local area above keeps them and
    // adds one.
    off.options = 0;
    setFieldText(off.jamBase, offJamBase_);
    ASSERT_TRUE(writeAreaFile({hudson, jam, local, off, second}));
}

// A null listName stores the message without listing it.
int LocalMailNode::post(const BbsMessage& message, const char* listName) {
    const int index = postToHudson(messageBase(), message);
    if (listName) listHudsonMessage(messageBase() + listName, index);
    return index;
}

int LocalMailNode::postEcho(const std::string& subject, bool listed, int board) {
    BbsMessage message;
    message.board = board;
    message.subject = subject;
    message.text = "Written on the BBS: " + subject + "\r";
    return post(message, listed ? "ECHOMAIL.BBS" : nullptr);
}

int LocalMailNode::postNetmail(const std::string& subject, const NodeAddress& destination, int netAttr, bool listed,
                               const std::string& text) {
    BbsMessage message;
    message.board = NETMAIL_BOARD;
    message.msgAttr = BBS_LOCAL_NETMAIL | BBS_PRIVATE;
    message.netAttr = netAttr;
    message.to = "Friend";
    message.subject = subject;
    message.text = text;
    // Only zone, net and node are passed on, so a point in destination does not reach the message.
    message.origin = {OURS.zone, OURS.net, OURS.node};
    message.destination = {destination.zone, destination.net, destination.node};
    return post(message, listed ? "NETMAIL.BBS" : nullptr);
}

// Always writes the message as a local one, because the number to return is read from the entry
// this adds to the list. When the caller wants it unlisted, the list is put back afterwards, while
// the message stays in the base.
std::uint32_t LocalMailNode::writeJam(const std::string& basePath, const std::string& subject, bool listed,
                                      const std::string& text) {
    const std::string list = messageBase() + "ECHOMAIL.JAM";
    std::string before;
    const bool hadList = platform::readWholeFile(list, before);
    MessageBuffer message(64 * 1024);
    fillJamMessage(message, subject, text);
    EXPECT_TRUE(jamWriteMessage(basePath, message, true)) << basePath;
    jamCloseBaseNow();
    std::string after;
    platform::readWholeFile(list, after);
    if (!listed) {
        // Earlier entries must survive, so the old contents are written back; a list that did not
        // exist before is removed rather than left empty.
        if (hadList) dir_.write("msgbase/ECHOMAIL.JAM", before);
        else std::filesystem::remove(list);
    }
    // The number is the one the editor listed.
    const std::string line = after.substr(before.size());
    // What follows the last space of the added text is the number, so spaces earlier in the entry
    // do no harm: an entry ending in " 12" gives 12. If nothing was added, stoul throws.
    return static_cast<std::uint32_t>(std::stoul(line.substr(line.rfind(' ') + 1)));
}

void LocalMailNode::fillJamMessage(MessageBuffer& message, const std::string& subject, const std::string& text) {
    TestMessage source;
    source.from = "Jam Writer";
    source.to = "All";
    source.subject = subject;
    source.text = text;
    fillMessage(message, source);
}

ProgramResult LocalMailNode::scan(const std::vector<std::string>& switches,
                                  const std::vector<std::pair<std::string, std::string>>& environment) const {
    std::vector<std::string> arguments = {ZARVO2_PATH, "scan"};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    std::vector<std::pair<std::string, std::string>> variables = {{"ZARVO", dir_.path()}};
    variables.insert(variables.end(), environment.begin(), environment.end());
    return runCaptured(arguments, variables);
}

// Every outgoing packet is read and checked, so a damaged one fails the test even when it is for
// another link. Packets are matched by net and node alone; zone and point are not compared.
std::vector<CheckedPacketMessage> LocalMailNode::sentTo(const NodeAddress& link) const {
    std::vector<CheckedPacketMessage> messages;
    for (const std::string& path : outboundPackets()) {
        std::string bytes;
        EXPECT_TRUE(platform::readWholeFile(path, bytes)) << path;
        const CheckedPacket packet = checkPacket(bytes);
        EXPECT_TRUE(packet.error.empty()) << path << ": " << packet.error;
        if (packet.header.destinationNet == link.net && packet.header.destinationNode == link.node)
            messages.insert(messages.end(), packet.messages.begin(), packet.messages.end());
    }
    return messages;
}

Subjects sorted(Subjects subjects) {
    std::sort(subjects.begin(), subjects.end());
    return subjects;
}

Subjects LocalMailNode::subjectsSentTo(const NodeAddress& link) const {
    Subjects subjects;
    for (const CheckedPacketMessage& message : sentTo(link)) subjects.push_back(message.subject);
    return subjects;
}

std::map<std::string, NetmailFile> LocalMailNode::netmailFiles() const {
    std::map<std::string, NetmailFile> files;
    for (const platform::DirEntry& entry : platform::findFiles(layout_.netmail(), "*.MSG")) {
        std::string bytes;
        if (!platform::readWholeFile(layout_.netmail() + entry.name, bytes) || bytes.size() < STORED_HEADER_SIZE)
            continue;
        // The map entry is made only after the file was read and found long enough, so skipped
        // files leave no empty entry behind.
        NetmailFile& file = files[entry.name];
        std::memcpy(&file.header, bytes.data(), STORED_HEADER_SIZE);
        // The text ends before the first NUL after the header. Without one, find returns npos and
        // the count stays huge, so substr takes everything to the end of the file.
        file.text = bytes.substr(STORED_HEADER_SIZE, bytes.find('\0', STORED_HEADER_SIZE) - STORED_HEADER_SIZE);
    }
    return files;
}

Subjects storedSubjects(const std::string& directory) {
    Subjects subjects;
    // The name is joined straight to directory, which must therefore end in a separator.
    for (const platform::DirEntry& entry : platform::findFiles(directory, "*.MSG")) {
        std::string bytes;
        if (!platform::readWholeFile(directory + entry.name, bytes) || bytes.size() < STORED_HEADER_SIZE) continue;
        StoredMessageHeader header{};
        std::memcpy(&header, bytes.data(), sizeof header);
        subjects.push_back(std::string(fieldText(header.subject)));
    }
    return sorted(subjects);
}

std::uint32_t jamAttribute(const std::string& basePath, std::uint32_t number) {
    std::string header, index;
    if (!platform::readWholeFile(basePath + ".jhr", header) || !platform::readWholeFile(basePath + ".jdx", index))
        return 0;
    const std::uint32_t first = u32At(header, 20);
    if (number < first) return 0;
    // Index records are 8 bytes with the header's offset in the second half. With a first number
    // of 1, message 3 has its record at byte 16 and its offset at byte 20.
    const std::uint32_t offset = u32At(index, (number - first) * 8 + 4);
    if (offset == 0 || offset == 0xFFFFFFFF) return 0;
    return u32At(header, offset + 52);
}
