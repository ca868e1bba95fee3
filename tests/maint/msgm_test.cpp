// MUDREY2 MsgM: the N.MSG files of a directory renumbered without gaps and
// without ever replacing a file, the readers' LASTREAD carried over, and
// the mailer told to rescan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maint/hudson_base.h"
#include "maint/maint_node.h"
#include "platform/file.h"
#include "platform/locks.h"
#include "platform/names.h"
#include "shared/text_field.h"

namespace {

// Fixture that plants numbered message files in a test node, runs msgm on it and checks the
// directories, LASTREAD and the log. A test completes the configuration, calls node_.write(), adds
// its message files and only then runs the program. Renaming leaves the bytes of a file alone, so
// a planted file carries its first name as its text, which shows afterwards which message ended up
// under which number.
class MsgM : public ::testing::Test {
protected:
    void SetUp() override {
        semaphore_ = node_.dir().makeDir("sem");
        setFieldText(node_.config().semaphorePath, semaphore_);
        netmail_ = node_.layout().netmail();
    }

    // The 190 zero bytes stand in for the message header, so the name begins where the message
    // text would; contents() reads from the same offset up to the NUL.
    void writeMsg(const std::string& directory, const std::string& name) {
        writeBytes(directory + name, std::string(190, '\0') + name + std::string(1, '\0'));
    }
    // The names of the directory's files and the name each file had.
    std::vector<std::string> contents(const std::string& directory) const {
        std::vector<std::string> files;
        for (const platform::DirEntry& entry : platform::findFiles(directory, "*.MSG", 0)) {
            const std::string bytes = readBytes(directory + entry.name);
            // An entry "1.MSG=3.MSG" means that 3.MSG is now called 1.MSG. Whole vectors are
            // compared, so the order in which findFiles returns the names counts too.
            files.push_back(entry.name + "=" + bytes.substr(190, bytes.find('\0', 190) - 190));
        }
        return files;
    }
    static std::string lastRead(const std::vector<unsigned>& values) {
        std::string bytes(values.size() * 2, '\0');
        // Entry i is a 16-bit number at byte 2 * i, so {7, 8} puts 7 in bytes 0-1 and 8 in bytes
        // 2-3.
        for (std::size_t i = 0; i < values.size(); ++i) putU16At(bytes, 2 * i, values[i]);
        return bytes;
    }

