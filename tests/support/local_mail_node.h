// The toss node as ZARVO2 Scan finds it after its users wrote mail: a BBS
// wrote echomail and netmail into the Hudson base and listed it in
// ECHOMAIL.BBS and NETMAIL.BBS; an editor wrote echomail into the JAM bases
// and listed it in ECHOMAIL.JAM. Besides the toss node's areas (with origin
// lines here) there are a Hudson netmail board, a board that no area uses, a
// second JAM area, a local JAM area and an inactive one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mailproc/netmail_dir.h"
#include "support/hudson_bbs.h"
#include "support/packet_checker.h"
#include "support/toss_node.h"

using Subjects = std::vector<std::string>;
Subjects sorted(Subjects subjects);

// A *.MSG file of the netmail directory.
struct NetmailFile {
    StoredMessageHeader header{};
    std::string text;
};

class LocalMailNode : public TossNode {
protected:
    static constexpr int NETMAIL_BOARD = 7, NO_AREA_BOARD = 8;
    static constexpr const char* HUDSON_ORIGIN = "The Hudson side";
    static constexpr const char* JAM_ORIGIN = "The JAM side";

    void SetUp() override;

    // Echomail a user of the BBS wrote on board, listed in ECHOMAIL.BBS when
    // listed; its header index.
    int postEcho(const std::string& subject, bool listed = true, int board = HUDSON_BOARD);
    // Netmail a user of the BBS wrote to destination, listed in NETMAIL.BBS
    // when listed; its header index.
    int postNetmail(const std::string& subject, const NodeAddress& destination, int netAttr, bool listed = true,
                    const std::string& text = "Hello there\r");
    int post(const BbsMessage& message, const char* listName);

    // Local echomail written by an editor into a JAM base, listed in
    // ECHOMAIL.JAM when listed; its number.
    std::uint32_t writeJam(const std::string& basePath, const std::string& subject, bool listed = true,
                           const std::string& text = "Written in an editor\r");
    // The message writeJam writes.
    static void fillJamMessage(MessageBuffer& message, const std::string& subject, const std::string& text);

    ProgramResult scan(const std::vector<std::string>& switches = {},
                       const std::vector<std::pair<std::string, std::string>>& environment = {}) const;

    // The messages in the outgoing packets to link.
    std::vector<CheckedPacketMessage> sentTo(const NodeAddress& link) const;
    // Subjects of those messages.
    Subjects subjectsSentTo(const NodeAddress& link) const;
    // The *.MSG files of the netmail directory by name.
    std::map<std::string, NetmailFile> netmailFiles() const;
    std::string log() const { return dir_.read("zarvo.log"); }
    std::string messageBase() const { return layout_.messageBase(); }

    std::string secondJamBase_, localJamBase_, offJamBase_;
};

// The subjects of the *.MSG files in directory, sorted.
Subjects storedSubjects(const std::string& directory);
// The JAM header attribute of message number of the base, 0 without one.
std::uint32_t jamAttribute(const std::string& basePath, std::uint32_t number);
