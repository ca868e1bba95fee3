// The configuration program's editors in a real terminal: a node's
// configuration directory (ZARVO.CFG of 2:280/1) with a program run over it
// in tmux at 80 x 25, driven with keys; then the files are read. For the
// setup tests, which know where the editors' demo is built.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/record_layout.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/record_fixtures.h"

class EditorsDemoTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        record = makeNodeConfig(node, NodeAddress{2, 280, 1, 0});
        saveConfig();
    }
    void saveConfig() {
        ASSERT_TRUE(writeNode(node, record));
        config = record;
        configDirectory = node.root;
    }
    std::unique_ptr<TmuxSession> start(const std::string& command) const {
        return std::make_unique<TmuxSession>(command, std::vector<std::pair<std::string, std::string>>{
                                                          {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"ZARVO", node.root}});
    }
    // The editors' demo with its arguments, such as "areas" or "netmail 5".
    std::unique_ptr<TmuxSession> startDemo(const std::string& arguments) const {
        return start(std::string(EDITORS_DEMO_PATH) + " " + arguments);
    }
    // Each key on its own, so that an Escape is never read as the start of
    // the key after it.
    static void press(TmuxSession& session, const std::vector<std::string>& keys) {
        for (const std::string& key : keys) session.sendKeys({key});
    }
    static void typeAndEnter(TmuxSession& session, const std::string& text) {
        session.type(text);
        session.sendKeys({"Enter"});
    }
    // ZARVO.CFG as the program left it.
    ConfigRecord savedConfig() const {
        ConfigRecord saved{};
        const std::string bytes = dir.read("node/ZARVO.CFG");
        std::memcpy(&saved, bytes.data(), std::min(bytes.size(), sizeof saved));
        return saved;
    }

    // ALPHA, BETA and DELTA in group A with 0, 30 and 5 days old and GAMMA
    // in another group, each exported to `link`; `stored` is ZARVO.AR as
    // written.
    static void writeAreasOfTwoGroups(const NodeAddress& link, std::vector<AreaRecord>& stored) {
        std::vector<AreaRecord> areas;
        for (const auto& [tag, groups, daysOld] : {std::tuple{"ALPHA", GROUP_A, 0}, std::tuple{"BETA", GROUP_A, 30},
                                                   std::tuple{"DELTA", GROUP_A, 5}, std::tuple{"GAMMA", 2u, 0}}) {
            AreaRecord area = makeAreaRecord(tag, {link});
            area.groups = groups;
            area.daysOld = static_cast<std::uint16_t>(daysOld);
            areas.push_back(area);
        }
        ASSERT_TRUE(writeAreaFile(areas));
        stored = readAreaFile();
    }
    // Ends a global change over the areas of writeAreasOfTwoGroups: F10,
    // group A in the groups window, and Enter to the count of changed records.
    static void applyToGroupA(TmuxSession& session) {
        press(session, {"F10"});
        ASSERT_TRUE(session.waitFor(" Groups ")) << session.capture();
        press(session, {"a", "Enter"});
        ASSERT_TRUE(session.waitFor("2 of 3 selected records changed")) << session.capture();
        press(session, {"Enter"});
    }
    // Only the areas of group A changed: they have `daysOld`, and are
    // repaired as on loading (their flag sets marked as in the current
    // order); every other byte of ZARVO.AR is as it was.
    static void expectDaysOldChangedInGroupA(const std::vector<AreaRecord>& before, std::uint16_t daysOld) {
        const std::vector<AreaRecord> after = readAreaFile();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE(fieldText(before[i].tag));
            AreaRecord expected = before[i];
            if (expected.groups == GROUP_A) {
                expected.daysOld = daysOld;
                repairAreaRecord(expected, config.maxExports);
            }
            EXPECT_TRUE(recordBytes(after[i]) == recordBytes(expected));
        }
    }

    TempDir dir;
    NodeLayout node{dir.makeDir("node")};
    ConfigRecord record{};
};