    MaintNode node_;
    std::string semaphore_, netmail_;
};

TEST_F(MsgM, RenumbersWithoutGapsRemapsLastReadAndSignalsTheMailer) {
    node_.config().mailerType = MAILER_FRONTDOOR;
    ASSERT_TRUE(node_.write());
    // Only 3, 7 and 12 take part. The other three keep their names and use up no number, and
    // 12.msg also gets an upper-case extension.
    for (const char* name : {"3.MSG", "7.MSG", "12.msg", "0.MSG", "ABC.MSG", "12A.MSG"}) writeMsg(netmail_, name);
    // 20 lies above the last message and becomes 3; 2 lies below the first one, so nothing is left
    // to point at and it becomes 0.
    writeBytes(netmail_ + "LASTREAD", lastRead({7, 8, 12, 20, 0, 2}));

    const ProgramResult result = node_.run({"msgm", "-net", "/N"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Each rename shows on the same screen line; the last one stays.
    EXPECT_TRUE(includes(result.output, "- Renumbering messages: 12 \u2550\u2550\u25BA 3")) << result.output;
    EXPECT_EQ(contents(netmail_), (std::vector<std::string>{"0.MSG=0.MSG", "1.MSG=3.MSG", "12A.MSG=12A.MSG",
                                                             "2.MSG=7.MSG", "3.MSG=12.msg", "ABC.MSG=ABC.MSG"}));
    // A last-read number becomes the new number of the last message at or
    // below it: 8 (message 12 unread) stays below the new 3.
    EXPECT_EQ(readBytes(netmail_ + "LASTREAD"), lastRead({2, 2, 3, 3, 0, 0}));
    EXPECT_TRUE(includes(node_.log(), "Processing netmail directory\n"));
    EXPECT_EQ(readBytes(semaphore_ + "FDRESCAN.NOW"), "");
    EXPECT_TRUE(platform::fileExists(semaphore_ + "FMRESCAN.NOW"));
}

TEST_F(MsgM, NamesThatWouldReplaceAnotherMessageAreLeftAlone) {
    node_.config().mailerType = MAILER_BINKLEY;
    ASSERT_TRUE(node_.write());
    // 65543 is 65536 + 7, so it would pass for 7 in 16 bits. 9.MSG and 9.msg are two files only
    // where file names are case-sensitive.
    for (const char* name : {"007.MSG", "7.MSG", "65543.MSG", "9.MSG", "9.msg"}) writeMsg(netmail_, name);
    const ProgramResult result = node_.run({"msgm", "-net", "/N"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Both 9 files stay although 2.MSG is free.
    EXPECT_EQ(contents(netmail_), (std::vector<std::string>{"007.MSG=007.MSG", "1.MSG=7.MSG", "65543.MSG=65543.MSG",
                                                             "9.MSG=9.MSG", "9.msg=9.msg"}));
    EXPECT_TRUE(includes(node_.log(), "Can't renumber file 65543.MSG\n")) << node_.log();
    EXPECT_TRUE(platform::findFiles(semaphore_, "*", 0).empty()) << "Binkley-style mailers get no signal";
}

TEST_F(MsgM, DirectoriesInTheirOrderAndWhatIsNotDone) {
    const std::string received = node_.dir().makeDir("rcvd");
    setFieldText(node_.config().receivedNetmailPath, received);
    ASSERT_TRUE(node_.write());
    writeMsg(netmail_, "5.MSG");
    writeMsg(received, "4.MSG");

    // Directory options without /N change nothing, and the exit code is still 0.
    ASSERT_EQ(node_.run({"msgm", "-net", "-rcvd"}).exitCode, 0);
    EXPECT_TRUE(includes(node_.log(), "Nothing to do!\n"));
    EXPECT_EQ(contents(netmail_), std::vector<std::string>{"5.MSG=5.MSG"});

    // An unknown option and an undefined directory are logged without ending the run or changing
    // the exit code.
    ASSERT_EQ(node_.run({"msgm", "-net", "-bogus", "-rcvd", "-pmail", "/N"}).exitCode, 0);
    const std::string log = node_.log();
    const auto net = log.find("Processing netmail directory\n");
    const auto bogus = log.find("Unknown command line option: -bogus\n");
    const auto rcvd = log.find("Processing received messages directory\n");
    // Testing rcvd is enough: npos is the largest value, so a missing net or bogus line makes a
    // comparison below false.
    ASSERT_NE(rcvd, std::string::npos) << log;
    EXPECT_TRUE(net < bogus && bogus < rcvd) << log;
    EXPECT_TRUE(includes(log, "The personal mail directory is not defined\n")) << log;
    EXPECT_EQ(contents(netmail_), std::vector<std::string>{"1.MSG=5.MSG"});
    EXPECT_EQ(contents(received), std::vector<std::string>{"1.MSG=4.MSG"});
}

TEST_F(MsgM, InterMailBusyWithTheDirectoryKeepsItAsItIs) {
    node_.config().mailerType = MAILER_INTERMAIL;
    ASSERT_TRUE(node_.write());
    writeMsg(netmail_, "5.MSG");
    const int held = platform::openFile(semaphore_ + "IMRENUM.NOW", platform::OPEN_READWRITE | platform::OPEN_CREATE);
    ASSERT_GE(held, 0);
    // A lock on the first 1000 bytes of IMRENUM.NOW plays the part of InterMail at work in the
    // directory.
    ASSERT_EQ(platform::tryLockRange(held, 0, 1000), platform::LockResult::Held);

    ASSERT_EQ(node_.run({"msgm", "-net", "/N"}).exitCode, 0);
    EXPECT_TRUE(includes(node_.log(), "Can't renumber netmail directory\n")) << node_.log();
    EXPECT_TRUE(includes(node_.log(), "Processing netmail directory\n")) << node_.log();
    EXPECT_EQ(contents(netmail_), std::vector<std::string>{"5.MSG=5.MSG"});
    // Closing the file drops the lock, the one thing the test changes before the same command
    // succeeds.
    platform::closeFile(held);

    ASSERT_EQ(node_.run({"msgm", "-net", "/N"}).exitCode, 0);
    EXPECT_EQ(contents(netmail_), std::vector<std::string>{"1.MSG=5.MSG"});
    EXPECT_TRUE(platform::fileExists(semaphore_ + "IERESCAN.NOW"));
    EXPECT_TRUE(platform::fileExists(semaphore_ + "IMRESCAN.NOW"));
}

}  // namespace
