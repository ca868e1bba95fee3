// Area-manager requests that arrive in mail packets: answered by Toss once
// their packet is committed, left alone with /A, and answered exactly once
// whatever point a killed toss stopped at.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/area_mgr_node.h"
#include "support/kill_points.h"
#include "tools/lib/packet_builder.h"
#include "tools/lib/record_fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr NodeAddress A{2, 280, 5, 0};  // link A of the node

class TossedRequests : public AreaMgrNode {
protected:
    void dropRequest(const std::string& body) {
        dropPacket("00000001.PKT", PacketBuilder(PacketKind::Type2Plus, A, OURS)
                                       .message(echo("HUDSON.AREA", "Before the request", "00000001"))
                                       .message(requestMessage(A, "Secret", body)));
    }
    ProgramResult run(std::vector<std::string> arguments, int killAtChange = 0) const {
        return runZarvo2(dir_.path(), std::move(arguments), killAtChange);
    }
    std::size_t withSubject(const std::string& subject) const {
        std::size_t count = 0;
        for (const Reply& reply : netmails()) count += reply.subject == subject;
        return count;
    }
    std::size_t requestsLeft() const {
        std::size_t count = 0;
        for (const Reply& reply : netmails()) count += reply.to == "AreaFix" && reply.subject == "Secret";
        return count;
    }
};

TEST_F(TossedRequests, AnsweredUnlessTheRunIsToldNotTo) {
    struct Case {
        std::vector<std::string> arguments;
        bool answered;
    };
    const Case cases[] = {{{"toss"}, true}, {{"toss", "/A"}, false}, {{"toss", "-a"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        resetFiles();
        dropRequest("+PASS.AREA\r");
        const ProgramResult result = run(c.arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(link("PASS.AREA", A) != nullptr, c.answered);
        // The request's line is a line of its own, not the end of the
        // packet's progress line.
        EXPECT_EQ(result.output.find("\nAccepted AreaMgr request from 2:280/5\n") != std::string::npos, c.answered)
            << result.output;
        EXPECT_EQ(withSubject("Zarvo AreaMgr status report"), c.answered ? 1u : 0u);
        // Not answered, the request is kept as netmail for the SysOp.
        EXPECT_EQ(requestsLeft(), c.answered ? 0u : 1u);
    }
    // Mgr answers what Toss /A left.
    ASSERT_EQ(run({"mgr"}).exitCode, 0);
    EXPECT_NE(link("PASS.AREA", A), nullptr);
    EXPECT_EQ(requestsLeft(), 0u);
}

TEST_F(TossedRequests, AKilledTossAnswersTheRequestOnce) {
    int point = 1;
    for (; point < 400; ++point) {
        SCOPED_TRACE("killed at change " + std::to_string(point));
        resetFiles();
        fs::remove_all(layout_.outbound());
        fs::create_directory(layout_.outbound());
        dropRequest("+PASS.AREA\r+NEW.AREA\r%QUERY\r");
        if (run({"toss"}, point).exitCode != -1) break;
        const ProgramResult again = run({"toss"});
        ASSERT_EQ(again.exitCode, 0) << again.output;
        EXPECT_EQ(withSubject("Zarvo AreaMgr status report"), 1u);
        EXPECT_EQ(withSubject("Active areas for 2:280/5"), 1u);
        EXPECT_EQ(requestsLeft(), 0u);
        const std::vector<AreaRecord> areas = readAreaFile();
        const AreaRecord* pass = area(areas, "PASS.AREA");
        ASSERT_NE(pass, nullptr);
        EXPECT_EQ(exportCount(*pass, 64), 2u);
        ASSERT_NE(area(areas, "NEW.AREA"), nullptr);
        EXPECT_EQ(areas.size(), areas_.size() + 1);
        // The uplink is asked before the area is made: a run stopped between
        // the two asks it once more, and no area is ever left unasked.
        EXPECT_GE(withSubject("UPPWD"), 1u);
        EXPECT_LE(withSubject("UPPWD"), 2u);
        if (HasFailure()) break;
    }
    EXPECT_GT(point, 5);
}

}  // namespace
