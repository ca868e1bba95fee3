// Mail that local users wrote and Scan is to send, laid out in code: a
// Hudson base as a BBS leaves it (each message appended to the files, the
// counters raised, its header index listed in ECHOMAIL.BBS or NETMAIL.BBS)
// and local echomail in JAM bases (listed in ECHOMAIL.JAM).
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/hudson_files.h"
#include "shared/address.h"
#include "shared/message_buffer.h"
#include "support/temp_dir.h"

constexpr std::uint8_t LOCAL_ECHOMAIL = HMSG_LOCAL | HMSG_ECHO_UNSENT;
constexpr std::uint8_t LOCAL_NETMAIL = HMSG_LOCAL | HMSG_NET_UNSENT | HMSG_NETMAIL;

struct BbsMessage {
    std::uint8_t board = 1;
    std::uint8_t msgAttr = LOCAL_ECHOMAIL;
    std::uint8_t netAttr = 0;
    std::string to = "All";
    std::string subject;
    std::string text;  // lines end in CR
    NodeAddress origin{}, destination{};  // of netmail (HMSG_NETMAIL)
};

class BbsHudsonBase {
public:
    // Appends the message, and lists a local unsent one.
    void post(const BbsMessage& message);
    // A list entry that leads to no message to send.
    void listStaleEntry(std::uint16_t headerIndex);
    // The base's files and lists into the directory subdirectory of dir.
    void write(const TempDir& dir, const std::string& subdirectory) const;

private:
    HudsonMsgInfo info_{};
    std::string headers_, indexes_, toIndexes_, text_, echomailList_, netmailList_;
};

// An echomail written to the JAM base at basePath: with local, as an editor
// writes it (listed in ECHOMAIL.JAM of the configured message-base
// directory), else as tossed in. message is the buffer to use. false when it
// could not be written.
bool writeJamEchomail(const std::string& basePath, const std::string& subject, const std::string& text, bool local,
                      MessageBuffer& message);
