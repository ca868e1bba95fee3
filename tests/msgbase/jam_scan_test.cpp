// Scan and rescan of JAM bases: the local echomail not sent yet is found,
// loaded whole and marked sent; the last messages of an area go to a node
// again; bases of other programs, damaged ones included, never make the scan
// crash, loop or load garbage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "jam_test_fixture.h"
#include "msgbase/hudson_reader.h"
#include "msgbase/jam_scan.h"
#include "platform/faults.h"
#include "rescan_recorder.h"
#include "shared/seenby_path.h"

namespace {

// The same address as in the test MSGIDs and Origin lines; the rescan tests expect it as the
// origin and in the RESCANNED line.
const NodeAddress OWN_AKA{2, 5020, 1, 0};
const NodeAddress REQUESTER{2, 5020, 100, 0};

// Writes bases through the library, then patches the .jhr and .jdx files directly to get states
// the library would not produce. The finds, marks and rescans all work on the shared message
// buffer, so each load replaces what the one before left there.
class JamScanTest : public JamTest {
protected:
    // A message "Message n" with a MSGID, a PID and SEEN-BY and PATH lines.
    TestMessage numbered(int n) const {
        TestMessage source;
        source.subject = "Message " + std::to_string(n);
        // The number appears in the subject, MSGID and text, so a wrong message is noticed in any
        // of them: n = 2 gives "Message 2", "2:5020/1 1002" and "Text 2".
        source.text = "\x01MSGID: 2:5020/1 " + std::to_string(1000 + n) + "\r\x01PID: Editor\rText " +
                      std::to_string(n) + "\r--- \r * Origin: Home (2:5020/1)\rSEEN-BY: 5020/1 2\r\x01PATH: 5020/1\r";
        return source;
    }
    // How numbered(n) reads back: its kludges above the text, in reverse.
    static std::string readBack(int n) {
        // PID and MSGID change places; the text, SEEN-BY and PATH keep the order in which they
        // were written.
        return "\x01PID: Editor\r\x01MSGID: 2:5020/1 " + std::to_string(1000 + n) + "\rText " + std::to_string(n) +
               "\r--- \r * Origin: Home (2:5020/1)\rSEEN-BY: 5020/1 2\r\x01PATH: 5020/1\r";
    }
    // Messages 1..count; those listed in local are written locally.
    void writeBase(int count, const std::vector<int>& local, const std::string& basePath = "") {
        // An empty basePath stands for the fixture's own base. A failed ASSERT here leaves this
        // helper but not the calling test.
        for (int n = 1; n <= count; ++n)
            ASSERT_TRUE(write(basePath.empty() ? base() : basePath, numbered(n),
                              std::find(local.begin(), local.end(), n) != local.end()));
        // Closes the base so that the helpers below can read and replace its files directly.
        jamCloseBaseNow();
    }

    // Takes an index position counted from 0, not a message number. The header is replaced in
    // place, so its subfields and all offsets stay as they were.
    void changeHeader(std::size_t position, const std::function<void(JamMessageHeader&)>& change) {
        std::string jhr = bytes(base() + ".jhr");
        // The index record must point at a real header. A test that also empties or misdirects a
        // slot does so after its header edits.
        std::uint32_t at = index(base()).at(position).hdrOffset;
        JamMessageHeader header{};
        std::memcpy(&header, jhr.data() + at, sizeof header);
        change(header);
        std::memcpy(jhr.data() + at, &header, sizeof header);
        dir.write("test.jhr", jhr);
    }
    void changeBaseHeader(const std::function<void(JamBaseHeader&)>& change) {
        std::string jhr = bytes(base() + ".jhr");
        JamBaseHeader header = baseHeader(base());
        change(header);
        std::memcpy(jhr.data(), &header, sizeof header);
        dir.write("test.jhr", jhr);
    }
    // Replaces one index record and leaves the header file alone, so a record can be made to
    // disagree with the headers.
    void changeIndex(std::size_t position, JamIndexRecord record) {
        std::string jdx = bytes(base() + ".jdx");
        std::memcpy(jdx.data() + position * sizeof record, &record, sizeof record);
        dir.write("test.jdx", jdx);
    }
    // Renumbers the base from first on, as a packer that keeps numbers leaves it.
    void numberFrom(std::uint32_t first) {
        // A message's number is the base number plus its index position, so the base header and
        // the message headers have to change together. With first = 100, position 2 becomes number
        // 102.
        changeBaseHeader([&](JamBaseHeader& header) { header.baseMsgNum = first; });
        for (std::size_t p = 0; p < index(base()).size(); ++p)
            changeHeader(p, [&](JamMessageHeader& header) { header.messageNumber = first + std::uint32_t(p); });
    }

