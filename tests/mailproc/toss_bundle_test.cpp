// ZARVO2 Toss and the mail bundles in the inbound: each packet of a bundle
// is tossed exactly once, whether the bundle gives its packets in one run or
// over two, and wherever a run is killed; the private directory a bundle
// is unpacked in is never reached through a link, and neither is a packet
// or a bundle that is a link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mailproc/archivers.h"
#include "platform/clock.h"
#include "platform/names.h"
#include "shared/config_tables.h"
#include "shared/text_field.h"
#include "support/kill_points.h"
#include "support/stub_programs.h"
#include "support/toss_node.h"
#include "tools/lib/packet_builder.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> PACKETS = {"A.PKT", "B.PKT"};
constexpr const char* BUNDLE = "0000FFFF.SU0";

class TossBundle : public TossNode {
protected:
    void SetUp() override {
        TossNode::SetUp();
        setFieldText(nodeConfig_.decompressLines[ARCHIVE_ZIP].command, "unz");
        saveConfig();
        staging_ = dir_.makeDir("staging");
        for (const std::string& name : PACKETS)
            dir_.write("staging/" + name, PacketBuilder(PacketKind::Type2Plus, LINK_A, OURS)
                                              .message(netmailToSysop("Netmail of " + name))
                                              .bytes());
    }

    // The stand-in archiver copies the packets named into its working
    // directory, then ends with the errorlevel given.
    void archiverGives(const std::vector<std::string>& packets, int errorlevel = 0) {
        std::string script;
        for (const std::string& name : packets) script += "cp '" + staging_ + name + "' . || exit 9\n";
        stubs_.make("unz", script + "exit " + std::to_string(errorlevel));
    }
    void dropBundle() const { dir_.write(std::string("inbound/") + BUNDLE, "PK\x03\x04" + std::string(40, 'z')); }
    void emptyDirectory(const std::string& directory) const {
        fs::remove_all(directory);
        fs::create_directory(directory);
    }

    // The packet each stored netmail came in, once per time it was stored;
    // sorted.
    std::vector<std::string> storedNetmail() const {
        std::vector<std::string> packets;
        for (const platform::DirEntry& file : platform::findFiles(layout_.netmail(), "*.MSG", 0)) {
            const std::string text = dir_.read("netmail/" + file.name);
            for (const std::string& name : PACKETS)
                if (contains(text, "Netmail of " + name)) packets.push_back(name);
        }
        std::sort(packets.begin(), packets.end());
        return packets;
    }
    // Every entry of the inbound but the directories a test put there.
    std::vector<std::string> inboundEntries() const {
        std::vector<std::string> names;
        for (const std::string& name : platform::directoryNames(layout_.inbound()))
            if (platform::entryType(layout_.inbound() + name) != platform::EntryType::Directory ||
                name == UNPACK_DIRECTORY)
                names.push_back(name);
        return names;
    }

    std::string staging_;
    StubPrograms stubs_{dir_.path() + "bin"};
};

