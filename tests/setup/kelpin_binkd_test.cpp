// Nodes whose areas and links are made in KELPIN2 alone, driven in tmux at
// 80 x 25 as a SysOp drives it, that then exchange mail through binkd.
// Two nodes: at each the AreaMgr defaults, the other node in the Node Manager
// and an echo area in the Area Manager, linked from the area form's export
// list at A and from the node's area lists at B. Then mail goes both ways: a
// message posted at A is scanned into a zip bundle, carried to B by binkd and
// tossed into B's Hudson base; a reply and an AreaFix request posted at B go
// back the same way, and after A's toss KELPIN2 at A shows B in the export
// list of the area it asked for.
// And a new SysOp's first node, from an empty directory, whose first toss
// logs and keeps bad mail and duplicates, with crashmail as its uplink.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/file.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/log.h"
#include "shared/text_field.h"
#include "support/archive_fixtures.h"
#include "support/binkd_mailer.h"
#include "support/crashmail_node.h"
#include "support/hudson_checker.h"
#include "support/jam_checker.h"
#include "support/kelpin_exit.h"
#include "support/netmail_fixture.h"
#include "support/run_program.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/record_fixtures.h"

namespace {

const NodeAddress NODE_A{2, 280, 1, 0};
const NodeAddress NODE_B{2, 280, 2, 0};
constexpr const char* ECHO_AREA = "E2E.ECHO";
constexpr const char* ASKED_AREA = "E2E.SECOND";  // the area B asks A's AreaFix for
constexpr const char* PACKET_PASSWORD = "E2E";
constexpr const char* AREAFIX_PASSWORD = "BOBFIX";  // B's AreaMgr password at A
constexpr int ECHO_BOARD = 1;
constexpr int POLL_TIMEOUT_MS = 10000;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each key on its own, so that an Escape is never read as the start of the
// key after it.
void press(TmuxSession& session, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) session.sendKeys({key});
}

void typeAndEnter(TmuxSession& session, const std::string& text) {
    session.type(text);
    session.sendKeys({"Enter"});
}

// Moves to a form item by its hot letter; the item is known by its help line.
::testing::AssertionResult moveTo(TmuxSession& session, const std::string& letter, const std::string& help) {
    press(session, {letter});
    if (session.waitFor(help)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no item with the help \"" << help << "\"\n" << session.capture();
}

// Group A picked in the groups window of the current item: a letter picks an
// area's one group, while a node's set of groups is toggled and then taken
// with Enter.
void pickGroupA(TmuxSession& session, bool set) {
    press(session, {"Enter"});
    ASSERT_TRUE(session.waitFor(" Groups ╕")) << session.capture();
    press(session, {"a"});
    if (set) press(session, {"Enter"});
    ASSERT_TRUE(session.waitForGone(" Groups ╕")) << session.capture();
}

// One of the two nodes: a configuration for binkd (zip bundles announced in
// Binkley-style flow files) and, once KELPIN2 has saved them, its areas and
// nodes.
struct Node {
    NodeAddress address;
    NodeLayout layout;
    std::string sysop;

    ConfigRecord configuration() const {
        ConfigRecord record = binkdNodeConfig(layout, address);
        setFieldText(record.sysopName, sysop);
        record.maxExports = 64;
        return record;
    }
    // The record files of this node become the ones the fixtures read.
    void select() const {
        configDirectory = layout.root;
        ASSERT_TRUE(readConfigFile(layout.configFile(), config));
    }
    std::string log() const {
        std::string text;
        platform::readWholeFile(layout.logFile(), text);
        return text;
    }
    ProgramResult run(const std::string& program, std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), program);
        return runCaptured(arguments, {{"ZARVO", layout.root}});
    }
    std::unique_ptr<TmuxSession> kelpin() const {
        auto session = std::make_unique<TmuxSession>(
            std::string(KELPIN2_PATH), std::vector<std::pair<std::string, std::string>>{
                                           {"ZARVO", layout.root}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}});
        EXPECT_TRUE(session->waitFor(" Main ")) << session->capture();
        return session;
    }
    // The live messages of the Hudson base that carry `body`, each on
    // `board`.
    int stored(const std::string& body, int board = ECHO_BOARD) const {
        HudsonCheck base = checkHudsonBase(layout.messageBase());
        EXPECT_TRUE(base.problems.empty()) << describeProblems(base);
        int found = 0;
        for (const CheckedMessage& message : base.messages) {
            if (message.deleted || !contains(message.text, body)) continue;
            EXPECT_EQ(message.board, board) << message.text;
            ++found;
        }
        return found;
    }
};

