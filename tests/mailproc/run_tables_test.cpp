/*
 * Exercises the loading of the node, area and packet target tables against real files in a
 * temporary directory, and the writing of area times back to the area file. A test builds records,
 * load() writes them as the two files and reads them in, nodes before areas, and the test then
 * inspects the global tables, the log and the netmails that loading produced. Loading reports a
 * fatal condition by throwing RunExit, which exitCodeOf turns into a number. The tables, the
 * configuration and the run state are globals, so the fixture resets them around each test.
 */
#include "mailproc/netmail_dir.h"
#include "mailproc/run_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "mailproc/run_state.h"
#include "platform/clock.h"
#include "shared/config.h"
#include "shared/crc32.h"
#include "shared/log.h"
#include "shared/message_buffer.h"
#include "shared/text_field.h"
#include "support/log_capture.h"
#include "tools/lib/record_fixtures.h"
#include "support/record_layout.h"
#include "support/temp_dir.h"

namespace {

// SetUp stores these as AKA 0, 1 and 2. An originAka or a requested AKA counts from 0, while a
// node's useAka counts from 1: useAka 2 means SECOND, originAka 2 means OTHER_ZONE.
constexpr NodeAddress MAIN{2, 280, 1, 0};
constexpr NodeAddress SECOND{2, 280, 1, 5};  // a point AKA with fakenet 27001
constexpr NodeAddress OTHER_ZONE{1, 100, 1, 0};
constexpr NodeAddress UPLINK{2, 280, 100, 0};

// A netmail written by the tables, as it was handed over.
struct SentNetmail {
    // Owned copies of the message fields, so an entry stays valid whatever happens to the message
    // buffer after the call.
    std::string from, to, subject, text;
    NodeAddress origin, destination;
    std::uint16_t attribute;
    int directoryCode, mode;

    // Compares every member, so one expectation on a whole netmail also covers its attribute,
    // directory and mode.
    friend bool operator==(const SentNetmail&, const SentNetmail&) = default;
    // GoogleTest finds this by argument-dependent lookup and prints both netmails readably when a
    // comparison fails.
    friend void PrintTo(const SentNetmail& n, std::ostream* out) {
        *out << n.from << " -> " << n.to << " (" << formatNodeAddress(n.origin) << " -> "
             << formatNodeAddress(n.destination) << "), subject " << n.subject << ", attribute " << n.attribute
             << ", directory " << n.directoryCode << ", mode " << n.mode << ", text " << n.text;
    }
};
// Global because recordNetmail is handed over as a plain function and has no fixture to reach;
// SetUp empties it for each test.
std::vector<SentNetmail> sentNetmails;

// Takes the place of the netmail writer in loadAreaTable: it keeps the message in memory, in call
// order, and writes nothing to disk.
long recordNetmail(MessageBuffer& message, int directoryCode, int mode) {
    sentNetmails.push_back({std::string(fieldText(message.from)), std::string(fieldText(message.to)),
                            std::string(fieldText(message.subject)), std::string(message.text.view()), message.origin,
                            message.destination, message.attribute, directoryCode, mode});
    return 1;
}

// The exit code the call ended the run with, -1 when it returned.
template <class Call>
int exitCodeOf(Call call) {
    // Just RunExit is caught; another exception passes through and fails the test.
    try {
        call();
    } catch (const RunExit& exit) {
        return exit.code;
    }
    // Distinct from the codes 1, 2 and 4 that the tests expect, so a load that completes can't
    // pass for a refused one.
    return -1;
}

// Gives each test a known configuration with three AKAs, a fixed clock and empty tables; the
// derived fixtures add to it.
class RunTables : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setClock(&clock);
        config = ConfigRecord{};
        configDirectory = dir.path();
        config.maxExports = 64;
        config.defaultCompression = 1;
        config.akas[0] = {MAIN, 0};
        config.akas[1] = {SECOND, 27001};
        config.akas[2] = {OTHER_ZONE, 0};
        setFieldText(config.sysopName, "Joe Sysop");
        resetRunState();
        openLog("TOSS", 0);
        // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_TRUE(allocateMessageBuffers(64));
        sentNetmails.clear();
    }
    void TearDown() override {
        // Targets go before the nodes because each can hold a pointer to a record inside
        // nodeTable.
        packetTargets.clear();
        areaTable.clear();
        nodeTable.clear();
        releaseMessageBuffers();
        config = ConfigRecord{};
        // The clock is a member of the fixture and dies with it, so the platform must let go of it
        // here.
        platform::setClock(nullptr);
    }

    // Nodes are loaded first because the targets made while loading areas point to node records. A
    // test may call this repeatedly to act out several runs. A failed assertion returns from this
    // function alone, not from the calling test.
    void load(const std::vector<NodeRecord>& nodes, const std::vector<AreaRecord>& areas) {
        ASSERT_TRUE(writeNodeFile(nodes));
        ASSERT_TRUE(writeAreaFile(areas));
        loadNodeTable();
        loadAreaTable(recordNetmail);
    }
    int exitCodeOfLoad(const std::vector<NodeRecord>& nodes, const std::vector<AreaRecord>& areas) {
        return exitCodeOf([&] { load(nodes, areas); });
    }
    // Finds a target's index, which is also its position in an area's export mask. The address
    // alone isn't enough, since one system can have a target for each requested AKA. A miss
    // records a failure and yields 0, so the test goes on with a valid-looking index.
    std::size_t targetOf(const NodeAddress& address, int aka = 0) const {
        for (std::size_t i = 0; i < packetTargets.size(); ++i)
            if (packetTargets[i]->destination == address && packetTargets[i]->requestedAka == aka) return i;
        ADD_FAILURE() << "no target for " << formatNodeAddress(address);
        return 0;
    }

    TempDir dir;
    platform::FakeClock clock{platform::makeWallTime({.year = 2024, .month = 4, .day = 6, .hour = 12})};
    LogCapture log;
};

