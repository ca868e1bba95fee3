// The maintenance program's message writers: the kludges of its own
// messages, a netmail in the netmail directory, the address argument of a
// command line and the append of one message to the Hudson base.
#pragma once

#include <cstdint>
#include <string_view>

#include "shared/address.h"
#include "shared/message_buffer.h"

// Puts the program's PID and MSGID lines at the start of the text and, for a
// netmail, the TOPT, FMPT and INTL lines in front of them, so that a netmail
// begins with INTL, FMPT, TOPT, MSGID and PID. false, the text unchanged
// but for lines already in, when the text area has no room.
bool addMessageKludges(MessageBuffer& message, bool isNetmail);

// The mail status of a node: how writeNetmailMsg flags a netmail to it.
constexpr std::uint16_t KEEP_ATTRIBUTE = 0xFFFF;
// typeFlags bit: the destination takes point addresses (Type 2+).
constexpr unsigned NETMAIL_TYPE_2_PLUS = 0x01;

// Writes message as the next free N.MSG of the netmail directory, dated now,
// from AKA akaIndex (-1 = the best one for the destination) to destination.
// attachStatus 0..5 is a node's mail status (none, hold, crash, hold/direct,
// crash/direct, direct) and sets the attribute; KEEP_ATTRIBUTE keeps the
// message's own. 0 done, 1 when no file could be created or written (shown
// on the screen; no part of a file is left).
int writeNetmailMsg(MessageBuffer& message, int akaIndex, const NodeAddress& destination, unsigned typeFlags,
                    std::uint16_t attachStatus);

// Address levels of parseAddressArg: how much of the address is known.
constexpr std::uint16_t ADDRESS_NOTHING = 0;
constexpr std::uint16_t ADDRESS_ZONE = 1;
constexpr std::uint16_t ADDRESS_NET = 2;
constexpr std::uint16_t ADDRESS_NODE = 3;
constexpr std::uint16_t ADDRESS_POINT = 4;
// Reads a node address of a command line into address, starting from what
// level says is known already and raising it. 0, or -1 for a malformed text
// or a number above 65535.
int parseAddressArg(std::string_view text, NodeAddress& address, std::uint16_t& level);

// The four growing files of the Hudson base, open for a post. A failure to
// open them ends the run with errorlevel 1.
void openHudsonForPost();
// Appends message to board under the base's lock, with its entry in
// NETMAIL.BBS or ECHOMAIL.BBS. 0 done (or board 0), 1 when it could not be
// written: then every file is as it was.
int postHudsonMessage(MessageBuffer& message, std::uint16_t board, bool isNetmail);
void closeHudsonForPost();
