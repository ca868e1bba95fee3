// The netmail directory's message files: their layout, numbers, temporary
// files and their commit, folders, attribute updates, the system's own
// netmail, file attaches from other systems, and damaged files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/msg_file_journal.h"
#include "mailproc/netmail_dir.h"
#include "mailproc/run_state.h"
#include "mailproc/run_tables.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/text_field.h"
#include "support/netmail_fixture.h"
#include "support/record_layout.h"

namespace {

namespace fs = std::filesystem;

using NetmailDir = NetmailFixture;

// A netmail in the run's buffer, as a reader would leave it.
MessageBuffer& netmailInBuffer(std::string_view subject = "Hello", std::uint16_t attribute = MSG_PRIVATE) {
    // The reference is to the run's one shared buffer, so a second call overwrites what the first
    // returned. Clearing it first keeps fields that are not set below, such as the cost, from
    // leaking in from an earlier case.
    MessageBuffer& message = *currentMessage;
    message.clear();
    setFieldText(message.from, "Joe Sender");
    setFieldText(message.to, "Jim Receiver");
    setFieldText(message.subject, subject);
    message.year = 1993;
    message.month = 6;
    message.day = 7;
    message.hour = 14;
    message.minute = 5;
    // An odd second on purpose: the packed time of the file format counts in steps of two seconds,
    // so 9 is stored there as 4, while the date text still shows 09.
    message.second = 9;
    message.origin = NodeAddress{2, 280, 2, 0};
    message.destination = NodeAddress{2, 280, 1, 0};
    message.attribute = attribute;
    message.text.assign("Some text\r");
    return message;
}

// Goes through the stored header rather than the message buffer, so it shows what reached the
// disk. The text is copied into a string of its own within the one expression, so the result does
// not hang on the header parsed for it.
std::string subjectOf(const std::string& bytes) {
    return std::string(fieldText(NetmailFixture::headerOf(bytes).subject));
}

// Opens like the program's open service, but lets a test act first: another
// program creating a file, or every create failing.
std::vector<std::string> openedPaths;
// Null lets opens through unchanged. Otherwise it runs before each watched open, and a result
// other than 0 makes that open fail. Being a plain function pointer, it takes only lambdas without
// captures, which is why the tests work out paths from the argument.
int (*beforeOpen)(const std::string& path) = nullptr;

// The path is noted before the hook is asked, so refused attempts are in openedPaths too. The test
// of the number sequence depends on that.
int watchedOpen(const std::string& path, unsigned flags, unsigned mode) {
    openedPaths.push_back(path);
    if (beforeOpen && beforeOpen(path) != 0) return -1;
    return platform::openFile(path, flags, mode);
}

// Creates exclusively, so a test that sets up the same name twice fails instead of quietly
// replacing the file. It opens through the platform and not through services, so a hook may call
// it without entering watchedOpen again or adding to openedPaths. A failed ASSERT leaves only this
// helper; the calling test goes on.
void createFile(const std::string& path, const std::string& contents) {
    int handle = platform::openFile(path, platform::OPEN_WRITE | platform::OPEN_CREATE | platform::OPEN_EXCLUSIVE);
    ASSERT_GE(handle, 0) << path;
    platform::writeFile(handle, contents.data(), contents.size());
    platform::closeFile(handle);
}

class NetmailDirWithOpen : public NetmailFixture {
protected:
    // The paths and the hook are globals and outlive a test, so both are reset here. The watcher
    // is put in after the base SetUp, so that nothing the base assigns to services can replace it.
    void SetUp() override {
        NetmailFixture::SetUp();
        openedPaths.clear();
        beforeOpen = nullptr;
        services.openFile = watchedOpen;
    }
    // The hook goes before the base cleans up, so that no open made during the teardown can still
    // run a test's lambda.
    void TearDown() override {
        beforeOpen = nullptr;
        NetmailFixture::TearDown();
    }
};

TEST(StoredMessageHeaderLayout, FieldsSitWhereTheFileFormatPutsThem) {
    // Each offset is the one before plus its width, with no gaps: 36 + 36 = 72 for the subject, 72
    // + 72 = 144 for the date text, and so on to 188 + 2 = 190. That is the header size the byte
    // comparison below starts from. The one number wider than two bytes is dateArrived, at 180 to
    // 183.
    const FieldLayout fields[] = {
        FIELD_LAYOUT(StoredMessageHeader, fromName, 0, 36),
        FIELD_LAYOUT(StoredMessageHeader, toName, 36, 36),
        FIELD_LAYOUT(StoredMessageHeader, subject, 72, 72),
        FIELD_LAYOUT(StoredMessageHeader, dateText, 144, 20),
        FIELD_LAYOUT(StoredMessageHeader, timesRead, 164, 2),
        FIELD_LAYOUT(StoredMessageHeader, destinationNode, 166, 2),
        FIELD_LAYOUT(StoredMessageHeader, originNode, 168, 2),
        FIELD_LAYOUT(StoredMessageHeader, cost, 170, 2),
        FIELD_LAYOUT(StoredMessageHeader, originNet, 172, 2),
        FIELD_LAYOUT(StoredMessageHeader, destinationNet, 174, 2),
        FIELD_LAYOUT(StoredMessageHeader, dateWritten, 176, 2),
        FIELD_LAYOUT(StoredMessageHeader, timeWritten, 178, 2),
        FIELD_LAYOUT(StoredMessageHeader, dateArrived, 180, 4),
        FIELD_LAYOUT(StoredMessageHeader, replyTo, 184, 2),
        FIELD_LAYOUT(StoredMessageHeader, attribute, 186, 2),
        FIELD_LAYOUT(StoredMessageHeader, nextReply, 188, 2),
    };
    expectFieldsInOrder(fields, sizeof(StoredMessageHeader));
}

TEST_F(NetmailDir, WrittenMessageIsTheStoredFormatByteForByte) {
    MessageBuffer& message = netmailInBuffer();
    message.cost = 7;  // never stored
    ASSERT_EQ(writeMsgFile(message, NETMAIL_DIRECTORY, MSG_FINAL), 1);

    // Starts as 190 zero bytes, so every header field not filled in below is checked to be zero as
    // well. That includes the cost at 170, although the message has a cost of 7.
    std::string expected(190, '\0');
    expected.replace(0, 10, "Joe Sender");
    expected.replace(36, 12, "Jim Receiver");
    expected.replace(72, 5, "Hello");
    expected.replace(144, 19, "07 Jun 93  14:05:09");
    // The length has to be given: taken as a C string the value would end at its zero byte, one
    // byte would replace two, and everything behind it would shift. Numbers are stored low byte
    // first, so net 280, 0x0118, becomes 18 01.
    expected.replace(166, 2, "\x01\x00", 2);  // destination node 1
    expected.replace(168, 2, "\x02\x00", 2);  // origin node 2
    expected.replace(172, 2, "\x18\x01", 2);  // origin net 280
    expected.replace(174, 2, "\x18\x01", 2);  // destination net 280
    // The year counts from 1980, giving 13. 13 << 9 is 6656, 6 << 5 is 192, and with day 7 the sum
    // is 6855 or 0x1AC7, stored as C7 1A.
    expected.replace(176, 2, "\xC7\x1A", 2);  // 7 June 1993: 13 << 9 | 6 << 5 | 7
    // 14 << 11 is 28672, 5 << 5 is 160, and the 9 seconds are halved to 4. The sum is 28836 or
    // 0x70A4, stored as A4 70.
    expected.replace(178, 2, "\xA4\x70", 2);  // 14:05:09: 14 << 11 | 5 << 5 | 4
    expected.replace(186, 2, "\x01\x00", 2);  // private
    expected += "Some text\r";
    expected += '\0';
    EXPECT_EQ(read(netmail + "1.MSG"), expected);
    // Even a message written under its final name counts as pending here. The move to the written
    // count is made by commitMsgFiles.
    EXPECT_EQ(runStatistics.pendingNetmail, 1);
    EXPECT_EQ(runStatistics.msgFilesChanged, 1);
}

TEST_F(NetmailDir, MessageFilesAreReadableByOtherAccountsAndModeTwoIsReadOnly) {
    // The expected permissions are taken from a file made with the same mode in the same process,
    // not from a constant. The umask cuts both alike, so the test holds whatever umask it is run
    // under.
    int reference = platform::openFile(dir.file("reference"), platform::OPEN_WRITE | platform::OPEN_CREATE,
                                       platform::MODE_SHARED);
    ASSERT_GE(reference, 0);
    platform::closeFile(reference);
    const fs::perms shared = fs::status(dir.file("reference")).permissions();

    ASSERT_EQ(writeMsgFile(netmailInBuffer(), NETMAIL_DIRECTORY, MSG_FINAL), 1);
    EXPECT_EQ(fs::status(netmail + "1.MSG").permissions(), shared);
    ASSERT_EQ(writeMsgFile(netmailInBuffer(), NETMAIL_DIRECTORY, MSG_FINAL_READ_ONLY), 2);
    // Only the write bits must be gone, for owner, group and others alike. Which others may read
    // still depends on the umask, so of the read bits just the owner's is checked.
    const fs::perms readOnly = fs::status(netmail + "2.MSG").permissions();
    EXPECT_EQ(readOnly & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write), fs::perms::none);
    EXPECT_EQ(readOnly & fs::perms::owner_read, fs::perms::owner_read);
}

