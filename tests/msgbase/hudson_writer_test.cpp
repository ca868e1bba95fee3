/*
 * Runs the Hudson base writer, its recovery and its merge on files in temporary directories, then
 * compares raw bytes or the findings of a consistency check. The usual path is open, write into
 * buffers, commit, close, and only then read the files back. The crash tests stop such a run at
 * write or change number 1, 2, 3 and so on, let a clean run recover, and compare the base with
 * what had been committed. Config, services and the message buffer belong to the fixture and are
 * shared, so a test with its own directory must point `config.messageBasePath` there before it
 * opens a base.
 */
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <utility>

#include "hudson_test_base.h"
#include "platform/locks.h"
#include "platform/names.h"
#include "shared/crc32.h"
#include "shared/kludges.h"
#include "shared/packet_commit.h"
#include "support/child_process.h"

namespace {

using HudsonWriterTest = HudsonTest;

// Pins the on-disk layout with literal offsets, so a change in struct packing or field order fails
// here even if writer and reader still agree with each other.
TEST_F(HudsonWriterTest, EchomailMessageIsStoredByteForByte) {
    HudsonWriter writer;
    Counters counters;
    writer.counters = &counters;
    openHudsonForToss(writer, 0);
    fill("Re: Hello there", "AREA:TEST\rHi!\r", "John Doe").attribute = MSG_PRIVATE | MSG_CRASH;
    ASSERT_EQ(writeHudsonMessage(writer, *message, 3, 1), 0);
    // A written message is only pending; it moves to the committed count when the commit succeeds,
    // which is why both counters are read before and after.
    EXPECT_EQ(counters.pending, 1);
    EXPECT_EQ(counters.committedCount, 0);
    ASSERT_EQ(commitHudsonBase(writer), 0);
    EXPECT_EQ(counters.committedCount, 1);
    closeHudsonForToss(writer);

    std::string bytes = bytesOf("MSGHDR.BBS");
    ASSERT_EQ(bytes.size(), 187u);
    HudsonMsgHeader header = headerAt(bytes, 0);
    EXPECT_EQ(header.msgNum, 1);
    EXPECT_EQ(header.board, 3);
    // The message also carried MSG_CRASH, but on an echomail board just the private bit survives
    // and the net attributes stay 0.
    EXPECT_EQ(header.msgAttr, HMSG_PRIVATE);
    EXPECT_EQ(header.netAttr, 0);
    EXPECT_EQ(header.destZone + header.destNet + header.cost, 0);
    // Time and date are strings with a length byte in front: 1 + 5 bytes for 12:34 and 1 + 8 for
    // the date make 15. The literal is split because a hex escape would otherwise swallow the
    // digits that follow it.
    EXPECT_EQ(std::string(bytes.data() + 27, 15), "\x05" "12:34\x08" "03-21-96");
    EXPECT_EQ(std::string(bytes.data() + 42, 9), "\x08John Doe");
    EXPECT_EQ(bytes[42 + 9], '\0');
    EXPECT_EQ(std::string(bytes.data() + 78, 6), "\x05Sysop");
    EXPECT_EQ(std::string(bytes.data() + 114, 16), "\x0FRe: Hello there");
    HudsonSortCache cache{};
    ASSERT_TRUE(readSortCache(header, cache));
    // The key is built from the subject without its "Re: ", so a reply sorts with the message it
    // answers, while the stored subject keeps the prefix.
    EXPECT_EQ(cache.subjectKey, crc32SubjectKey("Hello there"));
    // The header strings stop at the minute; the cache also holds the 56 seconds.
    EXPECT_EQ(cache.messageTime, makeTime(1996, 3, 21, 12, 34, 56));
    // An index record is 3 bytes: the number 1 with its low byte first, then board 3.
    EXPECT_EQ(bytesOf("MSGIDX.BBS"), std::string("\x01\x00\x03", 3));
    // The name index repeats the 36-byte addressee field of the header unchanged, length byte and
    // padding included.
    EXPECT_EQ(bytesOf("MSGTOIDX.BBS"), std::string(bytes.data() + 42, 36));
    std::string text = bytesOf("MSGTXT.BBS");
    ASSERT_EQ(text.size(), 256u);
    // The AREA line is gone, so the block starts with length 4 for "Hi!" and its carriage return,
    // followed by a zero. The file still grows by a whole 256-byte block.
    EXPECT_EQ(text.substr(0, 6), std::string("\x04Hi!\r\0", 6));
    HudsonCheck result = check();
    EXPECT_SOUND(result);
    EXPECT_EQ(result.lowMsg, 1);
    EXPECT_EQ(result.highMsg, 1);
}

// Each case is written as one message and its header is found again by position, so the order of
// the table must be the order of the writes. HNET_SENT is expected in every row, even for
// attribute 0, and MSG_HOLD in the last row leaves no trace in either byte.
TEST_F(HudsonWriterTest, NetmailAttributesAndAddressesAreMapped) {
    struct Case {
        std::uint16_t attribute;
        std::uint8_t msgAttr;
        std::uint8_t netAttr;
    };
    const Case cases[] = {
        {0, HMSG_NETMAIL, HNET_SENT},
        {MSG_PRIVATE | MSG_KILL_SENT, HMSG_NETMAIL | HMSG_PRIVATE, HNET_SENT | HNET_KILL_SENT},
        {MSG_FILE_ATTACH | MSG_CRASH, HMSG_NETMAIL, HNET_SENT | HNET_FILE_ATTACH | HNET_CRASH},
        {MSG_RETURN_RECEIPT_REQUEST | MSG_AUDIT_REQUEST, HMSG_NETMAIL, HNET_SENT | HNET_RECEIPT_REQUEST | HNET_AUDIT_REQUEST},
        {MSG_IS_RETURN_RECEIPT | MSG_FILE_REQUEST | MSG_HOLD, HMSG_NETMAIL, HNET_SENT | HNET_IS_RECEIPT | HNET_FILE_REQUEST},
    };
    HudsonWriter writer;
    openHudsonForToss(writer, 0);
    for (const Case& c : cases) {
        MessageBuffer& m = fill("netmail", "text\r");
        m.attribute = c.attribute;
        m.origin = {258, 100, 7, 0};
        m.destination = {2, 200, 9, 1};
        m.cost = 42;
        ASSERT_EQ(writeHudsonMessage(writer, m, NETMAIL_BOARD, 1), 0);
    }
    // One commit covers all five messages; nothing in the writer needs a commit per message.
    ASSERT_EQ(commitHudsonBase(writer), 0);
    closeHudsonForToss(writer);
    std::string bytes = bytesOf("MSGHDR.BBS");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        HudsonMsgHeader header = headerAt(bytes, i);
        EXPECT_EQ(header.msgAttr, cases[i].msgAttr) << i;
        EXPECT_EQ(header.netAttr, cases[i].netAttr) << i;
        EXPECT_EQ(header.origZone, 2) << i;  // low byte of 258
        EXPECT_EQ(header.origNet, 100);
        EXPECT_EQ(header.origNode, 7);
        EXPECT_EQ(header.destZone, 2);
        EXPECT_EQ(header.destNet, 200);
        EXPECT_EQ(header.destNode, 9);
        EXPECT_EQ(header.cost, 42);
    }
}