NodeAddress node(std::uint16_t net, std::uint16_t number, std::uint16_t point = 0) { return {2, net, number, point}; }

TEST_F(RunTables, NodeTableKeepsFileOrderAndEndsTexts) {
    // Both texts are filled to the last byte, leaving no terminating zero in the file; after
    // loading they must still end, at 35 and 8 characters.
    NodeRecord first = makeNodeRecord(node(280, 2));
    std::memset(first.sysopName, 'A', sizeof first.sysopName);
    std::memset(first.packetPassword, 'P', sizeof first.packetPassword);
    load({first, makeNodeRecord(node(281, 3)), makeNodeRecord({3, 281, 3, 0})}, {});
    ASSERT_EQ(nodeTable.size(), 3u);
    EXPECT_EQ(fieldText(nodeTable[0].sysopName), std::string(35, 'A'));
    EXPECT_EQ(fieldText(nodeTable[0].packetPassword), std::string(8, 'P'));
    // Addresses are compared, not contents, to prove that the lookup returns the table's own
    // record at its file position.
    EXPECT_EQ(&findNode(node(281, 3)), &nodeTable[1]);
    EXPECT_EQ(&findNode({3, 281, 3, 0}), &nodeTable[2]);
    EXPECT_EQ(&findNode({0, 281, 3, 0}), &nodeTable[1]);  // zone 0: the first of any zone
    // A point without a record of its own doesn't fall back to the record of its node.
    EXPECT_EQ(&findNode(node(281, 3, 1)), &unknownNode);
}

TEST_F(RunTables, UnknownSystemsGetTheDefaultRecord) {
    // Set before load and different from the fixture's 1, so the 5 found below must come from the
    // configuration.
    config.defaultCompression = 5;
    load({}, {});
    const NodeRecord& none = findNode(node(1, 1));
    EXPECT_EQ(&none, &unknownNode);
    EXPECT_EQ(valueOf(none.address.zone), 0);
    EXPECT_EQ(valueOf(none.flags), NODE_ACTIVE);
    EXPECT_EQ(valueOf(none.capability), CAPABILITY_TYPE_2PLUS);
    EXPECT_EQ(none.compression, 5);
}

