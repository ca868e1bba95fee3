/*
 * Exercises the Hudson reader against real base files: build writes a base and patches the raw
 * headers into the state a test needs, openScan opens it, read loads one message by header index,
 * and markHudsonExported marks the message loaded last. The shared message buffer links these
 * steps, so a mark has to follow its read before another read replaces the message. Tests that
 * inspect a mark's results mostly close the writer first and then look at the files' bytes or at
 * what check() reports. The rescan tests take another path: rescanArea gets no writer, and a
 * recorder collects what it sends and replies.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "hudson_test_base.h"
#include "msgbase/hudson_reader.h"
#include "msgbase/scan_marks.h"
#include "rescan_recorder.h"
#include "shared/crc32.h"
#include "shared/kludges.h"
#include "shared/log.h"

namespace {

// A scan needs both bits: the mode table below shows that local without unsent is skipped, and so
// is unsent without local. Netmail has an unsent bit of its own, and the echomail one does not
// stand in for it.
constexpr std::uint8_t LOCAL_ECHO = HMSG_LOCAL | HMSG_ECHO_UNSENT;
constexpr std::uint8_t LOCAL_NETMAIL = HMSG_LOCAL | HMSG_NET_UNSENT | HMSG_NETMAIL;
// Becomes the first AKA in SetUp, so netmail to 2:5020/1 counts as addressed to this system, while
// the 2:5020/7 that build uses as destination does not.
const NodeAddress OWN_AKA{2, 5020, 1, 0};
const NodeAddress REQUESTER{2, 5020, 100, 0};

// A message of the base as an editor left it.
struct Stored {
    // The defaults describe a message that a scan exports, so a bare {} in a test's list means an
    // ordinary unsent echomail on board 1.
    std::uint16_t board = 1;
    std::uint8_t msgAttr = LOCAL_ECHO;
    std::string text = "Hello\r";
    std::uint8_t netAttr = 0;  // for netmail boards
};

class HudsonReaderTest : public HudsonTest {
protected:
    void SetUp() override {
        HudsonTest::SetUp();
        config.akas[0].address = OWN_AKA;
    }
    void TearDown() override {
        // Closed before the base fixture is torn down. Several tests close the writer themselves
        // to look at the files, hence the test for open.
        if (writer.open) closeHudsonForToss(writer);
        HudsonTest::TearDown();
    }

    // The real base with these messages, subjects "Message 1" and so on.
    void build(const std::vector<Stored>& messages) {
        // A writer separate from the fixture's, so the base is complete and closed before openScan
        // opens it. The ASSERTs below return from build alone; the calling test goes on after such
        // a failure.
        HudsonWriter builder;
        openHudsonForToss(builder, 1);
        for (std::size_t i = 0; i < messages.size(); ++i) {
            // Subjects count from 1 and header indexes from 0: read(1) loads "Message 2".
            MessageBuffer& m = fill("Message " + std::to_string(i + 1), messages[i].text);
            m.destination = {2, 5020, 7, 0};
            ASSERT_EQ(writeHudsonMessage(builder, m, messages[i].board, 1), 0);
        }
        ASSERT_EQ(commitHudsonBase(builder), 0);
        closeHudsonForToss(builder);
        for (std::size_t i = 0; i < messages.size(); ++i)
            patch(i, [&](HudsonMsgHeader& header) {
                // Of the attributes the writer stored, just the private bit survives; the others
                // come from the test. This has to be patched in afterwards, since
                // writeHudsonMessage is not given these attributes.
                header.msgAttr = static_cast<std::uint8_t>((header.msgAttr & HMSG_PRIVATE) | messages[i].msgAttr);
                header.netAttr = messages[i].netAttr;
            });
    }
    // Rewrites MSGHDR.BBS with one header changed, leaving the indexes and counters alone. Tests
    // use this to build states in which the files disagree, and also to act as another program
    // while the writer is open.
    void patch(std::size_t index, const std::function<void(HudsonMsgHeader&)>& change) {
        std::string bytes = bytesOf("MSGHDR.BBS");
        HudsonMsgHeader header = headerAt(bytes, index);
        change(header);
        std::memcpy(bytes.data() + index * sizeof header, &header, sizeof header);
        dir.write("MSGHDR.BBS", bytes);
    }
    void setInfo(const std::function<void(HudsonMsgInfo&)>& change) {
        HudsonMsgInfo info = infoOf(bytesOf("MSGINFO.BBS"));
        change(info);
        dir.write("MSGINFO.BBS", std::string(reinterpret_cast<const char*>(&info), sizeof info));
    }
    // Opens the writer on the real base, as Scan does.
    void openScan() {
        // Set before opening, so the marks made through this writer show up in the fixture's
        // counters.
        writer.counters = &counters;
        openHudsonForToss(writer, 1);
    }
    // Returns the board number, which is positive for a loaded message, or one of the HUDSON_READ_
    // results for a skipped message or the end of the base. The message lands in the shared
    // buffer, where marking expects it.
    int read(std::uint32_t index, int mode = HUDSON_READ_SCAN) { return readHudsonMessage(writer, index, *message, mode); }
    // Matches a part of a line, for messages whose full wording a test does not fix.
    bool loggedPart(std::string_view part) const {
        for (const std::string& line : loggedLines)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    HudsonWriter writer;
    Counters counters;
};

// The number is the one in the subject, one above the header index: the message at index 1 is
// reported as #2.
std::string skipped(std::string_view what, int number, int board) {
    return std::string(what) + ": message #" + std::to_string(number) + " in board #" + std::to_string(board) +
           " \xCD\xCD\x10 Skipped";
}

// ---------------------------------------------------------------- reading

TEST_F(HudsonReaderTest, EachModeLoadsTheMessagesItIsFor) {
    struct Case {
        const char* name;
        Stored stored;
        int mode;
        int expected;
    };
    const Case cases[] = {
        {"local unsent echomail", {1, LOCAL_ECHO}, HUDSON_READ_SCAN, 1},
        {"local echomail already sent", {1, HMSG_LOCAL}, HUDSON_READ_SCAN, HUDSON_READ_SKIPPED},
        {"sent echomail, rescanned", {1, HMSG_LOCAL}, HUDSON_READ_RESCAN, 1},
        {"unsent echomail from elsewhere", {1, HMSG_ECHO_UNSENT}, HUDSON_READ_SCAN, HUDSON_READ_SKIPPED},
        {"echomail with the netmail unsent bit", {1, HMSG_LOCAL | HMSG_NET_UNSENT}, HUDSON_READ_SCAN,
         HUDSON_READ_SKIPPED},
        {"local unsent netmail", {NETMAIL_BOARD, LOCAL_NETMAIL}, HUDSON_READ_SCAN, NETMAIL_BOARD},
        {"netmail with the echomail unsent bit", {NETMAIL_BOARD, HMSG_LOCAL | HMSG_ECHO_UNSENT | HMSG_NETMAIL},
         HUDSON_READ_SCAN, HUDSON_READ_SKIPPED},
        {"deleted, re-tossed", {BAD_BOARD, LOCAL_ECHO | HMSG_DELETED}, HUDSON_READ_RETOSS, HUDSON_READ_SKIPPED},
        {"deleted, rescanned", {1, HMSG_LOCAL | HMSG_DELETED}, HUDSON_READ_RESCAN, HUDSON_READ_SKIPPED},
        {"on the bad board, re-tossed", {BAD_BOARD, 0}, HUDSON_READ_RETOSS, BAD_BOARD},
    };
    // The cases share one base, with case i stored at header index i. The ten cases take indexes 0
    // to 9, so index 10 is the first past the end and must give HUDSON_READ_END.
    std::vector<Stored> stored;
    for (const Case& c : cases) stored.push_back(c.stored);
    build(stored);
    openScan();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(read(static_cast<std::uint32_t>(i), cases[i].mode), cases[i].expected) << cases[i].name;
    EXPECT_EQ(read(static_cast<std::uint32_t>(std::size(cases))), HUDSON_READ_END);
    // Skipping a message because its mode does not want it is normal and stays silent; the log is
    // for messages that cannot be used.
    EXPECT_TRUE(loggedLines.empty());
}

TEST_F(HudsonReaderTest, MessageIsLoadedAsStored) {
    build({{1, LOCAL_ECHO | HMSG_PRIVATE, "\x01MSGID: 2:5020/1 1\rBody\r\x01SEEN-BY: 5020/1\r\x01PATH: 5020/1\r"}});
    openScan();
    for (int mode : {HUDSON_READ_SCAN, HUDSON_READ_RESCAN, HUDSON_READ_RETOSS}) {
        SCOPED_TRACE(mode);
        // The buffer is reused for the three modes, so it is emptied to keep one pass from
        // succeeding on what the pass before left behind.
        message->clear();
        ASSERT_EQ(read(0, mode), 1);
        EXPECT_EQ(fieldText(message->from), "Sysop");
        EXPECT_EQ(fieldText(message->to), "All");
        EXPECT_EQ(fieldText(message->subject), "Message 1");
        EXPECT_EQ(message->year, 1996);
        EXPECT_EQ(message->month, 3);
        EXPECT_EQ(message->day, 21);
        EXPECT_EQ(message->hour, 12);
        EXPECT_EQ(message->minute, 34);
        // Compared for equality: the local and unsent bits of the base must not leak into the
        // message's attributes.
        EXPECT_EQ(message->attribute, MSG_PRIVATE);
        // Re-tossing keeps the SEEN-BY and PATH lines the message came with. The other two modes
        // drop them, and a rescan puts new ones in their place.
        if (mode == HUDSON_READ_RETOSS)
            EXPECT_EQ(message->text.view(), "\x01MSGID: 2:5020/1 1\rBody\r\x01SEEN-BY: 5020/1\r\x01PATH: 5020/1\r");
        else
            EXPECT_EQ(message->text.view(), "\x01MSGID: 2:5020/1 1\rBody\r");
    }
    EXPECT_TRUE(std::any_of(screen.shown.begin(), screen.shown.end(),
                            [](const RecordingSink::Shown& row) { return row.text.starts_with(" (1) "); }));
}

TEST_F(HudsonReaderTest, MessagesOfOneMinuteGetSecondsOneApart) {
    build({{}, {}});
    openScan();
    ASSERT_EQ(read(0), 1);
    unsigned first = message->second;
    ASSERT_EQ(read(1), 1);
    // The base stores hours and minutes only, so the reader supplies the seconds. They wrap within
    // the minute: after 59 comes 0.
    EXPECT_EQ(message->second, (first + 1) % 60);
}

TEST_F(HudsonReaderTest, DatesAreBroughtIntoRange) {
    struct Case {
        const char* time;
        const char* date;
        std::uint16_t year, month, day, hour, minute;
    };
    // Dates are month-day-year. Month 13 and day 45 each become 1, as do zeros; hour 24 and minute
    // 60 become 0. Two-digit years turn at 80: "79" is read as 2079 and "80" as 1980.
    const Case cases[] = {
        {"12:34", "13-45-95", 1995, 1, 1, 12, 34},
        {"24:60", "00-00-79", 2079, 1, 1, 0, 0},
        {"23:59", "12-31-80", 1980, 12, 31, 23, 59},
    };
    build(std::vector<Stored>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        patch(i, [&](HudsonMsgHeader& header) {
            setPascalText(header.postTime, cases[i].time);
            setPascalText(header.postDate, cases[i].date);
        });
    openScan();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].date);
        ASSERT_EQ(read(static_cast<std::uint32_t>(i)), 1);
        EXPECT_EQ(message->year, cases[i].year);
        EXPECT_EQ(message->month, cases[i].month);
        EXPECT_EQ(message->day, cases[i].day);
        EXPECT_EQ(message->hour, cases[i].hour);
        EXPECT_EQ(message->minute, cases[i].minute);
    }
}

TEST_F(HudsonReaderTest, MessageWithABadDateIsLoggedAndSkipped) {
    build({{}});
    // Letters give no number to bring into range, so this message is refused where the
    // out-of-range dates above are repaired.
    patch(0, [](HudsonMsgHeader& header) { setPascalText(header.postDate, "ab-01-95"); });
    openScan();
    EXPECT_EQ(read(0), HUDSON_READ_SKIPPED);
    EXPECT_TRUE(logged(skipped("Bad date in message base", 1, 1)));
}

TEST_F(HudsonReaderTest, MessagesOverTheSizeLimitAreLoggedAndSkipped) {
    // The smallest maximum message size, 45 KB, takes texts of 172 blocks.
    message = std::make_unique<MessageBuffer>(45 * 1024);
    // The texts are 43,860 and 44,115 characters, and both are smaller than the buffer's 46,080
    // bytes. The second is refused all the same, because the reader keeps room free for lines
    // added later. A block holds 255 characters of text.
    build({{1, LOCAL_ECHO, std::string(172 * 255, 'a')}, {1, LOCAL_ECHO, std::string(173 * 255, 'b')}});
    openScan();
    EXPECT_EQ(read(0), 1);
    EXPECT_EQ(message->text.length(), 172u * 255);
    EXPECT_EQ(read(1), HUDSON_READ_SKIPPED);
    EXPECT_TRUE(logged(skipped("Message too big", 2, 1)));
}

TEST_F(HudsonReaderTest, TextOutsideMsgTxtIsLoggedAndSkippedAndTheWalkGoesOn) {
    build({{}, {}, {}});
    // Far beyond the few blocks this base has.
    patch(1, [](HudsonMsgHeader& header) { header.startBlock = 60000; });
    openScan();
    std::vector<int> results;
    // Has no bound but HUDSON_READ_END, as in a real walk: a damaged message must give
    // HUDSON_READ_SKIPPED, or the messages behind it would be lost.
    for (std::uint32_t i = 0;; ++i) {
        int board = read(i);
        if (board == HUDSON_READ_END) break;
        results.push_back(board);
    }
    EXPECT_EQ(results, (std::vector<int>{1, HUDSON_READ_SKIPPED, 1}));
    EXPECT_TRUE(logged(skipped("Text beyond the end of MsgTxt.BBS", 2, 1)));
}

TEST_F(HudsonReaderTest, LockedMessagesAndNetmailToThisSystemAreSkipped) {
    // The literal is split because F is a hex digit: written in one piece, the escape would
    // swallow it and give the character 0x1F.
    build({{1, LOCAL_ECHO, "\x01" "FLAGS LOK\rBody\r"},
           {NETMAIL_BOARD, LOCAL_NETMAIL, "Body\r"},
           {NETMAIL_BOARD, LOCAL_NETMAIL, "Body\r"}});
    // Readdresses the second message to 2:5020/1, this system. The third is the same but for its
    // destination and is read, so the address alone makes the difference.
    patch(1, [](HudsonMsgHeader& header) {
        header.destZone = 2;
        header.destNet = 5020;
        header.destNode = 1;
    });
    openScan();
    EXPECT_EQ(read(0), HUDSON_READ_SKIPPED);
    EXPECT_EQ(read(1), HUDSON_READ_SKIPPED);
    EXPECT_EQ(read(2), NETMAIL_BOARD);
}

TEST_F(HudsonReaderTest, NetmailGetsItsAttributesAndAddresses) {
    build({{NETMAIL_BOARD, LOCAL_NETMAIL, "\x01MSGID: 258:100/7 12345678\rBody\r",
            HNET_KILL_SENT | HNET_FILE_ATTACH | HNET_CRASH | HNET_RECEIPT_REQUEST | HNET_AUDIT_REQUEST |
                HNET_IS_RECEIPT | HNET_FILE_REQUEST}});
    patch(0, [](HudsonMsgHeader& header) {
        // The header has one byte for a zone, and 258 - 256 leaves 2. The reader recovers 258 from
        // the MSGID line.
        header.origZone = 2;  // 258 in one byte
        header.origNet = 100;
        header.origNode = 7;
        header.destZone = 2;
        header.destNet = 200;
        header.destNode = 9;
        header.cost = 42;
    });
    openScan();
    ASSERT_EQ(read(0), NETMAIL_BOARD);
    EXPECT_EQ(message->attribute, MSG_KILL_SENT | MSG_FILE_ATTACH | MSG_CRASH | MSG_RETURN_RECEIPT_REQUEST |
                                      MSG_AUDIT_REQUEST | MSG_IS_RETURN_RECEIPT | MSG_FILE_REQUEST);
    EXPECT_EQ(message->origin, (NodeAddress{258, 100, 7, 0}));
    // The destination zone was stored as 2 as well and comes back as 258, although the MSGID names
    // the origin alone.
    EXPECT_EQ(message->destination, (NodeAddress{258, 200, 9, 0}));
    EXPECT_EQ(message->cost, 42);
}

TEST_F(HudsonReaderTest, StripLfAndSoftCrCleansTheText) {
    config.msgBaseOptions |= MB_REMOVE_LF_SOFTCR;
    // Covers three cases: the LF after a CR goes, a lone LF becomes a CR, and the soft CR 0x8D
    // vanishes and joins "Three" to "Four". The literal is split because F would extend the hex
    // escape.
    build({{1, LOCAL_ECHO, "One\r\nTwo\nThree\x8D" "Four\r"}});
    openScan();
    ASSERT_EQ(read(0), 1);
    EXPECT_EQ(message->text.view(), "One\rTwo\rThreeFour\r");
}

// ---------------------------------------------------------------- marking

TEST_F(HudsonReaderTest, MarkingClearsTheUnsentBitsOfTheMessageRead) {
    build({{}, {}, {NETMAIL_BOARD, LOCAL_NETMAIL}});
    openScan();
    // Message 1 is not read and must keep its unsent bit, which shows that a mark goes to the
    // message read and not to the first one in the base.
    ASSERT_EQ(read(1), 1);
    ASSERT_EQ(markHudsonExported(writer, *message), 0);
    ASSERT_EQ(read(2), NETMAIL_BOARD);
    ASSERT_EQ(markHudsonExported(writer, *message), 0);
    EXPECT_EQ(counters.pending, 2);
    EXPECT_EQ(counters.committedCount, 2);
    closeHudsonForToss(writer);

    std::string headers = bytesOf("MSGHDR.BBS");
    EXPECT_EQ(headerAt(headers, 0).msgAttr, LOCAL_ECHO);
    EXPECT_EQ(headerAt(headers, 1).msgAttr, HMSG_LOCAL);
    // The netmail loses its unsent bit but stays netmail, and that it was sent is noted in
    // netAttr. Echomail has no such note: the cleared bit says it.
    EXPECT_EQ(headerAt(headers, 2).msgAttr, HMSG_LOCAL | HMSG_NETMAIL);
    EXPECT_EQ(headerAt(headers, 2).netAttr, HNET_SENT);
    HudsonSortCache cache{};
    // The header also carries the sort cache, which must still be readable and belong to this
    // message after the mark has changed the header.
    ASSERT_TRUE(readSortCache(headerAt(headers, 1), cache));
    EXPECT_EQ(cache.subjectKey, crc32SubjectKey("Message 2"));
    EXPECT_EQ(cache.arrivalTime, runStartTime());
    EXPECT_SOUND(check());
    EXPECT_TRUE(loggedLines.empty());
}

TEST_F(HudsonReaderTest, ExportedKillSentNetmailIsDeletedAndStaysUncounted) {
    setSharing(true);
    build({{}, {NETMAIL_BOARD, LOCAL_NETMAIL, "Body\r", HNET_KILL_SENT}});
    openScan();
    ASSERT_EQ(read(1), NETMAIL_BOARD);
    ASSERT_EQ(markHudsonExported(writer, *message), 0);
    closeHudsonForToss(writer);

    HudsonMsgHeader header = headerAt(bytesOf("MSGHDR.BBS"), 1);
    // One mark both clears the unsent bit and sets the deleted bit, so the message cannot be
    // picked up for sending again.
    EXPECT_EQ(header.msgAttr, HMSG_LOCAL | HMSG_NETMAIL | HMSG_DELETED);
    EXPECT_EQ(header.netAttr, HNET_KILL_SENT | HNET_SENT);
    // Index entries are 3 bytes, so the second starts at offset 3. Its message number becomes -1
    // (FF FF), while the board byte keeps its value.
    EXPECT_EQ(bytesOf("MSGIDX.BBS").substr(3, 3), std::string("\xFF\xFF\x32", 3));
    // Entries here are 36 bytes. The 12 compared are a length byte, 0x0B for 11, and the 11
    // characters of the deletion text.
    EXPECT_EQ(bytesOf("MSGTOIDX.BBS").substr(36, 12), "\x0B* Deleted *");
    HudsonCheck result = check();
    EXPECT_SOUND(result);
    EXPECT_EQ(result.activeMsgs[NETMAIL_BOARD - 1], 0);
    EXPECT_EQ(result.totalActive, 1);
    EXPECT_TRUE(loggedLines.empty());
}

// A stop may cut the deletion of a kill/sent netmail short after its header,
// or after its index entries too: finished, the base is as after whole marks.
TEST_F(HudsonReaderTest, FinishingMarksCompletesDeletionsThatAStopCutShort) {
    const Stored killSent{NETMAIL_BOARD, LOCAL_NETMAIL, "Body\r", HNET_KILL_SENT};
    // By header index: 0 is echomail, 1 to 3 are kill/sent netmail, and 4 is netmail to be kept
    // after sending. Index 3 gets a whole mark below, 1 and 2 an interrupted one.
    build({{}, killSent, killSent, killSent, {NETMAIL_BOARD, LOCAL_NETMAIL}});
    openScan();
    for (std::uint32_t index : {3u, 4u}) {
        ASSERT_EQ(read(index), NETMAIL_BOARD);
        ASSERT_EQ(markHudsonExported(writer, *message), 0);
    }
    // Message 2 stopped after its header, message 3 after its index entries.
    for (std::size_t index : {1, 2})
        patch(index, [](HudsonMsgHeader& header) {
            // The header as a mark leaves it, with the index files still untouched at this point.
            header.msgAttr = HMSG_LOCAL | HMSG_NETMAIL | HMSG_DELETED;
            header.netAttr |= HNET_SENT;
        });
    std::string indexes = bytesOf("MSGIDX.BBS");
    // Replaces the two number bytes at offset 6 and leaves the board byte behind them.
    indexes.replace(2 * 3, 2, "\xFF\xFF");
    dir.write("MSGIDX.BBS", indexes);
    std::string toIndexes = bytesOf("MSGTOIDX.BBS");
    toIndexes.replace(2 * 36, 12, "\x0B* Deleted *");
    dir.write("MSGTOIDX.BBS", toIndexes);

    // Gets marks in different states at once. Finishing must complete the deletions of 1 and 2, do
    // no harm to 3, which is already whole, and not delete 4, which is sent but not kill/sent.
    ASSERT_EQ(finishHudsonMarks(writer, {1, 2, 3, 4}), 0);
    closeHudsonForToss(writer);
    for (std::size_t index : {1, 2, 3}) {
        EXPECT_EQ(bytesOf("MSGIDX.BBS").substr(3 * index, 3), std::string("\xFF\xFF\x32", 3)) << index;
        EXPECT_EQ(bytesOf("MSGTOIDX.BBS").substr(36 * index, 12), "\x0B* Deleted *") << index;
    }
    // Message number 5, low byte first: the entry of the kept netmail is unchanged.
    EXPECT_EQ(bytesOf("MSGIDX.BBS").substr(3 * 4, 2), std::string("\x05\x00", 2));
    HudsonCheck result = check();
    EXPECT_SOUND(result);
    // The netmail at index 4 is the one left on its board; with the echomail at index 0 the total
    // is 2.
    EXPECT_EQ(result.activeMsgs[NETMAIL_BOARD - 1], 1);
    EXPECT_EQ(result.totalActive, 2);
    EXPECT_TRUE(loggedLines.empty());
}

TEST_F(HudsonReaderTest, UpdatedTextGoesToTheMessageReadBehindWhatAnotherProgramAppended) {
    setSharing(true);
    config.msgBaseOptions |= MB_UPDATE_TEXT_AFTER_SCAN;
    build({{}, {1, HMSG_LOCAL}});
    openScan();
    ASSERT_EQ(read(0), 1);
    // A BBS posts while the message is exported.
    postAsAnotherProgram(dir, "theirs", 5);
    // Stands for what an export does to the text in the buffer. The AREA line belongs to the
    // packet, and the text stored by the mark must come out without it.
    insertText(message->text.area(), "AREA:TEST\r");
    message->text.append(" * Origin: Test (2:5020/1)\r");
    message->seenBy.assign("SEEN-BY: 5020/1 100\r");
    message->path.assign("\x01PATH: 5020/1\r");
    ASSERT_EQ(markHudsonExported(writer, *message), 0);
    closeHudsonForToss(writer);

    HudsonCheck result = check();
    EXPECT_SOUND(result);
    ASSERT_EQ(result.messages.size(), 3u);
    // The SEEN-BY line gets a leading 0x01 when stored, so that it is a hidden line in the base;
    // the PATH line already had one.
    EXPECT_EQ(result.messages[0].text, "Hello\r * Origin: Test (2:5020/1)\r\x01SEEN-BY: 5020/1 100\r\x01PATH: 5020/1\r");
    EXPECT_EQ(result.messages[0].msgAttr, HMSG_LOCAL);
    // The two short texts take blocks 0 and 1 and the other program's takes block 2. The updated
    // text goes to block 3, so the append position has to be found anew at the mark and not
    // remembered from the opening.
    EXPECT_EQ(headerAt(bytesOf("MSGHDR.BBS"), 0).startBlock, 3);  // after the BBS's text
    EXPECT_EQ(result.messages[1].text, "Hello\r");
    EXPECT_EQ(result.messages[2].subject, "theirs");
    EXPECT_EQ(result.messages[2].text, "BBS");
    EXPECT_EQ(result.activeMsgs[4], 1);
    EXPECT_TRUE(loggedLines.empty());
}

TEST_F(HudsonReaderTest, MarkingRefusesAMessageNotReadOrChangedSinceItWasRead) {
    build({{}, {}});
    openScan();
    // Nothing has been read yet, so there is no message to mark.
    EXPECT_EQ(markHudsonExported(writer, *message), 1);
    ASSERT_EQ(read(0), 1);
    // Another program renumbers the base meanwhile.
    patch(0, [](HudsonMsgHeader& header) { header.msgNum = 7; });
    // Taken after the renumbering, so the comparison below shows that the refused mark wrote
    // nothing to the headers.
    std::string before = bytesOf("MSGHDR.BBS");
    EXPECT_EQ(markHudsonExported(writer, *message), 1);
    EXPECT_EQ(bytesOf("MSGHDR.BBS"), before);
    EXPECT_TRUE(loggedPart("not marked as sent"));
    EXPECT_EQ(counters.committedCount, 0);
}

TEST_F(HudsonReaderTest, AFailedWriteLeavesTheMessageToBeMarkedAgain) {
    config.msgBaseOptions |= MB_UPDATE_TEXT_AFTER_SCAN;
    build({{}});
    openScan();
    ASSERT_EQ(read(0), 1);
    // Armed after the read, so that the failure strikes while the mark is being made.
    platform::faults::failWriteAfter(1);
    EXPECT_EQ(markHudsonExported(writer, *message), 1);
    closeHudsonForToss(writer);
    // With its unsent bit still set, the message is taken again by the next scan, so a failed mark
    // does not lose track of it.
    EXPECT_EQ(headerAt(bytesOf("MSGHDR.BBS"), 0).msgAttr, LOCAL_ECHO);
    EXPECT_SOUND(check());
}

// ---------------------------------------------------------------- rescan

// ---------------------------------------------------------------- marks of a scan

// The mark of a message sent, made again after a stop, names it by its
// header index, which a rewrite of the base may have given to another
// message or taken away: the message is found by its identity among the
// unsent ones, and a mark whose message is nowhere is logged and left.
TEST_F(HudsonReaderTest, AMarkWhoseHeaderNoLongerHoldsItsMessageFindsItByItsIdentity) {
    struct Case {
        const char* what;
        std::uint32_t headerIndex;  // named by the mark
        int madeFor;                // "Message N"
        int markedBefore;           // marked before the stop, 0 for none
        std::vector<int> markedAfter;
        bool logged;
    };
    // The base has four messages at indexes 0 to 3. A mark for "Message 2" naming index 0 meets
    // "Message 1" there and must leave that one unsent; index 9 lies past the end; "Message 7"
    // does not exist, so nothing may be marked. The case marked before the stop has to be
    // recognised in its place, as a search among the unsent messages would miss it.
    const Case cases[] = {
        {"in its place", 1, 2, 0, {2}, false},
        {"its place taken by another unsent message", 0, 2, 0, {2}, false},
        {"its place past the end of the base", 9, 3, 0, {3}, false},
        {"in its place, marked before the stop", 1, 2, 2, {2}, false},
        {"gone from the base", 2, 7, 0, {}, true},
    };
    MessageBuffer scratch(64 * 1024);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the directory, so each case builds its base from nothing.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(entry.path());
        loggedLines.clear();
        // The fourth message has no unsent bit from the start, which is why the count of marked
        // messages below covers 1 to 3.
        build({{}, {}, {}, {1, 0}});
        if (c.markedBefore != 0)
            patch(c.markedBefore - 1, [](HudsonMsgHeader& header) { header.msgAttr = HMSG_LOCAL; });
        ScanMark mark{ScanMark::Hudson, c.headerIndex, {}, nullptr};
        // Made from a message with an empty text while the stored one says "Hello": the identity
        // does not rest on the text.
        mark.check = scanMarkCheck(fill("Message " + std::to_string(c.madeFor), ""));
        openScan();
        // True for the missing message too: it is logged and counts as dealt with.
        EXPECT_TRUE(markScannedMessage(writer, mark, scratch));
        closeHudsonForToss(writer);

        const std::string headers = bytesOf("MSGHDR.BBS");
        std::vector<int> marked;
        for (int number = 1; number <= 3; ++number)
            if (!(headerAt(headers, static_cast<std::size_t>(number - 1)).msgAttr & HMSG_ECHO_UNSENT))
                marked.push_back(number);
        EXPECT_EQ(marked, c.markedAfter);
        EXPECT_EQ(loggedPart("is no longer the one sent: not marked"), c.logged);
        EXPECT_SOUND(check());
    }
}

class HudsonRescanTest : public HudsonReaderTest {
protected:
    void SetUp() override {
        HudsonReaderTest::SetUp();
        config.akas[0].address = OWN_AKA;
        RescanArea area;
        area.tag = "TEST";
        area.board = 1;
        area.aka = OWN_AKA;
        area.seenBy = {0, 1, 0};
        // Code 0 belongs to the first entry of output.links, the requester. The positions in the
        // mask and in the links must agree.
        area.exportMask.setCode(0, EXPORT_CODE_LINKED);
        output.links = {REQUESTER};
        output.areas.push_back(area);
        // Given nothing but a tag, this area counts as pass-through and has no messages to rescan.
        RescanArea passThrough;
        passThrough.tag = "PASS";
        output.areas.push_back(passThrough);
    }
    // Returns how many messages were sent, 0 for a pass-through area, and -1 for an unknown area
    // or a missing base.
    int rescan(std::string_view tag, std::uint32_t count) {
        return rescanArea(REQUESTER, tag, count, *message, output);
    }

    RescanRecorder output;
};

TEST_F(HudsonRescanTest, RescanSendsTheAreasMessagesWithAreaAndRescannedLines) {
    // Three of the four are on board 1, so asking for 5 gives 3. Two of them have no attributes at
    // all: a rescan does not care whether a message is local or unsent.
    build({{1, HMSG_LOCAL, "One\r"}, {2, HMSG_LOCAL, "Other\r"}, {1, 0, "Two\r"}, {1, 0, "Three\r"}});
    EXPECT_EQ(rescan("TEST", 5), 3);
    ASSERT_EQ(output.sent.size(), 3u);
    EXPECT_EQ(output.subjects(), (std::vector<std::string>{"Message 1", "Message 3", "Message 4"}));
    for (const RescanRecorder::Sent& sent : output.sent) {
        EXPECT_TRUE(sent.text.starts_with("AREA:TEST\r\x01RESCANNED 2:5020/1\r")) << sent.text;
        // The new SEEN-BY line names this system and the requester, 5020/1 and 5020/100.
        EXPECT_TRUE(sent.text.ends_with("\rSEEN-BY: 5020/1 100\r\x01PATH: 5020/1\r")) << sent.text;
        EXPECT_EQ(sent.origin, OWN_AKA);
        EXPECT_EQ(sent.destination, REQUESTER);
    }
    EXPECT_EQ(output.prepared, (std::vector<std::string>{"TEST"}));
    EXPECT_EQ(output.finished, 1);
    EXPECT_EQ(output.replies, (std::vector<std::string>{"Rescanned 3 messages in area TEST\r"}));
}

TEST_F(HudsonRescanTest, RescanSendsExactlyTheLastLiveMessagesWhateverTheCountersSay) {
    std::vector<Stored> stored(7);
    // "Message 3" moves to another board and "Message 5" is deleted below. That leaves 1, 2, 4, 6
    // and 7 on board 1, and the last three of those are 4, 6 and 7.
    stored[2].board = 2;
    build(stored);
    patch(4, [](HudsonMsgHeader& header) { header.msgAttr |= HMSG_DELETED; });
    std::string index = bytesOf("MSGIDX.BBS");
    // The deletion has to be made in the index too: the fifth entry starts at byte 12, and its two
    // number bytes become -1.
    index[4 * 3] = index[4 * 3 + 1] = '\xFF';
    dir.write("MSGIDX.BBS", index);
    // The true count is 5; 0 is too low and 60 too high. A start worked out from the counter would
    // send too few or the wrong messages.
    for (std::uint16_t counted : {0, 5, 60}) {
        SCOPED_TRACE(counted);
        setInfo([&](HudsonMsgInfo& info) { info.activeMsgs[0] = counted; });
        output.sent.clear();
        output.replies.clear();
        EXPECT_EQ(rescan("TEST", 3), 3);
        EXPECT_EQ(output.subjects(), (std::vector<std::string>{"Message 4", "Message 6", "Message 7"}));
        EXPECT_EQ(output.replies, (std::vector<std::string>{"Rescanned 3 messages in area TEST\r"}));
    }
}

TEST_F(HudsonRescanTest, PassThroughAndUnknownAreasAreNotRescanned) {
    build({{}});
    EXPECT_EQ(rescan("PASS", 10), 0);
    EXPECT_EQ(output.replies, (std::vector<std::string>{"Can't rescan pass-through area PASS\r"}));
    EXPECT_TRUE(output.prepared.empty());
    output.replies.clear();
    // Tags are compared with their case, so "test" is not "TEST". Unknown areas give -1 without a
    // reply, unlike the pass-through area, which gets one.
    EXPECT_EQ(rescan("test", 10), -1);
    EXPECT_EQ(rescan("NONE", 10), -1);
    EXPECT_TRUE(output.replies.empty());
    EXPECT_TRUE(output.sent.empty());
}

TEST_F(HudsonRescanTest, RescanOfAMissingBaseReportsNothing) {
    EXPECT_EQ(rescan("TEST", 10), -1);
    EXPECT_TRUE(output.replies.empty());
    EXPECT_TRUE(output.prepared.empty());
}

TEST_F(HudsonRescanTest, AMessageWithoutRoomForItsLinesIsLoggedAndSkipped) {
    // Enough links that their SEEN-BY lines outgrow the room a reader leaves.
    RescanArea& area = output.areas.front();
    for (std::uint16_t i = 0; i < 400; ++i) {
        area.exportMask.setCode(i, EXPORT_CODE_LINKED);
        // The nets all differ, so the SEEN-BY lines must give each address in full, as in "
        // 1000/1": seven characters for each of about 400 links, or some 2,800.
        output.links.push_back({2, static_cast<std::uint16_t>(1000 + i), 1, 0});
    }
    output.links.front() = REQUESTER;
    // The longest text the reader accepts, in whole blocks. The x's and the CR make exactly this
    // length, so the message loads and fails only when its lines are added.
    std::size_t full = message->readerTextLimit() / 256 * 255;
    build({{1, 0, "Short\r"}, {1, 0, std::string(full - 1, 'x') + "\r"}, {1, 0, "Short too\r"}});
    EXPECT_EQ(rescan("TEST", 10), 2);
    EXPECT_EQ(output.subjects(), (std::vector<std::string>{"Message 1", "Message 3"}));
    EXPECT_TRUE(logged(skipped("Message too big", 2, 1)));
    EXPECT_EQ(output.replies, (std::vector<std::string>{"Rescanned 2 messages in area TEST\r"}));
}

TEST_F(HudsonRescanTest, AFailedPacketWriteEndsTheRescan) {
    build({{}, {}, {}});
    // The first message goes out and the second fails. The rescan then stops without trying the
    // third, but it still finishes its output and reports the 1 message sent.
    output.failAtMessage = 2;
    EXPECT_EQ(rescan("TEST", 10), 1);
    EXPECT_EQ(output.finished, 1);
    EXPECT_EQ(output.replies, (std::vector<std::string>{"Rescanned 1 messages in area TEST\r"}));
}

}  // namespace