// A block is one length byte plus up to 255 characters. 511 characters therefore give 255 + 255 +
// 1 in three blocks, 510 give exactly two with no empty one behind them, and an empty text takes
// no block at all.
TEST_F(HudsonWriterTest, TextsAreCutIntoBlocksOf255Characters) {
    struct Case {
        std::size_t length;
        std::vector<int> blockLengths;
    };
    const Case cases[] = {{0, {}}, {1, {1}}, {255, {255}}, {510, {255, 255}}, {511, {255, 255, 1}}};
    HudsonWriter writer;
    openHudsonForToss(writer, 0);
    for (const Case& c : cases) {
        std::string text(c.length, 'x');
        ASSERT_EQ(writeHudsonMessage(writer, fill("t", text), 1, 1), 0);
    }
    ASSERT_EQ(commitHudsonBase(writer), 0);
    closeHudsonForToss(writer);
    std::string headers = bytesOf("MSGHDR.BBS");
    std::string text = bytesOf("MSGTXT.BBS");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        HudsonMsgHeader header = headerAt(headers, i);
        ASSERT_EQ(header.numBlocks, cases[i].blockLengths.size()) << cases[i].length;
        for (std::size_t b = 0; b < cases[i].blockLengths.size(); ++b) {
            std::size_t at = (header.startBlock + b) * 256;
            // The cast matters: as a signed char the length 255 would read as -1.
            int length = static_cast<unsigned char>(text[at]);
            EXPECT_EQ(length, cases[i].blockLengths[b]);
            // A short block has a zero after its text; a full one has no byte left for it.
            if (length < 255) {
                EXPECT_EQ(text[at + 1 + length], '\0');
            }
        }
    }
    EXPECT_SOUND(check());
}

// On board 1 the AREA line goes together with its line feed, so the text begins directly with
// "Body". The bad and duplicates boards keep it.
TEST_F(HudsonWriterTest, AreaLineIsKeptOnlyOnTheBadAndDuplicatesBoards) {
    HudsonWriter writer;
    openHudsonForToss(writer, 0);
    for (std::uint16_t board : {std::uint16_t(1), BAD_BOARD, DUPE_BOARD})
        ASSERT_EQ(writeHudsonMessage(writer, fill("s", "AREA:FIDO\r\nBody\r"), board, 1), 0);
    ASSERT_EQ(commitHudsonBase(writer), 0);
    closeHudsonForToss(writer);
    HudsonCheck result = check();
    EXPECT_SOUND(result);
    ASSERT_EQ(result.messages.size(), 3u);
    EXPECT_EQ(result.messages[0].text, "Body\r");
    EXPECT_EQ(result.messages[1].text, "AREA:FIDO\r\nBody\r");
    EXPECT_EQ(result.messages[2].text, "AREA:FIDO\r\nBody\r");
}

TEST_F(HudsonWriterTest, SeenByLinesAreStoredAsHiddenKludgesOnlyWhenKept) {
    HudsonWriter writer;
    openHudsonForToss(writer, 0);
    // The same message goes in twice, first with the last argument 1 and then 0, so the two stored
    // texts differ just by what that argument controls.
    for (int keep : {1, 0}) {
        MessageBuffer& m = fill("s", "Body\r");
        m.seenBy.assign("SEEN-BY: 1/1 2/2\rSEEN-BY: 3/3\r");
        m.path.assign("\x01PATH: 1/1\r");
        ASSERT_EQ(writeHudsonMessage(writer, m, 1, keep), 0);
    }
    ASSERT_EQ(commitHudsonBase(writer), 0);
    closeHudsonForToss(writer);
    HudsonCheck result = check();
    ASSERT_EQ(result.messages.size(), 2u);
    // Each SEEN-BY line gets its own \x01 in front, not just the first one. The order is body,
    // seen-by, path, and the path line is stored in both rounds.
    EXPECT_EQ(result.messages[0].text, "Body\r\x01SEEN-BY: 1/1 2/2\r\x01SEEN-BY: 3/3\r\x01PATH: 1/1\r");
    EXPECT_EQ(result.messages[1].text, "Body\r\x01PATH: 1/1\r");
    // The write empties the seen-by buffer of the message it was given, even in the second round
    // where the lines were not stored. A caller that needs them later has to copy them first.
    EXPECT_TRUE(message->seenBy.empty());
}

// Repeated prefixes come off in one go and whatever their case: "Re: RE: Topic" ends as "Topic".
// The caller's message is changed in place, not just the stored header.
TEST_F(HudsonWriterTest, RemoveReTakesReplyPrefixesOffTheSubject) {
    config.msgBaseOptions |= MB_REMOVE_RE;
    HudsonWriter writer;
    openHudsonForToss(writer, 0);
    ASSERT_EQ(writeHudsonMessage(writer, fill("Re: RE: Topic", "x\r"), 1, 1), 0);
    EXPECT_EQ(fieldText(message->subject), "Topic");
    ASSERT_EQ(commitHudsonBase(writer), 0);
    closeHudsonForToss(writer);
    EXPECT_EQ(check().messages.at(0).subject, "Topic");
}

// The subject field starts at byte 114 of a 187-byte record. With its length byte, 56 characters
// leave 16 bytes of the record behind them and 57 leave 15. The longer subject is still stored
// whole; just the cache is given up.
TEST_F(HudsonWriterTest, SubjectsLongerThan56CharactersCarryNoSortCache) {
    HudsonWriter writer;
    openHudsonForToss(writer, 0);
    ASSERT_EQ(writeHudsonMessage(writer, fill(std::string(56, 'a'), "x\r"), 1, 1), 0);
    ASSERT_EQ(writeHudsonMessage(writer, fill(std::string(57, 'b'), "x\r"), 1, 1), 0);
    ASSERT_EQ(commitHudsonBase(writer), 0);
    closeHudsonForToss(writer);
    std::string bytes = bytesOf("MSGHDR.BBS");
    HudsonSortCache cache{};
    EXPECT_TRUE(readSortCache(headerAt(bytes, 0), cache));
    EXPECT_FALSE(readSortCache(headerAt(bytes, 1), cache));
    EXPECT_EQ(check().messages.at(1).subject, std::string(57, 'b'));
}