TEST_F(RunTables, AtMost1024NodesAreLoaded) {
    std::vector<NodeRecord> nodes;
    // Six more than fit: numbers 1 to 1024 are kept and 1025 is the first one dropped. Unlike too
    // many areas, this doesn't end the run.
    for (std::uint16_t i = 1; i <= 1030; ++i) nodes.push_back(makeNodeRecord(node(300, i)));
    load(nodes, {});
    EXPECT_EQ(nodeTable.size(), 1024u);
    EXPECT_EQ(&findNode(node(300, 1025)), &unknownNode);
}

TEST_F(RunTables, UnreadableNodeFileEndsTheRun) {
    dir.write("ZARVO.NOD", "not a node file");
    EXPECT_EQ(exitCodeOf(loadNodeTable), 2);
    EXPECT_TRUE(log.contains("Bad or missing ZARVO.NOD"));
}

TEST_F(RunTables, AreaInfoFromTheRecord) {
    AreaRecord area = makeAreaRecord("TEST.AREA");
    // The leading caret marks the comment as an alias; it is removed and the rest put in upper
    // case.
    setFieldText(area.comment, "^alias.tag");
    area.writeLevel = 7;
    // Comes out as board 200 below. Having a board also makes this a Hudson area, so the JAM base
    // set next is ignored.
    area.hudsonBoard = 250;
    setFieldText(area.jamBase, "/msg/test");
    setFieldText(area.origin, "Shared origin");
    area.seenByAkas = 0x4;
    // AREA_DISCONNECTED_NOW is dropped on loading, even when the file has it set; the other two
    // options survive.
    area.options = AREA_ACTIVE | AREA_USE_SEENBY | AREA_DISCONNECTED_NOW;
    AreaRecord jam = makeAreaRecord("JAM.AREA");
    setFieldText(jam.jamBase, "/msg/jam");
    setFieldText(jam.origin, "Shared origin");
    load({}, {area, jam});

    ASSERT_EQ(areaTable.size(), 2u);
    const AreaInfo& info = areaTable[0];
    EXPECT_EQ(info.tag, "TEST.AREA");
    EXPECT_EQ(info.alias, "ALIAS.TAG");
    EXPECT_EQ(info.writeLevel, 7);
    EXPECT_EQ(info.board, 200);
    EXPECT_EQ(info.jamPath, "");  // a Hudson area has no JAM path
    EXPECT_EQ(info.options, AREA_ACTIVE | AREA_USE_SEENBY);
    EXPECT_EQ(info.seenByAkas, 0x4u);
    EXPECT_EQ(info.tagCrc, crc32Upper("TEST.AREA"));
    EXPECT_EQ(*info.origin, "Shared origin");
    EXPECT_EQ(areaTable[1].jamPath, "/msg/jam");
    // Pointer equality: areas with the same origin line share one string instead of holding a copy
    // each.
    EXPECT_EQ(areaTable[1].origin.get(), info.origin.get());
    EXPECT_EQ(areaTable[1].alias, "");
}