// KELPIN2 driven in tmux with the keys a SysOp presses, in the tests of
// this file; each skips where a peer it needs is not installed.
class KelpinKeys : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        if (BinkdMailer::program().empty()) GTEST_SKIP() << "binkd is not installed";
        if (findProgram({"/usr/bin/zip", "/usr/local/bin/zip"}).empty() ||
            findProgram({"/usr/bin/unzip", "/usr/local/bin/unzip"}).empty())
            GTEST_SKIP() << "zip or unzip is not installed";
    }

    // Miscellaneous, AreaMgr defaults, opened from the main menu.
    static void openAreaDefaults(TmuxSession& session) {
        press(session, {"m", "Enter"});
        ASSERT_TRUE(session.waitFor("General options")) << session.capture();
        ASSERT_TRUE(moveTo(session, "a", "Main address and AKA's 1-15"));
        ASSERT_TRUE(moveTo(session, "a", "AKA's 16-31"));
        ASSERT_TRUE(moveTo(session, "a", "Default settings used for new areas"));
        press(session, {"Enter"});
        ASSERT_TRUE(session.waitFor(" AreaMgr defaults ╕")) << session.capture();
    }
    // F10 keeps them; back in the main menu.
    static void closeAreaDefaults(TmuxSession& session) {
        press(session, {"F10"});
        ASSERT_TRUE(session.waitForGone(" AreaMgr defaults ╕")) << session.capture();
        press(session, {"Escape"});
        ASSERT_TRUE(session.waitForGone("General options")) << session.capture();
    }

    // Miscellaneous, AreaMgr defaults: new areas on Hudson boards in group A,
    // open to AreaFix when `areaFix`.
    static void setAreaDefaults(TmuxSession& session, bool areaFix) {
        ASSERT_NO_FATAL_FAILURE(openAreaDefaults(session));
        ASSERT_TRUE(moveTo(session, "b", "Message base type to be used for a new area"));
        press(session, {"Enter", "h", "Enter"});
        ASSERT_TRUE(session.waitFor("Board type   Hudson")) << session.capture();
        if (areaFix) {
            ASSERT_TRUE(moveTo(session, "a", "Allow systems to connect and disconnect this area themselves"));
            press(session, {"Enter"});
            ASSERT_TRUE(session.waitFor("AreaFix      Yes")) << session.capture();
        }
        ASSERT_TRUE(moveTo(session, "g", "Group of areas to which this area belongs"));
        pickGroupA(session, false);
        ASSERT_NO_FATAL_FAILURE(closeAreaDefaults(session));
    }

    // Node manager, Ins: the other node in group A with the packet password,
    // its AreaMgr password when one is given and its netmail packed for it
    // direct when `packNetmail`; bundles are zipped, the default archiver.
    // Left in the Node Manager with the node current.
    static void addNode(TmuxSession& session, const Node& other, const std::string& areaMgrPassword,
                        bool packNetmail) {
        press(session, {"n", "Enter"});
        ASSERT_TRUE(session.waitFor("**** Empty ****")) << session.capture();
        press(session, {"IC"});
        ASSERT_TRUE(session.waitFor("Name of the SysOp")) << session.capture();
        press(session, {"Enter"});
        typeAndEnter(session, other.sysop);
        ASSERT_TRUE(moveTo(session, "s", "Node number"));
        press(session, {"Enter"});
        typeAndEnter(session, formatNodeAddress(other.address));
        ASSERT_TRUE(session.waitFor("System       " + formatNodeAddress(other.address))) << session.capture();
        ASSERT_TRUE(moveTo(session, "g", "Groups of message areas available to a node"));
        pickGroupA(session, true);
        ASSERT_TRUE(session.waitFor("Groups       A")) << session.capture();
        EXPECT_TRUE(contains(session.capture(), "Compression  ZIP")) << session.capture();
        ASSERT_TRUE(moveTo(session, "p", "Directory where uncompressed PKT files should be stored"));
        ASSERT_TRUE(moveTo(session, "p", "Pack netmail direct for this node"));
        if (packNetmail) {
            press(session, {"Enter"});
            ASSERT_TRUE(session.waitFor("Pack netm.   Yes")) << session.capture();
        }
        ASSERT_TRUE(moveTo(session, "p", "Password put in outgoing mail packets"));
        press(session, {"Enter"});
        typeAndEnter(session, PACKET_PASSWORD);
        ASSERT_TRUE(session.waitFor(std::string("Packet pwd   ") + PACKET_PASSWORD)) << session.capture();
        if (!areaMgrPassword.empty()) {
            ASSERT_TRUE(moveTo(session, "Up", "Password for AreaMgr requests"));
            press(session, {"Enter"});
            typeAndEnter(session, areaMgrPassword);
            ASSERT_TRUE(session.waitFor("AreaMgr pwd  " + areaMgrPassword)) << session.capture();
        }
        press(session, {"F10"});
        ASSERT_TRUE(session.waitFor(" 1/1 ")) << session.capture();
    }

    // F10 leaves the Node Manager, saving.
    static void leaveNodeManager(TmuxSession& session) {
        press(session, {"F10"});
        ASSERT_TRUE(session.waitForGone(" Node Manager ")) << session.capture();
    }

    // Area manager, Ins: an area with this tag, linked to `link` from its
    // export list when one is given; it comes last in tag order, the
    // `place`th area, on Hudson board `place`, or in the JAM base `jamName`
    // (a path, typed over the name the tag gave the base) when one is given.
    // Left in the Area Manager.
    static void addArea(TmuxSession& session, const std::string& tag, const NodeAddress* link, int place,
                        const std::string& jamName = "") {
        press(session, {"IC"});
        ASSERT_TRUE(session.waitFor("Name of the area (echo tag)")) << session.capture();
        press(session, {"Enter"});
        typeAndEnter(session, tag);
        ASSERT_TRUE(session.waitFor("Area name    " + tag)) << session.capture();
        if (!jamName.empty()) {
            ASSERT_TRUE(moveTo(session, "j", "Path and file name of the JAM message base"));
            press(session, {"Enter", "C-y"});
            typeAndEnter(session, jamName);
            ASSERT_TRUE(session.waitFor(jamName + " ")) << session.capture();
        }
        if (link) {
            ASSERT_TRUE(moveTo(session, "e", "Nodes to which the echo area is exported"));
            press(session, {"Enter"});
            ASSERT_TRUE(session.waitFor(" Nodes ")) << session.capture();
            press(session, {"IC"});
            ASSERT_TRUE(session.waitFor("Insert node")) << session.capture();
            typeAndEnter(session, formatNodeAddress(*link));
            ASSERT_TRUE(session.waitForGone("Insert node")) << session.capture();
            press(session, {"Escape"});
            ASSERT_TRUE(session.waitForGone(" Nodes ")) << session.capture();
            ASSERT_TRUE(session.waitFor("Export       " + formatNodeAddress(*link))) << session.capture();
        }
        press(session, {"F10"});
        const std::string counter = " " + std::to_string(place) + "/" + std::to_string(place) + " ";
        ASSERT_TRUE(session.waitFor(counter)) << session.capture();
        ASSERT_TRUE(session.waitFor("Area name    " + tag)) << session.capture();
        const std::string board = jamName.empty() ? std::to_string(place) + " " : "None ";
        EXPECT_TRUE(contains(session.capture(), "Board        " + board)) << session.capture();
    }

    // Escape from the main menu, and the configuration saved; `box` gets the
    // screen of the box that names unset settings, when it shows.
    static void leaveSaving(TmuxSession& session, std::string* box = nullptr) {
        press(session, {"Escape"});
        ASSERT_TRUE(answerSaveQuestion(session, "y", box));
    }

    void post(const Node& node, const std::string& text, const std::vector<std::string>& arguments) {
        dir_.write("post.txt", text);
        std::vector<std::string> call = {"post", dir_.file("post.txt")};
        call.insert(call.end(), arguments.begin(), arguments.end());
        const ProgramResult posted = node.run(MUDREY2_PATH, call);
        ASSERT_EQ(posted.exitCode, 0) << posted.output << node.log();
    }

    void runZarvo(const Node& node, const std::string& command) {
        const ProgramResult result = node.run(ZARVO2_PATH, {command});
        ASSERT_EQ(result.exitCode, 0) << command << "\n" << result.output << node.log();
    }

    // binkd at `caller` calls binkd at `callee` once; everything the caller
    // had for the callee arrives in the callee's inbound.
    static void carry(BinkdMailer& caller, BinkdMailer& callee) {
        ASSERT_TRUE(callee.serve()) << callee.error();
        EXPECT_TRUE(caller.poll(callee, POLL_TIMEOUT_MS)) << caller.log() << callee.log();
        callee.stop();
    }

    TempDir dir_;
};

