// The area manager: linked systems send a netmail to "AreaMgr" (or AreaFix,
// AreaLink, EchoMgr) with their password in the subject and one request per
// line, connecting and disconnecting areas, changing their settings and
// asking for lists and rescans. The requests change ZARVO.AR at once and the
// run's node table (written back to ZARVO.NOD at the end of the run); the
// status report goes back as netmail. What follows the report (uplink
// requests, rescans, the information messages) is in uplink_requests.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/address.h"
#include "shared/area_record.h"
#include "shared/continued_messages.h"
#include "shared/message_buffer.h"
#include "shared/node_record.h"

// Whether a netmail to this name is a request for the area manager.
bool isAreaMgrName(std::string_view toName);

// Answers the request in msg (its text, subject and addresses as read); the
// buffer is reused for the replies, which are written as temporary netmail
// (the caller commits them). 0 done, also after an error reply; -1 when its
// work memory cannot be had or ZARVO.AR cannot be opened (logged, no reply).
int processAreaMgrRequest(MessageBuffer& msg);

// Index of the highest set bit, 0 for 0 and 1: a one-bit group set as its
// group number.
unsigned bitIndex(std::uint32_t value);

// ---- what the status report and the steps after it share ----------------

// What a request line asks for, and after the status report its result.
enum AreaRequestCode : std::uint8_t {
    REQUEST_CONNECT = 0,          // as a result: unknown area, asked from an uplink
    REQUEST_DISCONNECT = 1,       // as a result: " not found"
    RESULT_ADDED = 2,
    RESULT_ALREADY_ACTIVE = 3,
    RESULT_REMOVED = 4,
    RESULT_NOT_ACTIVE = 5,
    RESULT_UNAVAILABLE = 6,       // the area is not open to the node, or the tag can name none
    RESULT_NOT_ALLOWED = 7,
    REQUEST_RESCAN = 8,           // as a result: rescan accepted
    RESULT_RESCAN_REFUSED = 9,
};
constexpr std::uint8_t RESULT_NOT_FOUND = REQUEST_DISCONNECT;
constexpr std::uint8_t NO_UPLINK = 255;
constexpr std::size_t MAX_AREA_REQUESTS = 5124;
constexpr std::size_t MAX_UNKNOWN_TAGS = 128;
constexpr unsigned MAX_REPLY_LINES = 128;
constexpr std::int16_t MAX_RESCAN_COUNT = 32767;
constexpr const char* UNKNOWN_AREA_TAG = "[unknown area]";
constexpr const char* AREAMGR_NAME = "Zarvo AreaMgr";

struct AreaRequest {
    std::uint8_t action = REQUEST_CONNECT;  // AreaRequestCode
    std::uint8_t uplink = NO_UPLINK;        // the uplink the area is asked from
    std::int16_t rescanCount = -1;          // -1 = none given
    std::string tag;                        // upper case
    bool matched = false;                   // an area of ZARVO.AR has the tag
};

// One request being answered.
struct AreaMgrSession {
    explicit AreaMgrSession(MessageBuffer& message) : msg(message) {}

    MessageBuffer& msg;
    std::string replyId;          // the request's MSGID
    NodeAddress ownAddress;       // where the request was sent: the replies' origin
    NodeAddress requester;        // the request's origin
    NodeRecord* node = nullptr;   // whose links are changed
    NodeRecord* maintainer = nullptr;  // remote maintenance: who gets a copy
    std::vector<AreaRequest> requests;  // sorted by tag
    std::vector<AreaRecord> areas;      // ZARVO.AR as it is now
    std::vector<std::size_t> byGroup;   // indexes of areas, stable-sorted by group
    std::size_t listedAreas = 0;        // the first byGroup entries the lists show
    unsigned connected = 0;
    bool help = false, list = false, binaryList = false, query = false, unlinked = false;
    unsigned rescanRequests = 0;
    std::int16_t generalRescanCount = 0;
    long replyNumber = 0, maintainerReplyNumber = 0;
};

// The area is open to the node's groups.
bool isVisibleTo(const AreaRecord& area, const NodeRecord& node);
// Active and not local: an area that links can carry.
bool isLinkable(const AreaRecord& area);
// Writes the area back to its record of ZARVO.AR (open during a request).
bool writeAreaRecord(const AreaRecord& area, std::size_t index);
// Puts the area into ZARVO.AR at index, moving the records from there up.
bool insertAreaRecord(const AreaRecord& area, std::size_t index);

// Writes msg (subject and text set by the caller) as one netmail to node and,
// when maintainer is given, a copy to it, with the request's MSGID as REPLY;
// number and number2 get the message numbers (0 when not written).
void sendAreaMgrReply(MessageBuffer& msg, std::string_view replyId, NodeRecord* node, long& number,
                      NodeRecord* maintainer, long& number2);

// A reply being composed, sent in further messages when it grows past
// MAX_REPLY_LINES lines.
class AreaMgrReply : public ContinuedMessages {
public:
    AreaMgrReply(AreaMgrSession& session, std::string subject, std::string continuedSubject);

    // From now on send keeps the messages, and sendKept writes them.
    void keepMessages() { keep_ = true; }
    void sendKept();

protected:
    void deliver(const std::string& subject, const std::string& text) override;

private:
    void write(const std::string& subject, const std::string& text);

    AreaMgrSession& session_;
    bool keep_ = false;
    std::vector<std::pair<std::string, std::string>> kept_;  // subject, text
};

// AREAMGR.TXT or AREAMGR.HLP of the configuration directory with a
// message's line ends, at most what a reply can hold; empty when it cannot
// be read.
std::string areaMgrTextFile(std::string_view name, const MessageBuffer& msg);
