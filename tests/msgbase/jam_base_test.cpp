/*
 * Messages are written into JAM bases in a scratch directory through the fixture's write(), and
 * the files left on disk are then read back byte by byte with helpers such as stored(), index()
 * and snapshot(). Some tests go the other way and feed hand-made subfield blocks or altered files
 * to the code that opens and reads a base. Faults in writing and locking, and a child process
 * killed part way, stand in for failures. The last group notes the lengths of a base, lets it
 * grow, and checks that cutting it back restores its former contents. The open base is shared
 * state, so many tests close it before changing its files.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include "msgbase/jam_base.h"
#include "msgbase/jam_maint.h"
#include "jam_test_fixture.h"
#include "platform/faults.h"
#include "platform/names.h"
#include "shared/crc32.h"
#include "support/child_process.h"

namespace {

using JamBaseTest = JamTest;

// Builds one subfield as it lies in the header file: an 8-byte head, then the data. DatLen is
// passed apart from the data so that a test can make the two disagree.
std::string subfieldBytes(std::uint16_t id, std::string_view data, std::uint32_t datLen) {
    JamSubfield head{id, 0, datLen};
    std::string bytes(reinterpret_cast<const char*>(&head), sizeof head);
    return bytes + std::string(data);
}

// The honest form, where DatLen is the real size of the data: "Carol" gives a length of 5 and 13
// bytes in all.
std::string subfieldBytes(std::uint16_t id, std::string_view data) {
    return subfieldBytes(id, data, static_cast<std::uint32_t>(data.size()));
}

// There are no files yet, so the write has to create all four of them before it stores the
// message. One message in a new base leaves ModCounter at 1, and the .jlr file is made but stays
// empty.
TEST_F(JamBaseTest, FirstMessageCreatesTheBase) {
    ASSERT_TRUE(write(base(), TestMessage{}));

    for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"})
        EXPECT_TRUE(std::filesystem::exists(base() + extension)) << extension;
    JamBaseHeader header = baseHeader(base());
    EXPECT_EQ(std::memcmp(header.signature, "JAM", 4), 0);
    EXPECT_EQ(header.baseMsgNum, 1u);
    EXPECT_EQ(header.activeMsgs, 1u);
    EXPECT_EQ(header.modCounter, 1u);
    EXPECT_EQ(header.passwordCrc, 0xFFFFFFFFu);
    EXPECT_EQ(header.dateCreated, jamTestTime());
    EXPECT_EQ(stored(base(), 0).header.messageNumber, 1u);
    EXPECT_EQ(bytes(base() + ".jlr"), "");
    expectConsistent(base());
}

// A base whose creation stopped before its header was written (its header
// file there and empty, the other files empty or not yet made) is made whole
// by whatever opens it next, a reader too, and by its maintenance.
TEST_F(JamBaseTest, AnEmptyHeaderFileIsMadeWholeByTheNextOpen) {
    struct Case {
        const char* name;
        std::vector<const char*> emptyFiles;
        std::function<bool(const std::string&)> open;
    };
    // The last argument forbids creating a base, yet an empty header file must still be completed.
    // ReadersDoNotCreateABase covers the other side, where no header file exists and the same call
    // fails.
    const auto reader = [](const std::string& basePath) {
        const JamBaseHeader* header = nullptr;
        return jamOpenBase(basePath, header, false);
    };
    const auto maintenance = [](const std::string& basePath) {
        std::uint32_t saved = 0;
        return jamMaint(jamArea("TEST", basePath), 0, "The Sysop", saved) == 0;
    };
    const Case cases[] = {
        {"four empty files, a reader", {".jhr", ".jdt", ".jdx", ".jlr"}, reader},
        {"only the header file, a reader", {".jhr"}, reader},
        {"four empty files, maintenance", {".jhr", ".jdt", ".jdx", ".jlr"}, maintenance},
        {"only the header file, maintenance", {".jhr"}, maintenance},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The distance from the start of the array numbers the bases stopped0 to stopped3, so no
        // case sees the files of another. The loop has to bind by reference: a copy of the case
        // would not lie inside the array.
        const std::string name = std::string("stopped") + std::to_string(&c - cases);
        for (const char* extension : c.emptyFiles) dir.write(name + extension, "");
        ASSERT_TRUE(c.open(base(name)));
        // The base is closed before its files are examined, so that nothing stays open into the
        // next case.
        jamCloseBaseNow();
        for (const char* extension : {".jdt", ".jdx", ".jlr"}) EXPECT_EQ(bytes(base(name) + extension), "");
        const JamBaseHeader header = baseHeader(base(name));
        EXPECT_EQ(std::memcmp(header.signature, "JAM", 4), 0);
        EXPECT_EQ(header.dateCreated, jamTestTime());
        EXPECT_EQ(header.baseMsgNum, 1u);
        EXPECT_EQ(header.activeMsgs, 0u);
        expectConsistent(base(name));
    }
}

// Follows one local, private message with both id kludges into the fixed part of its header. The
// two CRCs cover the value after the keyword and not the whole kludge line.
TEST_F(JamBaseTest, HeaderFields) {
    TestMessage source;
    source.attribute = MSG_PRIVATE;
    source.text = "\x01MSGID: 2:5020/1 12345678\r\x01REPLY: 2:5020/2 87654321\rBody\r";
    ASSERT_TRUE(write(base(), source, true));

    JamMessageHeader header = stored(base(), 0).header;
    EXPECT_EQ(std::memcmp(header.signature, "JAM", 4), 0);
    EXPECT_EQ(header.revision, 1);
    EXPECT_EQ(header.msgIdCrc, crc32Lower("2:5020/1 12345678"));
    EXPECT_EQ(header.replyCrc, crc32Lower("2:5020/2 87654321"));
    // The month given to makeWallTime counts from 0, so 4 is May here; the read-back test expects
    // 5 for the same default date.
    EXPECT_EQ(header.dateWritten,
              platform::makeWallTime({.year = 2024, .month = 4, .day = 17, .hour = 12, .minute = 34, .second = 56}));
    EXPECT_EQ(header.dateProcessed, jamTestTime());
    // The local bit comes from the third argument of write(), the private bit from the attribute
    // of the source, and the echomail type is set in either case.
    EXPECT_EQ(header.attribute, JAM_MSG_TYPEECHO | JAM_MSG_LOCAL | JAM_MSG_PRIVATE);
    EXPECT_EQ(header.passwordCrc, 0xFFFFFFFFu);
    EXPECT_EQ(header.txtOffset, 0u);
    // The kludge lines have left the text, so what remains is "Body" and its carriage return, 5
    // bytes.
    EXPECT_EQ(header.txtLen, 5u);
    for (std::uint32_t zero : {header.timesRead, header.replyTo, header.reply1st, header.replyNext, header.dateReceived,
                               header.attribute2, header.cost})
        EXPECT_EQ(zero, 0u);
    // The name is stored as "Bob Receiver", but the index holds the CRC of its lower-case form, so
    // a search by name must lower the name first.
    EXPECT_EQ(index(base()).at(0).userCrc, crc32Lower("bob receiver"));
}

// Without the local flag just the echomail type is set. A message that has no MSGID or REPLY line
// gets all ones as the CRC, not zero, which marks the id as absent.
TEST_F(JamBaseTest, AttributeOfEchomailFromElsewhere) {
    ASSERT_TRUE(write(base(), TestMessage{}));
    JamMessageHeader header = stored(base(), 0).header;
    EXPECT_EQ(header.attribute, JAM_MSG_TYPEECHO);
    EXPECT_EQ(header.msgIdCrc, 0xFFFFFFFFu);
    EXPECT_EQ(header.replyCrc, 0xFFFFFFFFu);
}

TEST_F(JamBaseTest, SubfieldsInOrderAndTakenOutOfTheText) {
    TestMessage source;
    // FLAGS needs the octal escape: in "\x01FLAGS" the F would be read as a third hex digit and
    // the control byte would be lost. The kludges stand in another order here than the subfields
    // must have.
    source.text =
        "\001FLAGS DIR\r\x01TZUTC: 0200\r\x01PID: Test 1.0\r\x01REPLY: 1:1/1 1\r\x01MSGID: 1:2/3 abcd\r"
        "First line\rSecond line\r--- \r * Origin: Here (1:2/3)\r"
        "SEEN-BY: 1/1 2 3\rSEEN-BY: 2/4\rSEEN-BY: 3/5\r\x01PATH: 2/3\r\x01PATH: 1/1\r";
    ASSERT_TRUE(write(base(), source));

    Stored message = stored(base(), 0);
    // The order follows the kind of subfield, not the place of the line in the text: MSGID comes
    // last among the kludges above the body, yet is stored ahead of REPLY and PID. Repeated
    // SEEN-BY and PATH lines keep their own order. Kinds with an id of their own lose the keyword,
    // while TZUTC, stored as a general kludge, has to keep it.
    std::vector<std::pair<std::uint32_t, std::string>> expected = {
        {JAM_SENDERNAME, "Alice Sender"},
        {JAM_RECEIVERNAME, "Bob Receiver"},
        {JAM_MSGID, "1:2/3 abcd"},
        {JAM_REPLYID, "1:1/1 1"},
        {JAM_SUBJECT, "Test subject"},
        {JAM_PID, "Test 1.0"},
        {JAM_SEENBY2D, "1/1 2 3"},
        {JAM_SEENBY2D, "2/4"},
        {JAM_SEENBY2D, "3/5"},
        {JAM_PATH2D, "2/3"},
        {JAM_PATH2D, "1/1"},
        {JAM_FLAGS, "DIR"},
        {JAM_FTSKLUDGE, "TZUTC: 0200"},
    };
    EXPECT_EQ(message.subfields, expected);
    EXPECT_EQ(message.text, "First line\rSecond line\r--- \r * Origin: Here (1:2/3)\r");
    std::size_t total = 0;
    // Subfields are packed without padding, 8 bytes of head plus the data. "Alice Sender" has 12
    // characters and so counts 20 towards SubfieldLen.
    for (const auto& [id, data] : message.subfields) total += 8 + data.size();
    EXPECT_EQ(message.header.subfieldLen, total);
    expectConsistent(base());
}

// Both names and the subject get a subfield even when they are empty, so the count stays at three
// and a reader finds a head with length 0 instead of nothing.
TEST_F(JamBaseTest, EmptyNamesAndSubjectAreWritten) {
    TestMessage source;
    source.from = source.to = source.subject = "";
    ASSERT_TRUE(write(base(), source));
    Stored message = stored(base(), 0);
    ASSERT_EQ(message.subfields.size(), 3u);
    EXPECT_EQ(message.subfield(JAM_SENDERNAME), "");
    EXPECT_EQ(message.subfield(JAM_SUBJECT), "");
}

// Each SEEN-BY line carries 37 characters after its keyword, 45 bytes with the head, so 200 of
// them ask for 9,000 bytes, more than the subfield block takes. The lines left over must remain in
// the text, and the PATH line after them must still become a subfield.
TEST_F(JamBaseTest, LinesThatDoNotFitStayInTheText) {
    TestMessage source;
    source.text = "Body\r";
    std::string seenBy;
    for (int i = 0; i < 200; ++i)
        seenBy += "SEEN-BY: " + std::to_string(1000 + i) + "/1 2 3 4 5 6 7 8 9 10 11 12 13 14\r";
    source.text += seenBy + "\x01PATH: 1/1\r";
    ASSERT_TRUE(write(base(), source));

    Stored message = stored(base(), 0);
    EXPECT_LT(message.header.subfieldLen, JAM_SUBFIELD_LIMIT);
    int inSubfields = 0;
    for (const auto& [id, data] : message.subfields) inSubfields += id == JAM_SEENBY2D;
    int inText = 0;
    for (std::size_t at = message.text.find("SEEN-BY: "); at != std::string::npos;
         at = message.text.find("SEEN-BY: ", at + 1))
        ++inText;
    EXPECT_GT(inSubfields, 0);
    EXPECT_GT(inText, 0);
    // The sum shows that no line was dropped at the point where the block filled up and that none
    // was stored in both places.
    EXPECT_EQ(inSubfields + inText, 200);
    EXPECT_EQ(message.subfield(JAM_PATH2D), "1/1");
    expectConsistent(base());
}

// A new message is numbered BaseMsgNum plus the count of index records, not one more than a stored
// counter: 100 with five records gives 105.
TEST_F(JamBaseTest, NumberFollowsBaseMsgNumAndIndexLength) {
    writeMany(base(), 5);
    // Our side lets go of the base before its files are rewritten from outside, so the next write
    // opens it afresh and reads the new BaseMsgNum.
    jamCloseBaseNow();
    // Another program packed the base keeping its numbers: BaseMsgNum 100.
    JamBaseHeader header = baseHeader(base());
    header.baseMsgNum = 100;
    std::string jhr = bytes(base() + ".jhr");
    std::memcpy(jhr.data(), &header, sizeof header);
    dir.write("test.jhr", jhr);
    for (std::size_t p = 0; p < 5; ++p) {
        JamIndexRecord record = index(base())[p];
        std::uint32_t number = 100 + static_cast<std::uint32_t>(p);
        // The number is patched in each stored header as well, found through its index record, so
        // that headers, index and BaseMsgNum agree as 100 to 104 before the next message arrives.
        std::memcpy(jhr.data() + record.hdrOffset + offsetof(JamMessageHeader, messageNumber), &number, 4);
    }
    dir.write("test.jhr", jhr);

    ASSERT_TRUE(write(base(), TestMessage{}, true));
    EXPECT_EQ(stored(base(), 5).header.messageNumber, 105u);
    // A line in the list is the base path, a space, the message number and CR LF. The five
    // messages from writeMany were not local, so they left no lines here.
    EXPECT_EQ(dir.read("ECHOMAIL.JAM"), base() + " 105\r\n");
    expectConsistent(base());
}

// The second write is not local and adds no line. Numbers belong to their base, so the first
// message of the other base is listed as 1 again.
TEST_F(JamBaseTest, EchomailJamListsOnlyLocalMessages) {
    ASSERT_TRUE(write(base(), TestMessage{}, true));
    ASSERT_TRUE(write(base(), TestMessage{}, false));
    ASSERT_TRUE(write(base("other"), TestMessage{}, true));
    EXPECT_EQ(dir.read("ECHOMAIL.JAM"), base() + " 1\r\n" + base("other") + " 1\r\n");
}

// A local message that cannot be listed would never go out with a normal
// Scan: it is refused, the base left as it was, and the log says why.
TEST_F(JamBaseTest, ALocalMessageThatCannotBeListedIsNotWritten) {
    ASSERT_TRUE(write(base(), TestMessage{}, true));
    std::filesystem::remove(dir.file("ECHOMAIL.JAM"));
    // A directory under the name of the list makes it impossible to open for writing, whatever
    // rights the tests run with. The file made by the first message has to be removed first, as a
    // directory cannot take its place.
    std::filesystem::create_directory(dir.file("ECHOMAIL.JAM"));
    EXPECT_FALSE(write(base(), TestMessage{}, true));
    EXPECT_EQ(baseHeader(base()).activeMsgs, 1u);
    expectConsistent(base());
    EXPECT_TRUE(log.contains("Can't list the message in " + dir.file("ECHOMAIL.JAM") + ": Is a directory"))
        << ::testing::PrintToString(log.texts());
    EXPECT_TRUE(write(base(), TestMessage{}, false));
    // The refused message used up no number: the next one accepted is 2. Not being local, it needs
    // no entry in the list and so is not held up by the directory.
    EXPECT_EQ(stored(base(), 1).header.messageNumber, 2u);
}

// Each kludge is put in front of what is already there, so the stored order comes out reversed:
// MSGID, REPLY, PID, FLAGS, TZUTC is read back as TZUTC, FLAGS, PID, REPLY, MSGID. SEEN-BY and
// PATH lines are added below the text and keep their order.
TEST_F(JamBaseTest, ReadBackPutsKludgesAboveTheTextInReverse) {
    TestMessage source;
    source.text =
        "\x01MSGID: 1:2/3 abcd\r\x01REPLY: 1:1/1 1\r\x01PID: Test 1.0\r\001FLAGS DIR\r\x01TZUTC: 0200\r"
        "Body\rSEEN-BY: 1/1\rSEEN-BY: 2/2\r\x01PATH: 2/3\r";
    ASSERT_TRUE(write(base(), source));

    const JamBaseHeader* header = nullptr;
    ASSERT_TRUE(jamOpenBase(base(), header));
    JamIndexRecord record{};
    ASSERT_TRUE(jamReadIndex(record, 0));
    JamMessageHeader messageHeader{};
    std::vector<char> subfields;
    MessageBuffer read(std::size_t{MESSAGE_KB} * 1024);
    // The order of the three calls matters. The header gives the place and length of the text, and
    // the text has to be in the buffer before the subfields are set above and below it.
    ASSERT_TRUE(jamReadMessageHeader(record.hdrOffset, messageHeader, subfields, &read));
    ASSERT_TRUE(jamReadText(messageHeader.txtOffset, messageHeader.txtLen, read));
    ASSERT_TRUE(jamSubfieldsToMessage(subfields, read));

    EXPECT_EQ(fieldText(read.from), "Alice Sender");
    EXPECT_EQ(fieldText(read.to), "Bob Receiver");
    EXPECT_EQ(fieldText(read.subject), "Test subject");
    EXPECT_EQ(read.text.view(),
              "\x01TZUTC: 0200\r\001FLAGS DIR\r\x01PID: Test 1.0\r\x01REPLY: 1:1/1 1\r\x01MSGID: 1:2/3 abcd\r"
              "Body\rSEEN-BY: 1/1\rSEEN-BY: 2/2\r\x01PATH: 2/3\r");
    EXPECT_EQ(read.year, 2024);
    EXPECT_EQ(read.month, 5);
    EXPECT_EQ(read.day, 17);
    EXPECT_EQ(read.hour, 12);
    EXPECT_EQ(read.minute, 34);
    EXPECT_EQ(read.second, 56);
    // The echomail type in the stored header belongs to JAM and does not show up as an attribute
    // of the message read back.
    EXPECT_EQ(read.attribute, 0);
}

// Subfields our own writer would not produce, in an order it would not use. A name of 50
// characters is cut to 35, an address without a point gets point 0, and a subject ends at its
// first zero byte. A kludge of 1,024 characters and an unknown id are passed over. The sender
// stands last, so finding Carol shows that the walk went on past all of them.
TEST_F(JamBaseTest, SubfieldsFromOtherPrograms) {
    std::string block = subfieldBytes(JAM_RECEIVERNAME, std::string(50, 'R')) +
                        subfieldBytes(JAM_OADDRESS, "2:5020/1.7") + subfieldBytes(JAM_DADDRESS, "1:2/3") +
                        subfieldBytes(JAM_SUBJECT, std::string("Cut\0here", 8)) +
                        subfieldBytes(JAM_FTSKLUDGE, std::string(1024, 'x')) + subfieldBytes(99, "ignored") +
                        subfieldBytes(JAM_SENDERNAME, "Carol");
    MessageBuffer read(std::size_t{MESSAGE_KB} * 1024);
    read.text.assign("Text\r");
    EXPECT_TRUE(jamSubfieldsToMessage(block, read));
    EXPECT_EQ(fieldText(read.to), std::string(35, 'R'));
    EXPECT_EQ(read.origin, (NodeAddress{2, 5020, 1, 7}));
    EXPECT_EQ(read.destination, (NodeAddress{1, 2, 3, 0}));
    EXPECT_EQ(fieldText(read.subject), "Cut");
    EXPECT_EQ(fieldText(read.from), "Carol");
    EXPECT_EQ(read.text.view(), "Text\r");
}

// A length that cannot be right ends the walk without an error, and what was read before it is
// kept. 0xFFFFFFF8 plus the 8-byte head wraps to 0 in 32 bits, so a sum done in that width would
// never move forward. In the other cases the data is a byte short, a head stands alone at the very
// end, or 3 bytes are left where a head needs 8; the name stays "A".
TEST_F(JamBaseTest, HostileSubfieldLengthsEndTheWalk) {
    struct Case {
        const char* name;
        std::string block;
        std::string from;
    };
    std::vector<Case> cases = {
        {"huge DatLen", subfieldBytes(JAM_SENDERNAME, "A", 0xFFFFFFF8u) + subfieldBytes(JAM_SENDERNAME, "B"), ""},
        {"DatLen past the end", subfieldBytes(JAM_SENDERNAME, "A") + subfieldBytes(JAM_SENDERNAME, "xy", 3), "A"},
        {"lone head at the end", subfieldBytes(JAM_SENDERNAME, "A") + subfieldBytes(JAM_SENDERNAME, "", 0), "A"},
        {"short tail", subfieldBytes(JAM_SENDERNAME, "A") + "abc", "A"},
    };
    for (const Case& c : cases) {
        MessageBuffer read(std::size_t{MESSAGE_KB} * 1024);
        EXPECT_TRUE(jamSubfieldsToMessage(c.block, read)) << c.name;
        EXPECT_EQ(fieldText(read.from), c.from) << c.name;
    }
}

TEST_F(JamBaseTest, AMessageHeaderWhereSubfieldsShouldFollowEndsTheWalk) {
    // A writer that counts SubfieldLen too long leaves the next message's
    // header inside the block; what follows it must not be read as ours.
    std::string nextHeader = std::string("JAM\0\x01\x00\x00\x00", 8) + "X";
    // Read as a subfield the stray header looks well formed: the signature fills the id fields,
    // and the next four bytes give a DatLen of 1, which the X satisfies. Length checks alone would
    // therefore step over it and take the garbage and "B" as ours, so the walk has to recognise
    // the signature itself.
    std::string block = subfieldBytes(JAM_SENDERNAME, "A") + nextHeader + subfieldBytes(JAM_FTSKLUDGE, "garbage") +
                        subfieldBytes(JAM_SENDERNAME, "B");
    MessageBuffer read(std::size_t{MESSAGE_KB} * 1024);
    read.text.assign("Text\r");
    EXPECT_TRUE(jamSubfieldsToMessage(block, read));
    EXPECT_EQ(fieldText(read.from), "A");
    EXPECT_EQ(read.text.view(), "Text\r");
}

// The text here does not end in a carriage return, so one is put in first; otherwise the SEEN-BY
// would be joined to the origin line. In the read-back test the body already ends its line and no
// extra one appears.
TEST_F(JamBaseTest, SeenByAfterATextWithoutLineEndStartsALine) {
    MessageBuffer read(std::size_t{MESSAGE_KB} * 1024);
    read.text.assign(" * Origin: x (1:2/3)");
    EXPECT_TRUE(jamSubfieldsToMessage(subfieldBytes(JAM_SEENBY2D, "1/1"), read));
    EXPECT_EQ(read.text.view(), " * Origin: x (1:2/3)\rSEEN-BY: 1/1\r");
}

// The writer accepts a text that a small buffer cannot take. One byte over the limit is refused as
// a whole, with the buffer left empty and not filled with a part; exactly the limit is still read.
TEST_F(JamBaseTest, TextLongerThanAReaderTakesIsNotRead) {
    TestMessage source;
    MessageBuffer small(46 * 1024);
    source.text = std::string(small.readerTextLimit() + 1, 'x');
    ASSERT_TRUE(write(base(), source));
    Stored message = stored(base(), 0);
    const JamBaseHeader* header = nullptr;
    ASSERT_TRUE(jamOpenBase(base(), header));
    EXPECT_FALSE(jamReadText(message.header.txtOffset, message.header.txtLen, small));
    EXPECT_TRUE(small.text.empty());
    EXPECT_TRUE(jamReadText(message.header.txtOffset, message.header.txtLen - 1, small));
    EXPECT_EQ(small.text.length(), small.readerTextLimit());
}

TEST_F(JamBaseTest, IndexRecordsReadNextAndRewrite) {
    writeMany(base(), 3);
    const JamBaseHeader* header = nullptr;
    ASSERT_TRUE(jamOpenBase(base(), header));
    JamIndexRecord first{}, second{};
    ASSERT_TRUE(jamReadIndex(first, 1));
    ASSERT_TRUE(jamReadNextIndex(second));
    // After jamReadIndex with 1, the next record read is the one at position 1, counted from 0.
    EXPECT_EQ(second.hdrOffset, index(base())[1].hdrOffset);
    JamIndexRecord empty{JAM_EMPTY, JAM_EMPTY};
    // The rewrite goes to the record read last and not to the one after it. The emptied slot keeps
    // its place, which matters because message numbers follow from positions in the index.
    ASSERT_TRUE(jamRewriteIndex(empty));
    EXPECT_TRUE(isEmptySlot(index(base())[1]));
    JamIndexRecord beyond{};
    // With three records, 3 is still accepted by jamReadIndex, but there is no record after it, so
    // the end shows up as a failure of jamReadNextIndex.
    EXPECT_TRUE(jamReadIndex(beyond, 3));
    EXPECT_FALSE(jamReadNextIndex(beyond));
}

// One base is open at a time, and writing to another path switches to it. Going back to the first
// must add to it, giving 2 messages there, and an explicit close leaves the open path empty.
TEST_F(JamBaseTest, TwoBasesInTurn) {
    ASSERT_TRUE(write(base("one"), TestMessage{}));
    EXPECT_EQ(jamOpenBasePath(), base("one"));
    ASSERT_TRUE(write(base("two"), TestMessage{}));
    EXPECT_EQ(jamOpenBasePath(), base("two"));
    ASSERT_TRUE(write(base("one"), TestMessage{}));
    EXPECT_EQ(baseHeader(base("one")).activeMsgs, 2u);
    EXPECT_EQ(baseHeader(base("two")).activeMsgs, 1u);
    jamCloseBaseNow();
    EXPECT_EQ(jamOpenBasePath(), "");
}

TEST_F(JamBaseTest, IndexOfWrongLengthTakesNoMessage) {
    writeMany(base(), 2);
    std::vector<std::string> before = snapshot(base());
    // Three stray bytes mean the index no longer holds a whole number of records, so no message
    // number can be worked out from its length. The message is refused and the odd bytes are
    // neither cut off nor padded.
    dir.write("test.jdx", before[2] + "abc");
    before[2] += "abc";

    EXPECT_FALSE(write(base(), TestMessage{}));
    EXPECT_EQ(snapshot(base()), before);
}

// The comparison takes in whole files, ModCounter included, so a failed message must leave no
// trace at all. The second write then shows that the base is still usable and counts on from 2 to
// 3.
TEST_F(JamBaseTest, FailedWriteIsCutBack) {
    // The writes of one message: text, header with subfields, index record,
    // ActiveMsgs. Whichever fails, the base is as it was.
    for (int failing = 1; failing <= 4; ++failing) {
        SCOPED_TRACE(failing);
        std::string path = base("fail" + std::to_string(failing));
        writeMany(path, 2);
        std::vector<std::string> before = snapshot(path);
        platform::faults::failWriteAfter(failing);
        EXPECT_FALSE(write(path, TestMessage{}));
        // The fault is switched off before anything else touches the base, so that the retry below
        // runs with normal writes.
        platform::faults::failWriteAfter(0);
        EXPECT_EQ(snapshot(path), before);
        expectConsistent(path);
        EXPECT_TRUE(write(path, TestMessage{}));
        EXPECT_EQ(baseHeader(path).activeMsgs, 3u);
        expectConsistent(path);
    }
}

// The directory must stay empty: a reader given a wrong path may not leave even empty files
// behind.
TEST_F(JamBaseTest, ReadersDoNotCreateABase) {
    const JamBaseHeader* header = nullptr;
    EXPECT_FALSE(jamOpenBase(base(), header, false));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A header file that holds no base header (cut short, or 1,024 bytes
// without the signature, as a power cut can leave them) is no base: writers
// and readers leave it as it is, and the log says what rebuilds it.
TEST_F(JamBaseTest, ADamagedHeaderFileIsLoggedAndKept) {
    struct Case {
        const char* name;
        std::function<std::string(std::string)> damage;  // the header file of a base of two messages
    };
    // The cases lie on both sides of what a simple check would catch: 1,023 bytes is one short of
    // a base header, while the zeroed header and the changed signature have the right length and
    // real messages after them.
    const Case cases[] = {
        {"cut to 100 bytes", [](std::string jhr) { return jhr.substr(0, 100); }},
        {"cut to 1,023 bytes", [](std::string jhr) { return jhr.substr(0, 1023); }},
        {"base header zeroed",
         [](std::string jhr) { return std::string(sizeof(JamBaseHeader), '\0') + jhr.substr(sizeof(JamBaseHeader)); }},
        {"another signature", [](std::string jhr) { return jhr.replace(0, 4, std::string("JAX\0", 4)); }},
        {"zeros alone", [](const std::string&) { return std::string(sizeof(JamBaseHeader), '\0'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "damaged" + std::to_string(&c - cases);
        writeMany(base(name), 2);
        jamCloseBaseNow();
        // Checked once while the file is still whole, so that the answer after the damage can come
        // from nothing but the damage.
        EXPECT_FALSE(jamBaseHeaderDamaged(base(name)));
        dir.write(name + ".jhr", c.damage(bytes(base(name) + ".jhr")));
        // Taken after the damage was done: the damaged bytes themselves have to survive both the
        // writer and the reader, since a rebuild may still need the messages behind them.
        const std::vector<std::string> before = snapshot(base(name));
        EXPECT_TRUE(jamBaseHeaderDamaged(base(name)));

        EXPECT_FALSE(write(base(name), TestMessage{}));
        const JamBaseHeader* header = nullptr;
        EXPECT_FALSE(jamOpenBase(base(name), header, false));
        EXPECT_EQ(snapshot(base(name)), before);
        EXPECT_TRUE(
            log.contains("JAM base " + base(name) + " has a damaged header: run MUDREY2 Maint /J to rebuild it"));
    }
    // Neither a missing header file nor an empty one is damaged: the base is
    // new, or its creation stopped before its header was written.
    EXPECT_FALSE(jamBaseHeaderDamaged(base("missing")));
    dir.write("empty.jhr", "");
    EXPECT_FALSE(jamBaseHeaderDamaged(base("empty")));
}

TEST_F(JamBaseTest, ExistingFilesAreFoundWithoutRegardToCase) {
    writeMany(base("area"), 1);
    jamCloseBaseNow();
    for (const char* extension : {"jhr", "jdt", "jdx", "jlr"}) {
        std::string upper = extension;
        // Works because the extensions are made of the letters a to z alone: each is moved by the
        // distance between the two alphabets, as from j to J.
        for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
        std::filesystem::rename(base("area") + "." + extension, base("AREA") + "." + upper);
    }
    ASSERT_TRUE(write(base("area"), TestMessage{}));
    // A lower-case header file here would mean that a second base had been started beside the old
    // one, and the messages would be split between the two.
    EXPECT_FALSE(std::filesystem::exists(base("area") + ".jhr"));
    std::string jhr = bytes(base("AREA") + ".JHR");
    JamBaseHeader header{};
    std::memcpy(&header, jhr.data(), sizeof header);
    EXPECT_EQ(header.activeMsgs, 2u);
}

// After the rename our open handles still refer to the old files, which no longer have a name. A
// message written through them would vanish, and the count under the real name would stay at 2.
// The copies have the same contents, so the change can be noticed by the identity of the files but
// not by their lengths.
TEST_F(JamBaseTest, BaseReplacedWhileOpenIsReopened) {
    writeMany(base(), 2);
    // Another program rebuilds the base under the same names while we keep
    // it open between messages.
    for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"}) {
        std::filesystem::copy_file(base() + extension, base() + extension + ".new");
        std::filesystem::rename(base() + extension + ".new", base() + extension);
    }
    ASSERT_TRUE(write(base(), TestMessage{}));
    EXPECT_EQ(baseHeader(base()).activeMsgs, 3u);
    expectConsistent(base());
}

// An error other than missing lock support must stop the write. Going on without the lock would
// let two programs append to the base at once.
TEST_F(JamBaseTest, LockErrorIsNotTakenAsGranted) {
    writeMany(base(), 1);
    std::vector<std::string> before = snapshot(base());
    platform::faults::refuseLocks(EBADF);
    EXPECT_FALSE(write(base(), TestMessage{}));
    EXPECT_EQ(snapshot(base()), before);
    EXPECT_TRUE(log.contains("Can't lock JAM base " + base() + ": " + std::strerror(EBADF)));
}

// ENOLCK says that locks are not to be had. With sharing enabled other programs may be using the
// base, so the write is refused and nothing in the files changes.
TEST_F(JamBaseTest, NoByteRangeLocksWithSharingOn) {
    writeMany(base(), 1);
    std::vector<std::string> before = snapshot(base());
    config.msgBaseOptions = MB_SHARING;
    platform::faults::refuseLocks(ENOLCK);
    EXPECT_FALSE(write(base(), TestMessage{}));
    EXPECT_EQ(snapshot(base()), before);
    EXPECT_TRUE(log.contains("SHARE is required when Message Base Sharing is enabled"));
}

// With sharing off the same ENOLCK is tolerated: the first write goes ahead without a lock and
// logs nothing. The second runs after the fault is lifted, and the child exits with 0 only if both
// messages are in the base.
TEST_F(JamBaseTest, NoByteRangeLocksWithSharingOffWorksUnlocked) {
    // Locking stays off for the rest of the run: try it in a child process.
    EXPECT_EXIT(
        {
            platform::faults::refuseLocks(ENOLCK);
            bool first = write(base(), TestMessage{});
            platform::faults::refuseLocks(0);
            bool second = write(base(), TestMessage{});
            std::exit(first && second && baseHeader(base()).activeMsgs == 2 && log.entries.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(JamTime, ConversionsAgreeWithTheClock) {
    // Each step is 17 days, one hour and seven seconds, so the hour, minute, second and weekday
    // keep shifting instead of repeating midnight. The bound plus one step still fits in 32 bits,
    // so the counter cannot wrap and run for ever.
    for (std::uint32_t seconds = 0; seconds < 4102444800u - 86400u; seconds += 86400u * 17u + 3607u) {
        std::tm time = jamTimeToTm(seconds);
        platform::BrokenTime broken = platform::breakDown(seconds);
        ASSERT_EQ(time.tm_year + 1900, broken.year) << seconds;
        ASSERT_EQ(time.tm_mon, broken.month) << seconds;
        ASSERT_EQ(time.tm_mday, broken.day) << seconds;
        ASSERT_EQ(time.tm_hour, broken.hour) << seconds;
        ASSERT_EQ(time.tm_min, broken.minute) << seconds;
        ASSERT_EQ(time.tm_sec, broken.second) << seconds;
        ASSERT_EQ(time.tm_wday, broken.weekday) << seconds;
        // -1 leaves daylight saving undecided, so no shift of an hour is claimed for a stamp that
        // carries no zone.
        ASSERT_EQ(time.tm_isdst, -1);
        ASSERT_EQ(jamTimeFromTm(time), seconds);
    }
}

// Days of the year count from 0, and 2000 is a leap year, so its last day, the 366th, is 365.
// Years in std::tm count from 1900, which makes 2099 come out as 199.
TEST(JamTime, DayOfYear) {
    EXPECT_EQ(jamTimeToTm(0).tm_yday, 0);
    EXPECT_EQ(jamTimeToTm(platform::makeWallTime({.year = 2000, .month = 11, .day = 31})).tm_yday, 365);
    EXPECT_EQ(jamTimeToTm(platform::makeWallTime(
                              {.year = 2099, .month = 11, .day = 31, .hour = 23, .minute = 59, .second = 59}))
                  .tm_year,
              199);
}

// Each field is clamped by itself: year 1900 becomes 1970, month 13 December, day 0 the 1st and
// hour 99 becomes 23. The minute and second were valid and stay as they were.
TEST_F(JamBaseTest, DatesOutOfRangeAreClamped) {
    TestMessage source;
    source.year = 1900;
    source.month = 13;
    source.day = 0;
    source.hour = 99;
    ASSERT_TRUE(write(base(), source));
    EXPECT_EQ(stored(base(), 0).header.dateWritten,
              platform::makeWallTime({.year = 1970, .month = 11, .day = 1, .hour = 23, .minute = 34, .second = 56}));
}

}  // namespace

namespace {

class JamCutBackTest : public JamTest {
protected:
    // The bytes of a base with its ModCounter left out.
    std::vector<std::string> contents(const std::string& basePath) const {
        std::vector<std::string> files = snapshot(basePath);
        // The counter is overwritten with four fixed characters, so two states that differ in
        // nothing else compare equal and all offsets stay put. The size check is needed because
        // replace() throws when the file is shorter than the offset.
        if (files[0].size() >= sizeof(JamBaseHeader)) files[0].replace(offsetof(JamBaseHeader, modCounter), 4, "????");
        return files;
    }
};

// The lengths are those of the base with two messages, so everything past them goes, the three
// newer messages and their share of ActiveMsgs. Cutting a second time finds nothing beyond the
// lengths and reports that instead of logging another cut.
TEST_F(JamCutBackTest, RemovesWhatWasWrittenSince) {
    writeMany(base(), 2);
    const JamBaseLengths lengths = lengthsOf(base());
    std::vector<std::string> before = contents(base());
    writeMany(base(), 3);
    ASSERT_EQ(baseHeader(base()).activeMsgs, 5u);

    EXPECT_EQ(jamCutBackBase(base(), lengths), JamCutBack::Done);
    EXPECT_EQ(contents(base()), before);
    EXPECT_EQ(baseHeader(base()).activeMsgs, 2u);
    expectConsistent(base());
    EXPECT_TRUE(log.contains("JAM base " + base() + " cut back by 3 messages"));
    EXPECT_EQ(jamCutBackBase(base(), lengths), JamCutBack::Unchanged);
}

// Each round kills the writer one file change later than the round before. The loop ends when a
// child gets through the write unharmed, and that complete message has to be cut back too.
TEST_F(JamCutBackTest, WriteStoppedAtAnyPointIsCutBack) {
    writeMany(base(), 2);
    const JamBaseLengths lengths = lengthsOf(base());
    // The base is closed before the child starts, so that parent and child do not share an open
    // base.
    jamCloseBaseNow();
    std::vector<std::string> before = contents(base());
    for (int change = 1;; ++change) {
        SCOPED_TRACE(change);
        int outcome = runInChild([&] {
            platform::faults::killAtChange(change);
            write(base(), TestMessage{});
            platform::faults::killAtChange(0);
        });
        // The result may be Unchanged when the child died before any file had grown, so just a
        // failure is ruled out here; the comparison below decides whether the state is right.
        EXPECT_NE(jamCutBackBase(base(), lengths), JamCutBack::Failed);
        jamCloseBaseNow();
        EXPECT_EQ(contents(base()), before);
        expectConsistent(base());
        if (outcome == 0) break;
        ASSERT_EQ(outcome, -SIGKILL);
        // Bounds the loop: if the write never finished unharmed, the test would stop here and not
        // go on for ever.
        ASSERT_LT(change, 20);
    }
}

// Three messages, of which one new one is marked deleted, leave ActiveMsgs at 2. The cut removes
// two records, but only one of them still counted, so the result is 2 - 1 = 1; subtracting the
// number of records would give 0.
TEST_F(JamCutBackTest, DeletedMessagesDoNotCountAgain) {
    writeMany(base(), 1);
    const JamBaseLengths lengths = lengthsOf(base());
    writeMany(base(), 2);
    jamCloseBaseNow();
    // A reader deleted one of the new messages meanwhile.
    std::string jhr = bytes(base() + ".jhr");
    std::uint32_t offset = index(base())[2].hdrOffset;
    std::uint32_t attribute = JAM_MSG_TYPEECHO | JAM_MSG_DELETED;
    std::memcpy(jhr.data() + offset + offsetof(JamMessageHeader, attribute), &attribute, 4);
    std::uint32_t active = 2;
    std::memcpy(jhr.data() + offsetof(JamBaseHeader, activeMsgs), &active, 4);
    dir.write("test.jhr", jhr);

    EXPECT_EQ(jamCutBackBase(base(), lengths), JamCutBack::Done);
    EXPECT_EQ(baseHeader(base()).activeMsgs, 1u);
    expectConsistent(base());
}

// The lengths were noted when there was no base, and noting them must not create one. The cut then
// keeps the files and the 1,024-byte base header but empties text and index, leaving a valid base
// without messages.
TEST_F(JamCutBackTest, BaseCreatedSinceIsEmptiedToItsHeader) {
    const JamBaseLengths lengths = lengthsOf(base());
    EXPECT_FALSE(std::filesystem::exists(base() + ".jhr"));
    writeMany(base(), 2);
    EXPECT_EQ(jamCutBackBase(base(), lengths), JamCutBack::Done);
    EXPECT_EQ(bytes(base() + ".jhr").size(), sizeof(JamBaseHeader));
    EXPECT_EQ(baseHeader(base()).activeMsgs, 0u);
    EXPECT_EQ(bytes(base() + ".jdt"), "");
    EXPECT_EQ(bytes(base() + ".jdx"), "");
    expectConsistent(base());
}

// Neither a base that was never made nor one with four empty files has anything to cut. The call
// must not create the missing files, and it leaves no line in the log.
TEST_F(JamCutBackTest, MissingOrEmptyBaseIsUnchanged) {
    const JamBaseLengths lengths = lengthsOf(base());
    EXPECT_EQ(jamCutBackBase(base(), lengths), JamCutBack::Unchanged);
    EXPECT_FALSE(std::filesystem::exists(base() + ".jhr"));
    // Stopped after creating the files, before the header went in.
    for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"}) dir.write(std::string("test") + extension, "");
    EXPECT_EQ(jamCutBackBase(base(), lengths), JamCutBack::Unchanged);
    EXPECT_TRUE(log.entries.empty()) << ::testing::PrintToString(log.texts());
}

TEST_F(JamCutBackTest, RebuiltBaseIsLeftAlone) {
    writeMany(base(), 4);
    const JamBaseLengths lengths = lengthsOf(base());
    writeMany(base(), 1);
    // Another program packed the base meanwhile, keeping its numbers.
    JamBaseLengths shorter = lengths;
    // The rebuild is imitated from the other side: the noted header length is made larger than the
    // file, as if the file had shrunk since. The second variant changes BaseMsgNum, which shows
    // that positions no longer mean the same messages. Either one is enough for a refusal.
    shorter.headerFile += 1000000;
    std::vector<std::string> before = snapshot(base());
    EXPECT_EQ(jamCutBackBase(base(), shorter), JamCutBack::Refused);
    JamBaseLengths renumbered = lengths;
    renumbered.baseMsgNum = 7;
    EXPECT_EQ(jamCutBackBase(base(), renumbered), JamCutBack::Refused);
    EXPECT_EQ(snapshot(base()), before);
    EXPECT_TRUE(log.contains("JAM base " + base() + " was changed by another program; not cut back"));
}

// The record lies in the part of the index that would be kept, but its header now lies past the
// length the header file would be cut to. Cutting would leave that record pointing beyond the end,
// so the whole cut is refused.
TEST_F(JamCutBackTest, OlderRecordPointingPastTheCutIsLeftAlone) {
    writeMany(base(), 2);
    const JamBaseLengths lengths = lengthsOf(base());
    writeMany(base(), 1);
    // A scan rewrote message 1 as a new copy at the end of the header file.
    const JamBaseHeader* header = nullptr;
    ASSERT_TRUE(jamOpenBase(base(), header));
    JamIndexRecord record{};
    ASSERT_TRUE(jamReadIndex(record, 1));
    record.hdrOffset = index(base())[2].hdrOffset;
    ASSERT_TRUE(jamRewriteIndex(record));
    std::vector<std::string> before = snapshot(base());
    EXPECT_EQ(jamCutBackBase(base(), lengths), JamCutBack::Refused);
    EXPECT_EQ(snapshot(base()), before);
}

}  // namespace
