// ZARVO2 Toss and the netmail directory around it: tossed netmail takes
// numbers no mail reader has seen, and a netmail or personal-mail directory
// that is the message-base directory is refused before anything is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/names.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/hudson_checker.h"
#include "support/toss_node.h"
#include "tools/lib/packet_builder.h"

namespace {

namespace fs = std::filesystem;

// Every file of a directory with its bytes, but the run lock file, which
// names the run that held it last.
std::map<std::string, std::string> filesWithBytes(const TempDir& dir, const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.file(directory))) {
        const std::string name = entry.path().filename().string();
        // The name is joined straight onto the directory, which must therefore end with a slash.
        // Subdirectories are passed over, so a change inside one does not show.
        if (entry.is_regular_file() && name != LOCK_FILE_NAME) files[name] = dir.read(directory + name);
    }
    return files;
}

// Each case lays out a fresh directory, tosses two netmails and expects the two numbers after the
// higher of the highest message there and the highest number in LASTREAD.
TEST_F(TossNode, TossedNetmailIsNumberedAboveWhatTheReadersHaveSeen) {
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        std::string lastRead;  // bytes of LASTREAD; empty: no file
        std::vector<std::string> expected;
    };
    // LASTREAD holds 16-bit numbers, low byte first: 32 00 07 00 is 50 and 7, so beside 12.MSG the
    // next number is 51, while 60.MSG outranks a 50 and gives 61. The lengths are given because a
    // plain literal would end at its first zero byte.
    const Case cases[] = {
        {"LASTREAD above the highest", {"12.MSG"}, std::string("\x32\x00\x07\x00", 4), {"51.MSG", "52.MSG"}},
        {"highest above LASTREAD", {"60.MSG"}, std::string("\x32\x00", 2), {"61.MSG", "62.MSG"}},
        {"LASTREAD in an empty directory", {}, std::string("\x05\x00", 2), {"6.MSG", "7.MSG"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages of the case before would count too: a 62.MSG left behind would turn the 6
        // expected in the last case into 63.
        fs::remove_all(layout_.netmail());
        fs::create_directory(layout_.netmail());
        for (const std::string& name : c.existing) dir_.write("netmail/" + name, "x");
        if (!c.lastRead.empty()) dir_.write("netmail/LASTREAD", c.lastRead);
        dropPacket("00000001.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                       .message(netmailToSysop("first"))
                                       .message(netmailToSysop("second")));
        ProgramResult result = toss();
        ASSERT_EQ(result.exitCode, 0) << result.output;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const std::string path = layout_.netmail() + c.expected[i];
            ASSERT_TRUE(platform::fileExists(path)) << c.expected[i];
            EXPECT_TRUE(contains(dir_.read("netmail/" + c.expected[i]), i == 0 ? "first" : "second"));
        }
        // Two more than before, so neither message replaced an existing one or was written twice.
        EXPECT_EQ(platform::findFiles(layout_.netmail(), "*.MSG", 0).size(), c.existing.size() + 2);
    }
}

// The Hudson working copy (MSG*.ZVL and its commit record) would be taken
// for temporary netmail, however the directory is spelled or reached.
TEST_F(TossNode, ANetmailDirectoryThatIsTheMessageBaseIsRefused) {
    // This toss runs with the directories still apart, so that the base holds a message which the
    // refused runs could damage.
    dropPacket("00000001.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                   .message(echo("HUDSON.AREA", "Already stored", "00000001")));
    ASSERT_EQ(toss().exitCode, 0);
    nodeConfig_.msgBaseOptions |= MB_SHARING;
    const std::string messageBase = layout_.messageBase();
    fs::create_directory_symlink(messageBase, dir_.file("linked"));

    struct Case {
        const char* name;
        std::string netmail, personal;  // empty: as laid out
        const char* refusal;
    };
    const std::string separate = layout_.netmail();
    const char* netmailRefused = "The netmail directory must not be the message base directory!";
    const char* personalRefused = "The personal mail directory must not be the message base directory!";
    // The first five cases put the netmail directory on the base; the last keeps the netmail path
    // good, so that only the personal mail path can cause the refusal.
    const Case cases[] = {
        {"the same text", messageBase, "", netmailRefused},
        {"without the trailing separator", messageBase.substr(0, messageBase.size() - 1), "", netmailRefused},
        {"through a dot and a dot-dot", dir_.file("netmail/../msgbase/./"), "", netmailRefused},
        {"with backslashes", dir_.path() + "msgbase\\", "", netmailRefused},
        {"through a link", dir_.file("linked/"), "", netmailRefused},
        {"personal mail", separate, dir_.file("linked"), personalRefused},
    };
    // Taken once, after the toss that filled the base, so every case is held to the same state.
    const auto baseBefore = filesWithBytes(dir_, "msgbase/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setFieldText(nodeConfig_.netmailPath, c.netmail);
        setFieldText(nodeConfig_.personalMailPath, c.personal);
        saveConfig();
        // A refused run leaves the packet, so the next round writes the same file again, and the
        // last one still waits for the toss that ends the test.
        dropPacket("00000002.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                       .message(echo("HUDSON.AREA", "Into the working copy", "00000002"))
                                       .message(netmailToSysop("A netmail for the SysOp")));
        ProgramResult result = toss();
        EXPECT_EQ(result.exitCode, 4) << result.output;
        EXPECT_TRUE(contains(result.output, c.refusal)) << result.output;
        EXPECT_TRUE(platform::fileExists(layout_.inbound() + "00000002.PKT"));
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print the raw bytes of both maps on
        // failure.
        EXPECT_TRUE(filesWithBytes(dir_, "msgbase/") == baseBefore) << "the message base changed";
    }

    // Apart again, the packet is tossed.
    setFieldText(nodeConfig_.netmailPath, separate);
    setFieldText(nodeConfig_.personalMailPath, "");
    saveConfig();
    ProgramResult result = toss();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // One message from the first toss and one from the packet left waiting; the six refused runs
    // added none. Boards count from 1, the array from 0.
    EXPECT_EQ(checkHudsonBase(layout_.messageBase()).activeMsgs[HUDSON_BOARD - 1], 2);
    EXPECT_TRUE(platform::fileExists(layout_.netmail() + "1.MSG"));
}

}  // namespace