TEST_F(RunTables, ExportMaskCodesAndLinks) {
    // One link for each combination of export flags, plus an own AKA. Nodes 2, 3, 4, 6 and 7 get
    // targets, but 6 is both read-only and write-only and so isn't counted as a link, which leaves
    // 5 targets and 4 links.
    AreaRecord area = makeAreaRecord("TEST");
    addExport(area, node(280, 2));
    addExport(area, node(280, 3), EXPORT_READ_ONLY);
    addExport(area, node(280, 4), EXPORT_WRITE_ONLY);
    addExport(area, node(280, 5), EXPORT_LOCKED);
    addExport(area, node(280, 6), EXPORT_READ_ONLY | EXPORT_WRITE_ONLY);
    addExport(area, MAIN);  // own AKA
    addExport(area, node(280, 7));
    // useAka 3 is AKA index 2, hence bit 2 in seenByAkas. Node 4 would add bit 3 if write-only
    // links counted. The nodes without a record add no bit, yet still get their targets.
    NodeRecord usesAka3 = makeNodeRecord(node(280, 2));
    usesAka3.useAka = 3;
    NodeRecord writeOnlyUsesAka4 = makeNodeRecord(node(280, 4));
    writeOnlyUsesAka4.useAka = 4;
    load({usesAka3, writeOnlyUsesAka4}, {area});

    const AreaInfo& info = areaTable[0];
    EXPECT_EQ(info.exportMask.code(targetOf(node(280, 2))), EXPORT_CODE_LINKED);
    EXPECT_EQ(info.exportMask.code(targetOf(node(280, 3))), EXPORT_CODE_READ_ONLY);
    EXPECT_EQ(info.exportMask.code(targetOf(node(280, 4))), EXPORT_CODE_WRITE_ONLY);
    EXPECT_EQ(info.exportMask.code(targetOf(node(280, 6))), EXPORT_CODE_NONE);  // a target, but no link
    EXPECT_EQ(info.exportMask.code(targetOf(node(280, 7))), EXPORT_CODE_LINKED);
    EXPECT_EQ(packetTargets.size(), 5u);  // neither the locked link nor the own AKA
    EXPECT_EQ(info.linkCount, 4);
    EXPECT_EQ(info.seenByAkas, 1u << 2);  // the write-only link's AKA stays out
    EXPECT_TRUE(log.contains("Warning: Can't forward area TEST to a local AKA"));
    EXPECT_TRUE(log.contains("Warning: Node 2:280/3 is not defined in the node manager"));
}

TEST_F(RunTables, OneTargetPerOriginAkaAndSystem) {
    // FIRST and THIRD use AKA 0 and share target 0; SECOND sends to the same system from AKA 2 and
    // needs a target of its own. THIRD must therefore have bit 0 in its mask and not bit 1.
    AreaRecord first = makeAreaRecord("FIRST", {node(281, 1)});
    AreaRecord second = makeAreaRecord("SECOND", {node(281, 1)});
    second.originAka = 2;
    AreaRecord third = makeAreaRecord("THIRD", {node(281, 1)});
    load({makeNodeRecord(node(281, 1))}, {first, second, third});
    ASSERT_EQ(packetTargets.size(), 2u);
    EXPECT_EQ(packetTargets[0]->origin, MAIN);
    EXPECT_EQ(packetTargets[1]->origin, OTHER_ZONE);
    EXPECT_EQ(packetTargets[1]->requestedAka, 2);
    EXPECT_EQ(packetTargets[0]->node, &nodeTable[0]);
    EXPECT_TRUE(areaTable[2].exportMask.receives(0));
    EXPECT_FALSE(areaTable[2].exportMask.receives(1));
}

TEST_F(RunTables, PacketTargetAka) {
    // Leaves the tables empty so that records can be put straight into nodeTable. They are all
    // added before a target is set up, since a target refers to its node record.
    load({}, {});
    NodeRecord preferring = makeNodeRecord({1, 100, 2, 0});
    preferring.useAka = 2;
    nodeTable.push_back(preferring);
    NodeRecord undefinedPreference = makeNodeRecord({1, 100, 3, 0});
    // AKA 9 isn't configured, so this preference is passed over and the requested AKA decides.
    undefinedPreference.useAka = 9;
    nodeTable.push_back(undefinedPreference);

    PacketTarget target;
    EXPECT_EQ(initPacketTarget(target, 0, {1, 100, 2, 0}), 0);
    EXPECT_EQ(target.akaIndex, 1);  // the node's choice wins
    EXPECT_EQ(target.origin, SECOND);
    // Keeps what the caller asked for, not the AKA finally used, because targets are looked up by
    // the requested value.
    EXPECT_EQ(target.requestedAka, 0);
    EXPECT_EQ(initPacketTarget(target, 0, {1, 100, 3, 0}), 0);
    EXPECT_EQ(target.akaIndex, 0);
    // -1 asks for no particular AKA; the destination in zone 1 then leads to OTHER_ZONE.
    EXPECT_EQ(initPacketTarget(target, -1, {1, 100, 3, 0}), 0);
    EXPECT_EQ(target.akaIndex, 2);  // chosen by zone
    EXPECT_EQ(target.requestedAka, -1);
}

