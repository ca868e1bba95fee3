// Who may use the files MUDREY2 writes. A rewrite that puts new files in
// place of old ones (Hudson maintenance and sort, JAM maintenance, MsgM's
// LASTREAD) leaves them with the owner, group and mode of the old ones, so
// that a BBS account keeps its base when root runs the maintenance; the
// files Post, Notify and MsgM create get mode 0666 less the umask.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "maint/hudson_base.h"
#include "maint/maint_node.h"
#include "platform/names.h"
#include "shared/text_field.h"
#include "support/file_access.h"
#include "support/hudson_checker.h"

namespace {

// Every file of a directory and its contents.
std::map<std::string, std::string> snapshot(const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const std::string& name : platform::directoryNames(directory)) files[name] = readBytes(directory + name);
    return files;
}

// Two areas and a base to purge, renumber, pack and sort: a message older
// than AREA.TWO keeps and boards out of order after the message the user
// has read; a user file for the renumbering.
std::string hudsonBase(MaintNode& node) {
    AreaRecord two = hudsonArea("AREA.TWO", 2);
    two.daysOld = 30;
    EXPECT_TRUE(node.write({hudsonArea("AREA.ONE", 1), two}));
    const std::string base = node.base();
    const struct {
        int board, attributes;
        std::string date;
    } messages[] = {{2, BBS_LOCAL, todayDate()},
                    {1, BBS_LOCAL, todayDate()},
                    {2, BBS_LOCAL, "03-21-96"},
                    {1, BBS_LOCAL, todayDate()}};
    for (const auto& m : messages) {
        BbsMessage message;
        message.board = m.board;
        message.msgAttr = m.attributes;
        message.date = m.date;
        message.text = std::string(300, 't') + "\r";
        postToHudson(base, message);
    }
    writeLastRead(base, {{0, 1}});
    std::string users(158, '\0');
    putU16At(users, 130, 3);
    writeBytes(base + "USERS.BBS", users);
    return base;
}

// A JAM area with two messages older than it keeps.
std::string jamArea(MaintNode& node) {
    const std::string directory = node.dir().makeDir("jam");
    AreaRecord area = makeAreaRecord("JAM.NEWS");
    setFieldText(area.jamBase, directory + "news");
    area.daysOld = 30;
    EXPECT_TRUE(node.write({area}));
    EXPECT_TRUE(writeJamMessagesOfTwoAges(directory + "news"));
    return directory;
}

// A netmail directory with gaps and the readers' LASTREAD.
std::string netmailWithGaps(MaintNode& node) {
    EXPECT_TRUE(node.write());
    const std::string netmail = node.layout().netmail();
    for (const char* name : {"3.MSG", "7.MSG"}) writeBytes(netmail + name, std::string(190, '\0') + name);
    writeBytes(netmail + "LASTREAD", std::string("\x07\x00", 2));
    return netmail;
}

TEST(ReplacedFiles, KeepTheOwnerGroupAndModeOfTheFilesTheyReplace) {
    if (!mayGiveFilesAway()) GTEST_SKIP() << "only root may give a file to another account";
    const struct {
        const char* name;
        std::function<std::string(MaintNode&)> setUp;  // returns the directory rewritten
        std::vector<std::string> arguments;
    } cases[] = {
        {"Hudson purge, renumber and pack with backups", hudsonBase, {"Maint", "/D", "/N", "/P", "/B"}},
        {"Hudson purge without pack", hudsonBase, {"Maint", "/D"}},
        {"Hudson sort", hudsonBase, {"Sort"}},
        {"JAM purge", jamArea, {"Maint", "JAM.NEWS", "/D"}},
        {"netmail renumbered", netmailWithGaps, {"MsgM", "-net", "/N"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MaintNode node;
        const std::string directory = c.setUp(node);
        const std::map<std::string, std::string> before = snapshot(directory);
        for (const auto& [name, contents] : before) ASSERT_TRUE(giveAccess(directory + name, BBS_ACCESS)) << name;

        const ProgramResult result = node.run(c.arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const std::map<std::string, std::string> after = snapshot(directory);
        EXPECT_NE(after, before) << "nothing was rewritten";
        // A backup or a renumbered message is an old file under another
        // name; any other new file (the base's lock) is the run's own.
        for (const auto& [name, contents] : after) {
            const bool old = before.contains(name) || name.ends_with(".BAK") || name.ends_with(".MSG");
            EXPECT_EQ(fileAccess(directory + name), old ? BBS_ACCESS : createdAccess(platform::MODE_SHARED)) << name;
        }
        if (directory == node.base()) {
            const HudsonCheck check = checkHudsonBase(directory);
            EXPECT_TRUE(check.problems.empty()) << describeProblems(check);
        }
    }
}

// Post into the netmail directory, a Hudson echomail board and the Hudson
// netmail board, Notify and MsgM's signal to InterMail, under three umasks.
TEST(CreatedFiles, FollowTheUmask) {
    for (unsigned umask : {022u, 002u, 077u}) {
        SCOPED_TRACE(umask);
        const UmaskScope scope(umask);
        MaintNode node;
        ConfigRecord& config = node.config();
        config.netmailBoards[0] = 9;
        config.mailerType = MAILER_INTERMAIL;
        const std::string semaphore = node.dir().makeDir("sem");
        setFieldText(config.semaphorePath, semaphore);
        ASSERT_TRUE(node.write({hudsonArea("ECHO.ONE", 1)}));
        NodeRecord link = makeNodeRecord({2, 280, 5, 0});
        link.flags = NODE_ACTIVE | NODE_NOTIFY;
        ASSERT_TRUE(writeNodeFile({link}));

        for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
                 {"post", "-", "#netdir", "-dest", "2:280/2", "-subj", "Direct"},
                 {"post", "-", "ECHO.ONE", "-subj", "Echo"},
                 {"post", "-", "#netm", "-dest", "2:280/2", "-subj", "Board"},
                 {"notify", "/N"}}) {
            const ProgramResult result = node.run(arguments);
            ASSERT_EQ(result.exitCode, 0) << arguments[0] << " " << arguments[2] << "\n" << result.output;
        }
        const std::string netmail = node.layout().netmail();
        writeBytes(netmail + "9.MSG", std::string(190, '\0'));
        const ProgramResult renumbered = node.run({"msgm", "-net", "/N"});
        ASSERT_EQ(renumbered.exitCode, 0) << renumbered.output;

        std::vector<std::string> created = {node.base() + "ECHOMAIL.BBS", node.base() + "NETMAIL.BBS",
                                            semaphore + "IMRENUM.NOW"};
        for (const platform::DirEntry& entry : platform::findFiles(netmail, "*.MSG", 0))
            created.push_back(netmail + entry.name);
        EXPECT_EQ(created.size(), 6u) << "two posts, a notice and a message renumbered";
        for (const std::string& path : created)
            EXPECT_EQ(fileAccess(path), createdAccess(platform::MODE_SHARED)) << path;
    }
}

}  // namespace
