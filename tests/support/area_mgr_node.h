// A node whose linked systems manage their areas by netmail to AreaFix:
// areas of two groups, open to the area manager or not, links that are
// read-only or locked; two listed systems (one that may maintain others,
// rescan and have areas asked from an uplink) and an uplink with an areas
// file. Requests are written into the netmail directory or packed, the built
// ZARVO2 answers them, and the replies, ZARVO.AR and ZARVO.NOD are read back.
#pragma once

#include <string>
#include <vector>

#include "mailproc/netmail_dir.h"
#include "shared/area_record.h"
#include "shared/node_record.h"
#include "support/toss_node.h"

class AreaMgrNode : public TossNode {
protected:
    static constexpr NodeAddress UNLISTED{2, 280, 7, 0};
    static constexpr NodeAddress UPLINK{2, 280, 9, 0};
    static constexpr const char* PASSWORD_A = "Secret";
    static constexpr const char* PASSWORD_B = "OTHER";

    struct Reply {
        StoredMessageHeader header{};
        std::string subject, to;
        std::string text;  // as stored, kludges included
        std::string body;  // without the kludge lines
    };

    void SetUp() override;
    // The areas, nodes and netmail directory as SetUp left them.
    void resetFiles();
    // Writes the configuration with these AreaMgr options.
    void setAreaMgrOptions(std::uint16_t options);

    // A request as a stored message in the netmail directory.
    void writeRequest(const NodeAddress& from, const std::string& subject, const std::string& body,
                      const std::string& to = "AreaFix");
    // The same request as a netmail of a packet.
    static PacketMessage requestMessage(const NodeAddress& from, const std::string& subject, const std::string& body);
    ProgramResult runMgr() const;
    // ZARVO2 Pack with a routing rule on the command line.
    ProgramResult runPack(const std::string& rule) const;

    // Every stored message of the netmail directory, by number.
    std::vector<Reply> netmails() const;
    const AreaRecord* area(const std::vector<AreaRecord>& areas, const std::string& tag) const;
    // The link of the address in the area of ZARVO.AR, or null.
    const ExportEntry* link(const std::string& tag, const NodeAddress& address) const;
    NodeRecord node(const NodeAddress& address) const;
    std::string areaMgrLog() const;

    std::vector<AreaRecord> areas_;
    std::vector<NodeRecord> nodes_;
};

// "- TAG ...... result" as the status report lists an area.
std::string resultLine(const std::string& tag, const std::string& result);