// Two nodes, A and B, set up in KELPIN2 over configurations for binkd.
class KelpinBinkd : public KelpinKeys {
protected:
    void SetUp() override {
        KelpinKeys::SetUp();
        if (IsSkipped()) return;
        for (const Node* node : {&a_, &b_}) ASSERT_TRUE(writeNode(node->layout, node->configuration()));
    }

    // A: the defaults with AreaFix, B with its passwords, then the echo area
    // exported to B and the area B will ask for, linked to nobody.
    void setUpA() {
        auto session = a_.kelpin();
        ASSERT_NO_FATAL_FAILURE(setAreaDefaults(*session, true));
        ASSERT_NO_FATAL_FAILURE(addNode(*session, b_, AREAFIX_PASSWORD, false));
        ASSERT_NO_FATAL_FAILURE(leaveNodeManager(*session));
        press(*session, {"a", "Enter"});
        ASSERT_TRUE(session->waitFor("**** Empty ****")) << session->capture();
        ASSERT_NO_FATAL_FAILURE(addArea(*session, ECHO_AREA, &b_.address, ECHO_BOARD));
        ASSERT_NO_FATAL_FAILURE(addArea(*session, ASKED_AREA, nullptr, ECHO_BOARD + 1));
        EXPECT_FALSE(contains(session->capture(), "Export       2:280/2")) << session->capture();
        press(*session, {"Escape"});
        ASSERT_TRUE(session->waitForGone("Echo mail areas")) << session->capture();
        ASSERT_NO_FATAL_FAILURE(leaveSaving(*session));
    }

    // B: the echo area first, then A, linked to it from A's area lists (F8).
    void setUpB() {
        auto session = b_.kelpin();
        ASSERT_NO_FATAL_FAILURE(setAreaDefaults(*session, false));
        press(*session, {"a", "Enter"});
        ASSERT_TRUE(session->waitFor("**** Empty ****")) << session->capture();
        ASSERT_NO_FATAL_FAILURE(addArea(*session, ECHO_AREA, nullptr, ECHO_BOARD));
        press(*session, {"Escape"});
        ASSERT_TRUE(session->waitForGone("Echo mail areas")) << session->capture();
        ASSERT_NO_FATAL_FAILURE(addNode(*session, a_, "", true));
        press(*session, {"F8"});
        ASSERT_TRUE(session->waitFor(" Active areas ")) << session->capture();
        press(*session, {"IC"});
        ASSERT_TRUE(session->waitFor(" Non-active areas ")) << session->capture();
        ASSERT_TRUE(session->waitFor(std::string(" ") + ECHO_AREA + " ")) << session->capture();
        press(*session, {"Enter"});
        ASSERT_TRUE(session->waitForGone(" Non-active areas ")) << session->capture();
        ASSERT_TRUE(session->waitFor(std::string(" ") + ECHO_AREA + " ")) << session->capture();
        press(*session, {"Escape"});
        ASSERT_TRUE(session->waitForGone(" Active areas ")) << session->capture();
        ASSERT_NO_FATAL_FAILURE(leaveNodeManager(*session));
        ASSERT_NO_FATAL_FAILURE(leaveSaving(*session));
    }

    // What KELPIN2 saved at `node`: the other node with its passwords and
    // netmail packing, and the areas on their boards in group A, linked as
    // given.
    void expectSaved(const Node& node, const Node& other, const std::string& areaMgrPassword, bool packNetmail,
                     const std::vector<std::pair<std::string, bool>>& areas) {
        node.select();
        const std::vector<NodeRecord> nodes = readNodeFile();
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0].address, other.address);
        EXPECT_EQ(fieldText(nodes[0].sysopName), other.sysop);
        EXPECT_EQ(+nodes[0].groups, GROUP_A);
        EXPECT_EQ(+nodes[0].compression, ARCHIVE_ZIP);
        EXPECT_EQ(fieldText(nodes[0].packetPassword), PACKET_PASSWORD);
        EXPECT_EQ(fieldText(nodes[0].areaMgrPassword), areaMgrPassword);
        EXPECT_EQ((nodes[0].flags & NODE_PACK_NETMAIL) != 0, packNetmail);
        const std::vector<AreaRecord> saved = readAreaFile();
        ASSERT_EQ(saved.size(), areas.size());
        for (std::size_t i = 0; i < areas.size(); ++i) {
            SCOPED_TRACE(areas[i].first);
            EXPECT_EQ(fieldText(saved[i].tag), areas[i].first);
            EXPECT_EQ(+saved[i].hudsonBoard, ECHO_BOARD + static_cast<int>(i));
            EXPECT_EQ(+saved[i].groups, GROUP_A);
            EXPECT_EQ(findExport(saved[i], other.address, config.maxExports), areas[i].second ? 0 : -1);
        }
    }

    const Node a_{NODE_A, NodeLayout{dir_.makeDir("a")}, "Ann A"};
    const Node b_{NODE_B, NodeLayout{dir_.makeDir("b")}, "Bob B"};
    BinkdMailer mailerA_{NODE_A, a_.layout.root, a_.layout.inbound(), a_.layout.outbound()};
    BinkdMailer mailerB_{NODE_B, b_.layout.root, b_.layout.inbound(), b_.layout.outbound()};
};

