// ZARVO2 Toss and the netmail directory around it: a netmail or
// personal-mail directory that is the message-base directory is refused
// before anything is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/names.h"
#include "shared/text_field.h"
#include "support/hudson_checker.h"
#include "support/toss_node.h"
#include "tools/lib/packet_builder.h"

namespace {

namespace fs = std::filesystem;

// Every file of a directory with its bytes.
std::map<std::string, std::string> filesWithBytes(const TempDir& dir, const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.file(directory)))
        if (entry.is_regular_file()) {
            const std::string name = entry.path().filename().string();
            files[name] = dir.read(directory + name);
        }
    return files;
}

// The Hudson working copy (MSG*.ZVL and its commit record) would be taken
// for temporary netmail, however the directory is spelled or reached.
TEST_F(TossNode, ANetmailDirectoryThatIsTheMessageBaseIsRefused) {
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
    const Case cases[] = {
        {"the same text", messageBase, "", netmailRefused},
        {"without the trailing separator", messageBase.substr(0, messageBase.size() - 1), "", netmailRefused},
        {"through a dot and a dot-dot", dir_.file("netmail/../msgbase/./"), "", netmailRefused},
        {"with backslashes", dir_.path() + "msgbase\\", "", netmailRefused},
        {"through a link", dir_.file("linked/"), "", netmailRefused},
        {"personal mail", separate, dir_.file("linked"), personalRefused},
    };
    const auto baseBefore = filesWithBytes(dir_, "msgbase/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setFieldText(nodeConfig_.netmailPath, c.netmail);
        setFieldText(nodeConfig_.personalMailPath, c.personal);
        saveConfig();
        dropPacket("00000002.PKT", PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                       .message(echo("HUDSON.AREA", "Into the working copy", "00000002"))
                                       .message(netmailToSysop("A netmail for the SysOp")));
        ProgramResult result = toss();
        EXPECT_EQ(result.exitCode, 4) << result.output;
        EXPECT_TRUE(contains(result.output, c.refusal)) << result.output;
        EXPECT_TRUE(platform::fileExists(layout_.inbound() + "00000002.PKT"));
        EXPECT_TRUE(filesWithBytes(dir_, "msgbase/") == baseBefore) << "the message base changed";
    }

    // Apart again, the packet is tossed.
    setFieldText(nodeConfig_.netmailPath, separate);
    setFieldText(nodeConfig_.personalMailPath, "");
    saveConfig();
    ProgramResult result = toss();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(checkHudsonBase(layout_.messageBase()).activeMsgs[HUDSON_BOARD - 1], 2);
    EXPECT_TRUE(platform::fileExists(layout_.netmail() + "1.MSG"));
}

}  // namespace
