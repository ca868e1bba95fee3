// The start-of-command scan of the netmail directory: left-overs, kills,
// moves, announced bundles, area-manager requests, and the clean-up of old
// bundles in the outbound.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mailproc/netmail_dir.h"
#include "mailproc/netmail_scan.h"
#include "mailproc/run_state.h"
#include "mailproc/run_tables.h"
#include "platform/file.h"
#include "shared/config.h"
#include "shared/kludges.h"
#include "shared/text_field.h"
#include "support/netmail_fixture.h"

namespace {

namespace fs = std::filesystem;

// Base for the cases that look just at the netmail, sent, received and personal directories. It
// installs neither the bundle table hook nor the area manager hand-off, so a case that depends on
// one of those belongs in NetmailScanHooks.
class NetmailScan : public NetmailFixture {
protected:
    // Scans with the message as 5.MSG under the mail options; whether the
    // scan killed it, logging `killText`.
    bool killedByScan(const StoredMessage& stored, std::uint16_t mailOptions, const std::string& killText) {
        // The helper runs once per table row, so a kill line logged by an earlier row would
        // otherwise still be found and make a surviving message look killed.
        log.clear();
        config.mailOptions = mailOptions;
        writeStored(netmail, "5.MSG", stored);
        scanNetmailDirectory(0);
        const bool killed = !fs::exists(netmail + "5.MSG");
        // Log and directory must agree in both directions: a message that vanishes without its
        // line fails here, and so does a line for a message that is still there.
        EXPECT_EQ(logged(killText), killed);
        return killed;
    }
};

// Wednesday, 9 June 1993.
std::uint32_t wednesday() { return NetmailFixture::tuesday() + 86400; }

// Makes a file of `size` bytes, empty for 0, replacing one that exists. A failed ASSERT in here
// returns from this helper and not from the calling test, which goes on without the file but is
// marked as failed.
void createFile(const std::string& path, std::size_t size) {
    int handle = platform::openFile(path, platform::OPEN_WRITE | platform::OPEN_CREATE | platform::OPEN_TRUNCATE);
    ASSERT_GE(handle, 0) << path;
    std::string bytes(size, 'b');
    platform::writeFile(handle, bytes.data(), bytes.size());
    platform::closeFile(handle);
}

// ---- the bundle table as the outbound bundles would keep it ---------------

struct BundleEntry {
    // An owned copy, because the hook receives a string_view and the entry is read after the scan
    // has returned.
    std::string name;
    NodeAddress from, to;
};
std::vector<BundleEntry> bundleEntries;
bool bundleTableFull = false;

// The lambdas capture nothing and so keep their state in the two variables above. Adding does not
// look at bundleTableFull: an entry made while the table reports itself full would be recorded,
// which is how a scan that fails to ask first shows up.
const BundleTableHook RECORDING_TABLE{
    [] { bundleEntries.clear(); },
    [] { return bundleTableFull; },
    [](std::string_view name, const NodeAddress& from, const NodeAddress& to) {
        bundleEntries.push_back({std::string(name), from, to});
    },
};

// ---- the area manager as the scan hands requests to it --------------------

std::vector<std::string> requestsSeen;
// What the hand-off returns to the scan: 0 when the request was done, -1 in the case where it was
// not. The reply is written either way.
int requestResult = 0;

// A request is recognised by the first seven characters of the addressee, in upper or lower case,
// so a longer name that begins with them matches too.
const AreaMgrHandoff RECORDING_AREAMGR{
    [](std::string_view to) { return to.size() >= 7 && equalsNoCase(to.substr(0, 7), "AreaFix"); },
    [](MessageBuffer& message) {
        // The subject has to be copied before the reply is built, since the lines below overwrite
        // it in the same buffer.
        requestsSeen.emplace_back(fieldText(message.subject));
        // The reply reuses the buffer and waits for the commit.
        setFieldText(message.to, "Requester");
        setFieldText(message.subject, "Reply");
        message.attribute = MSG_PRIVATE;
        // The buffer now holds the reply, so the scan can't take the request's fields from it
        // after the hand-off. Written as temporary, the reply appears as N.ZVL and becomes N.MSG
        // only through a commit.
        EXPECT_GE(writeMsgFile(message, NETMAIL_DIRECTORY, MSG_TEMPORARY), 1);
        return requestResult;
    },
};

// Adds the two recording hooks to the fixture. Their variables are at namespace level and outlive
// a test object, so SetUp empties them before each test.
class NetmailScanHooks : public NetmailFixture {
protected:
    void SetUp() override {
        NetmailFixture::SetUp();
        bundleEntries.clear();
        bundleTableFull = false;
        requestsSeen.clear();
        requestResult = 0;
        setBundleTableHook(RECORDING_TABLE);
        setAreaMgrHandoff(RECORDING_AREAMGR);
    }
    void TearDown() override {
        // mailBombStop is a global that the purge cases set. Clearing it here keeps it from
        // reaching the next test even when a case ends before its own reset.
        mailBombStop = 0;
        NetmailFixture::TearDown();
    }
};

// An ARCmail netmail that announces bundle `name` in `directory` from
// 2:280/1 to 2:280/2.
StoredMessage arcmailFor(const std::string& path) {
    StoredMessage message;
    message.from = "ARCmail";
    message.to = "SysOp";
    // For a file attach the subject carries the path of the file, and this is where the scan finds
    // the bundle.
    message.subject = path;
    message.origin = {2, 280, 1, 0};
    message.destination = {2, 280, 2, 0};
    message.attribute = MSG_PRIVATE | MSG_FILE_ATTACH | MSG_KILL_SENT | MSG_LOCAL;
    // A kludge line starts with byte 1 and ends with a carriage return. INTL names the destination
    // first and then the origin. The literal is split before FLAGS because F is a hex digit and
    // would otherwise be read as part of the \x01 escape.
    message.text = "\x01INTL 2:280/2 2:280/1\r\x01" "FLAGS TFS\r";
    return message;
}

TEST_F(NetmailScan, LeftOversOfAnInterruptedRunAreDeletedAndMessagesStay) {
    writeStored(netmail, "3.MSG", StoredMessage{});
    writeStored(netmail, "4.ZVL", StoredMessage{});
    writeStored(personal, "1.ZVL", StoredMessage{});
    writeStored(personal, "2.MSG", StoredMessage{});
    scanNetmailDirectory(0);
    EXPECT_EQ(names(netmail), std::vector<std::string>{"3.MSG"});
    EXPECT_EQ(names(personal), std::vector<std::string>{"2.MSG"});
    EXPECT_TRUE(shown("Scanning netmail directory..."));
}

// Only N.ZVL is temporary netmail: other *.ZVL files beside it (a Hudson
// working copy and its commit record) are neither deleted by the scan nor
// numbered by a commit.
TEST_F(NetmailScan, OnlyNumberedTemporaryFilesAreTheNetmailsOwn) {
    // The names stand in the byte order in which names() is compared below: digits before
    // capitals, capitals before small letters. A new name has to be put in its sorted place.
    const std::vector<std::string> others = {"0.ZVL",      "1.5.ZVL",      "12A.ZVL",    "MSGHDR.ZVL",
                                             "MSGINFO.ZVL", "ZVCOMMIT.ZVL", "msgtxt.zvl"};
    for (const std::string& directory : {netmail, personal})
        for (const std::string& name : others) writeStored(directory, name, StoredMessage{});
    writeStored(netmail, "4.ZVL", StoredMessage{});
    scanNetmailDirectory(0);
    EXPECT_EQ(names(netmail), others);
    EXPECT_EQ(names(personal), others);

    // 13 is one more than the 12 with which 12A.ZVL begins, so the new temporary file keeps clear
    // of that number although 12A.ZVL isn't netmail. The commit then names it 1.MSG, as neither
    // directory holds a message yet.
    ASSERT_EQ(writeMsgFile(*currentMessage, NETMAIL_DIRECTORY, MSG_TEMPORARY), 13);
    ASSERT_EQ(writeMsgFile(*currentMessage, PERSONAL_MAIL_DIRECTORY, MSG_TEMPORARY), 13);
    ASSERT_EQ(commitMsgFiles(), 0);
    std::vector<std::string> committed = others;
    // Position 2 keeps the list sorted: 1.MSG follows 1.5.ZVL because M comes after 5, and
    // precedes 12A.ZVL because the dot comes before 2.
    committed.insert(committed.begin() + 2, "1.MSG");
    EXPECT_EQ(names(netmail), committed);
    EXPECT_EQ(names(personal), committed);
}

TEST_F(NetmailScan, PacketNetmailIsKeptOnlyOnceItIsCommitted) {
    StoredMessage stored;
    stored.subject = "committed";
    MessageBuffer& message = *currentMessage;
    writeStored(netmail, "1.MSG", stored);
    ASSERT_EQ(readMsgFile(message, 1), 0);
    // The message was stored only to fill the shared buffer. With the file gone, number 1 is free
    // again for the commit.
    fs::remove(netmail + "1.MSG");

    // One packet committed, the next interrupted before its commit.
    ASSERT_EQ(writeMsgFile(message, NETMAIL_DIRECTORY, MSG_TEMPORARY), 1);
    ASSERT_EQ(commitMsgFiles(), 0);
    setFieldText(message.subject, "interrupted");
    // The number is 1 again because the commit renamed the earlier 1.ZVL to 1.MSG. This second
    // message and its personal copy are never committed.
    ASSERT_EQ(writeMsgFile(message, NETMAIL_DIRECTORY, MSG_TEMPORARY), 1);
    ASSERT_EQ(writeMsgFile(message, PERSONAL_MAIL_DIRECTORY, MSG_TEMPORARY), 1);

    // Stands for the start of the next run: what the interrupted one held in memory is dropped,
    // and only its files remain for the scan to find.
    resetRunState();
    scanNetmailDirectory(0);
    EXPECT_EQ(names(netmail), std::vector<std::string>{"1.MSG"});
    EXPECT_EQ(fieldText(headerOf(read(netmail + "1.MSG")).subject), "committed");
    // The message file ends its text with a NUL byte, which the stored text does not contain.
    EXPECT_EQ(textOf(read(netmail + "1.MSG")), stored.text + '\0');
    EXPECT_TRUE(names(personal).empty());
}

TEST_F(NetmailScan, EmptyNetmailIsKilledUnlessItMeansSomething) {
    struct Case {
        const char* name;
        std::uint16_t attribute;
        std::string text;
        bool option;
        bool killed;
    };
    // A single kludge line of 302 bytes: the leading byte 1, 300 letters and the carriage return.
    // It has no readable text, yet a message with it must be kept, unlike the one with the short
    // MSGID line.
    const std::string longKludges = "\x01" + std::string(300, 'K') + "\r";
    // The first two rows are the ones that may be killed. The others each change one thing, the
    // option, the attribute or the text, and that alone must save the message.
    const Case cases[] = {
        {"empty", MSG_PRIVATE, "", true, true},
        {"kludges and blank lines", MSG_PRIVATE, "\x01MSGID: 2:280/2 1\r\r\r", true, true},
        {"option off", MSG_PRIVATE, "", false, false},
        {"local", MSG_LOCAL, "", true, false},
        {"in transit", MSG_IN_TRANSIT, "", true, false},
        {"receipt request", MSG_RETURN_RECEIPT_REQUEST, "", true, false},
        {"is a receipt", MSG_IS_RETURN_RECEIPT, "", true, false},
        {"audit request", MSG_AUDIT_REQUEST, "", true, false},
        {"text", MSG_PRIVATE, "Hi\r", true, false},
        {"long kludges", MSG_PRIVATE, longKludges, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredMessage stored;
        stored.attribute = c.attribute;
        stored.text = c.text;
        EXPECT_EQ(killedByScan(stored, c.option ? MAIL_KILL_EMPTY : 0, "Killing empty netmail message #5"), c.killed);
    }
}

TEST_F(NetmailScan, SentAndReceivedMessagesMoveToTheirFolders) {
    StoredMessage sentMessage, receivedMessage;
    sentMessage.attribute = MSG_SENT;
    receivedMessage.attribute = MSG_RECEIVED;
    // An occupied 9.MSG makes the moved message 10.MSG, while the empty received folder starts at
    // 1.MSG: a move takes the next number of its target folder and not the old number.
    writeStored(sent, "9.MSG", StoredMessage{});
    writeStored(netmail, "1.MSG", sentMessage);
    writeStored(netmail, "2.MSG", receivedMessage);
    writeStored(netmail, "3.MSG", StoredMessage{});
    scanNetmailDirectory(0);
    EXPECT_EQ(names(netmail), std::vector<std::string>{"3.MSG"});
    EXPECT_EQ(read(sent + "10.MSG"), storedBytes(sentMessage));
    EXPECT_EQ(read(received + "1.MSG"), storedBytes(receivedMessage));
    EXPECT_TRUE(logged("Moving " + netmail + "1.MSG to " + sent + "10.MSG"));
    EXPECT_TRUE(netmailMovedOrKilled());

    // An empty path switches the move off. The same kinds of message that moved above now stay,
    // next to the 3.MSG left from the first scan.
    setFieldText(config.sentNetmailPath, "");
    setFieldText(config.receivedNetmailPath, "");
    writeStored(netmail, "4.MSG", sentMessage);
    writeStored(netmail, "5.MSG", receivedMessage);
    scanNetmailDirectory(0);
    EXPECT_EQ(names(netmail), (std::vector<std::string>{"3.MSG", "4.MSG", "5.MSG"}));
}

TEST_F(NetmailScan, OnlyNumberedWritableMessageFilesAreScanned) {
    config.mailOptions = MAIL_KILL_EMPTY;
    // With the kill option on, an empty message disappears as soon as it is scanned, so a file
    // that survives was passed over. 6.MSG is the control: it is the one that must vanish.
    StoredMessage empty;
    empty.text = "";
    for (const char* name : {"0.MSG", "12a.MSG", "99999999999.MSG", ".5.MSG", "6.MSG"}) writeStored(netmail, name, empty);
    writeStored(netmail, "7.MSG", empty);
    // Without its write bits 7.MSG is read-only, and such a message is left alone although it is
    // empty.
    fs::permissions(netmail + "7.MSG", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    fs::create_directory(netmail + "8.MSG");
    // 100 bytes are less than the 190-byte fixed header of a stored message, so this file can't be
    // read as one and must stay.
    createFile(netmail + "9.MSG", 100);
    scanNetmailDirectory(0);
    EXPECT_EQ(names(netmail),
              (std::vector<std::string>{".5.MSG", "0.MSG", "12a.MSG", "7.MSG", "8.MSG", "9.MSG", "99999999999.MSG"}));
}

TEST_F(NetmailScan, ArcmailAnnouncingAMissingFileIsKilled) {
    struct Case {
        const char* name;
        std::string from;
        bool fileThere;
        std::string text;
        bool option;
        bool killed;
    };
    // The kill needs all of these at once: the exact spelling ARCmail, a missing file, no text
    // beyond kludges, and the option. Each row after the first takes one away. INTL plays no part,
    // since these texts have none.
    const Case cases[] = {
        {"missing", "ARCmail", false, "\x01" "FLAGS TFS\r", true, true},
        {"present", "ARCmail", true, "\x01" "FLAGS TFS\r", true, false},
        {"other spelling", "arcmail", false, "", true, false},
        {"option off", "ARCmail", false, "", false, false},
        {"text", "ARCmail", false, "Your mail\r", true, false},
    };
    const std::string bundle = outbound + "00000001.MO0";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a file that isn't there is no error, so each row starts without the bundle
        // whether or not the row before made one.
        fs::remove(bundle);
        if (c.fileThere) createFile(bundle, 10);
        StoredMessage stored = arcmailFor(bundle);
        stored.from = c.from;
        stored.text = c.text;
        EXPECT_EQ(killedByScan(stored, c.option ? MAIL_KILL_BAD_ARCMAIL : 0,
                               "Attached file not found, killing ARCmail message #5"),
                  c.killed);
    }
}

struct AnnouncementCase {
    const char* name;
    std::string file;  // in the outbound unless it holds a '/'
    std::size_t size;
    std::uint16_t mailOptions;
    // In whole kilobytes, 0 for no limit. With 2, a bundle of 2048 bytes is full and one of 2047
    // is not.
    std::uint16_t maxBundleKb;
    std::uint16_t mailer;
    bool onWednesday;
    bool entered;
};

TEST_F(NetmailScanHooks, AnnouncedBundlesOfTheOutboundEnterTheRunsBundleTable) {
    // With daily bundles the weekday in the extension must be that of the run, so TU3 is refused
    // on a Wednesday. A full bundle is refused while its day has another name to offer: TU3 could
    // be followed by TU4. TU9, or TUZ with extended names, is the last and is entered although
    // full. For D'Bridge the size doesn't matter.
    const AnnouncementCase cases[] = {
        {"Tuesday bundle on a Tuesday", "00000001.TU3", 100, MAIL_DAILY_BUNDLES, 0, 0, false, true},
        {"Tuesday bundle on a Wednesday", "00000001.TU3", 100, MAIL_DAILY_BUNDLES, 0, 0, true, false},
        {"any weekday without daily bundles", "00000001.TU3", 100, 0, 0, 0, true, true},
        {"lower case", "0000000a.tu3", 100, 0, 0, 0, false, true},
        {"letter without extended names", "00000001.TUA", 100, 0, 0, 0, false, false},
        {"letter with extended names", "00000001.TUA", 100, MAIL_EXT_BUNDLE_NAMES, 0, 0, false, true},
        {"no weekday", "00000001.XY3", 100, 0, 0, 0, false, false},
        {"not an 8.3 name", "1.TU3", 100, 0, 0, 0, false, false},
        {"outside the outbound", "@00000001.TU3", 100, 0, 0, 0, false, false},
        {"full", "00000001.TU3", 2048, 0, 2, 0, false, false},
        {"full and the last of its day", "00000001.TU9", 2048, 0, 2, 0, false, true},
        {"full, extended names", "00000001.TUZ", 2048, MAIL_EXT_BUNDLE_NAMES, 2, 0, false, true},
        {"full for D'Bridge", "00000001.TU3", 2048, 0, 2, MAILER_DBRIDGE, false, true},
        {"not yet full", "00000001.TU3", 2047, 0, 2, 0, false, true},
    };
    // The two nodes differ only in the point number, so the waiting bytes land on the right one
    // only if the point of the destination is taken into account.
    nodeTable.assign(2, NodeRecord{});
    nodeTable[0].address = {2, 280, 2, 0};
    nodeTable[1].address = {2, 280, 2, 7};
    for (const AnnouncementCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(netmail);
        fs::create_directory(netmail);
        startRunAt(c.onWednesday ? wednesday() : tuesday());
        config.mailOptions = c.mailOptions;
        config.maxBundleSizeKb = c.maxBundleKb;
        config.mailerType = c.mailer;
        // A leading @ puts the file in the inbound and is cut off; the other names go to the
        // outbound.
        const std::string path = c.file.starts_with('@') ? inbound + c.file.substr(1) : outbound + c.file;
        createFile(path, c.size);
        StoredMessage announcement = arcmailFor(path);
        // The header of the announcement has point 0 on both sides. FMPT 3 and TOPT 7 supply the
        // points, which gives the sender 2:280/1.3 and the addressee 2:280/2.7 expected below.
        announcement.text = "\x01INTL 2:280/2 2:280/1\r\x01TOPT 7\r\x01" "FMPT 3\r";
        writeStored(netmail, "1.MSG", announcement);
        scanNetmailDirectory(0);
        // This has to be an ASSERT because entry 0 is read next. Nothing in the loop empties the
        // entries, so the count also relies on the table being cleared through its hook between
        // cases.
        ASSERT_EQ(bundleEntries.size(), c.entered ? 1u : 0u);
        if (c.entered) {
            EXPECT_EQ(bundleEntries[0].name, path.substr(path.rfind('/') + 1));
            EXPECT_EQ(bundleEntries[0].from, (NodeAddress{2, 280, 1, 3}));
            EXPECT_EQ(bundleEntries[0].to, (NodeAddress{2, 280, 2, 7}));
        }
        EXPECT_EQ(waitingBundleBytes(0), 0u);
        // The bytes count as waiting for the node even when the bundle is not entered, for
        // instance because it is full, of another day or outside the outbound.
        EXPECT_EQ(waitingBundleBytes(1), c.size);
        fs::remove(path);
    }
}

TEST_F(NetmailScanHooks, NetmailThatIsNoBundleAnnouncementIsNotEntered) {
    struct Case {
        const char* name;
        std::string from;
        std::string kludges;
        std::uint16_t attribute;
        bool full;
    };
    const std::uint16_t attach = MSG_FILE_ATTACH | MSG_LOCAL;
    // Each row spoils one condition for an announcement that would otherwise be entered. In the
    // third, INTL names net 281 while the header is addressed to net 280. Unlike a bundle refused
    // for its name or size, none of these adds waiting bytes.
    const Case cases[] = {
        {"no INTL", "ARCmail", "", attach, false},
        {"INTL incomplete", "ARCmail", "\x01INTL 2:280/2 2:280\r", attach, false},
        {"INTL nets differ", "ARCmail", "\x01INTL 2:281/2 2:280/1\r", attach, false},
        {"not an attach", "ARCmail", "\x01INTL 2:280/2 2:280/1\r", MSG_LOCAL, false},
        {"another sender", "Joe", "\x01INTL 2:280/2 2:280/1\r", attach, false},
        {"table full", "ARCmail", "\x01INTL 2:280/2 2:280/1\r", attach, true},
    };
    nodeTable.assign(1, NodeRecord{});
    nodeTable[0].address = {2, 280, 2, 0};
    const std::string bundle = outbound + "00000001.TU0";
    createFile(bundle, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bundleTableFull = c.full;
        StoredMessage stored = arcmailFor(bundle);
        stored.from = c.from;
        stored.text = c.kludges;
        stored.attribute = c.attribute;
        writeStored(netmail, "1.MSG", stored);
        scanNetmailDirectory(0);
        EXPECT_TRUE(bundleEntries.empty());
        EXPECT_EQ(waitingBundleBytes(0), 0u);
    }
    // The control: the same bundle with an intact announcement and room in the table is entered
    // and counts its 100 bytes, so the zeros above don't come from the set-up.
    bundleTableFull = false;
    writeStored(netmail, "1.MSG", arcmailFor(bundle));
    scanNetmailDirectory(0);
    EXPECT_EQ(bundleEntries.size(), 1u);
    EXPECT_EQ(waitingBundleBytes(0), 100u);
}

TEST_F(NetmailScanHooks, AreaManagerRequestsAreHandedOnAndDealtWith) {
    struct Case {
        const char* name;
        std::string to;
        std::uint16_t attribute;
        NodeAddress destination;
        std::string text;
        int noAreaMgr;
        std::uint16_t options;
        int result;
        bool handed;
        const char* outcome;  // "deleted", "received", "left"
    };
    // A request is handed on when it is addressed to the area manager at 2:280/1, is not yet
    // received and the area manager is on. Once done it is deleted, unless the keep option or a
    // %note line in the text makes it move to the received folder. A result of -1 leaves it in
    // place.
    const Case cases[] = {
        {"done", "AreaFix", MSG_PRIVATE, {2, 280, 1, 0}, "+ECHO\r", 0, 0, 0, true, "deleted"},
        {"keep requests", "areafix", MSG_PRIVATE, {2, 280, 1, 0}, "+ECHO\r", 0, AMGR_KEEP_REQUESTS, 0, true, "received"},
        {"note", "AreaFix", MSG_PRIVATE, {2, 280, 1, 0}, "+ECHO\r%note keep it\r", 0, 0, 0, true, "received"},
        {"not done", "AreaFix", MSG_PRIVATE, {2, 280, 1, 0}, "+ECHO\r", 0, 0, -1, true, "left"},
        {"area manager off", "AreaFix", MSG_PRIVATE, {2, 280, 1, 0}, "+ECHO\r", 1, 0, 0, false, "left"},
        {"already received", "AreaFix", MSG_RECEIVED, {2, 280, 1, 0}, "+ECHO\r", 0, 0, 0, false, "received"},
        {"not for us", "AreaFix", MSG_PRIVATE, {2, 280, 9, 0}, "+ECHO\r", 0, 0, 0, false, "left"},
        {"not for the area manager", "Joe", MSG_PRIVATE, {2, 280, 1, 0}, "+ECHO\r", 0, 0, 0, false, "left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(netmail);
        fs::remove_all(received);
        fs::create_directory(netmail);
        fs::create_directory(received);
        // An earlier row can leave a reply waiting for its commit. Emptying the directories
        // removes the file, and these two calls reset what is remembered about it in memory.
        resetNetmailDirectory();
        resetRunState();
        requestsSeen.clear();
        requestResult = c.result;
        config.areaMgrOptions = c.options;
        StoredMessage request;
        request.to = c.to;
        request.subject = "secret";
        request.attribute = c.attribute;
        request.destination = c.destination;
        request.text = c.text;
        writeStored(netmail, "4.MSG", request);
        scanNetmailDirectory(c.noAreaMgr);

        EXPECT_EQ(requestsSeen, c.handed ? std::vector<std::string>{"secret"} : std::vector<std::string>{});
        const std::string outcome = c.outcome;
        EXPECT_EQ(fs::exists(netmail + "4.MSG"), outcome == "left");
        if (outcome == "received") {
            ASSERT_TRUE(fs::exists(received + "1.MSG"));
            // The received bit is added to the attribute the request came with. In the row that
            // was already received it changes nothing.
            EXPECT_EQ(headerOf(read(received + "1.MSG")).attribute, c.attribute | MSG_RECEIVED);
        }
        // The reply is committed, before the request goes, when the request
        // was done; otherwise it waits.
        std::vector<std::string> replies = names(netmail);
        std::erase(replies, "4.MSG");
        std::vector<std::string> expectedReplies;
        // The number shows the order: 4.MSG is still there when the reply is committed, so the
        // reply becomes 5.MSG. Had the request gone first, the reply would have been 1.MSG.
        if (c.handed) expectedReplies.push_back(c.result == 0 ? "5.MSG" : "1.ZVL");
        EXPECT_EQ(replies, expectedReplies);
        if (c.handed && c.result == 0) {
            EXPECT_EQ(fieldText(headerOf(read(netmail + "5.MSG")).subject), "Reply");
        }
    }
}

TEST_F(NetmailScanHooks, RequestWhoseRepliesCannotBeCommittedStaysForTheNextRun) {
    // Each link points to a file that doesn't exist. Following it finds nothing, yet its name is
    // taken, so the commit can't give the reply any of the numbers 5 to 700.
    for (int number = 5; number <= 700; ++number)
        fs::create_symlink("nowhere", netmail + std::to_string(number) + ".MSG");
    StoredMessage request;
    request.to = "AreaFix";
    request.text = "+ECHO\r";
    writeStored(netmail, "4.MSG", request);
    scanNetmailDirectory(0);
    // The request sets no subject of its own, so this is the one a StoredMessage starts with.
    EXPECT_EQ(requestsSeen, std::vector<std::string>{"Hello"});
    // The request must outlive the failed commit. Deleting or moving it here would lose it while
    // its reply is still only the temporary 1.ZVL.
    EXPECT_TRUE(fs::exists(netmail + "4.MSG"));
    EXPECT_TRUE(fs::exists(netmail + "1.ZVL"));
    EXPECT_TRUE(names(received).empty());
}

struct PurgeCase {
    const char* name;
    std::uint16_t mailer;
    bool mailBomb;
    std::vector<std::string> left;  // name:size of what stays in the outbound
};

TEST_F(NetmailScanHooks, OldBundlesAreClearedByMailerType) {
    // On a Tuesday: MO = Monday, TU = today, WE = Wednesday.
    const std::vector<std::pair<std::string, std::size_t>> bundles = {
        {"00000001.MO0", 0},     // empty, of another day
        {"00000002.MO1", 50},    // unannounced, of another day
        {"00000003.TU0", 0},     // empty, today's
        {"00000004.TU1", 50},    // unannounced, today's
        {"00000005.WE0", 50},    // announced, though daily bundles keep it out of the table
        {"00000006.FR0", 50},    // announced, lower case in the netmail
        {"README.TXT", 0},
    };
    // FrontDoor loses just 00000001.MO0, which is empty and of another day. D'Bridge also loses
    // the unannounced 00000002.MO1, and today's unannounced 00000004.TU1 is cut to 0 bytes but
    // keeps its name. After a stopped scan the announcements may be incomplete, so D'Bridge too
    // removes only the empty one.
    const PurgeCase cases[] = {
        {"FrontDoor", MAILER_FRONTDOOR, false,
         {"00000002.MO1:50", "00000003.TU0:0", "00000004.TU1:50", "00000005.WE0:50", "00000006.FR0:50",
          "00000007.MO2:0", "README.TXT:0"}},
        {"D'Bridge", MAILER_DBRIDGE, false,
         {"00000003.TU0:0", "00000004.TU1:0", "00000005.WE0:50", "00000006.FR0:50", "00000007.MO2:0",
          "README.TXT:0"}},
        {"D'Bridge after a stopped scan", MAILER_DBRIDGE, true,
         {"00000002.MO1:50", "00000003.TU0:0", "00000004.TU1:50", "00000005.WE0:50", "00000006.FR0:50",
          "00000007.MO2:0", "README.TXT:0"}},
    };
    for (const PurgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(outbound);
        fs::remove_all(netmail);
        fs::create_directory(outbound);
        fs::create_directory(netmail);
        for (const auto& [name, size] : bundles) createFile(outbound + name, size);
        createFile(outbound + "00000007.MO2", 0);
        // Empty and of another day like 00000001.MO0, but read-only, which is what keeps it in all
        // three cases.
        fs::permissions(outbound + "00000007.MO2", fs::perms::owner_write, fs::perm_options::remove);
        config.mailerType = c.mailer;
        config.mailOptions = MAIL_DAILY_BUNDLES;
        writeStored(netmail, "1.MSG", arcmailFor(outbound + "00000005.WE0"));
        // The netmail says fr0 and the file is FR0. It counts as announced only if the names are
        // compared without regard to case.
        StoredMessage other = arcmailFor(outbound + "00000006.fr0");
        other.from = "Joe";  // any file attach announces its file
        writeStored(netmail, "2.MSG", other);
        mailBombStop = c.mailBomb ? 1 : 0;
        scanNetmailDirectory(0);
        mailBombStop = 0;

        // The size goes with the name so that a bundle cut to 0 bytes can be told from one left as
        // it was.
        std::vector<std::string> left;
        for (const std::string& name : names(outbound))
            left.push_back(name + ":" + std::to_string(fs::file_size(outbound + name)));
        EXPECT_EQ(left, c.left);
    }
}

TEST_F(NetmailScanHooks, BinkleyOutboundsAreClearedWithTheirZoneAndPointDirectories) {
    config.mailerType = MAILER_BINKLEY;
    // Beside the outbound, out.002 is a zone directory that must be cleared, while outgoing merely
    // begins with the same letters and must not be touched. The point directories are spelled .pnt
    // and .PNT because both count.
    const std::string zone = dir.makeDir("out.002");
    const std::string other = dir.makeDir("outgoing");
    const std::string emptyPoints = dir.makeDir("out.002/00010002.pnt");
    const std::string busyPoints = dir.makeDir("out/00010003.PNT");
    for (const std::string& directory : {outbound, zone, other, emptyPoints, busyPoints})
        createFile(directory + "00000001.MO0", 0);
    // A bundle with content stays and so keeps its point directory. The other point directory
    // holds only an empty bundle and must itself disappear once that is gone, which leaves the
    // zone directory empty.
    createFile(busyPoints + "00000002.MO0", 10);
    scanNetmailDirectory(0);
    EXPECT_EQ(names(outbound), std::vector<std::string>{"00010003.PNT"});
    EXPECT_EQ(names(busyPoints), std::vector<std::string>{"00000002.MO0"});
    EXPECT_TRUE(names(zone).empty());
    EXPECT_EQ(names(other), std::vector<std::string>{"00000001.MO0"});
}

}  // namespace
