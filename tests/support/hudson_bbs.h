// A BBS writing into a Hudson message base, from the file layout alone (it
// shares no code with the message-base library): what a user writes is
// appended to MSGHDR, MSGIDX, MSGTOIDX and MSGTXT, MSGINFO's counters are
// raised, and the message editor lists the header index in ECHOMAIL.BBS or
// NETMAIL.BBS for the tosser's Scan.
#pragma once

#include <cstdint>
#include <string>

// MsgAttr and NetAttr bits as a BBS sets them.
constexpr int BBS_DELETED = 0x01;
constexpr int BBS_NET_UNSENT = 0x02;
constexpr int BBS_NETMAIL = 0x04;
constexpr int BBS_PRIVATE = 0x08;
constexpr int BBS_ECHO_UNSENT = 0x20;
constexpr int BBS_LOCAL = 0x40;
constexpr int BBS_LOCAL_ECHOMAIL = BBS_LOCAL | BBS_ECHO_UNSENT;
constexpr int BBS_LOCAL_NETMAIL = BBS_LOCAL | BBS_NET_UNSENT | BBS_NETMAIL;

constexpr int BBS_NET_KILL_SENT = 0x01;
constexpr int BBS_NET_SENT = 0x02;
constexpr int BBS_NET_CRASH = 0x08;

struct BbsAddress {
    int zone = 0, net = 0, node = 0;
};

struct BbsMessage {
    int board = 1;
    int msgAttr = BBS_LOCAL_ECHOMAIL;
    int netAttr = 0;
    std::string from = "Joe User", to = "All", subject = "Hello";
    std::string date = "03-21-96", time = "12:34";  // mm-dd-yy, hh:mm
    std::string text = "Hello\r";                   // lines end in CR
    BbsAddress origin{}, destination{};             // netmail only
};

// Appends the message to the base in directory (ending in '/'; the files
// are made when missing) and returns its header index.
int postToHudson(const std::string& directory, const BbsMessage& message);

// Appends a header index to a list file (ECHOMAIL.BBS or NETMAIL.BBS).
void listHudsonMessage(const std::string& listPath, int headerIndex);