TEST_F(RunTables, StoneAgeNodesGetFakenetAddresses) {
    load({}, {});
    // useAka 2 selects SECOND, point 5 with fakenet 27001. Both points become node numbers in that
    // net: 2:280/1.5 turns into 2:27001/5 and 2:280/1.7 into 2:27001/7, while destination keeps
    // the real address.
    NodeRecord point = makeNodeRecord({2, 280, 1, 7});
    point.capability = CAPABILITY_STONE_AGE;
    point.useAka = 2;
    nodeTable.push_back(point);
    NodeRecord node2 = makeNodeRecord({1, 100, 9, 3});
    node2.capability = CAPABILITY_STONE_AGE;
    nodeTable.push_back(node2);

    PacketTarget target;
    EXPECT_EQ(initPacketTarget(target, 0, {2, 280, 1, 7}), 0);
    EXPECT_EQ(target.origin, (NodeAddress{2, 27001, 5, 0}));
    EXPECT_EQ(target.addressed, (NodeAddress{2, 27001, 7, 0}));
    EXPECT_EQ(target.destination, (NodeAddress{2, 280, 1, 7}));
    EXPECT_TRUE(target.fakenet);

    // OTHER_ZONE has no fakenet, so the result is 1 and the target isn't marked as fakenet. The
    // warning names the AKA by number, except for AKA 0, which it calls the main node number.
    EXPECT_EQ(initPacketTarget(target, 2, {1, 100, 9, 3}), 1);
    EXPECT_FALSE(target.fakenet);
    EXPECT_TRUE(log.contains("Warning: Fakenet not defined but required for AKA 2"));
    EXPECT_EQ(initPacketTarget(target, 0, {1, 100, 9, 3}), 1);
    EXPECT_TRUE(log.contains("Warning: Fakenet not defined but required for the main node number"));
}

TEST_F(RunTables, RefusedTables) {
    // 17 areas of 64 links give 1088 different addresses; 16 areas would give exactly 1024 and
    // still fit. Nets 1 to 17 keep them clear of the own AKAs in nets 280 and 100.
    std::vector<AreaRecord> manyLinks;
    for (std::uint16_t area = 0; area < 17; ++area) {
        manyLinks.push_back(makeAreaRecord("AREA" + std::to_string(area)));
        for (std::uint16_t link = 0; link < 64; ++link) addExport(manyLinks.back(), node(area + 1, link + 1));
    }
    AreaRecord undefinedOrigin = makeAreaRecord("NOWHERE");
    // SetUp fills AKAs 0 to 2, so index 7 has no address.
    undefinedOrigin.originAka = 7;

    struct Case {
        const char* name;
        std::vector<AreaRecord> areas;
        int exitCode;
        const char* text;
    } cases[] = {
        {"empty tag", {makeAreaRecord("OK"), makeAreaRecord("")}, 4,
         "One or more area tags are not defined. Please run Kelpin."},
        {"undefined origin", {undefinedOrigin, makeAreaRecord("OK")}, 4, "One or more origin addresses are not defined"},
        {"targets", manyLinks, 4, "Can't send mail to more than 1024 nodes in one run"},
    };
    for (const Case& c : cases) {
        // Otherwise a text logged by an earlier case could satisfy the check of a later one.
        log.entries.clear();
        EXPECT_EQ(exitCodeOfLoad({}, c.areas), c.exitCode) << c.name;
        EXPECT_TRUE(log.contains(c.text)) << c.name;
    }
    log.entries.clear();
    // The table above checks the summary message; this checks the one that names the area and its
    // AKA.
    EXPECT_EQ(exitCodeOfLoad({}, {undefinedOrigin}), 4);
    EXPECT_TRUE(log.contains("ERROR: Origin address of area NOWHERE (AKA 7) is not defined"));

    // An unreadable area file ends the run with 1, where an unreadable node file gives 2.
    dir.write("ZARVO.AR", "not an area file");
    EXPECT_EQ(exitCodeOf([] { loadAreaTable(recordNetmail); }), 1);
    EXPECT_TRUE(log.contains("Bad or missing ZARVO.AR"));
}