// The bundle gives only part of its packets at first; the next run gets the
// rest once the obstacle is gone, and no packet is tossed again.
TEST_F(TossBundle, APacketOfABundleIsTossedOnceWhenTheBundleTakesTwoRuns) {
    struct Case {
        const char* name;
        bool archiverFails;       // else the inbound has no free name for B.PKT
        std::vector<std::string> storedAfterFirstRun;
    };
    const Case cases[] = {
        {"the archiver fails after one packet", true, {}},
        {"a packet finds no free name in the inbound", false, {"A.PKT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyDirectory(layout_.netmail());
        emptyDirectory(layout_.inbound());
        dropBundle();
        std::vector<std::string> obstacles;
        if (c.archiverFails) {
            archiverGives({"A.PKT"}, 2);
        } else {
            // B.PKT and every fresh name the run may give it are taken: the
            // names come from the run serials, which start at the floor
            // stored in the configuration while that is a little ahead.
            const std::uint32_t floor = (platform::wallNow() + 3600) * 16;
            nodeConfig_.runSerialFloor = floor;
            saveConfig();
            obstacles.push_back("B.PKT");
            for (std::uint32_t serial = floor; serial < floor + 300; ++serial) {
                char name[16];
                std::snprintf(name, sizeof name, "%08X.PKT", serial);
                obstacles.emplace_back(name);
            }
            for (const std::string& name : obstacles) fs::create_directory(layout_.inbound() + name);
            archiverGives(PACKETS);
        }
        ProgramResult first = toss();
        ASSERT_EQ(first.exitCode, 0) << first.output;
        EXPECT_EQ(storedNetmail(), c.storedAfterFirstRun);

        for (const std::string& name : obstacles) fs::remove(layout_.inbound() + name);
        archiverGives(PACKETS);
        ProgramResult second = toss();
        ASSERT_EQ(second.exitCode, 0) << second.output;
        EXPECT_EQ(storedNetmail(), PACKETS) << dir_.read("zarvo.log");
        EXPECT_TRUE(inboundEntries().empty()) << inboundEntries().front();
    }
}

// Killed at any change until its bundle's last packet is tossed, and run
// again: each packet of the bundle is tossed, once.
TEST_F(TossBundle, ATossKilledAnywhereLeavesEachPacketOfTheBundleTossedOnce) {
    archiverGives(PACKETS);
    for (int change = 1;; ++change) {
        const std::string where = "killed at change " + std::to_string(change);
        emptyDirectory(layout_.netmail());
        emptyDirectory(layout_.inbound());
        dropBundle();
        runZarvo2(dir_.path(), {"toss"}, change);
        if (inboundEntries().empty()) {
            EXPECT_EQ(storedNetmail(), PACKETS) << where;
            break;
        }
        ProgramResult result = toss();
        ASSERT_EQ(result.exitCode, 0) << where << result.output;
        EXPECT_EQ(storedNetmail(), PACKETS) << where;
        EXPECT_TRUE(inboundEntries().empty()) << where << ": " << inboundEntries().front();
        if (HasFailure()) break;
    }
}

// Whatever stands where the private directory goes is removed itself; what
// a link there names is never touched, and the bundle is unpacked.
TEST_F(TossBundle, ALinkInThePlaceOfThePrivateDirectoryIsNeverFollowed) {
    const std::string outside = dir_.makeDir("outside");
    dir_.write("outside/keep", "kept");
    archiverGives(PACKETS);
    struct Case {
        const char* name;
        void (*place)(const std::string& entry, const std::string& outside);
    };
    const Case cases[] = {
        {"a link to a directory", [](const std::string& entry, const std::string& outside) {
             fs::create_directory_symlink(outside, entry);
         }},
        {"a link to a file", [](const std::string& entry, const std::string& outside) {
             fs::create_symlink(outside + "keep", entry);
         }},
        {"a dangling link", [](const std::string& entry, const std::string& outside) {
             fs::create_symlink(outside + "nothing", entry);
         }},
        {"a file", [](const std::string& entry, const std::string&) { std::ofstream(entry) << "x"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyDirectory(layout_.netmail());
        emptyDirectory(layout_.inbound());
        dropBundle();
        c.place(layout_.inbound() + UNPACK_DIRECTORY, outside);
        ProgramResult result = toss();
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(platform::directoryNames(outside), std::vector<std::string>{"keep"});
        EXPECT_EQ(dir_.read("outside/keep"), "kept");
        EXPECT_EQ(storedNetmail(), PACKETS) << dir_.read("zarvo.log");
        EXPECT_TRUE(inboundEntries().empty()) << inboundEntries().front();
    }
}

// An entry named as a packet or a bundle, in the inbound or the directory
// of local packets, that is a link (to a file outside the node, to a packet,
// to a bundle) is set aside under an ERR name with a line in the log, the
// link itself: nothing is read through it, what it names stays as it was,
// and the next run finds nothing to do with it.
TEST_F(TossBundle, APacketOrBundleThatIsALinkIsSetAsideNeverFollowed) {
    archiverGives(PACKETS);
    const std::string local = dir_.makeDir("local");
    setFieldText(nodeConfig_.localPktPath, local);
    saveConfig();
    const std::string bundle = dir_.path() + "bundle.zip";
    dir_.write("bundle.zip", "PK\x03\x04" + std::string(40, 'z'));
    struct Case {
        const char* name;
        std::string link, target;
    };
    const Case cases[] = {
        {"a packet that names a system file", layout_.inbound() + "00000001.PKT", "/etc/passwd"},
        {"a packet outside the node", layout_.inbound() + "00000002.PKT", staging_ + PACKETS[0]},
        {"a local packet outside the node", local + "00000003.PKT", staging_ + PACKETS[1]},
        {"a bundle outside the node", layout_.inbound() + BUNDLE, bundle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyDirectory(layout_.netmail());
        std::string before;
        ASSERT_TRUE(platform::readWholeFile(c.target, before));
        fs::create_symlink(c.target, c.link);
        for (int run = 1; run <= 2; ++run) {
            ProgramResult result = toss();
            ASSERT_EQ(result.exitCode, 0) << result.output;
        }
        const std::string setAside = c.link.substr(0, c.link.rfind('.')) + ".ERR";
        EXPECT_EQ(platform::entryType(setAside), platform::EntryType::Link) << dir_.read("zarvo.log");
        EXPECT_EQ(platform::entryType(c.link), platform::EntryType::Missing);
        std::string after;
        EXPECT_TRUE(platform::readWholeFile(c.target, after));
        EXPECT_EQ(after, before);
        EXPECT_TRUE(storedNetmail().empty()) << dir_.read("zarvo.log");
        const std::string log = dir_.read("zarvo.log");
        const std::string line = c.link + " is not a plain file (a link, a device or a pipe): set aside as *.ERR";
        EXPECT_EQ(log.find(line), log.rfind(line)) << log;
        EXPECT_NE(log.find(line), std::string::npos) << log;
        fs::remove(setAside);
    }
}

}  // namespace