struct NumberCase {
    const char* name;
    std::vector<std::string> existing;  // files; a trailing '/' makes a directory
    std::string lastRead;               // bytes of LASTREAD; empty: no file
    int mode;
    std::string expected;
};

TEST_F(NetmailDir, NewMessageGetsTheNumberAboveTheHighestAndLastRead) {
    // LASTREAD is read as 16 bit numbers, low byte first: 32 00 is 50, which beats 12.MSG and
    // gives 51. A single byte is no whole number and counts as 0, so 3.MSG gives 4. The directory
    // 40.MSG counts like a file and gives 41. A temporary file looks at its own kind alone: 2.ZVL
    // gives 3, in spite of 60.MSG and a LASTREAD of 80.
    const NumberCase cases[] = {
        {"LASTREAD above the highest", {"12.MSG"}, std::string("\x32\x00\x07\x00", 4), MSG_FINAL, "51.MSG"},
        {"highest above LASTREAD", {"4.MSG"}, std::string("\x02\x00", 2), MSG_FINAL, "5.MSG"},
        {"gaps are not filled", {"1.MSG", "7.MSG"}, "", MSG_FINAL, "8.MSG"},
        {"short LASTREAD counts as 0", {"3.MSG"}, "\x32", MSG_FINAL, "4.MSG"},
        {"any case, directories and trailing letters count", {"30.msg", "40.MSG/", "9x.MSG"}, "", MSG_FINAL, "41.MSG"},
        {"temporary numbers ignore LASTREAD and MSG", {"60.MSG", "2.ZVL"}, std::string("\x50\x00", 2),
         MSG_TEMPORARY, "3.ZVL"},
        {"empty directory", {}, "", MSG_FINAL, "1.MSG"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The directory is made anew for each case, as a file left by the case before would raise
        // the next number.
        fs::remove_all(netmail);
        fs::create_directory(netmail);
        for (const std::string& name : c.existing) {
            if (name.back() == '/')
                fs::create_directory(netmail + name);
            else
                createFile(netmail + name, "x");
        }
        if (!c.lastRead.empty()) createFile(netmail + "LASTREAD", c.lastRead);
        long number = writeMsgFile(netmailInBuffer(), NETMAIL_DIRECTORY, c.mode);
        // Puts the returned number before the extension of the expected name, so 51 and ".MSG"
        // must give "51.MSG". This checks the return value, and the next line checks the file
        // itself.
        EXPECT_EQ(std::to_string(number) + c.expected.substr(c.expected.find('.')), c.expected);
        EXPECT_TRUE(fs::exists(netmail + c.expected));
    }
}

TEST_F(NetmailDirWithOpen, FileCreatedMeanwhileByAnotherProgramIsNeverReplaced) {
    createFile(netmail + "4.MSG", "four");
    // Another program takes 5.MSG while our message is written.
    beforeOpen = [](const std::string& path) {
        // The hook acts on the open of a .ZVL file: even a final message is first written under a
        // temporary name and gets its number afterwards. That is the gap in which 5.MSG is taken
        // here. The exists check lets the hook run again without failing on the exclusive create.
        const std::string taken = platform::directoryOf(path) + "5.MSG";
        if (path.ends_with(".ZVL") && !fs::exists(taken)) createFile(taken, "theirs");
        return 0;
    };
    // With 4.MSG as the highest the number would have been 5. That name now belongs to the other
    // program, so the message moves on to 6 and the caller is told the number really used.
    ASSERT_EQ(writeMsgFile(netmailInBuffer(), NETMAIL_DIRECTORY, MSG_FINAL), 6);
    EXPECT_EQ(read(netmail + "5.MSG"), "theirs");
    EXPECT_EQ(subjectOf(read(netmail + "6.MSG")), "Hello");
}

TEST_F(NetmailDirWithOpen, TakenNumbersAreSkippedByOnesThenByTensAndTwentyFailuresWriteNothing) {
    createFile(netmail + "4.MSG", "four");
    createFile(netmail + "4.ZVL", "four");
    // Every open is refused, so the search runs to its limit and openedPaths shows the whole
    // sequence.
    beforeOpen = [](const std::string&) { return 1; };
    EXPECT_EQ(writeMsgFile(netmailInBuffer(), NETMAIL_DIRECTORY, MSG_TEMPORARY), -1);
    std::vector<std::string> tried;
    for (const std::string& path : openedPaths) tried.push_back(path.substr(netmail.size()));
    // The search starts above 4.ZVL at 5, takes ten steps of one to 15 and then nine steps of ten
    // to 105: 1 + 10 + 9 = 20 attempts.
    EXPECT_EQ(tried, (std::vector<std::string>{"5.ZVL", "6.ZVL", "7.ZVL", "8.ZVL", "9.ZVL", "10.ZVL", "11.ZVL",
                                               "12.ZVL", "13.ZVL", "14.ZVL", "15.ZVL", "25.ZVL", "35.ZVL", "45.ZVL",
                                               "55.ZVL", "65.ZVL", "75.ZVL", "85.ZVL", "95.ZVL", "105.ZVL"}));
    EXPECT_TRUE(shown("Can't open output file."));
    EXPECT_EQ(names(netmail), (std::vector<std::string>{"4.MSG", "4.ZVL"}));
    EXPECT_EQ(runStatistics.pendingNetmail, 0);
}

TEST_F(NetmailDir, FailedWriteLeavesNoHalfMessage) {
    // The fault is set outside the fixture, so it is put back to 0 straight after the write,
    // before the checks and the next test.
    platform::faults::failWriteAfter(1);
    EXPECT_EQ(writeMsgFile(netmailInBuffer(), NETMAIL_DIRECTORY, MSG_FINAL), -1);
    platform::faults::failWriteAfter(0);
    EXPECT_TRUE(shown("Can't write to output file."));
    // Neither a temporary nor a final name may be left: a cut off .ZVL would otherwise be numbered
    // by the next commit like a whole message.
    EXPECT_TRUE(names(netmail).empty());
    EXPECT_EQ(runStatistics.pendingNetmail, 0);
}

TEST_F(NetmailDir, CommitNumbersThePacketsTemporaryFilesInTheOrderTheyWereWritten) {
    createFile(netmail + "7.MSG", "seven");
    // Ten files, because the order must be that of the numbers and not of the names: sorted as
    // text, 10.ZVL would come before 2.ZVL and the messages would change places. Above 7.MSG they
    // become 8.MSG to 17.MSG.
    for (int i = 1; i <= 10; ++i)
        ASSERT_EQ(writeMsgFile(netmailInBuffer("message " + std::to_string(i)), NETMAIL_DIRECTORY, MSG_TEMPORARY), i);
    ASSERT_EQ(writeMsgFile(netmailInBuffer("personal"), PERSONAL_MAIL_DIRECTORY, MSG_TEMPORARY), 1);
    // Set by hand, since no message here is written for the SysOp; the commit only has to carry
    // the 2 over to sysopNetmailWritten and clear the pending count.
    runStatistics.pendingSysopNetmail = 2;
    EXPECT_TRUE(fs::exists(netmail + "10.ZVL"));
    EXPECT_FALSE(fs::exists(netmail + "8.MSG"));

    ASSERT_EQ(commitMsgFiles(), 0);
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(subjectOf(read(netmail + std::to_string(7 + i) + ".MSG")), "message " + std::to_string(i));
    EXPECT_EQ(subjectOf(read(personal + "1.MSG")), "personal");
    EXPECT_EQ(names(personal), std::vector<std::string>{"1.MSG"});
    // 7.MSG and the ten new messages make 11, so no .ZVL file is left behind.
    EXPECT_EQ(names(netmail).size(), 11u);
    EXPECT_EQ(runStatistics.netmailWritten, 10);
    EXPECT_EQ(runStatistics.personalWritten, 1);
    EXPECT_EQ(runStatistics.sysopNetmailWritten, 2);
    EXPECT_EQ(runStatistics.pendingNetmail + runStatistics.pendingPersonal + runStatistics.pendingSysopNetmail, 0);
}

TEST_F(NetmailDir, CommitNeverReplacesAMessageThatAppearedMeanwhile) {
    // Entries the highest-number scan cannot see, which a rename cannot
    // replace either: what another program creates between the two.
    fs::create_symlink("nowhere", netmail + "2.MSG");
    // The scan finds 1 as the highest and the commit tries 2, which the link holds. The first
    // message therefore gets 3 and the second 4, still in the order they were written.
    createFile(netmail + "1.MSG", "one");
    ASSERT_EQ(writeMsgFile(netmailInBuffer("first"), NETMAIL_DIRECTORY, MSG_TEMPORARY), 1);
    ASSERT_EQ(writeMsgFile(netmailInBuffer("second"), NETMAIL_DIRECTORY, MSG_TEMPORARY), 2);

    ASSERT_EQ(commitMsgFiles(), 0);
    EXPECT_EQ(subjectOf(read(netmail + "3.MSG")), "first");
    EXPECT_EQ(subjectOf(read(netmail + "4.MSG")), "second");
    EXPECT_TRUE(fs::is_symlink(netmail + "2.MSG"));
}

// The names an inbound packet's commit gives are noted with the packet; the
// next start deletes those files again while the packet is still there, and
// never a file another program took meanwhile.
TEST_F(NetmailDir, TheNetmailOfAPacketStillThereIsDeletedAtTheNextStart) {
    // The notes are kept in the configuration directory, so it must point into the test's own
    // directory before the commit writes them.
    configDirectory = dir.path();
    for (bool packetDeleted : {false, true}) {
        SCOPED_TRACE(packetDeleted ? "packet deleted" : "packet still there");
        for (const std::string& name : names(netmail)) fs::remove(netmail + name);
        fs::remove(netmail + "3.MSG");
        const std::string packet = inbound + "00000001.PKT";
        fs::remove(packet);
        createFile(packet, "packet");
        createFile(netmail + "1.MSG", "one");
        fs::create_symlink("nowhere", netmail + "3.MSG");  // taken while the commit runs
        for (const char* subject : {"first", "second", "third"})
            ASSERT_GT(writeMsgFile(netmailInBuffer(subject), NETMAIL_DIRECTORY, MSG_TEMPORARY), 0);
        ASSERT_EQ(commitMsgFiles(packet), 0);
        // With 1.MSG present and 3.MSG taken, the three messages get 2, 4 and 5. The gap matters:
        // the recovery has to go by the names really given, not by a range from 2 to 5.
        EXPECT_EQ(subjectOf(read(netmail + "5.MSG")), "third");
        if (packetDeleted) fs::remove(packet);

        recoverMsgFileJournal();  // killed before the notes went: the next start
        // 1.MSG and the link 3.MSG were never the packet's and stay in both cases. 2, 4 and 5 stay
        // only when the packet is gone, because its deletion is what completes the commit.
        const std::vector<std::string> expected =
            packetDeleted ? std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG", "4.MSG", "5.MSG"}
                          : std::vector<std::string>{"1.MSG", "3.MSG"};
        EXPECT_EQ(names(netmail), expected);
        EXPECT_TRUE(fs::is_symlink(netmail + "3.MSG"));
        EXPECT_FALSE(fs::exists(dir.file(MSG_FILE_JOURNAL_NAME)));
        endMsgFileJournal();
    }
}

// A name the packet's notes hold is deleted only while it is the file the
// packet gave it: a message another program wrote under it after the stop
// (its own number, taken again once ours was renumbered or deleted) stays.
TEST_F(NetmailDir, TheNextStartKeepsAFileAnotherProgramWroteUnderANotedName) {
    configDirectory = dir.path();
    const std::string packet = inbound + "00000001.PKT";
    struct Case {
        const char* name;
        int mode;  // of the packet's three netmails
    };
    // The two modes get their final names at different moments: a temporary file at the commit, a
    // final one as it is written. Both ways must leave notes good enough to tell the packet's own
    // file from another of the same name.
    for (const Case& c : {Case{"renamed at the commit", MSG_TEMPORARY}, Case{"written whole at once", MSG_FINAL}}) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : names(netmail)) fs::remove(netmail + name);
        fs::remove(packet);
        createFile(packet, "packet");
        // Has to come before the writes: final messages get their names right there, ahead of the
        // commit, and must already be noted for this packet.
        startMsgFileJournal(packet);
        for (const char* subject : {"first", "second", "third"})
            ASSERT_GT(writeMsgFile(netmailInBuffer(subject), NETMAIL_DIRECTORY, c.mode), 0);
        ASSERT_EQ(commitMsgFiles(packet), 0);
        ASSERT_EQ(names(netmail), (std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG"}));
        // The packet's second message now goes by a name the notes do not hold, and the noted name
        // 2.MSG goes to someone else's file. So both stay, and the recovery deletes only 1.MSG and
        // 3.MSG.
        fs::rename(netmail + "2.MSG", netmail + "9.MSG");  // renumbered
        createFile(netmail + "2.MSG", "the SysOp's post");

        recoverMsgFileJournal();  // killed before the notes went: the next start
        EXPECT_EQ(names(netmail), (std::vector<std::string>{"2.MSG", "9.MSG"}));
        EXPECT_EQ(read(netmail + "2.MSG"), "the SysOp's post");
        EXPECT_TRUE(logged("Kept " + netmail + "2.MSG: written by another program since a run stopped"));
        endMsgFileJournal();
    }
}

TEST_F(NetmailDir, CommitKeepsLookingWhenAWholeRoundOfNumbersIsTaken) {
    // These are exactly the twenty numbers one round tries from 2 on: 2 to 12 by ones, then 22 to
    // 102 by tens. The links point nowhere, so the scan does not count them and still starts above
    // 1.MSG.
    for (int number : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 22, 32, 42, 52, 62, 72, 82, 92, 102})
        fs::create_symlink("nowhere", netmail + std::to_string(number) + ".MSG");
    createFile(netmail + "1.MSG", "one");
    ASSERT_EQ(writeMsgFile(netmailInBuffer("kept"), NETMAIL_DIRECTORY, MSG_TEMPORARY), 1);
    ASSERT_EQ(commitMsgFiles(), 0);
    // The next round goes on above the last number tried, 102, and finds 103 free. Starting over
    // from the highest visible number would meet the same twenty taken names again.
    EXPECT_EQ(subjectOf(read(netmail + "103.MSG")), "kept");
    EXPECT_FALSE(fs::exists(netmail + "1.ZVL"));
}

