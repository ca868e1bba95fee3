// binkd, the binkp mailer, as the peer that carries our bundles: one
// instance per node, each with its own configuration, log and temporary
// inbound in a work directory, listening on a free port of 127.0.0.1 only
// and calling its peers there. Its outbound is a Binkley-style outbound of
// the domain "fidonet" whose default zone is the node's own.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "shared/address.h"
#include "shared/config.h"
#include "support/server_process.h"
#include "tools/lib/node_layout.h"

// The configuration of a node whose bundles go through binkd: zip files
// announced in Binkley-style flow files and guarded by busy flags, with bad
// messages on board 3 and duplicates on board 4.
ConfigRecord binkdNodeConfig(const NodeLayout& layout, const NodeAddress& address);

class BinkdMailer {
public:
    // The program, or empty when binkd is not installed.
    static std::string program();

    // Directories end in '/'; workDirectory must exist.
    BinkdMailer(const NodeAddress& address, const std::string& workDirectory, const std::string& inbound,
                const std::string& outbound);

    // From the next serve() on, runs command after every session that
    // brought a packet or a bundle (binkd's exec line), with environment
    // added to binkd's own.
    void runAfterMail(const std::string& command, const std::vector<std::pair<std::string, std::string>>& environment);
    // Serves sessions from other nodes until stop(); false, with the reason
    // in error(), when it did not come up.
    bool serve();
    // Calls peer, which must be serving, once; true when the session ended
    // well within timeoutMs (the poll is ended when it takes longer).
    bool poll(const BinkdMailer& peer, int timeoutMs);
    void stop() { process_.stop(); }

    const std::string& address() const { return address_; }
    const std::string& error() const { return error_; }
    // The log of every session so far.
    std::string log() const;

private:
    bool writeConfig(const BinkdMailer* peer);

    std::string address_;
    int zone_;
    std::string workDirectory_, inbound_, outbound_;
    int port_ = 0;
    std::string afterMail_;
    std::vector<std::pair<std::string, std::string>> environment_;
    std::string error_;
    ServerProcess process_;
};