// Two units of three messages are committed, then a third one fails halfway. After the close all
// files must be as they were after message 6.
TEST_F(HudsonWriterTest, CloseCutsBackToTheLastCommit) {
    HudsonWriter writer;
    Counters counters;
    writer.counters = &counters;
    openHudsonForToss(writer, 0);
    for (int unit = 1; unit <= 2; ++unit) {
        ASSERT_EQ(writeMessages(writer, "unit" + std::to_string(unit), 3), 0);
        ASSERT_EQ(flushHudsonBuffers(writer), 0);
        ASSERT_EQ(commitHudsonBase(writer), 0);
    }
    std::string info = bytesOf("MSGINFO.BBS");
    std::size_t headers = bytesOf("MSGHDR.BBS").size(), text = bytesOf("MSGTXT.BBS").size();
    // The third packet spills both buffers before its last write fails.
    ASSERT_EQ(writeMessages(writer, "unit3", 110), 0);
    ASSERT_EQ(writeHudsonMessage(writer, fill("big", std::string(60000, 'b')), 1, 1), 0);
    // These two checks show that part of the third unit is already on disk before anything fails.
    // If the buffers had held it all, the cut at close would have had nothing to remove.
    ASSERT_GT(bytesOf("MSGHDR.BBS").size(), headers);
    ASSERT_GT(bytesOf("MSGTXT.BBS").size(), text);
    // Armed only now, so that the spills above succeed and the failure falls inside the flush.
    platform::faults::failWriteAfter(1);
    EXPECT_NE(flushHudsonBuffers(writer), 0);
    // After a failed flush the commit must refuse. Accepting it would record headers or text that
    // never reached the disk, and the committed count would pass 6.
    EXPECT_EQ(commitHudsonBase(writer), 1);
    EXPECT_EQ(counters.committedCount, 6);
    closeHudsonForToss(writer);
    EXPECT_EQ(bytesOf("MSGHDR.BBS").size(), headers);
    EXPECT_EQ(bytesOf("MSGIDX.BBS").size(), 6u * 3);
    EXPECT_EQ(bytesOf("MSGTOIDX.BBS").size(), 6u * 36);
    EXPECT_EQ(bytesOf("MSGTXT.BBS").size(), text);
    EXPECT_EQ(bytesOf("MSGINFO.BBS"), info);
    EXPECT_FALSE(platform::fileExists(dir.file("ZVCOMMIT.BBS")));
    EXPECT_SOUND(check());
}

// With 32767 already given out, the next message is refused with 1 and the counter stays where it
// is instead of wrapping. The refusal does not spoil the writer: the commit that follows still
// returns 0.
TEST_F(HudsonWriterTest, HighestMessageNumberIsNeverPassed) {
    HudsonMsgInfo full{};
    full.lowMsg = 1;
    full.highMsg = 32767;
    dir.write("MSGINFO.BBS", std::string(reinterpret_cast<const char*>(&full), sizeof full));
    HudsonWriter writer;
    openHudsonForToss(writer, 0);
    EXPECT_EQ(writeHudsonMessage(writer, fill("s", "x\r"), 1, 1), 1);
    EXPECT_TRUE(logged("Highest allowed message number has been reached"));
    EXPECT_EQ(writer.base.info.highMsg, 32767);
    EXPECT_EQ(commitHudsonBase(writer), 0);
    closeHudsonForToss(writer);
    EXPECT_EQ(bytesOf("MSGHDR.BBS").size(), 0u);
    EXPECT_EQ(infoOf(bytesOf("MSGINFO.BBS")).highMsg, 32767);
}

// With sharing on, mode 0 writes to the ZVL working copy, which will later be appended to the real
// base, so the limit has to hold for both together. 65530 real blocks plus 5 new ones make 65535
// and fit; one more would make 65536 and is refused, which the log line shows as 6 new records.
TEST_F(HudsonWriterTest, TextLimitCountsTheRealBaseBesideTheWorkingCopy) {
    setSharing(true);
    dir.write("MSGTXT.BBS", std::string(std::size_t(65530) * 256, '\0'));
    HudsonWriter writer;
    // Measured before the open, because the writer takes the size of the real base from this and
    // the working copy alone would look nearly empty.
    measureHudsonBase(writer);
    EXPECT_EQ(writer.realTextBlocks, 65530u);
    openHudsonForToss(writer, 0);
    EXPECT_EQ(writeHudsonMessage(writer, fill("small", std::string(255 * 5, 's')), 1, 1), 0);
    EXPECT_EQ(writeHudsonMessage(writer, fill("too big", "x"), 1, 1), 1);
    EXPECT_TRUE(logged("Maximum message base size has been reached (# records)"));
    EXPECT_TRUE(logged("- new txt recs: 6, orig txt recs: 65530"));
    EXPECT_EQ(commitHudsonBase(writer), 0);
    closeHudsonForToss(writer);
    EXPECT_EQ(check("ZVL").messages.size(), 1u);
}

// Between commit and close MSGINFO.BBS still shows the old highest number, here 0, so nothing may
// rely on that file while a quick toss is under way.
TEST_F(HudsonWriterTest, QuickTossWritesTheCountersOnlyAtClose) {
    config.msgBaseOptions |= MB_QUICK_TOSS;
    HudsonWriter writer;
    openHudsonForToss(writer, 0);
    ASSERT_EQ(writeMessages(writer, "q", 2), 0);
    ASSERT_EQ(commitHudsonBase(writer), 0);
    EXPECT_EQ(infoOf(bytesOf("MSGINFO.BBS")).highMsg, 0);
    closeHudsonForToss(writer);
    EXPECT_EQ(infoOf(bytesOf("MSGINFO.BBS")).highMsg, 2);
    EXPECT_SOUND(check());
}

// One stray 3-byte record makes MSGIDX.BBS three entries long against two headers. Were the new
// entry simply appended, it would be fourth in the index and third among the headers, and the
// check would find the two out of step.
TEST_F(HudsonWriterTest, IndexEntriesFollowTheHeadersWhenTheIndexFilesDisagree) {
    tossCommitted(0, "old", 2);
    dir.write("MSGIDX.BBS", bytesOf("MSGIDX.BBS") + std::string(3, '\x7F'));
    HudsonWriter writer;
    openHudsonForToss(writer, 0);
    EXPECT_TRUE(logged("Message base index files do not match the headers"));
    ASSERT_EQ(writeMessages(writer, "new", 1), 0);
    ASSERT_EQ(commitHudsonBase(writer), 0);
    closeHudsonForToss(writer);
    EXPECT_SOUND(check());
}

// ---------------------------------------------------------------- crashes

constexpr int UNITS = 3;

// Unique for each unit and message, such as "u2 m7", so that counting a subject tells whether
// exactly that message is there.
std::string unitSubject(int unit, int i) { return "u" + std::to_string(unit) + " m" + std::to_string(i); }
// Unit 2 is the large one, so that part of it reaches the disk before its commit begins.
int unitSize(int unit) { return unit == 2 ? 110 : 3; }