    // Every number the Scan's walk finds: each from the one after the last.
    std::vector<std::uint32_t> walk(std::uint32_t from = 1) {
        std::vector<std::uint32_t> found;
        // The find returns the first match at or after n, or 0 when there is none. The step to n +
        // 1 keeps the same message from being found again, although nothing is marked here.
        for (std::uint32_t n = from; (n = jamFindUnsentLocal(base(), n, false, *message)) != 0; ++n) {
            found.push_back(n);
            // Should the find ever go back to an earlier number, the walk stops at 101 entries and
            // the comparison fails instead of the test hanging.
            if (found.size() > 100) break;  // a walk that does not end
        }
        return found;
    }
    // The Scan's round: every message found is marked.
    std::vector<std::uint32_t> walkAndMark() {
        std::vector<std::uint32_t> found;
        for (std::uint32_t n = 1; (n = jamFindUnsentLocal(base(), n, false, *message)) != 0; ++n) {
            // Marking has to come before the next find, because it is handed the buffer that the
            // find has just filled.
            EXPECT_TRUE(jamMarkScanned(base(), n, *message)) << n;
            found.push_back(n);
            if (found.size() > 100) break;
        }
        return found;
    }

    std::string skipped(std::string_view what, int number) const {
        return std::string(what) + ": message #" + std::to_string(number) + " in JAM base " + base() +
               " \xCD\xCD\x10 Skipped";
    }
};

using Numbers = std::vector<std::uint32_t>;

// ---------------------------------------------------------------- finding

TEST_F(JamScanTest, FindsTheLocalEchomailNotSentYet) {
    // Message 2 is the local one; 1 and 3 are echomail from elsewhere.
    writeBase(3, {2});
    // A start of 0 lies below the first number and means from the beginning.
    EXPECT_EQ(jamFindUnsentLocal(base(), 0, false, *message), 2u);
    EXPECT_EQ(fieldText(message->subject), "Message 2");
    EXPECT_EQ(fieldText(message->from), "Alice Sender");
    EXPECT_EQ(message->text.view(), readBack(2));
    EXPECT_EQ(message->year, 2024);
    EXPECT_EQ(jamFindUnsentLocal(base(), 3, false, *message), 0u);
    // With true, the find tries that one number and does not go on: 2 matches, 1 is not local and
    // 4 is past the end.
    EXPECT_EQ(jamFindUnsentLocal(base(), 2, true, *message), 2u);
    EXPECT_EQ(jamFindUnsentLocal(base(), 1, true, *message), 0u);
    EXPECT_EQ(jamFindUnsentLocal(base(), 4, true, *message), 0u);
    EXPECT_EQ(jamFindUnsentLocal(dir.path() + "missing", 0, false, *message), 0u);
    // Looking for mail in a base that does not exist must not create its files.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "missing.jhr"));
}

TEST_F(JamScanTest, OnlyUnsentLocalEchomailIsFound) {
    struct Case {
        const char* name;
        std::uint32_t attribute;
        bool found;
    };
    const Case cases[] = {
        {"local echomail", JAM_MSG_TYPEECHO | JAM_MSG_LOCAL, true},
        {"sent", JAM_MSG_TYPEECHO | JAM_MSG_LOCAL | JAM_MSG_SENT, false},
        {"deleted", JAM_MSG_TYPEECHO | JAM_MSG_LOCAL | JAM_MSG_DELETED, false},
        {"not echomail", JAM_MSG_LOCAL, false},
        {"from elsewhere", JAM_MSG_TYPEECHO, false},
        {"private local echomail", JAM_MSG_TYPEECHO | JAM_MSG_LOCAL | JAM_MSG_PRIVATE, true},
    };
    // None is written as local, since the loop below replaces the whole attribute of each message
    // anyway.
    writeBase(static_cast<int>(std::size(cases)), {});
    Numbers expected;
    for (std::size_t p = 0; p < std::size(cases); ++p) {
        changeHeader(p, [&](JamMessageHeader& header) { header.attribute = cases[p].attribute; });
        // Positions 0 and 5 are the ones to be found, so the walk must return 1 and 6.
        if (cases[p].found) expected.push_back(static_cast<std::uint32_t>(p + 1));
    }
    EXPECT_EQ(walk(), expected);
}

TEST_F(JamScanTest, LockedEchomailIsNeverFound) {
    TestMessage locked = numbered(1);
    // The literal is split because F is a hex digit: unsplit, the compiler would read "\x01F" as
    // one character.
    locked.text = "\x01" "FLAGS LOK\r" + locked.text;
    ASSERT_TRUE(write(base(), locked, true));
    ASSERT_TRUE(write(base(), numbered(2), true));
    jamCloseBaseNow();
    // Both messages are local and unsent, so the FLAGS LOK line alone makes the difference.
    EXPECT_EQ(walk(), (Numbers{2}));
}

TEST_F(JamScanTest, WalkStartsAtTheFirstMessageOfABaseNumberedFromLater) {
    writeBase(4, {3});
    numberFrom(100);
    expectConsistent(base());
    // A start below the base number moves up to the first message, 100. The local third message
    // then has number 102.
    EXPECT_EQ(walk(1), (Numbers{102}));
    // An exact lookup does not move up, and 2 must not be taken for an index position either.
    EXPECT_EQ(jamFindUnsentLocal(base(), 2, true, *message), 0u);
    EXPECT_EQ(jamFindUnsentLocal(base(), 102, true, *message), 102u);
    EXPECT_TRUE(jamMarkScanned(base(), 102, *message));
    // Number 102 less the base number 100 is index position 2, where the sent bit has to appear.
    EXPECT_EQ(stored(base(), 2).header.attribute & JAM_MSG_SENT, JAM_MSG_SENT);
    EXPECT_FALSE(jamMarkScanned(base(), 2, *message));
}

TEST_F(JamScanTest, MessagesThatDoNotFitAreLoggedAndNeverLoaded) {
    const std::size_t limit = message->readerTextLimit();
    // One character over what the reader accepts, so the text alone is too long.
    TestMessage tooLong = numbered(1);
    tooLong.text = std::string(limit + 1, 'x');
    // A text that fits, whose kludges then do not.
    TestMessage kludgesTooLong = numbered(2);
    // The text is 10 characters under the limit, but the MSGID line adds 26 and brings the whole
    // to 16 over. A check of the text length alone would let it through.
    kludgesTooLong.text = "\x01MSGID: 2:5020/1 12345678\r" + std::string(limit - 10, 'y');
    for (const TestMessage& source : {tooLong, kludgesTooLong, numbered(3), numbered(4)})
        ASSERT_TRUE(write(base(), source, true));
    jamCloseBaseNow();
    // Message 4 points past the end of the text file.
    changeHeader(3, [](JamMessageHeader& header) { header.txtOffset = 10000000; });

    // A message that cannot be loaded is logged and passed over, and the walk still reaches those
    // behind it.
    EXPECT_EQ(walk(), (Numbers{3}));
    EXPECT_TRUE(log.contains(skipped("Message too big", 1)));
    EXPECT_TRUE(log.contains(skipped("Message too big", 2)));
    EXPECT_TRUE(log.contains(skipped("Can't read the message text", 4)));
    // This find passes the two oversized messages before it loads message 3, and nothing of them
    // may remain in the buffer.
    EXPECT_EQ(jamFindUnsentLocal(base(), 1, false, *message), 3u);
    EXPECT_EQ(message->text.view(), readBack(3));
}

// ---------------------------------------------------------------- marking

TEST_F(JamScanTest, MarkingSetsTheSentBitInPlace) {
    writeBase(3, {1, 3});
    // Taken before marking, since each successful mark raises the counter by one: two marks, two
    // steps.
    const std::uint32_t counter = baseHeader(base()).modCounter;
    EXPECT_EQ(walkAndMark(), (Numbers{1, 3}));
    // The full attribute is compared, so a mark that set or cleared any other bit would fail.
    // Message 2 was never local and must stay untouched.
    EXPECT_EQ(stored(base(), 0).header.attribute, JAM_MSG_TYPEECHO | JAM_MSG_LOCAL | JAM_MSG_SENT);
    EXPECT_EQ(stored(base(), 1).header.attribute, JAM_MSG_TYPEECHO);
    EXPECT_EQ(baseHeader(base()).modCounter, counter + 2);
    EXPECT_EQ(walk(), Numbers{});
    expectConsistent(base());
}

TEST_F(JamScanTest, UpdateTextStoresTheMessageAsExported) {
    // With this option, marking stores the message again from the buffer and points the index at
    // the new copy, instead of just setting a bit in the old header.
    config.msgBaseOptions |= MB_UPDATE_TEXT_AFTER_SCAN;
    writeBase(2, {2});
    // The state before marking is kept, because the old header can afterwards be reached only
    // through its saved offset, no longer through the index.
    const JamBaseHeader before = baseHeader(base());
    const Stored old = stored(base(), 1);
    const std::uint32_t oldOffset = index(base())[1].hdrOffset;
    ASSERT_EQ(jamFindUnsentLocal(base(), 1, false, *message), 2u);
    // What the export leaves in the buffer: the SEEN-BY and PATH lines taken
    // out of the text, new ones in their texts.
    SeenByWorkLists lists;
    // The flag chooses what is taken out of the text: SEEN-BY lines with false, PATH lines with
    // true.
    extractSeenByOrPath(false, message->text.data(), lists.seenBy);
    extractSeenByOrPath(true, message->text.data(), lists.path);
    message->seenBy.assign("SEEN-BY: 5020/1 2 100\r");
    message->path.assign("\x01PATH: 5020/1\r");
    ASSERT_TRUE(jamMarkScanned(base(), 2, *message));

    const Stored now = stored(base(), 1);
    // The new header is added behind the existing ones, so its offset has to grow, while number,
    // date and MSGID checksum carry over.
    EXPECT_GT(index(base())[1].hdrOffset, oldOffset);
    EXPECT_EQ(now.header.attribute, JAM_MSG_TYPEECHO | JAM_MSG_LOCAL | JAM_MSG_SENT);
    EXPECT_EQ(now.header.messageNumber, 2u);
    EXPECT_EQ(now.header.dateWritten, old.header.dateWritten);
    EXPECT_EQ(now.header.msgIdCrc, old.header.msgIdCrc);
    // The control lines are gone from the text. They are stored as subfields, without their
    // "SEEN-BY: " or PATH prefix and the line end.
    EXPECT_EQ(now.text, "Text 2\r--- \r * Origin: Home (2:5020/1)\r");
    EXPECT_EQ(now.subfield(JAM_SEENBY2D), "5020/1 2 100");
    EXPECT_EQ(now.subfield(JAM_PATH2D), "5020/1");
    EXPECT_EQ(now.subfield(JAM_MSGID), "2:5020/1 1002");
    // The old copy is deleted without its text; the counts stay.
    std::string jhr = bytes(base() + ".jhr");
    JamMessageHeader oldNow{};
    std::memcpy(&oldNow, jhr.data() + oldOffset, sizeof oldNow);
    // The sent bit belongs to the new copy; the old one gets the deleted bit instead.
    EXPECT_EQ(oldNow.attribute, JAM_MSG_TYPEECHO | JAM_MSG_LOCAL | JAM_MSG_DELETED);
    EXPECT_EQ(oldNow.txtLen, 0u);
    // One copy is added and one deleted, so the active count is unchanged, and the whole exchange
    // counts as a single modification.
    EXPECT_EQ(baseHeader(base()).activeMsgs, before.activeMsgs);
    EXPECT_EQ(baseHeader(base()).modCounter, before.modCounter + 1);
    // The replaced copy leaves an unused header and text behind, so the check runs with tight off.
    EXPECT_TRUE(checkJamBase(base(), {.tight = false}).empty());
    EXPECT_EQ(walk(), Numbers{});
}

TEST_F(JamScanTest, AFailureWhileStoringTheExportedCopyKeepsTheMessage) {
    config.msgBaseOptions |= MB_UPDATE_TEXT_AFTER_SCAN;
    // The writes of the new copy: text, header, subfields, index record.
    for (int failing = 1; failing <= 4; ++failing) {
        SCOPED_TRACE(failing);
        // Each round starts from an empty directory, so the message is again number 1 and its
        // header lies directly behind the base header.
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        writeBase(1, {1});
        const Stored old = stored(base(), 0);
        // The file sizes before the attempt show later whether a half-written copy was cut off
        // again.
        const std::size_t headerBytes = bytes(base() + ".jhr").size(), textBytes = bytes(base() + ".jdt").size();
        ASSERT_EQ(jamFindUnsentLocal(base(), 1, false, *message), 1u);
        message->seenBy.assign("SEEN-BY: 5020/1 2 100\r");
        platform::faults::failWriteAfter(failing);
        // The result is still true: storing the copy failed, but the old header could be marked,
        // so the message will not be sent twice.
        EXPECT_TRUE(jamMarkScanned(base(), 1, *message));
        // Turns the write failures off, so that they do not reach the next round's setup.
        platform::faults::failWriteAfter(0);
        const Stored now = stored(base(), 0);
        // The index must still name the original header, even when the failing write was the index
        // record itself.
        EXPECT_EQ(index(base())[0].hdrOffset, sizeof(JamBaseHeader));
        EXPECT_EQ(now.header.attribute, JAM_MSG_TYPEECHO | JAM_MSG_LOCAL | JAM_MSG_SENT);
        EXPECT_EQ(now.text, old.text);
        EXPECT_EQ(now.subfields, old.subfields);
        EXPECT_EQ(bytes(base() + ".jhr").size(), headerBytes);
        EXPECT_EQ(bytes(base() + ".jdt").size(), textBytes);
        EXPECT_TRUE(log.contains("Can't store message #1 of JAM base " + base() + " as exported; marked as sent"));
        expectConsistent(base());
    }
}

TEST_F(JamScanTest, MarkingReportsWhatItCouldNotDo) {
    writeBase(3, {1, 2, 3});
    EXPECT_FALSE(jamMarkScanned(base(), 4, *message));      // past the end
    EXPECT_FALSE(jamMarkScanned(base(), 0, *message));      // below the first
    EXPECT_FALSE(jamMarkScanned(dir.path() + "none", 1, *message));
    changeIndex(1, {0, 10000000});                          // no header there
    EXPECT_FALSE(jamMarkScanned(base(), 2, *message));
    // A record with offset 0 points at the base header. Marking through it would overwrite the
    // start of the file, so these bytes are compared afterwards.
    const std::string baseHeaderBytes = bytes(base() + ".jhr").substr(0, sizeof(JamBaseHeader));
    changeIndex(1, {0, 0});                                 // the base header
    EXPECT_FALSE(jamMarkScanned(base(), 2, *message));
    EXPECT_EQ(bytes(base() + ".jhr").substr(0, sizeof(JamBaseHeader)), baseHeaderBytes);
    platform::faults::failWriteAfter(1);
    // With no copy to store, the first write is the mark itself. When it fails, the result is
    // false and the message stays unsent, to be found again by a later scan.
    EXPECT_FALSE(jamMarkScanned(base(), 3, *message));
    platform::faults::failWriteAfter(0);
    EXPECT_EQ(stored(base(), 2).header.attribute & JAM_MSG_SENT, 0u);
    // Nothing to mark: an empty slot, a message already sent.
    changeIndex(1, {JAM_EMPTY, JAM_EMPTY});
    // An empty slot holds nothing to send, so marking it counts as done, unlike a record whose
    // header cannot be read.
    EXPECT_TRUE(jamMarkScanned(base(), 2, *message));
    ASSERT_TRUE(jamMarkScanned(base(), 1, *message));
    // Leaves out the base header and compares the message headers and subfields: a second mark
    // must not change them.
    const std::string before = bytes(base() + ".jhr").substr(sizeof(JamBaseHeader));
    EXPECT_TRUE(jamMarkScanned(base(), 1, *message));
    EXPECT_EQ(bytes(base() + ".jhr").substr(sizeof(JamBaseHeader)), before);
}

// ---------------------------------------------------------------- another program's base

// As jamnntpd writes bases on 64-bit hosts: each header's SubfieldLen is 8
// bytes too many per subfield, and two posts in a row get the same number.
void writeLikeJamnntpd(const TempDir& dir, const std::string& name) {
    std::string jhr = dir.read(name + ".jhr");
    std::string jdx = dir.read(name + ".jdx");
    // Each index record leads to its header. The index itself is not changed, which is why only
    // the .jhr file is written back.
    for (std::size_t p = 0; p * sizeof(JamIndexRecord) < jdx.size(); ++p) {
        JamIndexRecord record{};
        std::memcpy(&record, jdx.data() + p * sizeof record, sizeof record);
        JamMessageHeader header{};
        std::memcpy(&header, jhr.data() + record.hdrOffset, sizeof header);
        std::uint32_t subfields = 0;
        // Counts the subfields by stepping from one to the next, using the correct length. This
        // has to be done before the length is raised below.
        for (std::size_t at = 0; at + sizeof(JamSubfield) <= header.subfieldLen; ++subfields) {
            JamSubfield head{};
            std::memcpy(&head, jhr.data() + record.hdrOffset + sizeof header + at, sizeof head);
            at += sizeof head + head.datLen;
        }
        // A header with five subfields thus claims 40 bytes more than it has, which run into
        // whatever follows it in the file.
        header.subfieldLen += 8 * subfields;
        // Positions 0 and 1 both get number 1, and positions 2 and 3 both get number 2.
        header.messageNumber = static_cast<std::uint32_t>(1 + p / 2);
        std::memcpy(jhr.data() + record.hdrOffset, &header, sizeof header);
    }
    dir.write(name + ".jhr", jhr);
}

TEST_F(JamScanTest, APostersBaseWithOverlongSubfieldsIsReadAsItWasMeant) {
    writeBase(4, {1, 2, 3, 4});
    writeLikeJamnntpd(dir, "test");
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        // The headers say 1, 1, 2, 2, yet asking for 1 to 4 must give four different messages, so
        // the number has to come from the index position.
        ASSERT_EQ(jamFindUnsentLocal(base(), static_cast<std::uint32_t>(n), true, *message), std::uint32_t(n));
        EXPECT_EQ(fieldText(message->subject), "Message " + std::to_string(n));
        EXPECT_EQ(fieldText(message->from), "Alice Sender");
        EXPECT_EQ(fieldText(message->to), "Bob Receiver");
        EXPECT_EQ(message->text.view(), readBack(n));
    }
    // Its scan list names the second post with the first one's number: the
    // first is sent, and the list's second entry misses.
    ASSERT_EQ(jamFindUnsentLocal(base(), 1, true, *message), 1u);
    ASSERT_TRUE(jamMarkScanned(base(), 1, *message));
    // Asking for number 1 again must not give the second post, although its header carries the
    // same number.
    EXPECT_EQ(jamFindUnsentLocal(base(), 1, true, *message), 0u);
    // The full walk that follows finds the rest, once each, and ends.
    EXPECT_EQ(walkAndMark(), (Numbers{2, 3, 4}));
    EXPECT_EQ(walk(), Numbers{});
    // The overlong lengths are corrected silently, with no log entry for any of the four messages.
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(JamScanTest, IndexRecordsOfTheSameMessageFindItOnce) {
    writeBase(2, {1, 2});
    // Both index records now lead to the header of message 1, and no record leads to message 2.
    changeIndex(1, index(base())[0]);
    // Message 1 is marked before the walk reaches the second record, which then reads the same
    // header with its sent bit set.
    EXPECT_EQ(walkAndMark(), (Numbers{1}));
}

// ---------------------------------------------------------------- rescan

class JamRescanTest : public JamScanTest {
protected:
    // The base fixture is set up first, since the area takes its path from base(). The area is
    // also given to output, where the rescan by tag looks it up.
    void SetUp() override {
        JamScanTest::SetUp();
        area.tag = "JAMTEST";
        area.jamPath = base();
        area.aka = OWN_AKA;
        output.areas.push_back(area);
    }
    RescanArea area;
    RescanRecorder output;
};

TEST_F(JamRescanTest, RescanSendsTheEchomailWithAreaAndRescannedLines) {
    writeBase(4, {2});
    // Asking for more messages than the base holds sends them all. Unlike the scan, a rescan does
    // not ask whether a message is local: only message 2 is, and four are sent.
    EXPECT_EQ(rescanJamArea(area, 10, REQUESTER, *message, output), 4u);
    ASSERT_EQ(output.sent.size(), 4u);
    for (int n = 1; n <= 4; ++n) {
        const RescanRecorder::Sent& sent = output.sent[std::size_t(n - 1)];
        EXPECT_EQ(sent.subject, "Message " + std::to_string(n));
        // The AREA and RESCANNED lines go in front of the kludges, and the rest of the message is
        // sent as it was read.
        EXPECT_EQ(sent.text, "AREA:JAMTEST\r\x01RESCANNED 2:5020/1\r" + readBack(n));
        EXPECT_EQ(sent.origin, OWN_AKA);
        EXPECT_EQ(sent.destination, REQUESTER);
    }
    // Preparing and finishing happen once for the whole area, not once per message.
    EXPECT_EQ(output.prepared, (std::vector<std::string>{"JAMTEST"}));
    EXPECT_EQ(output.finished, 1);
}

TEST_F(JamRescanTest, RescanLooksAtExactlyTheLastMessages) {
    // Ten messages: 1-3 deleted, 5 no echomail, 6 an empty index slot.
    writeBase(10, {});
    // The header edits come before slot 6 is emptied, while every record still leads to its
    // header.
    for (std::size_t p : {0u, 1u, 2u}) changeHeader(p, [](JamMessageHeader& h) { h.attribute |= JAM_MSG_DELETED; });
    changeHeader(4, [](JamMessageHeader& h) { h.attribute &= ~JAM_MSG_TYPEECHO; });
    changeIndex(5, {JAM_EMPTY, JAM_EMPTY});
    // Ten messages less the three deleted ones; the base header has to be corrected by hand to
    // match.
    changeBaseHeader([](JamBaseHeader& header) { header.activeMsgs = 7; });
    struct Case {
        std::uint32_t count;
        std::vector<std::string> subjects;
    };
    // The count covers messages looked at, not messages sent. A count of 5 reaches back to the
    // empty slot 6 and still sends four; 7 reaches back to message 4 and sends five, because 5 and
    // 6 yield nothing.
    const Case cases[] = {
        {4, {"Message 7", "Message 8", "Message 9", "Message 10"}},
        {5, {"Message 7", "Message 8", "Message 9", "Message 10"}},
        {7, {"Message 4", "Message 7", "Message 8", "Message 9", "Message 10"}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // The recorder collects across calls, so the subjects of the previous case have to go
        // first.
        output.sent.clear();
        EXPECT_EQ(rescanJamArea(area, c.count, REQUESTER, *message, output), c.subjects.size());
        EXPECT_EQ(output.subjects(), c.subjects);
    }
}

TEST_F(JamRescanTest, AreaManagersRescanOfAJamAreaIsReported) {
    writeBase(3, {});
    // Here the area is named by its tag, and the requester also gets a reply stating how many
    // messages were sent.
    EXPECT_EQ(rescanArea(REQUESTER, "JAMTEST", 2, *message, output), 2);
    EXPECT_EQ(output.subjects(), (std::vector<std::string>{"Message 2", "Message 3"}));
    EXPECT_EQ(output.replies, (std::vector<std::string>{"Rescanned 2 messages in area JAMTEST\r"}));
}

TEST_F(JamRescanTest, RescanOfAMissingBaseSendsNothing) {
    area.jamPath = dir.path() + "missing";
    // A missing base counts as nothing to send, and the rescan must not create its files.
    EXPECT_EQ(rescanJamArea(area, 10, REQUESTER, *message, output), 0u);
    EXPECT_TRUE(output.sent.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "missing.jhr"));
}

}  // namespace