TEST_F(NetmailDir, CommitThatFindsNoFreeNumberSaysSoAndKeepsTheFile) {
    // Enough taken numbers that each one the commit tries, over all its rounds, is refused. The
    // message must then stay under its temporary name, where nothing is lost.
    for (int number = 1; number <= 700; ++number)
        fs::create_symlink("nowhere", netmail + std::to_string(number) + ".MSG");
    ASSERT_EQ(writeMsgFile(netmailInBuffer("stuck"), NETMAIL_DIRECTORY, MSG_TEMPORARY), 1);
    EXPECT_EQ(commitMsgFiles(), -1);
    EXPECT_TRUE(logged("Can't rename " + netmail + "1.ZVL to a message number"));
    EXPECT_EQ(subjectOf(read(netmail + "1.ZVL")), "stuck");
}

TEST_F(NetmailDir, UpdatedAttributeMovesTheMessageToItsFolder) {
    createFile(sent + "3.MSG", "old sent");
    writeStored(netmail, "5.MSG", StoredMessage{});
    writeStored(netmail, "6.MSG", StoredMessage{});
    writeStored(netmail, "7.MSG", StoredMessage{});

    // Sent messages go to the sent folder with or without the private bit, numbered above the old
    // 3.MSG as 4 and 5. With both the received and the sent bit set, the received folder wins.
    ASSERT_EQ(updateMsgAttribute(MSG_PRIVATE | MSG_SENT, 5), 0);
    ASSERT_EQ(updateMsgAttribute(MSG_SENT, 6), 0);
    ASSERT_EQ(updateMsgAttribute(MSG_PRIVATE | MSG_RECEIVED | MSG_SENT, 7), 0);
    EXPECT_TRUE(names(netmail).empty());
    EXPECT_EQ(headerOf(read(sent + "4.MSG")).attribute, MSG_PRIVATE | MSG_SENT);
    EXPECT_EQ(headerOf(read(sent + "5.MSG")).attribute, MSG_SENT);
    EXPECT_EQ(headerOf(read(received + "1.MSG")).attribute, MSG_PRIVATE | MSG_RECEIVED | MSG_SENT);
    EXPECT_TRUE(logged("Moving " + netmail + "5.MSG to " + sent + "4.MSG"));
    // Moving a message out of the netmail directory also raises this flag, besides counting as a
    // changed file.
    EXPECT_TRUE(netmailMovedOrKilled());
    EXPECT_EQ(runStatistics.msgFilesChanged, 3);
}

