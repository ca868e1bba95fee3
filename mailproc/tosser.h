// The packet tosser: walks the directories that hold received mail packets,
// routes every message (netmail into the netmail directory, echomail into its
// area and out to the linked systems, the rest onto the bad-message board,
// duplicates onto the duplicate board, personal copies aside) and commits
// each packet as a whole before deleting it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "shared/message_buffer.h"

// Tosses the local-packet directory (first pass only), the inbound directory
// and the current directory. Returns runErrorCode after the passes.
int tossPacketDirectory(int firstPass, int noAreaMgr);

// Toss /B: the messages of the bad-message board whose area is known now
// are filed there, one committed unit of work each (msgbase/hudson_retoss.h);
// the others stay. The run's Hudson writer must be open on the real base. A
// failure sets runErrorCode.
void tossBadBoard();

// Where an echomail message comes from, which decides what its routing does
// differently: the security check is left out on the local pass, and a
// message from the bad board that is refused stays there and loses the
// lines the toss put in it when it is filed.
enum class EchoSource { Packet, LocalPacket, BadBoard };

// Results of tossEchoMessage.
// Security or a damaged JAM base: a message from a packet went to the bad
// board, one from the bad board stayed there.
constexpr int ECHO_REFUSED = 0;
constexpr int ECHO_DUPLICATE = -1;  // on the duplicate board
constexpr int ECHO_TOSSED = 1;
constexpr int ECHO_FAILED = 2;      // a write failed: runErrorCode is set
// A duplicate met on a bad board that is the duplicate board too: it is
// where a duplicate goes, and stays there as it is.
constexpr int ECHO_DUPLICATE_KEPT = 3;

// Files one echomail message of the area at areaIndex (its packet's sender
// in inboundPacketInfo): the security check, the duplicate test, the copies
// for the area's other links and the message in its Hudson board or JAM
// base (nothing for a pass-through area). Its JAM copy waits for the commit
// of the unit of work.
int tossEchoMessage(MessageBuffer& message, std::size_t areaIndex, EchoSource source);

// The commit of a unit of work (a group of inbound packets, a message taken
// off the bad board) by its tag: every store commits under the tag, then
// commitPoint makes the unit done (deletes the group file, or marks the
// bad-board header deleted). false, with
// runErrorCode set, when any of it failed: the stores then go back to the
// commit before, at the end of the run or at the next start.
bool commitTossUnit(const std::string& tag, const std::function<bool()>& commitPoint);

// The area of a message by its AREA line: its index, -1 for netmail (no AREA
// line), -4 when it cannot be placed (no tag, a local or inactive area, an
// unknown area, which is noted in ZARVO.BDE). The AREA line of a message
// found by an area's alias is rewritten with the area's tag.
int findAreaByTag(MessageBuffer& message);
// Orders the area table's tags for findAreaByTag; done again whenever the
// table was loaded anew.
void indexAreasByTag();

// Whether a message to or from name is the SysOp's: name is the SysOp's or
// one of the extra personal user names, or the subject names a topic.
bool isPersonal(const MessageBuffer& message, std::string_view name);
// 1 when name is one of the extra personal user names of the configuration.
int isPersonalUserName(std::string_view name);