TEST_F(KelpinBinkd, AreasAndNodesMadeInKelpinCarryMailBothWaysAndAnAreaFixRequestShowsInKelpin) {
    ASSERT_NO_FATAL_FAILURE(setUpA());
    ASSERT_NO_FATAL_FAILURE(expectSaved(a_, b_, AREAFIX_PASSWORD, false, {{ECHO_AREA, true}, {ASKED_AREA, false}}));
    ASSERT_NO_FATAL_FAILURE(setUpB());
    ASSERT_NO_FATAL_FAILURE(expectSaved(b_, a_, "", true, {{ECHO_AREA, true}}));

    // A to B: posted, scanned into a bundle for B, carried and tossed.
    ASSERT_NO_FATAL_FAILURE(
        post(a_, "Made in Kelpin, carried by binkd.\n", {ECHO_AREA, "-subj", "From A", "-to", "All"}));
    ASSERT_NO_FATAL_FAILURE(runZarvo(a_, "scan"));
    EXPECT_TRUE(platform::fileExists(a_.layout.outbound() + "01180002.flo")) << a_.log();
    ASSERT_NO_FATAL_FAILURE(carry(mailerA_, mailerB_));
    ASSERT_NO_FATAL_FAILURE(runZarvo(b_, "toss"));
    EXPECT_EQ(b_.stored("Made in Kelpin, carried by binkd."), 1) << b_.log();

    // B to A: a reply in the echo area and a request to A's AreaFix.
    ASSERT_NO_FATAL_FAILURE(post(b_, "And back again.\n", {ECHO_AREA, "-subj", "From B", "-to", "Ann A"}));
    ASSERT_NO_FATAL_FAILURE(
        post(b_, std::string("+") + ASKED_AREA + "\n",
             {"#netdir", "-to", "AreaFix", "-subj", AREAFIX_PASSWORD, "-dest", formatNodeAddress(NODE_A)}));
    ASSERT_NO_FATAL_FAILURE(runZarvo(b_, "scan"));
    ASSERT_NO_FATAL_FAILURE(runZarvo(b_, "pack"));
    ASSERT_NO_FATAL_FAILURE(carry(mailerB_, mailerA_));
    ASSERT_NO_FATAL_FAILURE(runZarvo(a_, "toss"));
    EXPECT_EQ(a_.stored("And back again."), 1) << a_.log();
    ASSERT_NO_FATAL_FAILURE(a_.select());
    const std::vector<AreaRecord> areas = readAreaFile();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(findExport(areas[1], NODE_B, config.maxExports), 0) << a_.log() << b_.log();
    int reports = 0;
    for (const std::string& name : NetmailFixture::names(a_.layout.netmail()))
        reports += fieldText(NetmailFixture::headerOf(dir_.read("a/netmail/" + name)).subject) ==
                   "Zarvo AreaMgr status report";
    EXPECT_EQ(reports, 1) << a_.log();

    // KELPIN2 at A shows B in the export list of the area B asked for.
    auto session = a_.kelpin();
    press(*session, {"a", "Enter"});
    ASSERT_TRUE(session->waitFor(" 1/2 ")) << session->capture();
    press(*session, {"Right"});
    ASSERT_TRUE(session->waitFor(" 2/2 ")) << session->capture();
    ASSERT_TRUE(session->waitFor(std::string("Area name    ") + ASKED_AREA)) << session->capture();
    EXPECT_TRUE(session->waitFor("Export       2:280/2")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForGone("Echo mail areas")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
}

// A new SysOp's first node, made from an empty configuration directory with
// KELPIN2's keys alone: the address, binkd as the mailer with busy flags,
// the bad and duplicate boards, the JAM directory and origin line of new
// areas, the directories (created from their fields) and the log, the uplink
// with a packet password and zipped bundles, and two JAM areas linked to
// it. The save names nothing as unset. The first toss of the uplink's bundle
// logs, stores the mail of both areas, of an unknown area on the bad board
// and a duplicate on the duplicate board; a message written here then leaves
// in a zip bundle through binkd, and crashmail at the uplink tosses it with
// the origin line set in KELPIN2.
class KelpinFirstSetup : public KelpinKeys {
protected:
    static constexpr const char* FIRST_AREA = "FIRST.ECHO";
    static constexpr const char* SECOND_AREA = "SECOND.ECHO";
    static constexpr const char* UNKNOWN_AREA = "NOT.CARRIED";
    static constexpr const char* ORIGIN = "First node, set up in Kelpin";
    static constexpr int BAD_BOARD = 1, DUP_BOARD = 2;

    void SetUp() override {
        KelpinKeys::SetUp();
        if (IsSkipped()) return;
        if (findProgram("crashmail").empty()) GTEST_SKIP() << "crashmail is not installed";
    }

    std::string jamDirectory() const { return node_.layout.root + "jam/"; }

    // Miscellaneous, General options: the SysOp, and binkd as the mailer
    // with busy flags.
    void setGeneralOptions(TmuxSession& session) const {
        press(session, {"m", "Enter", "Enter"});
        ASSERT_TRUE(session.waitFor(" General ╕")) << session.capture();
        press(session, {"Enter"});
        typeAndEnter(session, node_.sysop);
        ASSERT_TRUE(session.waitFor("SysOp name     " + node_.sysop)) << session.capture();
        press(session, {"Down", "Enter"});
        ASSERT_TRUE(session.waitFor("│ Binkley/binkd/Portal │")) << session.capture();
        press(session, {"Down", "Down", "Down", "Enter"});
        ASSERT_TRUE(session.waitFor("Mailer         Binkley/binkd/Portal")) << session.capture();
        press(session, {"Down", "Enter"});
        ASSERT_TRUE(session.waitFor("Busy flags  Yes")) << session.capture();
        press(session, {"Escape"});
        ASSERT_TRUE(session.waitForGone(" General ╕")) << session.capture();
    }

    // Miscellaneous, Message base: the first two boards of the grid for bad
    // messages and duplicates; then Addresses 1, the main address.
    void setBoardsAndAddress(TmuxSession& session) const {
        press(session, {"Down", "Enter"});
        ASSERT_TRUE(session.waitFor(" Message base ╕")) << session.capture();
        for (const auto& [letter, help, shown] :
             {std::tuple{"b", "Where the bad messages are stored", "Bad message board    1 "},
              std::tuple{"d", "Where the duplicate messages are stored", "Dupl. message board  2 "}}) {
            ASSERT_TRUE(moveTo(session, letter, help));
            press(session, {"Enter"});
            ASSERT_TRUE(session.waitFor(" Available boardnumbers ╕")) << session.capture();
            press(session, {"Home", "Enter"});
            ASSERT_TRUE(session.waitFor(shown)) << session.capture();
        }
        press(session, {"Escape"});
        ASSERT_TRUE(session.waitForGone(" Message base ╕")) << session.capture();
        ASSERT_TRUE(moveTo(session, "a", "Main address and AKA's 1-15"));
        press(session, {"Enter", "Enter"});
        typeAndEnter(session, formatNodeAddress(node_.address));
        ASSERT_TRUE(session.waitFor("Main    " + formatNodeAddress(node_.address))) << session.capture();
        press(session, {"Escape", "Escape"});
        ASSERT_TRUE(session.waitForGone("General options")) << session.capture();
    }

    // AreaMgr defaults: new areas in JAM bases under a directory made from
    // the field, with the origin line.
    void setAreaDefaults(TmuxSession& session) const {
        ASSERT_NO_FATAL_FAILURE(openAreaDefaults(session));
        ASSERT_TRUE(moveTo(session, "b", "Message base type to be used for a new area"));
        press(session, {"Enter", "j", "Enter"});
        ASSERT_TRUE(session.waitFor("Board type   JAM")) << session.capture();
        ASSERT_TRUE(moveTo(session, "j", "Path and file name of the JAM message base"));
        press(session, {"Enter"});
        ASSERT_NO_FATAL_FAILURE(typeNewDirectory(session, jamDirectory()));
        ASSERT_TRUE(moveTo(session, "o", "Origin line that will be used for messages from your system"));
        press(session, {"Enter"});
        typeAndEnter(session, ORIGIN);
        ASSERT_TRUE(session.waitFor(std::string("Origin line  ") + ORIGIN)) << session.capture();
        ASSERT_NO_FATAL_FAILURE(closeAreaDefaults(session));
    }

    // A directory that does not exist yet typed into the field being edited
    // (without its final '/'), and created on the question that follows.
    static void typeNewDirectory(TmuxSession& session, const std::string& directory) {
        typeAndEnter(session, directory.substr(0, directory.size() - 1));
        ASSERT_TRUE(session.waitFor("Path not found. Create ?")) << session.capture();
        press(session, {"y"});
        ASSERT_TRUE(session.waitFor(directory + " ")) << session.capture();
        EXPECT_TRUE(platform::isDirectory(directory));
    }

    // System info: the four directories, made from their fields, and the log.
    void setDirectoriesAndLog(TmuxSession& session) const {
        press(session, {"s", "Enter"});
        ASSERT_TRUE(moveTo(session, "d", "Various path and file names"));
        press(session, {"Enter"});
        ASSERT_TRUE(session.waitFor(" Directories ╕")) << session.capture();
        const NodeLayout& layout = node_.layout;
        for (const std::string& directory :
             {layout.messageBase(), layout.netmail(), layout.inbound(), layout.outbound()}) {
            press(session, {"Enter"});
            ASSERT_NO_FATAL_FAILURE(typeNewDirectory(session, directory));
            press(session, {"Down"});
        }
        press(session, {"Escape"});
        ASSERT_TRUE(moveTo(session, "l", "Log file settings"));
        press(session, {"Enter"});
        ASSERT_TRUE(moveTo(session, "l", "Name of the Zarvo log file"));
        press(session, {"Enter"});
        typeAndEnter(session, layout.logFile());
        ASSERT_TRUE(session.waitFor("Log file name        " + layout.logFile())) << session.capture();
        press(session, {"Escape", "Escape"});
        ASSERT_TRUE(session.waitForGone(" System info ╕")) << session.capture();
    }

    // What the keys stored: the configuration, the uplink and the two areas.
    void expectSaved() const {
        node_.select();
        EXPECT_EQ(config.akas[0].address, node_.address);
        EXPECT_EQ(fieldText(config.sysopName), node_.sysop);
        EXPECT_EQ(+config.mailerType, MAILER_BINKLEY);
        EXPECT_NE(config.mailOptions & MAIL_BUSY_FLAGS, 0);
        EXPECT_EQ(+config.badBoard, BAD_BOARD);
        EXPECT_EQ(+config.dupBoard, DUP_BOARD);
        EXPECT_EQ(fieldText(config.logFileName), node_.layout.logFile());
        EXPECT_EQ(fieldText(config.messageBasePath), node_.layout.messageBase());
        EXPECT_EQ(fieldText(config.outboundPath), node_.layout.outbound());
        const std::vector<NodeRecord> nodes = readNodeFile();
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0].address, uplink_.address);
        EXPECT_EQ(+nodes[0].compression, ARCHIVE_ZIP);
        EXPECT_EQ(fieldText(nodes[0].packetPassword), PACKET_PASSWORD);
        const std::vector<AreaRecord> areas = readAreaFile();
        ASSERT_EQ(areas.size(), 2u);
        for (const auto& [area, tag, base] :
             {std::tuple{areas[0], FIRST_AREA, "first"}, std::tuple{areas[1], SECOND_AREA, "second"}}) {
            SCOPED_TRACE(tag);
            EXPECT_EQ(fieldText(area.tag), tag);
            EXPECT_EQ(fieldText(area.jamBase), jamDirectory() + base);
            EXPECT_EQ(+area.hudsonBoard, 0);
            EXPECT_EQ(fieldText(area.origin), ORIGIN);
            EXPECT_EQ(findExport(area, uplink_.address, config.maxExports), 0);
        }
    }

    // The uplink's bundle: echomail of both areas, of an area this node does
    // not carry and again the first area's message.
    void receiveFromUplink() const {
        auto echomail = [&](const std::string& tag, const std::string& msgid, const std::string& subject) {
            PacketMessage message;
            message.originNode = uplink_.address.node;
            message.destinationNode = node_.address.node;
            message.subject = subject;
            message.text = "AREA:" + tag + "\r\x01MSGID: " + formatNodeAddress(uplink_.address) + " " + msgid +
                           "\r" + subject + " text\r--- \r * Origin: The uplink (" +
                           formatNodeAddress(uplink_.address) + ")\rSEEN-BY: 280/2\r\x01PATH: 280/2\r";
            return message;
        };
        const std::string packet = PacketBuilder(PacketKind::Type2Plus, uplink_.address, node_.address)
                                       .password(PACKET_PASSWORD)
                                       .message(echomail(FIRST_AREA, "00000001", "First area"))
                                       .message(echomail(SECOND_AREA, "00000002", "Second area"))
                                       .message(echomail(UNKNOWN_AREA, "00000003", "Unknown area"))
                                       .message(echomail(FIRST_AREA, "00000001", "First area"))
                                       .bytes();
        dir_.write("first/inbound/0000ffff.mo0", makeZipArchive({{"00000001.pkt", packet}}));
    }

    // crashmail at the uplink: both areas, the node its link.
    static CrashmailSetup uplinkSetup() {
        CrashmailSetup setup;
        setup.aka = formatNodeAddress(NODE_B);
        setup.link = formatNodeAddress(NODE_A);
        setup.linkPassword = PACKET_PASSWORD;
        setup.areas = {FIRST_AREA, SECOND_AREA};
        return setup;
    }

    const Node node_{NODE_A, NodeLayout{dir_.makeDir("first")}, "Jan Smit"};
    const Node uplink_{NODE_B, NodeLayout{dir_.makeDir("up")}, "Una Uplink"};
    BinkdMailer mailer_{NODE_A, node_.layout.root, node_.layout.inbound(), node_.layout.outbound()};
    const CrashmailNode crashmail_{uplink_.layout.root, uplinkSetup()};
    BinkdMailer uplinkMailer_{NODE_B, uplink_.layout.root, crashmail_.inbound(), uplink_.layout.root + "out/"};
};