TEST_F(NetmailDir, FolderMoveSkipsANumberTakenMeanwhileAndWithoutAFolderTheMessageStays) {
    // The scan does not see the link, so the move first tries 1 and finds it taken. It must go on
    // to 2 rather than replace the entry.
    fs::create_symlink("nowhere", sent + "1.MSG");
    writeStored(netmail, "5.MSG", StoredMessage{});
    EXPECT_EQ(moveToMsgFolder(netmail + "5.MSG", MsgFolder::Sent), 2);
    EXPECT_TRUE(fs::is_symlink(sent + "1.MSG"));
    EXPECT_TRUE(fs::exists(sent + "2.MSG"));

    // An empty path means that there is no such folder: the new attribute is still written, but
    // the message keeps its place and number.
    setFieldText(config.receivedNetmailPath, "");
    writeStored(netmail, "6.MSG", StoredMessage{});
    ASSERT_EQ(updateMsgAttribute(MSG_RECEIVED, 6), 0);
    EXPECT_EQ(headerOf(read(netmail + "6.MSG")).attribute, MSG_RECEIVED);
}

TEST_F(NetmailDir, AMessageMovedToAFolderIsNumberedAboveTheFoldersLastRead) {
    createFile(received + "3.MSG", "old");
    createFile(received + "LASTREAD", std::string("\x09\x00", 2));
    writeStored(netmail, "5.MSG", StoredMessage{});
    // The LASTREAD of 9 beats the highest file, 3.MSG, so the number is 10. A number at or below
    // it would make the message look already read.
    EXPECT_EQ(moveToMsgFolder(netmail + "5.MSG", MsgFolder::Received), 10);
    EXPECT_TRUE(fs::exists(received + "10.MSG"));
}

