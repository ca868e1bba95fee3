// The outbound packet writer: one current packet per packet target, created
// with its header for the target's first message, packed echomail (with the
// SEEN-BY and PATH texts that suit each target) and netmail appended, split
// at the configured maximum size. Each packet keeps a safe length, its length
// at the last commit point; at the end of the run every packet is cut back to
// it, terminated and handed on to the bundler.
//
// The commit of an inbound packet is complete when the inbound packet is
// deleted. The safe lengths of the last two commit points, and the inbound
// packet of the last one, are kept in a journal in the outbound directory
// (msgbase/outbound_journal.h), so that the start of the next run can finish
// what a run that was killed left: every outgoing packet is cut back to what
// was committed, and nothing committed is lost.
#pragma once

#include <string>
#include <string_view>

#include "mailproc/run_tables.h"
#include "msgbase/outbound_journal.h"
#include "shared/export_mask.h"
#include "shared/message_buffer.h"

// Hands a finished packet on to its destination: 0 when it was handed on
// (the file is gone), 1 when it was not (path then names the file as it was
// left, under a name that the next run retries).
using PacketHandOn = int (*)(std::string& path, const NodeAddress& origin, const NodeAddress& destination,
                             NodeRecord& node);
// Until one is set, packets are kept under their committed name (*.QQQ) for
// the next run.
void setPacketHandOn(PacketHandOn handOn);

// Starts a new packet for the target: 0 ok, 1 failure (nothing left behind).
int createOutboundPacket(PacketTarget& target);
// Writes the echomail in message (its SEEN-BY and PATH texts already built)
// to every target whose code in mask lets it receive: 0 ok, 1 error.
int writeEchoToLinks(MessageBuffer& message, bool areaTiny, const ExportMask& mask);
// Writes one netmail into the target's packet and commits it at once: 0 ok, 1 error.
int writeNetmailToPacket(MessageBuffer& message, PacketTarget& target);
// One line (no line break) that each netmail commit records from now on,
// until it is replaced or cleared (empty): what the caller still has to do
// once the netmail is committed, so that the start after a stop can do it.
void setNetmailCommitNote(std::string note);
// The note of the last commit before a stop, as recoverOutboundPackets
// found it; empty when there was none.
const std::string& recoveredNetmailCommitNote();
// The commit point of the outgoing packets, after the messages of
// inboundPacket (empty for Scan) were written; the commit is complete when
// that packet has been deleted. Without an inbound packet it frees disk
// space at once (below). The inbound packet is named by its tag
// (shared/packet_commit.h), as in every commit of a store. 0 ok, 1 error.
int checkpointOutboundPackets(std::string_view inboundPacket = {});
// Before a unit of work (its tag) writes anything: when the last commit
// point names a unit under the very same tag, the journal is written again
// naming none, so that a recovery cannot take the new unit for that one.
// 0 ok, 1 error (logged).
int beginOutboundUnit(std::string_view unit);
// When the outbound and inbound directories share a file system with less
// free space than the packets took at the last commit point: every packet is
// finished and handed on. After the commit point of the inbound packets, so
// that none of their mail goes out before their commit is complete. 0 ok,
// 1 error.
int freeDiskSpaceIfLow();
// Closes every open packet after writing the echomail held back for it;
// names and lengths are kept. false (logged) when mail held back since the
// last commit point could not be written: that commit must not be made.
bool closeOutboundHandles();
// End of Toss and Scan: every packet cut back to what was committed,
// terminated and handed on. 0 ok, 1 error.
int finishOutboundPackets();
// End of a single netmail target. 0 ok, 1 error.
int finishNetmailPacket(PacketTarget& target);
// Closes the packet of the target with the fewest messages written, so that
// another file can be opened: 0 when one was closed, 1 when none could be.
int releaseFileHandle();
// Start of a command: finishes the outgoing packets of a run that ended
// without finishing them. Packets with committed mail are cut back to it,
// terminated and left as *.QQQ for the bundler; the others are deleted.
void recoverOutboundPackets();
