// The marks of a Scan batch: after the batch's commit (the mail processor's
// mailproc/scan_batch.h) the messages it exported are marked sent in their
// bases. The marks are written first to ZARVOSCN.MRK in the configuration
// directory, with the tag of the batch file ZARVOSCN.TOK whose deletion is
// the batch's commit point, so that the marks a stop left unmade are made
// at the next start of any program holding the run lock, before it changes
// the bases: a rewrite of the Hudson base gives the header a mark names to
// another message. A mark whose header no longer holds its message finds
// the message again by its identity (scanMarkCheck), or is dropped with a
// log line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/hudson_writer.h"
#include "shared/message_buffer.h"

constexpr const char* SCAN_BATCH_NAME = "ZARVOSCN.TOK";
constexpr const char* SCAN_MARKS_NAME = "ZARVOSCN.MRK";

std::string scanBatchPath();
std::string scanMarksPath();

// A message to be marked sent: a Hudson header index, or a JAM message
// number with its base path.
struct ScanMark {
    enum Kind : char { Hudson = 'H', Jam = 'J' };
    Kind kind = Hudson;
    std::uint32_t number = 0;
    std::string jamPath;
    // The message as it was exported, kept when the base stores that text
    // ("Update text after Scan"); without it only the marks are set.
    std::shared_ptr<MessageBuffer> exported;
    // scanMarkCheck of the message: a mark made at the next start finds its
    // message by number, which maintenance of the base may have given to
    // another message meanwhile.
    std::uint32_t check = 0;

    bool sameMessage(const ScanMark& other) const;
};

// What tells a message apart from the others of its base, whatever its
// place: its names, subject and date (to the minute: the Hudson reader makes
// up the seconds). Never 0.
std::uint32_t scanMarkCheck(const MessageBuffer& message);

// Marks one message: true when done.
using ScanMarker = std::function<bool(const ScanMark&)>;

// Marks the message sent in its base, the Hudson one through writer (open
// on the real base), reading it into scratch. A Hudson message that its
// header no longer holds is looked for by its identity among the unsent
// ones; one found nowhere, or a JAM message whose number another message
// took, is logged and left (true). false when the mark could not be made
// now (logged).
bool markScannedMessage(HudsonWriter& writer, const ScanMark& mark, MessageBuffer& scratch);
// The marks of marks that could not be made.
std::vector<ScanMark> makeScanMarks(const std::vector<ScanMark>& marks, const ScanMarker& mark);
// Writes the marks file: the batch's tag, its marks, and the marks that
// failed at an earlier commit, which are made whatever becomes of the
// batch. false when it could not be written (logged).
bool writeScanMarks(const std::string& tag, const std::vector<ScanMark>& marks, const std::vector<ScanMark>& earlier);
// Finishes, in the Hudson base (writer open on the real base), what a stop
// in the middle of marking may have left of the marks: true when done.
bool finishScanMarks(HudsonWriter& writer, const std::vector<ScanMark>& marks);
using ScanMarksFinisher = std::function<bool(const std::vector<ScanMark>&)>;
// The marks a stopped Scan left: those of a batch that committed (its batch
// file gone) and those that failed earlier are made and finished, and the
// marks file goes; a batch that did not commit leaves its own marks out
// (the batch file stays for the stores' recovery). false when a mark could
// not be made or finished (the marks file stays).
bool applyPendingScanMarks(const ScanMarker& mark, const ScanMarksFinisher& finish);