TEST_F(NetmailDir, AttributeOfAMissingOrTruncatedMessageIsNotWritten) {
    // Five bytes are less than the 190 of a header. Writing an attribute at offset 186 would
    // stretch the file, so the update has to refuse before it writes or moves anything.
    createFile(netmail + "5.MSG", "short");
    EXPECT_EQ(updateMsgAttribute(MSG_SENT, 5), -1);
    EXPECT_EQ(updateMsgAttribute(MSG_SENT, 6), -1);
    EXPECT_EQ(read(netmail + "5.MSG"), "short");
    EXPECT_TRUE(logged("Can't update file " + netmail + "5.MSG"));
    EXPECT_TRUE(names(sent).empty());
}

TEST_F(NetmailDir, OwnNetmailCarriesItsKludgesInOrder) {
    struct Case {
        NodeAddress origin, destination;
        std::string kludges;
    };
    // The serial is the time of tuesday() times 16, cut to 32 bits and printed as eight hex
    // digits. It is worked out before the clock is moved, so the 75 seconds show in the date text
    // but not in the serial.
    const std::string msgid = [] {
        char serial[16];
        std::snprintf(serial, sizeof serial, "%08x", static_cast<std::uint32_t>(NetmailFixture::tuesday() * 16u));
        return std::string(serial);
    }();
    // INTL names the destination first and leaves out points, which go into TOPT and FMPT and are
    // absent when the point is 0. The literals are split before FMPT because F is a hex digit and
    // would otherwise be read as part of the \x01 escape.
    const Case cases[] = {
        {{2, 280, 1, 3}, {1, 105, 42, 7},
         "\x01INTL 1:105/42 2:280/1\r\x01TOPT 7\r\x01" "FMPT 3\r\x01MSGID: 2:280/1.3 " + msgid +
             "\r\x01PID: Zarvo/2 1.60\r"},
        {{2, 280, 1, 0}, {2, 280, 2, 0}, "\x01INTL 2:280/2 2:280/1\r\x01MSGID: 2:280/1 " + msgid +
             "\r\x01PID: Zarvo/2 1.60\r"},
    };
    clock.advanceSeconds(75);  // written at 10:21:45
    for (const Case& c : cases) {
        // Without the reset the second case would not get the same serial as the first, and both
        // expect the one worked out above.
        resetMsgIdSerials();
        fs::remove_all(netmail);
        fs::create_directory(netmail);
        MessageBuffer& message = netmailInBuffer("Status", MSG_PRIVATE);
        message.origin = c.origin;
        message.destination = c.destination;
        ASSERT_EQ(writeLocalNetmail(message, NETMAIL_DIRECTORY, MSG_FINAL), 1);
        const std::string bytes = read(netmail + "1.MSG");
        EXPECT_EQ(textOf(bytes), c.kludges + "Some text\r" + std::string(1, '\0'));
        const StoredMessageHeader header = headerOf(bytes);
        EXPECT_EQ(fieldText(header.dateText), "08 Jun 93  10:21:45");
        EXPECT_EQ(header.attribute, MSG_PRIVATE | MSG_LOCAL);
    }
}