TEST_F(RunTables, MoreThan8000AreasAreRefused) {
    std::vector<AreaRecord> areas;
    // The inclusive bound makes 8001 areas, one over the limit; ManyAreasAreMatchedByIndex loads
    // exactly 8000.
    for (int i = 0; i <= 8000; ++i) areas.push_back(makeAreaRecord("A" + std::to_string(i)));
    EXPECT_EQ(exitCodeOfLoad({}, areas), 4);
    EXPECT_TRUE(log.contains("More than 8000 areas listed in Zarvo.Ar"));
}

// Two tags that make one file name, or one already used by an area of the
// table, by an earlier new area of the run or by a base on disk, give
// different bases; the same tags give the same names in every run.
TEST_F(RunTables, NewJamAreasGetBasesOfTheirOwn) {
    const std::string jam = dir.makeDir("jam");
    AreaRecord stored = makeAreaRecord("STORED.AREA");
    std::string dosPath = jam + "a_b";  // stored in DOS form and in another case
    std::replace(dosPath.begin(), dosPath.end(), '/', '\\');
    setFieldText(stored.jamBase, dosPath);
    ASSERT_EQ(fieldText(stored.jamBase), dosPath) << "temporary directory path too long for the field";
    dir.write("jam/ON.DISK.JHR", "");
    // Names are held to 50 characters. Both long tags have 51 and differ in the last, so they
    // shorten to the same name; the second gives up two more characters to make room for its
    // suffix.
    const std::string longTag(50, 'X');
    // The order matters. A/B becomes A_B, which the stored a_b occupies regardless of case, so it
    // gets _2; A_B then finds that one handed out too and gets _3. on.disk collides with
    // ON.DISK.JHR in the same way.
    const std::pair<std::string, std::string> created[] = {
        {"FREE", "FREE"},
        {"A/B", "A_B_2"},
        {"A_B", "A_B_3"},
        {longTag + "1", longTag},
        {longTag + "2", longTag.substr(0, 48) + "_2"},
        {"on.disk", "on.disk_2"},
    };
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // Loading again starts a new run, in which the names handed out by the previous pass are
        // free once more.
        load({}, {stored});
        for (const auto& [tag, name] : created) EXPECT_EQ(newAreaJamPath(jam, tag), jam + name) << tag;
    }
}

class AutoDisconnect : public RunTables {
protected:
    void SetUp() override {
        // Must come first, because the base version resets the whole configuration.
        RunTables::SetUp();
        config.areaMgrOptions = AMGR_AUTO_DISCONNECT;
        // Entry 3 with the earlier ones left blank, so the search has to get past unused entries.
        config.uplinks[3].address = UPLINK;
        setFieldText(config.uplinks[3].areaFixProgram, "AreaFix");
        setFieldText(config.uplinks[3].areaFixPassword, "SECRET");
        config.uplinks[3].originAka = 2;
    }
};