// What a run got through: units whose commit returned, and the unit whose
// commit was under way when it stopped (0 none).
struct Progress {
    std::set<int> committed;
    // Set by a "begin" line and cleared by the "done" line of the same commit. Of this unit alone
    // the outcome is open.
    int inCommit = 0;
};

// Three packets, the second spilling both buffers, then the close. A failed
// step ends the run there, with or without the close.
void tossUnits(std::ostream& log, MessageBuffer& m, bool closeOnFailure) {
    HudsonWriter writer;
    // Same order as in a real run: measure, then open, then the units.
    measureHudsonBase(writer);
    openHudsonForToss(writer, 0);
    for (int unit = 1; unit <= UNITS; ++unit) {
        for (int i = 1; i <= unitSize(unit); ++i) {
            m.clear();
            setFieldText(m.subject, unitSubject(unit, i));
            // The first message of unit 2 has 60000 characters to fill the text buffer; the other
            // messages take two blocks each, 255 + 45.
            std::size_t length = unit == 2 && i == 1 ? 60000 : 300;
            m.text.assign(std::string(length, char('a' + unit)));
            // Leaves the inner loop only. The test of `writer.failed` just below is what then ends
            // the run, so that no flush or commit is tried for half a unit.
            if (writeHudsonMessage(writer, m, static_cast<std::uint16_t>(unit), 1) != 0) break;
        }
        if (writer.failed || flushHudsonBuffers(writer) != 0) break;
        // `std::endl` flushes, which a kill makes necessary: a line still in the stream's buffer
        // would vanish with the process. "begin" must be on disk before the commit starts and
        // "done" may be written only after it returned, or the checks would expect the wrong
        // units.
        log << "begin " << unit << std::endl;
        if (commitHudsonBase(writer) != 0) break;
        log << "done " << unit << std::endl;
    }
    // Without the orderly close a failed run leaves its files as they are, as if the program had
    // died there, and the next run has to clear up. A run without failure is closed in either
    // case.
    if (closeOnFailure || !writer.failed) closeHudsonForToss(writer);
}

// Replays the log: "begin 1", "done 1", "begin 2" gives unit 1 as committed and unit 2 as under
// way. An empty or missing log gives no units, which fits a run that stopped before its first
// commit.
Progress readProgress(const std::string& path) {
    Progress progress;
    std::ifstream in(path);
    std::string word;
    int unit = 0;
    while (in >> word >> unit) {
        if (word == "begin") progress.inCommit = unit;
        if (word == "done") {
            progress.committed.insert(unit);
            progress.inCommit = 0;
        }
    }
    return progress;
}

// Every committed unit is there once, a unit whose commit was under way is
// there whole or not at all, and nothing else is.
void expectExactlyCommitted(const HudsonCheck& result, const Progress& progress, const std::string& where) {
    EXPECT_TRUE(result.problems.empty()) << where << "\n" << describeProblems(result);
    for (int unit = 1; unit <= UNITS; ++unit) {
        // The count of the first message decides for the whole unit. The loop below demands the
        // same count of the others, so half a unit fails in either direction.
        int first = result.countSubject(unitSubject(unit, 1));
        bool mustBeThere = progress.committed.count(unit) > 0;
        bool mayBeThere = mustBeThere || progress.inCommit == unit;
        // A committed unit must be found exactly once, one under way once or not at all, and any
        // other not at all. Two copies are wrong in each case.
        EXPECT_TRUE(mayBeThere ? first == 1 || (!mustBeThere && first == 0) : first == 0)
            << where << ": unit " << unit << " found " << first << " times";
        for (int i = 2; i <= unitSize(unit); ++i)
            EXPECT_EQ(result.countSubject(unitSubject(unit, i)), first) << where << ": unit " << unit << " message " << i;
    }
    // Ties the messages really found to the counter kept by the base, which catches messages
    // outside the expected subjects being counted wrongly.
    EXPECT_EQ(result.messages.size(), std::size_t(result.totalActive)) << where;
}

// Opens and closes without writing, so whatever changes in the base is the work of the recovery
// and the close.
void recoverAndClose() {
    HudsonWriter writer;
    measureHudsonBase(writer);
    openHudsonForToss(writer, 0);
    closeHudsonForToss(writer);
}

// The base at `path` as the next run's recovery and close leave it; it must
// be sound.
HudsonCheck recoveredBase(const std::string& path) {
    // Works on the directory in the config, not on `path`; the caller must have made them the
    // same, or an untouched base gets checked.
    recoverAndClose();
    HudsonCheck result = checkHudsonBase(path);
    EXPECT_SOUND(result);
    return result;
}

// A run over a base of its own in `runDir`, with both inbound packets there.
void startPacketRun(const TempDir& runDir, const TempDir& inbound) {
    // Both packets are written anew for each round because the round before may have deleted them,
    // and a missing packet would count as finished.
    setFieldText(config.messageBasePath, runDir.path());
    inbound.write("FIRST.PKT", "x");
    inbound.write("SECOND.PKT", "x");
}

TEST_F(HudsonWriterTest, AFailedWriteAtAnyPointLeavesExactlyTheCommittedUnits) {
    // Both ways out of a failure are tried: leaving the files for the next run, and closing in the
    // failed run itself.
    for (bool orderly : {false, true}) {
        // Moves the failure on by one write per round until it comes too late to stop any of the
        // three commits. Each round has a fresh directory, so rounds cannot help or harm each
        // other.
        for (int failAt = 1;; ++failAt) {
            TempDir runDir;
            setFieldText(config.messageBasePath, runDir.path());
            std::string progressPath = runDir.file("progress.txt");
            {
                // The extra scope closes the log before it is read below.
                std::ofstream log(progressPath);
                platform::faults::failWriteAfter(failAt);
                // A failed write may also end the run by an exception. That counts as one more way
                // to stop, so it is swallowed and the files are judged as usual.
                try {
                    tossUnits(log, *message, orderly);
                } catch (const RunExit&) {
                }
            }
            // Disarms the fault. If the run made fewer writes than `failAt`, it would otherwise go
            // off in the recovery.
            platform::faults::failWriteAfter(0);
            recoverAndClose();
            Progress progress = readProgress(progressPath);
            expectExactlyCommitted(checkHudsonBase(runDir.path()), progress,
                                   (orderly ? "orderly, write " : "write ") + std::to_string(failAt));
            // The failure came after the last commit, or not at all, so a later one has nothing
            // new to show.
            if (progress.committed.size() == UNITS) break;
            // Keeps the loop from running forever should the units never all get through.
            ASSERT_LT(failAt, 200);
        }
    }
}

