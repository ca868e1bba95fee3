// An independent check of a Hudson message base, written from the file
// layout alone (it shares no code with the message-base library): the files
// hold whole records, MSGHDR, MSGIDX and MSGTOIDX run parallel, every text
// lies inside MSGTXT and belongs to one message only, the numbers ascend and
// MSGINFO's counters are those of the headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CheckedMessage {
    int number = 0;
    int board = 0;
    bool deleted = false;
    int msgAttr = 0;
    int netAttr = 0;
    int prevReply = 0, nextReply = 0;
    std::string to, from, subject;
    std::string text;  // the blocks' characters, joined
    int indexNumber = 0;  // its number in MSGIDX
    std::string toIndex;  // its receiver in MSGTOIDX
};

struct HudsonCheck {
    std::vector<std::string> problems;  // empty when the base is sound
    std::vector<CheckedMessage> messages;
    int lowMsg = 0, highMsg = 0, totalActive = 0;
    std::vector<int> activeMsgs;  // board b at b-1
    std::uint64_t textBlocks = 0;

    // Live messages whose subject is the given one.
    int countSubject(const std::string& subject) const;
};

// extension "BBS" for the real base, "ZVL" for the working copy. Missing
// files count as empty.
HudsonCheck checkHudsonBase(const std::string& directory, const std::string& extension = "BBS");
// The reply chains of a base, checked against their definition: the live
// messages of one board whose subjects are the same, apart from reply
// prefixes ("Re:", "(R)"), letter case, blanks and digits, form one chain in
// file order, PrevReply and NextReply naming the message numbers of the
// neighbours (0 at the ends); deleted messages are in no chain. The problems
// found, empty when every link is right.
std::vector<std::string> replyChainProblems(const HudsonCheck& check);
// The problems, one a line, for a test's failure message.
std::string describeProblems(const HudsonCheck& check);
