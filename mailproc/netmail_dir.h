// The netmail directory: one FTS-0001 stored message per file, N.MSG, shared
// with the mailer and the mail readers. Reading and writing those files, the
// next free message number, the temporary N.ZVL files of a packet and their
// commit, the sent and received folders, the attribute update, the kludges of
// the system's own netmail and the netmail that announces a mail bundle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/address.h"
#include "shared/kludges.h"
#include "shared/message_buffer.h"
#include "shared/msg_files.h"
#include "shared/node_record.h"

// Where writeMsgFile writes.
constexpr int NETMAIL_DIRECTORY = -1;         // ConfigRecord +0x230
constexpr int PERSONAL_MAIL_DIRECTORY = -2;   // +0x3E0
constexpr int SENT_ECHOMAIL_DIRECTORY = -5;   // +0x1810
// How writeMsgFile names the file.
constexpr int MSG_TEMPORARY = 0;        // N.ZVL, made N.MSG by commitMsgFiles
// N.MSG at once, once written whole: a stop leaves none half written.
constexpr int MSG_FINAL = 1;
constexpr int MSG_FINAL_READ_ONLY = 2;  // the same made read-only (the mailer must not touch it)

// One stored message file read: its header and the first bytes of its text
// as they are on disk (at most textLimit of them, NULs included). Files that
// are not regular files are never opened.
enum class StoredRead { Ok, NotOpened, Damaged, TooLong };
StoredRead readStoredMessage(const std::string& path, StoredMessageHeader& header, std::string& text,
                             std::size_t textLimit, std::uint64_t fileLimit);

// Reads netmail directory + "N.MSG" into message: 0, or -1 when it cannot be
// opened ("Can't open file %s"), is not a regular file, is shorter than its
// header or longer than the text area takes ("Netmail message %s too long,
// skipped"). Sets the zones and points and redirects mail for a point of ours
// by its SysOp name.
int readMsgFile(MessageBuffer& message, std::uint32_t number);
// Netmail to one of our addresses whose addressee is the SysOp of a point of
// ours with "Route point" goes to that point: its destination takes the
// point, which a TOPT line at the start of the text carries. true when it
// was routed; a text without room for the line leaves the netmail with us
// (logged).
bool routeToPointByName(MessageBuffer& message);
// Writes message into the directory of directoryCode under the next free
// number. A file attach of another system carries only its files' base names
// behind the inbound directory, one message per file. Returns the number of
// the (last) message written; -1 on failure, and always for the sent-echomail
// directory. A file written under its final name while an inbound packet is
// tossed is noted with the packet (msg_file_journal.h).
long writeMsgFile(const MessageBuffer& message, int directoryCode, int mode);
// Stamps a netmail of this system (date now, local bit, INTL, TOPT, FMPT,
// MSGID and PID lines at the start of the text) and writes it.
long writeLocalNetmail(MessageBuffer& message, int directoryCode, int mode);
// Gives every N.ZVL of the personal-mail and the netmail directory an N.MSG
// name above the highest N.MSG and LASTREAD, in the order of their numbers,
// and adds the pending counters to the run's totals. 0, or -1 when a file
// could not be given a number. With an inbound packet (its tag,
// shared/packet_commit.h), the names are noted with it first
// (msg_file_journal.h).
int commitMsgFiles(std::string_view inboundPacket = {});
// Deletes what an interrupted run left of its temporary message files: the
// N.ZVL files of the directory, N a number. No other *.ZVL is touched.
void deleteTemporaryMsgFiles(const std::string& directory);

enum class MsgFolder { Sent, Received };
// Moves the message file at path into the folder under the folder's next
// number (above its highest N.MSG and LASTREAD). The new number, 0 when the folder is not configured, -1 when the
// move failed.
long moveToMsgFolder(const std::string& path, MsgFolder folder);
// Stores attribute in N.MSG and moves it to the received or sent folder when
// the attribute says so. 0, or -1 ("Can't update file %s").
int updateMsgAttribute(std::uint16_t attribute, std::uint32_t number);

// The netmail that announces a mail bundle to a mailer that takes file
// attaches: 0, or 1 when it could not be written.
int createBundleAttachMsg(const std::string& bundlePath, const NodeAddress& from, const NodeAddress& to,
                          const NodeRecord& node);
// Whether a file-attach netmail of ours not yet sent announces the bundle:
// after a stop, the bundle may have been announced already.
bool bundleAttachMsgWaiting(const std::string& bundlePath);

// Logs why N.MSG stays in the netmail directory: "Netmail message #N to
// <destination> not <done>: <reason>" ("not packed", "not imported").
void logNetmailLeft(std::uint32_t number, const NodeAddress& destination, std::string_view notDone,
                    std::string_view reason, std::uint16_t level);

// Whether this run moved or killed a message file (the scan's screen output
// and the mailer's rescan signal depend on it).
bool netmailMovedOrKilled();
void setNetmailMovedOrKilled();
// Forgets the folder numbers and the moved-or-killed flag (a new run).
void resetNetmailDirectory();