TEST_F(NetmailDir, BundleAnnouncementFollowsTheNodesAttachStatus) {
    struct Case {
        std::uint16_t status;
        std::uint16_t attribute;
        std::string flags;
    };
    // Hold adds 0x0200 to the plain 0x0191 and gives 0x0391; crash adds 0x0002 and gives 0x0193.
    // The direct forms change no attribute bit: they show only as DIR on the FLAGS line.
    const Case cases[] = {
        {ATTACH_NONE, 0x0191, "\x01" "FLAGS TFS\r"},
        {ATTACH_HOLD, 0x0391, "\x01" "FLAGS TFS\r"},
        {ATTACH_CRASH, 0x0193, "\x01" "FLAGS TFS\r"},
        {ATTACH_HOLD_DIRECT, 0x0391, "\x01" "FLAGS TFS DIR\r"},
        {ATTACH_CRASH_DIRECT, 0x0193, "\x01" "FLAGS TFS DIR\r"},
        {ATTACH_DIRECT, 0x0191, "\x01" "FLAGS TFS DIR\r"},
    };
    // All zero, so the node has no SysOp name and the announcement is addressed to "SysOp" until a
    // name is set further down.
    NodeRecord node{};
    const std::string bundle = outbound + "0000FFFF.TU0";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        fs::remove_all(netmail);
        fs::create_directory(netmail);
        node.attachStatus = c.status;
        ASSERT_EQ(createBundleAttachMsg(bundle, {2, 280, 1, 0}, {2, 280, 2, 0}, node), 0);
        const std::string bytes = read(netmail + "1.MSG");
        const StoredMessageHeader header = headerOf(bytes);
        EXPECT_EQ(header.attribute, c.attribute);
        EXPECT_EQ(fieldText(header.fromName), "ARCmail");
        EXPECT_EQ(fieldText(header.toName), "SysOp");
        EXPECT_EQ(fieldText(header.subject), bundle);  // a local attach keeps its path
        EXPECT_TRUE(textOf(bytes).ends_with("\x01PID: Zarvo/2 1.60\r" + c.flags + std::string(1, '\0')));
    }
    setFieldText(node.sysopName, "Jim Receiver");
    // The directory still holds the last case's 1.MSG, so this announcement becomes 2.MSG.
    ASSERT_EQ(createBundleAttachMsg(bundle, {2, 280, 1, 0}, {2, 280, 2, 0}, node), 0);
    EXPECT_EQ(fieldText(headerOf(read(netmail + "2.MSG")).toName), "Jim Receiver");
    EXPECT_TRUE(logged("Sending new mail from 2:280/1 to 2:280/2"));
}

struct AttachCase {
    const char* subject;
    std::uint16_t attribute;
    // One entry for each message file expected, in number order, as an attach naming several files
    // is split into one message per file.
    std::vector<std::string> subjects;  // "@" stands for the inbound directory
    std::uint16_t writtenAttribute;
};

TEST_F(NetmailDir, FileAttachesOfOtherSystemsNameOnlyFilesInTheInbound) {
    const std::uint16_t transit = MSG_FILE_ATTACH | MSG_IN_TRANSIT | MSG_KILL_SENT;
    const std::uint16_t local = MSG_FILE_ATTACH | MSG_LOCAL;
    const std::string longName(60, 'L');
    // From other systems just the last part of a path is kept, whether it follows a slash, a
    // backslash or a drive colon. When no usable name is left, the subject is emptied and the
    // attach bit dropped. Of ten names the first nine are written. A local attach keeps its path,
    // and a message without the attach bit keeps its subject as it is.
    const AttachCase cases[] = {
        {"A.ZIP B.ZIP", transit, {"@A.ZIP", "@B.ZIP"}, transit},
        {"  A.ZIP   B.ZIP ", MSG_FILE_ATTACH, {"@A.ZIP", "@B.ZIP"}, MSG_FILE_ATTACH},
        {"../../etc/passwd", transit, {"@passwd"}, transit},
        {"/etc/shadow", transit, {"@shadow"}, transit},
        {"C:\\ZARVO\\ZARVO.CFG", transit, {"@ZARVO.CFG"}, transit},
        {"D:ZARVO.NOD", transit, {"@ZARVO.NOD"}, transit},
        {"*.TIC", transit, {"@*.TIC"}, transit},
        {".. x/.. .", transit, {""}, MSG_IN_TRANSIT | MSG_KILL_SENT},
        {longName.c_str(), transit, {""}, MSG_IN_TRANSIT | MSG_KILL_SENT},
        {"1 2 3 4 5 6 7 8 9 10", transit, {"@1", "@2", "@3", "@4", "@5", "@6", "@7", "@8", "@9"}, transit},
        {"/var/spool/out/0000FFFF.SU0", local, {"/var/spool/out/0000FFFF.SU0"}, local},
        {"FILE.ZIP", local, {"@FILE.ZIP"}, local},
        {longName.c_str(), local, {longName}, local},
        {"../x y", MSG_PRIVATE, {"../x y"}, MSG_PRIVATE},
    };
    for (const AttachCase& c : cases) {
        SCOPED_TRACE(c.subject);
        fs::remove_all(netmail);
        fs::create_directory(netmail);
        long last = writeMsgFile(netmailInBuffer(c.subject, c.attribute), NETMAIL_DIRECTORY, MSG_FINAL);
        // The number returned is that of the last file written, which in an emptied directory
        // equals the count of files.
        ASSERT_EQ(last, static_cast<long>(c.subjects.size()));
        for (std::size_t i = 0; i < c.subjects.size(); ++i) {
            std::string expected = c.subjects[i];
            if (expected.starts_with('@')) expected = inbound + expected.substr(1);
            const std::string bytes = read(netmail + std::to_string(i + 1) + ".MSG");
            EXPECT_EQ(subjectOf(bytes), expected);
            EXPECT_EQ(headerOf(bytes).attribute, c.writtenAttribute);
            EXPECT_EQ(textOf(bytes), std::string("Some text\r") + '\0');
        }
    }
    EXPECT_EQ(fieldText(currentMessage->subject), "../x y");  // the buffer is left alone
}