TEST_F(HudsonWriterTest, AKillAtAnyChangeLeavesExactlyTheCommittedUnits) {
    for (bool quickToss : {false, true}) {
        config.msgBaseOptions = quickToss ? MB_QUICK_TOSS : 0;
        for (int killAt = 1;; ++killAt) {
            TempDir runDir;
            setFieldText(config.messageBasePath, runDir.path());
            std::string progressPath = runDir.file("progress.txt");
            // SIGKILL cannot be caught, so the toss runs in a child and the parent judges what is
            // left on disk. No destructor or close of the child runs after the kill.
            int ended = runInChild([&] {
                std::ofstream log(progressPath);
                platform::faults::killAtChange(killAt);
                tossUnits(log, *message, false);
            });
            recoverAndClose();
            Progress progress = readProgress(progressPath);
            expectExactlyCommitted(checkHudsonBase(runDir.path()), progress,
                                   (quickToss ? "quick toss, kill at change " : "kill at change ") + std::to_string(killAt));
            EXPECT_FALSE(platform::fileExists(runDir.file("ZVCOMMIT.BBS")));
            // The child came to its normal end, so there are no more changes to be killed at. This
            // round is checked like the others before the loop stops.
            if (ended == 0) break;
            ASSERT_EQ(ended, -SIGKILL);
            ASSERT_LT(killAt, 200);
        }
    }
}

// A commit tied to an inbound packet is complete only once the packet is
// gone: a kill before its deletion takes the base back to the commit before,
// in the next run's recovery as in a close, quick toss or not.
TEST_F(HudsonWriterTest, ACommitWhoseInboundPacketIsStillThereIsUndone) {
    TempDir inbound;
    const std::string first = inbound.file("FIRST.PKT"), second = inbound.file("SECOND.PKT");
    for (bool quickToss : {false, true}) {
        for (bool secondDeleted : {false, true}) {
            SCOPED_TRACE(std::string(quickToss ? "quick toss, " : "") + (secondDeleted ? "deleted" : "still there"));
            TempDir runDir;
            startPacketRun(runDir, inbound);
            config.msgBaseOptions = quickToss ? MB_QUICK_TOSS : 0;
            int ended = runInChild([&] {
                HudsonWriter writer;
                openHudsonForToss(writer, 0);
                // The child makes two commits, each tied to a packet. The first is always
                // completed by deleting its packet; the second depends on `secondDeleted`.
                writeMessages(writer, "first", 2);
                commitHudsonBase(writer, first);
                platform::removeFile(first);
                writeMessages(writer, "second", 3, 2);
                commitHudsonBase(writer, second);
                if (secondDeleted) platform::removeFile(second);
                // No close: the next run's recovery alone must decide what becomes of the second
                // commit.
                std::raise(SIGKILL);
            });
            ASSERT_EQ(ended, -SIGKILL);
            const HudsonCheck result = recoveredBase(runDir.path());
            EXPECT_EQ(result.countSubject("first 2"), 1);
            EXPECT_EQ(result.countSubject("second 3"), secondDeleted ? 1 : 0);
            // 2 + 3 messages when the second packet is gone. Otherwise the base goes back to the 2
            // of the first commit and no further.
            EXPECT_EQ(result.totalActive, secondDeleted ? 5 : 2);
            EXPECT_FALSE(platform::fileExists(runDir.file("ZVCOMMIT.BBS")));
        }
    }
}

// A packet that writes nothing to the base leaves the record naming the last
// packet that did, deleted before it began; a packet under that packet's
// very tag (its name and marks repeated) gets the record rewritten first. A
// kill while either is under way keeps the messages of the deleted one.
TEST_F(HudsonWriterTest, APacketThatWritesNothingNeverUndoesTheCommitBeforeIt) {
    TempDir inbound;
    const std::string first = inbound.file("FIRST.PKT"), second = inbound.file("SECOND.PKT");
    for (bool sameTag : {false, true}) {
        SCOPED_TRACE(sameTag ? "under the tag of the first" : "a packet of its own");
        TempDir runDir;
        startPacketRun(runDir, inbound);
        int ended = runInChild([&] {
            HudsonWriter writer;
            openHudsonForToss(writer, 0);
            writeMessages(writer, "first", 2);
            // The tag is taken while the packet still exists, and kept, so that the same tag can
            // be used again after the commit.
            const std::string firstTag = inboundPacketTag(first);
            commitHudsonBase(writer, firstTag);
            // A packet still there with the first one's tag stands for a new
            // packet that repeats its name and marks.
            if (!sameTag) platform::removeFile(first);
            const std::string secondTag = sameTag ? firstTag : inboundPacketTag(second);
            // On an error the child returns normally instead of being killed, and the check of
            // `ended` in the parent then fails. `beginHudsonUnit` has to come before the commit,
            // since it is the step that can rewrite the record for a repeated tag.
            if (beginHudsonUnit(writer, secondTag) != 0 || commitHudsonBase(writer, secondTag) != 0) return;
            std::raise(SIGKILL);
        });
        ASSERT_EQ(ended, -SIGKILL);
        const HudsonCheck result = recoveredBase(runDir.path());
        EXPECT_EQ(result.countSubject("first 2"), 1);
        // Both messages of the first packet stay, although in the second variant a file with its
        // tag is still there when the recovery looks.
        EXPECT_EQ(result.totalActive, 2);
    }
}

TEST_F(HudsonWriterTest, CloseUndoesTheCommitOfAnInboundPacketNotDeleted) {
    const std::string packet = dir.file("LEFT.PKT");
    dir.write("LEFT.PKT", "x");
    HudsonWriter writer;
    openHudsonForToss(writer, 0);
    // An ordinary commit comes first to give the close a point to go back to; without it the test
    // could not tell undoing one commit from emptying the base.
    writeMessages(writer, "kept", 1);
    ASSERT_EQ(commitHudsonBase(writer), 0);
    writeMessages(writer, "undone", 2);
    // The commit itself succeeds. It is the close that finds the packet still there and takes
    // these two messages out again.
    ASSERT_EQ(commitHudsonBase(writer, packet), 0);  // the packet could not be deleted
    closeHudsonForToss(writer);
    HudsonCheck result = check();
    EXPECT_SOUND(result);
    EXPECT_EQ(result.countSubject("kept 1"), 1);
    EXPECT_EQ(result.countSubject("undone 1"), 0);
    EXPECT_EQ(result.totalActive, 1);
}

// ---------------------------------------------------------------- another program