TEST_F(KelpinFirstSetup, ANodeSetUpFromAnEmptyDirectoryLogsStoresBadMailAndDupesAndSendsThroughBinkd) {
    {
        auto session = node_.kelpin();
        ASSERT_NO_FATAL_FAILURE(setGeneralOptions(*session));
        ASSERT_NO_FATAL_FAILURE(setBoardsAndAddress(*session));
        ASSERT_NO_FATAL_FAILURE(setAreaDefaults(*session));
        ASSERT_NO_FATAL_FAILURE(setDirectoriesAndLog(*session));
        ASSERT_NO_FATAL_FAILURE(addNode(*session, uplink_, "", false));
        ASSERT_NO_FATAL_FAILURE(leaveNodeManager(*session));
        press(*session, {"a", "Enter"});
        ASSERT_TRUE(session->waitFor("**** Empty ****")) << session->capture();
        ASSERT_NO_FATAL_FAILURE(addArea(*session, FIRST_AREA, &uplink_.address, 1, jamDirectory() + "first"));
        ASSERT_NO_FATAL_FAILURE(addArea(*session, SECOND_AREA, &uplink_.address, 2, jamDirectory() + "second"));
        press(*session, {"Escape"});
        ASSERT_TRUE(session->waitForGone("Echo mail areas")) << session->capture();
        std::string box;
        ASSERT_NO_FATAL_FAILURE(leaveSaving(*session, &box));
        EXPECT_EQ(box, "");
    }
    ASSERT_NO_FATAL_FAILURE(expectSaved());

    ASSERT_NO_FATAL_FAILURE(receiveFromUplink());
    ASSERT_NO_FATAL_FAILURE(runZarvo(node_, "toss"));
    EXPECT_TRUE(contains(node_.log(), "0000ffff.mo0")) << node_.log();
    EXPECT_EQ(jamLiveSubjects(jamDirectory() + "first"), std::vector<std::string>{"First area"});
    EXPECT_EQ(jamLiveSubjects(jamDirectory() + "second"), std::vector<std::string>{"Second area"});
    EXPECT_EQ(node_.stored("Unknown area text", BAD_BOARD), 1) << node_.log();
    EXPECT_EQ(node_.stored("First area text", DUP_BOARD), 1) << node_.log();

    ASSERT_NO_FATAL_FAILURE(post(node_, "Hello from the new node.\n", {FIRST_AREA, "-subj", "Hello", "-to", "All"}));
    ASSERT_NO_FATAL_FAILURE(runZarvo(node_, "scan"));
    ASSERT_NO_FATAL_FAILURE(runZarvo(node_, "pack"));
    EXPECT_TRUE(platform::fileExists(node_.layout.outbound() + "01180002.flo")) << node_.log();
    ASSERT_NO_FATAL_FAILURE(carry(mailer_, uplinkMailer_));
    const ProgramResult tossed = crashmail_.toss();
    ASSERT_EQ(tossed.exitCode, 0) << tossed.output << crashmail_.log();
    EXPECT_TRUE(contains(crashmail_.log(), "using ZIP")) << crashmail_.log();
    const std::map<std::string, std::string> received = storedMessages(crashmail_.area(FIRST_AREA));
    ASSERT_EQ(received.size(), 1u) << crashmail_.log();
    EXPECT_TRUE(contains(received.begin()->second, "Hello from the new node.")) << received.begin()->second;
    EXPECT_TRUE(contains(received.begin()->second, std::string(" * Origin: ") + ORIGIN + " (2:280/1)"))
        << received.begin()->second;
}