TEST_F(NetmailDir, SentEchomailCopyIsOneMessageAndReportsNoNumber) {
    const std::string sentEcho = dir.makeDir("sentecho");
    setFieldText(config.sentEchomailPath, sentEcho);
    // The -1 here is no failure, as the file is written; there is just no number to report. An
    // unknown directory such as -3 below gives the same result, so the caller cannot tell the two
    // apart by it.
    EXPECT_EQ(writeMsgFile(netmailInBuffer("A.ZIP B.ZIP", MSG_FILE_ATTACH), SENT_ECHOMAIL_DIRECTORY, MSG_FINAL), -1);
    EXPECT_EQ(names(sentEcho), std::vector<std::string>{"1.MSG"});
    EXPECT_EQ(subjectOf(read(sentEcho + "1.MSG")), "A.ZIP B.ZIP");
    EXPECT_EQ(runStatistics.pendingNetmail + runStatistics.msgFilesChanged, 0);
    EXPECT_EQ(writeMsgFile(netmailInBuffer(), -3, MSG_FINAL), -1);
}

TEST_F(NetmailDir, FlagsKludgeWordsAreFoundOnEveryFlagsLine) {
    struct Case {
        const char* text;
        std::uint16_t flags;
    };
    // A FLAGS line counts only at the start of the text or after a carriage return, and its words
    // end with the line. Several lines add up. Words are matched as capitals and anywhere in the
    // line, so NODIRECT sets the DIR flag and "dir" sets nothing.
    const Case cases[] = {
        {"\x01" "FLAGS DIR IMM\rtext", FLAGS_DIR | FLAGS_IMM},
        {"x\r\x01" "FLAGS FRQ\r\x01" "FLAGS LOK\r", FLAGS_FRQ | FLAGS_LOK},
        {"\x01" "FLAGS NODIRECT\r", FLAGS_DIR},
        {"\x01" "FLAGS dir\r", 0},
        {"\x01" "FLAGS \rDIR IMM\r", 0},
        {"text \x01" "FLAGS LOK\r", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(getFlagsKludge(c.text), c.flags) << c.text;
}

TEST_F(NetmailDir, ReadMessageTakesItsFieldsZonesAndText) {
    StoredMessage stored;
    // The header has no usable zone or point here. INTL, whose second address is the origin,
    // supplies zone 1, and FMPT supplies point 3, which makes 1:105/42.3.
    stored.origin = {0, 105, 42, 0};
    stored.text = "\x01INTL 2:280/1 1:105/42\r\x01" "FMPT 3\rHi there\r";
    stored.attribute = MSG_PRIVATE | MSG_FILE_ATTACH;
    writeStored(netmail, "5.msg", stored);
    MessageBuffer& message = *currentMessage;
    ASSERT_EQ(readMsgFile(message, 5), 0);
    EXPECT_EQ(fieldText(message.from), "Joe Sender");
    EXPECT_EQ(fieldText(message.to), "Jim Receiver");
    EXPECT_EQ(fieldText(message.subject), "Hello");
    EXPECT_EQ(fieldText(message.dateText), "07 Jun 93  14:05:09");
    EXPECT_EQ(message.attribute, MSG_PRIVATE | MSG_FILE_ATTACH);
    EXPECT_EQ(message.origin, (NodeAddress{1, 105, 42, 3}));
    EXPECT_EQ(message.destination, (NodeAddress{2, 280, 1, 0}));
    // Both kludges stay in the text, but INTL comes out behind FMPT although it was stored before
    // it.
    EXPECT_EQ(std::string(message.text.view()), "\x01" "FMPT 3\r\x01INTL 2:280/1 1:105/42\rHi there\r");
}

TEST_F(NetmailDir, DateTextIsReadInEveryFormItComesIn) {
    struct Case {
        const char* text;
        std::uint16_t year, month, day, hour, minute, second;
        bool error;
    };
    // Two-digit years from 80 on belong to the 1900s and lower ones to the 2000s, so 79 is 2079. A
    // full year before 1980 is raised to 1980. A day, hour, minute or second out of range falls
    // back to its lowest value, and an unknown month to January, without an error. The 20
    // characters of "07 Jun 1993 14:05:09" lose their last one, and the cut seconds read as 0.
    const Case cases[] = {
        {"07 Jun 93  14:05:09", 1993, 6, 7, 14, 5, 9, false},
        {"Mon 07 Jun 93 14:05", 1993, 6, 7, 14, 5, 0, false},
        {"Tue  8 jun 04 09:01", 2004, 6, 8, 9, 1, 0, false},
        {"07-06-93 14:05:09", 1993, 6, 7, 14, 5, 9, false},
        {"07 Jun 1993 14:05:09", 1993, 6, 7, 14, 5, 0, false},  // 19 characters are kept
        {"32 Jun 79 24:60:60", 2079, 6, 1, 0, 0, 0, false},
        {"07 Foo 93 14:05:09", 1993, 1, 7, 14, 5, 9, false},
        {"07 Jun 50 14:05:09", 2050, 6, 7, 14, 5, 9, false},
        {"07 Jun 1975 14:05", 1980, 6, 7, 14, 5, 0, false},
        {"garbage", 1980, 1, 1, 0, 0, 0, true},
        {"", 1980, 1, 1, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Rows shown for an earlier case would otherwise satisfy the check for this one.
        screen.finished.clear();
        StoredMessage stored;
        stored.date = c.text;
        writeStored(netmail, "1.MSG", stored);
        MessageBuffer& message = *currentMessage;
        ASSERT_EQ(readMsgFile(message, 1), 0);
        EXPECT_EQ(message.year, c.year);
        EXPECT_EQ(message.month, c.month);
        EXPECT_EQ(message.day, c.day);
        EXPECT_EQ(message.hour, c.hour);
        EXPECT_EQ(message.minute, c.minute);
        EXPECT_EQ(message.second, c.second);
        // The row is compared without trailing blanks: for the empty date, "Error in date: " has
        // to be looked up as "Error in date:".
        std::string row = std::string("Error in date: ") + c.text;
        EXPECT_EQ(shown(row.substr(0, row.find_last_not_of(' ') + 1)), c.error);
    }
}

TEST_F(NetmailDir, NetmailForAPointOfOursIsRedirectedByTheSysOpsName) {
    // All three names match "Joe" when case is ignored. The first node is passed over because it
    // lacks NODE_ROUTE_POINT, and of the other two the first in the table wins, hence point 5 and
    // not 6.
    nodeTable.assign(3, NodeRecord{});
    nodeTable[0].address = {2, 280, 1, 4};  // not routed by name
    setFieldText(nodeTable[0].sysopName, "JOE");
    nodeTable[1].address = {2, 280, 1, 5};
    nodeTable[1].flags = NODE_ROUTE_POINT;
    setFieldText(nodeTable[1].sysopName, "JOE");
    nodeTable[2].address = {2, 280, 1, 6};
    nodeTable[2].flags = NODE_ROUTE_POINT;
    setFieldText(nodeTable[2].sysopName, "Joe");

    struct Case {
        const char* to;
        std::uint16_t attribute;
        NodeAddress destination;
        std::uint16_t expectedAttribute;
        bool topt;
    };
    // A redirected netmail becomes in transit unless it was written here, where the attribute
    // stays as it was. A name that matches no node, or a destination that is not our own address,
    // leaves the message alone.
    const Case cases[] = {
        {"Joe", MSG_PRIVATE, {2, 280, 1, 0}, MSG_PRIVATE | MSG_IN_TRANSIT, true},
        {"Joe", MSG_LOCAL, {2, 280, 1, 0}, MSG_LOCAL, true},
        {"Jim", MSG_PRIVATE, {2, 280, 1, 0}, MSG_PRIVATE, false},
        {"Joe", MSG_PRIVATE, {2, 280, 9, 0}, MSG_PRIVATE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        StoredMessage stored;
        stored.to = c.to;
        stored.attribute = c.attribute;
        stored.destination = c.destination;
        stored.text = "Hi\r";
        writeStored(netmail, "1.MSG", stored);
        MessageBuffer& message = *currentMessage;
        ASSERT_EQ(readMsgFile(message, 1), 0);
        EXPECT_EQ(message.attribute, c.expectedAttribute);
        NodeAddress expected = c.destination;
        if (c.topt) expected.point = 5;
        EXPECT_EQ(message.destination, expected);
        EXPECT_EQ(std::string(message.text.view()), c.topt ? "\x01TOPT 5\rHi\r" : "Hi\r");
    }
}

// Without its TOPT line a netmail routed on to a point would reach the
// point's boss, which is this system, again: it stays here, and the log says
// why.
TEST_F(NetmailDir, ANetmailWithoutRoomForItsToptLineStaysWithUs) {
    nodeTable.assign(1, NodeRecord{});
    nodeTable[0].address = {2, 280, 1, 5};
    nodeTable[0].flags = NODE_ROUTE_POINT;
    setFieldText(nodeTable[0].sysopName, "Joe");
    // The TOPT line takes 8 bytes. With the 15 of the first text that makes 23, too many for a
    // buffer of 16; with the 3 of "Hi\r" it makes 11, which fits.
    MessageBuffer message(16);
    setFieldText(message.to, "Joe");
    message.destination = {2, 280, 1, 0};
    ASSERT_TRUE(message.text.assign("Fifteen chars\r\r"));
    EXPECT_FALSE(routeToPointByName(message));
    // Destination and text must both be untouched: a changed address without its TOPT line is the
    // very state to avoid, so the line has to fit before the address may change.
    EXPECT_EQ(message.destination, (NodeAddress{2, 280, 1, 0}));
    EXPECT_EQ(message.text.view(), "Fifteen chars\r\r");
    EXPECT_TRUE(logged("No room for the TOPT line of a netmail to 2:280/1.5"));

    ASSERT_TRUE(message.text.assign("Hi\r"));
    EXPECT_TRUE(routeToPointByName(message));
    EXPECT_EQ(message.destination, (NodeAddress{2, 280, 1, 5}));
    EXPECT_EQ(message.text.view(), "\x01TOPT 5\rHi\r");
}

TEST_F(NetmailDir, DamagedMessageFilesTakeADefinedPath) {
    const std::size_t capacity = currentMessage->text.capacity();
    const std::string header = storedBytes(StoredMessage{}).substr(0, STORED_HEADER_SIZE);
    createFile(netmail + "1.MSG", header.substr(0, 100));                       // shorter than its header
    createFile(netmail + "2.MSG", header);                                      // no text at all
    createFile(netmail + "3.MSG", header + "text without NUL");                 // text runs to the end
    createFile(netmail + "4.MSG", header + std::string(capacity + 1, 'x'));     // longer than any message
    // This text would fit the buffer, but it is refused as well, because reading can add lines to
    // the text and needs some room left over.
    createFile(netmail + "5.MSG", header + std::string(capacity - 100, 'x'));   // no room for processing
    // The length is given so that the string does not end at its first NUL. Reading must stop
    // there all the same and ignore what follows.
    createFile(netmail + "6.MSG", header + std::string("short\0garbage after the NUL\0", 29));
    fs::create_directory(netmail + "7.MSG");

    MessageBuffer& message = *currentMessage;
    EXPECT_EQ(readMsgFile(message, 1), -1);
    // A file shorter than its header is refused without a word in the log. This has to be checked
    // first, as the cases after it do log.
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(readMsgFile(message, 2), 0);
    EXPECT_TRUE(message.text.empty());
    ASSERT_EQ(readMsgFile(message, 3), 0);
    EXPECT_EQ(std::string(message.text.view()), "text without NUL");
    EXPECT_EQ(readMsgFile(message, 4), -1);
    EXPECT_TRUE(logged("Netmail message " + netmail + "4.MSG too long, skipped"));
    EXPECT_EQ(readMsgFile(message, 5), -1);
    EXPECT_TRUE(logged("Netmail message " + netmail + "5.MSG too long, skipped"));
    ASSERT_EQ(readMsgFile(message, 6), 0);
    EXPECT_EQ(std::string(message.text.view()), "short");
    EXPECT_EQ(readMsgFile(message, 7), -1);
    EXPECT_TRUE(logged("Can't open file " + netmail + "7.MSG"));
    // No 8.MSG exists: a missing file and a directory under a message name end the same way, with
    // -1 and the same log line.
    EXPECT_EQ(readMsgFile(message, 8), -1);
    EXPECT_TRUE(logged("Can't open file " + netmail + "8.MSG"));
}

}  // namespace