TEST_F(HudsonWriterTest, WriterOnTheRealBaseFollowsWhatAnotherProgramAddedBetweenUnits) {
    setSharing(true);
    HudsonWriter writer;
    // Mode 1 opens the real base itself, even with sharing on, so other programs may write to it
    // between our units.
    openHudsonForToss(writer, 1);
    ASSERT_EQ(writeMessages(writer, "ours", 2), 0);
    ASSERT_EQ(commitHudsonBase(writer), 0);
    postAsAnotherProgram(dir, "theirs", 5);
    // The writer has to pick up the new end of the base and the new highest number here. With the
    // values from its own last commit it would reuse number 3 and write over the foreign message.
    ASSERT_EQ(writeMessages(writer, "later", 2), 0);
    ASSERT_EQ(commitHudsonBase(writer), 0);
    closeHudsonForToss(writer);
    HudsonCheck result = check();
    EXPECT_SOUND(result);
    ASSERT_EQ(result.messages.size(), 5u);
    EXPECT_EQ(result.messages[2].subject, "theirs");
    // Ours are 1 and 2, theirs is 3, so the next one of ours is 4. The entry for board 5 is at
    // index 4, as boards count from 1.
    EXPECT_EQ(result.messages[3].number, 4);
    EXPECT_EQ(result.activeMsgs[4], 1);
}

TEST_F(HudsonWriterTest, CloseNeverCutsAwayWhatAnotherProgramWroteAfterUs) {
    setSharing(true);
    HudsonWriter writer;
    openHudsonForToss(writer, 1);
    ASSERT_EQ(writeMessages(writer, "ours", 2), 0);
    ASSERT_EQ(commitHudsonBase(writer), 0);
    ASSERT_EQ(writeMessages(writer, "uncommitted", 1), 0);
    // The flush puts the uncommitted message on disk, so the foreign one is added behind it.
    // Cutting back to the commit would now remove both.
    ASSERT_EQ(flushHudsonBuffers(writer), 0);
    postAsAnotherProgram(dir, "theirs", 5);
    std::string after = bytesOf("MSGHDR.BBS");
    closeHudsonForToss(writer);
    // Leaving one uncommitted message in place is the smaller harm, so the file stays byte for
    // byte the same and the log says why.
    EXPECT_EQ(bytesOf("MSGHDR.BBS"), after);
    EXPECT_TRUE(logged("Message base changed by another program, uncommitted messages left in it"));
    EXPECT_EQ(checkHudsonBase(dir.path()).countSubject("theirs"), 1);
}

TEST_F(HudsonWriterTest, CloseWithNothingOfOursToTakeBackLeavesTheBaseAsAnotherProgramMadeIt) {
    // A Scan opens the writer on the real base and may write nothing, while
    // a BBS posts; the BBS may store its counters only later.
    for (bool countersStored : {true, false}) {
        SCOPED_TRACE(countersStored);
        setSharing(true);
        tossCommitted(1, "ours", 2);
        HudsonWriter writer;
        openHudsonForToss(writer, 1);
        std::string infoBefore = bytesOf("MSGINFO.BBS");
        postAsAnotherProgram(dir, "theirs", 5);
        // Puts the old counters back, as if the other program had added its records but not yet
        // stored its totals. The close must not take this for leftovers of its own.
        if (!countersStored) dir.write("MSGINFO.BBS", infoBefore);
        std::string info = bytesOf("MSGINFO.BBS");
        // Drops what the setup logged, so that an empty list below speaks for the close alone.
        loggedLines.clear();
        closeHudsonForToss(writer);
        EXPECT_EQ(checkHudsonBase(dir.path()).countSubject("theirs"), 1);
        // Three one-block texts, two of ours and one of theirs.
        EXPECT_EQ(bytesOf("MSGTXT.BBS").size(), 3u * 256);
        EXPECT_TRUE(bytesOf("MSGINFO.BBS") == info);
        // The streamed `front()` is evaluated only when the expectation fails, so it is not
        // reached on an empty list.
        EXPECT_TRUE(loggedLines.empty()) << loggedLines.front();
        EXPECT_FALSE(platform::fileExists(dir.file("ZVCOMMIT.BBS")));
        // With the old counters the third message is not counted yet, so the base can be sound
        // only in the other round.
        if (countersStored) {
            EXPECT_SOUND(check());
        }
        // Both rounds share one directory, so the second needs the base removed to start from
        // nothing.
        for (const char* name : {"MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS", "MSGINFO.BBS"})
            platform::removeFile(dir.file(name));
    }
}

TEST_F(HudsonWriterTest, RecoveryAfterACrashKeepsWhatAnotherProgramWroteSince) {
    int ended = runInChild([&] {
        HudsonWriter writer;
        openHudsonForToss(writer, 0);
        writeMessages(writer, "ours", 2);
        commitHudsonBase(writer);
        // Flushed but not committed: this message lies past the committed end, and the foreign one
        // is then added behind it.
        writeMessages(writer, "lost", 1);
        flushHudsonBuffers(writer);
        std::raise(SIGKILL);
    });
    ASSERT_EQ(ended, -SIGKILL);
    postAsAnotherProgram(dir, "theirs", 5);
    std::string before = bytesOf("MSGHDR.BBS");
    HudsonBase base;
    // Finding nothing that may be cut is a success, not an error. The commit record is removed all
    // the same, or a later run would judge the changed base by it again.
    EXPECT_EQ(recoverHudsonBase(base, 0), 0);
    EXPECT_EQ(bytesOf("MSGHDR.BBS"), before);
    EXPECT_EQ(checkHudsonBase(dir.path()).countSubject("theirs"), 1);
    EXPECT_FALSE(platform::fileExists(dir.file("ZVCOMMIT.BBS")));
}

// A crash, then another program rewrites the base in place and keeps the
// counters: a sort by board puts the uncommitted message first. The records
// past the committed count are no longer the uncommitted ones, so the
// recovery cuts nothing.
TEST_F(HudsonWriterTest, RecoveryAfterACrashCutsNothingOfABaseAnotherProgramRewroteSince) {
    int ended = runInChild([&] {
        HudsonWriter writer;
        openHudsonForToss(writer, 0);
        // Board 2 for the committed messages and board 1 for the uncommitted one, so that a sort
        // by board really moves the last record to the front.
        writeMessages(writer, "ours", 3, 2);
        commitHudsonBase(writer);
        writeMessages(writer, "uncommitted", 1, 1);
        flushHudsonBuffers(writer);
        std::raise(SIGKILL);
    });
    ASSERT_EQ(ended, -SIGKILL);
    for (auto [name, size] : {std::pair{"MSGHDR.BBS", 187}, {"MSGIDX.BBS", 3}, {"MSGTOIDX.BBS", 36}}) {
        std::string records = bytesOf(name);
        ASSERT_EQ(records.size(), 4u * size) << name;
        // Turns ours 1, ours 2, ours 3, uncommitted into uncommitted, ours 1, ours 2, ours 3. The
        // size is as before, so a recovery that trusted it and cut to three records would lose
        // ours 3 and keep the uncommitted one. All three files turn alike to stay in step.
        std::rotate(records.begin(), records.end() - size, records.end());
        dir.write(name, records);
    }
    std::string before = bytesOf("MSGHDR.BBS");
    HudsonBase base;
    EXPECT_EQ(recoverHudsonBase(base, 0), 0);
    EXPECT_EQ(bytesOf("MSGHDR.BBS"), before);
    HudsonCheck result = check();
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(result.countSubject("ours " + std::to_string(i)), 1) << i;
    EXPECT_TRUE(logged("Message base changed by another program, uncommitted messages left in it"));
    EXPECT_FALSE(platform::fileExists(dir.file("ZVCOMMIT.BBS")));
}