std::string sourceFile(const std::string& name) {
    std::string text;
    platform::readWholeFile(std::string(SOURCE_DIR) + "/" + name, text);
    return text;
}

// The items of the README's "Your first link" list, each on one line.
std::vector<std::string> readmeFirstLinkItems() {
    std::istringstream readme(sourceFile("README.md"));
    std::vector<std::string> items;
    bool inSection = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("#")) inSection = line == "### Your first link";
        if (!inSection) continue;
        if (line.starts_with("- "))
            items.push_back(line.substr(2));
        else if (line.starts_with("  ") && !items.empty())
            items.back() += " " + line.substr(2);
    }
    return items;
}

// What the status reports in `replies` say of the area: the text after the
// dots of its line ("- TAG ..... added"), empty when none names it.
std::string reportedResult(const std::string& replies, const std::string& tag) {
    const std::size_t line = replies.find("- " + tag + " .");
    if (line == std::string::npos) return "";
    const std::size_t end = replies.find('\r', line);
    const std::string text = replies.substr(line, end - line);
    return text.substr(text.find_last_of('.') + 1);
}

// The README's first link: node 2:5020/999 and its link 2:5020/1, laid out
// with neither netmail routing, nor an area open to AreaFix, nor groups for
// the link, nor a JAM directory for new areas. Each of them is then set in
// KELPIN2 where the README's list says, and the mail that waited without it
// goes, or the request that was refused is answered; the list names each
// setting, where it is set and what shows without it.
class KelpinFirstLink : public KelpinKeys {
protected:
    static constexpr const char* AREA = "FIRST.ECHO";
    static constexpr const char* AREAFIX_PASSWORD = "LINKFIX";