TEST_F(AutoDisconnect, PassThroughAreaWithOnlyItsUplinkIsGivenBack) {
    // Each area that stays fails one condition: HUDSON and JAM have a message base, TWO has a
    // second link, LOCAL is local and DOWNLINK isn't linked to an uplink. The two that go stand
    // first and last, so the file must close up around the rest.
    AreaRecord hudson = makeAreaRecord("HUDSON", {UPLINK});
    hudson.hudsonBoard = 5;
    AreaRecord jam = makeAreaRecord("JAM", {UPLINK});
    setFieldText(jam.jamBase, "/msg/jam");
    AreaRecord twoLinks = makeAreaRecord("TWO", {UPLINK, node(280, 2)});
    AreaRecord local = makeAreaRecord("LOCAL", {UPLINK});
    local.options |= AREA_LOCAL;
    AreaRecord notUplink = makeAreaRecord("DOWNLINK", {node(280, 2)});
    load({makeNodeRecord(UPLINK)},
         {makeAreaRecord("GONE.ONE", {UPLINK}), hudson, jam, twoLinks, local, notUplink,
          makeAreaRecord("GONE.TWO", {UPLINK})});

    std::vector<std::string> kept;
    for (const AreaRecord& area : readAreaFile()) kept.emplace_back(fieldText(area.tag));
    EXPECT_EQ(kept, (std::vector<std::string>{"HUDSON", "JAM", "TWO", "LOCAL", "DOWNLINK"}));
    EXPECT_EQ(areaTable.size(), 7u);  // still in this run's table
    EXPECT_EQ(areaTable[0].options & AREA_DISCONNECTED_NOW, 0);

    // One request covers both areas, with the uplink's password as its subject and its originAka
    // as sender; a report to the sysop, from MAIN to MAIN, follows.
    ASSERT_EQ(sentNetmails.size(), 2u);
    EXPECT_EQ(sentNetmails[0], (SentNetmail{"Joe Sysop", "AreaFix", "SECRET", "-GONE.ONE\r-GONE.TWO\r--- Zarvo/2 1.60\r",
                                            OTHER_ZONE, UPLINK, MSG_PRIVATE | MSG_KILL_SENT, NETMAIL_DIRECTORY,
                                            MSG_FINAL}));
    EXPECT_EQ(sentNetmails[1], (SentNetmail{"Zarvo", "Joe Sysop", "Areas disconnected from uplink",
                                            "Area GONE.ONE has been disconnected from 2:280/100\r"
                                            "Area GONE.TWO has been disconnected from 2:280/100\r\r--- Zarvo/2 1.60\r",
                                            MAIN, MAIN, MSG_PRIVATE, NETMAIL_DIRECTORY, MSG_FINAL}));
    EXPECT_TRUE(log.contains("Area GONE.TWO has been disconnected from 2:280/100"));
}

TEST_F(AutoDisconnect, OnlyWhenTheAreaManagerAsksForIt) {
    config.areaMgrOptions = 0;
    load({}, {makeAreaRecord("STAYS", {UPLINK})});
    EXPECT_EQ(readAreaFile().size(), 1u);
    EXPECT_TRUE(sentNetmails.empty());
}

TEST_F(AutoDisconnect, ManyAreasSplitTheRequestAcrossNetmails) {
    // Replaces the 64 allocated by SetUp; with that size the request might fit into a single
    // netmail.
    releaseMessageBuffers();
    ASSERT_TRUE(allocateMessageBuffers(1));  // a text of 1024 characters
    std::vector<AreaRecord> areas;
    // Counting from 1000 keeps every request line at 18 characters, so 100 of them take 1800 and
    // can't fit into one text of 1024.
    for (int i = 0; i < 100; ++i) areas.push_back(makeAreaRecord("AREA.NUMBER." + std::to_string(1000 + i), {UPLINK}));
    load({}, areas);
    EXPECT_TRUE(readAreaFile().empty());
    std::string requested;
    int requests = 0;
    for (const SentNetmail& netmail : sentNetmails) {
        // Skips the reports to the sysop, which are sent through the same function.
        if (netmail.to != "AreaFix") continue;
        ++requests;
        EXPECT_TRUE(netmail.text.ends_with("--- Zarvo/2 1.60\r"));
        // Cuts off the 17 characters of the closing line, carriage return included, so that the
        // pieces join up.
        requested += netmail.text.substr(0, netmail.text.size() - 17);
    }
    EXPECT_GT(requests, 1);
    std::string expected;
    for (int i = 0; i < 100; ++i) expected += "-AREA.NUMBER." + std::to_string(1000 + i) + "\r";
    // Equality of the joined text shows that no area was lost, repeated or moved where the request
    // was split.
    EXPECT_EQ(requested, expected);
}

