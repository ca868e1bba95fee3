// Outbound mail bundles. A finished outgoing packet is handed to the system
// it is for: moved uncompressed into the node's own packet directory, or
// added with the node's archiver to a mail bundle in the outbound and
// announced to the mailer, by a file-attach netmail or by a line in a
// Binkley-style flow file. Busy flags keep a bundle away from a node the
// mailer is talking to; a packet that cannot be handed on is kept as *.QQQ
// and tried again at the start of the next run. A packet that went into a
// bundle is done even when the announcement fails: the bundle is noted in a
// list in the outbound and announced at the start of the next run. The same
// list notes each packet on its way into a bundle until the packet is gone,
// so that a run stopped in between never leaves the packet in two bundles or
// a bundle unannounced.
//
// Bundle names: "%04hX%04hX" of the net and node differences (ARCmail 0.60)
// or "%08lX" of a hash of the address, then "." with two letters of the run's
// weekday and a sequence character. Binkley-style control files (flow files,
// busy flags, point and zone directories) are created in lower case, as the
// Linux mailers make and expect them, and found in any case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shared/address.h"
#include "shared/node_record.h"

// Whether the mailer works from a Binkley-style outbound: flow files and
// busy flags.
bool isBinkleyStyle();

// One bundle made or announced during this run.
struct RunBundleEntry {
    std::string name;  // the bare file name, e.g. "00000001.MO0"
    NodeAddress from;  // the origin of the packets in it
    NodeAddress to;    // their destination
};

constexpr std::size_t MAX_RUN_BUNDLES = 512;
// The bundles that could not be announced, in the outbound directory.
constexpr const char* UNANNOUNCED_BUNDLES_NAME = "ZARVOANN.LST";
// Where the archiver adds a packet to a copy of a bundle, inside the
// bundle's directory: made afresh for each packet and removed after it, and
// by the next run when a run stopped before that. The bundle itself is
// replaced by one rename once the new one is on disk.
constexpr const char* BUNDLE_WORK_DIRECTORY = ".zarvo-bundle";

// The bundles of this run: the netmail scan enters the bundles announced by
// the file-attach netmails it finds, packMailPacket the ones it makes.
extern std::vector<RunBundleEntry> runBundleTable;
void clearRunBundles();
bool isRunBundleTableFull();
// Enters a bundle unless the table is full.
void enterRunBundle(std::string_view name, const NodeAddress& from, const NodeAddress& to);

// Hands a finished packet on to the destination. The addresses are the ones
// the packet carries; node is the destination's record (findNode), whose
// "Compression", "New bundle" and "Ref" may change. A name taken where the
// packet goes is never replaced: the packet takes a fresh one. 0: handed on,
// the packet file is gone (into the packet directory, or into a bundle, even
// one left to the next run to announce). 1: not handed on, logged; packetPath
// then names the packet under its failure name (*.QQQ, or *.$$$ for a
// conference list, or a fresh name of that kind when that one is taken), or
// under the name it had when even that rename failed.
int packMailPacket(std::string& packetPath, const NodeAddress& origin, const NodeAddress& destination,
                   NodeRecord& node);

// At the start of a run, before the netmail scan (which, for D'Bridge, takes
// a bundle that no netmail announces for an orphan): announces the bundles
// that a run before filled but could not announce, or was stopped before it
// announced them (not again when they were announced). Those that still
// cannot be announced stay noted, as do those a stopped run was adding a
// packet to until retryPackingPackets adds it again; those that are gone or
// empty are forgotten.
void announceLeftBundles();
// At the start of a run: hands on the packets a run before could not hand on
// (*.QQQ in the outbound), each to the destination its header names.
void retryPackingPackets();