    void SetUp() override {
        KelpinKeys::SetUp();
        if (IsSkipped()) return;
        // "Pack routing" among the log's categories: the log names the
        // netmail that no rule routes.
        ConfigRecord configuration = node_.configuration();
        configuration.logMask |= LOG_PACK;
        ASSERT_TRUE(writeNode(node_.layout, configuration));
        ASSERT_TRUE(platform::makeDirectory(jamDirectory()));
        node_.select();
        config.maxExports = 64;
        NodeRecord link = makeNodeRecord(link_.address);
        setFieldText(link.sysopName, link_.sysop);
        setFieldText(link.areaMgrPassword, AREAFIX_PASSWORD);
        ASSERT_TRUE(writeNodeFile({link}));
        AreaRecord area = makeAreaRecord(AREA);
        area.hudsonBoard = 1;
        ASSERT_TRUE(writeAreaFile({area}));
    }

    std::string jamDirectory() const { return node_.layout.root + "jam/"; }

    // Presses the hot letter until the item with this help line is current.
    static ::testing::AssertionResult moveToItem(TmuxSession& session, const std::string& letter,
                                                 const std::string& help) {
        for (int tries = 0; tries < 6; ++tries) {
            press(session, {letter});
            if (session.waitFor(help, 1500)) return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no item with the help \"" << help << "\"\n" << session.capture();
    }

    // Escape from the main menu; the changes saved when KELPIN2 asks.
    static void leave(TmuxSession& session) {
        press(session, {"Escape"});
        for (int waited = 0; waited < 10000; waited += 100) {
            if (session.waitForEnd(100)) return;
            if (contains(session.capture(), "Save changes ?")) {
                ASSERT_TRUE(answerSaveQuestion(session, "y"));
                return;
            }
        }
        FAIL() << "KELPIN2 did not end\n" << session.capture();
    }

    // The link's page in the Node Manager, changed by `change`, saved.
    void changeLink(const std::function<void(TmuxSession&)>& change) {
        auto session = node_.kelpin();
        press(*session, {"n", "Enter"});
        ASSERT_TRUE(session->waitFor("System       " + formatNodeAddress(link_.address))) << session->capture();
        press(*session, {"Enter"});
        ASSERT_TRUE(session->waitFor("Name of the SysOp")) << session->capture();
        ASSERT_NO_FATAL_FAILURE(change(*session));
        press(*session, {"F10"});
        ASSERT_TRUE(session->waitFor(" 1/1 ")) << session->capture();
        ASSERT_NO_FATAL_FAILURE(leaveNodeManager(*session));
        ASSERT_NO_FATAL_FAILURE(leave(*session));
    }

    // A packet from the link with this message, tossed.
    void tossFromLink(PacketMessage message) {
        message.originNet = message.destinationNet = 5020;
        message.originNode = link_.address.node;
        message.destinationNode = node_.address.node;
        const std::string packet = PacketBuilder(PacketKind::Type2Plus, link_.address, node_.address)
                                       .message(message)
                                       .bytes();
        dir_.write("node/inbound/00000001.pkt", packet);
        ASSERT_NO_FATAL_FAILURE(runZarvo(node_, "toss"));
    }

    // The link's AreaFix request, tossed; the texts of the replies, which
    // leave the netmail directory.
    std::string request(const std::string& body) {
        PacketMessage message;
        message.to = "AreaFix";
        message.from = link_.sysop;
        message.subject = AREAFIX_PASSWORD;
        message.text = "\x01MSGID: " + formatNodeAddress(link_.address) + " 12345678\r" + body;
        tossFromLink(message);
        if (HasFatalFailure()) return "";
        std::string replies;
        for (const std::string& name : NetmailFixture::names(node_.layout.netmail())) {
            const std::string path = node_.layout.netmail() + name;
            replies += NetmailFixture::textOf(NetmailFixture::read(path));
            std::filesystem::remove(path);
        }
        return replies;
    }

    // Echomail of an area the node does not carry yet, tossed to the bad
    // board and made an area by MUDREY2 AddNew; the new area.
    AreaRecord newArea(const std::string& tag) {
        PacketMessage message;
        message.subject = tag;
        message.text = "AREA:" + tag + "\r\x01MSGID: " + formatNodeAddress(link_.address) + " " + tag +
                       "\rText of " + tag + "\r--- \r * Origin: The link (2:5020/1)\rSEEN-BY: 5020/1\r";
        tossFromLink(message);
        const ProgramResult added = node_.run(MUDREY2_PATH, {"AddNew"});
        EXPECT_EQ(added.exitCode, 0) << added.output << node_.log();
        node_.select();
        for (const AreaRecord& area : readAreaFile())
            if (fieldText(area.tag) == tag) return area;
        ADD_FAILURE() << "no area " << tag << "\n" << node_.log();
        return AreaRecord{};
    }

    const Node node_{{2, 5020, 999, 0}, NodeLayout{dir_.makeDir("node")}, "Sys Op"};
    const Node link_{{2, 5020, 1, 0}, NodeLayout{dir_.path() + "link/"}, "Link Sysop"};
};

TEST_F(KelpinFirstLink, EachSettingOfTheReadmeListLetsTheMailGoThatWaitedWithoutIt) {
    struct Item {
        const char* setting;
        const char* where;
        const char* without;
    };
    const Item items[] = {
        {"\"Pack netm.\"", "Node Manager",
         "\"Pack routing\" on in System info, Log files (a new configuration has it off), logs \"Netmail message #1 "
         "to 2:5020/1 not packed: no rule routes it\""},
        {"\"AreaFix\"", "Area Manager", "\"not allowed\""},
        {"\"Groups\"", "Node Manager", "\"not found\" and `%LIST` shows only the areas the link is connected to"},
        {"\"JAM MB name\"", "AreaMgr defaults", "\"Pass through\""},
    };
    const std::vector<std::string> listed = readmeFirstLinkItems();
    ASSERT_EQ(listed.size(), std::size(items)) << testing::PrintToString(listed);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        for (const char* part : {items[i].setting, items[i].where, items[i].without})
            EXPECT_TRUE(contains(listed[i], part)) << part << " in\n" << listed[i];
    }

