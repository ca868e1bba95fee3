/*
 * Checks how a list of node patterns is matched against an address, and what happens when a
 * pattern is malformed. The same list is read under two uses, Pack Manager and command line, which
 * differ in how they treat points and in the text they log for a fault. A bad pattern met while
 * matching logs one entry and throws RunExit, whereas nodePatternFault returns the text and goes
 * through the whole list. Words are read from left to right and matching stops at the first hit,
 * so later words can go unseen.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared/node_pattern.h"
#include "shared/services.h"
#include "support/log_capture.h"

namespace {

struct MatchCase {
    const char* patterns;
    NodeAddress address;
    int packManager;  // the Pack Manager's answer
    int commandLine;  // the maintenance program's command-line answer
};

TEST(MatchNodePattern, TableOfPatternsAndAddresses) {
    // The words of "2:280/1 2 .5" stand for 2:280/1, 2:280/2 and 2:280/2.5. Wildcards work on the
    // written digits, not on the value: "1*" takes 1 and 123, while "1?" takes 10 to 19 but
    // neither 1 nor 100.
    const MatchCase cases[] = {
        {"", {2, 280, 1, 0}, 0, 0},
        {"   ", {2, 280, 1, 0}, 0, 0},
        {"*", {2, 280, 1, 0}, 1, 1},
        {"*", {1, 1, 1, 7}, 1, 1},
        {"2:280/1", {2, 280, 1, 0}, 1, 1},
        {"2:280/1", {2, 280, 1, 5}, 1, 0},  // a node's pattern takes its points in the Pack Manager only
        {"2:280/1", {2, 280, 10, 0}, 0, 0},
        {"2:280/1", {1, 280, 1, 0}, 0, 0},
        // Each word continues the running pattern.
        {"2:280/1 2 .5", {2, 280, 2, 0}, 1, 1},
        {"2:280/1 2 .5", {2, 280, 2, 5}, 1, 1},
        {"2:280/1 2 .5", {2, 280, 2, 6}, 1, 0},
        {"2:280/1 2 .5", {2, 280, 3, 0}, 0, 0},
        {"2:280/1 281/7", {2, 281, 7, 0}, 1, 1},
        {"2:280/1 281/7", {2, 280, 7, 0}, 0, 0},
        {"2:280/1.3 .4", {2, 280, 1, 4}, 1, 1},
        {"2:280/1 .4", {2, 280, 1, 4}, 1, 1},
        {"1:1/1 2:280/5", {2, 280, 5, 0}, 1, 1},
        // "*" as the last character.
        {"2:280/*", {2, 280, 77, 3}, 1, 1},
        {"2:280/*", {2, 281, 1, 0}, 0, 0},
        {"2:*", {2, 5, 5, 0}, 1, 1},
        {"2:280/1.*", {2, 280, 1, 0}, 1, 1},
        {"2:280/1.*", {2, 280, 1, 9}, 1, 1},
        {"2:280/1.*", {2, 280, 10, 0}, 0, 0},
        {"2:280/1*", {2, 280, 1, 0}, 1, 1},
        {"2:280/1*", {2, 280, 123, 0}, 1, 1},
        // "?" is one digit.
        {"2:280/1?", {2, 280, 10, 0}, 1, 1},
        {"2:280/1?", {2, 280, 19, 0}, 1, 1},
        {"2:280/1?", {2, 280, 1, 0}, 0, 0},
        {"2:280/1?", {2, 280, 100, 0}, 0, 0},
        {"2:280/1?", {2, 280, 15, 3}, 1, 0},
        {"2:28?/1", {2, 281, 1, 0}, 1, 1},
        {"?:280/1", {3, 280, 1, 0}, 1, 1},
        // An address without a zone is written without one.
        {"2:280/1", {0, 280, 1, 0}, 0, 0},
    };
    for (const MatchCase& c : cases) {
        // The trace names the pattern and the address, since a failure in the loop would otherwise
        // show only two numbers.
        SCOPED_TRACE(std::string(c.patterns) + " / " + formatNodeAddress(c.address));
        // Without a third argument the Pack Manager's rules apply.
        EXPECT_EQ(matchNodePattern(c.address, c.patterns), c.packManager);
        EXPECT_EQ(matchNodePattern(c.address, c.patterns, NodePatternUse::CommandLine), c.commandLine);
    }
}

TEST(MatchNodePattern, BadPatternsEndTheRunWithTheirTextAndErrorlevel4) {
    struct Case {
        const char* patterns;
        const char* packManagerText;
    };
    // A bare node number needs a known net. In "1:* 5" the asterisk stands where the net would be,
    // so 5 has nothing to continue; the address tried is in zone 2, so the first word does not
    // match and 5 is reached.
    const Case cases[] = {
        {"280/1", "Bad entry in Pack Manager"},  // "/" without a zone before it
        {"5", "Bad entry in Pack Manager"},      // a node number without a net
        {"1:* 5", "Bad entry in Pack Manager"},
        {"2:280/*1", "Asterisk only allowed as last character of node number"},
        {"2:*/1", "Asterisk only allowed as last character of node number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patterns);
        for (NodePatternUse use : {NodePatternUse::PackManager, NodePatternUse::CommandLine}) {
            // A new capture for each use keeps the count of one entry from including the entry of
            // the run before.
            LogCapture log;
            // -1 remains if nothing is thrown, so a pattern wrongly accepted fails the check for
            // 4.
            int code = -1;
            try {
                matchNodePattern({2, 280, 1, 0}, c.patterns, use);
            } catch (const RunExit& exit) {
                code = exit.code;
            }
            EXPECT_EQ(code, 4);
            ASSERT_EQ(log.entries.size(), 1u);
            // Only the Pack Manager tells the faults apart; the command line has one text for
            // them.
            EXPECT_EQ(log.entries[0].text,
                      use == NodePatternUse::PackManager ? c.packManagerText : "Bad node on command line");
            EXPECT_EQ(log.entries[0].errorlevel, 4u);
        }
    }
}