// ---------------------------------------------------------------- merge

class HudsonMergeTest : public HudsonTest {
protected:
    // The real base with `real` messages, the working copy with `working`.
    void makeBases(int real, int working, std::size_t textLength = 100) {
        // The real messages go to board 2 and the working ones to board 4, so the counts per board
        // show where each came from. With `real` at 0 no real base is made. Sharing must be on
        // already, or both calls would write the same files.
        if (real > 0) tossCommitted(1, "real", real, 2, textLength);
        tossCommitted(0, "work", working, 4, textLength);
    }
    // Maps each file name to its contents, so comparing two snapshots shows changed bytes as well
    // as files that came or went.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files;
        for (const platform::DirEntry& entry : platform::findFiles(dir.path(), "*.*")) files[entry.name] = bytesOf(entry.name);
        return files;
    }
    // Finding each message once rules out loss and doubling. The working files and the commit
    // record must be gone too, as leftovers could be merged again.
    void expectMerged(int real, int working) {
        HudsonCheck result = check();
        EXPECT_SOUND(result);
        for (int i = 1; i <= real; ++i) EXPECT_EQ(result.countSubject("real " + std::to_string(i)), 1) << i;
        for (int i = 1; i <= working; ++i) EXPECT_EQ(result.countSubject("work " + std::to_string(i)), 1) << i;
        EXPECT_EQ(result.messages.size(), std::size_t(real + working));
        EXPECT_TRUE(platform::findFiles(dir.path(), "*.ZVL").empty());
        EXPECT_FALSE(platform::fileExists(dir.file("ZVCOMMIT.BBS")));
    }
};

TEST_F(HudsonMergeTest, MergeIntoAnEmptyBaseKeepsTheNumbers) {
    setSharing(true);
    makeBases(0, 3);
    HudsonBase base;
    EXPECT_EQ(mergeWorkingBase(base), 0);
    EXPECT_TRUE(logged("Updating actual message base files..."));
    expectMerged(0, 3);
    HudsonCheck result = check();
    EXPECT_EQ(result.messages[0].number, 1);
    EXPECT_EQ(result.lowMsg, 1);
    EXPECT_EQ(result.highMsg, 3);
}

TEST_F(HudsonMergeTest, MergeRenumbersAfterTheRealBase) {
    setSharing(true);
    // A 607-character text takes three blocks, so 250 messages bring about 192,000 bytes of text
    // and 46,750 of headers.
    makeBases(4, 250, 600);  // more than one piece of headers and of text
    std::string realText = bytesOf("MSGTXT.BBS");
    HudsonBase base;
    EXPECT_EQ(mergeWorkingBase(base), 0);
    expectMerged(4, 250);
    HudsonCheck result = check();
    // Numbers go on after the 4 real ones: the first working message becomes 5 and the last 254.
    EXPECT_EQ(result.messages[4].number, 5);
    // The whole text is compared because the start block in a merged header must be moved by the
    // blocks already in the real base; without that it would show a text of the real messages.
    EXPECT_EQ(result.messages[4].text, "work 1" + std::string(600, '.') + "\r");
    EXPECT_EQ(result.highMsg, 254);
    EXPECT_EQ(result.activeMsgs[3], 250);
    // The merge only appends text; what the real base had stays in front, unchanged.
    EXPECT_EQ(bytesOf("MSGTXT.BBS").substr(0, realText.size()), realText);
}

// Having nothing to do returns 0 and logs nothing, first with sharing off and then with sharing on
// but no working files.
TEST_F(HudsonMergeTest, NothingToMergeWithoutSharingOrWorkingCopy) {
    HudsonBase base;
    EXPECT_EQ(mergeWorkingBase(base), 0);
    setSharing(true);
    EXPECT_EQ(mergeWorkingBase(base), 0);
    EXPECT_FALSE(logged("Updating actual message base files..."));
}