    // Netmail for the link: no rule routes it until one is given, or the
    // link has "Pack netm.".
    const std::vector<std::string> netmail = {"#netdir", "-to", link_.sysop, "-subj", "Hello",
                                              "-dest", formatNodeAddress(link_.address)};
    auto waiting = [&] { return NetmailFixture::names(node_.layout.netmail()).size(); };
    ASSERT_NO_FATAL_FAILURE(post(node_, "Netmail for the link.\n", netmail));
    ASSERT_NO_FATAL_FAILURE(runZarvo(node_, "pack"));
    EXPECT_TRUE(contains(node_.log(), "Netmail message #1 to 2:5020/1 not packed: no rule routes it")) << node_.log();
    EXPECT_EQ(waiting(), 1u);
    for (const std::string rule : {"2:5020/1", "2:5020/* VIA 2:5020/1"}) {
        if (waiting() == 0) {
            ASSERT_NO_FATAL_FAILURE(post(node_, "Netmail for the link.\n", netmail));
        }
        const ProgramResult packed = node_.run(ZARVO2_PATH, {"pack", rule});
        EXPECT_EQ(packed.exitCode, 0) << rule << "\n" << packed.output;
        EXPECT_EQ(waiting(), 0u) << rule << "\n" << node_.log();
    }
    ASSERT_NO_FATAL_FAILURE(changeLink([](TmuxSession& session) {
        ASSERT_TRUE(moveTo(session, "p", "Directory where uncompressed PKT files should be stored"));
        ASSERT_TRUE(moveTo(session, "p", "Pack netmail direct for this node"));
        press(session, {"Enter"});
        ASSERT_TRUE(session.waitFor("Pack netm.   Yes")) << session.capture();
    }));
    ASSERT_NO_FATAL_FAILURE(post(node_, "Netmail for the link.\n", netmail));
    ASSERT_NO_FATAL_FAILURE(runZarvo(node_, "pack"));
    EXPECT_EQ(waiting(), 0u) << node_.log();
    EXPECT_TRUE(platform::fileExists(node_.layout.outbound() + "139c0001.flo")) << node_.log();

    // The link connects the area: refused while the area is closed to
    // AreaFix, not found while the link has none of its groups.
    const std::string connect = std::string("+") + AREA + "\r%LIST\r";
    // The mark of the area's line in the %LIST reply among `replies` ("* "
    // connected), or "none" when the list leaves the area out.
    auto listedAs = [](const std::string& replies) -> std::string {
        const std::size_t list = replies.find("Available areas for ");
        const std::size_t line = replies.find(std::string(AREA) + " ", list == std::string::npos ? replies.size() : list);
        return line == std::string::npos ? "none" : replies.substr(line - 2, 2);
    };
    std::string replies = request(connect);
    EXPECT_EQ(reportedResult(replies, AREA), " not allowed") << replies;
    EXPECT_EQ(listedAs(replies), "none") << replies;
    {
        auto session = node_.kelpin();
        press(*session, {"a", "Enter"});
        ASSERT_TRUE(session->waitFor(std::string("Area name    ") + AREA)) << session->capture();
        press(*session, {"Enter"});
        ASSERT_TRUE(session->waitFor("Name of the area (echo tag)")) << session->capture();
        ASSERT_TRUE(moveToItem(*session, "a", "Allow systems to connect and disconnect this area themselves"));
        press(*session, {"Enter"});
        ASSERT_TRUE(session->waitFor("AreaFix      Yes")) << session->capture();
        press(*session, {"F10"});
        ASSERT_TRUE(session->waitForGone("Allow systems to connect")) << session->capture();
        press(*session, {"Escape"});
        ASSERT_TRUE(session->waitForGone("Echo mail areas")) << session->capture();
        ASSERT_NO_FATAL_FAILURE(leave(*session));
    }
    replies = request(connect);
    EXPECT_EQ(reportedResult(replies, AREA), " not found") << replies;
    EXPECT_EQ(listedAs(replies), "none") << replies;
    ASSERT_NO_FATAL_FAILURE(changeLink([](TmuxSession& session) {
        ASSERT_TRUE(moveTo(session, "g", "Groups of message areas available to a node"));
        pickGroupA(session, true);
        ASSERT_TRUE(session.waitFor("Groups       A")) << session.capture();
    }));
    replies = request(connect);
    EXPECT_EQ(reportedResult(replies, AREA), " added") << replies;
    EXPECT_EQ(listedAs(replies), "* ") << replies;
    node_.select();
    EXPECT_EQ(findExport(readAreaFile()[0], link_.address, config.maxExports), 0);

    // New areas: pass-through until the defaults name a JAM directory, then
    // JAM bases there, which take the mail that made them.
    const AreaRecord passThrough = newArea("FIRST.NEW");
    EXPECT_EQ(fieldText(passThrough.jamBase), "");
    EXPECT_EQ(+passThrough.hudsonBoard, 0);
    {
        auto session = node_.kelpin();
        ASSERT_NO_FATAL_FAILURE(openAreaDefaults(*session));
        EXPECT_TRUE(contains(session->capture(), "Board type   Pass through")) << session->capture();
        ASSERT_TRUE(moveTo(*session, "j", "Path and file name of the JAM message base"));
        press(*session, {"Enter"});
        typeAndEnter(*session, jamDirectory());
        ASSERT_TRUE(session->waitFor("Board type   JAM")) << session->capture();
        ASSERT_NO_FATAL_FAILURE(closeAreaDefaults(*session));
        ASSERT_NO_FATAL_FAILURE(leave(*session));
    }
    const AreaRecord jam = newArea("SECOND.NEW");
    EXPECT_TRUE(std::string(fieldText(jam.jamBase)).starts_with(jamDirectory())) << fieldText(jam.jamBase);
    const ProgramResult moved = node_.run(ZARVO2_PATH, {"toss", "/b"});
    ASSERT_EQ(moved.exitCode, 0) << moved.output << node_.log();
    EXPECT_EQ(jamLiveSubjects(std::string(fieldText(jam.jamBase))), std::vector<std::string>{"SECOND.NEW"})
        << node_.log();
}

}  // namespace