TEST(MatchNodePattern, TellsWhetherAPatternLookedAtHeldAWildcard) {
    struct Case {
        const char* patterns;
        NodeAddress address;
        bool wildcard;
    };
    const Case cases[] = {
        {"2:280/1 2", {2, 280, 2, 0}, false},
        {"2:280/1?", {2, 280, 11, 0}, true},
        {"2:280/*", {2, 280, 1, 0}, true},
        {"2:280/1 2:280/*", {2, 280, 1, 0}, false},  // the match came before the wildcard
        {"2:280/1 2:280/*", {2, 280, 2, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patterns);
        // Set again for each case, so that a true from the case before cannot carry over.
        bool wildcard = false;
        // The last argument is optional and reports on the words examined up to the match, not on
        // the whole list.
        matchNodePattern(c.address, c.patterns, NodePatternUse::CommandLine, &wildcard);
        EXPECT_EQ(wildcard, c.wildcard);
    }
}

}  // namespace

TEST(NodePatternFault, NamesWhatTheRunWouldEndWithForAnyAddress) {
    const struct {
        const char* patterns;
        const char* fault;
    } cases[] = {
        {"2:280/1 2 .5", ""},
        {"*", ""},
        {"2:280/* 5", ""},
        {"", ""},
        {"280/1", "Bad entry in Pack Manager"},
        {"5", "Bad entry in Pack Manager"},
        {"1:* 5", "Bad entry in Pack Manager"},
        // Matching would stop at the first pattern for 2:280/1; the check does not.
        {"2:280/1 2:*/1", "Asterisk only allowed as last character of node number"},
    };
    for (const auto& c : cases) EXPECT_EQ(nodePatternFault(c.patterns), c.fault) << c.patterns;
}