class AreaTimes : public RunTables {
protected:
    // Loads three areas, pretends that mail was committed in BUSY and lower, and then replaces the
    // area file before saving. Times must thus be matched to the records now on disk, by tag and
    // not by position. Returns the file as saved.
    std::vector<AreaRecord> saveWith(RunKind kind, std::vector<AreaRecord> onDisk) {
        load({}, {makeAreaRecord("BUSY"), makeAreaRecord("QUIET"), makeAreaRecord("lower")});
        areaTable[0].committedMessages = 3;
        areaTable[2].committedMessages = 1;
        EXPECT_TRUE(writeAreaFile(onDisk));
        runKind = kind;
        saveAreaTimes();
        // Saving also empties the table, so expectations on areaTable have to come before it.
        EXPECT_TRUE(areaTable.empty());
        return readAreaFile();
    }
};

TEST_F(AreaTimes, TossStoresTheRunStartAndTheNewMailFlag) {
    // Moves the clock on from the time at which SetUp prepared the run.
    clock.advanceSeconds(30);
    AreaRecord busy = makeAreaRecord("BUSY");
    busy.lastScanned = 17;
    // BUSY is second here but first in the loaded table. QUIET had no mail and stays at 0; LOWER
    // differs in case from the loaded lower and is left alone.
    const auto areas = saveWith(RUN_TOSS, {makeAreaRecord("QUIET"), busy, makeAreaRecord("LOWER")});
    EXPECT_EQ(valueOf(areas[0].lastTossed), 0u);
    EXPECT_EQ(valueOf(areas[1].lastTossed), runStartTime());
    // Tossing must leave the scan time already in the record as it was.
    EXPECT_EQ(valueOf(areas[1].lastScanned), 17u);
    EXPECT_EQ(areas[1].runFlags, AREA_RUN_NEW_MAIL);
    EXPECT_EQ(valueOf(areas[2].lastTossed), 0u);  // tags match with case
    // Rules out a match of two zeros in the comparison of lastTossed above.
    EXPECT_NE(runStartTime(), 0u);
}

TEST_F(AreaTimes, ScanStoresTheScanTime) {
    // Both areas had committed messages. A scan sets lastScanned and leaves the toss time and the
    // new mail flag untouched.
    const auto areas = saveWith(RUN_SCAN, {makeAreaRecord("BUSY"), makeAreaRecord("lower")});
    EXPECT_EQ(valueOf(areas[0].lastScanned), runStartTime());
    EXPECT_EQ(valueOf(areas[0].lastTossed), 0u);
    EXPECT_EQ(areas[0].runFlags, 0);
    EXPECT_EQ(valueOf(areas[1].lastScanned), runStartTime());
}

TEST_F(AreaTimes, OtherCommandsWriteNothing) {
    // BUSY has 3 committed messages, so it's the kind of run alone that keeps its times at 0.
    const auto areas = saveWith(RUN_OTHER, {makeAreaRecord("BUSY")});
    EXPECT_EQ(valueOf(areas[0].lastScanned), 0u);
    EXPECT_EQ(valueOf(areas[0].lastTossed), 0u);
}

TEST_F(AreaTimes, ManyAreasAreMatchedByIndex) {
    std::vector<AreaRecord> areas;
    for (int i = 0; i < 8000; ++i) areas.push_back(makeAreaRecord("AREA." + std::to_string(i)));
    load({}, areas);
    // Marks every second area, so that a match off by one place would show up in the check of the
    // whole file.
    for (std::size_t i = 0; i < areaTable.size(); i += 2) areaTable[i].committedMessages = 1;
    runKind = RUN_TOSS;
    saveAreaTimes();
    const auto saved = readAreaFile();
    ASSERT_EQ(saved.size(), 8000u);
    for (std::size_t i = 0; i < saved.size(); ++i)
        ASSERT_EQ(valueOf(saved[i].lastTossed), i % 2 == 0 ? runStartTime() : 0u) << i;
}

}  // namespace
