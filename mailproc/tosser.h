// The packet tosser: walks the directories that hold received mail packets,
// routes every message (netmail into the netmail directory, echomail into its
// area and out to the linked systems, the rest onto the bad-message board,
// duplicates onto the duplicate board, personal copies aside) and commits
// each packet as a whole before deleting it.
#pragma once

#include <string_view>

#include "shared/message_buffer.h"

// Tosses the local-packet directory (first pass only), the inbound directory
// and the current directory. Returns runErrorCode after the passes.
int tossPacketDirectory(int firstPass, int noAreaMgr);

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