TEST_F(HudsonMergeTest, MergePastTheHighestNumberChangesNothing) {
    setSharing(true);
    makeBases(2, 3);
    HudsonMsgInfo info = infoOf(bytesOf("MSGINFO.BBS"));
    // One number is left, but three messages wait. The merge is refused as a whole and does not
    // add the one that would fit; the equal snapshots show that the working copy is kept as well.
    info.highMsg = 32766;
    dir.write("MSGINFO.BBS", std::string(reinterpret_cast<const char*>(&info), sizeof info));
    auto before = snapshot();
    HudsonBase base;
    EXPECT_EQ(mergeWorkingBase(base), 1);
    EXPECT_TRUE(logged("Highest allowed message number has been reached"));
    EXPECT_TRUE(logged("Can't update the message base files"));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(HudsonMergeTest, MergeWhileTheLockIsHeldElsewhereChangesNothing) {
    setSharing(true);
    makeBases(2, 3);
    auto before = snapshot();
    // A second handle plays the other program and holds the one-byte lock that the merge needs.
    int other = platform::openFile(dir.file("MSGINFO.BBS"), platform::OPEN_READWRITE);
    ASSERT_EQ(platform::tryLockRange(other, HUDSON_LOCK_OFFSET, 1), platform::LockResult::Held);
    HudsonBase base;
    EXPECT_EQ(mergeWorkingBase(base), 1);
    platform::closeFile(other);
    EXPECT_TRUE(shown("Retrying to lock the message base"));
    EXPECT_TRUE(logged("Can't lock the message base for update"));
    // The merge goes on trying for at least 15 seconds of the test's clock before it gives up.
    EXPECT_GE(clock.monotonicMs(), 15000);
    auto after = snapshot();
    // The only trace left is the file that asks the holder to let go. It is checked first and then
    // taken out of the comparison.
    ASSERT_EQ(after.count("MBUNLOCK.NOW"), 1u);
    after.erase("MBUNLOCK.NOW");
    EXPECT_EQ(after, before);
}

// Puts an unlock request in place just before the text file is opened, as another program might do
// in the middle of a merge, then opens the file as usual.
int touchingOpen(const std::string& path, unsigned flags, unsigned mode) {
    if (path.ends_with("MSGTXT.BBS")) {
        HudsonBase bbs;
        touchUnlockRequest(bbs);
    }
    return platform::openFile(path, flags, mode);
}

TEST_F(HudsonMergeTest, UnlockRequestDuringTheMergeStopsIt) {
    setSharing(true);
    makeBases(2, 3);
    auto before = snapshot();
    services.openFile = touchingOpen;
    HudsonBase base;
    EXPECT_EQ(mergeWorkingBase(base), 1);
    // Restored before the second merge, which would otherwise be stopped in the same way.
    services.openFile = savedServices.openFile;
    EXPECT_TRUE(logged("Can't update the message base files"));
    auto after = snapshot();
    after.erase("MBUNLOCK.NOW");
    EXPECT_EQ(after, before);
    // A stopped merge leaves everything ready for another try, even with the same `HudsonBase`
    // object.
    EXPECT_EQ(mergeWorkingBase(base), 0);
    expectMerged(2, 3);
}

// After a failure at any write, the merge of the next run must finish the job without adding
// anything twice: 3 + 120 messages, whether the first try did nothing, part or nearly all of it.
TEST_F(HudsonMergeTest, AFailedWriteAtAnyPointMergesExactlyOnce) {
    setSharing(true);
    for (int failAt = 1;; ++failAt) {
        TempDir runDir;
        setFieldText(config.messageBasePath, runDir.path());
        makeBases(3, 120, 600);
        int result = 0;
        {
            HudsonBase base;  // a run that ends lets go of its lock
            platform::faults::failWriteAfter(failAt);
            try {
                result = mergeWorkingBase(base);
            } catch (const RunExit&) {
                // Any value but 0 will do. It keeps the loop going, since a run ended by an
                // exception did not finish its merge.
                result = 2;
            }
        }
        platform::faults::failWriteAfter(0);
        // A fresh object, like that of a new program start, which knows only what is on disk.
        HudsonBase again;
        EXPECT_EQ(mergeWorkingBase(again), 0) << failAt;
        HudsonCheck merged = checkHudsonBase(runDir.path());
        EXPECT_TRUE(merged.problems.empty()) << "write " << failAt << "\n" << describeProblems(merged);
        EXPECT_EQ(merged.messages.size(), 123u) << "write " << failAt;
        EXPECT_EQ(merged.countSubject("work 120"), 1) << "write " << failAt;
        EXPECT_TRUE(platform::findFiles(runDir.path(), "*.ZVL").empty());
        if (result == 0) break;
        ASSERT_LT(failAt, 100);
    }
}

TEST_F(HudsonMergeTest, AKillAtAnyChangeMergesExactlyOnce) {
    setSharing(true);
    for (int killAt = 1;; ++killAt) {
        TempDir runDir;
        setFieldText(config.messageBasePath, runDir.path());
        makeBases(3, 120, 600);
        int ended = runInChild([&] {
            platform::faults::killAtChange(killAt);
            HudsonBase base;
            mergeWorkingBase(base);
        });
        HudsonBase base;
        EXPECT_EQ(mergeWorkingBase(base), 0) << killAt;
        HudsonCheck merged = checkHudsonBase(runDir.path());
        std::string where = "kill at change " + std::to_string(killAt);
        EXPECT_TRUE(merged.problems.empty()) << where << "\n" << describeProblems(merged);
        EXPECT_EQ(merged.messages.size(), 123u) << where;
        // Samples 1, 18, 35 and so on up to 120, so both ends are covered. The total of 123 above
        // guards the rest.
        for (int i = 1; i <= 120; i += 17) EXPECT_EQ(merged.countSubject("work " + std::to_string(i)), 1) << where;
        EXPECT_TRUE(platform::findFiles(runDir.path(), "*.ZVL").empty()) << where;
        if (ended == 0) break;
        ASSERT_EQ(ended, -SIGKILL);
        ASSERT_LT(killAt, 100);
    }
}

// Copies the four flag bytes at offset 12 of the commit record. A record shorter than 16 bytes
// gives 0, which the caller takes as no merge commit.
std::uint32_t commitFlags(const TempDir& dir) {
    std::string record = dir.read("ZVCOMMIT.BBS");
    std::uint32_t flags = 0;
    if (record.size() >= 16) std::memcpy(&flags, record.data() + 12, sizeof flags);
    return flags;
}

TEST_F(HudsonMergeTest, TossAfterAnUnfinishedMergeCommitIsNotLost) {
    setSharing(true);
    // A merge killed after its commit record, before MSGINFO.BBS and the
    // deletions.
    bool found = false;
    // The wanted moment has no fixed number, so the kill point moves on until the state on disk
    // fits: bit 1 set in the record while the working headers still exist. Rounds that miss it are
    // skipped.
    for (int killAt = 1; !found && killAt < 100; ++killAt) {
        TempDir runDir;
        setFieldText(config.messageBasePath, runDir.path());
        makeBases(2, 3);
        runInChild([&] {
            platform::faults::killAtChange(killAt);
            HudsonBase base;
            mergeWorkingBase(base);
        });
        if (!(commitFlags(runDir) & 1) || !platform::fileExists(runDir.file("MSGHDR.ZVL"))) continue;
        found = true;
        // The BBS holds the lock, so the real base cannot be settled yet.
        int other = platform::openFile(runDir.file("MSGINFO.BBS"), platform::OPEN_READWRITE);
        ASSERT_EQ(platform::tryLockRange(other, HUDSON_LOCK_OFFSET, 1), platform::LockResult::Held);
        HudsonBase blocked;
        // Finishing the old merge needs the lock too, so this attempt must fail and leave the
        // half-finished state for later.
        EXPECT_EQ(mergeWorkingBase(blocked), 1);
        HudsonWriter writer;
        measureHudsonBase(writer);
        // The new toss meets a working copy whose messages are already committed to the real base.
        // Its own two must survive when those are cleared away, and the old three must not be
        // merged again.
        openHudsonForToss(writer, 0);
        ASSERT_EQ(writeMessages(writer, "next", 2, 6), 0);
        ASSERT_EQ(commitHudsonBase(writer), 0);
        closeHudsonForToss(writer);
        // Releases the lock, so the last merge can settle the old commit and then add the new
        // messages.
        platform::closeFile(other);
        HudsonBase base;
        EXPECT_EQ(mergeWorkingBase(base), 0);
        HudsonCheck result = checkHudsonBase(runDir.path());
        EXPECT_SOUND(result);
        EXPECT_EQ(result.countSubject("real 2"), 1);
        EXPECT_EQ(result.countSubject("work 3"), 1);
        EXPECT_EQ(result.countSubject("next 2"), 1);
        // 2 real, 3 from the first working copy and 2 from the later toss.
        EXPECT_EQ(result.messages.size(), 7u);
    }
    // Without this the test would pass without having checked anything if no kill point ever gave
    // the wanted state.
    EXPECT_TRUE(found);
}

}  // namespace
