// An independent check of a JAM message base, written from the published
// layout with its own byte decoding and its own CRC: it shares no code with
// the message-base library, so that both cannot be wrong the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JamCheckOptions {
    // Every byte of .jhr (after the base header) and .jdt belongs to a
    // message the index points at, and nothing lies past the last one: true
    // for bases this system wrote or packed, false for bases that readers
    // have rewritten in place.
    bool tight = true;
};

// The problems found in the base at basePath (".jhr" etc. in lower case);
// empty when it is consistent:
// - the base header: signature, ActiveMsgs = the index's live messages;
// - every index record: a multiple of 8 bytes in all, HdrOffset pointing at a
//   header with the signature inside .jhr, UserCRC = CRC of the receiver;
// - every header: MessageNumber = BaseMsgNum + index position, subfields that
//   fill SubfieldLen exactly, MsgIdCRC and ReplyCRC = CRC of the MSGID and
//   REPLY subfields (0xFFFFFFFF without), text range inside .jdt.
std::vector<std::string> checkJamBase(const std::string& basePath, JamCheckOptions options = {});

// The subjects of the base's live messages in index order, read the same
// independent way; records that point nowhere are left out (checkJamBase
// names them).
std::vector<std::string> jamLiveSubjects(const std::string& basePath);

// The lower-cased CRC-32 of the JAM format (no final inversion), computed
// bit by bit.
std::uint32_t jamReferenceCrc(const std::string& text);
